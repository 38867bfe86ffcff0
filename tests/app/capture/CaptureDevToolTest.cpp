// brimlark-dev screenshot, validate, rename and index, on a home folder of the test's own.
#include "app/core/CaptureIndexStore.h"
#include "platform/foundation/FileLock.h"
#include "platform/system/Process.h"
#include "support/FatFileSystem.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A short movie written at `path` as a recorder writes one (a copy would set its mode, which FAT
    // refuses); its bytes.
    std::string movieWrittenAt(const fs::path& path) const {
        brimlark::testing::makeTestMovie(home / "movie.mp4", {.seconds = 1});
        const std::string bytes = brimlark::testing::fileBytes(home / "movie.mp4");
        std::ofstream(path, std::ios::binary) << bytes;
        return bytes;
    }

    // Waits until a process has read `file` to its end and closed it (reported by inotify on
    // its folder, `watch`), or `running` has ended. True when it was read.
    static bool waitForRead(int watch, const fs::path& file, const std::future<platform::ProcessResult>& running) {
        alignas(inotify_event) char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang, not a slow machine
        while (std::chrono::steady_clock::now() < deadline &&
               running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            const ssize_t length = ::read(watch, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && file.filename() == event->name) return true;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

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

// "take" renamed onto the name of another recording that has all its side files: refused with the
// file in the way named, and every file of both stays as it was.
TEST_F(CaptureDevToolTest, ARenameOntoAnotherRecordingsNameMovesNothing) {
    const fs::path folder = home / "Pictures/Brimlark/recordings";
    fs::create_directories(folder);
    brimlark::testing::makeTestMovie(folder / "Team demo.mov", {.seconds = 1});
    brimlark::testing::makeTestMovie(folder / "take.mp4", {.seconds = 1});
    std::vector<std::string> sideNames;
    for (const char* stem : {"Team demo", "take"})
        for (const char* ending : {".transcript.json", ".cursor.json", ".captions.json", ".events.jsonl",
                                   ".webcam.mov", ".transcript.edited.json"}) {
            sideNames.push_back(std::string(stem) + ending);
            std::ofstream(folder / sideNames.back()) << sideNames.back();
        }
    const auto before = home.entries(folder);

    const auto refused = dev({"rename", (folder / "take.mp4").string(), "Team demo"});
    EXPECT_EQ(refused.status(), 1) << refused.standardOutput << refused.standardError;
    EXPECT_EQ(refused.standardOutput, "Refused: “Team demo.captions.json” is already in the folder. Nothing was "
                                      "renamed: choose another name.\n");
    EXPECT_EQ(home.entries(folder), before);
    for (const std::string& name : sideNames) EXPECT_EQ(brimlark::testing::fileBytes(folder / name), name);
}

// "take" renamed beside another movie whose name starts with its stem, "take.v2.mp4" with its
// cursor file, in a folder the start-up scan does not read: whether or not that movie is a recent
// capture, only take's own side files go with it, and what the command prints says so.
TEST_F(CaptureDevToolTest, ARenameTakesOnlyItsOwnRecordingsFiles) {
    const fs::path folder = home / "Movies";
    const auto indexed = [&](const std::string& name) {
        Capture capture;
        capture.kind = CaptureKind::recording;
        capture.path = (folder / name).string();
        capture.fileName = name;
        capture.folder = folder.string();
        capture.contentType = "video/mp4";
        capture.source = "display";
        capture.uploadStatus = "idle";
        return capture;
    };
    for (const bool otherIsRecent : {false, true}) {
        SCOPED_TRACE(otherIsRecent ? "take.v2.mp4 is a recent capture" : "take.v2.mp4 is not a recent capture");
        for (const char* owned : {"data", "Movies"}) fs::remove_all(home / owned);
        fs::create_directories(folder);
        for (const char* name :
             {"take.mp4", "take.cursor.json", "take.transcript.json", "take.v2.mp4", "take.v2.cursor.json"})
            std::ofstream(folder / name) << name;
        std::vector<Capture> recents = {indexed("take.mp4")};
        if (otherIsRecent) recents.push_back(indexed("take.v2.mp4"));
        CaptureIndexStore(index().parent_path()).save(recents);

        const auto renamed = dev({"rename", (folder / "take.mp4").string(), "Team demo"});
        EXPECT_EQ(renamed.status(), 0) << renamed.standardError;
        EXPECT_EQ(renamed.standardOutput, (folder / "take.mp4").string() + " -> " + (folder / "Team demo.mp4").string() +
                                              "\n  with " + (folder / "Team demo.cursor.json").string() +
                                              "\n  with " + (folder / "Team demo.transcript.json").string() +
                                              "\nIndex: " + index().string() + "\n");
        EXPECT_EQ(home.entries(folder), (std::vector<std::string>{"Team demo.cursor.json", "Team demo.mp4",
                                                                  "Team demo.transcript.json", "take.v2.cursor.json",
                                                                  "take.v2.mp4"}));
        for (const char* name : {"take.v2.mp4", "take.v2.cursor.json"})
            EXPECT_EQ(brimlark::testing::fileBytes(folder / name), name);
    }
}

// The recordings folder on FAT read by fusefat, which drops a file asked to take a name it cannot
// hold. Each such name is refused before anything moves, with the reason, and the movie and its
// cursor file stay where they were, whole.
TEST_F(CaptureDevToolTest, OnFatANameTheDiskCannotHoldIsRefusedAndNothingIsLost) {
    if (!brimlark::testing::enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    if (!brimlark::testing::FatFileSystem::possibleHere()) GTEST_SKIP() << "no FUSE here";
    const fs::path folder = home / "Pictures/Brimlark/recordings";
    const brimlark::testing::FatFileSystem fat(home.path(), folder, 16 << 20);
    ASSERT_TRUE(fat.mounted()) << fat.why();
    const std::string movie = movieWrittenAt(folder / "quest.mp4");
    std::ofstream(folder / "quest.cursor.json") << "cursor";
    const std::string disk = "it is on a FAT disk (a USB stick or memory card) read by fusefat, which ";
    const std::string longStem(250, 'n');  // "<it>.mp4" fits in 255 characters, "<it>.cursor.json" does not
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"que?st", "“que?st.mp4” cannot be a name in this folder: " + disk + "cannot hold “?” in a name."},
        {"que\"st", "“que\"st.mp4” cannot be a name in this folder: " + disk + "cannot hold “\"” in a name."},
        {"Café", "“Café.mp4” cannot be a name in this folder: " + disk +
                      "takes only the letters, digits and signs of plain ASCII in a name, not “é”."},
        {longStem, "“" + longStem + ".cursor.json” cannot be a name in this folder: " + disk +
                       "holds at most 255 characters in a name."},
    };
    for (const auto& [typed, reason] : cases) {
        SCOPED_TRACE(typed);
        const auto refused = dev({"rename", (folder / "quest.mp4").string(), typed});
        EXPECT_EQ(refused.status(), 1) << refused.standardError;
        EXPECT_EQ(refused.standardOutput, "Refused: " + reason + " Nothing was renamed: choose another name.\n");
        EXPECT_EQ(home.entries(folder), (std::vector<std::string>{"quest.cursor.json", "quest.mp4"}));
        EXPECT_TRUE(brimlark::testing::fileBytes(folder / "quest.mp4") == movie) << "the movie is not whole";
        EXPECT_EQ(brimlark::testing::fileBytes(folder / "quest.cursor.json"), "cursor");
    }
}

// On FAT, "CAPS.mp4" finds "caps.mp4": a rename that changes only the case is the same file's,
// not a name in the way. Every file takes its new spelling, whole, and nothing else is left.
TEST_F(CaptureDevToolTest, OnFatARenameThatChangesOnlyTheCaseMovesEveryFile) {
    if (!brimlark::testing::enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    if (!brimlark::testing::FatFileSystem::possibleHere()) GTEST_SKIP() << "no FUSE here";
    const fs::path folder = home / "Pictures/Brimlark/recordings";
    const brimlark::testing::FatFileSystem fat(home.path(), folder, 16 << 20);
    ASSERT_TRUE(fat.mounted()) << fat.why();
    const std::string movie = movieWrittenAt(folder / "caps.mp4");
    const std::vector<std::string> endings = {".cursor.json", ".transcript.json", ".webcam.mov"};
    for (const std::string& ending : endings) std::ofstream(folder / ("caps" + ending)) << ending;

    const auto renamed = dev({"rename", (folder / "caps.mp4").string(), "CAPS"});
    EXPECT_EQ(renamed.status(), 0) << renamed.standardError;
    std::string expected = (folder / "caps.mp4").string() + " -> " + (folder / "CAPS.mp4").string() + "\n";
    for (const std::string& ending : endings) expected += "  with " + (folder / ("CAPS" + ending)).string() + "\n";
    EXPECT_EQ(renamed.standardOutput, expected + "Index: " + index().string() + "\n");
    EXPECT_EQ(home.entries(folder),
              (std::vector<std::string>{"CAPS.cursor.json", "CAPS.mp4", "CAPS.transcript.json", "CAPS.webcam.mov"}));
    EXPECT_TRUE(brimlark::testing::fileBytes(folder / "CAPS.mp4") == movie) << "the movie is not whole";
    for (const std::string& ending : endings) EXPECT_EQ(brimlark::testing::fileBytes(folder / ("CAPS" + ending)), ending);
}

// A screenshot with a link was renamed on disk, and a `brimlark-dev` command read the index just
// before the renamer saved. The command finds the new name only by its scan, and is held at the
// index's lock until the renamer's save (played by the test) is in the file: it keeps the link.
TEST_F(CaptureDevToolTest, ACommandThatReadTheIndexBeforeARenamesSaveKeepsTheLink) {
    const fs::path shots = home / "Pictures/Brimlark/screenshots";
    const auto entry = [&](const std::string& name, const std::string& link) {
        Capture capture;
        capture.path = (shots / name).string();
        capture.fileName = name;
        capture.folder = shots.string();
        capture.contentType = "image/png";
        capture.createdAt = Date(std::chrono::seconds(1'700'000'000));
        capture.source = "area";
        capture.uploadStatus = link.empty() ? "idle" : "uploaded";
        capture.shareUrl = link;
        capture.shareVisibility = "unlisted";
        return capture;
    };
    const std::string link = "https://share.example/kept";
    const Capture other = entry("Other.png", "");
    struct Case {
        std::vector<std::string> command;
        std::set<std::string> indexed;  // the names the index holds afterwards
    };
    const std::vector<Case> cases = {{{"index"}, {"After.png", "Other.png"}},
                                     {{"rename", other.path, "Other renamed"}, {"After.png", "Other renamed.png"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.front());
        for (const char* folder : {"data", "staged", "Pictures"}) fs::remove_all(home / folder);
        fs::create_directories(shots);
        std::ofstream(shots / "After.png") << "png";  // renamed from Before.png
        std::ofstream(shots / "Other.png") << "png";
        const CaptureIndexStore data(index().parent_path());
        data.save({entry("Before.png", link), other});
        const CaptureIndexStore staged(home / "staged");  // what the renamer's save will hold
        staged.save({entry("After.png", link), other});

        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, index().parent_path().c_str(), IN_CLOSE_NOWRITE), 0);
        std::optional<FileLock> renamerHolds(std::in_place, lockFileFor(index()));
        auto running = std::async(std::launch::async, [&] { return dev(c.command); });
        const bool read = waitForRead(watch, index(), running);
        if (read) fs::rename(staged.url(), index());
        renamerHolds.reset();
        ::close(watch);
        const auto result = running.get();
        ASSERT_TRUE(read) << result.standardOutput << result.standardError;
        ASSERT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;

        std::set<std::string> names;
        for (const Capture& capture : data.load()) {
            names.insert(capture.fileName);
            if (capture.fileName == "After.png") {
                EXPECT_EQ(capture.source + " " + capture.shareUrl, "area " + link);
            }
        }
        EXPECT_EQ(names, c.indexed);
    }
}

// What a store or a movie path holds when someone else put it there: nothing may
// wait on it for ever or read it without end. The command goes on with defaults; a
// store it writes (the index) is set aside first under its "invalid" name (the node
// itself kept), one it only reads (the settings) is left where it is.
TEST_F(CaptureDevToolTest, StoresAndProbesOpenOnlyRegularFiles) {
    enum class Node { fifo, linkToZero };
    struct Case {
        std::string where;  // beside the data folder: a store; else a movie to validate
        Node node;
    };
    const fs::path data = home / "data/brimlark";
    const std::vector<Case> cases = {
        {"settings.json", Node::fifo},          {"settings.json", Node::linkToZero},
        {"captures-index.json", Node::fifo},    {"captures-index.json", Node::linkToZero},
        {"movie", Node::fifo},                  {"movie", Node::linkToZero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where + (c.node == Node::fifo ? " as a FIFO" : " as a link to /dev/zero"));
        fs::remove_all(data);
        fs::create_directories(data);
        const bool store = c.where != "movie";
        const fs::path path = store ? data / c.where : home / "take.mp4";
        fs::remove(path);
        if (c.node == Node::fifo) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else fs::create_symlink("/dev/zero", path);

        // The deadline is generous: a hang is what fails, never a slow machine.
        const auto result = store ? dev({"index"}) : dev({"validate", path.string()});
        ASSERT_FALSE(result.timedOut);
        if (store) {
            EXPECT_TRUE(result.succeeded()) << result.standardError;
            EXPECT_TRUE(fs::is_regular_file(index())) << "the index was written";
            const bool written = c.where == "captures-index.json";
            if (written) {
                EXPECT_NE(result.standardError.find("it was kept as"), std::string::npos) << result.standardError;
            }
            std::size_t setAside = 0;
            for (const auto& entry : fs::directory_iterator(data))
                if (entry.path().filename().string().starts_with(c.where + ".invalid-")) {
                    ++setAside;
                    EXPECT_EQ(entry.symlink_status().type(), c.node == Node::fifo ? fs::file_type::fifo : fs::file_type::symlink);
                }
            EXPECT_EQ(setAside, written ? 1u : 0u);
            if (!written) {
                EXPECT_EQ(fs::symlink_status(path).type(), c.node == Node::fifo ? fs::file_type::fifo : fs::file_type::symlink)
                    << "a reader moves nothing";
            }
        } else {
            EXPECT_EQ(result.status(), 1);
            EXPECT_NE(result.standardOutput.find("not a regular file"), std::string::npos) << result.standardOutput;
        }
    }
}

} // namespace
