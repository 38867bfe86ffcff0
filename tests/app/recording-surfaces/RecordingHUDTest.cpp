// The recording HUD offscreen, on a fake clock with a fake microphone meter.

#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include "RecordingCore/RecorderProtocol.h"
#include "app/controls/CaptureExclusion.h"
#include "app/controls/HUDPopover.h"
#include "app/controls/ReduceMotion.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/ControlsTestSupport.h"

#include <QAbstractAnimation>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace brimlark;

namespace {

using Mode = RecordingHUD::Mode;

// Remembers what the HUD asked of it; the test plays the level reports.
class FakeMeter final : public MicrophoneLevelMonitor {
public:
    // The fixture and each FakeMeter share one Log, so a test can still read it once the HUD owns
    // the meter, and even after the HUD has been destroyed.
    struct Log {
        std::vector<std::string> starts;
        int stops = 0;
        Report report;
    };
    explicit FakeMeter(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    void start(const std::string& deviceID, Report report) override {
        m_log->starts.push_back(deviceID);
        m_log->report = std::move(report);
    }
    // Dropping the report is what lets a test see that the meter stopped: meter->report then tests
    // false. A copy taken beforehand still works and stands for a report already on its way.
    void stop() override {
        ++m_log->stops;
        m_log->report = nullptr;
    }

private:
    std::shared_ptr<Log> m_log;
};

// Dots are compared with this colour for exact equality, so it has to match the colour that the
// level control gives a lit dot. A different shade would make litDots return 0.
const QColor lit = QColor::fromRgbF(0.36f, 0.85f, 0.42f, 1.0f);
int litDots(const AudioLevelControl* control) {
    const auto& dots = control->dots();
    return static_cast<int>(std::count(dots.begin(), dots.end(), lit));
}

// Each test builds its own HUD from make() and reads the effects back from calls, meter and clock.
// The HUDs are locals of the test body, so they are gone before TearDown runs and before these
// members are destroyed.
class RecordingHUDTest : public ::testing::Test {
protected:
    // Builds a HUD whose callbacks each append their name to calls, with a bool argument written
    // into the text, as in "onMicToggled(false)". Microphone and system audio start on and the
    // camera off unless the test says otherwise. Every HUD gets a new FakeMeter, but they all
    // write to the same log.
    std::unique_ptr<RecordingHUD> make(Mode mode, bool mic = true, bool system = true, bool camera = false) {
        RecordingHUD::Callbacks callbacks;
        const auto log = [this](std::string call) { calls.push_back(std::move(call)); };
        // The inner lambda copies log and name because it runs long after make() has returned.
        // Capturing them by reference would leave it reading dead locals.
        const auto flag = [log](std::string name) {
            return [log, name](bool value) { log(name + "(" + (value ? "true" : "false") + ")"); };
        };
        callbacks.onStartCapture = [log] { log("onStartCapture"); };
        callbacks.onCancelIdle = [log] { log("onCancelIdle"); };
        callbacks.onStopTapped = [log] { log("onStopTapped"); };
        callbacks.onHideTapped = [log] { log("onHideTapped"); };
        callbacks.onMicToggled = flag("onMicToggled");
        // The anchor is recorded only as null or not null. A missing anchor changes the text, so
        // the comparison with the plain name fails.
        callbacks.onMicDeviceMenu = [log](QWidget* anchor) { log(anchor ? "onMicDeviceMenu" : "onMicDeviceMenu(null)"); };
        callbacks.onSystemAudioToggled = flag("onSystemAudioToggled");
        callbacks.onCameraToggled = flag("onCameraToggled");
        callbacks.onCameraMenu = [log](QWidget* anchor) { log(anchor ? "onCameraMenu" : "onCameraMenu(null)"); };
        callbacks.onCursorHighlightToggled = flag("onCursorHighlightToggled");
        callbacks.onDrawModeToggled = flag("onDrawModeToggled");
        callbacks.onKeyComboIndicatorToggled = flag("onKeyComboIndicatorToggled");
        RecordingHUD::Services services;
        services.clock = &clock;
        services.monitor = std::make_unique<FakeMeter>(meter);
        return std::make_unique<RecordingHUD>(mode, mic, system, camera, std::move(callbacks), std::move(services));
    }
    // The presenter is reached through static calls, so a menu left open by a test would still be
    // there for the next one. Draining afterwards runs the remaining events while the clock and
    // the call list still exist.
    void TearDown() override {
        HUDPopoverPresenter::close();
        test::drainEvents();
    }
    // Runs what the report posted to the main thread.
    void report(float level) {
        // ASSERT_TRUE returns from this helper only, not from the test that called it. It keeps an
        // empty std::function from being called, which would throw.
        ASSERT_TRUE(meter->report);
        meter->report(level);
        test::drainEvents();
    }

    // The HUD gets a plain pointer to this clock, so the clock must outlive it. Time moves only
    // when a test calls advance().
    FakeSurfaceClock clock;
    std::shared_ptr<FakeMeter::Log> meter = std::make_shared<FakeMeter::Log>();
    std::vector<std::string> calls;
};

// Points inside each click zone.
const QPoint micIcon(20, 18), micChevron(44, 18), cameraIcon(10, 18), cameraChevron(32, 18), anywhere(2, 2);

} // namespace

// Each case compares the whole call list, so an extra callback fails as surely as a missing one.
// An empty list means that the clicks must reach nobody.
TEST_F(RecordingHUDTest, EachControlCallsItsCallbackWithTheWish) {
    struct Case {
        const char* name;
        Mode mode;
        std::function<void(RecordingHUD&)> act;
        std::vector<std::string> expected;
    };
    // A toggle reports the state the user wants, not the present one. With the defaults of make(),
    // the microphone and system audio are on and report false, while the camera is off and reports
    // true.
    const std::vector<Case> cases{
        {"record in idle", Mode::idle, [](RecordingHUD& h) { h.bar()->stopButton()->activate(); }, {"onStartCapture"}},
        {"stop in recording", Mode::recording, [](RecordingHUD& h) { h.bar()->stopButton()->activate(); }, {"onStopTapped"}},
        {"close", Mode::idle, [](RecordingHUD& h) { h.bar()->closeButton()->activate(); }, {"onCancelIdle"}},
        {"mic icon (on)", Mode::idle, [](RecordingHUD& h) { h.bar()->micControl()->click(micIcon); }, {"onMicToggled(false)"}},
        {"mic chevron", Mode::idle, [](RecordingHUD& h) { h.bar()->micControl()->click(micChevron); }, {"onMicDeviceMenu"}},
        {"mic chevron while recording", Mode::recording,
         [](RecordingHUD& h) { h.bar()->micControl()->click(micChevron); }, {}},
        {"system anywhere", Mode::recording, [](RecordingHUD& h) { h.bar()->sysAudioControl()->click(anywhere); },
         {"onSystemAudioToggled(false)"}},
        {"camera icon (off)", Mode::idle, [](RecordingHUD& h) { h.bar()->cameraControl()->click(cameraIcon); },
         {"onCameraToggled(true)"}},
        {"camera chevron", Mode::idle, [](RecordingHUD& h) { h.bar()->cameraControl()->click(cameraChevron); },
         {"onCameraMenu"}},
        {"camera while recording", Mode::recording,
         [](RecordingHUD& h) {
             // Both zones are clicked, since the icon and the chevron lead to different callbacks
             // and each must stay silent while recording.
             h.bar()->cameraControl()->click(cameraIcon);
             h.bar()->cameraControl()->click(cameraChevron);
         },
         {}},
        {"stopping", Mode::recording,
         [](RecordingHUD& h) {
             // The controls are clicked after setStopping(), so a second stop request or a late
             // audio toggle would show up in the list.
             h.setStopping();
             h.bar()->stopButton()->activate();
             h.bar()->micControl()->click(micIcon);
             h.bar()->sysAudioControl()->click(anywhere);
         },
         {}},
        {"preparing", Mode::idle,
         [](RecordingHUD& h) {
             // Five clicks come before the close button. The single expected entry shows that the
             // lock swallowed all five and left only cancelling open.
             h.lockForPreparation();
             h.bar()->stopButton()->activate();
             h.bar()->micControl()->click(micIcon);
             h.bar()->micControl()->click(micChevron);
             h.bar()->sysAudioControl()->click(anywhere);
             h.bar()->cameraControl()->click(cameraIcon);
             h.bar()->closeButton()->activate();  // the flow can still be cancelled
         },
         {"onCancelIdle"}},
        {"menu stop", Mode::recording,
         [](RecordingHUD& h) { std::get<HUDPopoverAction>(h.moreMenuEntries()[6].payload()).action(); },
         {"onStopTapped"}},
    };
    for (const auto& c : cases) {
        // The list is emptied before the HUD is built, so a callback fired during construction
        // would also count as an unexpected call.
        calls.clear();
        auto hud = make(c.mode);
        c.act(*hud);
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

// Takes one HUD from idle through recording and stopping and back to idle, because each step must
// undo or replace what the step before it set. The order of the blocks matters.
TEST_F(RecordingHUDTest, ModesSwitchLooksLocksAndTheTimer) {
    auto hud = make(Mode::idle);
    hud->show(true);
    HUDBarView* bar = hud->bar();
    EXPECT_FALSE(bar->closeButton()->isHidden());
    EXPECT_FALSE(hud->isTimerRunning());
    EXPECT_EQ(bar->timerLabel()->text(), "00:00");
    // Measured while the close button is still showing. It is the mark against which the row's
    // shorter recording layout is compared below.
    const int idleCloseRight = bar->closeButton()->geometry().right();

    hud->setMode(Mode::recording);
    EXPECT_TRUE(bar->stopButton()->isRecordingActive);
    EXPECT_TRUE(bar->closeButton()->isHidden());
    EXPECT_FALSE(bar->micControl()->menuEnabled);
    EXPECT_FALSE(bar->cameraControl()->isInteractive);
    EXPECT_EQ(bar->cameraControl()->toolTip(), "Choose your camera before recording.");
    EXPECT_EQ(hud->window()->width(), bar->width()) << "the window keeps its size";
    // Hiding a widget only posts a layout request, and no events are processed here. Without this
    // call the more button would still report its idle position.
    bar->layout()->activate();
    EXPECT_LT(bar->moreButton()->geometry().right(), idleCloseRight - 18) << "the row closes up";

    // 65.05 seconds is one minute and five seconds, with the fraction dropped. The extra 0.05
    // keeps the reading clear of the step between 01:04 and 01:05.
    clock.advance(65.05);
    EXPECT_EQ(bar->timerLabel()->text(), "01:05");

    // The audio state is the same in both calls and only the last argument changes from true to
    // false. The lock on the microphone therefore comes from the pending command and not from the
    // state itself.
    hud->applyAudioState(RecordingAudioState(true, false), true);
    EXPECT_FALSE(bar->micControl()->isInteractive) << "a command is pending";
    EXPECT_EQ(bar->micControl()->toolTip(), "Choose this input before recording.");
    hud->applyAudioState(RecordingAudioState(true, false), false);
    EXPECT_TRUE(bar->micControl()->isInteractive);
    EXPECT_FALSE(bar->sysAudioControl()->isInteractive) << "system audio is not available";
    EXPECT_EQ(bar->micControl()->toolTip(), "Mute or unmute microphone");

    hud->setStopping();
    EXPECT_EQ(bar->timerLabel()->text(), "Saving");
    EXPECT_FALSE(hud->isTimerRunning());
    // Another second passes to show that no leftover tick writes a time over "Saving".
    clock.advance(1);
    EXPECT_EQ(bar->timerLabel()->text(), "Saving");

    hud->setMode(Mode::idle);
    EXPECT_EQ(bar->timerLabel()->text(), "00:00");
    EXPECT_FALSE(bar->closeButton()->isHidden());
}

// The levels arrive at 0.05 s. At 1.00 s they are 0.95 s old and still shown, and at 1.15 s they
// are 1.10 s old and the dots go dark.
TEST_F(RecordingHUDTest, StaleLevelsFallToSilenceAfterOneSecond) {
    auto hud = make(Mode::recording);
    hud->show(false);
    clock.advance(0.05);
    // A level of 0.5 is above the highest threshold and lights three dots. A level of 0.2 is above
    // the middle one but not the highest and lights two.
    hud->applyLevels(0.5f, 0.2f);
    EXPECT_EQ(litDots(hud->bar()->micControl()), 3);
    EXPECT_EQ(litDots(hud->bar()->sysAudioControl()), 2);
    clock.advance(0.95);
    EXPECT_EQ(litDots(hud->bar()->micControl()), 3) << "one second has not passed";
    clock.advance(0.15);
    EXPECT_EQ(litDots(hud->bar()->micControl()), 0);
    EXPECT_EQ(litDots(hud->bar()->sysAudioControl()), 0);

    auto idle = make(Mode::idle);
    idle->applyLevels(0.9f, 0.9f);
    EXPECT_EQ(litDots(idle->bar()->micControl()), 0) << "recorder levels are ignored in idle mode";
}

// Follows the meter through everything that may start or stop it: the microphone switch, the
// device choice, the mode and the HUD's own end.
TEST_F(RecordingHUDTest, PreflightMeterRunsOnlyInIdleWithTheMicrophoneOn) {
    auto hud = make(Mode::idle, false);
    hud->show(false);
    EXPECT_TRUE(meter->starts.empty());
    hud->setMicrophone(true);
    hud->setMicrophoneDevice("usb-mic");
    // Turning the microphone on starts the meter with "default", and choosing a device starts it
    // again with the new ID. Showing the HUD with the microphone off added nothing before these
    // two.
    EXPECT_EQ(meter->starts, (std::vector<std::string>{"default", "usb-mic"}));
    report(0.5f);
    EXPECT_EQ(litDots(hud->bar()->micControl()), 3);

    hud->setMicrophone(false);
    EXPECT_FALSE(meter->report) << "stopped";
    // Index 2 is the bottom dot, the first to light and so the last to go dark. The fainter 0.06
    // white belongs to a control that is off; a silent one that is on uses 0.1.
    EXPECT_EQ(hud->bar()->micControl()->dots()[2], whiteAlpha(0.06)) << "cleared at once";

    hud->setMicrophone(true);
    // The copy is taken before the mode changes, because stopping the meter clears the one in the
    // log. Calling it later plays a report that was already under way.
    auto late = meter->report;
    hud->setMode(Mode::recording);
    late(0.9f);
    test::drainEvents();
    EXPECT_EQ(litDots(hud->bar()->micControl()), 0) << "a pre-flight level after the switch is ignored";
    const auto startsBefore = meter->starts.size();
    hud->refreshPreflightMeter();
    EXPECT_EQ(meter->starts.size(), startsBefore) << "recording mode only stops the meter";

    // A report that arrives after the HUD is gone reaches nothing.
    hud->setMode(Mode::idle);
    // Back in idle with the microphone still on, the meter is running again, so the log holds a
    // fresh report to copy.
    hud->refreshPreflightMeter();
    auto orphan = meter->report;
    ASSERT_TRUE(orphan);
    // This destroys the HUD and its meter, while orphan still holds the report. No expectation
    // follows: the test fails only if the call or the events it posts break on the missing HUD.
    hud.reset();
    orphan(0.7f);
    test::drainEvents();
}

TEST_F(RecordingHUDTest, EveryMoreMenuRowHasAnIconThatDraws) {
    auto hud = make(Mode::recording);
    int rows = 0;
    for (const auto& entry : hud->moreMenuEntries()) {
        const auto* action = std::get_if<HUDPopoverAction>(&entry.payload());
        // The list also has entries that are not actions. They carry no icon to check and are left
        // out of the count.
        if (!action) continue;
        ++rows;
        const QString symbol = action->symbol.value_or(QString());
        EXPECT_TRUE(isKnownSymbol(symbol)) << action->title.toStdString() << ": " << symbol.toStdString();
        EXPECT_FALSE(symbolPixmap(symbol, QSize(16, 16), Qt::white).isNull()) << action->title.toStdString();
    }
    // Without this count the test would pass on an empty menu, since the loop would check nothing.
    EXPECT_EQ(rows, 5);
}

TEST_F(RecordingHUDTest, MoreMenuShowsAndFlipsItsChecks) {
    auto hud = make(Mode::recording);
    // Asks the HUD for its entries on every call, so each result shows the checks as they stand at
    // that moment.
    const auto rows = [&] {
        std::vector<std::pair<QString, bool>> out;
        for (const auto& entry : hud->moreMenuEntries())
            if (const auto* action = std::get_if<HUDPopoverAction>(&entry.payload()))
                out.emplace_back(action->title, action->isSelected);
        return out;
    };
    using Rows = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(rows(), (Rows{{"Mouse clicks", false}, {"Drawing", false}, {"Show key combos", false},
                            {"Hide controls", false}, {"Stop recording", false}}));

    // The index counts every entry, including those that rows() skips. Entries 0 and 4 are not
    // actions, so the toggles are 1 to 3, hiding is 5 and stopping is 6. If the order shifts,
    // std::get throws on a non-action.
    const auto choose = [&](int index) { std::get<HUDPopoverAction>(hud->moreMenuEntries()[index].payload()).action(); };
    choose(1);
    choose(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"onCursorHighlightToggled(true)", "onKeyComboIndicatorToggled(true)"}));
    EXPECT_EQ(rows(), (Rows{{"Mouse clicks", true}, {"Drawing", false}, {"Show key combos", true},
                            {"Hide controls", false}, {"Stop recording", false}}));
    // choose() fetches the entries after this assignment, so the action sees drawing as on and
    // asks for false. A check remembered from earlier would ask for true.
    hud->drawModeOn = true;  // the shell turned drawing on by other means
    choose(2);
    EXPECT_EQ(calls.back(), "onDrawModeToggled(false)");

    // The window must be on screen first, or the later visibility check could not tell a hidden
    // HUD from one that was never shown.
    hud->show(false);
    choose(5);
    EXPECT_EQ(calls.back(), "onHideTapped");
    // Hiding makes the window fully transparent without closing it, so bringToFront() has only to
    // restore the alpha.
    EXPECT_EQ(hud->windowAlpha(), 0.0);
    EXPECT_TRUE(hud->window()->isVisible()) << "still in place";
    hud->bringToFront();
    EXPECT_EQ(hud->windowAlpha(), 1.0);

    // The more button opens the menu 236 wide above itself, left out of capture.
    hud->bar()->moreButton()->activate();
    QWidget* menu = HUDPopoverPresenter::current();
    // An assertion rather than an expectation, because the menu pointer is dereferenced below. The
    // menu is a window of its own and needs its own entry in the excluded list.
    ASSERT_NE(menu, nullptr);
    const auto excluded = CaptureExclusion::excludedWindowIds();
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), static_cast<std::uint32_t>(menu->winId())), excluded.end());
}

TEST_F(RecordingHUDTest, PulseRunsOnceAndNotWhenMotionIsReduced) {
    {
        // Declared before the HUD, so the setting is in force when the button is built and lasts
        // until the HUD is gone.
        ReduceMotionProvider::Override motion(false);
        auto hud = make(Mode::idle);
        StopRecordButton* button = hud->bar()->stopButton();
        EXPECT_FALSE(button->animations().isRunning(StopRecordButton::pulseAnimation));
        hud->setMode(Mode::recording);
        // The pointer is kept so that the later check can tell the same running animation from a
        // new one started in its place.
        QAbstractAnimation* pulse = button->animations().animation(StopRecordButton::pulseAnimation);
        ASSERT_NE(pulse, nullptr);
        EXPECT_TRUE(button->animations().isRunning(StopRecordButton::morphAnimation));
        // Three updates that leave the button's look unchanged: a plain refresh, a new audio state
        // and the mode it already has. None may start the pulse over.
        button->refresh();
        hud->applyAudioState(RecordingAudioState(true, true), false);
        hud->bar()->setMode(Mode::recording);
        EXPECT_EQ(button->animations().animation(StopRecordButton::pulseAnimation), pulse) << "never restarted";
        EXPECT_TRUE(button->animations().isRunning(StopRecordButton::pulseAnimation));
        hud->setStopping();
        EXPECT_FALSE(button->animations().isRunning(StopRecordButton::pulseAnimation));
    }
    {
        ReduceMotionProvider::Override motion(true);
        auto hud = make(Mode::idle);
        StopRecordButton* button = hud->bar()->stopButton();
        hud->setMode(Mode::recording);
        // 3.0 is the stop radius and 5.5 the record radius. No events run after setMode(), so the
        // drawn dot must have jumped there without the morph.
        EXPECT_EQ(button->drawnDotRadius(), 3.0) << "at once";
        EXPECT_TRUE(button->animations().runningNames().isEmpty());
    }
}

// Checks the window properties that let the HUD float above other windows without taking the focus
// or showing up in the recording.
TEST_F(RecordingHUDTest, WindowIsAPopUpLevelSurfaceLeftOutOfCapture) {
    auto hud = make(Mode::idle);
    hud->show(true);
    FloatingSurface* window = hud->window();
    EXPECT_EQ(window->property("windowLevel").toInt(), SurfaceLevel::popUpMenu);
    EXPECT_FALSE(window->isClickThrough());
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    const auto excluded = CaptureExclusion::excludedWindowIds();
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), static_cast<std::uint32_t>(window->winId())), excluded.end());
    EXPECT_EQ(window->height(), HUDBarView::barHeight);
    // The window pointer is read again after this call, so tearDown() has to hide the window and
    // leave the object alive while the HUD exists.
    hud->tearDown();
    EXPECT_FALSE(window->isVisible());
}
