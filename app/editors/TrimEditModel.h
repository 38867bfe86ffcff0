#pragma once
// What survives a recording's trim: a trim range that crops both ends, minus any number of
// deleted parts cut out of the middle, with a selection the user marks and an undo history.
//
// A plain value the trim editor owns (one per editor, main thread, nothing stored on disk). The
// editor calls the operations from its buttons, keys and timeline callbacks, passing the player's
// time where one is needed, and hands the values to the timeline after every change; an
// operation returns whether it changed anything, so the editor knows when to do that.
//
//     TrimEditModel model;
//     model.loadDuration(10);                       // trim [0, 10], no step recorded
//     model.setSelection(TimeRange{2, 3});           // from the timeline
//     model.deleteSelection();                       // records a step
//     model.keptRanges();                            // [0, 2], [3, 10]
//     model.undoEdit();                              // back to one piece
//
// All times are seconds on the recording's own timeline.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// A closed range of seconds, both ends included; lower ≤ upper where the model makes one.
struct TimeRange {
    double lower = 0;
    double upper = 0;
    double length() const { return upper - lower; }
    bool operator==(const TimeRange&) const = default;
};

// One undo step: the trim range and the deletions as they were.
struct TrimEditState {
    double trimIn = 0;
    double trimOut = 0;
    std::vector<TimeRange> deletions;
    bool operator==(const TrimEditState&) const = default;
};

class TrimEditModel {
public:
    // The undo history keeps this many steps; older ones are forgotten.
    static constexpr std::size_t kUndoLimit = 50;
    // Kept pieces this long or shorter are dropped: a cut that leaves a sliver leaves nothing.
    static constexpr double kShortestKeptSeconds = 0.05;
    // Deletions this close together are one.
    static constexpr double kMergeGapSeconds = 0.001;

    double durationSeconds() const { return m_duration; }
    double trimIn() const { return m_trimIn; }
    double trimOut() const { return m_trimOut; }
    const std::vector<TimeRange>& deletions() const { return m_deletions; }
    const std::optional<TimeRange>& selection() const { return m_selection; }
    std::size_t undoDepth() const { return m_undo.size(); }

    // The recording's length is known (0 when it cannot be read): the trim range becomes the
    // whole recording. Records no step.
    void loadDuration(double seconds);

    // What survives, ascending; empty when nothing does.
    std::vector<TimeRange> keptRanges() const;
    // Empty ranges dropped, sorted by start (ties keep their order), overlapping or nearly
    // touching ranges joined.
    static std::vector<TimeRange> mergeDeletions(std::vector<TimeRange> ranges);

    // Records the trim range and deletions as one step (the timeline's trim-edit-began does
    // this once per handle drag).
    void pushUndoState();
    // Restores the newest step and clears the selection. With nothing to undo it beeps and
    // returns false.
    bool undoEdit();

    // The timeline moved a handle: its values, as they are.
    void setTrim(double trimIn, double trimOut);
    // The timeline committed or cleared a selection. Records no step.
    void setSelection(std::optional<TimeRange> selection);

    // Selects a short stretch around `playhead` within the trim range.
    bool markSelectionAtPlayhead(double playhead);
    // Moves the selection's start (`isIn`) or end to `playhead`, keeping it at least 0.1 s long
    // where the trim range allows.
    bool setSelectionEdgeAtPlayhead(bool isIn, double playhead);
    // Cuts the selection out (one step); the trim range stays.
    bool deleteSelection();
    // Back to the whole recording; records a step only when something changes.
    bool resetEdits();

    // The editor's time label: the application's clock text without an hour field ("62:05");
    // "0:00" for a time that is negative or not finite.
    static std::string format(double seconds);

private:
    TrimEditState state() const { return {m_trimIn, m_trimOut, m_deletions}; }

    double m_duration = 0;
    double m_trimIn = 0;
    double m_trimOut = 0;
    std::vector<TimeRange> m_deletions;
    std::optional<TimeRange> m_selection;
    std::vector<TrimEditState> m_undo;  // oldest first
};

} // namespace brimlark
