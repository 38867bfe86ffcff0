#pragma once
// What the content windows show, apart from their widgets: the white fill of each clickable
// row, pill and card in each state, the intent cards' borders, and the titles, symbols and
// taglines of assets, intents and analysis steps. Plain functions, so the looks read as tables.

#include "app/core/ContentMetadata.h"

#include <QColor>
#include <QString>

#include <optional>

namespace brimlark::ContentLooks {

// The white fill's opacity; the first state that applies wins (pressed, selected, hovering).
double assetRowFill(bool selected, bool hovering);
double exportPillFill(bool pressed, bool hovering);
double chapterRowFill(bool hovering);
double intentCardFill(bool pressed, bool selected, bool hovering);

struct Border {
    double width = 0;
    QColor color;
    bool operator==(const Border&) const = default;
};
// Selected: 1.5 in the accent; otherwise a hairline of white at 0.14 hovering, 0.08 not.
Border intentCardBorder(bool selected, bool hovering);

// A coming-soon asset's icon and title stay dimmed whatever the pointer does.
double assetIconOpacity(ContentAssetStatus status);
double assetTitleOpacity(ContentAssetStatus status);

// "Full video", "Chapters" …, the symbol beside it, and the status badge's text and tint.
QString assetTitle(ContentAssetKind kind);
QString assetSymbol(ContentAssetKind kind);
QString statusBadgeText(ContentAssetStatus status);
QColor statusBadgeTint(ContentAssetStatus status);

// The intent picker's cards: one per intent and one for a purpose of the user's own.
QString intentSymbol(std::optional<RecordingIntent> intent);
QString intentTitle(std::optional<RecordingIntent> intent);
QString intentTagline(std::optional<RecordingIntent> intent);

} // namespace brimlark::ContentLooks
