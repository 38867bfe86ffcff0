/*
 * Decides from a writer's status whether its inputs may be marked as finished, and checks that
 * decision against a fixed table, throwing at the first mismatch.
 */
#include "RecorderSelfTest.h"

#include "RecordingCore/RecorderError.h"

namespace brimlark::recorder {

bool recorderShouldMarkInputsFinished(MovieWriterStatus status) { return status == MovieWriterStatus::writing; }

void runRecorderSelfTests() {
    struct Row {
        MovieWriterStatus status;
        bool expected;
        const char* text;
    };
    // One row per MovieWriterStatus value. The loop sees only what is listed, so a status added to
    // the enum needs its own row here.
    static constexpr Row rows[] = {
        {MovieWriterStatus::unknown, false, "unknown writer must not mark inputs as finished"},
        {MovieWriterStatus::writing, true, "writing writer should mark inputs as finished"},
        {MovieWriterStatus::completed, false, "completed writer must not mark inputs as finished"},
        {MovieWriterStatus::failed, false, "failed writer must not mark inputs as finished"},
        {MovieWriterStatus::cancelled, false, "cancelled writer must not mark inputs as finished"},
    };
    for (const Row& row : rows)
        if (recorderShouldMarkInputsFinished(row.status) != row.expected) throw RecorderError::unavailable(row.text);
}

} // namespace brimlark::recorder
