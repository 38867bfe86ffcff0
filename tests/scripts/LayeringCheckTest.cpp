// scripts/check-layering.sh on small source trees: which dependencies it refuses, and how the
// list of known exceptions is kept exact.
#include "platform/foundation/AtomicFile.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Files = std::map<std::string, std::string>;

// The verdict of one script run. The output joins both streams, so a test can search the report
// without knowing which stream carried it.
struct Check {
    bool passed;
    std::string output;
};

// Builds a throwaway source tree from a map of relative path to text and runs the script on it.
// Parent folders are made before each write because the paths are nested.
Check checkLayering(const Files& files, const std::string& exceptions = "") {
    brimlark::testing::TemporaryFolder tree("brimlark-layering");
    for (const auto& [path, text] : files) {
        std::filesystem::create_directories((tree / path).parent_path());
        brimlark::writeFileAtomically(tree / path, text);
    }
    brimlark::writeFileAtomically(tree / "exceptions.txt", exceptions);
    const auto result = brimlark::platform::runProcess(
        "bash", {BRIMLARK_SOURCE_DIR "/scripts/check-layering.sh", tree.path().string(), (tree / "exceptions.txt").string()});
    // Statuses 0 and 1 are the script's two verdicts. Any other status would also read as "not
    // passed" below, so without this check a run that broke down could satisfy a test that expects
    // a refusal.
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.standardError;
    return {result.exitCode == 0, result.standardOutput + result.standardError};
}

std::string includes(const std::string& name) { return "#include \"" + name + "\"\n"; }

} // namespace

TEST(LayeringCheck, IncludesPointDown) {
    struct Case {
        std::string file, include;
        bool allowed;
    };
    // The table fixes the order: platform lies lowest, RecordingCore above it, and recorder and
    // app both above that, yet closed to each other. Inside app, shell may use controls but core
    // may not.
    const Case cases[] = {
        {"platform/a/X.cpp", "X.h", true},  // beside the file
        {"platform/a/X.h", "platform/b/Y.h", true},
        {"platform/a/X.h", "RecordingCore/R.h", false},
        {"platform/a/X.h", "tests/support/T.h", false},
        {"RecordingCore/R.cpp", "platform/b/Y.h", true},
        {"RecordingCore/R.h", "recorder/Q.h", false},
        {"recorder/Q.cpp", "RecordingCore/R.h", true},
        {"recorder/Q.cpp", "app/core/C.h", false},
        {"app/core/C.cpp", "RecordingCore/R.h", true},
        {"app/core/C.cpp", "app/controls/W.h", false},
        {"app/shell/S.cpp", "app/controls/W.h", true},
        {"app/shell/S.cpp", "app/Main.h", false},  // the entry is above every app folder
        {"app/shell/S.cpp", "recorder/Q.h", false},
        {"app/main.cpp", "app/shell/S.h", true},
        {"tests/x/T.cpp", "app/Main.h", true},
        {"app/shell/S.cpp", "xcb/xcb.h", true},  // not ours: found on the include path
    };
    // One tree, one run: each case includes from a file of its own, and the report names the
    // refused ones by file.
    Files files = {{"platform/a/X.h", ""},      {"platform/b/Y.h", ""}, {"RecordingCore/R.h", ""},
                   {"recorder/Q.h", ""},        {"app/core/C.h", ""},   {"app/controls/W.h", ""},
                   {"app/shell/S.h", ""},       {"app/Main.h", ""},     {"tests/support/T.h", ""}};
    std::vector<std::string> sources;
    for (const Case& c : cases) {
        const std::filesystem::path path(c.file);
        sources.push_back((path.parent_path() / path.stem()).string() + std::to_string(sources.size()) +
                          path.extension().string());
        files[sources.back()] = includes(c.include);
    }
    const Check check = checkLayering(files);
    EXPECT_FALSE(check.passed);
    // sources and cases run in step, so index i names the same case in both. The arrow is part of
    // the search: a file counts as refused when the report gives it a dependency.
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(check.output.find(sources[i] + " -> ") == std::string::npos, cases[i].allowed)
            << cases[i].file << " -> " << cases[i].include << "\n" << check.output;
}

TEST(LayeringCheck, LinkLinesAndCirclesAmongAppFolders) {
    const Files library = {{"recorder/CMakeLists.txt", "add_library(brimlark_recorder_lib STATIC Q.cpp)\n"},
                           {"RecordingCore/CMakeLists.txt",
                            "add_library(brimlark_recording_core STATIC R.cpp)\n"
                            "# brimlark_recorder_lib in a comment is no dependency\n"}};
    EXPECT_TRUE(checkLayering(library).passed);
    Files linked = library;
    // The text added to ends in a newline, so this starts a line of its own. Otherwise it would
    // join the CMake comment before it, which the check above shows is ignored.
    linked["RecordingCore/CMakeLists.txt"] += "target_link_libraries(brimlark_recording_core PUBLIC brimlark_recorder_lib)\n";
    const Check upward = checkLayering(linked);
    EXPECT_FALSE(upward.passed);
    EXPECT_NE(upward.output.find("RecordingCore/CMakeLists.txt -> recorder"), std::string::npos) << upward.output;

    // No header includes itself here, since B.h is empty. The circle appears only when files are
    // grouped by folder: A.h leads from a to b, B.cpp from b to c, and C.h back to a.
    const Check circle = checkLayering({{"app/a/A.h", includes("app/b/B.h")}, {"app/b/B.h", ""},
                                        {"app/b/B.cpp", includes("app/c/C.h")}, {"app/c/C.h", includes("app/a/A.h")}});
    EXPECT_FALSE(circle.passed);
    EXPECT_NE(circle.output.find("app/a -> app/b -> app/c -> app/a"), std::string::npos) << circle.output;
}

TEST(LayeringCheck, KnownExceptionsPassUntilTheyNoLongerOccur) {
    const Files upward = {{"platform/a/X.h", includes("RecordingCore/R.h")}, {"RecordingCore/R.h", ""}};
    // An entry is written as the file, an arrow and the included path, and a line starting with #
    // is a remark.
    const std::string listed = "# waits for the move\nplatform/a/X.h -> RecordingCore/R.h\n";
    EXPECT_TRUE(checkLayering(upward, listed).passed);
    // The same list now meets a tree without that include. The unused entry alone makes the run
    // fail, so an exception has to be deleted along with the dependency it excused.
    const Check stale = checkLayering({{"platform/a/X.h", ""}}, listed);
    EXPECT_FALSE(stale.passed);
    EXPECT_NE(stale.output.find("no longer occurs"), std::string::npos) << stale.output;
}
