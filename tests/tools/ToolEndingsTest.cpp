// How tools end on what they must refuse: a message and a status, never an abort and a core dump.

#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "tools/tool-support/ToolMain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

platform::ProcessResult runTool(const char* variable, const std::vector<std::string>& arguments,
                                std::vector<std::pair<std::string, std::string>> environment = {}) {
    platform::ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    options.environment = std::move(environment);
    return platform::runProcess(brimlark::testing::programFromEnvironment(variable, ""), arguments, options);
}

} // namespace

// An exception nothing caught: out of the tool's own code, and out of a thread of its (where no
// catch of main can reach), each ends as the tool's name, the message and status 1.
TEST(ToolMain, AnUncaughtExceptionEndsAsAMessageAndStatusOne) {
    EXPECT_EXIT(std::exit(tools::guardedMain("some-tool", []() -> int { throw std::runtime_error("no such take"); })),
                ::testing::ExitedWithCode(1), "some-tool: no such take");
    EXPECT_EXIT(std::exit(tools::guardedMain("some-tool",
                                             [] {
                                                 std::thread([] { throw std::runtime_error("lost the pipe"); }).join();
                                                 return 0;
                                             })),
                ::testing::ExitedWithCode(1), "some-tool: lost the pipe");
    EXPECT_EQ(tools::guardedMain("some-tool", [] { return 3; }), 3);
}

TEST(ToolEndings, AnEmptyCapturePathIsRefusedWithAMessage) {
    TemporaryFolder home;
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"XDG_DATA_HOME", home.path().string()}, {"XDG_CONFIG_HOME", home.path().string()},
        {"QT_QPA_PLATFORM", "offscreen"}};
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"trim", "--capture", "", "--keep", "0-1"}, {"window", "--capture", ""}}) {
        SCOPED_TRACE(arguments[0]);
        const auto run = runTool("REVIEW_DEMO", arguments, environment);
        EXPECT_FALSE(run.signal) << "ended by signal " << run.signal.value_or(0) << ": " << run.standardError;
        EXPECT_EQ(run.status(), 1) << run.standardError;
        EXPECT_NE(run.standardError.find("review-demo: --capture names no file"), std::string::npos)
            << run.standardError;
    }
}

// The trim editor's Apply on a recording marked read-only saves nothing: the demo shows why and ends
// with status 1, as the clip sheet and the review demo's trim do.
TEST(ToolEndings, ATrimEditorsApplyThatCannotSaveEndsWithStatusOne) {
    TemporaryFolder folder;
    const auto take = folder / "take.mp4";
    brimlark::testing::makeTestMovie(take, {.seconds = 2, .width = 160, .height = 120, .tones = {{440}}});
    std::filesystem::permissions(take, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    const auto run = runTool("EDITORS_DEMO",
                             {"trim-editor", take.string(), "--trim", "0.5,1.5", "--apply", "--png",
                              (folder / "editor.png").string()},
                             {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_DATA_HOME", folder.path().string()},
                              {"XDG_CONFIG_HOME", folder.path().string()}});
    EXPECT_FALSE(run.signal) << "ended by signal " << run.signal.value_or(0) << ": " << run.standardError;
    EXPECT_EQ(run.status(), 1) << run.standardOutput << run.standardError;
    EXPECT_NE(run.standardOutput.find("status \"Couldn\u2019t save edits: take.mp4 is read-only"), std::string::npos)
        << run.standardOutput;
}

// Seeding a library only writes files: no display is needed, so none is asked for.
TEST(ToolEndings, SeedingALibraryRunsWithoutADisplay) {
    TemporaryFolder home;
    const auto root = home.path() / "library";
    const auto run = runTool("SHELL_DEMO",
                             {"seed-library", "--count", "2", "--root", root.string(), "--movie-size", "64x48",
                              "--movie-seconds", "1", "--shot-size", "64x48"},
                             {{"DISPLAY", ""},
                              {"WAYLAND_DISPLAY", ""},
                              {"QT_QPA_PLATFORM", "xcb"},
                              {"XDG_DATA_HOME", home.path().string()},
                              {"XDG_CONFIG_HOME", home.path().string()}});
    EXPECT_FALSE(run.signal) << "ended by signal " << run.signal.value_or(0) << ": " << run.standardError;
    ASSERT_EQ(run.status(), 0) << run.standardError;
    std::size_t shots = 0, movies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Screenshots")) shots += entry.path().extension() == ".png";
    for (const auto& entry : std::filesystem::directory_iterator(root / "Recordings")) movies += entry.path().extension() == ".mp4";
    EXPECT_EQ(shots, 1u);
    EXPECT_EQ(movies, 1u);
}
