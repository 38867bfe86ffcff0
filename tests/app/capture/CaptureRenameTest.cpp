#include "CaptureManagerFixture.h"

#include "app/core/AppSettings.h"
#include "app/core/CaptureIndexStore.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

TEST(RenamePlan, CleansTheTypedNameAndMovesEveryFileOfTheStem) {
    struct Case {
        std::string oldBase, typed, ext;
        std::optional<std::string> newBase;  // none: no plan
    };
    const std::vector<Case> cases = {
        {"Demo", "Team demo.MP4", "mp4", "Team demo"},
        {"Demo", "a/b: c", "mp4", "a b  c"},
        {"Demo", "  \tFinal\n", "mp4", "Final"},
        {"Demo", "   ", "mp4", std::nullopt},
        {"Demo", "/", "mp4", std::nullopt},
        {"Demo", ".mp4", "mp4", std::nullopt},
        {"Demo", "Demo", "mp4", std::nullopt},
        {"Demo", "demo", "mp4", "demo"},
        {"Demo", "Final.mp4", "", "Final.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto plan = CaptureManager::renamePlan(c.oldBase, c.typed, c.ext, {});
        ASSERT_EQ(plan.has_value(), c.newBase.has_value());
        if (plan) {
            EXPECT_EQ(plan->newBase, *c.newBase);
        }
    }
    const auto plan = CaptureManager::renamePlan(
        "Demo", "Final", "mp4",
        {"Demo.mp4", "Demo-edited.png", "Demo 2.mp4", "Demo.cursor.json", "Other.mp4", "Demo.transcript.json"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->moves, (std::vector<RenameMove>{{"Demo.mp4", "Final.mp4"},
                                                    {"Demo.cursor.json", "Final.cursor.json"},
                                                    {"Demo.transcript.json", "Final.transcript.json"}}));
}

class CaptureRenameTest : public CaptureManagerFixture {
protected:
    fs::path folder() const { return home / "recordings"; }
    void touch(const std::string& name, const std::string& content = "x") const {
        std::ofstream(folder() / name) << content;
    }
    Capture recording(const std::string& name) const {
        Capture capture;
        capture.kind = CaptureKind::recording;
        capture.path = (folder() / name).string();
        capture.fileName = name;
        capture.folder = folder().string();
        capture.source = "display";
        capture.uploadStatus = "idle";
        return capture;
    }
    CaptureManager& managerWith(const std::vector<Capture>& captures) {
        auto& manager = makeManager();
        for (auto it = captures.rbegin(); it != captures.rend(); ++it) manager.addRecent(*it);
        return manager;
    }
    void SetUp() override { fs::create_directories(folder()); }
};

TEST_F(CaptureRenameTest, MovesTheRecordingWithItsSideFilesAndLeavesOtherCapturesAlone) {
    for (const char* name : {"Demo.mp4", "Demo.cursor.json", "Demo.webcam.mov", "Demo.transcript.json",
                             "Demo.captions.json", "Demo-edited.png", "Demo 2.mp4", "Demo.png", "Demo.2.mp4",
                             "Demo.2.cursor.json"})
        touch(name, name);
    fs::create_directories(home / "elsewhere");
    Capture demo = recording("Demo.mp4");
    demo.cursorDataPath = (folder() / "Demo.cursor.json").string();
    demo.webcamVideoPath = (folder() / "Demo.webcam.mov").string();
    demo.transcriptPath = (home / "elsewhere" / "Demo.transcript.json").string();  // not in this folder: not moved
    Capture screenshot = recording("Demo.png");
    screenshot.kind = CaptureKind::screenshot;
    auto& manager = managerWith({recording("Demo.2.mp4"), demo, screenshot});

    const auto renamed = manager.renameCapture(demo.path, "Final.MP4");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->path, (folder() / "Final.mp4").string());
    EXPECT_EQ(renamed->fileName, "Final.mp4");
    EXPECT_EQ(*renamed->cursorDataPath, (folder() / "Final.cursor.json").string());
    EXPECT_EQ(*renamed->webcamVideoPath, (folder() / "Final.webcam.mov").string());
    EXPECT_EQ(renamed->transcriptPath, demo.transcriptPath);
    for (const char* name : {"Final.mp4", "Final.cursor.json", "Final.webcam.mov", "Final.transcript.json",
                             "Final.captions.json", "Demo-edited.png", "Demo 2.mp4", "Demo.png", "Demo.2.mp4",
                             "Demo.2.cursor.json"})
        EXPECT_TRUE(fs::exists(folder() / name)) << name;
    EXPECT_EQ(manager.recentCaptures()[1], *renamed);  // same place in the recents
    EXPECT_EQ(manager.captureIndex().load()[1], *renamed);
    EXPECT_EQ(delegate->changes, 1);
}

TEST_F(CaptureRenameTest, ATakenNameIsRefusedAndASideFileThatCannotMoveKeepsItsPath) {
    for (const char* name : {"Demo.mp4", "Demo.cursor.json", "Final.mp4"}) touch(name, name);
    Capture demo = recording("Demo.mp4");
    demo.cursorDataPath = (folder() / "Demo.cursor.json").string();
    auto& manager = managerWith({demo});
    EXPECT_FALSE(manager.renameCapture(demo.path, "Final"));
    EXPECT_TRUE(fs::exists(folder() / "Demo.mp4"));
    EXPECT_TRUE(fs::exists(folder() / "Demo.cursor.json"));

    // A side file whose new name is taken stays, is never written over, and is said to be left.
    fs::remove(folder() / "Final.mp4");
    touch("Final.cursor.json", "someone else's");
    touch("Demo.transcript.json");
    RenamedFiles files;
    const auto renamed = manager.renameCapture(demo.path, "Final", &files);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(files.moved, (std::vector<RenameMove>{{"Demo.transcript.json", "Final.transcript.json"}}));
    ASSERT_EQ(files.leftBehind.size(), 1u);
    EXPECT_EQ(files.leftBehind[0].move, (RenameMove{"Demo.cursor.json", "Final.cursor.json"}));
    EXPECT_EQ(files.leftBehind[0].error, std::errc::file_exists);
    EXPECT_EQ(*renamed->cursorDataPath, (folder() / "Demo.cursor.json").string());
    EXPECT_TRUE(fs::exists(folder() / "Demo.cursor.json"));
    std::ifstream kept(folder() / "Final.cursor.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");
}

TEST_F(CaptureRenameTest, TheSameNameOrAnUnknownPathChangesNothing) {
    touch("Demo.mp4");
    auto& manager = managerWith({recording("Demo.mp4")});
    fs::remove(manager.captureIndex().url());
    const auto same = manager.renameCapture((folder() / "Demo.mp4").string(), " Demo.mp4 ");
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, recording("Demo.mp4"));
    EXPECT_FALSE(manager.renameCapture((folder() / "Other.mp4").string(), "Final"));
    EXPECT_FALSE(fs::exists(manager.captureIndex().url()));
    EXPECT_EQ(delegate->changes, 0);
    EXPECT_TRUE(fs::exists(folder() / "Demo.mp4"));
}

TEST_F(CaptureRenameTest, ARecordingFoundByTheScanTakesItsCameraTrackAlong) {
    store = std::make_unique<SettingsStore>(home / "data/brimlark", folders());
    const fs::path movies = standardizedPath(store->settings().recordingFolder, home.path().string());
    fs::create_directories(movies);
    for (const char* name : {"Demo.mp4", "Demo.webcam.mov"}) std::ofstream(movies / name) << name;
    Capture demo = recording("Demo.mp4");
    demo.path = (movies / "Demo.mp4").string();
    demo.webcamVideoPath = (movies / "Demo.webcam.mov").string();
    CaptureIndexStore(store->userDataFolder()).save({demo});

    auto& manager = makeManager();  // the start-up scan sees both files
    ASSERT_EQ(manager.recentCaptures().size(), 1u);
    const auto renamed = manager.renameCapture(demo.path, "Final");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(*renamed->webcamVideoPath, (movies / "Final.webcam.mov").string());
    EXPECT_TRUE(fs::exists(movies / "Final.webcam.mov"));
    EXPECT_FALSE(fs::exists(movies / "Demo.webcam.mov"));
    EXPECT_EQ(manager.captureIndex().load(), std::vector<Capture>{*renamed});
}

TEST_F(CaptureRenameTest, ANameThatWouldHideTheFileOrIsEmptyIsRefused) {
    touch("Demo.mp4");
    auto& manager = managerWith({recording("Demo.mp4")});
    const std::string path = (folder() / "Demo.mp4").string();
    struct Case {
        std::string typed;
        std::optional<std::string> refusal;  // none: accepted
    };
    const std::vector<Case> cases = {
        {"", "Type a name for the file."},
        {" \t ", "Type a name for the file."},
        {".MP4", "Type a name for the file."},  // only the extension
        {".", "\".\" cannot be a file name."},
        {" .. ", "\"..\" cannot be a file name."},
        {"..mp4", "\".\" cannot be a file name."},
        {".hidden", "A name that starts with \".\" would hide the file: start it with another character."},
        {std::string("Fi\0nal", 6), "A file name cannot contain a null character."},
        {"Final", std::nullopt},
        {"a/b", std::nullopt},  // a slash becomes a space
        {"v1.2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(CaptureManager::renameRefusal(path, c.typed), c.refusal);
        if (!c.refusal) continue;
        EXPECT_FALSE(manager.renameCapture(path, c.typed));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1) << "nothing moved";
    }
    EXPECT_EQ(delegate->changes, 0);
}

} // namespace
