// The recording configuration window and its sidebar offscreen, with a clock moved by hand,
// scripted alerts, device lists the test edits and a render it can hold: what construction copies,
// what each control reports, device changes, the coalesced and token-fenced preview, how the
// window goes away and what Start hands over.
#include "RecordingConfigFakes.h"

#include "app/capture-setup/LayoutPresetButton.h"
#include "app/capture-setup/RecordingConfigLayout.h"
#include "app/capture-setup/RecordingConfigSidebar.h"
#include "app/capture-setup/RecordingConfigWebcamPreview.h"
#include "app/capture-setup/WebcamPickers.h"
#include "app/controls/BrimlarkSlider.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/SettingsCard.h"
#include "app/core/NotificationCenter.h"
#include "app/recorder-client/RecordingInputDevices.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// The id 42 and the frame come back in the tests as the working options' windowID and as the
// selected capture rectangle. Both names are filled in, so the sidebar is expected to show
// "Editor" and not the title.
const RecordingConfigSource kSource{42, {100, 100, 800, 500}, "Editor", "notes.txt"};

// Counts what the window reports and keeps copies of the options it hands over, so they can be
// examined after the window has gone.
struct Fired {
    int starts = 0, backs = 0, changes = 0, settings = 0;
    std::vector<RecordingOptions> started;
    std::vector<RecordingOptions> presets;
    std::function<void()> presetFailure;

    // The callbacks point at this object, so it has to outlive the window. Assigning a fresh Fired
    // clears the counts but keeps the address, and callbacks handed out earlier go on counting
    // here.
    RecordingConfigCallbacks callbacks(bool withPreset = true) {
        RecordingConfigCallbacks c;
        c.onStart = [this](const RecordingOptions& o) {
            ++starts;
            started.push_back(o);
        };
        c.onBack = [this] { ++backs; };
        c.onChangeWindow = [this] { ++changes; };
        // Left out, onSavePreset stays an empty function, which is the case of a window that has
        // nowhere to save to.
        if (withPreset)
            c.onSavePreset = [this](const RecordingOptions& o) {
                // The failure runs before the options are stored, so a save that throws leaves no
                // entry in presets.
                if (presetFailure) presetFailure();
                presets.push_back(o);
            };
        return c;
    }
};

// These options take the full path: the enabled frame sends the preview through the render, and
// "mic-a" is in the fakes' microphone list, so reconciling leaves the microphone on.
RecordingOptions framedOptions() {
    RecordingOptions options;
    options.microphoneEnabled = true;
    options.microphoneDeviceId = "mic-a";
    options.frameStyle = FrameStyle::enabledDefault();
    options.webcamSize = 136;
    options.webcamPosition = "bottom-right";
    return options;
}

class RecordingConfig : public ::testing::Test {
protected:
    // The order matters. The window is closed first, then the gate is opened so that a held render
    // can end, then the loop runs until no window is shared. Deferred deletions are sent
    // explicitly because processEvents alone need not deliver them. The window is thus gone before
    // the fakes it points to. Tests with several rounds also call this between them, so it must
    // work with nothing open and run more than once.
    void TearDown() override {
        if (RecordingConfigWindow* open = RecordingConfigWindow::shared()) open->close();
        fakes.gate->release();
        settle([] { return !RecordingConfigWindow::shared(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The services hold pointers into the fixture's fakes, so a test can edit a device list or the
    // permission after this call and the window sees the change at its next query.
    RecordingConfigWindow* present(RecordingOptions options = framedOptions(), bool withPreset = true) {
        return RecordingConfigWindow::present(kSource, options, fired.callbacks(withPreset), fakes.services());
    }

    // Lets the coalescing timer run and waits for the preview to show `shown` renders.
    bool rendered(RecordingConfigWindow* window, int shown) {
        // Two kinds of time meet here: the coalescing timer runs on the fake clock and needs this
        // push, while the finished render arrives through the real event loop. `shown` counts from
        // the window's creation, so a second wait asks for 2, not 1.
        fakes.clock.advance(RecordingConfigWindow::coalescingDelay);
        return settle([&] { return window->shownRenders() >= shown; });
    }

    // Both members are destroyed only after TearDown has run, which is what keeps the window's
    // pointers to the clock, prompts and callbacks valid to its end.
    ConfigFakes fakes;
    Fired fired;
};

// The setup keeps a pointer to the prompts, so tests declare them before the sidebar and they are
// destroyed after it.
RecordingConfigSidebar::Setup sidebarSetup(RecordingOptions options, std::vector<AudioDevice> microphones,
                                           std::vector<CameraChoice> cameras, Prompts& prompts) {
    RecordingConfigSidebar::Setup setup;
    setup.options = std::move(options);
    setup.appName = "Editor";
    setup.microphones = std::move(microphones);
    setup.cameras = std::move(cameras);
    setup.prompts = &prompts;
    // Taking this from a temporary works only because the background functions capture nothing.
    // The device lists and the clock refer to the ConfigFakes object itself and would dangle after
    // this line.
    setup.backgrounds = ConfigFakes().services().backgrounds;
    return setup;
}

} // namespace

TEST_F(RecordingConfig, ConstructionFiresNothingAndCopiesTheReconciledOptions) {
    RecordingOptions options = framedOptions();
    // Neither stored device exists, though other microphones and a camera do. The window must fall
    // back to the default and switch both off, and not quietly record from another device.
    options.microphoneDeviceId = "unplugged-mic";
    options.webcamEnabled = true;
    options.webcamDeviceId = "unplugged-camera";
    fakes.cameras = {{"cam-1", "Desk Camera"}};
    RecordingConfigWindow* window = present(options);
    EXPECT_EQ(fired.starts + fired.backs + fired.changes, 0);
    const RecordingOptions& working = window->workingOptions();
    EXPECT_EQ(working.sourceKind, RecordingSourceKind::window);
    EXPECT_EQ(working.windowID, 42u);
    EXPECT_EQ(working.microphoneDeviceId, "default");
    EXPECT_FALSE(working.microphoneEnabled);
    EXPECT_EQ(working.webcamDeviceId, "default");
    EXPECT_FALSE(working.webcamEnabled);
    // The sidebar and the window each expose their own options. They have to agree from the start,
    // although no change has been reported yet.
    EXPECT_EQ(window->sidebar()->options(), working);
    EXPECT_EQ(RecordingConfigWindow::shared(), window);
    // The available area of 1440 by 900 reaches both caps of the content size, hence 1200 by 800.
    EXPECT_EQ(window->size(), QSize(1200, 800));
    EXPECT_EQ(window->sidebar()->sourceNameLabel()->text(), "Editor");
    // Plain text keeps a name that contains markup from being rendered as rich text.
    EXPECT_EQ(window->sidebar()->sourceNameLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(window->settingsButton()->isEnabled()) << "no settings opener: the gear is disabled";
    EXPECT_EQ(window->selectedCaptureRect(), (CaptureRect{100, 100, 800, 500}));
}

TEST(RecordingConfigSidebarTest, StoredDevicesAreReconciledWithTheList) {
    ScriptedPrompts prompts;
    const std::vector<AudioDevice> some = {{"mic-a", "Alpha"}};
    struct Case {
        std::vector<AudioDevice> devices;
        std::string stored;
        std::string id;
        bool enabled;
    };
    // Each row gives the devices present, the stored id, then the id and switch expected. Only a
    // named device that is missing, or an empty list, turns the microphone off. An empty id
    // already means the default and is left empty, not rewritten.
    const Case cases[] = {
        {{}, "mic-a", "default", false}, {{}, "default", "default", false},
        {some, "default", "default", true}, {some, "", "", true},
        {some, "mic-a", "mic-a", true},    {some, "mic-gone", "default", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " among " + std::to_string(c.devices.size()));
        RecordingOptions options;
        options.microphoneEnabled = true;
        options.microphoneDeviceId = c.stored;
        RecordingConfigSidebar sidebar(sidebarSetup(options, c.devices, {}, prompts));
        EXPECT_EQ(sidebar.options().microphoneDeviceId, c.id);
        EXPECT_EQ(sidebar.options().microphoneEnabled, c.enabled);
        EXPECT_EQ(sidebar.micSwitch()->isEnabled(), !c.devices.empty());
        // The help row appears only when there is no device at all, while the device row follows
        // the switch. After "mic-gone" among one microphone, both are hidden.
        EXPECT_EQ(sidebar.audioCard()->row(RecordingConfigSidebar::audioHelpRow)->isHidden(), !c.devices.empty());
        EXPECT_EQ(sidebar.audioCard()->row(RecordingConfigSidebar::microphoneDeviceRow)->isHidden(), !c.enabled);
    }
}

TEST(RecordingConfigSidebarTest, EveryControlReportsTheWholeOptions) {
    ScriptedPrompts prompts;
    RecordingOptions options;  // no frame style: the groups show the enabled default
    // Both values are ones the controls cannot show: 40 is below the slider's lowest position, 88,
    // and no picker button stands for "hexagon". Merely opening the sidebar must not overwrite
    // them.
    options.webcamSize = 40;
    options.webcamShape = "hexagon";
    RecordingConfigSidebar sidebar(sidebarSetup(options, {{"mic-a", "Alpha"}}, {{"cam-1", "Cam"}}, prompts));
    EXPECT_EQ(sidebar.frameStyle(), FrameStyle::enabledDefault());
    EXPECT_FALSE(sidebar.options().frameStyle);
    EXPECT_TRUE(sidebar.layoutCards()[0]->isSelected());
    EXPECT_EQ(sidebar.webcamSizeSlider()->doubleValue(), 88);  // shown clamped, stored unchanged
    EXPECT_EQ(sidebar.options().webcamSize, 40);
    EXPECT_TRUE(sidebar.webcamShapePicker()->buttons()[0].second->isSelected());  // unknown: circle
    EXPECT_EQ(sidebar.options().webcamShape, "hexagon");

    // The handler is attached after construction, so the list holds only what the calls below
    // cause.
    std::vector<RecordingOptions> reports;
    sidebar.onOptionsChanged = [&](const RecordingOptions& o) { reports.push_back(o); };
    sidebar.setSource(7, "Other", QImage());
    sidebar.setSource(7, "Other", QImage());  // the same window still reports
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back().windowID, 7u);
    EXPECT_EQ(sidebar.sourceNameLabel()->text(), "Other");

    sidebar.layoutPicked(FrameLayout::centered);  // already selected: still reports, and frames
    ASSERT_EQ(reports.size(), 3u);
    ASSERT_TRUE(reports.back().frameStyle);
    EXPECT_TRUE(reports.back().frameStyle->enabled);

    // The tiles have fixed places: index 0 is the centred layout and index 2 the padded one.
    sidebar.layoutPicked(FrameLayout::padded);
    EXPECT_EQ(reports.back().frameStyle->layout, FrameLayout::padded);
    EXPECT_FALSE(sidebar.layoutCards()[0]->isSelected());
    EXPECT_TRUE(sidebar.layoutCards()[2]->isSelected());

    sidebar.webcamToggled(true);
    EXPECT_TRUE(reports.back().webcamEnabled);
    // The size row is part of the camera group that shows only while the webcam is on.
    EXPECT_FALSE(sidebar.cameraCard()->row(RecordingConfigSidebar::sizeRow)->isHidden());
    // Moving the slider is what finally replaces the stored 40; until then the clamped 88 was only
    // displayed.
    sidebar.webcamSizeSlider()->setDoubleValue(300);
    EXPECT_EQ(reports.back().webcamSize, 300);
    sidebar.webcamShapePicker()->select(WebcamShapePreset::roundedPortrait3x4);
    EXPECT_EQ(reports.back().webcamShape, "rounded-portrait-3x4");
    sidebar.sysAudioToggled(true);
    EXPECT_TRUE(reports.back().systemAudioEnabled);
}

TEST(RecordingConfigSidebarTest, ContentTallerThanTheWindowScrollsFromTheTop) {
    ScriptedPrompts prompts;
    RecordingConfigSidebar sidebar(sidebarSetup({}, {{"mic-a", "Alpha"}}, {}, prompts));
    sidebar.resize(RecordingConfigSidebar::width, 300);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    const QScrollBar* scroller = sidebar.scrollArea()->verticalScrollBar();
    // The scroll range exists only after the content has been laid out, so the test waits for it
    // before it reads the position. Read too early, a value of 0 would prove nothing.
    ASSERT_TRUE(settle([&] { return scroller->maximum() > 0; }));
    EXPECT_EQ(scroller->value(), 0);
}

TEST(RecordingConfigSidebarTest, LayoutOrScaleTurnTheFrameOn) {
    ScriptedPrompts prompts;
    RecordingOptions options;
    // This is the hardest stored style to show: switched off, with a scale that is not a number
    // and a layout that has no tile.
    FrameStyle off = FrameStyle::disabled();
    off.scale = std::numeric_limits<double>::quiet_NaN();
    off.layout = FrameLayout::custom;
    options.frameStyle = off;
    RecordingConfigSidebar sidebar(sidebarSetup(options, {}, {}, prompts));
    for (auto* tile : sidebar.layoutCards()) EXPECT_FALSE(tile->isSelected()) << "a custom layout has no tile";
    EXPECT_EQ(sidebar.scaleSlider()->doubleValue(), 1.0);  // NaN shows the default
    // An optional tells a missing report from one that holds default options.
    std::optional<RecordingOptions> reported;
    sidebar.onOptionsChanged = [&](const RecordingOptions& o) { reported = o; };
    // Moving the slider does two things in one report: it replaces the NaN with 0.75 and enables
    // the frame that was stored as off.
    sidebar.scaleSlider()->setDoubleValue(0.75);
    ASSERT_TRUE(reported && reported->frameStyle);
    EXPECT_TRUE(reported->frameStyle->enabled);
    EXPECT_DOUBLE_EQ(reported->frameStyle->scale, 0.75);
}

TEST(RecordingConfigSidebarTest, UnpluggingTheSelectedMicrophoneReportsOnce) {
    ScriptedPrompts prompts;
    RecordingOptions options;
    options.microphoneEnabled = true;
    options.microphoneDeviceId = "mic-a";
    RecordingConfigSidebar sidebar(sidebarSetup(options, {{"mic-a", "Alpha"}, {"mic-b", "Beta"}}, {}, prompts));
    EXPECT_FALSE(sidebar.audioCard()->row(RecordingConfigSidebar::microphoneDeviceRow)->isHidden());
    int reports = 0;
    sidebar.onOptionsChanged = [&](const RecordingOptions&) { ++reports; };
    sidebar.updateMicrophones({{"mic-b", "Beta"}});
    // The loss changes both the switch and the id, yet it must arrive as a single report, with no
    // half-changed options in between.
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(sidebar.options().microphoneEnabled);
    EXPECT_EQ(sidebar.options().microphoneDeviceId, "default");
    EXPECT_TRUE(sidebar.audioCard()->row(RecordingConfigSidebar::microphoneDeviceRow)->isHidden());

    // Plugging one in with the default on changes nothing to report; the list is rebuilt.
    sidebar.micToggled(true);
    // The counter is cleared after the toggle, so that only the list update below is counted.
    reports = 0;
    sidebar.updateMicrophones({{"mic-b", "Beta"}, {"mic-c", "<b>Gamma</b> \xFF"}});
    EXPECT_EQ(reports, 0);
    // Three rows are the default entry and the two microphones. The name with markup and a broken
    // byte still gets its row.
    EXPECT_EQ(sidebar.micDevicePopup()->count(), 3);
    EXPECT_TRUE(sidebar.options().microphoneEnabled);

    // Everything unplugged: the empty state, and a stray toggle cannot switch it on.
    sidebar.updateMicrophones({});
    EXPECT_EQ(sidebar.micDevicePopup()->itemText(0), "No microphone available");
    EXPECT_FALSE(sidebar.micSwitch()->isEnabled());
    EXPECT_EQ(sidebar.micSwitch()->toolTip(), "Connect a microphone to enable microphone recording.");
    sidebar.micToggled(true);
    EXPECT_FALSE(sidebar.options().microphoneEnabled);
}

TEST(RecordingConfigSidebarTest, TheDevicePopupsAreNoLargerThanTheirRowTitles) {
    ScriptedPrompts prompts;
    RecordingOptions options;
    // Both devices are switched on so that their popup rows are in use; the default ids are kept,
    // which is why each popup reads "Default".
    options.webcamEnabled = options.microphoneEnabled = true;
    RecordingConfigSidebar sidebar(sidebarSetup(options, {{"mic-a", "Alpha"}}, {{"cam-1", "Cam"}}, prompts));
    for (QComboBox* popup : {sidebar.micDevicePopup(), sidebar.webcamDevicePopup()}) {
        SCOPED_TRACE(popup->currentText().toStdString());
        // The row title beside the popup, in the same card row.
        const QLabel* title = nullptr;
        for (const QLabel* label : popup->parentWidget()->findChildren<QLabel*>())
            if (label->text() == "Device" || label->text() == "Camera") title = label;
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(popup->currentText(), "Default");
        // QFontInfo gives the size in use after font matching. QFont::pixelSize would return -1
        // for a font set in points, and the comparison would then mean nothing.
        EXPECT_LE(QFontInfo(popup->font()).pixelSize(), QFontInfo(title->font()).pixelSize());
    }
}

TEST(RecordingConfigSidebarTest, NoCameraShowsTheHelpRowAndADisabledSwitch) {
    ScriptedPrompts prompts;
    RecordingOptions options;
    // The options ask for a webcam while the list is empty, so construction itself has to switch
    // it off.
    options.webcamEnabled = true;
    RecordingConfigSidebar sidebar(sidebarSetup(options, {}, {}, prompts));
    EXPECT_FALSE(sidebar.options().webcamEnabled);
    EXPECT_FALSE(sidebar.webcamSwitch()->isEnabled());
    EXPECT_EQ(sidebar.webcamSwitch()->toolTip(), "Connect a camera to enable webcam recording.");
    EXPECT_EQ(sidebar.webcamDevicePopup()->itemText(0), "No camera available");
    // With no camera, rows 1 to 4 are all hidden and the help row takes their place.
    for (int row : {1, 2, 3, 4}) EXPECT_TRUE(sidebar.cameraCard()->row(row)->isHidden()) << row;
    EXPECT_FALSE(sidebar.cameraCard()->row(RecordingConfigSidebar::cameraHelpRow)->isHidden());
}

TEST_F(RecordingConfig, ChangesWithinTheDelayRenderOnce) {
    RecordingConfigWindow* window = present();
    ASSERT_TRUE(rendered(window, 1));
    // The first render is taken as the baseline, so the checks below count only what the three
    // changes cause.
    const int before = fakes.gate->calls;
    for (int i = 0; i < 3; ++i) {
        // The value goes on, off, on, so the options differ each time and no change can be skipped
        // as a repeat of the one before.
        window->sidebar()->sysAudioToggled(i % 2 == 0);
        fakes.clock.advance(0.01);  // each change pushes the render further
    }
    EXPECT_EQ(fakes.gate->calls, before);
    ASSERT_TRUE(rendered(window, 2));
    EXPECT_EQ(fakes.gate->calls, before + 1);
    // The framed picture is rendered at 1280 on the long edge.
    EXPECT_EQ(window->previewImageView()->image().size(), QSize(1280, 800));
}

TEST_F(RecordingConfig, ASlowRenderEndingAfterANewerOneIsDropped) {
    // The gate is closed before the window exists, so the first render cannot slip through.
    fakes.gate->hold();
    RecordingConfigWindow* window = present();
    fakes.clock.advance(RecordingConfigWindow::coalescingDelay);
    // Waiting for a render inside the gate matters: if the layout changed before the first one had
    // started, the two changes could merge into one render and nothing would be stale.
    ASSERT_TRUE(settle([&] { return fakes.gate->waiting == 1; })) << "the first render is running";
    window->sidebar()->layoutPicked(FrameLayout::large);
    fakes.clock.advance(RecordingConfigWindow::coalescingDelay);
    // The token moves on when the second render is asked for, while the first is still held. A
    // result carrying token 1 is out of date from here on.
    EXPECT_EQ(window->renderToken(), 2);
    fakes.gate->release();
    // Both conditions are needed: two calls show that the second render did start, and one shown
    // result that something reached the view. The extra pass of the event loop then gives a late
    // result the chance to appear wrongly.
    ASSERT_TRUE(settle([&] { return window->shownRenders() >= 1 && fakes.gate->calls == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->shownRenders(), 1);
    // The colour tells the renders apart by their order: the first has hue 67 and the second 134.
    // The count alone could not show which of the two was kept.
    EXPECT_EQ(window->previewImageView()->image().pixel(5, 5), RenderGate::colour(2).rgb());
}

TEST_F(RecordingConfig, WithoutAFrameTheSnapshotItselfIsShown) {
    RecordingOptions options = framedOptions();
    options.frameStyle.reset();
    // The odd size gives the path away: a rendered picture would be 1280 by 4, while the bare
    // snapshot keeps 3000 by 10. It still counts as one shown render, though the render function
    // is never called.
    fakes.snapshotSize = QSize(3000, 10);
    RecordingConfigWindow* window = present(options);
    ASSERT_TRUE(rendered(window, 1));
    EXPECT_EQ(fakes.gate->calls, 0);
    EXPECT_EQ(window->previewImageView()->image().size(), QSize(3000, 10));
}

TEST_F(RecordingConfig, BackIsReportedOnceWhicheverWayTheWindowGoes) {
    struct Way {
        const char* name;
        std::function<void(RecordingConfigWindow*)> act;
    };
    // Four ways out share one rule: exactly one report of going back. In the last, presenting
    // another window closes the current one, which must report just as if the user had closed it.
    const Way ways[] = {
        {"Back", [](RecordingConfigWindow* w) { w->backButton()->click(); }},
        {"Escape", [](RecordingConfigWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"close", [](RecordingConfigWindow* w) { w->close(); }},
        {"replaced", [this](RecordingConfigWindow*) { present(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        fired = Fired();
        // A QPointer turns null when the window is deleted, so the test does not keep a stale
        // address.
        QPointer<RecordingConfigWindow> window = present();
        // Key presses need the window to be active, so each round waits for that before it acts.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        const int backsBefore = fired.backs;  // "replaced" itself presents once more
        way.act(window);
        EXPECT_EQ(fired.backs - backsBefore, 1);
        EXPECT_EQ(fired.starts, 0);
        window->close();  // a second close reports nothing more
        EXPECT_EQ(fired.backs - backsBefore, 1);
        if (RecordingConfigWindow* open = RecordingConfigWindow::shared()) {
            EXPECT_NE(open, window.data());
            fired.callbacks();  // leave the replacement's callbacks pointing at a live object
        }
        // Each round needs a clean start: this closes the replacement window and lets deletions
        // finish before the next one is presented.
        TearDown();
    }
}

TEST_F(RecordingConfig, StartHandsOverTheOptionsAsRediscoveredAtTheClick) {
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Return" : "Start recording");
        fired = Fired();
        fakes.microphones = {{"mic-a", "Alpha Mic", true}, {"mic-b", "Beta Mic"}};
        QPointer<RecordingConfigWindow> window = present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_TRUE(window->workingOptions().microphoneEnabled);
        // No notice is posted, so the window still believes in "mic-a". Only a fresh query of the
        // devices at the moment of starting can correct the options.
        fakes.microphones = {{"mic-b", "Beta Mic"}};  // unplugged a moment before the click, unannounced
        if (byKey) QTest::keyClick(window, Qt::Key_Return);
        else window->startButton()->click();
        // Start makes the window go away as well, but that must not count as going back: one start
        // and no back.
        ASSERT_EQ(fired.starts, 1);
        EXPECT_EQ(fired.backs, 0);
        const RecordingOptions& handed = fired.started.front();
        EXPECT_FALSE(handed.microphoneEnabled);
        EXPECT_EQ(handed.microphoneDeviceId, "default");
        EXPECT_EQ(handed.sourceKind, RecordingSourceKind::window);
        EXPECT_EQ(handed.windowID, 42u);
        // The shared window is already cleared when the click returns, with no pass of the event
        // loop, so the receiver of onStart can present a new one.
        EXPECT_FALSE(RecordingConfigWindow::shared());
        TearDown();
    }
}

TEST_F(RecordingConfig, PresetAlerts) {
    RecordingConfigWindow* window = present();
    window->saveAsPreset();
    ASSERT_EQ(fakes.prompts.alerts.size(), 1u);
    EXPECT_EQ(fakes.prompts.alerts[0].message, "Preset saved");
    EXPECT_EQ(fakes.prompts.alerts[0].informativeText,
              "These settings will be used the next time you choose a window to record.");
    EXPECT_EQ(fakes.prompts.alerts[0].buttons, QStringList{"OK"});
    ASSERT_EQ(fired.presets.size(), 1u);
    // The preset gets the same options the sidebar holds, so what is saved is what the user sees.
    EXPECT_EQ(fired.presets[0], window->sidebar()->options());

    // An exception from the callback must not leave saveAsPreset. It is caught there, and its text
    // becomes the second line of the alert.
    fired.presetFailure = [] { throw std::runtime_error("The disk is full."); };
    window->saveAsPreset();
    ASSERT_EQ(fakes.prompts.alerts.size(), 2u);
    EXPECT_EQ(fakes.prompts.alerts[1].message, "Could not save preset");
    EXPECT_EQ(fakes.prompts.alerts[1].informativeText, "The disk is full.");
    EXPECT_EQ(RecordingConfigWindow::shared(), window) << "the window stays open";

    // Presenting again replaces the first window. With no preset callback, saving does nothing and
    // the number of alerts stays at 2.
    RecordingConfigWindow* bare = present(framedOptions(), false);
    bare->saveAsPreset();
    EXPECT_EQ(fakes.prompts.alerts.size(), 2u) << "nothing to save with: no alert";
}

TEST_F(RecordingConfig, TheBubbleFollowsTheOptionsOverThePreview) {
    fakes.cameras = {{"cam-1", "Desk Camera"}};
    // Without the permission the bubble shows its placeholder, which makes the test independent of
    // any real camera.
    fakes.permissions.state = platform::PermissionState::denied;  // no camera opens in this test
    RecordingOptions options = framedOptions();
    options.webcamEnabled = true;
    options.webcamDeviceId = "cam-1";
    RecordingConfigWindow* window = present(options);
    // The bubble is placed over the displayed picture, so a render has to be shown before its
    // frame can be compared.
    ASSERT_TRUE(rendered(window, 1));
    RecordingConfigWebcamPreview* bubble = window->webcamOverlay();
    ASSERT_TRUE(bubble);
    EXPECT_FALSE(bubble->isHidden());
    EXPECT_TRUE(bubble->isShowingPlaceholder());

    LayoutObservingImageView* view = window->previewImageView();
    const QImage& image = view->image();
    const Rect displayed = RecordingConfigLayout::fittedRect({double(image.width()), double(image.height())},
                                                             {0, 0, double(view->width()), double(view->height())});
    const Rect expected = *RecordingConfigLayout::bubbleFrame(displayed, 1600, window->workingOptions());
    // The layout counts y from the bottom and Qt from the top, so the frame is flipped. In a view
    // 800 by 500 filled by the picture, a bubble 68 high at y 32 would start at 500 - 32 - 68 =
    // 400. toRect then rounds to whole pixels, as the widget needs.
    EXPECT_EQ(bubble->bubbleFrame(),
              QRectF(expected.x, view->height() - expected.y - expected.height, expected.width, expected.height).toRect());

    window->sidebar()->webcamToggled(false);
    ASSERT_TRUE(rendered(window, 2));
    EXPECT_TRUE(bubble->isHidden());
    EXPECT_EQ(window->webcamOverlay(), bubble) << "kept for later";
}

TEST_F(RecordingConfig, DevicesComingAndGoingWhileOpenAreFollowed) {
    // The notice centre is a local and goes away before TearDown runs, so the test itself closes
    // the window further down.
    NotificationCenter notices;
    auto services = fakes.services();
    services.deviceNotices = &notices;
    RecordingConfigWindow* window = RecordingConfigWindow::present(kSource, framedOptions(), fired.callbacks(),
                                                                   std::move(services));
    EXPECT_TRUE(window->workingOptions().microphoneEnabled);
    // The list is edited before the notice is posted, in the order a real unplugging has: by the
    // time the window hears of it, the device is gone.
    fakes.microphones = {{"mic-b", "Beta Mic"}};
    notices.post(kCaptureDeviceWasDisconnected, {{"kind", "microphone"}, {"id", "mic-a"}});
    ASSERT_TRUE(settle([&] { return !window->workingOptions().microphoneEnabled; }));
    EXPECT_EQ(window->workingOptions().microphoneDeviceId, "default");
    // The default entry and "mic-b" make two rows.
    EXPECT_EQ(window->sidebar()->micDevicePopup()->count(), 2);
    fakes.cameras = {{"cam-1", "Desk Camera"}};
    // The notice names "/dev/video0", which is not the id in the camera list. The switch is
    // enabled by what the list now holds, not by the id in the notice.
    notices.post(kCaptureDeviceWasConnected, {{"kind", "camera"}, {"id", "/dev/video0"}});
    ASSERT_TRUE(settle([&] { return window->sidebar()->webcamSwitch()->isEnabled(); }));
    window->close();
    fakes.microphones = {};
    notices.post(kCaptureDeviceWasDisconnected, {{"kind", "microphone"}, {"id", "mic-b"}});  // nobody listens now
    QCoreApplication::processEvents();
}

TEST_F(RecordingConfig, OneSnapshotPerWindowAndThePlaceholderWhenItFails) {
    int snapshots = 0;
    auto services = fakes.services();
    // This snapshot answers at once with nothing, and the window must accept an answer that
    // arrives before the call has returned.
    services.snapshot = [&](std::uint32_t, std::function<void(std::optional<QImage>)> done) {
        ++snapshots;
        done(std::nullopt);
    };
    RecordingConfigWindow* window = RecordingConfigWindow::present(kSource, framedOptions(), fired.callbacks(),
                                                                   std::move(services));
    ASSERT_TRUE(window->cachedSnapshot());
    // A failed snapshot still leaves a picture to work with. Its size has the proportions of the
    // 800 by 500 window, enlarged by 1.6.
    EXPECT_EQ(window->cachedSnapshot()->size(), QSize(1280, 800));
    window->updateWindow(kSource);  // the same window again only redraws
    EXPECT_EQ(snapshots, 1);
    // A new id is what calls for a second snapshot. With both names empty, the label falls back to
    // "Window", and the capture rectangle follows the new frame.
    RecordingConfigSource other = kSource;
    other.windowID = 43;
    other.frame = {10, 20, 300, 200};
    other.appName.clear();
    other.title.clear();
    window->updateWindow(other);
    EXPECT_EQ(snapshots, 2);
    EXPECT_EQ(window->sidebar()->sourceNameLabel()->text(), "Window");
    EXPECT_EQ(window->workingOptions().windowID, 43u);
    EXPECT_EQ(window->selectedCaptureRect(), (CaptureRect{10, 20, 300, 200}));
}

TEST(LayoutObservingImageViewTest, ReportsEachLayoutPass) {
    // The view is sized and shown with no callback set, so the first layout passes have to cope
    // with an empty function.
    LayoutObservingImageView view;
    view.resize(100, 100);
    view.show();  // no callback yet: nothing happens
    int passes = 0;
    view.onLayout = [&] { ++passes; };
    // The view is visible by now, so a resize takes effect at once. A hidden widget would put its
    // resize event off until shown, and the count would still be 0.
    view.resize(200, 120);
    EXPECT_EQ(passes, 1);
    view.resize(300, 120);
    EXPECT_EQ(passes, 2);
}
