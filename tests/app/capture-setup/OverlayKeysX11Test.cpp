// The keys of the selection overlay on a real X server with no window manager, typed with XTest
// while another client has the keyboard focus: Escape and "." cancel, Return and Enter confirm a
// settled selection, in screenshot overlays and in recording overlays with the island or the aspect
// sheet. And an overlay opened while another client still holds the keyboard (a global hot key whose
// keys are down) takes it as soon as it is free.
#include "app/capture-setup/SelectionOverlayController.h"
#include "app/capture-setup/SelectionOverlayView.h"

#include "support/FakeInput.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brimlark;
using brimlark::testing::FakeInput;
using Outcome = SelectionOverlayController::Outcome;

namespace {

constexpr int kDeadlineMs = 30000;  // generous: only a key that never arrives runs into it

using Keys = std::vector<std::vector<const char*>>;  // combinations typed one after the other

struct Case {
    const char* name;
    SelectionMode mode;
    RecordingOverlayStyle style;
    bool showButtons;
    bool settle;  // drag out a selection before typing
    Keys keys;
    bool confirms;  // else the overlay ends cancelled
};

SelectionOverlayController::BeginOptions optionsFor(const Case& c) {
    SelectionOverlayController::BeginOptions options;
    options.mode = c.mode;
    options.style = c.style;
    options.showButtons = c.showButtons;
    if (c.mode == SelectionMode::recording) options.initialOptions = RecordingOptions{};
    return options;
}

void type(FakeInput& input, const Keys& keys) {
    for (const auto& combination : keys) {
        if (combination.size() == 1) input.tap({combination[0]});
        else input.tap({combination[0], combination[1]});
    }
}

class OverlayKeysX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    }

    // Opens an overlay with the pointer on the primary screen; false when it never showed.
    bool open(const SelectionOverlayController::BeginOptions& options) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        input.moveTo(screen.x() + 50, screen.y() + 50);
        outcomes.clear();
        overlay.begin(options, [this](std::optional<Outcome> outcome) { outcomes.push_back(std::move(outcome)); });
        return overlay.window() && QTest::qWaitForWindowExposed(overlay.window(), kDeadlineMs);
    }
    // Typing waits until the overlay holds the keyboard, as a user's first key comes after it showed.
    bool overlayHoldsKeyboard() {
        return QTest::qWaitFor([&] { return input.keyboardHeldElsewhere(); }, kDeadlineMs);
    }

    // A 640 × 360 selection from (200, 200), settled with its row or sheet shown.
    bool settle() {
        input.moveTo(200, 200);
        input.button(1, true);
        input.moveTo(500, 400);
        input.moveTo(840, 560);
        input.button(1, false);
        return QTest::qWaitFor([&] { return overlay.view() && overlay.view()->model().pendingRect(); }, kDeadlineMs);
    }

    FakeInput input;
    SelectionOverlayController overlay;
    std::vector<std::optional<Outcome>> outcomes;
};

TEST_F(OverlayKeysX11, EscapeAndPeriodCancelReturnConfirmsWhileAnotherClientHasTheFocus) {
    using M = SelectionMode;
    using S = RecordingOverlayStyle;
    const Case cases[] = {
        {"Escape, nothing selected", M::screenshot, S::classicIsland, false, false, {{"Escape"}}, false},
        {"period", M::screenshot, S::classicIsland, false, false, {{"period"}}, false},
        {"Ctrl+period", M::screenshot, S::classicIsland, false, false, {{"Control_L", "period"}}, false},
        {"Return without a selection does nothing", M::screenshot, S::classicIsland, false, false,
         {{"a"}, {"Return"}, {"Escape"}}, false},
        {"Escape with the Capture row", M::screenshot, S::classicIsland, true, true, {{"Escape"}}, false},
        {"Return with the Capture row", M::screenshot, S::classicIsland, true, true, {{"Return"}}, true},
        {"keypad Enter with the Capture row", M::screenshot, S::classicIsland, true, true, {{"KP_Enter"}}, true},
        {"Escape with the island", M::recording, S::classicIsland, false, true, {{"Escape"}}, false},
        {"Return with the island", M::recording, S::classicIsland, false, true, {{"Return"}}, true},
        {"Escape with the aspect sheet", M::recording, S::aspectSheet, false, true, {{"Escape"}}, false},
        {"Return with the aspect sheet", M::recording, S::aspectSheet, false, true, {{"Return"}}, true},
        {"period with the aspect sheet", M::recording, S::aspectSheet, false, true, {{"period"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.focusOwnWindow();  // the user was typing in another application
        ASSERT_TRUE(open(optionsFor(c)));
        if (c.settle) {
            ASSERT_TRUE(settle());
        }
        ASSERT_TRUE(overlayHoldsKeyboard()) << "the overlay never took the keyboard";
        type(input, c.keys);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, kDeadlineMs)) << "the keys never arrived";
        ASSERT_EQ(outcomes.size(), 1u);
        if (c.confirms) {
            ASSERT_TRUE(outcomes.front());
            EXPECT_EQ(outcomes.front()->rect, (CaptureRect{200, 200, 640, 360}));
            EXPECT_EQ(outcomes.front()->recordingOptions.has_value(), c.mode == M::recording);
        } else {
            EXPECT_FALSE(outcomes.front());
        }
        EXPECT_FALSE(overlay.window());
    }
}

TEST_F(OverlayKeysX11, AnOverlayOpenedWhileTheKeyboardIsHeldTakesItWhenFree) {
    input.grabKeyboard();  // the hot key that opened the overlay is still down
    SelectionOverlayController::BeginOptions options;
    ASSERT_TRUE(open(options));
    input.ungrabKeyboard();
    input.focusOwnWindow();
    ASSERT_TRUE(overlayHoldsKeyboard()) << "the overlay never took the keyboard";
    input.tap({"Escape"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, kDeadlineMs)) << "the Escape never arrived";
    EXPECT_EQ(outcomes, std::vector<std::optional<Outcome>>{std::nullopt});
}

} // namespace
