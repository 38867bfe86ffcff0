// The application object opens screenshots from Recent captures in editors, asks them at quit
// and adds what they save to its recent captures.

#include "app/editors/EditorCanvasView.h"
#include "app/editors/EditorWindowController.h"
#include "app/shell/BrimlarkApp.h"

#include "support/ScreenshotCapture.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// Counts how often the application let go of its hot keys: once more when it ends.
class CountingHotKeys final : public HotKeyRegistrar {
public:
    void unregisterAll() override { ++released; }
    bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
    int released = 0;
};

} // namespace

TEST(EditorFromMenu, OpensAsksAtQuitAndAddsSavedCopiesToTheRecents) {
    TemporaryFolder home{"editor-from-menu"};
    const auto shot = home / "shot.png";
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(QString::fromStdString(shot.string())));
    auto hotKeys = std::make_shared<CountingHotKeys>();
    ScriptedPrompts prompts;
    BrimlarkApp app({.dataFolder = home / "data", .hotKeys = hotKeys, .alerts = &prompts});
    app.launch({"brimlark-test"});
    app.captureManager()->addRecent(screenshotCapture(shot));
    const int releasedWhileRunning = hotKeys->released;

    const auto recent = recentMenuItem(app.menuState()).children.at(0);
    ASSERT_EQ(recent.children.at(0).title, "Open");
    EXPECT_TRUE(recent.children.at(0).enabled);
    app.perform("openRecentCapture", shot.string());
    ASSERT_EQ(EditorWindowController::windows().size(), 1u);
    EditorWindowController* editor = EditorWindowController::windows().front();
    EXPECT_EQ(editor->capture().path, shot.string());

    // "Save as…" under a new name: the copy joins the recents, first.
    prompts.saveFile = home / "shot-edited.png";
    editor->saveEditedAs();
    ASSERT_FALSE(app.captureManager()->recentCaptures().empty());
    EXPECT_EQ(app.captureManager()->recentCaptures().front().path, (home / "shot-edited.png").string());

    // Quitting with unsaved edits asks; Cancel keeps the application and the editor.
    editor->canvas().model().toggleFrameMode();
    prompts.alertAnswers = {1};
    app.requestQuit();
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message, "Save changes to shot-edited.png?");
    EXPECT_EQ(hotKeys->released, releasedWhileRunning);
    EXPECT_EQ(EditorWindowController::windows().size(), 1u);

    // "Don’t save": the application ends, and the editor with it, without asking again.
    prompts.alertAnswers = {2};
    app.requestQuit();
    EXPECT_EQ(prompts.alerts.size(), 2u);
    EXPECT_EQ(hotKeys->released, releasedWhileRunning + 1);
    EXPECT_TRUE(EditorWindowController::windows().empty());
}
