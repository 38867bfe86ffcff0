/*
 * Runs capture renaming from the typed text to the files on disk. The first test gives the static
 * planner bare names, with no files behind them. The fixture tests then put small files in a
 * recordings folder under the temporary home, register captures with a manager and call
 * renameCapture. They compare the capture it returns with the folder, the recents, the saved index
 * and the delegate's change count, since a rename has to keep these in step and a refused one has
 * to leave them alone.
 */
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
    // Traced: in "a/b: c" the slash and the colon each turn into one space, and the colon's joins
    // the space already there, hence two before "c". "/" becomes a space, is trimmed to nothing
    // and gives no plan. "demo" does give one, because the old and new names are compared with
    // case. With no extension to strip, "Final.mp4" is kept whole as the new base.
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
    // A file belongs to the stem only when a dot follows it directly: "Demo-edited.png" and "Demo
    // 2.mp4" share the letters but stay out. The moves are compared as a list, so they must also
    // keep the order of the names passed in.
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
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // when this returns. Tests that pass the name as content can later tell from the bytes which
    // file they are looking at.
    void touch(const std::string& name, const std::string& content = "x") const {
        std::ofstream(folder() / name) << content;
    }
    // Builds the record only; the file has to be made with touch. The side file paths stay unset,
    // so a test sets those it wants to see rewritten.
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
        // Added from last to first, which suits a list that takes new entries at its front: the
        // recents then stand in the order the test wrote them.
        for (auto it = captures.rbegin(); it != captures.rend(); ++it) manager.addRecent(*it);
        return manager;
    }
    // An ofstream does not create missing folders, and touch would fail without a word, so the
    // folder has to exist before a test body runs.
    void SetUp() override { fs::create_directories(folder()); }
};

TEST_F(CaptureRenameTest, MovesTheRecordingWithItsSideFilesAndLeavesOtherCapturesAlone) {
    // "Demo.2.mp4" and "Demo.2.cursor.json" are the hard ones: they too begin with "Demo.", but
    // belong to the recording whose stem is "Demo.2". "Demo.captions.json" has no field set in the
    // capture and must be found by its name in the folder.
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

    // The typed extension is dropped whatever its case and the file's own is put back, so
    // "Final.MP4" gives "Final.mp4".
    const auto renamed = manager.renameCapture(demo.path, "Final.MP4");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->path, (folder() / "Final.mp4").string());
    EXPECT_EQ(renamed->fileName, "Final.mp4");
    EXPECT_EQ(*renamed->cursorDataPath, (folder() / "Final.cursor.json").string());
    EXPECT_EQ(*renamed->webcamVideoPath, (folder() / "Final.webcam.mov").string());
    // The path recorded in the capture points to another folder and is kept, while the
    // "Demo.transcript.json" that does lie beside the movie is moved with the rest.
    EXPECT_EQ(renamed->transcriptPath, demo.transcriptPath);
    for (const char* name : {"Final.mp4", "Final.cursor.json", "Final.webcam.mov", "Final.transcript.json",
                             "Final.captions.json", "Demo-edited.png", "Demo 2.mp4", "Demo.png", "Demo.2.mp4",
                             "Demo.2.cursor.json"})
        EXPECT_TRUE(fs::exists(folder() / name)) << name;
    EXPECT_EQ(manager.recentCaptures()[1], *renamed);  // same place in the recents
    EXPECT_EQ(manager.captureIndex().load()[1], *renamed);
    // One notice for the whole rename, not one for each file moved.
    EXPECT_EQ(delegate->changes, 1);
}

// Every new name is checked before anything moves: a name in the way refuses the rename, names
// what is there, and leaves every file as it was; a side file that fails to move once the movie
// has moved brings the movie back.
TEST_F(CaptureRenameTest, ARenameIsWholeOrNotMadeAndSaysWhatIsInTheWay) {
    // Where a file name may have 255 bytes, 245 + 4 for ".mp4" is 249 and fits, but 245 + 12 for
    // ".cursor.json" is 257 and does not. The movie can therefore move before its side file fails,
    // which is what makes the way back run.
    const std::string longName(245, 'n');  // "<it>.mp4" fits a file name; "<it>.cursor.json" does not
    struct Case {
        const char* name;
        std::vector<std::string> there;  // files in the way, beside the recording's own
        std::string typed;
        std::string refusal;
    };
    // When several names clash, a side file's taken name is reported before the other movie of the
    // stem: the third case has "Final.mov" too, yet names "Final.cursor.json". In the fourth no
    // target name is taken, and the movie alone is enough to refuse.
    const std::vector<Case> cases = {
        {"the movie's name", {"Final.mp4"}, "Final",
         "“Final.mp4” is already in the folder. Nothing was renamed: choose another name."},
        {"a side file's name", {"Final.transcript.json"}, "Final",
         "“Final.transcript.json” is already in the folder. Nothing was renamed: choose another name."},
        {"another recording of the stem with all its files",
         {"Final.mov", "Final.transcript.json", "Final.cursor.json", "Final.captions.json", "Final.events.jsonl",
          "Final.webcam.mov", "Final.transcript.edited.json"},
         "Final",
         "“Final.cursor.json” is already in the folder. Nothing was renamed: choose another name."},
        {"another movie of the stem alone", {"Final.mov"}, "Final",
         "“Final.mov” already has the name “Final”, and a recording's files are named after it. Nothing was "
         "renamed: choose another name."},
        {"a side file that cannot take its new name", {}, longName,
         "“Demo.cursor.json” could not be renamed (File name too long). Nothing was renamed."},
    };
    const std::vector<std::string> own = {"Demo.cursor.json", "Demo.mp4", "Demo.transcript.json"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        std::vector<std::string> all = own;
        all.insert(all.end(), c.there.begin(), c.there.end());
        // The folder's entries are compared as an ordered list, so the expected names must be
        // sorted as well.
        std::sort(all.begin(), all.end());
        for (const std::string& name : all) touch(name, name);
        Capture demo = recording("Demo.mp4");
        demo.cursorDataPath = (folder() / "Demo.cursor.json").string();
        demo.transcriptPath = (folder() / "Demo.transcript.json").string();
        auto& manager = managerWith({demo});
        // Setting up the manager may have saved an index. With that file gone, finding none after
        // the refusal shows that the refused rename saved nothing.
        fs::remove(manager.captureIndex().url());

        RenamedFiles files;
        EXPECT_FALSE(manager.renameCapture(demo.path, c.typed, &files));
        EXPECT_EQ(files.refusal, c.refusal);
        EXPECT_TRUE(files.moved.empty());
        EXPECT_EQ(home.entries(folder()), all);
        // Each file holds its original name, so this also catches a file that was overwritten or
        // brought back under the wrong name.
        for (const std::string& name : all) EXPECT_EQ(fileBytes(folder() / name), name) << name;
        EXPECT_EQ(manager.recentCaptures(), std::vector<Capture>{demo});
        EXPECT_FALSE(fs::exists(manager.captureIndex().url()));
        EXPECT_EQ(delegate->changes, 0);
    }
}

// One of two movies that already share a stem is renamed on its own: the stem's side files may be
// the other's, and stay with it.
TEST_F(CaptureRenameTest, OneOfTwoMoviesOfAStemLeavesTheSideFilesToTheOther) {
    for (const char* name : {"Demo.mp4", "Demo.mov", "Demo.transcript.json", "Demo.cursor.json"}) touch(name, name);
    auto& manager = managerWith({recording("Demo.mp4"), recording("Demo.mov")});
    RenamedFiles files;
    const auto renamed = manager.renameCapture((folder() / "Demo.mp4").string(), "Final", &files);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->path, (folder() / "Final.mp4").string());
    // The list holds side files only: the movie itself has moved here, and it is still empty.
    EXPECT_TRUE(files.moved.empty());
    EXPECT_EQ(home.entries(folder()),
              (std::vector<std::string>{"Demo.cursor.json", "Demo.mov", "Demo.transcript.json", "Final.mp4"}));
}

// A screenshot has no side files: a recording of its stem that is no recent capture, and that
// recording's side file, stay as they are.
TEST_F(CaptureRenameTest, AScreenshotMovesAlone) {
    for (const char* name : {"Demo.png", "Demo.mp4", "Demo.cursor.json"}) touch(name, name);
    Capture screenshot = recording("Demo.png");
    screenshot.kind = CaptureKind::screenshot;
    auto& manager = managerWith({screenshot});
    RenamedFiles files;
    ASSERT_TRUE(manager.renameCapture(screenshot.path, "Final", &files));
    EXPECT_TRUE(files.moved.empty());
    EXPECT_EQ(home.entries(folder()), (std::vector<std::string>{"Demo.cursor.json", "Demo.mp4", "Final.png"}));
}

TEST_F(CaptureRenameTest, TheSameNameOrAnUnknownPathChangesNothing) {
    touch("Demo.mp4");
    auto& manager = managerWith({recording("Demo.mp4")});
    fs::remove(manager.captureIndex().url());
    // Trimmed and without its extension, the typed text is "Demo" again. That counts as success
    // and returns the capture unchanged, whereas the unknown path below returns nothing.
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
    // Saved before the manager is made, so that it starts with this capture already in its index.
    CaptureIndexStore(store->userDataFolder()).save({demo});

    auto& manager = makeManager();  // the start-up scan sees both files
    // One entry: the indexed movie is not listed again by the scan, nor is its camera track taken
    // for a recording of its own.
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
    // The checks see the name after trimming and after the extension is removed: "..mp4" leaves
    // ".", and ".MP4" leaves nothing, so it is told to type a name rather than that it would be
    // hidden. The null case passes its length of 6, since a plain literal would end at the null
    // and become the acceptable "Fi".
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
        // Accepted names are only judged, not carried out, so "Demo.mp4" is still there for the
        // cases that follow.
        if (!c.refusal) continue;
        EXPECT_FALSE(manager.renameCapture(path, c.typed));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1) << "nothing moved";
    }
    EXPECT_EQ(delegate->changes, 0);
}

} // namespace
