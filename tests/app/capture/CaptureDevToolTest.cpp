// brimlark-dev screenshot, validate and rename, on a home folder of the test's own.
#include "app/core/CaptureIndexStore.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace brimlark;
namespace fs = std::filesystem;

namespace {

class CaptureDevToolTest : public ::testing::Test {
protected:
    platform::ProcessResult dev(std::vector<std::string> arguments) const {
        const char* tool = std::getenv("BRIMLARK_DEV");
        if (!tool) throw std::runtime_error("BRIMLARK_DEV is not set");
        return platform::runProcess(
            tool, std::move(arguments),
            platform::ProcessOptions{.timeout = std::chrono::seconds(60),
             .environment = {{"HOME", home.path().string()},
                             {"XDG_DATA_HOME", (home / "data").string()},
                             {"XDG_CONFIG_HOME", (home / "config").string()},
                             {"XDG_PICTURES_DIR", (home / "Pictures").string()}}});
    }
    fs::path index() const { return home / "data/brimlark/captures-index.json"; }

    brimlark::testing::TemporaryFolder home{"capture-dev"};
};

TEST_F(CaptureDevToolTest, ScreenshotsPrintTheFileTheyWroteAndTheIndex) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"screenshot", "--area", "10,10,200,100"},
                                                                       {"screenshot", "--full"}}) {
        const auto result = dev(arguments);
        ASSERT_TRUE(result.succeeded()) << result.standardError;
        const std::string path = result.standardOutput.substr(0, result.standardOutput.find(" ("));
        EXPECT_TRUE(fs::is_regular_file(path)) << result.standardOutput;
        EXPECT_EQ(CaptureIndexStore(index().parent_path()).load().front().path, path);
    }
    EXPECT_EQ(dev({"screenshot", "--area", "10,10,200"}).status(), 2);
}

TEST_F(CaptureDevToolTest, ValidateAndRenameTellTheOutcome) {
    const fs::path folder = home / "Pictures/Brimlark/recordings";
    fs::create_directories(folder);
    brimlark::testing::makeTestMovie(folder / "Demo.mp4", {.seconds = 1});
    std::ofstream(folder / "Demo.cursor.json") << "{}";
    std::ofstream(folder / "broken.mp4") << "nothing";

    const auto usable = dev({"validate", (folder / "Demo.mp4").string()});
    EXPECT_TRUE(usable.succeeded()) << usable.standardError;
    EXPECT_NE(usable.standardOutput.find("Usable recording: "), std::string::npos) << usable.standardOutput;
    const auto broken = dev({"validate", (folder / "broken.mp4").string()});
    EXPECT_EQ(broken.status(), 1);
    EXPECT_NE(broken.standardOutput.find("could not be finalized as playable video"), std::string::npos);

    const auto renamed = dev({"rename", (folder / "Demo.mp4").string(), "Team demo"});  // found by the start-up scan
    ASSERT_TRUE(renamed.succeeded()) << renamed.standardOutput << renamed.standardError;
    EXPECT_TRUE(fs::exists(folder / "Team demo.mp4"));
    EXPECT_TRUE(fs::exists(folder / "Team demo.cursor.json"));
    EXPECT_NE(renamed.standardOutput.find("Team demo.cursor.json"), std::string::npos);
    EXPECT_EQ(dev({"rename", (folder / "Demo.mp4").string(), "Again"}).status(), 1);
}

} // namespace
