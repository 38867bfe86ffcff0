#pragma once
// The helper's built-in check, run by "--self-test": the rule that decides when
// a finishing movie writer may have its inputs marked as finished.

namespace brimlark::recorder {

enum class MovieWriterStatus { unknown, writing, completed, failed, cancelled };

// Only a writer that is still writing takes "inputs finished"; marking them in
// any other state is an error of the writer.
bool recorderShouldMarkInputsFinished(MovieWriterStatus status);

// Checks the rule against its table; throws RecorderError::unavailable with the
// text of the first row that disagrees.
void runRecorderSelfTests();

} // namespace brimlark::recorder
