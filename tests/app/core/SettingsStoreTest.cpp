/*
 * Exercises the settings store against real files: loading, normalising, saving with private
 * modes, setting damaged files aside, and merging changes made by several stores. Each test builds
 * its stores on a data folder under a temporary home, and checks the result both in memory and on
 * disk, often through a second store that has to read the file again. The fixture also captures
 * the log, so tests can show that keys from a damaged file do not end up there.
 */
#include "app/core/SettingsStore.h"

#include "platform/foundation/AtomicFile.h"
#include "support/FatFileSystem.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace brimlark;
namespace fs = std::filesystem;

namespace {
// Global because a Qt message handler is a plain function with no place for state of its own.
std::string gLog;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) { gLog += message.toStdString() + "\n"; }

// Gives each test a fresh home and a captured log. Stores are built by the tests themselves, since
// many of them need a file in place before the store reads it.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Only paths are set here. The data folder is not created, so a test can tell whether the
    // store made it.
    void SetUp() override {
        folders = UserFolders{.home = (root / "home").string(), .pictures = (root / "home/Pictures").string(),
                              .data = (root / "home/.local/share").string()};
        dataFolder = root / "home/.local/share/brimlark";
        gLog.clear();
        // The handler applies to the whole process, so the earlier one is kept and put back in
        // TearDown.
        previousHandler = qInstallMessageHandler(captureLog);
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        // A test may have taken away write permission. It is given back here, before the members
        // are destroyed, so that the temporary folder can be removed.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        std::error_code ec;
        // Each entry gets its permissions back when it is visited, before the iterator goes down
        // into it.
        for (auto& entry : fs::recursive_directory_iterator(root, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }

    void writeSettingsFile(const std::string& text) {
        fs::create_directories(dataFolder);
        writeFileAtomically(dataFolder / "settings.json", text, 0600);
    }
    // Finds the files by the start of their name, as the rest of it varies. The data folder must
    // exist, because the iterator throws otherwise.
    std::vector<fs::path> setAsideFiles() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dataFolder))
            if (entry.path().filename().string().rfind("settings.json.invalid-", 0) == 0) out.push_back(entry.path());
        return out;
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // Keeps the permission bits and drops the file type. If stat fails, the zeroed struct
        // gives 0, which matches no mode expected here.
        return st.st_mode & 0777;
    }

    // Declared before root, which is initialised from it.
    brimlark::testing::TemporaryFolder temporary{"brimlark-settings"};
    fs::path root = temporary.path();
    fs::path dataFolder;
    UserFolders folders;
    QtMessageHandler previousHandler = nullptr;
};
} // namespace

TEST_F(SettingsStoreTest, MissingFileGivesNormalisedFactorySettingsAndWritesNothing) {
    SettingsStore store(dataFolder, folders);
    // The factory settings are normalised on loading too, so comparing with the bare defaults
    // would not be enough.
    EXPECT_EQ(store.settings(), AppSettings::defaults(folders).normalized(folders));
    EXPECT_EQ(store.settings().recordingWebcamFadeIntensityRaw, 40);
    // Building a store only reads; not even the folder is made before the first save.
    EXPECT_FALSE(fs::exists(dataFolder));
    EXPECT_EQ(store.settingsFile(), dataFolder / "settings.json");
}

TEST_F(SettingsStoreTest, DefaultDataFolderIsBrimlarkInTheXdgDataFolder) {
    // Without a data folder argument the store derives it from the user's data folder by adding
    // "brimlark".
    SettingsStore store(folders);
    EXPECT_EQ(store.userDataFolder(), dataFolder);
}

TEST_F(SettingsStoreTest, SaveCreatesPrivateFilesAndFoldersAndReloads) {
    {
        // The scope ends the first store, so what the reload below finds can come from the disk
        // alone.
        SettingsStore store(dataFolder, folders);
        AppSettings changed = store.settings();
        changed.dashboardKey = "library-key";
        changed.recordingWebcamSize = 5000;
        store.save(changed);
        EXPECT_EQ(store.settings().recordingWebcamSize, 720);  // the stored value is normalised
    }
    // The file holds keys, so the folder and the file are open to their owner only.
    EXPECT_EQ(modeOf(dataFolder), 0700u);
    EXPECT_EQ(modeOf(dataFolder / "settings.json"), 0600u);
    // Saving also makes the capture folders that the settings name.
    EXPECT_TRUE(fs::is_directory(folders.captureFolder("screenshots")));
    EXPECT_TRUE(fs::is_directory(folders.captureFolder("recordings")));

    const std::string text = readFile(dataFolder / "settings.json");
    EXPECT_NE(text.find("\n  \"copyAfterCapture\": false"), std::string::npos) << text;  // pretty, sorted

    SettingsStore reloaded(dataFolder, folders);
    EXPECT_EQ(reloaded.settings().dashboardKey, "library-key");
    EXPECT_EQ(reloaded.settings().recordingWebcamSize, 720);
}

TEST_F(SettingsStoreTest, SaveTightensAnExistingLooseDataFolder) {
    fs::create_directories(dataFolder);
    // Starts from mode 0777, to show that saving corrects a folder that already exists and not
    // just one it creates.
    fs::permissions(dataFolder, fs::perms::all);
    SettingsStore store(dataFolder, folders);
    store.save();
    EXPECT_EQ(modeOf(dataFolder), 0700u);
}

// Reading moves nothing (the command-line tools only read); the save that replaces such a file
// moves it aside first, whole.
TEST_F(SettingsStoreTest, UndecodableFilesAreMovedAsideByTheSaveThatReplacesThemNotLost) {
    // The first text is not valid JSON; the second is, but it is an array instead of an object.
    const std::string cases[] = {
        R"({"dashboardKey": "s3cret-library-key", )",  // truncated
        "[1, 2, 3]",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        // An empty start for each case, so that the count of files set aside belongs to that case.
        fs::remove_all(dataFolder);
        writeSettingsFile(text);
        SettingsStore store(dataFolder, folders);
        // Nothing is picked out of text that does not parse: the key in the truncated file is not
        // loaded, though it can be read in the text.
        EXPECT_EQ(store.settings(), AppSettings::defaults(folders).normalized(folders));
        EXPECT_EQ(readFile(store.settingsFile()), text);
        EXPECT_TRUE(setAsideFiles().empty());

        store.save();  // a fresh file, and the old one kept beside it
        const auto aside = setAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside.front()), text);
        EXPECT_NE(readFile(store.settingsFile()), text);
        // The log has to name the file that was set aside without quoting its contents, which may
        // include a key.
        EXPECT_EQ(gLog.find("s3cret"), std::string::npos) << gLog;
        EXPECT_NE(gLog.find(aside.front().filename().string()), std::string::npos) << gLog;
        // By now the file is a good one, so another save has nothing to set aside.
        store.save();
        EXPECT_EQ(setAsideFiles().size(), 1u);
        gLog.clear();
    }
}

// One field that does not decode costs that field only: every other field, the library key above
// all, is read from the file, and the save that replaces it sets it aside whole and writes them back.
TEST_F(SettingsStoreTest, AFileWithOneBadFieldKeepsEveryOtherField) {
    const AppSettings factory = AppSettings::defaults(folders).normalized(folders);
    // Each case damages one field of a valid document and states what that field then reads as. A
    // plain field falls back to its factory value, while the optional one becomes empty.
    const struct {
        const char* name;
        std::function<void(json::Json&)> breakIt;
        std::function<void(AppSettings&)> fallBack;  // what the bad field becomes
    } cases[] = {
        {"a number as text", [](json::Json& j) { j["recordingWebcamSize"] = "large"; },
         [&](AppSettings& s) { s.recordingWebcamSize = factory.recordingWebcamSize; }},
        {"a missing key", [](json::Json& j) { j.erase("recordingWebcamQuality"); },
         [&](AppSettings& s) { s.recordingWebcamQuality = factory.recordingWebcamQuality; }},
        {"a record of the wrong shape", [](json::Json& j) { j["defaultUploadTarget"] = json::Json::array({"team"}); },
         [&](AppSettings& s) { s.defaultUploadTarget = factory.defaultUploadTarget; }},
        {"an optional of the wrong type", [](json::Json& j) { j["recordingFrameEnabledRaw"] = "yes"; },
         [](AppSettings& s) { s.recordingFrameEnabledRaw.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataFolder);
        gLog.clear();
        // Several fields get values of their own, so that a field kept from the file can be told
        // from one that fell back to its default.
        AppSettings chosen = factory;
        chosen.dashboardKey = "s3cret-library-key";
        chosen.teamWorkspaceKeys = {{"team-1", "s3cret-team-key"}};
        chosen.copyAfterCapture = true;
        chosen.recordingVideoQuality = "compact";
        chosen.recordingWebcamSize = 300;
        chosen.recordingWebcamQuality = "720p";
        chosen.defaultUploadTarget = {"public", ""};
        chosen.recordingFrameEnabledRaw = true;
        json::Json document = json::encodeValue(chosen);
        c.breakIt(document);
        // Kept as exact text, to compare with the file that the save sets aside.
        const std::string text = json::dumpPretty(document);
        writeSettingsFile(text);

        AppSettings expected = chosen;
        c.fallBack(expected);
        SettingsStore store(dataFolder, folders);
        EXPECT_EQ(store.settings().dashboardKey, "s3cret-library-key");
        // Loading repairs the bad field first and normalises afterwards, so the expected value is
        // built in the same order.
        EXPECT_EQ(store.settings(), expected.normalized(folders));
        EXPECT_TRUE(setAsideFiles().empty());

        store.save();
        const auto aside = setAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside.front()), text);
        EXPECT_EQ(gLog.find("s3cret"), std::string::npos) << gLog;

        // The next start reads the kept fields from the new file, with nothing more set aside.
        EXPECT_EQ(modeOf(store.settingsFile()), 0600u);
        // A new store shows that the replacement file decodes whole: it gives the same settings,
        // and its save adds no second file.
        SettingsStore next(dataFolder, folders);
        EXPECT_EQ(next.settings(), store.settings());
        next.save();
        EXPECT_EQ(setAsideFiles().size(), 1u);
    }
}

// A data folder on FAT can never be made private, so it keeps no settings. A file there that does
// not decode whole is read for what it holds at every start and stays where it is, whoever reads
// or saves, and the save says where and why nothing was kept.
TEST_F(SettingsStoreTest, OnADataFolderWithoutModesNothingIsSetAsideAndTheSaveSaysWhy) {
    // A private mount namespace keeps the mount below out of sight of the rest of the system.
    // Where that or FUSE is not available, the test is skipped instead of failing.
    if (!brimlark::testing::enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    if (!brimlark::testing::FatFileSystem::possibleHere()) GTEST_SKIP() << "no FUSE here";
    const brimlark::testing::FatFileSystem fat(root, dataFolder, 16 << 20);
    ASSERT_TRUE(fat.mounted()) << fat.why();
    json::Json oneBadField = json::encodeValue(AppSettings::defaults(folders));
    oneBadField["dashboardKey"] = "library-key";
    oneBadField["recordingWebcamSize"] = "large";
    // The three starting points are a file read in part, a file that can't be read at all, and no
    // file. An empty text stands for the last.
    const struct {
        const char* name;
        std::string text;
        std::string key;  // the library key read from it
    } cases[] = {
        {"one bad field", json::dumpPretty(oneBadField), "library-key"},
        {"not JSON", R"({"dashboardKey": "library-key", )", ""},
        {"no file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file alone. The data folder is a mount point here and can't be deleted
        // between the cases as in the tests above.
        fs::remove(dataFolder / "settings.json");
        if (!c.text.empty()) writeFileAtomically(dataFolder / "settings.json", c.text);
        SettingsStore store(dataFolder, folders);
        EXPECT_EQ(store.settings().dashboardKey, c.key);
        AppSettings changed = store.settings();
        changed.copyAfterCapture = true;
        // Caught by hand, because the domain, code and message of the error are all checked, which
        // EXPECT_THROW can't do.
        try {
            store.save(changed);
            ADD_FAILURE() << "settings were kept where their file cannot be private";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), kSettingsErrorDomain);
            EXPECT_EQ(error.code(), kSettingsNotKeptError);
            // Only the start of the message is compared up to the bracket, as the detail after it
            // depends on the file system.
            const std::string said = "Brimlark's settings can't be kept in " + dataFolder.string() +
                                     ": its file system can't make it private to you (";
            EXPECT_EQ(error.message().rfind(said, 0), 0u) << error.message();
            EXPECT_NE(error.message().find("the settings hold your cloud library key."), std::string::npos)
                << error.message();
        }
        EXPECT_TRUE(setAsideFiles().empty());
        if (c.text.empty()) {
            EXPECT_FALSE(fs::exists(dataFolder / "settings.json"));
        } else {
            // The refused save leaves the old file untouched, with no copy beside it and no partly
            // written replacement.
            EXPECT_EQ(readFile(dataFolder / "settings.json"), c.text);
        }
        EXPECT_EQ(SettingsStore(dataFolder, folders).settings().dashboardKey, c.key) << "read again at the next start";
    }
}

TEST_F(SettingsStoreTest, TwoBadFilesInOneSecondAreBothKept) {
    writeSettingsFile("not json 1");
    // A temporary store loads the bad file and replaces it in one statement.
    SettingsStore(dataFolder, folders).save();
    writeSettingsFile("not json 2");
    SettingsStore(dataFolder, folders).save();
    // The two saves follow closely on each other, so a name made from the time in seconds could be
    // the same for both. The second file must not overwrite the first.
    EXPECT_EQ(setAsideFiles().size(), 2u);
}

TEST_F(SettingsStoreTest, ProtectedScreenshotFolderLoadsAsTheFactoryFolder) {
    AppSettings s = AppSettings::defaults(folders);
    // The Desktop folder is not accepted for screenshots, so loading puts the factory folder in
    // its place.
    s.screenshotFolder = folders.home + "/Desktop";
    writeSettingsFile(json::dumpPretty(json::encodeValue(s)));
    SettingsStore store(dataFolder, folders);
    EXPECT_EQ(store.settings().screenshotFolder, folders.captureFolder("screenshots"));
    // Replacing a value that decoded well is not damage, so the file stays where it is.
    EXPECT_TRUE(setAsideFiles().empty());
}

TEST_F(SettingsStoreTest, FailedSaveWritesNothingAndKeepsTheSettings) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    const fs::path locked = root / "locked";
    fs::create_directories(locked);
    // Read and execute without write: the folder can be entered, but nothing can be created in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);

    SettingsStore store(dataFolder, folders);
    const AppSettings before = store.settings();
    AppSettings changed = before;
    // This folder does not exist yet and can't be made, which is what causes the save to fail.
    changed.recordingFolder = (locked / "recordings").string();
    EXPECT_THROW(store.save(changed), Error);
    // A failed save must not leave the store with settings that were never written.
    EXPECT_EQ(store.settings(), before);
    EXPECT_FALSE(fs::exists(dataFolder / "settings.json"));
}

TEST_F(SettingsStoreTest, FolderThatIsAFileFailsSaveAndEnsureFolders) {
    // Works for root too: a file where a folder should be.
    SettingsStore store(dataFolder, folders);
    // No folder can be created below a regular file, whatever the user's rights.
    const fs::path blocker = root / "blocker";
    writeFileAtomically(blocker, "x");
    AppSettings changed = store.settings();
    changed.recordingFolder = (blocker / "recordings").string();
    const AppSettings before = store.settings();
    EXPECT_THROW(store.save(changed), Error);
    EXPECT_EQ(store.settings(), before);
    EXPECT_FALSE(fs::exists(dataFolder / "settings.json"));

    // setSettings takes the value without touching the disk, so the bad folder shows up only when
    // the folders are made.
    store.setSettings(changed);
    EXPECT_THROW(store.ensureFolders(), Error);
    EXPECT_TRUE(fs::is_directory(folders.captureFolder("screenshots")));  // the first folder was made
}

TEST_F(SettingsStoreTest, EnsureFoldersExpandsALeadingTilde) {
    SettingsStore store(dataFolder, folders);
    AppSettings changed = store.settings();
    // The tilde stands for the home in the given folders, not for that of the user running the
    // test.
    changed.screenshotFolder = "~/Shots";
    store.setSettings(changed);
    EXPECT_EQ(store.settings().screenshotFolder, "~/Shots");  // kept as written
    store.ensureFolders();
    EXPECT_TRUE(fs::is_directory(folders.home + "/Shots"));
}

// Two writers, each with a copy read before the other saved (the application and the command-line
// tool, or two starts): each save keeps the other's change, and a library key once in the file
// stays, whoever saves next and whatever that copy holds.
TEST_F(SettingsStoreTest, WritersWithStaleCopiesKeepEachOthersChanges) {
    // All three stores read before any file exists, so each starts from the factory settings.
    SettingsStore first(dataFolder, folders);
    SettingsStore second(dataFolder, folders);
    SettingsStore third(dataFolder, folders);  // never learns of any change before it saves

    AppSettings turnedOn = first.settings();
    turnedOn.copyAfterCapture = true;
    first.save(turnedOn);
    AppSettings alsoOn = second.settings();
    ASSERT_FALSE(alsoOn.copyAfterCapture) << "the second copy was read before";
    alsoOn.showSelectionButtons = true;
    // The second copy still holds copyAfterCapture as false, but it never changed that field. Its
    // save brings in what it did change, showSelectionButtons, and takes the rest from the file.
    second.save(alsoOn);
    EXPECT_TRUE(second.settings().copyAfterCapture) << "the save took in what was in the file";

    AppSettings keyed = first.settings();
    keyed.dashboardKey = "first-key";
    first.save(keyed);
    // This copy was read before the first key was saved, so it sets a key of its own without
    // knowing of the other.
    AppSettings otherKey = second.settings();
    otherKey.dashboardKey = "second-key";
    second.save(otherKey);
    EXPECT_EQ(second.settings().dashboardKey, "first-key") << "a key in the file is never replaced";

    // Differs from what the third store first read in the video quality alone. Its empty key and
    // its two switches, still off, must not count as changes.
    AppSettings unrelated = third.settings();
    unrelated.recordingVideoQuality = "compact";
    third.save(unrelated);

    // Read from the disk by a store that took no part, so it shows the file and not one writer's
    // memory.
    const SettingsStore reread(dataFolder, folders);
    EXPECT_TRUE(reread.settings().copyAfterCapture);
    EXPECT_TRUE(reread.settings().showSelectionButtons);
    EXPECT_EQ(reread.settings().recordingVideoQuality, "compact");
    EXPECT_EQ(reread.settings().dashboardKey, "first-key") << "a copy without the key never erases it";

    // A copy that learns of the others without saving keeps its own unsaved change on top.
    SettingsStore late(dataFolder, folders);
    AppSettings pending = late.settings();
    // The file says true at this point, so turning it off is a change that exists in this store's
    // memory only.
    pending.copyAfterCapture = false;
    late.setSettings(pending);
    AppSettings elsewhere = first.settings();
    elsewhere.recordingVideoQuality = "high";
    first.save(elsewhere);
    // Takes in the quality saved elsewhere without writing. The pending change survives, because
    // it differs from what this store last read.
    late.refresh();
    EXPECT_FALSE(late.settings().copyAfterCapture);
    EXPECT_EQ(late.settings().recordingVideoQuality, "high");
    // Now both reach the file: the pending false and the quality that came in with the refresh.
    late.save();
    const SettingsStore last(dataFolder, folders);
    EXPECT_FALSE(last.settings().copyAfterCapture);
    EXPECT_TRUE(last.settings().showSelectionButtons);
    EXPECT_EQ(last.settings().recordingVideoQuality, "high");
}
