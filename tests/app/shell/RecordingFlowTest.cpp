// The recording flow's decisions with a fake host: the entry by preset, the options cell shared by
// the HUD's fifteen callbacks, the overlay's completion, the stored webcam geometry, the microphone
// menu in every permission and device state, and the capture manager's handlers. The HUD is the
// real one on Qt's offscreen platform, with a silent meter.
#include "app/shell/RecordingFlow.h"

#include "app/core/WebcamCorner.h"
#include "app/shell/ShellMenuModel.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace brimlark;

namespace {

// Drives a RecordingFlow against a host that only records what it is asked, then compares that
// record with the exact list of expected calls. A test sets the host's state, enters the flow or
// runs one of the HUD's callbacks, and reads the log, the kept options and the HUD itself. The
// overlay, the window picker and the annotation layer finish through stored functions, so a test
// decides when they answer. The HUD lives in the static RecordingHUD::shared and has to be dropped
// after each fixture test. The last tests need no flow: they check the microphone menu's rows, the
// corner spellings and the preset items as plain values.
class SilentMeter final : public MicrophoneLevelMonitor {
public:
    void start(const std::string&, Report) override {}
    void stop() override {}
};

// Writes every call it gets into `log` as one short line.
class FakeRecordingFlowHost final : public RecordingFlowHost {
public:
    // Order matters here, because most tests compare the whole vector. A new line in any method
    // below, or a changed text, breaks those comparisons.
    std::vector<std::string> log;
    // Edited directly by the tests to play idle, preparing or recording. None of the fake's start
    // or stop methods change it, so the flow still sees an idle road after a start.
    RecordingRoadState road;
    // The audio state paired with a flag that says whether a command still awaits confirmation.
    // Empty until a test supplies one.
    std::optional<std::pair<RecordingAudioState, bool>> audio;
    AppSettings stored;
    bool permission = true;
    bool usableSelection = true;
    bool camera = true;
    bool annotations = false;
    std::optional<SelectionOverlayController::BeginOptions> overlayOptions;
    SelectionOverlayController::Completion overlayCompletion;
    // Keeps the options of the latest start of either kind. It is not cleared between starts, so a
    // test that expects no start has to reset it first.
    std::optional<RecordingOptions> started;
    // Set by area starts alone; a full-screen start leaves the previous rectangle in place.
    std::optional<CaptureRect> startedRect;
    std::string startedSource;
    std::vector<AudioDevice> devices;
    platform::PermissionState microphoneAccess = platform::PermissionState::granted;
    std::vector<HUDPopoverEntry> popover;
    std::optional<Date> markersStartedAt;

    RecordingRoadState roadState() const override { return road; }
    std::optional<std::pair<RecordingAudioState, bool>> recordingAudioState() const override { return audio; }
    // Window recordings arrive here too, with "window" as the source and the window's id inside
    // the options, so the log tells them apart by source only.
    void startAreaRecording(const CaptureRect& region, const std::string& source, RecordingOptions options) override {
        log.push_back("startArea " + source);
        startedRect = region;
        startedSource = source;
        started = std::move(options);
    }
    void startFullScreenRecording(RecordingOptions options) override {
        log.push_back("startFullScreen");
        started = std::move(options);
    }
    void stopRecording() override { log.push_back("stop"); }
    void setRecordedAudio(RecordedAudioSource source, bool enabled) override {
        log.push_back(std::string(source == RecordedAudioSource::microphone ? "recorder mic " : "recorder system ") +
                      (enabled ? "on" : "off"));
    }
    // Answers the same for any device id, so one flag is enough to play a missing camera.
    bool cameraAvailable(const std::string&) override { return camera; }
    const AppSettings& settings() const override { return stored; }
    // Stores as well as logs, so a later settings() call returns what the flow saved and a test
    // can read the result from `stored`.
    void saveSettings(const AppSettings& settings) override {
        log.push_back("save settings");
        stored = settings;
    }
    bool ensureCapturePermission() override { return permission; }
    // Keeps the completion without running it. The selection stays open until cancelOverlay() or
    // commitOverlay() ends it, or a test calls completeSelection() itself.
    void openOverlay(SelectionOverlayController::BeginOptions options,
                     SelectionOverlayController::Completion completion) override {
        log.push_back("open overlay");
        overlayOptions = std::move(options);
        overlayCompletion = std::move(completion);
    }
    void cancelOverlay() override {
        log.push_back("cancel overlay");
        // The completion is moved out before it runs. If it leads back into cancelOverlay(), the
        // member is already empty and the completion cannot run twice. With no overlay open, the
        // call is only logged.
        if (auto completion = std::exchange(overlayCompletion, nullptr)) completion(std::nullopt);
    }
    bool overlayHasUsableSelection() const override { return usableSelection; }
    // Answers with the fixed rectangle 10, 20, 300 x 200 and the options it was handed. It does
    // not look at `usableSelection`, so holding back a commit without a selection is left to the
    // flow.
    void commitOverlay(const RecordingOptions& options) override {
        log.push_back("commit overlay");
        if (auto completion = std::exchange(overlayCompletion, nullptr))
            completion(SelectionOverlayController::Outcome{{10, 20, 300, 200}, options});
    }
    // Placement tests depend on this 1280 x 800 frame: a 16:9 area of 576 x 324 centred in it
    // starts at x = (1280 - 576) / 2 = 352 and y = (800 - 324) / 2 = 238.
    std::optional<Rect> mainVisibleFrame() const override { return Rect{0, 0, 1280, 800}; }
    std::unique_ptr<RecordingHUD> makeHUD(RecordingHUDMode mode, bool microphone, bool systemAudio, bool camera,
                                          RecordingHUDCallbacks callbacks) override {
        // Writes the mode first, then a word for each control that is on, so "make HUD idle mic"
        // also proves that system audio and camera were off.
        log.push_back(std::string("make HUD ") + (mode == RecordingHUDMode::idle ? "idle" : "recording") +
                      (microphone ? " mic" : "") + (systemAudio ? " system" : "") + (camera ? " camera" : ""));
        RecordingHUD::Services services;
        // The HUD gets a meter that never reports, so its dots change only when a test sends
        // levels.
        services.monitor = std::make_unique<SilentMeter>();
        return std::make_unique<RecordingHUD>(mode, microphone, systemAudio, camera, std::move(callbacks),
                                              std::move(services));
    }
    void listMicrophones(std::function<void(std::vector<AudioDevice>, platform::PermissionState)> done) override {
        // Answers before returning, so the popover is already filled when onMicDeviceMenu comes
        // back and tests need not wait.
        done(devices, microphoneAccess);
    }
    void showPopover(std::vector<HUDPopoverEntry> entries, QWidget*, int width) override {
        log.push_back("popover " + std::to_string(width));
        popover = std::move(entries);
    }
    void openMicrophoneSettings() override { log.push_back("microphone settings"); }
    void setCursorRing(bool on) override { log.push_back(std::string("cursor ring ") + (on ? "on" : "off")); }
    void setKeyChips(bool on) override { log.push_back(std::string("key chips ") + (on ? "on" : "off")); }
    bool annotationsShown() const override { return annotations; }
    void presentAnnotations(std::function<void()> onDone) override {
        log.push_back("present annotations");
        // Makes annotationsShown() true from here on. dismissAnnotations() does not take it back,
        // so a test that wants the layer presented again has to clear the flag itself.
        annotations = true;
        annotationsDone = std::move(onDone);
    }
    void setAnnotationMode(AnnotationMode mode, bool on) override {
        log.push_back(std::string(mode == AnnotationMode::pen ? "pen " : "text ") + (on ? "on" : "off"));
    }
    void dismissAnnotations() override { log.push_back("dismiss annotations"); }
    void startMarkers(const std::string& path, Date startedAt) override {
        log.push_back("markers " + path);
        markersStartedAt = startedAt;
    }
    void addMarker() override { log.push_back("marker"); }
    void showWebcamBubble(const RecordingOptions&) override { log.push_back("show bubble"); }
    void closeWebcamBubble() override { log.push_back("close bubble"); }
    void repositionWebcamWithinCaptureArea() override { log.push_back("reposition bubble"); }
    void showCameraPositionMenu(QWidget*) override { log.push_back("camera menu"); }
    void beginWindowRecordingFlow(const RecordingOptions&) override { log.push_back("window flow"); }
    WindowPickHandler windowPick;
    // Keeps the pick handler for the test to call and drops the second function, so this fake can
    // play a pick but not the other ending.
    void presentWindowPicker(WindowPickHandler onPick, std::function<void()>) override {
        log.push_back("window picker");
        windowPick = std::move(onPick);
    }

    std::function<void()> annotationsDone;
};

class RecordingFlowTest : public ::testing::Test {
protected:
    // Microphone on, device "mic-a", system audio off: this is why a fresh HUD is logged with "
    // mic" and without " system".
    void SetUp() override {
        host.stored.recordingMicrophoneEnabled = true;
        host.stored.recordingMicrophoneDeviceId = "mic-a";
        host.stored.recordingSystemAudioEnabled = false;
    }
    // The shared HUD is static and would outlive the fixture, so it goes while `host` and `flow`
    // still exist. Deferred deletes are then delivered by hand, since no event loop is running
    // that would carry out a deleteLater().
    void TearDown() override {
        RecordingHUD::shared.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The HUD's callbacks for the area preset, after an entry, with the log cleared.
    const RecordingHUDCallbacks& enterArea() {
        flow.showRecordingHUDIdle(HUDSourcePreset::area);
        // Drops the lines the entry itself wrote, so what follows in the log comes from the
        // callback under test.
        host.log.clear();
        return callbacks();
    }
    // The reference points into the current HUD and ends with it. A caller whose callback may
    // discard the HUD needs a copy. Calling this with no HUD dereferences null.
    static const RecordingHUDCallbacks& callbacks() { return *RecordingHUD::shared->bar()->callbacks; }
    static RecordingHUD& hud() { return *RecordingHUD::shared; }
    // Changes only what the host reports. The flow is not told, so the HUD stays in idle mode
    // until recordingStarted() is called.
    void startRecording() {
        host.road.activeRecording = true;
        host.road.activeOptions = RecordingOptions{.systemAudioEnabled = true, .microphoneEnabled = true};
        host.road.activeStartedAt = Date(std::chrono::seconds(1000));
    }

    // Has to come before `flow`, which is built with a reference to it. Members are destroyed in
    // reverse order, so the flow also goes first.
    FakeRecordingFlowHost host;
    RecordingFlow flow{host};
};

TEST_F(RecordingFlowTest, EntryRoutesEachPreset) {
    // The whole display needs no selection, so the HUD is made at once and its record button leads
    // straight to the full-screen start.
    flow.showRecordingHUDIdle(HUDSourcePreset::system);
    EXPECT_EQ(host.log, (std::vector<std::string>{"make HUD idle mic"})) << "no overlay for the whole display";
    callbacks().onStartCapture();
    EXPECT_EQ(host.log.back(), "startFullScreen");
    EXPECT_TRUE(host.started->microphoneEnabled);

    host.log.clear();
    flow.showRecordingHUDIdle(HUDSourcePreset::youtube);
    EXPECT_EQ(host.log, (std::vector<std::string>{"open overlay", "make HUD idle mic"}));
    // A preset with a ratio passes both the ratio and a ready rectangle to the overlay. The
    // overlay shows no buttons of its own because the HUD controls it.
    const auto& begin = *host.overlayOptions;
    EXPECT_EQ(begin.mode, SelectionMode::recording);
    EXPECT_EQ(begin.style, RecordingOverlayStyle::hudControlled);
    EXPECT_FALSE(begin.showButtons);
    EXPECT_EQ(begin.initialAspectPreset, AspectRatioPreset::r16x9);
    EXPECT_EQ(begin.initialRect, (Rect{352, 238, 576, 324}));
    EXPECT_EQ(hud().microphoneDeviceID(), "mic-a");

    host.log.clear();
    flow.showRecordingHUDIdle(HUDSourcePreset::window);
    EXPECT_EQ(host.log, (std::vector<std::string>{"window flow"})) << "no HUD before a window recording";

    host.log.clear();
    // A refused permission ends the entry before the overlay and the HUD, which is why the log
    // stays empty.
    host.permission = false;
    flow.showRecordingHUDIdle(HUDSourcePreset::area);
    EXPECT_TRUE(host.log.empty());

    host.permission = true;
    flow.showRecordingHUDIdle(HUDSourcePreset::area);
    // Kept only to compare addresses: the busy entry below must leave this same HUD in place
    // rather than make another.
    RecordingHUD* first = RecordingHUD::shared.get();
    host.log.clear();
    host.road.preparing = true;
    flow.showRecordingHUDIdle(HUDSourcePreset::tiktok);
    EXPECT_TRUE(host.log.empty()) << "busy: no overlay and no second HUD";
    EXPECT_EQ(RecordingHUD::shared.get(), first);
}

TEST_F(RecordingFlowTest, HUDWindowCaptureWithoutAPendingWindowPicksThenRecordsAtOnce) {
    RecordingOptions options;
    options.microphoneEnabled = true;
    // No window has been chosen yet, so the call opens the picker and starts nothing. The options
    // passed here have to survive until the pick, as the microphone check below shows.
    flow.fireCaptureFromHUD(HUDSourcePreset::window, options);
    EXPECT_EQ(host.log, (std::vector<std::string>{"window picker"}));
    ASSERT_TRUE(host.windowPick);
    // Picking does two things in one step: it starts the recording and fills
    // pendingWindowSelection, which is still set after the start. The odd numbers 11 and 801 show
    // that the rectangle is passed on without rounding to even values.
    host.windowPick({11, 20, 801, 600}, 42, "Notes \u2014 Groceries");
    EXPECT_EQ(host.log, (std::vector<std::string>{"window picker", "startArea window"}));
    EXPECT_EQ(*host.startedRect, (CaptureRect{11, 20, 801, 600}));
    EXPECT_EQ(host.started->windowID, 42u);
    EXPECT_EQ(host.started->sourceKind, RecordingSourceKind::window);
    EXPECT_TRUE(host.started->microphoneEnabled);
    ASSERT_TRUE(flow.pendingWindowSelection);
    EXPECT_EQ(flow.pendingWindowSelection->windowID, 42u);
}

TEST_F(RecordingFlowTest, DefaultPlacedRectangles) {
    struct Case {
        AspectRatioPreset preset;
        std::optional<Rect> frame;
        Rect expected;
    };
    // Without a frame the expected values match a 1280 x 800 one, with the area centred and at
    // most 45 percent of each side. For 9:16 the height is 0.45 * 800 = 360, the width 360 * 9 /
    // 16 = 202.5 and x = (1280 - 202.5) / 2 = 538.75. A frame that starts at 100, 50 shifts the
    // result by its origin: x = 100 + (2000 - 360) / 2 = 920. A free ratio yields an empty
    // rectangle.
    for (const Case& c : std::vector<Case>{
             {AspectRatioPreset::r16x9, std::nullopt, {352, 238, 576, 324}},
             {AspectRatioPreset::r9x16, std::nullopt, {538.75, 220, 202.5, 360}},
             {AspectRatioPreset::r1x1, std::nullopt, {460, 220, 360, 360}},
             {AspectRatioPreset::r1x1, Rect{100, 50, 2000, 800}, {920, 270, 360, 360}},
             {AspectRatioPreset::any, std::nullopt, {}},
         }) {
        const Rect r = RecordingFlow::defaultPlacedRect(c.preset, c.frame);
        // Compared with a small tolerance, since the sides come from fractional arithmetic and
        // need not match to the last bit.
        EXPECT_NEAR(r.x, c.expected.x, 1e-9);
        EXPECT_NEAR(r.y, c.expected.y, 1e-9);
        EXPECT_NEAR(r.width, c.expected.width, 1e-9);
        EXPECT_NEAR(r.height, c.expected.height, 1e-9);
    }
}

TEST_F(RecordingFlowTest, CompletionNeedsEightByEightAndCarriesStoredWebcamGeometryWithoutAFrame) {
    // Each stored value is one that needs normalizing: the empty device becomes "default", the
    // unknown shape "hexagon" becomes "circle", and a fade of 140 is cut to 100. The size 240
    // passes unchanged.
    host.stored.recordingWebcamDeviceId = "";
    host.stored.recordingWebcamSize = 240;
    host.stored.recordingWebcamShape = "hexagon";
    host.stored.recordingWebcamFadeIntensityRaw = 140;
    const RecordingOptions entry{.microphoneEnabled = true, .webcamPosition = "top-right",
                                 .frameStyle = FrameStyle{}};
    using Outcome = SelectionOverlayController::Outcome;
    struct Case {
        std::optional<Outcome> outcome;
        bool records;
    };
    // Differs from `entry` in system audio, so that flag on the started options tells which of the
    // two sets was used. Both carry a frame style, to show that it is removed either way.
    const RecordingOptions picked{.systemAudioEnabled = true, .webcamEnabled = true, .frameStyle = FrameStyle{}};
    // The limit is inclusive and applies to each side: 8 x 8 records, while 100 x 7.9 and 7.9 x
    // 100 do not, although their areas are far larger. No outcome at all means the selection was
    // cancelled.
    for (const Case& c : std::vector<Case>{{std::nullopt, false},
                                           {Outcome{{0, 0, 100, 7.9}, std::nullopt}, false},
                                           {Outcome{{0, 0, 7.9, 100}, std::nullopt}, false},
                                           {Outcome{{5, 6, 8, 8}, std::nullopt}, true},
                                           {Outcome{{5, 6, 8, 8}, picked}, true}}) {
        // Entered anew for each case, because a refused selection has taken the previous HUD down.
        flow.showRecordingHUDIdle(HUDSourcePreset::instagram);
        // Clears the start left by the case before, which would otherwise make a refused case look
        // recorded.
        host.started.reset();
        flow.completeSelection(HUDSourcePreset::instagram, entry, c.outcome);
        EXPECT_EQ(host.started.has_value(), c.records);
        EXPECT_EQ(RecordingHUD::shared != nullptr, c.records) << "a refused selection tears the HUD down";
        if (!c.records) continue;
        EXPECT_EQ(host.startedSource, "instagram");
        const RecordingOptions& o = *host.started;
        EXPECT_EQ(o.systemAudioEnabled, c.outcome->recordingOptions.has_value()) << "the outcome's options win";
        EXPECT_FALSE(o.frameStyle) << "area recordings are never framed";
        EXPECT_EQ(o.webcamDeviceId, "default");
        EXPECT_EQ(o.webcamSize, 240);
        EXPECT_EQ(o.webcamShape, "circle");
        EXPECT_EQ(o.webcamFadeIntensityRaw, 100);
    }
    EXPECT_EQ(normalizedWebcamShape("rounded-portrait-3x4"), "rounded-portrait-3x4");
    EXPECT_EQ(normalizedWebcamShape(std::nullopt), "circle");
    // A missing fade becomes 40, not 0, so "not set" and "set to none" stay different. Values
    // below the range rise to 0.
    EXPECT_EQ(normalizedWebcamFade(std::nullopt), 40);
    EXPECT_EQ(normalizedWebcamFade(-5), 0);
    // Stored geometry is merged into the options, not put in their place: the position given at
    // entry and the webcam's off state both come through.
    const RecordingOptions kept = flow.optionsWithStoredWebcamGeometry(entry);
    EXPECT_EQ(kept.webcamPosition, "top-right");
    EXPECT_FALSE(kept.webcamEnabled);
}

TEST_F(RecordingFlowTest, OneOptionsCellPerHUDEditedByTheIdleTogglesAndReadByRecord) {
    const auto& hudCallbacks = enterArea();
    // Both toggles edit the options this HUD shares among its callbacks. Nothing reaches the
    // recorder or the settings yet, and the record button below reads the edited values.
    hudCallbacks.onMicToggled(false);
    hudCallbacks.onSystemAudioToggled(true);
    EXPECT_FALSE(hud().microphoneOn());
    EXPECT_TRUE(hud().bar()->sysAudioControl()->enabled);
    EXPECT_TRUE(host.stored.recordingMicrophoneEnabled) << "idle toggles leave the settings alone";
    EXPECT_TRUE(host.log.empty());

    // The options travel through the overlay: the flow commits it with the edited options, the
    // fake hands them back in the outcome, and the completion starts the area recording with them.
    hudCallbacks.onStartCapture();
    ASSERT_TRUE(host.started);
    EXPECT_EQ(host.log, (std::vector<std::string>{"commit overlay", "startArea area"}));
    EXPECT_FALSE(host.started->microphoneEnabled);
    EXPECT_TRUE(host.started->systemAudioEnabled);
    EXPECT_EQ(host.startedRect, (CaptureRect{10, 20, 300, 200}));

    // Makes the record button do nothing: the flow asks for a usable selection before it commits,
    // so neither a commit nor a start is logged.
    host.usableSelection = false;
    enterArea();
    EXPECT_TRUE(hud().microphoneOn()) << "a new HUD starts from the settings again";
    callbacks().onStartCapture();
    EXPECT_TRUE(host.log.empty()) << "no usable selection: nothing happens";
}

// The fifteen callbacks in the order of the structure, idle and while a recording runs.
TEST_F(RecordingFlowTest, TheFifteenCallbacksInOrder) {
    using Invoke = std::function<void(const RecordingHUDCallbacks&)>;
    struct Row {
        const char* name;
        Invoke invoke;
        std::vector<std::string> idle, busy;
    };
    QWidget anchor;
    host.devices = {{"mic-a", "Desk", false}};
    // Rows whose two lists differ show which controls depend on the road. While recording, the
    // audio toggles go to the recorder, and the microphone menu, the camera toggle and the camera
    // menu do nothing. The idle camera row lists only "show bubble", since the bubble is placed on
    // a later turn of the event loop.
    const std::vector<Row> rows{
        {"onStartCapture", [](auto& c) { c.onStartCapture(); }, {"commit overlay", "startArea area"},
         {"commit overlay", "startArea area"}},
        {"onCancelIdle", [](auto& c) { c.onCancelIdle(); },
         {"stop", "cancel overlay", "close bubble", "cursor ring off", "dismiss annotations", "key chips off"},
         {"stop", "cancel overlay", "close bubble", "cursor ring off", "dismiss annotations", "key chips off"}},
        {"onStopTapped", [](auto& c) { c.onStopTapped(); }, {"stop"}, {"stop"}},
        {"onHideTapped", [](auto& c) { c.onHideTapped(); }, {}, {}},
        {"onMicToggled", [](auto& c) { c.onMicToggled(false); }, {}, {"recorder mic off"}},
        {"onMicDeviceMenu", [&](auto& c) { c.onMicDeviceMenu(&anchor); }, {"popover 286"}, {}},
        {"onSystemAudioToggled", [](auto& c) { c.onSystemAudioToggled(true); }, {}, {"recorder system on"}},
        {"onCameraToggled", [](auto& c) { c.onCameraToggled(true); }, {"show bubble"}, {}},
        {"onCameraMenu", [&](auto& c) { c.onCameraMenu(&anchor); }, {"camera menu"}, {}},
        {"onCursorHighlightToggled", [](auto& c) { c.onCursorHighlightToggled(true); }, {"cursor ring on"},
         {"cursor ring on"}},
        {"onDrawModeToggled", [](auto& c) { c.onDrawModeToggled(true); }, {"present annotations", "pen on"},
         {"present annotations", "pen on"}},
        {"onTextModeToggled", [](auto& c) { c.onTextModeToggled(true); }, {"present annotations", "text on"},
         {"present annotations", "text on"}},
        {"onMarkerTapped", [](auto& c) { c.onMarkerTapped(); }, {"marker"}, {"marker"}},
        {"onFinishTapped", [](auto& c) { c.onFinishTapped(); }, {"stop"}, {"stop"}},
        {"onKeyComboIndicatorToggled", [](auto& c) { c.onKeyComboIndicatorToggled(true); }, {"key chips on"},
         {"key chips on"}},
    };
    ASSERT_EQ(rows.size(), 15u);
    for (const bool busy : {false, true}) {
        for (const Row& row : rows) {
            // Undoes what the previous row left behind. Otherwise a running recording would carry
            // into the next entry, and an annotation layer already shown would remove "present
            // annotations" from the later draw or text row.
            host.road = {};
            host.annotations = false;
            const RecordingHUDCallbacks hudCallbacks = enterArea();  // a copy: cancel discards the HUD
            // Set after the entry, so the HUD is opened on an idle road and only the callback
            // meets the running recording.
            if (busy) startRecording();
            row.invoke(hudCallbacks);
            EXPECT_EQ(host.log, busy ? row.busy : row.idle) << row.name << (busy ? " while recording" : " idle");
        }
    }
}

TEST_F(RecordingFlowTest, MicrophonePickIsStoredAndCameraWithoutDeviceStillShowsOn) {
    host.devices = {{"mic-a", "Desk", false}, {"mic-b", "Headset", false}};
    enterArea();
    QWidget anchor;
    callbacks().onMicDeviceMenu(&anchor);
    // "No microphone" is the row after the separator.
    const auto& rows = host.popover;
    // Found by title rather than by index, so the search does not depend on how many devices come
    // before it.
    const auto off = std::find_if(rows.begin(), rows.end(), [](const HUDPopoverEntry& e) {
        const auto* a = std::get_if<HUDPopoverAction>(&e.payload());
        return a && a->title == "No microphone";
    });
    ASSERT_NE(off, rows.end());
    // Running the row's action has to change two places: the stored settings and the HUD on
    // screen. Turning the microphone off also replaces the chosen "mic-a" with "default".
    std::get<HUDPopoverAction>(off->payload()).action();
    EXPECT_FALSE(host.stored.recordingMicrophoneEnabled);
    EXPECT_EQ(host.stored.recordingMicrophoneDeviceId, "default");
    EXPECT_FALSE(hud().microphoneOn());
    EXPECT_EQ(hud().microphoneDeviceID(), "default");

    host.log.clear();
    // With no camera to show, the bubble is closed, but the HUD's control still turns active.
    host.camera = false;
    callbacks().onCameraToggled(true);
    EXPECT_EQ(host.log, (std::vector<std::string>{"close bubble"}));
    EXPECT_TRUE(hud().bar()->cameraControl()->active);
    host.camera = true;
    callbacks().onCameraToggled(true);
    // The event loop has to turn here, as the placement is not in the log when onCameraToggled
    // returns. The wait ends as soon as the last line is the placement.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.log.back() == "reposition bubble"; }))
        << "the bubble is placed on the next turn of the event loop";
}

TEST(MicrophoneMenu, EntriesInEveryPermissionAndDeviceState) {
    using State = platform::PermissionState;
    // The third device has the literal id "default", the same value the System Default row stores.
    // With that id selected both rows are marked, as the "literal default" case expects.
    const std::vector<AudioDevice> three{{"a", "One", true}, {"b", "Two", false}, {"default", "Literal", false}};
    struct Case {
        const char* name;
        std::vector<AudioDevice> devices;
        std::string selected;
        bool enabled;
        State access;
        std::vector<std::string> titles;  // "*" marks a selected row, "-" a disabled one
    };
    const std::vector<std::string> permission{"[Permission]", "Open Microphone Settings"};
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // What marks a row: the off state marks only "No microphone", whatever device is stored; an
    // empty id counts as the system default; an id that is no longer listed marks no row. The
    // permission rows appear for denied and restricted access, but not while access is
    // undetermined.
    const std::vector<Case> cases{
        {"off", three, "a", false, State::granted,
         {"Microphone|Input", "System Default", "One", "Two", "Literal", "---", "*No microphone"}},
        {"empty id", three, "", true, State::notDetermined,
         {"Microphone|Input", "*System Default", "One", "Two", "Literal", "---", "No microphone"}},
        {"literal default", three, "default", true, State::granted,
         {"Microphone|Input", "*System Default", "One", "Two", "*Literal", "---", "No microphone"}},
        {"device", three, "b", true, State::granted,
         {"Microphone|Input", "System Default", "One", "*Two", "Literal", "---", "No microphone"}},
        {"unknown id", three, "gone", true, State::granted,
         {"Microphone|Input", "System Default", "One", "Two", "Literal", "---", "No microphone"}},
        {"no devices", {}, "default", true, State::granted,
         {"Microphone|Input", "*System Default", "-No microphones found", "---", "No microphone"}},
        {"denied", three, "a", true, State::denied,
         with({"Microphone|Input", "System Default", "*One", "Two", "Literal", "---", "No microphone"}, permission)},
        {"restricted, no devices", {}, "a", false, State::restricted,
         with({"Microphone|Input", "System Default", "-No microphones found", "---", "*No microphone"}, permission)},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<bool, std::string>> picks;
        int settingsOpened = 0;
        // The two functions only take notes, so the order and content of `picks` show what each
        // row would have stored.
        const auto entries = microphoneMenuEntries(
            c.devices, c.selected, c.enabled, c.access, [&](bool on, std::string id) { picks.emplace_back(on, id); },
            [&] { ++settingsOpened; });
        std::vector<std::string> titles;
        for (const auto& entry : entries) {
            const auto& payload = entry.payload();
            if (const auto* header = std::get_if<HUDPopoverEntry::Header>(&payload))
                titles.push_back((header->title + "|" + header->trailing).toStdString());
            else if (const auto* section = std::get_if<HUDPopoverEntry::Section>(&payload))
                titles.push_back("[" + section->title.toStdString() + "]");
            else if (std::holds_alternative<HUDPopoverEntry::Separator>(payload))
                titles.push_back("---");
            else if (const auto* action = std::get_if<HUDPopoverAction>(&payload)) {
                // The selection mark comes before the disabled mark, so a row with both would read
                // "*-".
                titles.push_back(std::string(action->isSelected ? "*" : "") + (action->isEnabled ? "" : "-") +
                                 action->title.toStdString());
                // A row may carry no action, and calling an empty std::function throws, so it is
                // checked first. Running the rows in menu order is what makes the first and last
                // picks below meaningful.
                if (action->action) action->action();
            }
        }
        EXPECT_EQ(titles, c.titles) << c.name;
        // The settings row counts here and adds nothing to `picks`, so "No microphone" remains the
        // last pick even when the permission rows follow it.
        EXPECT_EQ(settingsOpened, c.access == State::denied || c.access == State::restricted ? 1 : 0) << c.name;
        // Every row picks what it names; "No microphone" stores the default device.
        ASSERT_FALSE(picks.empty());
        EXPECT_EQ(picks.front(), std::make_pair(true, std::string("default"))) << c.name;
        EXPECT_EQ(picks.back(), std::make_pair(false, std::string("default"))) << c.name;
        // Index 1 is the first device, because System Default is pick 0 and the header picks
        // nothing. With no devices, the next pick is "No microphone" instead.
        if (!c.devices.empty()) {
            EXPECT_EQ(picks[1], std::make_pair(true, c.devices.front().id)) << c.name;
        }
    }
    // Building the menu works with null callbacks as long as no row is run. The nine entries are
    // the header, System Default, three devices, the separator, "No microphone", the permission
    // section and its button.
    EXPECT_EQ(microphoneMenuEntries(three, "a", true, State::denied, nullptr, nullptr).size(), 9u);
}

TEST_F(RecordingFlowTest, HandlersForStartedLevelsAndAudioState) {
    enterArea();
    // Gives the dots a known starting point, so the loud levels sent next would show if the flow
    // let them through.
    hud().applyLevels(0, 0);
    flow.audioLevels(0.9f, 0.9f);
    EXPECT_EQ(hud().bar()->micControl()->dots(), meterDots(true, 0)) << "levels are ignored while idle";

    startRecording();
    host.audio = std::make_pair(RecordingAudioState(true, true), false);
    // The HUD from the entry is switched to recording rather than replaced, so no "make HUD" line
    // appears. The markers get the road's own start time, not the time of this call.
    flow.recordingStarted("/tmp/movie.mp4");
    EXPECT_EQ(host.log, (std::vector<std::string>{"markers /tmp/movie.mp4", "reposition bubble"}));
    EXPECT_EQ(host.markersStartedAt, host.road.activeStartedAt);
    EXPECT_EQ(hud().mode(), RecordingHUDMode::recording);
    EXPECT_TRUE(hud().isTimerRunning());
    EXPECT_TRUE(hud().bar()->micControl()->isInteractive);

    flow.audioLevels(0.9f, 0.0f);
    EXPECT_EQ(hud().bar()->micControl()->dots(), meterDots(true, 0.9f));

    // Microphone present, system audio absent. The same state is sent twice, first with a command
    // pending and then without, so the difference in the controls comes from that flag alone.
    RecordingAudioState state(true, false);
    flow.audioState(state, true);
    EXPECT_FALSE(hud().bar()->micControl()->isInteractive) << "a command awaits confirmation";
    EXPECT_FALSE(hud().bar()->sysAudioControl()->isInteractive);
    flow.audioState(state, false);
    EXPECT_TRUE(hud().bar()->micControl()->isInteractive);
    EXPECT_FALSE(hud().bar()->sysAudioControl()->isInteractive) << "no system audio to toggle";

    // Text mode takes the draw flag down; turning it off does not bring it back.
    flow.setAnnotationMode(AnnotationMode::pen, true);
    EXPECT_TRUE(hud().drawModeOn);
    flow.setAnnotationMode(AnnotationMode::text, true);
    EXPECT_FALSE(hud().drawModeOn);
    // Raises the draw flag again, so the next line can show that ending text mode leaves an active
    // pen alone.
    flow.setAnnotationMode(AnnotationMode::pen, true);
    flow.setAnnotationMode(AnnotationMode::text, false);
    EXPECT_TRUE(hud().drawModeOn);
    // Runs the function the fake kept when the first annotation mode presented the layer.
    host.annotationsDone();
    EXPECT_FALSE(hud().drawModeOn) << "the overlay's Done ends the pen";

    host.log.clear();
    // Narrower than the HUD's cancel, which also logs "stop", "cancel overlay" and "close bubble".
    // Only the HUD, the cursor ring, the annotations and the key chips go.
    flow.dismissRecordingSurfaces();
    EXPECT_FALSE(RecordingHUD::shared);
    EXPECT_EQ(host.log, (std::vector<std::string>{"cursor ring off", "dismiss annotations", "key chips off"}))
        << "the bubble and the overlay are left alone";
}

TEST_F(RecordingFlowTest, ARecordingWithoutAHUDGetsOneWithItsOwnFlags) {
    // No entry comes first, so there is no HUD when the start is reported and the flow has to make
    // one already in recording mode.
    startRecording();
    flow.recordingStarted("/tmp/window.mp4");
    // "mic system" comes from the running recording's options. The stored settings have system
    // audio off, so reading those would give "mic" alone. Index 1 is used because another call is
    // logged before it.
    EXPECT_EQ(host.log[1], "make HUD recording mic system");
    ASSERT_TRUE(RecordingHUD::shared);
    EXPECT_EQ(hud().mode(), RecordingHUDMode::recording);
    EXPECT_TRUE(hud().isTimerRunning());
    EXPECT_TRUE(hud().microphoneOn());
}

} // namespace

namespace {

// Stored files hold either spelling; both read as the same corner, and each writer keeps its own.
TEST(WebcamCornerSpellings, OneParserReadsBoth) {
    // Goes through both writers for each corner, so a value whose two spellings differ has to come
    // back the same from either one.
    for (const WebcamCorner corner : {WebcamCorner::topLeft, WebcamCorner::topRight, WebcamCorner::bottomLeft,
                                      WebcamCorner::bottomRight, WebcamCorner::leftEdge, WebcamCorner::rightEdge}) {
        EXPECT_EQ(parseWebcamCorner(rawValue(corner)), corner);
        EXPECT_EQ(parseWebcamCorner(positionText(corner)), corner);
    }
    EXPECT_EQ(parseWebcamCorner("topRight"), parseWebcamCorner("top-right"));
    EXPECT_EQ(rawValue(WebcamCorner::topRight), "topRight");
    EXPECT_EQ(positionText(WebcamCorner::topRight), "top-right");
    // The parser matches exactly: it does not fold case, accept an underscore for the hyphen, trim
    // a trailing space or take a bare side name.
    for (const char* other : {"", "TopRight", "top_right", "right", "bottom-left "})
        EXPECT_FALSE(parseWebcamCorner(other)) << other;
    EXPECT_TRUE(isScreenEdge(WebcamCorner::leftEdge));
    EXPECT_FALSE(isScreenEdge(WebcamCorner::topLeft));
}

// A build that carries out only some record presets shows the others disabled.
TEST(RecordPresetItems, EnabledOneByOne) {
    MenuState state;
    // Each preset has a command of its own, so enabling "area" and "youtube" says nothing about
    // the others. Window, Display and TikTok are left out and stay in the menu, disabled.
    state.available = {"beginRecordingFlow", "startRecordingWithPreset:area", "startRecordingWithPreset:youtube"};
    const auto menu = buildStatusMenu(state);
    EXPECT_TRUE(findMenuItem(menu, "Record")->enabled);
    EXPECT_TRUE(findMenuItem(menu, "Area")->enabled);
    EXPECT_FALSE(findMenuItem(menu, "Window")->enabled);
    EXPECT_FALSE(findMenuItem(menu, "Display")->enabled);
    EXPECT_TRUE(findMenuItem(menu, "YouTube   16:9")->enabled);
    EXPECT_FALSE(findMenuItem(menu, "TikTok   9:16")->enabled);
}

} // namespace
