#pragma once
// The programs under test that tests start as child processes: CTest names their built paths in
// the environment; a bare name falls back to the search path.

#include <cstdlib>
#include <string>

namespace brimlark::testing {

inline std::string programFromEnvironment(const char* variable, const char* fallback) {
    const char* path = std::getenv(variable);
    return path ? path : fallback;
}

inline std::string recorderProgram() { return programFromEnvironment("BRIMLARK_RECORDER", "brimlark-recorder"); }
inline std::string mediaToolProgram() { return programFromEnvironment("BRIMLARK_MEDIA", "brimlark-media"); }

} // namespace brimlark::testing
