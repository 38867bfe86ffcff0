/*
 * Runs the save flow of a screenshot editor against real files in a temporary folder, with
 * scripted answers in place of dialogs. Each Editor joins a canvas to a flow: a stroke changes the
 * canvas, which marks the document changed, and a successful save posts a notification that the
 * fixture collects. The tests then compare the file, the document state, the alerts shown and the
 * captures announced. They cover saving in place, saving as a new file, failed saves, and the
 * question asked on closing one or several editors.
 */
#include "app/editors/ScreenshotSaveFlow.h"

#include "CanvasTestSupport.h"
#include "app/core/NotificationCenter.h"
#include "platform/foundation/AtomicFile.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QImageReader>
#include <QObject>

#include <gtest/gtest.h>

#include <deque>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// The two times differ so that a kept creation date can be told from a newly assigned one.
const Date kOpened = Date(std::chrono::seconds(1'700'000'000));
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// A capture that already carries upload and share data, so tests can see whether a save keeps or
// clears it. Its size of 1 cannot match a real PNG, so a matching size afterwards must have been
// taken from the written file.
Capture sharedScreenshot(const fs::path& path) {
    return Capture{.kind = CaptureKind::screenshot,
                   .path = path.string(),
                   .fileName = path.filename().string(),
                   .folder = path.parent_path().string(),
                   .contentType = "image/png",
                   .createdAt = kOpened,
                   .size = 1,
                   .uploadStatus = "uploaded",
                   .uploadError = "old",
                   .shareUrl = "https://share.example/abc",
                   .shareId = "abc"};
}

// One editor on a fresh 40 × 30 screenshot, its saved notifications collected.
struct Editor {
    // Members are destroyed in reverse order: the flow goes before the canvas, prompts and center
    // it was built with, and the folder goes last. The folder must also precede shot, whose path
    // is built from it.
    TemporaryFolder folder;
    fs::path shot = folder / "shot.png";
    ScriptedPrompts prompts;
    NotificationCenter center;
    QObject observer;
    std::vector<Capture> saved;
    std::unique_ptr<EditorCanvasModel> canvas;
    std::unique_ptr<ScreenshotSaveFlow> flow;

    Editor() {
        EXPECT_TRUE(whiteImage(40, 30).save(QString::fromStdString(shot.string())));
        canvas = std::make_unique<EditorCanvasModel>(whiteImage(40, 30));
        flow = std::make_unique<ScreenshotSaveFlow>(sharedScreenshot(shot), *canvas,
                                                    ScreenshotSaveFlow::Environment{prompts, center, [] { return kNow; }});
        // Connected only once the flow exists, because the callback dereferences it. It captures
        // this, so an Editor has to stay where it was built; its QObject member already rules out
        // copying and moving.
        canvas->onContentChanged = [this] { flow->markChanged(); };
        center.addObserver(kScreenshotSavedNotification, &observer, [this](const Notification& n) {
            if (auto capture = savedScreenshotCapture(n)) saved.push_back(*capture);
        });
    }
    // A horizontal line at y = 15 from x = 5 to 35. It passes through (20, 15), the pixel tests
    // read to see whether a file contains the edit.
    void penStroke() { drag(*canvas, EditorTool::draw, {{5, 15}, {35, 15}}); }
};

QImage readPng(const fs::path& path) { return QImageReader(QString::fromStdString(path.string())).read(); }

} // namespace

TEST(ScreenshotSaveFlow, SavingInPlaceWritesTheEditsAndAnnouncesTheSameCapture) {
    Editor editor;
    int stateChanges = 0;
    editor.flow->document().onStateChanged = [&] { ++stateChanges; };
    editor.penStroke();
    EXPECT_EQ(editor.flow->status(), (ScreenshotDocumentStatus{"shot.png", "Unsaved changes · shot.png", true, editor.shot}));

    ASSERT_TRUE(editor.flow->saveDocument());
    // A second save with no edit in between still succeeds, reports a state change and announces
    // the capture again.
    ASSERT_TRUE(editor.flow->saveDocument());
    EXPECT_EQ(stateChanges, 3);  // the change, then each save
    EXPECT_EQ(editor.flow->status().statusLine, "Saved on this computer · shot.png");
    EXPECT_FALSE(editor.flow->status().edited);

    const QImage written = readPng(editor.shot);
    EXPECT_EQ(written.size(), QSize(40, 30));
    EXPECT_FALSE(isWhite(written.pixel(20, 15)));
    EXPECT_EQ(editor.folder.entries(), std::vector<std::string>{"shot.png"});  // no temporary file left

    ASSERT_EQ(editor.saved.size(), 2u);
    // Only the size may differ from the capture the editor was opened with; creation date, upload
    // state and share link stay.
    Capture expected = sharedScreenshot(editor.shot);
    expected.size = static_cast<std::int64_t>(fs::file_size(editor.shot));
    EXPECT_EQ(editor.saved[0], expected);  // in place: still the shared capture
    EXPECT_EQ(editor.saved[1], expected);
}

TEST(ScreenshotSaveFlow, SaveAsMakesANewCaptureThatWasNeverUploaded) {
    Editor editor;
    editor.penStroke();
    const fs::path copy = editor.folder / "copy.png";
    // The scripted answer of the save panel: a path stands for the chosen file, an empty optional
    // for a cancelled panel.
    editor.prompts.saveFile = copy;
    editor.flow->saveEditedAs();

    // Stops here if no panel was shown, since the lines below index the first one.
    ASSERT_EQ(editor.prompts.panels.size(), 1u);
    EXPECT_EQ(editor.prompts.panels[0].folder, editor.folder.path());
    EXPECT_EQ(editor.prompts.panels[0].proposedName, "shot-edited.png");
    EXPECT_EQ(editor.prompts.panels[0].requiredSuffix, "png");

    ASSERT_EQ(editor.saved.size(), 1u);
    const Capture& made = editor.saved[0];
    EXPECT_EQ(made.path, copy.string());
    EXPECT_EQ(made.fileName, "copy.png");
    EXPECT_EQ(made.folder, editor.folder.path().string());
    // A new file counts as a new capture: it is dated now and drops the share link, share id and
    // upload error of the one it was made from.
    EXPECT_EQ(made.createdAt, kNow);
    EXPECT_EQ(made.shareUrl, "");
    EXPECT_EQ(made.shareId, std::nullopt);
    EXPECT_EQ(made.uploadStatus, "idle");
    EXPECT_EQ(made.uploadError, "");
    EXPECT_EQ(made.size, static_cast<std::int64_t>(fs::file_size(copy)));
    EXPECT_TRUE(isWhite(readPng(editor.shot).pixel(20, 15)));  // the first file keeps its state

    // Later saves go to the new file; "Save as…" onto the open file is a save in place.
    editor.prompts.saveFile = copy;
    editor.flow->saveEditedAs();
    ASSERT_EQ(editor.saved.size(), 2u);
    EXPECT_EQ(editor.saved[1].createdAt, kNow);
    // The document follows the new file, which is why choosing the same path again counts as
    // saving in place.
    EXPECT_EQ(editor.flow->document().url, copy);

    // A cancelled panel changes nothing.
    editor.prompts.saveFile.reset();
    editor.flow->saveEditedAs();
    EXPECT_EQ(editor.saved.size(), 2u);
}

TEST(ScreenshotSaveFlow, AFailedSaveKeepsTheOldFileAndTheEdits) {
    Editor editor;
    editor.penStroke();
    const std::string before = readFile(editor.shot);
    // The folder "missing" is never created, so writing there has to fail.
    const fs::path nowhere = editor.folder / "missing" / "copy.png";

    EXPECT_FALSE(editor.flow->saveDocument(nowhere));
    ASSERT_EQ(editor.prompts.alerts.size(), 1u);
    EXPECT_EQ(editor.prompts.alerts[0].message, "Could not save image");
    EXPECT_TRUE(editor.prompts.alerts[0].informativeText.startsWith("Your edits are still open. "));
    EXPECT_EQ(editor.prompts.alerts[0].buttons, QStringList{"OK"});
    // A failed save announces nothing and moves nothing: the document keeps its old path and
    // unsaved flag, and the flow keeps its capture, so the user can try again.
    EXPECT_TRUE(editor.saved.empty());
    EXPECT_TRUE(editor.flow->document().hasUnsavedChanges);
    EXPECT_EQ(editor.flow->document().url, editor.shot);
    EXPECT_EQ(editor.flow->capture(), sharedScreenshot(editor.shot));
    EXPECT_EQ(readFile(editor.shot), before);

    // An image that cannot become PNG data leaves the file as it was, too.
    ScreenshotDocument document(editor.shot);
    // Set by hand because this document has no canvas or flow to mark it changed.
    document.hasUnsavedChanges = true;
    try {
        // A null image has no pixels to encode. Called directly, the document reports failure by
        // throwing, whereas the flow above returned false and showed an alert.
        document.save(QImage());
        ADD_FAILURE() << "saved an empty image";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ScreenshotDocument::kNoImageDataErrorCode);
    }
    EXPECT_TRUE(document.hasUnsavedChanges);
    EXPECT_EQ(readFile(editor.shot), before);
    EXPECT_EQ(editor.folder.entries(), std::vector<std::string>{"shot.png"});
}

TEST(ScreenshotSaveFlow, ClosingAsksOnlyWithUnsavedEditsAndFollowsTheAnswer) {
    struct Case {
        const char* name;
        bool edit;
        bool typeOnly;  // the edit is a text still being typed
        // The index of the pressed button, in the order Save, Cancel, Don’t save; −1 is an alert
        // closed without a button. An empty value means that no alert may appear at all.
        std::optional<int> answer;
        bool breakTarget;
        bool mayClose;
        std::size_t saves;
    };
    const Case cases[] = {
        {"no edits", false, false, std::nullopt, false, true, 0},
        {"save", true, false, 0, false, true, 1},
        {"cancel", true, false, 1, false, false, 0},
        {"don't save", true, false, 2, false, true, 0},
        {"closed otherwise", true, false, -1, false, false, 0},
        {"typed text counts", false, true, 0, false, true, 1},
        {"save fails", true, false, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        if (c.edit) editor.penStroke();
        if (c.typeOnly) {
            editor.canvas->activeTool = EditorTool::text;
            editor.canvas->pointerDown({2, 2});
            editor.canvas->setActiveText("x");
            // Cleared after the typing, so the flag cannot be what triggers the question; the text
            // still active on the canvas has to.
            editor.flow->document().hasUnsavedChanges = false;  // as if saved before typing
        }
        if (c.answer) editor.prompts.alertAnswers.push_back(*c.answer);
        if (c.breakTarget) {
            // The file has to go first, because a directory cannot be created where a file of that
            // name exists.
            fs::remove(editor.shot);
            fs::create_directory(editor.shot);  // a folder is never replaced by a save
        }
        // "Don’t save" may close with 0 saves, while a failed save keeps the editor open although
        // the user chose Save.
        EXPECT_EQ(editor.flow->confirmDiscardOrSave(), c.mayClose);
        EXPECT_EQ(editor.saved.size(), c.saves);
        if (!c.answer) {
            EXPECT_TRUE(editor.prompts.alerts.empty());
            // Without an alert there is no first entry for the checks below to read.
            continue;
        }
        ASSERT_GE(editor.prompts.alerts.size(), 1u);
        EXPECT_EQ(editor.prompts.alerts[0].message, "Save changes to shot.png?");
        EXPECT_EQ(editor.prompts.alerts[0].informativeText, "Your edits will be lost if you close without saving.");
        // The order of the buttons gives the answers in the table their meaning, so reordering
        // them would change what 0, 1 and 2 do.
        EXPECT_EQ(editor.prompts.alerts[0].buttons, (QStringList{"Save", "Cancel", "Don\u2019t save"}));
        EXPECT_EQ(editor.prompts.alerts.size(), c.breakTarget ? 2u : 1u);  // then the failure alert
    }
}

TEST(ScreenshotSaveFlow, QuitStopsAtTheFirstEditorThatCancels) {
    Editor first, second, third;
    // All three have unsaved edits, so the third would be asked too if the loop went on. Each has
    // its own prompts, which show who was asked.
    for (Editor* e : {&first, &second, &third}) e->penStroke();
    first.prompts.alertAnswers = {2};   // don't save
    second.prompts.alertAnswers = {1};  // cancel
    ScreenshotSaveFlow* editors[] = {first.flow.get(), second.flow.get(), third.flow.get()};

    // The first answer discards and lets the round continue; the second cancels, which ends it
    // with false before the third is reached.
    EXPECT_FALSE(confirmClosingEditors(editors));
    EXPECT_EQ(first.prompts.alerts.size(), 1u);
    EXPECT_EQ(second.prompts.alerts.size(), 1u);
    EXPECT_TRUE(third.prompts.alerts.empty());
    // With no editors open nothing can object, so quitting may go ahead.
    EXPECT_TRUE(confirmClosingEditors({}));
}
