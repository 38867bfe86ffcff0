/*
 * Works out what a trim keeps from three values: the trim range, the list of deletions and the
 * recording's length. The kept pieces are computed anew on each call and not stored, so they
 * cannot fall out of step with the edits. Deleting and resetting record an undo step themselves,
 * while setTrim does not, so whoever moves a handle has to call pushUndoState before the first
 * change. The selection stays outside the history: a step does not hold it, and undoing clears it.
 */
#include "TrimEditModel.h"

#include "app/controls/SystemBeep.h"
#include "app/core/ClockText.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

// The shortest selection the edge operations make.
constexpr double kSelectionEdgeSeconds = 0.1;
// "Mark selection" takes this share of the recording, but never less than kMarkMinimumSeconds.
constexpr double kMarkShare = 0.05;
constexpr double kMarkMinimumSeconds = 0.5;

} // namespace

void TrimEditModel::loadDuration(double seconds) {
    m_duration = seconds;
    m_trimIn = 0;
    m_trimOut = seconds;
}

// Starts with the trim range as one piece and lets each merged deletion cut every piece so far.
// With trim [1, 9] and deletions [0, 2] and [5, 6], the first cut leaves [2, 9] and the second [2,
// 5] and [6, 9].
std::vector<TimeRange> TrimEditModel::keptRanges() const {
    const double lo = std::max(std::min(m_trimIn, m_trimOut), 0.0);
    const double hi = std::min(std::max(m_trimIn, m_trimOut), m_duration);
    if (!(lo < hi)) return {};
    std::vector<TimeRange> pieces{{lo, hi}};
    for (const TimeRange& cut : mergeDeletions(m_deletions)) {
        std::vector<TimeRange> next;
        for (const TimeRange& piece : pieces) {
            // A cut that only touches a piece at one point leaves it whole.
            if (cut.upper <= piece.lower || piece.upper <= cut.lower) {
                next.push_back(piece);
                continue;
            }
            // Both tests hold when the cut lies inside the piece, which splits it in two; neither
            // holds when the cut covers it, and the piece disappears.
            if (piece.lower < cut.lower) next.push_back({piece.lower, cut.lower});
            if (cut.upper < piece.upper) next.push_back({cut.upper, piece.upper});
        }
        pieces = std::move(next);
    }
    std::erase_if(pieces, [](const TimeRange& piece) { return piece.length() <= kShortestKeptSeconds; });
    return pieces;
}

std::vector<TimeRange> TrimEditModel::mergeDeletions(std::vector<TimeRange> ranges) {
    // The negated test also drops a range with a NaN end, which would otherwise upset the ordering
    // the sort relies on.
    std::erase_if(ranges, [](const TimeRange& range) { return !(range.lower < range.upper); });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.lower < b.lower; });
    std::vector<TimeRange> merged;
    for (const TimeRange& range : ranges) {
        // Sorting by start makes the last merged range the only one that can reach this one. [1,
        // 4], [2, 3] and [4.0005, 5] become [1, 5]; taking the larger end keeps the nested [2, 3]
        // from shortening the first.
        if (!merged.empty() && range.lower <= merged.back().upper + kMergeGapSeconds)
            merged.back().upper = std::max(merged.back().upper, range.upper);
        else
            merged.push_back(range);
    }
    return merged;
}

void TrimEditModel::pushUndoState() {
    m_undo.push_back(state());
    if (m_undo.size() > kUndoLimit) m_undo.erase(m_undo.begin());
}

bool TrimEditModel::undoEdit() {
    if (m_undo.empty()) {
        SystemBeep::play();
        return false;
    }
    TrimEditState step = std::move(m_undo.back());
    m_undo.pop_back();
    m_trimIn = step.trimIn;
    m_trimOut = step.trimOut;
    m_deletions = std::move(step.deletions);
    m_selection.reset();
    return true;
}

void TrimEditModel::setTrim(double trimIn, double trimOut) {
    m_trimIn = trimIn;
    m_trimOut = trimOut;
}

void TrimEditModel::setSelection(std::optional<TimeRange> selection) { m_selection = selection; }

// The stretch is clipped at the trim range, not shifted: in a 60 s recording the width is 3 s, so
// a playhead at 1 s marks [0, 2.5]. A playhead too far outside the range leaves the old selection
// alone.
bool TrimEditModel::markSelectionAtPlayhead(double playhead) {
    const double width = std::max(kMarkShare * m_duration, kMarkMinimumSeconds);
    const double lo = std::max(playhead - width / 2, m_trimIn);
    const double hi = std::min(playhead + width / 2, m_trimOut);
    if (!(lo < hi)) return false;
    m_selection = TimeRange{lo, hi};
    return true;
}

// The opposite edge is pushed along when the playhead passes it: with trim [0, 10] and selection
// [2, 3], moving the start to 5 gives [5, 5.1]. At 10 there is no room left, so the call fails and
// the selection stays.
bool TrimEditModel::setSelectionEdgeAtPlayhead(bool isIn, double playhead) {
    const double p = std::min(std::max(playhead, m_trimIn), m_trimOut);
    const TimeRange current = m_selection.value_or(TimeRange{p, p});
    const TimeRange candidate =
        isIn ? TimeRange{p, std::max(current.upper, std::min(p + kSelectionEdgeSeconds, m_trimOut))}
             : TimeRange{std::min(current.lower, std::max(p - kSelectionEdgeSeconds, m_trimIn)), p};
    if (!(candidate.lower < candidate.upper)) return false;
    m_selection = candidate;
    return true;
}

bool TrimEditModel::deleteSelection() {
    if (!m_selection || !(m_selection->lower < m_selection->upper)) return false;
    // Must come before the deletions change, since the step copies the current state.
    pushUndoState();
    std::vector<TimeRange> deletions = m_deletions;
    deletions.push_back(*m_selection);
    m_deletions = mergeDeletions(std::move(deletions));
    m_selection.reset();
    return true;
}

bool TrimEditModel::resetEdits() {
    // A selection alone makes no undo step, but clearing it still counts as a change in the
    // result, so the caller refreshes the timeline.
    const bool changes = m_trimIn != 0 || m_trimOut != m_duration || !m_deletions.empty();
    if (changes) pushUndoState();
    const bool hadSelection = m_selection.has_value();
    m_trimIn = 0;
    m_trimOut = m_duration;
    m_deletions.clear();
    m_selection.reset();
    return changes || hadSelection;
}

std::string TrimEditModel::format(double seconds) { return clockText(seconds, HourField::none).value_or("0:00"); }

} // namespace brimlark
