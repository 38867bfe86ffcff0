// The screenshot editor window on Qt's offscreen platform, with scripted prompts, a fake
// clipboard, a notification centre of its own and a scripted recogniser.

#include "app/editors/EditorWindowController.h"

#include "CanvasTestSupport.h"
#include "app/controls/ColorWell.h"
#include "app/controls/GlassButton.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/SystemBeep.h"
#include "app/core/NotificationCenter.h"
#include "app/editors/CenteringScrollArea.h"
#include "app/editors/EditorCanvasView.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/desktop/Clipboard.h"
#include "support/ScreenshotCapture.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// Gives the same two lines for every picture, so the extraction test can also see how lines are
// joined.
class InvoiceRecognizer final : public TextRecognizer {
public:
    std::vector<QString> recognizeLines(const QImage&) override { return {"Invoice", "2024-117"}; }
};

// Editors opened with fakes, on a 1512 × 944 screen; every editor is gone when it ends.
struct EditorTest : ::testing::Test {
    // Declared first and so destroyed last, after the other members of the fixture.
    TemporaryFolder folder{"editor-window"};
    ScriptedPrompts prompts;
    NotificationCenter center;
    platform::FakeClipboard clipboard;
    QObject observer;
    FakeSurfaceClock clock;
    // Filled by the observers registered in SetUp, so their sizes tell how many upload requests
    // and finished saves were announced, not how often a button was pressed.
    std::vector<Capture> uploads;
    std::vector<Capture> saved;

    void SetUp() override {
        // The services keep plain pointers to members of this fixture, which is why TearDown has
        // to clear them. The fixed screen size makes the window sizes expected below independent
        // of the machine.
        EditorWindowController::setServices({.prompts = &prompts,
                                             .notifications = &center,
                                             .clipboard = &clipboard,
                                             .textRecognizer = std::make_shared<InvoiceRecognizer>(),
                                             .availableScreen = [] { return QSizeF(1512, 944); },
                                             .clock = &clock});
        center.addObserver(kPinCardRequestsUploadNotification, &observer, [this](const Notification& n) {
            if (auto capture = savedScreenshotCapture(n)) uploads.push_back(*capture);
        });
        center.addObserver(kScreenshotSavedNotification, &observer, [this](const Notification& n) {
            if (auto capture = savedScreenshotCapture(n)) saved.push_back(*capture);
        });
    }
    void TearDown() override {
        // The editors go first, while the fakes they were opened with are still in place. Emptying
        // the services after that keeps the next test from reaching members of a fixture that is
        // gone.
        EditorWindowController::discardAll();
        EditorWindowController::setServices({});
    }

    // The extension of the name picks the file format, and an existing file of that name is
    // overwritten, so opening twice under the default name starts from a fresh picture again.
    fs::path writeShot(const std::string& name, QImage image) {
        const fs::path path = folder / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        return path;
    }
    // A shown editor on a fresh screenshot, fitted as after opening.
    EditorWindowController* open(const std::string& name = "shot.png", QImage image = checkerboard(400, 300, 20)) {
        EditorWindowController* editor = EditorWindowController::show(screenshotCapture(writeShot(name, std::move(image))));
        EXPECT_TRUE(editor);
        // A helper that returns a value cannot use ASSERT, so a failed opening is recorded above
        // and handed on as null. Callers assert on the result before they use it.
        if (!editor) return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
        QCoreApplication::processEvents();
        return editor;
    }
};

// A pen stroke drawn with the canvas's tool, which is put down again after it.
void penStroke(EditorWindowController& editor) {
    drag(editor.canvas().model(), EditorTool::draw, {{10, 10}, {100, 10}});
    // If draw stayed active, the toggleTool(draw) in the Escape test would switch the tool off
    // instead of on.
    editor.canvas().model().activeTool = EditorTool::none;
}

// Only compares addresses and never looks into the editor, so it can be asked about one that has
// already been closed and deleted.
bool isOpen(const EditorWindowController* editor) {
    const auto& open = EditorWindowController::windows();
    return std::find(open.begin(), open.end(), editor) != open.end();
}

} // namespace

TEST_F(EditorTest, WhatDoesNotReadAsAPictureBeepsAndOpensNothing) {
    const fs::path png = writeShot("whole.png", whiteImage(64, 48));
    std::string bytes;
    {
        std::ifstream in(png, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Half of the file still begins with the PNG signature but lacks its end, so looking at the
    // first bytes is not enough to accept it.
    std::ofstream(folder / "truncated.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // A header that claims 40000 × 40000 pixels: beyond the reader's allocation limit.
    const unsigned char huge[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 0, 0x9c, 0x40, 0, 0, 0x9c, 0x40, 8, 6, 0, 0, 0, 0x4b, 0x1b, 0x1e, 0x36};
    // Written with an explicit length because the bytes contain zeros, at which a string insertion
    // would stop.
    std::ofstream(folder / "huge.png", std::ios::binary).write(reinterpret_cast<const char*>(huge), sizeof huge);
    makeTestMovie(folder / "movie.mp4", {.seconds = 0.2, .width = 64, .height = 48});
    // A directory with a picture's extension: the path exists and the name looks right, yet there
    // is nothing to read.
    fs::create_directory(folder / "folder.png");

    for (const char* name : {"missing.png", "truncated.png", "huge.png", "movie.mp4", "folder.png"}) {
        SCOPED_TRACE(name);
        // A new counter for each name, so every failed opening has to beep exactly once by itself.
        SystemBeep::Counter beeps;
        EXPECT_EQ(EditorWindowController::show(screenshotCapture(folder / name)), nullptr);
        EXPECT_EQ(beeps.count(), 1);
        EXPECT_TRUE(EditorWindowController::windows().empty());
    }
}

TEST_F(EditorTest, OpensSizedWithItsToolbarsAndTheDocumentState) {
    EditorWindowController* editor = open("big [*].png", whiteImage(2880, 1800));
    ASSERT_TRUE(editor);
    QWidget* window = editor->window();
    // 907.2 is 0.6 of the screen's 1512, and 670.4 is 0.6 of its 944 plus 104, the same 104 at
    // which the scroll area begins below.
    EXPECT_EQ(window->size(), QSize(907, 670));  // 907.2 × 670.4
    // Qt replaces [*] in a window title with the mark for unsaved changes, and a doubled one
    // stands for the literal characters. The file name's own [*] is therefore doubled, while the
    // one at the end is the real placeholder.
    EXPECT_EQ(window->windowTitle(), "big [*][*].png[*]");  // the name shown as written
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(editor->statusText(), "Saved on this computer · big [*].png");
    EXPECT_EQ(editor->transcriptColumn(), nullptr);

    // The buttons are collected in the order of the widget tree, so this list fixes their order as
    // well as their wording. The position check further down relies on it too when it takes the
    // first button, \"Zoom out\".
    QStringList tips;
    for (auto* button : window->findChildren<GlassButton*>()) tips << button->toolTip();
    EXPECT_EQ(tips, (QStringList{"Zoom out", "Reset zoom", "Zoom in", "Copy edited image", "Share…", "Close", "Draw",
                                 "Add text", "Highlight", "Blur a region", "Extract text from a selection",
                                 "Undo last edit", "Frame screenshot with gradient background", "Randomize gradient"}));
    for (auto* button : window->findChildren<GlassButton*>()) {
        EXPECT_EQ(button->size(), QSize(40, 40));
        EXPECT_TRUE(isKnownSymbol(button->symbol())) << button->symbol().toStdString();
    }
    EXPECT_EQ(editor->saveButton()->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(editor->saveAsButton()->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(editor->colorWell()->size(), QSize(30, 26));
    // Row one keeps the inset for window buttons; the canvas sits between toolbar and status line.
    EXPECT_EQ(window->findChildren<GlassButton*>().front()->mapTo(window, QPoint(0, 0)), QPoint(80, 6));
    EXPECT_EQ(editor->scrollArea().geometry().top(), 104);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. The 24
    // below it belong to the status line.
    EXPECT_EQ(editor->scrollArea().geometry().bottom() + 1, window->height() - 24);

    // One edit in the model has to reach both the window's modified mark and the status line,
    // without any call to the controller.
    penStroke(*editor);
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(editor->statusText(), "Unsaved changes · big [*].png");
}

TEST_F(EditorTest, ARecordingWithATranscriptGetsTheColumn) {
    Capture capture = screenshotCapture(writeShot("still.png", whiteImage(800, 600)));
    capture.kind = CaptureKind::recording;
    capture.transcriptPath = (folder / "still.json").string();
    // Guarded, so it reads as null instead of dangling should the editor delete the label.
    QPointer<QLabel> placed;
    // Replaces the whole set from SetUp rather than adding to it: the recogniser and the clock are
    // left out here, as nothing in this test needs them.
    EditorWindowController::setServices({.prompts = &prompts,
                                         .notifications = &center,
                                         .clipboard = &clipboard,
                                         .availableScreen = [] { return QSizeF(1512, 944); },
                                         .makeTranscriptSidebar = [&](const Capture& c) {
                                             // Created without a parent. The editor puts it into
                                             // the transcript column, which then owns it as its Qt
                                             // parent; the check on parentWidget below confirms
                                             // that.
                                             placed = new QLabel(QString::fromStdString(c.fileName));
                                             return placed.data();
                                         }});
    EditorWindowController* editor = EditorWindowController::show(capture);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->transcriptColumn());
    EXPECT_EQ(editor->window()->width(), 800);  // 800 × 0.6 + 320
    editor->window()->resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->transcriptColumn()->width(), 320);
    // The column keeps its 320 and stays at the right edge: it starts at 680, its last pixel is
    // 999, and 1 more gives the window's width.
    EXPECT_EQ(editor->transcriptColumn()->geometry().right() + 1, 1000);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->parentWidget(), editor->transcriptColumn());
    EXPECT_EQ(placed->text(), "still.png");
}

TEST_F(EditorTest, ToolButtonsToggleSwitchAndCommitTheTypedText) {
    EditorWindowController* editor = open();
    ASSERT_TRUE(editor);
    EditorCanvasModel& model = editor->canvas().model();
    // Collects every tool whose button is on, so one comparison shows both that the right button
    // is lit and that no other one is.
    const auto onTools = [&] {
        std::vector<EditorTool> on;
        for (EditorTool tool : {EditorTool::draw, EditorTool::text, EditorTool::highlight, EditorTool::blur, EditorTool::ocr})
            if (editor->toolButton(tool)->isOn()) on.push_back(tool);
        return on;
    };

    editor->toolButton(EditorTool::draw)->click();
    EXPECT_EQ(model.activeTool, EditorTool::draw);
    EXPECT_EQ(onTools(), std::vector{EditorTool::draw});
    editor->toolButton(EditorTool::draw)->click();  // again: no tool
    EXPECT_EQ(model.activeTool, EditorTool::none);
    EXPECT_TRUE(onTools().empty());

    // Chosen before the text is typed, and expected twice at the end: on the committed text and as
    // the model's stroke colour.
    editor->colorWell()->setColor(Qt::blue);
    editor->toolButton(EditorTool::text)->click();
    model.pointerDown({30, 40});
    model.setActiveText("Hello");
    editor->toolButton(EditorTool::highlight)->click();  // another: switch, and the text is kept
    EXPECT_EQ(model.activeTool, EditorTool::highlight);
    EXPECT_EQ(onTools(), std::vector{EditorTool::highlight});
    EXPECT_FALSE(model.activeTextField());
    ASSERT_EQ(model.annotations().size(), 1u);
    const auto& text = std::get<TextAnnotation>(model.annotations()[0]);
    EXPECT_EQ(text.string, "Hello");
    EXPECT_EQ(text.color, QColor(Qt::blue));
    EXPECT_EQ(model.strokeColor, QColor(Qt::blue));
}

TEST_F(EditorTest, EscapePutsTheToolDownThenClosesAskingAboutEdits) {
    struct Case {
        const char* name;
        bool edit;
        // The index of the button the scripted prompt presses, 1 for cancelling and 2 for not
        // saving. Without a value, no prompt may appear at all.
        std::optional<int> answer;
        bool closes;
    };
    const Case cases[] = {
        {"nothing unsaved", false, std::nullopt, true},
        {"edits, cancel", true, 1, false},
        {"edits, don't save", true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompts live as long as the test, so alerts recorded by the previous case would
        // otherwise be counted again.
        prompts.alerts.clear();
        EditorWindowController* editor = open();
        ASSERT_TRUE(editor);
        if (c.edit) penStroke(*editor);
        if (c.answer) prompts.alertAnswers.push_back(*c.answer);
        editor->toggleTool(EditorTool::draw);
        // The first Escape has a tool to put down, so it must neither close the window nor ask
        // anything, even with unsaved edits. The queued answer stays unused until the second
        // Escape.
        QTest::keyClick(editor->window(), Qt::Key_Escape);
        EXPECT_EQ(editor->canvas().model().activeTool, EditorTool::none);
        EXPECT_TRUE(isOpen(editor));
        EXPECT_TRUE(prompts.alerts.empty());

        const QPointer<QWidget> window = editor->window();
        QTest::keyClick(editor->window(), Qt::Key_Escape);
        EXPECT_EQ(isOpen(editor), !c.closes);
        EXPECT_EQ(prompts.alerts.size(), c.answer ? 1u : 0u);
        // A closed window is deleted later, through an event that waits for the event loop.
        // Sending the pending deletions by hand makes the guarded pointer empty now, so the next
        // line can check it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.isNull(), c.closes);
        // The cancelled case leaves its editor open, and it must not carry over into the next
        // round.
        EditorWindowController::discardAll();
    }
}

TEST_F(EditorTest, CtrlZUndoesTheNewestEdit) {
    EditorWindowController* editor = open();
    ASSERT_TRUE(editor);
    penStroke(*editor);
    QTest::keyClick(editor->window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(editor->canvas().model().annotations().empty());
}

TEST_F(EditorTest, CopyPutsTheFlattenedImageWithTheTypedTextOnTheClipboard) {
    EditorWindowController* editor = open();
    ASSERT_TRUE(editor);
    EditorCanvasModel& model = editor->canvas().model();
    editor->toggleTool(EditorTool::text);
    model.pointerDown({30, 40});
    model.setActiveText("Hi");
    // Cleared after the typing, so only the commit made by copyEdited can set it again. That is
    // what the check on hasUnsavedChanges below relies on.
    editor->saveFlow().document().hasUnsavedChanges = false;  // as if saved before typing

    editor->copyEdited();
    EXPECT_FALSE(model.activeTextField());
    ASSERT_EQ(model.annotations().size(), 1u);
    EXPECT_EQ(clipboard.writes, 1);
    EXPECT_EQ(clipboard.image, model.flattenedImage());
    // Both sides get the same format first; otherwise a mere difference in format would make them
    // unequal and the check would prove nothing about the text.
    EXPECT_NE(clipboard.image.convertToFormat(QImage::Format_RGB32),
              model.baseImage().convertToFormat(QImage::Format_RGB32));  // the text is in it
    EXPECT_EQ(editor->statusText(), "Copied edited image.");
    EXPECT_TRUE(editor->saveFlow().document().hasUnsavedChanges);
    EXPECT_TRUE(saved.empty());  // copying saves nothing
}

TEST_F(EditorTest, FrameButtonsKeepOrReplaceTheGradientAndTheCopyIsFramed) {
    EditorWindowController* first = open("a.png");
    EditorWindowController* second = open("b.png");
    ASSERT_TRUE(first && second);
    // The same seed makes both generators draw the same sequence, so simply switching the second
    // frame on would also pick the first one's preset. This gives the later comparison with picked
    // its meaning.
    first->canvas().model().gradientGenerator.seed(7);
    second->canvas().model().gradientGenerator.seed(7);

    first->frameButton()->click();
    EXPECT_TRUE(first->frameButton()->isOn());
    const auto picked = first->canvas().model().currentGradientIndex();
    ASSERT_TRUE(picked);
    EXPECT_EQ(first->scrollArea().frameGradient(), first->canvas().model().currentGradient());
    QCoreApplication::processEvents();
    // On screen the gradient shows in the card's margin too, not only around the canvas.
    const QImage shown = first->scrollArea().grab().toImage();
    // Three pixels in from the canvas's corner is still the frame's margin and not the picture, so
    // the gradient must show there instead of the plain window colour.
    const QPoint margin = first->canvas().geometry().topLeft() + QPoint(3, 3);
    EXPECT_NE(shown.pixel(margin), CenteringScrollArea::windowColor().rgb());
    first->frameButton()->click();
    EXPECT_FALSE(first->frameButton()->isOn());
    EXPECT_EQ(first->scrollArea().frameGradient(), std::nullopt);
    first->frameButton()->click();
    EXPECT_EQ(first->canvas().model().currentGradientIndex(), picked);  // kept

    // "Randomize gradient" with the frame off: on, with another preset than the switch-on drew.
    second->regenerateFrame();
    EXPECT_TRUE(second->canvas().model().isFrameMode());
    EXPECT_TRUE(second->frameButton()->isOn());
    ASSERT_TRUE(second->canvas().model().currentGradientIndex());
    EXPECT_NE(second->canvas().model().currentGradientIndex(), picked);
    EXPECT_TRUE(second->saveFlow().document().hasUnsavedChanges);

    // The copy: gradient in the corners, the screenshot's own pixels on the card.
    second->copyEdited();
    const QImage copied = clipboard.image.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.size(), QSize(512, 412));  // 400 × 300 plus 56 on every side
    // The expected background is painted with the same function over the full size of the copy,
    // which gives reference colours for any preset the generator picks.
    QImage gradient(copied.size(), QImage::Format_RGB32);
    {
        QPainter painter(&gradient);
        drawGradientBackground(painter, *second->canvas().model().currentGradient(), QRectF(gradient.rect()));
    }
    for (QPoint corner : {QPoint(1, 1), QPoint(510, 1), QPoint(1, 410), QPoint(510, 410)}) {
        const QRgb got = copied.pixel(corner), expected = gradient.pixel(corner);
        // The differences of the three channels are added up, and 6 in all leaves room for
        // rounding between the two paintings.
        EXPECT_LE(std::abs(qRed(got) - qRed(expected)) + std::abs(qGreen(got) - qGreen(expected)) +
                      std::abs(qBlue(got) - qBlue(expected)),
                  6)
            << corner.x() << "," << corner.y();
    }
    const QImage shot = checkerboard(400, 300, 20);
    // Compares only the inside of the card, 40 away from each of its edges, which leaves 320 × 220
    // of the 400 × 300. The offset of 56 is the margin in the copy.
    EXPECT_EQ(copied.copy(56 + 40, 56 + 40, 320, 220), shot.copy(40, 40, 320, 220));

    // The canvas is fitted again once the gradient changed: the framed card fits the area.
    QCoreApplication::processEvents();
    const QSizeF area(second->scrollArea().size());
    // The tighter direction decides, and a card that fits is never enlarged. An area of 256 × 412,
    // for example, would give 0.5 because of its width.
    EXPECT_NEAR(second->canvas().magnification(), std::min({1.0, area.width() / 512, area.height() / 412}), 0.001);
}

TEST_F(EditorTest, ZoomStepsResetAndAResizeFitsAgain) {
    EditorWindowController* editor = open("wide.png", whiteImage(3000, 2000));
    ASSERT_TRUE(editor);
    EditorCanvasView& canvas = editor->canvas();
    const double fitted = canvas.magnification();
    const QSizeF area(editor->scrollArea().size());
    EXPECT_NEAR(fitted, std::min(area.width() / 3000, area.height() / 2000), 1e-9);

    editor->zoomIn();
    editor->zoomIn();
    // Each step multiplies by 1.25, so two steps in and one out leave 1.25 times the fitted scale.
    EXPECT_NEAR(canvas.magnification(), fitted * 1.25 * 1.25, 1e-9);
    editor->zoomOut();
    EXPECT_NEAR(canvas.magnification(), fitted * 1.25, 1e-9);
    editor->window()->resize(editor->window()->size() + QSize(40, 30));
    QCoreApplication::processEvents();
    const QSizeF resized(editor->scrollArea().size());
    // Resizing the window discards the zoom chosen by hand and fits the picture to the new area.
    EXPECT_NEAR(canvas.magnification(), std::min(resized.width() / 3000, resized.height() / 2000), 1e-9);

    // Forty steps multiply by more than 7000, so the limit of 8 is reached from whatever scale the
    // window happened to fit.
    for (int i = 0; i < 40; ++i) editor->zoomIn();
    EXPECT_EQ(canvas.magnification(), 8);
    editor->zoomReset();
    // Measured against the viewport, unlike the two fits above, which use the whole area: scroll
    // bars take their room from the viewport.
    const QSizeF viewport(editor->scrollArea().viewport()->size());
    EXPECT_NEAR(canvas.magnification(), std::min(viewport.width() / 3000, viewport.height() / 2000), 1e-9);

    EditorWindowController* small = open("small.png", whiteImage(200, 100));
    ASSERT_TRUE(small);
    small->zoomIn();
    small->zoomReset();
    EXPECT_EQ(small->canvas().magnification(), 1);  // a small shot at 1, never larger
}

TEST_F(EditorTest, ZoomKeepsTheMiddleOfTheVisiblePart) {
    EditorWindowController* editor = open("wide.png", whiteImage(3000, 2000));
    ASSERT_TRUE(editor);
    editor->canvas().setMagnification(1);
    // Lets the scroll bars learn the new canvas size. A scroll bar cuts values to its range, so
    // setting 1000 and 600 too early could end up somewhere else.
    QCoreApplication::processEvents();
    // The canvas point in the centre of the viewport. Scrolling gives the canvas a negative
    // position: at (-1000, -600) with a 900 × 500 viewport and magnification 1, the centre is (450
    // + 1000, 250 + 600), or (1450, 850).
    const auto middle = [&] {
        const QSize viewport = editor->scrollArea().viewport()->size();
        return (QPointF(viewport.width() / 2.0, viewport.height() / 2.0) - QPointF(editor->canvas().pos())) /
               editor->canvas().magnification();
    };
    editor->scrollArea().horizontalScrollBar()->setValue(1000);
    editor->scrollArea().verticalScrollBar()->setValue(600);
    const QPointF before = middle();
    editor->zoomIn();
    // Scroll bars hold whole numbers, so the centre can shift by a fraction of a pixel.
    EXPECT_NEAR(middle().x(), before.x(), 1);
    EXPECT_NEAR(middle().y(), before.y(), 1);
}

TEST_F(EditorTest, UploadSavesFirstAndPostsOnlyAfterASuccessfulSave) {
    EditorWindowController* editor = open();
    ASSERT_TRUE(editor);
    penStroke(*editor);
    const fs::path shot = folder / "shot.png";

    // The share menu: one item, 4 points under its button.
    editor->openShareMenu();
    QMenu* menu = editor->shareMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* upload = menu->actions().front();
    EXPECT_EQ(upload->text(), "Upload to cloud");
    EXPECT_FALSE(upload->icon().isNull());
    // The button is 40 high, so 44 below its top is the gap of 4.
    EXPECT_EQ(menu->pos().y(), editor->shareButton()->mapToGlobal(QPoint(0, 44)).y());

    // Without write permission the save has to fail. The upload must then stop: an alert, no
    // request posted, the edits still unsaved and no \"Uploading…\" in the status line.
    fs::permissions(shot, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    upload->trigger();
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message, "Could not save image");
    EXPECT_TRUE(uploads.empty());
    EXPECT_TRUE(editor->saveFlow().document().hasUnsavedChanges);
    EXPECT_NE(editor->statusText(), "Uploading…");

    fs::permissions(shot, fs::perms::owner_write, fs::perm_options::add);
    editor->uploadCurrentEdit();
    // Still the one alert from the failed attempt; the second attempt adds none.
    EXPECT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(editor->statusText(), "Uploading…");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, shot.string());
    EXPECT_EQ(uploads[0], editor->capture());
    // One announcement for two attempts, so the failed save announced nothing.
    EXPECT_EQ(saved.size(), 1u);
    // The file on disk already holds the edit when the request is out, since an upload hands over
    // only the path of the capture.
    EXPECT_EQ(QImage(QString::fromStdString(shot.string())).convertToFormat(QImage::Format_RGB32),
              editor->canvas().model().flattenedImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(EditorTest, MessagesOfTheCanvasPassButCopyAndUploadStayUntilTheNextEdit) {
    EditorWindowController* editor = open();
    ASSERT_TRUE(editor);
    const QString saved = "Saved on this computer · shot.png", unsaved = "Unsaved changes · shot.png";
    editor->showStatusMessage("Nothing to recognise.");
    clock.advance(2.3);
    EXPECT_EQ(editor->statusText(), "Nothing to recognise.");
    // The clock moves only when told to. After 2.3 the message is still there and at 2.5 it is
    // gone, so its time runs out in between.
    clock.advance(0.2);
    EXPECT_EQ(editor->statusText(), saved);

    // Shown while a canvas message would still return to the document's state: neither does.
    struct Step {
        const char* message;
        std::function<void()> run;
    };
    const Step steps[] = {{"Copied edited image.", [&] { editor->copyEdited(); }},
                          {"Uploading…", [&] { editor->uploadCurrentEdit(); }}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.message);
        editor->showStatusMessage("Nothing to recognise.");
        // One unit in, the canvas message still has its return to the document's state pending.
        // The 60 that pass after the step would let it fire, so the step has to cancel it.
        clock.advance(1);
        step.run();
        EXPECT_EQ(editor->statusText(), step.message);
        clock.advance(60);
        EXPECT_EQ(editor->statusText(), step.message);
        // An edit is what ends a lasting message. In the first round it also leaves unsaved
        // changes behind, so the upload in the second round has something to save.
        penStroke(*editor);
        EXPECT_EQ(editor->statusText(), unsaved);
    }
    EXPECT_EQ(uploads.size(), 1u);
}

TEST_F(EditorTest, TwoWindowsOfOneFileStayIndependent) {
    EditorWindowController* first = open();
    ASSERT_TRUE(first);
    // Opening the same capture again gives a second window instead of bringing the first one
    // forward.
    EditorWindowController* second = EditorWindowController::show(first->capture());
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(EditorWindowController::windows(), (std::vector{first, second}));

    penStroke(*first);
    EXPECT_TRUE(second->canvas().model().annotations().empty());
    EXPECT_FALSE(second->saveFlow().document().hasUnsavedChanges);
    // Writes the file both windows were opened from. The second keeps its own picture and state
    // and is neither reloaded nor marked as changed.
    first->saveEdited();
    EXPECT_FALSE(first->saveFlow().document().hasUnsavedChanges);
    EXPECT_TRUE(second->canvas().model().annotations().empty());
    EXPECT_EQ(second->statusText(), "Saved on this computer · shot.png");

    // The quit question asks each in turn, and the second's Cancel keeps the edits of both.
    penStroke(*second);
    // One answer, 1 for Cancel, is enough: the first editor was just saved and is passed over
    // without a question.
    prompts.alertAnswers = {1};
    EXPECT_FALSE(EditorWindowController::confirmClosingEditors());
    EXPECT_EQ(prompts.alerts.size(), 1u);  // the first had nothing unsaved
    EXPECT_EQ(EditorWindowController::windows().size(), 2u);

    // Closes without asking, because nothing is unsaved in the first editor, and must leave the
    // second one open with its edit.
    first->closeWindow();
    EXPECT_EQ(EditorWindowController::windows(), std::vector{second});
}

TEST_F(EditorTest, ExtractedTextGoesToTheClipboardAndTheStatusLine) {
    EditorWindowController* editor = open();
    ASSERT_TRUE(editor);
    editor->toggleTool(EditorTool::ocr);
    // Goes straight to the model, so the points are canvas units whatever scale the window fitted.
    drag(editor->canvas().model(), EditorTool::ocr, {{10, 10}, {200, 100}});
    // Set during the drag itself, before the event loop runs again, so it can be checked without
    // waiting.
    EXPECT_EQ(editor->statusText(), "Extracting text…");
    // The line may fall back to the document's state first when the worker is slow to start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->statusText() == "Copied extracted text."; }, 60000));
    // The text arrives on the clipboard passed in through the services, with its lines joined by a
    // line break.
    EXPECT_EQ(clipboard.text, "Invoice\n2024-117");
}
