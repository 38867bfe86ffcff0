// The overlay controller and its view on Qt's offscreen platform: one outcome per overlay, the
// keys that cancel, confirming by dragging and pressing the row's buttons, and the retired window.
#include "app/capture-setup/SelectionOverlayController.h"
#include "app/capture-setup/SelectionOverlayView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimlark;
using Outcome = SelectionOverlayController::Outcome;

namespace {

// Drives the overlay controller with Qt events on the offscreen platform and checks what its
// completion is given. A recorder collects the outcomes; its callback holds a pointer to it, so it
// must be alive whenever an overlay ends. The tests begin an overlay, end it by a key, a drag, a
// button, a commit or a direct finish, and count the outcomes, since one begin may report only
// once. Mouse positions and the outcome's rectangle count from the top, whereas initial and
// current rectangles count from the bottom.
struct Recorder {
    std::vector<std::optional<Outcome>> outcomes;
    SelectionOverlayController::Completion completion() {
        return [this](std::optional<Outcome> outcome) { outcomes.push_back(std::move(outcome)); };
    }
};

// Leaves the mode, the style and the initial rectangle at their defaults.
SelectionOverlayController::BeginOptions screenshot(bool showButtons = false) {
    SelectionOverlayController::BeginOptions options;
    options.showButtons = showButtons;
    return options;
}

int screenHeight() { return QGuiApplication::primaryScreen()->geometry().height(); }

void drag(QWidget* view, QPoint from, QPoint to) {
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    // The move is built by hand so that it carries the left button as held; sendEvent delivers it
    // before the release below is sent.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
}

TEST(SelectionOverlayController, EveryBeginEndsExactlyOnce) {
    SelectionOverlayController controller;
    Recorder first, second;
    controller.begin(screenshot(), first.completion());
    ASSERT_TRUE(controller.window());
    // Kept because the next begin replaces the controller's window; the old one can still be asked
    // below, as it is closed only a second later.
    KeyableBorderlessWindow* firstWindow = controller.window();
    controller.begin(screenshot(), second.completion());
    EXPECT_EQ(first.outcomes, std::vector<std::optional<Outcome>>{std::nullopt});
    EXPECT_FALSE(firstWindow->isVisible());
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->level(), OverlayLevel::screenSaver);

    controller.finish(std::nullopt);
    // Nothing is open any more, so this outcome is dropped and the second recorder keeps its one
    // empty entry.
    controller.finish(Outcome{});
    EXPECT_EQ(second.outcomes, std::vector<std::optional<Outcome>>{std::nullopt});
    EXPECT_EQ(first.outcomes.size(), 1u);
    EXPECT_FALSE(controller.window());

    // The ended windows are closed a second later.
    EXPECT_EQ(controller.retiredWindowCount(), 2u);
    // The wait keeps Qt's event loop running, which the delayed closing needs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.retiredWindowCount() == 0; }, 5000));
}

TEST(SelectionOverlayController, EscapeAndPeriodCancelButOtherKeysDoNot) {
    struct Case {
        Qt::Key key;
        const char* text;
        bool cancels;
    };
    for (const Case& c : std::vector<Case>{{Qt::Key_Escape, "", true}, {Qt::Key_Period, ".", true}, {Qt::Key_A, "a", false}}) {
        SelectionOverlayController controller;
        Recorder recorder;
        controller.begin(screenshot(), recorder.completion());
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
        QCoreApplication::sendEvent(controller.view(), &press);
        EXPECT_EQ(recorder.outcomes.size(), c.cancels ? 1u : 0u) << c.text;
        if (c.cancels) {
            EXPECT_FALSE(recorder.outcomes.front());
        }
        // Ends the overlay the letter left open and reports nothing new after a cancel, so both
        // ways give one outcome. The recorder, declared after the controller, is destroyed first,
        // so no overlay should still hold its callback by then.
        controller.finish(std::nullopt);
        EXPECT_EQ(recorder.outcomes.size(), 1u);
    }
}

TEST(SelectionOverlayController, ADragConfirmsAScreenshotAtOnceInDisplayPoints) {
    SelectionOverlayController controller;
    Recorder recorder;
    controller.begin(screenshot(), recorder.completion());
    // Qt's y-down positions: the capture rectangle comes out the same, the y flip undone.
    drag(controller.view(), {100, 100}, {740, 460});
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    ASSERT_TRUE(recorder.outcomes.front());
    // In the view's space the rectangle's top is at h - 100 for a screen h high; taking that from
    // h again gives 100, whatever the height.
    EXPECT_EQ(recorder.outcomes.front()->rect, (CaptureRect{100, 100, 640, 360}));
    EXPECT_FALSE(recorder.outcomes.front()->recordingOptions);
}

TEST(SelectionOverlayController, TheButtonRowConfirmsOrCancels) {
    for (const bool confirm : {true, false}) {
        SelectionOverlayController controller;
        Recorder recorder;
        controller.begin(screenshot(true), recorder.completion());
        SelectionOverlayView* view = controller.view();
        drag(view, {100, 100}, {740, 460});
        // With the buttons shown, the release only settles the selection.
        ASSERT_TRUE(recorder.outcomes.empty());
        ASSERT_TRUE(view->confirmButton());
        EXPECT_EQ(view->confirmButton()->text(), "Capture");
        // Below the selection: its bottom edge is at y 460 (Qt), the row 12 under it.
        EXPECT_EQ(view->confirmButton()->parentWidget()->y(), 472);
        (confirm ? view->confirmButton() : view->cancelButton())->click();
        ASSERT_EQ(recorder.outcomes.size(), 1u);
        EXPECT_EQ(recorder.outcomes.front().has_value(), confirm);
        if (confirm) {
            EXPECT_EQ(recorder.outcomes.front()->rect, (CaptureRect{100, 100, 640, 360}));
        }
    }
}

TEST(SelectionOverlayController, CommitFromOutsideAndTheUsableSize) {
    const double h = screenHeight();
    struct Case {
        Rect initial;
        bool usable;
    };
    for (const Case& c : std::vector<Case>{{{100, 200, 8, 8}, true}, {{100, 200, 8, 7.9}, false}}) {
        SelectionOverlayController controller;
        Recorder recorder;
        // Two different sizes show which options arrive: those given to the commit, 222, win over
        // the initial 111.
        RecordingOptions initial, override;
        initial.webcamSize = 111;
        override.webcamSize = 222;
        SelectionOverlayController::BeginOptions options;
        options.mode = SelectionMode::recording;
        options.style = RecordingOverlayStyle::hudControlled;
        options.initialOptions = initial;
        options.initialRect = c.initial;
        controller.begin(options, recorder.completion());
        EXPECT_EQ(controller.window()->level(), OverlayLevel::floating);
        EXPECT_EQ(controller.hasUsableSelection(), c.usable);
        EXPECT_EQ(controller.currentScreenRect(), c.initial.standardized());  // offscreen: one screen at 0, 0
        // The commit goes through for the 8 by 7.9 selection as well, so testing for a usable size
        // is left to the caller.
        controller.commitCurrentRect(override);
        ASSERT_EQ(recorder.outcomes.size(), 1u);
        EXPECT_EQ(recorder.outcomes.front()->recordingOptions, override);
        // For a whole h, h - 207.9 rounds to h - 208, the same as in the 8 by 8 case.
        EXPECT_EQ(recorder.outcomes.front()->rect.y, std::round(h - c.initial.maxY()));
    }
    // Without a selection nothing happens and the overlay stays.
    SelectionOverlayController controller;
    Recorder recorder;
    controller.begin(screenshot(), recorder.completion());
    controller.commitCurrentRect(std::nullopt);
    EXPECT_TRUE(recorder.outcomes.empty());
    EXPECT_FALSE(controller.hasUsableSelection());
    controller.finish(std::nullopt);
}

} // namespace
