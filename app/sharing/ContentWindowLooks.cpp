/*
 * Maps the state of the content controls to what they show: fill opacities, borders, tints, symbol
 * names and English texts. The functions keep no state, so a control can ask again on every
 * repaint. Where several states hold at once, the order of the tests decides which one shows:
 * pressed, then selected, then hovering. An absent intent stands for the user's own purpose and
 * has its own symbol, title and tagline.
 */
#include "ContentWindowLooks.h"

#include "app/controls/Theme.h"

namespace brimlark::ContentLooks {

// Selection hides hovering, so a selected row stays at 0.1 under the pointer. At rest the result
// is 0, for which the row's fill is not drawn at all.
double assetRowFill(bool selected, bool hovering) {
    if (selected) return 0.1;
    return hovering ? 0.06 : 0;
}

// Never 0, so the pill keeps a visible shape at rest.
double exportPillFill(bool pressed, bool hovering) {
    if (pressed) return 0.3;
    return hovering ? 0.18 : 0.1;
}

double chapterRowFill(bool hovering) { return hovering ? 0.06 : 0; }

// A selected card looks the same with or without the pointer, 0.14, but a press still shows on it
// as 0.2.
double intentCardFill(bool pressed, bool selected, bool hovering) {
    if (pressed) return 0.2;
    if (selected) return 0.14;
    return hovering ? 0.1 : 0.06;
}

// The width also sets how far IntentCard insets its outline, so a thicker border moves the card's
// edge inward and not past the widget.
Border intentCardBorder(bool selected, bool hovering) {
    if (selected) return {1.5, brimlarkFixedOrange()};
    return {0.5, whiteAlpha(hovering ? 0.14 : 0.08)};
}

// Only an asset that is coming soon is dimmed; generating and failed ones keep full strength and
// are told apart by their badge.
double assetIconOpacity(ContentAssetStatus status) { return status == ContentAssetStatus::comingSoon ? 0.45 : 1.0; }
double assetTitleOpacity(ContentAssetStatus status) { return status == ContentAssetStatus::comingSoon ? 0.55 : 1.0; }

// There is no default label, so a compiler that checks enum switches can point out a kind added
// later without a title.
QString assetTitle(ContentAssetKind kind) {
    switch (kind) {
    case ContentAssetKind::fullVideo: return QStringLiteral("Full video");
    case ContentAssetKind::chapters: return QStringLiteral("Chapters");
    case ContentAssetKind::transcript: return QStringLiteral("Transcript");
    case ContentAssetKind::summary: return QStringLiteral("Summary");
    case ContentAssetKind::socialClipPortrait: return QStringLiteral("Portrait clip");
    case ContentAssetKind::socialClipSquare: return QStringLiteral("Square clip");
    case ContentAssetKind::gif: return QStringLiteral("GIF");
    case ContentAssetKind::docDraft: return QStringLiteral("Document draft");
    case ContentAssetKind::thumbnail: return QStringLiteral("Thumbnail");
    case ContentAssetKind::captionTrack: return QStringLiteral("Captions");
    }
    // Reached only by a value with no case above; the title is then empty.
    return {};
}

// The names are handed to symbolPixmap() through the row's painting. GIF and thumbnail share one
// symbol, so the title has to tell them apart.
QString assetSymbol(ContentAssetKind kind) {
    switch (kind) {
    case ContentAssetKind::fullVideo: return QStringLiteral("film.fill");
    case ContentAssetKind::chapters: return QStringLiteral("list.bullet.rectangle");
    case ContentAssetKind::transcript: return QStringLiteral("text.alignleft");
    case ContentAssetKind::summary: return QStringLiteral("sparkles");
    case ContentAssetKind::socialClipPortrait: return QStringLiteral("rectangle.portrait");
    case ContentAssetKind::socialClipSquare: return QStringLiteral("square");
    case ContentAssetKind::gif: return QStringLiteral("photo.fill");
    case ContentAssetKind::docDraft: return QStringLiteral("doc.richtext");
    case ContentAssetKind::thumbnail: return QStringLiteral("photo.fill");
    case ContentAssetKind::captionTrack: return QStringLiteral("text.bubble");
    }
    return {};
}

QString statusBadgeText(ContentAssetStatus status) {
    switch (status) {
    case ContentAssetStatus::ready: return QStringLiteral("Ready");
    case ContentAssetStatus::generating: return QStringLiteral("Generating");
    case ContentAssetStatus::comingSoon: return QStringLiteral("Coming soon");
    case ContentAssetStatus::failed: return QStringLiteral("Failed");
    }
    return {};
}

// StatusBadge scales the alpha of this colour for both its fill and its text, so a change in alpha
// here shifts both. The green and red equal those of the done and failed icons in
// TransformationTaskRow, which hold their own copies.
QColor statusBadgeTint(ContentAssetStatus status) {
    switch (status) {
    case ContentAssetStatus::ready: return QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    case ContentAssetStatus::generating: return brimlarkFixedOrange();
    case ContentAssetStatus::comingSoon: return whiteAlpha(0.35);
    case ContentAssetStatus::failed: return QColor::fromRgbF(1.0f, 0.27f, 0.23f);
    }
    // Falls back to the muted coming-soon tint, since a default QColor would be invalid.
    return whiteAlpha(0.35);
}

QString intentSymbol(std::optional<RecordingIntent> intent) {
    // The empty case must be handled first, because dereferencing an empty optional is undefined.
    if (!intent) return QStringLiteral("ellipsis");
    switch (*intent) {
    case RecordingIntent::productDemo: return QStringLiteral("play.rectangle.fill");
    case RecordingIntent::bugReport: return QStringLiteral("exclamationmark.triangle");
    case RecordingIntent::tutorial: return QStringLiteral("book.closed");
    case RecordingIntent::teamUpdate: return QStringLiteral("person.2");
    case RecordingIntent::socialClip: return QStringLiteral("rectangle.portrait");
    case RecordingIntent::salesWalkthrough: return QStringLiteral("person.crop.circle");
    case RecordingIntent::featureAnnouncement: return QStringLiteral("sparkles");
    case RecordingIntent::customerSupport: return QStringLiteral("text.bubble");
    case RecordingIntent::designFeedback: return QStringLiteral("paintpalette.fill");
    case RecordingIntent::quickMessage: return QStringLiteral("video.fill");
    }
    return {};
}

QString intentTitle(std::optional<RecordingIntent> intent) {
    if (!intent) return QStringLiteral("Something else");
    // The text is passed with its explicit length, so it need not end in a null character; the
    // cast is there because Qt counts in a signed type.
    const auto text = title(*intent);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// IntentCard wraps this text in an area 186 by 30 and also gives it as the accessible description,
// so a new tagline should stay about as short as these.
QString intentTagline(std::optional<RecordingIntent> intent) {
    if (!intent) return QStringLiteral("Decide what it is for later.");
    switch (*intent) {
    case RecordingIntent::productDemo: return QStringLiteral("Walk people through what you built.");
    case RecordingIntent::bugReport: return QStringLiteral("Show what went wrong, step by step.");
    case RecordingIntent::tutorial: return QStringLiteral("Teach how something is done.");
    case RecordingIntent::teamUpdate: return QStringLiteral("Tell the team where things stand.");
    case RecordingIntent::socialClip: return QStringLiteral("A short vertical clip to post.");
    case RecordingIntent::salesWalkthrough: return QStringLiteral("Take a prospect through the product.");
    case RecordingIntent::featureAnnouncement: return QStringLiteral("Show off something new.");
    case RecordingIntent::customerSupport: return QStringLiteral("Answer a customer with a video.");
    case RecordingIntent::designFeedback: return QStringLiteral("Comment on a design as you look at it.");
    case RecordingIntent::quickMessage: return QStringLiteral("Say it faster than typing it.");
    }
    return {};
}

} // namespace brimlark::ContentLooks
