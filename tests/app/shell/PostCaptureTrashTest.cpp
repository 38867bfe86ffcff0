// Review → Delete through the desktop's real trash (the XDG one, in the test's own home): the
// recording leaves with every file of its own, other captures of a like name stay, and a side
// file the trash refuses is named.

#include "PostCaptureWorkflowFixture.h"

#include "app/core/RecordingSideFiles.h"
#include "support/ScopedEnvironment.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

class TrashedRecording : public PostCaptureWorkflowFixture {
protected:
    void SetUp() override {
        environment.set("HOME", QByteArray::fromStdString(home.path().string()));
        environment.set("XDG_DATA_HOME", QByteArray::fromStdString(dataHome().string()));
        fs::create_directories(dataHome());  // as the application's own data folder lives in it
        PostCaptureWorkflowFixture::SetUp();
        demo = addRecording("Demo.mp4");
        Capture screenshot = addRecording("Demo.png");
        screenshot.kind = CaptureKind::screenshot;
        manager->addRecent(screenshot);
        addRecording("Demo.2.mp4");
        addRecording("Other.mp4");
        for (const Strings& names : {ownNames, otherNames})
            for (const std::string& name : names) write(name);
    }

    fs::path dataHome() const { return home / "xdg-data"; }
    fs::path trash() const { return dataHome() / "Trash"; }
    fs::path folder() const { return fs::path(demo.path).parent_path(); }
    // A file holding its own name, so a moved or replaced one shows.
    void write(const std::string& name) const { std::ofstream(folder() / name) << name; }

    // Review → Delete on "Demo.mp4", answered Delete.
    void deleteDemo() {
        workflow->openReviewWindow(demo, std::nullopt);
        prompts.alerts.clear();
        prompts.alertAnswers = {0};
        reviews.last().onDelete();
    }

    ScopedEnvironment environment;
    Capture demo;
    const Strings ownNames = {"Demo.captions.json", "Demo.cursor.json", "Demo.mp4", "Demo.transcript.json",
                              "Demo.transcript.original.json", "Demo.webcam.mov"};
    const Strings otherNames = {"Demo.2.captions.json", "Demo.2.cursor.json", "Demo.2.mp4", "Demo.png",
                                "Other.mp4"};
};

TEST_F(TrashedRecording, GoesWithItsSideFilesAndLeavesOtherCapturesOfALikeNameWhereTheyAre) {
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
        const std::string info = fileBytes(trash() / "info" / (name + ".trashinfo"));
        const std::string pathLine = "\nPath=";
        const auto at = info.find(pathLine);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no Path line in the trash's note: " << info;
            continue;
        }
        const auto end = info.find('\n', at + pathLine.size());
        const std::string encoded = info.substr(at + pathLine.size(), end - at - pathLine.size());
        EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(encoded)).toStdString(),
                  (folder() / name).string());
    }
    for (const std::string& name : otherNames) EXPECT_EQ(fileBytes(folder() / name), name) << name;
    for (const Capture& recent : manager->recentCaptures()) EXPECT_NE(recent.path, demo.path);

    // Another recording given the old name starts with no side file but its own (it has none).
    const auto renamed = manager->renameCapture((folder() / "Other.mp4").string(), "Demo");
    ASSERT_TRUE(renamed);
    ASSERT_EQ(renamed->path, demo.path);
    for (const std::string_view ending : sideFiles::kEndings)
        EXPECT_FALSE(fs::exists(sideFiles::besideRecording(renamed->path, ending))) << ending;
    EXPECT_EQ(home.entries(folder()), (Strings{"Demo.2.captions.json", "Demo.2.cursor.json", "Demo.2.mp4",
                                               "Demo.mp4", "Demo.png"}));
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
                return QFile::moveToTrash(QFile::decodeName(path.c_str()));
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

} // namespace
