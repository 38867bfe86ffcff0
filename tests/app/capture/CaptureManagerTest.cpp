/*
 * Checks how the capture manager keeps its recents and its index file, names new captures, takes
 * screenshots and copies to the clipboard, with real files in a temporary home. The screenshot
 * tests install a shell script as the tool, start a screenshot and wait for the delegate to hear
 * of it; the script's arguments, the delegate's lists, the cards and the index then show the
 * outcome. The index tests compare the manager's memory with a fresh load of the file, and build
 * another manager to play a restart or a second program. The clock stands still, so file names are
 * known beforehand.
 */
#include "CaptureManagerFixture.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// The file at `path` need not exist. The kind stays at its default, so a test about a recording
// has to set it.
Capture recent(const std::string& path) {
    Capture capture;
    capture.path = path;
    capture.fileName = fs::path(path).filename().string();
    capture.source = "area";
    capture.uploadStatus = "idle";
    return capture;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CaptureManagerTest : public CaptureManagerFixture {
protected:
    // A stand-in for the screenshot tool: records its arguments, then runs `body`
    // with $last set to its last argument.
    void installTool(const std::string& body) {
        // printf repeats its format for each argument, so tool-arguments holds one argument per
        // line. A `for` without a list walks the script's own arguments and leaves the final one
        // in $last, which here is the picture's path. The stream is a temporary, so the script is
        // written and closed before it is made executable.
        const fs::path tool = home / "fake-screencapture";
        std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (home / "tool-arguments").string()
                            << "'\nfor last; do :; done\n" << body << "\n";
        fs::permissions(tool, fs::perms::owner_all);
        ::setenv(kScreenshotToolVariable, tool.c_str(), 1);
    }
    // A tool that succeeds: it copies a ready 40 by 30 picture to the path it was given, so tests
    // can recognise the picture by its size.
    void installPictureTool() {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(QString::fromStdString((home / "picture.png").string()));
        installTool("cp '" + (home / "picture.png").string() + "' \"$last\"");
    }
    std::string toolArguments() const { return readText(home / "tool-arguments"); }
    // Counts changes since the delegate was made, not since the last wait: a test that starts two
    // screenshots waits for 2.
    bool waitForReport(int changes = 1) { return waitUntil([&] { return delegate->changes >= changes; }); }

    // The environment belongs to the whole process, so a variable left set would send later tests
    // to a script in a deleted folder.
    void TearDown() override { ::unsetenv(kScreenshotToolVariable); }
};

TEST_F(CaptureManagerTest, RecentsKeepOnePathFrontFirstAndAtMost500) {
    auto& manager = makeManager();
    // Paths 0 to 500 are 501 entries, one over the limit. Each goes to the front, so 500 ends up
    // first and 0, the oldest, falls off, which leaves 1 at the back.
    for (int i = 0; i < 501; ++i) manager.addRecent(recent("/captures/" + std::to_string(i) + ".png"));
    ASSERT_EQ(manager.recentCaptures().size(), 500u);
    EXPECT_EQ(manager.recentCaptures().front().path, "/captures/500.png");
    EXPECT_EQ(manager.recentCaptures().back().path, "/captures/1.png");
    EXPECT_EQ(manager.captureIndex().load().size(), 500u);

    // Adding a path that is already listed replaces its entry and moves it to the front; the full
    // list neither grows nor loses another entry.
    Capture again = recent("/captures/250.png");
    again.source = "manual-full-screen";
    manager.addRecent(again);
    EXPECT_EQ(manager.recentCaptures().size(), 500u);
    EXPECT_EQ(manager.recentCaptures().front(), again);
    EXPECT_EQ(std::count_if(manager.recentCaptures().begin(), manager.recentCaptures().end(),
                            [](const Capture& c) { return c.path == "/captures/250.png"; }),
              1);
    EXPECT_EQ(delegate->changes, 0);  // the caller notifies
}

// Covers both sides of an update: a known path is saved and reported, an unknown one leaves
// neither a file nor a call behind.
TEST_F(CaptureManagerTest, ChangesOfKnownPathsSaveAndNotifyUnknownPathsChangeNothing) {
    const fs::path kept = home / "kept.png";
    std::ofstream(kept) << "x";
    auto& manager = makeManager();
    int posted = 0;
    QObject context;
    notifications.addObserver(kCaptureManagerDidUpdate, &context, [&](const Notification& n) {
        EXPECT_EQ(n.sender, &manager);
        ++posted;
    });
    // The second entry goes in front of this one, so kept.png is at position 1 until the missing
    // file is dropped.
    manager.addRecent(recent(kept.string()));
    manager.addRecent(recent((home / "gone.png").string()));

    // With the index file deleted, any save would show itself by bringing the file back.
    fs::remove(manager.captureIndex().url());
    manager.updateVisibility("/not/a/recent.png", "team", "t1");
    manager.updateUploadStatus("/not/a/recent.png", "uploaded", "https://x", "");
    EXPECT_FALSE(fs::exists(manager.captureIndex().url()));
    EXPECT_EQ(delegate->changes, 0);

    manager.updateVisibility(kept.string(), "team", "t1");
    manager.updateUploadStatus(kept.string(), "failed", "", "offline");
    const Capture& changed = manager.recentCaptures()[1];
    EXPECT_EQ(changed.shareVisibility, "team");
    EXPECT_EQ(changed.teamId, "t1");
    EXPECT_EQ(changed.uploadStatus, "failed");
    EXPECT_EQ(changed.uploadError, "offline");
    EXPECT_EQ(manager.captureIndex().load(), manager.recentCaptures());
    manager.updateUploadStatus(kept.string(), "uploaded", "https://x/1", "", "abc");
    manager.updateUploadStatus(kept.string(), "uploaded", "https://x/2", "");  // no id given: the stored one stays
    EXPECT_EQ(manager.recentCaptures()[1].shareId, "abc");
    EXPECT_EQ(manager.recentCaptures()[1].shareUrl, "https://x/2");

    manager.removeMissingRecentCaptures();
    ASSERT_EQ(manager.recentCaptures().size(), 1u);
    EXPECT_EQ(manager.recentCaptures().front().path, kept.string());
    fs::remove(manager.captureIndex().url());
    manager.removeMissingRecentCaptures();  // nothing to drop: still saved and notified
    EXPECT_TRUE(fs::exists(manager.captureIndex().url()));
    // Six calls count: one visibility change, three upload states and two removals. Adding the
    // recents and updating unknown paths add nothing, and the notification centre hears exactly as
    // often as the delegate.
    EXPECT_EQ(delegate->changes, 6);
    EXPECT_EQ(posted, 6);
}

// The index never holds an upload that no process runs: a process killed mid-upload (here: a
// manager dropped while its entries upload) leaves the last finished state and its link, and an
// "uploading" written by an older run is settled at the next start.
TEST_F(CaptureManagerTest, AnUploadCutShortLeavesItsLastFinishedStateAndLink) {
    // Each row is the finished state an entry has before a new upload starts, and so the state
    // that must come back after the restart.
    const struct {
        const char* name;
        std::string status, shareUrl, error;
    } befores[] = {
        {"a re-share", "uploaded", "https://x/s/old", ""},
        {"a first upload", "idle", "", ""},
        {"a retry", "failed", "", "offline"},
    };
    std::vector<std::string> paths;
    {
        // The block ends only the reference. The manager itself lives on in the fixture, with its
        // uploads still open, until makeManager below replaces it.
        auto& manager = makeManager();
        for (const auto& before : befores) {
            paths.push_back((home / (std::string(before.name) + ".png")).string());
            // The file has to exist, because a manager drops indexed entries whose file is missing
            // when it starts.
            std::ofstream(paths.back()) << "x";
            manager.addRecent(recent(paths.back()));
            manager.updateUploadStatus(paths.back(), before.status, before.shareUrl, before.error, "share-id");
            manager.updateUploadStatus(paths.back(), "uploading", "", "");
            // The repeat matters: if a second start took the current state for the last finished
            // one, "uploading" with no link would replace the state to go back to.
            manager.updateUploadStatus(paths.back(), "uploading", "", "");  // a second start changes nothing
            const Capture& shown = manager.recentCaptures().front();
            EXPECT_EQ(shown.uploadStatus, "uploading") << before.name;
            // While the upload runs, the entry in memory shows no link, even for the re-share; the
            // old link has to survive in the index.
            EXPECT_EQ(shown.shareUrl, "") << before.name;
        }
    }
    // An older run wrote "uploading" itself, once with the link kept and once without.
    const CaptureIndexStore index(store->userDataFolder());
    // Loads and saves the index past the manager, so that entries can be planted which a manager
    // would not write itself.
    std::vector<Capture> indexed = index.load();
    for (const auto& [name, link] : {std::pair<std::string, std::string>{"older run.png", ""},
                                     {"older run with its link.png", "https://x/s/kept"}}) {
        Capture left = recent((home / name).string());
        std::ofstream(left.path) << "x";
        left.uploadStatus = "uploading";
        left.shareUrl = link;
        indexed.push_back(left);
    }
    index.save(indexed);

    auto& restarted = makeManager();
    // Returns a copy, so a result stays valid through later updates. It does not check for a
    // missing path: the path must be among the recents.
    const auto find = [&](const std::string& path) {
        return *std::find_if(restarted.recentCaptures().begin(), restarted.recentCaptures().end(),
                             [&](const Capture& c) { return c.path == path; });
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(befores[i].name);
        const Capture after = find(paths[i]);
        EXPECT_EQ(after.uploadStatus, befores[i].status);
        EXPECT_EQ(after.shareUrl, befores[i].shareUrl);
        EXPECT_EQ(after.uploadError, befores[i].error);
        // The "uploading" updates passed no id, and the one stored before them is still there.
        EXPECT_EQ(after.shareId, "share-id");
    }
    // For these entries no earlier state was kept, so the link decides: without one the entry
    // becomes "idle", with one it becomes "uploaded" and keeps the link.
    EXPECT_EQ(find((home / "older run.png").string()).uploadStatus, "idle");
    EXPECT_EQ(find((home / "older run with its link.png").string()).uploadStatus, "uploaded");
    EXPECT_EQ(find((home / "older run with its link.png").string()).shareUrl, "https://x/s/kept");
    // The settled states are also written back, so the next reader of the file does not meet
    // "uploading" again.
    EXPECT_EQ(restarted.captureIndex().load(), restarted.recentCaptures());

    // An upload that ends sets what it ended with, in memory and in the index alike.
    restarted.updateUploadStatus(paths[0], "uploading", "", "");
    restarted.updateUploadStatus(paths[0], "uploaded", "https://x/s/new", "");
    restarted.updateUploadStatus(paths[1], "uploading", "", "");
    restarted.updateUploadStatus(paths[1], "failed", "", "Down.");
    EXPECT_EQ(restarted.captureIndex().load(), restarted.recentCaptures());
    EXPECT_EQ(find(paths[0]).shareUrl, "https://x/s/new");
    EXPECT_EQ(find(paths[1]).uploadError, "Down.");
}

TEST_F(CaptureManagerTest, ATrimsCameraOffsetIsStoredWhenItIsATime) {
    auto& manager = makeManager();
    Capture recording = recent((home / "take.mp4").string());
    recording.kind = CaptureKind::recording;
    // Starts at 4, so that the accepted 2 can be told both from the old value and from the refused
    // 3.
    recording.recordingOptions = RecordingOptions{.webcamStartOffset = 4};
    manager.addRecent(recording);
    manager.addRecent(recent((home / "shot.png").string()));  // no recording options
    const int before = delegate->changes;

    manager.updateWebcamStartOffset(recording.path, 2);
    // NaN needs its own case: it compares false with everything, so a check for values below zero
    // alone would let it pass.
    for (const double refused : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        manager.updateWebcamStartOffset(recording.path, refused);
    // A capture without recording options must not be given any just to hold an offset.
    manager.updateWebcamStartOffset((home / "shot.png").string(), 3);
    manager.updateWebcamStartOffset("/not/a/recent.mp4", 3);

    const Capture& stored = manager.recentCaptures()[1];
    EXPECT_EQ(stored.recordingOptions->webcamStartOffset, 2);
    EXPECT_FALSE(manager.recentCaptures()[0].recordingOptions);
    EXPECT_EQ(manager.captureIndex().load(), manager.recentCaptures());
    // Of the six calls only the first is reported; three bad values, a screenshot and an unknown
    // path pass silently.
    EXPECT_EQ(delegate->changes, before + 1);
}

TEST_F(CaptureManagerTest, CreationMergesTheIndexWithTheCaptureFoldersAndSavesIt) {
    // The manager merges while it is being built, so the store, the file on disk and the index
    // must all be in place before makeManager.
    store = std::make_unique<SettingsStore>(home / "data/brimlark", folders());
    const fs::path onDisk = fs::path(store->settings().screenshotFolder) / "Brimlark-2025-01-01-10-00-00.png";
    fs::create_directories(onDisk.parent_path());
    std::ofstream(onDisk) << "png";
    const CaptureIndexStore index(store->userDataFolder());
    // This entry's file is never made. After the merge it is gone, while the picture that only the
    // folder knew is in.
    index.save({recent((home / "missing.png").string())});

    auto& manager = makeManager();
    ASSERT_EQ(manager.recentCaptures().size(), 1u);
    EXPECT_EQ(manager.recentCaptures().front().path, onDisk.string());
    // The source marks an entry that came from looking through the folder, not from the index.
    EXPECT_EQ(manager.recentCaptures().front().source, "disk-scan");
    ASSERT_EQ(index.load().size(), 1u);  // saved (dates to the whole second)
    EXPECT_EQ(index.load().front().path, onDisk.string());
    EXPECT_TRUE(fs::is_directory(store->settings().recordingFolder));
    // The delegate is set after construction, so the merge and its save are not reported to it.
    EXPECT_EQ(delegate->changes, 0);
}

TEST_F(CaptureManagerTest, SameSecondNamesCountUpAndReuseFreedNumbers) {
    auto& manager = makeManager();
    const fs::path folder = screenshotFolder();
    // The clock is fixed, so each call asks for a name in the same second and only the files in
    // the folder can change the answer.
    const auto name = [&] { return fs::path(manager.nextCapturePath(CaptureKind::screenshot, "png")).filename().string(); };
    EXPECT_EQ(name(), "Brimlark-2025-01-31-09-15-02.png");
    // Opening the stream and dropping it leaves an empty file, which is enough to occupy the name.
    std::ofstream(folder / "Brimlark-2025-01-31-09-15-02.png");
    EXPECT_EQ(name(), "Brimlark-2025-01-31-09-15-02-2.png");
    std::ofstream(folder / "Brimlark-2025-01-31-09-15-02-2.png");
    EXPECT_EQ(name(), "Brimlark-2025-01-31-09-15-02-3.png");
    std::ofstream(folder / "Brimlark-2025-01-31-09-15-02-3.png");
    // Now the plain name and -3 are taken and -2 is free. The answer is the first free number, -2,
    // not one past the highest, which would be -4.
    fs::remove(folder / "Brimlark-2025-01-31-09-15-02-2.png");
    EXPECT_EQ(name(), "Brimlark-2025-01-31-09-15-02-2.png");
    // Recordings have their own folder and prefix, so the screenshots of this second do not push
    // their count up.
    EXPECT_EQ(fs::path(manager.nextCapturePath(CaptureKind::recording, "mp4")),
              fs::path(store->settings().recordingFolder) / "Brimlark-Recording-2025-01-31-09-15-02.mp4");
}

TEST_F(CaptureManagerTest, TwoScreenshotsUnderWayInOneSecondGetTwoFiles) {
    installPictureTool();
    auto& manager = makeManager();
    // Both start before the test waits for either, so the second name is chosen without waiting
    // for the first picture to be reported.
    manager.fullScreenScreenshot("manual-full-screen");
    manager.fullScreenScreenshot("manual-full-screen");
    ASSERT_TRUE(waitForReport(2));
    ASSERT_EQ(manager.recentCaptures().size(), 2u);
    EXPECT_NE(manager.recentCaptures()[0].path, manager.recentCaptures()[1].path);
    EXPECT_EQ(surfaces.cards.size(), 2u);
}

// Two programs on one data folder (the application and a tool, or two starts), in the same second:
// each screenshot gets its own file, and neither program's index save drops the other's entries.
TEST_F(CaptureManagerTest, TwoProgramsOnOneFolderKeepEachOthersFilesAndEntries) {
    // Both tools wait at a gate until both screenshots have been given their names.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(QString::fromStdString((home / "picture.png").string()));
    const fs::path gate = home / "gate";
    // Without the gate the first picture could be finished before the second program asks for a
    // name, and the two would not overlap.
    installTool("while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done; cp '" + (home / "picture.png").string() +
                "' \"$last\"");
    auto& first = makeManager();
    // The second program has its own store and helper, as a separate process would, and shares
    // only the folders and the fake services.
    SettingsStore otherStore(home / "data/brimlark", folders());
    RecorderHelper otherHelper;
    CaptureManager second(otherStore, otherHelper,
                          {.clipboard = &clipboard, .surfaces = &surfaces, .notifications = &notifications,
                           .permissions = &permissions, .now = &fixedNow, .home = home.path().string()});

    first.fullScreenScreenshot("manual-full-screen");
    second.fullScreenScreenshot("manual-full-screen");
    std::ofstream(gate) << "";
    // The second manager has no delegate, so its result would not show in the change count. Both
    // managers put their cards in the same list.
    ASSERT_TRUE(waitUntil([&] { return surfaces.cards.size() == 2; }));
    ASSERT_TRUE(delegate->failures.empty()) << delegate->failures.front().second;
    ASSERT_NE(surfaces.cards[0], surfaces.cards[1]);
    // The full size shows that both names hold a finished picture and not just the empty file that
    // reserved them.
    for (const std::string& path : surfaces.cards) EXPECT_EQ(fs::file_size(path), fs::file_size(home / "picture.png"));

    const std::string mine = first.recentCaptures().front().path;
    const std::string theirs = second.recentCaptures().front().path;
    // Each manager saves a change to its own entry after the other program has written to the same
    // file. A save of only what it holds in memory could drop the other's entry.
    first.updateUploadStatus(mine, "uploaded", "https://share.example/a", "", "a1");
    second.updateVisibility(theirs, "private", "");
    // Loaded once, after both saves; `entry` returns iterators into this list, so it has to stay
    // in place while they are used.
    const auto inFile = first.captureIndex().load();
    const auto entry = [&](const std::string& path) {
        return std::find_if(inFile.begin(), inFile.end(), [&](const Capture& c) { return c.path == path; });
    };
    ASSERT_NE(entry(mine), inFile.end()) << "the other program's save kept this one's entry";
    EXPECT_EQ(entry(mine)->shareUrl, "https://share.example/a");
    ASSERT_NE(entry(theirs), inFile.end());
    EXPECT_EQ(entry(theirs)->shareVisibility, "private");

    // Each takes in the other's entries before it shows its recents.
    first.refreshFromIndex();
    EXPECT_EQ(first.recentCaptures().size(), 2u);
}

TEST_F(CaptureManagerTest, AScreenshotBecomesTheFirstRecentWithItsRegionAndSource) {
    installPictureTool();
    store = std::make_unique<SettingsStore>(home / "data/brimlark", folders());
    // Settings are changed on a copy and stored before the manager is built.
    AppSettings settings = store->settings();
    settings.copyAfterCapture = true;
    settings.defaultUploadTarget = {"team", "t9"};
    store->setSettings(settings);
    auto& manager = makeManager();

    manager.areaScreenshot({10.7, 20.3, 100.9, 50.2}, "area");
    ASSERT_TRUE(waitForReport());
    ASSERT_TRUE(delegate->failures.empty()) << delegate->failures.front().second;
    const fs::path expected = fs::path(screenshotFolder()) / "Brimlark-2025-01-31-09-15-02.png";
    // The tool gets whole numbers with the fractions cut off: 10.7, 20.3, 100.9 and 50.2 become
    // 10, 20, 100 and 50. The recent entry below keeps the region as it was asked for.
    EXPECT_EQ(toolArguments(), "-x\n-R\n10,20,100,50\n" + expected.string() + "\n");
    const Capture& capture = manager.recentCaptures().front();
    EXPECT_EQ(capture.path, expected.string());
    EXPECT_EQ(capture.fileName, expected.filename().string());
    EXPECT_EQ(capture.kind, CaptureKind::screenshot);
    EXPECT_EQ(capture.contentType, "image/png");
    EXPECT_EQ(capture.size, static_cast<std::int64_t>(fs::file_size(expected)));
    EXPECT_EQ(capture.source, "area");
    EXPECT_EQ(capture.region, (CaptureRect{10.7, 20.3, 100.9, 50.2}));
    // The visibility and the team come from the default upload target in the settings, before
    // anything is uploaded.
    EXPECT_EQ(capture.shareVisibility, "team");
    EXPECT_EQ(capture.teamId, "t9");
    EXPECT_EQ(manager.captureIndex().load().front(), capture);
    EXPECT_EQ(clipboard.image.size(), QSize(40, 30));
    EXPECT_EQ(surfaces.cards, std::vector<std::string>{expected.string()});
    EXPECT_EQ(delegate->changes, 1);
}

TEST_F(CaptureManagerTest, FullScreenWithoutCopyLeavesTheClipboardAlone) {
    installPictureTool();
    auto& manager = makeManager();
    manager.fullScreenScreenshot("manual-full-screen");
    ASSERT_TRUE(waitForReport());
    ASSERT_EQ(manager.recentCaptures().size(), 1u);
    // A full screen passes no -R and no region, and the entry holds none either.
    EXPECT_EQ(toolArguments(), "-x\n" + manager.recentCaptures().front().path + "\n");
    EXPECT_FALSE(manager.recentCaptures().front().region);
    EXPECT_EQ(clipboard.writes, 0);
}

// Runs each way a screenshot can fail through the same checks: one report, no recent entry, no
// file left behind.
TEST_F(CaptureManagerTest, ScreenshotFailuresAreReportedOnceWithTheirMessage) {
    struct Case {
        const char* name;
        std::string tool;  // empty: no tool is to run
        std::function<void(CaptureManager&)> take;
        std::string message;
    };
    const auto full = [](CaptureManager& m) { m.fullScreenScreenshot("manual-full-screen"); };
    const std::vector<Case> cases = {
        {"silent failure", "exit 1", full, "Screenshot failed."},
        {"failure with text", "echo 'Could not open the X display.' >&2; exit 3", full,
         "Could not open the X display.\n"},
        {"empty picture", ": > \"$last\"", full, "The screenshot did not produce an image file."},
        {"region beyond any number", "", [](CaptureManager& m) { m.areaScreenshot({0, 0, std::numeric_limits<double>::infinity(), 10}, "area"); },
         "The screenshot area lies outside the screen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Where no tool is to run, the script leaves a file named "ran", which is checked for
        // below.
        installTool(c.tool.empty() ? "touch '" + (home / "ran").string() + "'" : c.tool);
        // A new delegate for each case starts both counts at zero; it has to be in place before
        // makeManager hands it over.
        delegate = std::make_shared<RecordingDelegate>();
        auto& manager = makeManager();
        c.take(manager);
        ASSERT_TRUE(waitForReport());
        ASSERT_EQ(delegate->failures.size(), 1u);
        EXPECT_EQ(delegate->failures[0].first, kScreenshotFailedTitle);
        EXPECT_EQ(delegate->failures[0].second, c.message);
        EXPECT_TRUE(manager.recentCaptures().empty());
        // The name is taken with an empty file; a failed screenshot gives it back, an empty picture too.
        EXPECT_FALSE(fs::exists(fs::path(screenshotFolder()) / "Brimlark-2025-01-31-09-15-02.png"));
        EXPECT_FALSE(fs::exists(home / "ran"));
        // Clears the folder so that nothing from this case is found by the next manager when it
        // looks through the disk.
        fs::remove_all(screenshotFolder());
    }
}

TEST_F(CaptureManagerTest, NoPermissionOrNoFolderFailsBeforeTheToolRuns) {
    installTool("touch '" + (home / "ran").string() + "'");
    permissions.screen = platform::PermissionState::denied;
    auto& manager = makeManager();
    manager.fullScreenScreenshot("manual-full-screen");
    // Checked without a wait: the refusal is reported before the call returns.
    ASSERT_EQ(delegate->failures.size(), 1u);
    EXPECT_EQ(delegate->failures[0].second, kScreenCaptureNeedsX11Message);

    permissions.screen = platform::PermissionState::granted;
    AppSettings settings = store->settings();
    // A regular file stands where a parent folder would have to be, so the screenshot folder
    // cannot be created, whatever rights the test runs with.
    std::ofstream(home / "a-file");
    settings.screenshotFolder = (home / "a-file" / "shots").string();
    store->setSettings(settings);
    // Asked directly, nextCapturePath throws; a screenshot that meets the same problem reports it
    // to the delegate instead.
    EXPECT_THROW(manager.nextCapturePath(CaptureKind::screenshot, "png"), Error);
    manager.areaScreenshot({0, 0, 10, 10}, "area");
    ASSERT_EQ(delegate->failures.size(), 2u);
    // Each failure also counts as one change of state, which is why waitForReport can wait for
    // failures too.
    EXPECT_EQ(delegate->changes, 2);
    EXPECT_FALSE(fs::exists(home / "ran"));
}

TEST_F(CaptureManagerTest, CopyPutsAPictureOrAFileOnTheClipboard) {
    auto& manager = makeManager();
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(QString::fromStdString((home / "shot.png").string()));
    Capture screenshot = recent((home / "shot.png").string());
    manager.copy(screenshot);
    EXPECT_EQ(clipboard.image.size(), QSize(8, 6));

    Capture unreadable = recent((home / "missing.png").string());
    manager.copy(unreadable);
    // Still the one write from the first copy: a picture that cannot be read leaves the clipboard
    // as it was.
    EXPECT_EQ(clipboard.writes, 1);

    Capture recording = recent((home / "movie.mp4").string());
    recording.kind = CaptureKind::recording;
    manager.copy(recording);
    // A recording goes on the clipboard as a file path in place of the earlier picture. The movie
    // does not exist here, so its content is not needed for the copy.
    EXPECT_TRUE(clipboard.image.isNull());
    EXPECT_EQ(clipboard.files, std::vector<fs::path>{home / "movie.mp4"});
}

} // namespace
