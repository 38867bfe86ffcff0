/*
 * Runs the command-line tool named by the BRIMLARK_DEV environment variable and checks what its
 * "caps" and "index" commands print and leave on disk. Both tests lay out a temporary folder first
 * and then start the tool with that folder as working directory and home, so the helper, the
 * captures and the index it finds are the ones the test wrote.
 */
#include "app/core/CaptureIndexStore.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace brimlark;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {
// An unset BRIMLARK_DEV is recorded as a failure without leaving the function, since a fatal
// ASSERT needs a void return type; the fallback to "" keeps a null pointer out of the string
// argument.
platform::ProcessResult runDevTool(const std::string& command, const fs::path& root) {
    const char* tool = std::getenv("BRIMLARK_DEV");
    EXPECT_NE(tool, nullptr);
    return platform::runProcess(
        tool ? tool : "", {command},
        platform::ProcessOptions{.timeout = std::chrono::seconds(30),
                                 .workingDirectory = root.string(),
                                 .environment = {{"HOME", root.string()}, {"XDG_DATA_HOME", (root / "data").string()},
                                                 {"XDG_CONFIG_HOME", (root / "config").string()}}});
}
} // namespace

TEST(RecorderDevTool, CapsPrintsTheDevelopmentHelpersAnswers) {
    const brimlark::testing::TemporaryFolder root("brimlark-dev");
    const fs::path helper = root / "src/bin/brimlark-recorder";
    fs::create_directories(helper.parent_path());
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before it is made executable and run.
    std::ofstream(helper) << "#!/bin/sh\n"
                             "case \"$1\" in\n"
                             "--capabilities) echo '{\"supportsMicrophoneSelection\":true,"
                             "\"supportsScreenCaptureKitRecorder\":true,\"supportsSystemAudio\":true}' ;;\n"
                             "--list-devices) echo '[{\"id\":\"brim_mic\",\"isDefault\":true,\"name\":\"Sine\"}]' ;;\n"
                             "esac\n";
    ::chmod(helper.c_str(), 0755);

    const auto result = runDevTool("caps", root.path());
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_THAT(result.standardOutput, HasSubstr("Helper: " + helper.string()));
    // The script prints no space after its colons while the expected text has one, so this matches
    // JSON the tool has formatted again, not the helper's raw output.
    EXPECT_THAT(result.standardOutput, HasSubstr("\"supportsSystemAudio\": true"));
    EXPECT_THAT(result.standardOutput, HasSubstr("\"id\": \"brim_mic\""));
}

TEST(RecorderDevTool, IndexSetsABrokenIndexAsideAndRebuildsItFromTheCaptureFolders) {
    const brimlark::testing::TemporaryFolder root("brimlark-dev");
    const fs::path screenshots = root / "Pictures/Brimlark/screenshots";
    fs::create_directories(screenshots);
    std::ofstream(screenshots / "Shot.PNG") << "png";
    fs::create_directories(root / "data/brimlark");
    // The array is cut off after a key, so the file cannot be parsed and its content cannot supply
    // the one capture expected below.
    std::ofstream(root / "data/brimlark/captures-index.json") << "[{\"kind\":";

    const auto result = runDevTool("index", root.path());
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    const fs::path index = root / "data/brimlark/captures-index.json";
    EXPECT_THAT(result.standardOutput, HasSubstr("Wrote " + index.string() + " (1 captures)"));
    EXPECT_THAT(result.standardError, HasSubstr("captures-index.json.invalid-"));
    // Reading the new index through the store shows that it is valid and not merely announced; the
    // store takes the folder, not the file.
    const auto captures = CaptureIndexStore(root / "data/brimlark").load();
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].path, (screenshots / "Shot.PNG").string());
}
