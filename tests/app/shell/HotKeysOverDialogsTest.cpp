// The capture hot keys of the application object while one of its modal dialogs waits for an
// answer: the dialog comes forward and nothing opens over it; once it is answered the keys work.
#include "app/capture-setup/KeyableBorderlessWindow.h"
#include "app/capture-setup/SelectionOverlayController.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/shell/BrimlarkApp.h"
#include "app/shell/RecordingFlow.h"

#include "NoHotKeys.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

TEST(HotKeysOverDialogs, CaptureKeysBringTheDialogForwardAndOpenNothing) {
    TemporaryFolder home{"hot-keys-over-dialogs"};
    auto keys = std::make_shared<KeptHotKeys>();
    ScriptedPrompts prompts;
    BrimlarkApp app({.dataFolder = home / "data", .hotKeys = keys, .alerts = &prompts});
    app.launch({"brimlark-test"});

    QMessageBox question(QMessageBox::Warning, "Delete recording?", "Delete recording?",
                         QMessageBox::Ok | QMessageBox::Cancel);
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    for (const char* key : {"screenshot", "fullScreen", "recording"}) {
        SCOPED_TRACE(key);
        // Minimized, as a dialog pushed aside is: the key brings it back.
        question.showMinimized();
        ASSERT_TRUE(keys->actions.count(key));
        keys->actions.at(key)();
        QCoreApplication::processEvents();
        EXPECT_TRUE(question.isVisible());
        EXPECT_FALSE(question.isMinimized());
        EXPECT_EQ(QApplication::activeWindow(), &question);
        EXPECT_FALSE(app.selectionOverlay()->window());
        EXPECT_FALSE(RecordingHUD::shared);
    }

    question.done(QMessageBox::Cancel);
    keys->actions.at("recording")();
    EXPECT_TRUE(app.selectionOverlay()->window());
    EXPECT_TRUE(RecordingHUD::shared);
    app.recordingFlow()->dismissRecordingSurfaces();
}

} // namespace
