#pragma once
// The home window's rules as plain values, so tests read them as tables without a window: the
// library grid's columns and frames, the count and empty-state texts, a movie's length, the
// greeting and its name, the account tile's title, the start card's ring, the recent list, a
// capture's subtitle and placeholder letter, and the library's filter and sort choices.

#include "app/cloud/CloudAuthSession.h"
#include "app/core/CaptureLibraryQuery.h"
#include "app/core/CaptureModel.h"

#include <QLocale>
#include <QRectF>
#include <QString>
#include <QTimeZone>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// The feedback row opens a mail to this address.
inline constexpr const char* kHomeFeedbackAddress = "feedback@brimlark.app";
// "mailto:" and the address; none when the address does not make a link.
std::optional<QString> feedbackMailLink(const QString& address = QString::fromLatin1(kHomeFeedbackAddress));

// The library's grid: cards of at least `minCardWidth` stretched to fill each row.
struct CardGridMetrics {
    double minCardWidth = 240;
    double cardHeight = 200;
    double spacing = 18;
};
struct CardGridLayout {
    int columns = 1;
    double cardWidth = 0;
    double height = 0;            // the rows' height with the spacing between them
    std::vector<QRectF> frames;   // one per card, rows left to right, top to bottom
};
// None when there is nothing to lay out (no width or no cards): the grid keeps what it had.
std::optional<CardGridLayout> cardGridLayout(double width, std::size_t cardCount, CardGridMetrics metrics = {});

// "12 captures" or "3 of 12 captures"; one capture is "1 captures" too.
QString libraryCountText(std::size_t shown, std::size_t total);
struct EmptyStateText {
    QString title;
    QString detail;
};
// What the library shows when nothing is listed: an empty library, or no match.
EmptyStateText libraryEmptyState(std::size_t total);

// The library's type filter and sort choice in their control order; other indexes count as the first.
struct LibraryChoice {
    const char* title;
    int raw;
};
inline constexpr std::array<LibraryChoice, 3> kLibraryFilterChoices{
    LibraryChoice{"All", int(LibraryFilter::all)}, LibraryChoice{"Screenshots", int(LibraryFilter::images)},
    LibraryChoice{"Recordings", int(LibraryFilter::videos)}};
inline constexpr std::array<LibraryChoice, 3> kLibrarySortChoices{
    LibraryChoice{"Newest first", int(CaptureLibraryQuery::Sort::newest)},
    LibraryChoice{"Oldest first", int(CaptureLibraryQuery::Sort::oldest)},
    LibraryChoice{"Name", int(CaptureLibraryQuery::Sort::name)}};
LibraryFilter libraryFilterAt(int index);
CaptureLibraryQuery::Sort librarySortAt(int index);

// A movie's length as the application's clock text without an hour field ("62:05"); none unless
// the seconds are finite and above zero.
std::optional<QString> movieLengthText(std::optional<double> seconds);

// "Good morning" before 12, "Good afternoon" before 18, "Good evening" after; with a name that is
// not blank, ", " and the trimmed name.
QString greetingText(int hour, const std::optional<std::string>& name);
// The name a session is greeted with: its display name, else the e-mail address before its first
// at sign (the first non-empty piece); none when neither gives one.
std::optional<std::string> greetingName(const CloudAuthSession& session);

// The account tile's title: "Sign in" without a session, else the e-mail address, the display
// name, or "Signed in with " and the provider.
QString accountTileTitle(const std::optional<CloudAuthSession>& session);

// The start card's ring: the accent dot's diameter for a ring `ringWidth` wide.
int ringDotDiameter(double ringWidth);

// The home tab's recent list: the six newest captures (a stable sort, so equal dates keep their
// order) and the counted "View all (N)" link when there are more than six.
inline constexpr std::size_t kRecentListLength = 6;
struct RecentListPlan {
    std::vector<Capture> rows;
    std::optional<QString> countedLinkTitle;
};
RecentListPlan recentListPlan(const std::vector<Capture>& captures);

// A capture's subtitle: "Today at 4:05 PM", "Yesterday at …" or the medium date and short time,
// then " · " and the movie's length for a recording whose length is known.
QString captureSubtitle(const Capture& capture, std::optional<double> durationSeconds, Date now,
                        const QTimeZone& timeZone = QTimeZone::systemTimeZone(), const QLocale& locale = QLocale());

// The thumbnail's placeholder: the file name's first character, upper-cased; empty for no name.
QString placeholderLetter(const std::string& fileName);

} // namespace brimlark
