#pragma once
// The library view's search, filter and order over the recent captures, and
// its titled day sections. Pure: reads only its arguments.

#include "app/core/CaptureModel.h"

#include <QLocale>
#include <QTimeZone>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// Both enumerations below have the raw values 0, 1, 2 in the order of their cases.
template <class E>
std::optional<E> enumFromRaw(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<E>(raw);
}

enum class LibraryFilter { all = 0, images = 1, videos = 2 };
inline constexpr std::array<LibraryFilter, 3> allLibraryFilters{LibraryFilter::all, LibraryFilter::images,
                                                                LibraryFilter::videos};

struct CaptureLibraryQuery {
    enum class Sort { newest = 0, oldest = 1, name = 2 };
    static constexpr std::array<Sort, 3> allSorts{Sort::newest, Sort::oldest, Sort::name};

    struct Group {
        std::string title;
        std::vector<Capture> captures;
        bool operator==(const Group&) const = default;
    };

    std::string search;  // free text; every word must appear (any case, any accents)
    LibraryFilter filter = LibraryFilter::all;
    Sort sort = Sort::newest;

    bool operator==(const CaptureLibraryQuery&) const = default;

    // The captures that pass the filter and the search, in the query's order.
    // Words are matched in "file name, source, tags" without regard to case or
    // accents; names sort as the file browser does (digits as numbers) in `locale`.
    std::vector<Capture> results(const std::vector<Capture>& captures, const QLocale& locale = QLocale()) const;

    // The results in sections: one "By name" section for the name order, else one
    // per calendar day in `timeZone`, titled "Today", "Yesterday" or the medium date.
    std::vector<Group> groups(const std::vector<Capture>& captures, Date now, const QTimeZone& timeZone,
                              const QLocale& locale = QLocale()) const;
};

} // namespace brimlark
