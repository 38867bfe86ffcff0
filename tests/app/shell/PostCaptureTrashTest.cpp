// Review → Delete through the real trash (the XDG one, in the test's own home): the recording
// leaves with the side files Brimlark writes for it and nothing else of a like name; a side file
// the trash refuses is named; a Trash that cannot take the movie is said and everything stays;
// a movie on another disk goes to that disk's own trash.

#include "PostCaptureWorkflowFixture.h"

#include "app/core/RecordingSideFiles.h"
#include "platform/desktop/Trash.h"
#include "support/MountNamespace.h"
#include "support/ScopedEnvironment.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

bool desktopTrash(const std::string& path) {
    platform::moveToTrash(path);
    return true;
}

// The Path line of a trash's note on a file, percent-decoded; empty when there is none.
std::string originalPath(const fs::path& info) {
    const std::string text = fileBytes(info);
    const std::string pathLine = "\nPath=";
    const auto at = text.find(pathLine);
    if (at == std::string::npos) return {};
    const auto end = text.find('\n', at + pathLine.size());
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(text.substr(at + pathLine.size(), end - at - pathLine.size())))
        .toStdString();
}

class TrashedRecording : public PostCaptureWorkflowFixture {
protected:
    void SetUp() override {
        environment.set("HOME", QByteArray::fromStdString(home.path().string()));
        environment.set("XDG_DATA_HOME", QByteArray::fromStdString(dataHome().string()));
        fs::create_directories(dataHome());  // as the application's own data folder lives in it
        // A trash that falls back to the current folder shows there, not in the build tree.
        fs::create_directories(home / "current");
        previousFolder = fs::current_path();
        fs::current_path(home / "current");
        PostCaptureWorkflowFixture::SetUp();
        demo = addRecording("Demo.mp4");
        Capture screenshot = addRecording("Demo.png");
        screenshot.kind = CaptureKind::screenshot;
        manager->addRecent(screenshot);
        addRecording("Other.mp4");
        for (const Strings& names : {ownNames, otherNames})
            for (const std::string& name : names) write(name);
    }
    void TearDown() override { fs::current_path(previousFolder); }

    fs::path dataHome() const { return home / "xdg-data"; }
    fs::path trash() const { return dataHome() / "Trash"; }
    fs::path folder() const { return fs::path(demo.path).parent_path(); }
    // A file holding its own name, so a moved or replaced one shows.
    void write(const std::string& name) const { std::ofstream(folder() / name) << name; }
    Strings allNames() const {
        Strings names = ownNames;
        names.insert(names.end(), otherNames.begin(), otherNames.end());
        std::sort(names.begin(), names.end());
        return names;
    }

    bool isRecent(const std::string& path) const {
        const auto& recents = manager->recentCaptures();
        return std::any_of(recents.begin(), recents.end(), [&](const Capture& recent) { return recent.path == path; });
    }

    // Review → Delete on "Demo.mp4", answered Delete.
    void deleteDemo() {
        workflow->openReviewWindow(demo, std::nullopt);
        prompts.alerts.clear();
        prompts.alertAnswers = {0};
        reviews.last().onDelete();
    }

    ScopedEnvironment environment;
    fs::path previousFolder;
    Capture demo;
    // The movie and every side file Brimlark writes for it, its trim's hidden note among them.
    const Strings ownNames = {".Demo.mp4.trim.json",          "Demo.airesults.json",           "Demo.captions.json",
                              "Demo.cursor.json",             "Demo.events.jsonl",             "Demo.mp4",
                              "Demo.presentation.json",       "Demo.transcript.edited.json",   "Demo.transcript.json",
                              "Demo.transcript.mistimed.json", "Demo.transcript.original.json", "Demo.webcam.mov"};
    // Named after it, but not Brimlark's side files: other movies (captures or not), the user's own files.
    const Strings otherNames = {"Demo.2.captions.json", "Demo.2.cursor.json", "Demo.2.mp4",
                                "Demo.clip.1.0-2.0.mp4", "Demo.final.mkv",     "Demo.notes.txt",
                                "Demo.png",             "Other.mp4"};
};

TEST_F(TrashedRecording, GoesWithTheSideFilesBrimlarkWroteAndLeavesEveryOtherFileOfItsName) {
    makeWorkflow([](PostCaptureServices& services) { services.moveToTrash = nullptr; });  // the real trash
    deleteDemo();

    EXPECT_EQ(alertLines(), Strings{"Delete recording?: “Demo.mp4” will be moved to the Trash. This can't be undone "
                                    "from inside Brimlark."});
    EXPECT_EQ(home.entries(folder()), otherNames);
    ASSERT_TRUE(fs::is_directory(trash() / "files"));
    EXPECT_EQ(home.entries(trash() / "files"), ownNames);
    for (const std::string& name : ownNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileBytes(trash() / "files" / name), name);
        EXPECT_EQ(originalPath(trash() / "info" / (name + ".trashinfo")), (folder() / name).string());
    }
    for (const std::string& name : otherNames) EXPECT_EQ(fileBytes(folder() / name), name) << name;
    EXPECT_FALSE(isRecent(demo.path));

    // Another recording given the old name starts with no side file but its own (it has none).
    const auto renamed = manager->renameCapture((folder() / "Other.mp4").string(), "Demo");
    ASSERT_TRUE(renamed);
    ASSERT_EQ(renamed->path, demo.path);
    for (const std::string_view ending : sideFiles::kEndings)
        EXPECT_FALSE(fs::exists(sideFiles::besideRecording(renamed->path, ending))) << ending;
}

// Two movies that already share a stem (made by hand, or by a build whose rename let them): the
// side files may be either's, so Delete takes only the movie (and its trim's note, named by its
// whole name) and says which files it left and why.
TEST_F(TrashedRecording, WhereAnotherMovieHasItsNameOnlyTheMovieGoesAndTheFilesLeftAreNamed) {
    addRecording("Demo.mov");
    write("Demo.mov");
    makeWorkflow([](PostCaptureServices& services) { services.moveToTrash = nullptr; });  // the real trash
    deleteDemo();

    const Strings trashed = {".Demo.mp4.trim.json", "Demo.mp4"};
    Strings left;
    for (const std::string& name : ownNames)
        if (std::find(trashed.begin(), trashed.end(), name) == trashed.end()) left.push_back(name);
    std::string named;
    for (const std::string& name : left) named += (named.empty() ? "“" : ", “") + name + "”";
    ASSERT_EQ(alertLines().size(), 2u);
    EXPECT_EQ(alertLines()[1], "Some Files Stayed: “Demo.mp4” is in the Trash. " + named +
                                   " stayed in the folder because another movie has the same name, “Demo.mov”, and "
                                   "they may be its own.");
    EXPECT_EQ(home.entries(trash() / "files"), trashed);
    Strings stay = allNames();
    stay.push_back("Demo.mov");
    std::erase_if(stay, [&](const std::string& name) { return std::find(trashed.begin(), trashed.end(), name) != trashed.end(); });
    std::sort(stay.begin(), stay.end());
    EXPECT_EQ(home.entries(folder()), stay);
    for (const std::string& name : left) EXPECT_EQ(fileBytes(folder() / name), name) << name;
    EXPECT_FALSE(isRecent(demo.path));
    EXPECT_TRUE(isRecent((folder() / "Demo.mov").string()));
}

TEST_F(TrashedRecording, AScreenshotTakesNoSideFileOfTheMovieBesideIt) {
    Strings trashed;
    manager->moveCaptureToTrash((folder() / "Demo.png").string(), [&trashed](const std::string& path) {
        trashed.push_back(fs::path(path).filename().string());
        return true;
    });
    EXPECT_EQ(trashed, Strings{"Demo.png"});
}

TEST_F(TrashedRecording, ASideFileTheTrashRefusesIsNamedAndTheRestStillGo) {
    struct Row {
        const char* name;
        Strings refused;
        std::string alert;
    };
    const Row rows[] = {
        {"one", {"Demo.transcript.json"},
         "Couldn’t Move to Trash: “Demo.mp4” is in the Trash, but Brimlark couldn’t move “Demo.transcript.json” "
         "with it. It is still in the folder."},
        {"two", {"Demo.captions.json", "Demo.webcam.mov"},
         "Couldn’t Move to Trash: “Demo.mp4” is in the Trash, but Brimlark couldn’t move “Demo.captions.json”, "
         "“Demo.webcam.mov” with it. They are still in the folder."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!fs::exists(demo.path)) {  // the first row's leftovers go; the recording comes back
            for (const std::string& name : row.refused) fs::remove(folder() / name);
            ASSERT_TRUE(fs::is_directory(trash()));
            fs::remove_all(trash());
            for (const std::string& name : ownNames) write(name);
            manager->addRecent(demo);
        }
        makeWorkflow([&row](PostCaptureServices& services) {
            services.moveToTrash = [&row](const std::string& path) {
                const std::string name = fs::path(path).filename().string();
                if (std::find(row.refused.begin(), row.refused.end(), name) != row.refused.end()) return false;
                return desktopTrash(path);
            };
        });
        const auto window = [this] { return reviews.windows.at(demo.path); };

        deleteDemo();

        ASSERT_EQ(alertLines().size(), 2u);
        EXPECT_EQ(alertLines()[1], row.alert);
        Strings left = otherNames;
        left.insert(left.end(), row.refused.begin(), row.refused.end());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(home.entries(folder()), left);
        EXPECT_EQ(home.entries(trash() / "files").size(), ownNames.size() - row.refused.size());
        EXPECT_FALSE(window()->open);
        EXPECT_EQ(events.back(), "rebuildMenus");
        reviews.windows.clear();
    }
}

// A Trash that is a file, or read-only in part or whole, takes nothing: the answer comes at once, says
// so, and the recording stays whole where it was, its window open, with no trace anywhere else.
TEST_F(TrashedRecording, ATrashThatCannotTakeTheMovieIsSaidAndTheRecordingStaysWhole) {
    if (!inOwnMountNamespace()) return runInOwnMountNamespace();
    enum class Trash { file, readOnly, infoReadOnly, filesReadOnly };
    const std::pair<const char*, Trash> rows[] = {{"a file", Trash::file},
                                                  {"read-only", Trash::readOnly},
                                                  {"info read-only", Trash::infoReadOnly},
                                                  {"files read-only", Trash::filesReadOnly}};
    makeWorkflow([](PostCaptureServices& services) { services.moveToTrash = nullptr; });  // the real trash
    for (const auto& [name, state] : rows) {
        SCOPED_TRACE(name);
        std::optional<ScopedMount> readOnly;
        if (state == Trash::file) {
            std::ofstream(trash()) << "not a folder";
        } else {
            fs::create_directories(trash() / "files");
            fs::create_directories(trash() / "info");
            readOnly.emplace(ScopedMount::readOnly(state == Trash::readOnly       ? trash()
                                                   : state == Trash::infoReadOnly ? trash() / "info"
                                                                                  : trash() / "files"));
        }

        deleteDemo();

        EXPECT_EQ(alertLines(), (Strings{"Delete recording?: “Demo.mp4” will be moved to the Trash. This can't be "
                                         "undone from inside Brimlark.",
                                         "Couldn’t Move to Trash: Brimlark couldn’t move “Demo.mp4” to the Trash. The "
                                         "recording is still in its folder."}));
        EXPECT_EQ(home.entries(folder()), allNames());
        for (const std::string& file : ownNames) EXPECT_EQ(fileBytes(folder() / file), file);
        EXPECT_TRUE(reviews.windows.at(demo.path)->open);
        EXPECT_TRUE(isRecent(demo.path));
        EXPECT_EQ(home.entries(home / "current"), Strings{});
        if (fs::is_directory(trash())) {
            EXPECT_EQ(home.entries(trash() / "info"), Strings{}) << "a note on a file that is not there";
            EXPECT_EQ(home.entries(trash() / "files"), Strings{});
        }

        // The next row starts again from the recording as it was.
        readOnly.reset();
        fs::remove_all(trash());
        for (const std::string& file : ownNames) write(file);
        if (!isRecent(demo.path)) manager->addRecent(demo);
        reviews.windows.clear();
    }
}

// A movie on a second file system goes to that disk's own trash, "<disk>/.Trash-<uid>" (made for this
// user only), its note naming it from the disk's top; the home Trash and the current folder get nothing.
TEST_F(TrashedRecording, OnAnotherDiskGoesToThatDisksOwnTrash) {
    if (!inOwnMountNamespace()) return runInOwnMountNamespace();
    fs::create_directories(home / "disk");
    const ScopedMount disk = ScopedMount::tmpfs(home / "disk");
    fs::create_directories(home / "disk/takes");
    Capture take = demo;
    take.path = (home / "disk/takes/take.mp4").string();
    take.fileName = "take.mp4";
    take.folder = (home / "disk/takes").string();
    for (const char* name : {"take.mp4", "take.captions.json", "take.notes.txt"})
        std::ofstream(home / "disk/takes" / name) << name;
    manager->addRecent(take);
    makeWorkflow([](PostCaptureServices& services) { services.moveToTrash = nullptr; });  // the real trash
    workflow->openReviewWindow(take, std::nullopt);
    prompts.alertAnswers = {0};

    reviews.last().onDelete();

    EXPECT_EQ(alertLines().size(), 1u) << alertLines().back();
    const fs::path diskTrash = home / "disk" / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(home.entries(home / "disk/takes"), Strings{"take.notes.txt"});
    ASSERT_TRUE(fs::is_directory(diskTrash));
    EXPECT_EQ(fs::status(diskTrash).permissions(), fs::perms::owner_all);
    EXPECT_EQ(home.entries(diskTrash / "files"), (Strings{"take.captions.json", "take.mp4"}));
    for (const char* name : {"take.mp4", "take.captions.json"}) {
        EXPECT_EQ(fileBytes(diskTrash / "files" / name), name);
        EXPECT_EQ(originalPath(diskTrash / "info" / (std::string(name) + ".trashinfo")), std::string("takes/") + name);
    }
    EXPECT_FALSE(fs::exists(trash()));
    EXPECT_EQ(home.entries(home / "current"), Strings{});
    EXPECT_FALSE(reviews.windows.at(take.path)->open);
    EXPECT_FALSE(isRecent(take.path));
}

} // namespace
