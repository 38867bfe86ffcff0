#include "app/core/CaptureIndexStore.h"

#include "app/core/AppSettings.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <utime.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {
Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

Capture capture(const std::string& path, std::int64_t created, const std::string& source = "area") {
    Capture c;
    c.path = path;
    c.fileName = fs::path(path).filename().string();
    c.folder = fs::path(path).parent_path().string();
    c.contentType = "image/png";
    c.createdAt = at(created);
    c.source = source;
    c.uploadStatus = "idle";
    c.shareVisibility = "unlisted";
    return c;
}

void touch(const fs::path& path, std::int64_t modified) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "data";
    const utimbuf times{static_cast<time_t>(modified), static_cast<time_t>(modified)};
    ::utime(path.c_str(), &times);
}

std::vector<std::string> paths(const std::vector<Capture>& captures) {
    std::vector<std::string> out;
    for (const auto& c : captures) out.push_back(c.path);
    return out;
}

// Each entry as "name source link", so a failure reads as what was kept.
std::vector<std::string> entries(const std::vector<Capture>& captures) {
    std::vector<std::string> out;
    for (const auto& c : captures) out.push_back(c.fileName + " " + c.source + " " + c.shareUrl);
    return out;
}

std::vector<std::string> setAside(const TemporaryFolder& folder) {
    std::vector<std::string> out;
    for (const auto& name : folder.entries())
        if (name.rfind("captures-index.json.invalid-", 0) == 0) out.push_back(name);
    return out;
}
} // namespace

TEST(CaptureIndexStore, RoundTripsTheRecentsInTheirOrder) {
    TemporaryFolder folder;
    const CaptureIndexStore store(folder / "data");  // the folder is made on save
    Capture full = capture("/p/movie.mp4", 1'700'000'100, "display");
    full.kind = CaptureKind::recording;
    full.completedAt = at(1'700'000'160);
    full.region = CaptureRect{1, 2, 300.5, 400};
    full.recordingOptions = RecordingOptions{};
    full.recordingOptions->videoQuality = "balanced";
    full.shareId = "s1";
    full.tags = {"demo"};
    full.audioWarnings = {"Microphone was silent."};
    const std::vector<Capture> recents{full, capture("/p/older.png", 1'600'000'000)};

    store.save(recents);
    EXPECT_EQ(store.load(), recents);
    EXPECT_EQ(readFile(store.url()).find(".000"), std::string::npos);  // whole seconds

    store.save({});
    EXPECT_EQ(json::parseDocument(readFile(store.url())), json::Json::array());
}

TEST(CaptureIndexStore, LoadingKeepsEveryGoodElementAndSetsAnUnreadableFileAside) {
    const std::string good = json::dumpCompact(json::encodeValue(capture("/p/a.png", 1'700'000'000)));
    std::string fractional = good;
    fractional.replace(fractional.find("2023-11-14T22:13:20Z"), 20, "2023-11-14T22:13:20.250Z");
    json::Json noTags = json::encodeValue(capture("/p/b.png", 1'700'000'000));
    noTags.erase("tags");
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        std::size_t loaded;
        bool movedAside;
    } cases[] = {
        {"no file", std::nullopt, 0, false},
        {"an empty list", "[]", 0, false},
        {"a bad element between good ones", "[" + good + "," + json::dumpCompact(noTags) + "," + good + "]", 2, false},
        {"a date with fractional seconds", "[" + fractional + "]", 1, false},
        {"not an array", "{\"captures\":[]}", 0, true},
        {"cut off", "[" + good.substr(0, 40), 0, true},
        {"exact path bytes that are not base64", "[" + good.substr(0, good.size() - 1) + ",\"pathBytes\":\"%%\"}]", 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const CaptureIndexStore store(folder.path());
        if (c.file) std::ofstream(store.url()) << *c.file;
        EXPECT_EQ(store.load().size(), c.loaded);
        EXPECT_EQ(setAside(folder).size(), c.movedAside ? 1u : 0u);
        EXPECT_EQ(fs::exists(store.url()), c.file && !c.movedAside);
    }
}

TEST(CaptureIndexStore, MergeKeepsWhatTheIndexKnowsAndAddsNewFilesNewestFirst) {
    Capture edited = capture("/p/a.png", 300);
    edited.tags = {"later entry"};
    const std::vector<Capture> indexed{capture("/p/a.png", 300), capture("/p/gone.png", 900), capture("/p/b.png", 100),
                                       edited};
    Capture rescanned = capture("/p/b.png", 999, "disk-scan");
    const std::vector<Capture> scanned{rescanned, capture("/p/new.png", 300, "disk-scan"),
                                       capture("/p/newest.png", 500, "disk-scan")};
    const auto merged = CaptureIndexStore::merge(indexed, scanned, [](const std::string& path) { return path != "/p/gone.png"; });

    // Equal dates keep index order, then new files; the index's b.png wins over the scan's.
    EXPECT_EQ(paths(merged), (std::vector<std::string>{"/p/newest.png", "/p/a.png", "/p/new.png", "/p/b.png"}));
    EXPECT_EQ(merged[1].tags, std::vector<std::string>{"later entry"});
    EXPECT_EQ(merged[3].createdAt, at(100));
}

TEST(CaptureIndexStore, TheScanListsTheNewestCaptureFilesOfBothFolders) {
    TemporaryFolder home;
    AppSettings settings = AppSettings::defaults(UserFolders{.home = home.path().string(), .pictures = "", .data = ""});
    settings.screenshotFolder = "~/shots";
    settings.recordingFolder = (home / "movies").string();
    settings.defaultUploadTarget = {"team", "t1"};
    touch(home / "shots/Shot.PNG", 2000);
    touch(home / "shots/b.jpeg", 1000);
    touch(home / "shots/notes.txt", 5000);
    touch(home / "shots/.hidden.png", 5000);
    fs::create_directories(home / "shots/folder.png");
    touch(home / "movies/clip.MOV", 2000);
    touch(home / "movies/still.png", 5000);
    touch(home / "movies/a.mp4", 3000);

    const auto all = scanRecentCapturesFromDisk(settings, home.path().string(), 60);
    EXPECT_EQ(paths(all), (std::vector<std::string>{(home / "movies/a.mp4").string(), (home / "shots/Shot.PNG").string(),
                                                    (home / "movies/clip.MOV").string(),
                                                    (home / "shots/b.jpeg").string()}));
    const Capture& shot = all[1];
    EXPECT_EQ(shot.kind, CaptureKind::screenshot);
    EXPECT_EQ(shot.folder, "~/shots");  // the settings' text
    EXPECT_EQ(shot.contentType, "image/png");
    EXPECT_EQ(all[2].contentType, "video/quicktime");
    EXPECT_EQ(all[3].contentType, "image/jpeg");
    EXPECT_EQ(shot.createdAt, at(2000));
    EXPECT_EQ(shot.completedAt, at(2000));
    EXPECT_EQ(shot.size, 4);
    EXPECT_EQ(shot.source, "disk-scan");
    EXPECT_EQ(shot.shareVisibility, "team");
    EXPECT_EQ(shot.teamId, "t1");
    EXPECT_EQ(scanRecentCapturesFromDisk(settings, home.path().string(), 2).size(), 2u);

    settings.screenshotFolder = (home / "missing").string();
    EXPECT_EQ(scanRecentCapturesFromDisk(settings, home.path().string(), 60).size(), 2u);
}

TEST(CaptureIndexStore, TheScanLeavesOutARecordingsSideFiles) {
    TemporaryFolder home;
    AppSettings settings = AppSettings::defaults(UserFolders{.home = home.path().string(), .pictures = "", .data = ""});
    settings.screenshotFolder = (home / "shots").string();
    settings.recordingFolder = (home / "movies").string();
    for (const char* name : {"Demo.mp4", "Demo.webcam.mov", "Take.mov", "Take.webcam.mov", "Solo.webcam.mov"})
        touch(home / "movies" / name, 1000);

    // A camera track beside its recording is the recording's; one without a recording stays a capture.
    const auto all = scanRecentCapturesFromDisk(settings, home.path().string(), 60);
    EXPECT_EQ(paths(all), (std::vector<std::string>{(home / "movies/Demo.mp4").string(),
                                                    (home / "movies/Solo.webcam.mov").string(),
                                                    (home / "movies/Take.mov").string()}));

    // An index written by an earlier scan that took the track for a capture loses that entry.
    const auto merged = CaptureIndexStore::merge({capture((home / "movies/Demo.webcam.mov").string(), 1000)}, all);
    EXPECT_EQ(paths(merged), paths(all));
}

TEST(CaptureIndexStore, ANameThatIsNotUtf8IsKeptExactlyAndNeverStopsTheSave) {
    TemporaryFolder home;
    AppSettings settings = AppSettings::defaults(UserFolders{.home = home.path().string(), .pictures = "", .data = ""});
    settings.screenshotFolder = (home / "shots").string();
    settings.recordingFolder = (home / "movies").string();
    const std::string latin1 = "caf\xE9.png";  // "café.png" written by a Latin-1 system
    touch(home / "shots" / latin1, 3000);
    touch(home / "shots/a.png", 2000);
    touch(home / "shots/b.png", 1000);
    auto captures = CaptureIndexStore::merge({}, scanRecentCapturesFromDisk(settings, home.path().string(), 60));
    ASSERT_EQ(captures.size(), 3u);
    captures[0].transcriptPath = (home / "shots" / "caf\xE9.transcript.json").string();
    Capture broken = capture((home / "shots/c.png").string(), 500);
    broken.tags = {"\xFF"};  // no path: text that cannot be written at all
    captures.push_back(broken);

    const CaptureIndexStore store(home / "data");
    store.save(captures);
    const auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 3u) << "only the entry that cannot be encoded is left out";
    EXPECT_EQ(loaded[0], captures[0]);
    EXPECT_EQ(loaded[0].path, (home / "shots" / latin1).string());
    std::string content;
    std::ifstream(loaded[0].path) >> content;
    EXPECT_EQ(content, "data");
    EXPECT_EQ(paths(loaded), (std::vector<std::string>{captures[0].path, captures[1].path, captures[2].path}));

    // The file is UTF-8 JSON whose path fields read as text, U+FFFD where the byte was.
    const json::Json document = json::parseDocument(readFile(store.url()));
    EXPECT_EQ(document[0]["fileName"], "caf\xEF\xBF\xBD.png");
    EXPECT_EQ(document[1].count("fileNameBytes"), 0u);
}

// Two writers saving their changes from copies read before the other's save: what each added,
// changed or removed is applied, the other's entries and links stay.
TEST(CaptureIndexStoreWriters, EachSaveKeepsTheOtherWritersChanges) {
    TemporaryFolder folder;
    const CaptureIndexStore index(folder.path());
    const Capture old = capture("/c/old.png", 100);
    const Capture dropped = capture("/c/dropped.png", 90);
    index.save({old, dropped});

    // Both copies read now.
    const std::vector<Capture> firstBase = index.load();
    const std::vector<Capture> secondBase = index.load();

    // The first uploads its newest screenshot: it has a link.
    Capture uploaded = capture("/c/a.png", 200);
    uploaded.uploadStatus = "uploaded";
    uploaded.shareUrl = "https://share.example/a";
    const auto first = index.saveChanges(firstBase, {uploaded, old, dropped});
    ASSERT_TRUE(first);

    // The second takes another screenshot a second later, renames nothing, removes one.
    Capture mine = capture("/c/b.png", 201);
    Capture oldAtSubSecond = old;
    oldAtSubSecond.createdAt += std::chrono::milliseconds(400);  // the file holds whole seconds
    const auto second = index.saveChanges(secondBase, {mine, oldAtSubSecond});
    ASSERT_TRUE(second);

    const std::vector<Capture> inFile = index.load();
    EXPECT_EQ(paths(inFile), (std::vector<std::string>{"/c/b.png", "/c/a.png", "/c/old.png"}));
    EXPECT_EQ(*second, inFile);
    ASSERT_EQ(inFile.size(), 3u);
    EXPECT_EQ(inFile[1].shareUrl, "https://share.example/a") << "the first writer's link stays";

    // The first, still with its copy, changes its upload's visibility: the second's entry stays,
    // the removed one stays removed, and only the changed field is the first's.
    Capture privateNow = uploaded;
    privateNow.shareVisibility = "private";
    const auto again = index.saveChanges(*first, {privateNow, old, dropped});
    ASSERT_TRUE(again);
    EXPECT_EQ(paths(index.load()), (std::vector<std::string>{"/c/b.png", "/c/a.png", "/c/old.png"}));
    EXPECT_EQ(index.load()[1].shareVisibility, "private");

    // No file (removed, or set aside as unreadable): the saver's list is written as it stands.
    fs::remove(index.url());
    const auto rewritten = index.saveChanges(*again, {mine});
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(paths(index.load()), (std::vector<std::string>{"/c/b.png"}));
}

// A writer that read the index before another renamed a linked capture finds the new name on disk
// as a bare scanned entry. Whichever of the two saves first, the file keeps the renamed entry with
// its link: what a writer only found by scanning never replaces what the file holds for that path.
TEST(CaptureIndexStoreWriters, AnEntryOnlyFoundByTheScanNeverReplacesTheFilesEntry) {
    for (const bool scannerSavesFirst : {false, true}) {
        SCOPED_TRACE(scannerSavesFirst ? "the scanner saves first" : "the renamer saves first");
        TemporaryFolder home;
        AppSettings settings = AppSettings::defaults(UserFolders{.home = home.path().string(), .pictures = "", .data = ""});
        settings.screenshotFolder = (home / "shots").string();
        settings.recordingFolder = (home / "movies").string();
        const CaptureIndexStore index(home / "data");
        Capture linked = capture((home / "shots/Before.png").string(), 1000);
        linked.uploadStatus = "uploaded";
        linked.shareUrl = "https://share.example/before";
        linked.shareId = "before";
        touch(linked.path, 1000);
        index.save({linked});

        const std::vector<Capture> scannerBase = index.load();  // read before the rename
        Capture renamed = linked;
        renamed.path = (home / "shots/After.png").string();
        renamed.fileName = "After.png";
        fs::rename(linked.path, renamed.path);
        const std::vector<Capture> scannerList =
            CaptureIndexStore::merge(scannerBase, scanRecentCapturesFromDisk(settings, home.path().string(), 60));
        ASSERT_EQ(paths(scannerList), std::vector<std::string>{renamed.path});
        ASSERT_EQ(scannerList[0].source, "disk-scan");

        if (scannerSavesFirst) {
            ASSERT_TRUE(index.saveChanges(scannerBase, scannerList));
            ASSERT_TRUE(index.saveChanges({linked}, {renamed}));
        } else {
            ASSERT_TRUE(index.saveChanges({linked}, {renamed}));
            // Taking the file's changes in without saving follows the same rule.
            EXPECT_EQ(entries(CaptureIndexStore::applyChanges(scannerBase, scannerList, index.load())),
                      entries({renamed}));
            ASSERT_TRUE(index.saveChanges(scannerBase, scannerList));
        }
        EXPECT_EQ(entries(index.load()), entries({renamed}));
        EXPECT_TRUE(index.load() == std::vector<Capture>{renamed}) << "the whole entry is the renamer's";
    }
}

// The fuller entry wins: a writer's own entry with more than the scan could read (how it was
// made, an upload begun from a scanned entry, tags) replaces another writer's scanned one.
TEST(CaptureIndexStoreWriters, AWritersFullerEntryReplacesAScannedOne) {
    const Capture scanned = capture("/c/shot.png", 100, "disk-scan");
    Capture made = capture("/c/shot.png", 100, "area");
    made.region = CaptureRect{0, 0, 20, 10};
    Capture uploadedFromScan = scanned;
    uploadedFromScan.uploadStatus = "uploaded";
    uploadedFromScan.shareUrl = "https://share.example/shot";
    Capture tagged = scanned;
    tagged.tags = {"demo"};
    for (const auto& [name, mine] : std::vector<std::pair<std::string, Capture>>{
             {"made here", made}, {"uploaded from the scan", uploadedFromScan}, {"tagged", tagged}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(CaptureIndexStore::applyChanges({}, {mine}, {scanned}) == std::vector<Capture>{mine});
        EXPECT_TRUE(CaptureIndexStore::applyChanges({scanned}, {mine}, {scanned}) == std::vector<Capture>{mine});
    }
}
