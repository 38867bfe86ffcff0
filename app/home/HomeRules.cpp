/*
 * Turns captures, a session, an hour or a width into the texts, list plans and rectangles that the
 * home window shows. The functions keep no state between calls: the moment, zone and locale of a
 * subtitle come in as arguments, and so do the grid's measures. Input that gives nothing to show
 * ends in a fallback text, an empty string, zero or nullopt, so callers test the optional results
 * before using them. Session texts are trimmed before they are tested, which makes a name of
 * spaces count as missing.
 */
#include "app/home/HomeRules.h"

#include "app/core/ClockText.h"
#include "app/core/LocaleDates.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

} // namespace

std::optional<QString> feedbackMailLink(const QString& address) {
    const QString bare = address.trimmed();
    // An at sign is the one thing asked of the address's shape; "feedback" alone gives no link.
    if (bare.isEmpty() || !bare.contains(QLatin1Char('@'))) return std::nullopt;
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    // Setting the address as a path lets QUrl encode it: a space becomes %20 and a question mark
    // cannot start a query.
    link.setPath(bare);
    if (!link.isValid()) return std::nullopt;
    return link.toString(QUrl::FullyEncoded);
}

std::optional<CardGridLayout> cardGridLayout(double width, std::size_t cardCount, CardGridMetrics metrics) {
    // The negated comparison turns away NaN as well as zero and negative widths.
    if (!(width > 0) || cardCount == 0) return std::nullopt;
    CardGridLayout layout;
    // n cards need n widths but only n - 1 gaps, so one gap is added before dividing. With the
    // default metrics a width of 800 gives 818 / 258 = 3.17, so 3 columns, each (800 - 36) / 3 =
    // 254.67 wide.
    const double fit = std::floor((width + metrics.spacing) / (metrics.minCardWidth + metrics.spacing));
    // A width below one card still gets a column, whose card shrinks to fit: 200 wide gives one
    // card of 200. The cap keeps the cast within int.
    layout.columns = fit >= 1 ? static_cast<int>(std::min(fit, 1e6)) : 1;
    const auto columns = static_cast<std::size_t>(layout.columns);
    layout.cardWidth = (width - double(columns - 1) * metrics.spacing) / double(columns);
    layout.frames.reserve(cardCount);
    for (std::size_t i = 0; i < cardCount; ++i) {
        layout.frames.emplace_back(double(i % columns) * (layout.cardWidth + metrics.spacing),
                                   double(i / columns) * (metrics.cardHeight + metrics.spacing), layout.cardWidth,
                                   metrics.cardHeight);
    }
    // Rounds up so that a part-filled row counts: 7 cards in 3 columns give 9 / 3 = 3 rows, 3 *
    // 200 + 2 * 18 = 636 high.
    const std::size_t rows = (cardCount + columns - 1) / columns;
    layout.height = double(rows) * metrics.cardHeight + double(rows - 1) * metrics.spacing;
    return layout;
}

QString libraryCountText(std::size_t shown, std::size_t total) {
    QString text = QString::number(shown);
    if (shown != total) text += QStringLiteral(" of ") + QString::number(total);
    return text + QStringLiteral(" captures");
}

EmptyStateText libraryEmptyState(std::size_t total) {
    if (total == 0) return {"No captures yet", "Take a screenshot or start a recording from Home."};
    return {"No matching captures", "Try a different name, tag, or capture type."};
}

LibraryFilter libraryFilterAt(int index) {
    return enumFromRaw<LibraryFilter>(index).value_or(LibraryFilter::all);
}

CaptureLibraryQuery::Sort librarySortAt(int index) {
    return enumFromRaw<CaptureLibraryQuery::Sort>(index).value_or(CaptureLibraryQuery::Sort::newest);
}

std::optional<QString> movieLengthText(std::optional<double> seconds) {
    // NaN fails this test too. clockText() may still give no text, and that none is passed on.
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    const auto text = clockText(*seconds, HourField::none);
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

QString greetingText(int hour, const std::optional<std::string>& name) {
    const QString salutation = hour < 12   ? QStringLiteral("Good morning")
                               : hour < 18 ? QStringLiteral("Good afternoon")
                                           : QStringLiteral("Good evening");
    if (!name) return salutation;
    const QString bare = trimmed(*name);
    return bare.isEmpty() ? salutation : salutation + QStringLiteral(", ") + bare;
}

std::optional<std::string> greetingName(const CloudAuthSession& session) {
    if (const QString display = trimmed(session.displayName); !display.isEmpty()) return display.toStdString();
    const QString email = trimmed(session.email);
    const QStringList pieces = email.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.front().toStdString();
}

QString accountTileTitle(const std::optional<CloudAuthSession>& session) {
    if (!session) return QStringLiteral("Sign in");
    // The order is the reverse of greetingName(): the tile prefers the address, the greeting
    // prefers the name.
    if (const QString email = trimmed(session->email); !email.isEmpty()) return email;
    if (const QString display = trimmed(session->displayName); !display.isEmpty()) return display;
    return QStringLiteral("Signed in with ") + QString::fromStdString(cloudAuthProviderDisplayName(session->provider));
}

int ringDotDiameter(double ringWidth) {
    if (!std::isfinite(ringWidth) || ringWidth <= 0) return 0;
    // A ring 120 wide gives 50.4, so a dot of 50. The cap keeps the result within int.
    return static_cast<int>(std::round(std::min(ringWidth, 1e6) * 0.42));
}

RecentListPlan recentListPlan(const std::vector<Capture>& captures) {
    std::vector<Capture> sorted = captures;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Capture& a, const Capture& b) { return a.createdAt > b.createdAt; });
    if (sorted.size() > kRecentListLength) sorted.resize(kRecentListLength);
    RecentListPlan plan{std::move(sorted), std::nullopt};
    // The count comes from the full input, not the shortened copy: nine captures give six rows and
    // "View all (9)".
    if (captures.size() > kRecentListLength) {
        plan.countedLinkTitle = QStringLiteral("View all (%1)").arg(captures.size());
    }
    return plan;
}

QString captureSubtitle(const Capture& capture, std::optional<double> durationSeconds, Date now,
                        const QTimeZone& timeZone, const QLocale& locale) {
    const auto msOf = [](Date date) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    };
    // Calendar days in the given zone are compared, not elapsed hours: a capture from 23:50 seen
    // at 00:10 already reads "Yesterday".
    const QDate day = QDateTime::fromMSecsSinceEpoch(msOf(capture.createdAt), timeZone).date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(msOf(now), timeZone).date();
    const double ms = double(msOf(capture.createdAt));
    QString text;
    if (day == today || day == today.addDays(-1)) {
        // When localeDateText() has no answer, Qt's own short format stands in, so the subtitle is
        // not left without a time.
        const QString time = localeDateText(ms, DateTextStyle::none, DateTextStyle::shortStyle, locale, timeZone)
                                 .value_or(locale.toString(QDateTime::fromMSecsSinceEpoch(msOf(capture.createdAt), timeZone).time(),
                                                           QLocale::ShortFormat));
        text = (day == today ? QStringLiteral("Today at ") : QStringLiteral("Yesterday at ")) + time;
    } else {
        text = localeDateText(ms, DateTextStyle::mediumStyle, DateTextStyle::shortStyle, locale, timeZone)
                   .value_or(locale.toString(QDateTime::fromMSecsSinceEpoch(msOf(capture.createdAt), timeZone),
                                             QLocale::ShortFormat));
    }
    // A duration passed with any other kind of capture is ignored.
    if (capture.kind == CaptureKind::recording) {
        if (const auto length = movieLengthText(durationSeconds)) text += QStringLiteral(" \u00B7 ") + *length;
    }
    return text;
}

QString placeholderLetter(const std::string& fileName) {
    const QString name = QString::fromStdString(fileName);
    if (name.isEmpty()) return {};
    // A whole character: a letter outside the basic plane is two UTF-16 units.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

} // namespace brimlark
