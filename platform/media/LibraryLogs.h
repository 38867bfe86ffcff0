#pragma once

namespace brimlark::platform {

// FFmpeg's own log lines would break the helper's rule of one failure line on
// standard error; its failures reach us as return codes instead. Idempotent.
void quietMediaLibraryLogs();

} // namespace brimlark::platform
