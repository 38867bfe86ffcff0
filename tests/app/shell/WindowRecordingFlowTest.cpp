// The window recording flow's decisions with a fake picker, lookup and configuration window:
// which options the configuration window opens with, which rectangle a start records, what the
// frame style and the preset write back, and the immediate start for a window that is gone.
#include "app/shell/WindowRecordingFlow.h"

#include "app/core/FrameStyle.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace brimlark;

namespace {

// Stands in for the configuration window by keeping what it was last given. Tests play the user by
// calling the stored callbacks directly, and read the options and window to see what the flow
// handed over.
class FakeConfig final : public RecordingConfigPresenter {
public:
    int presented = 0;
    bool open = false;
    std::optional<ResolvedWindow> window;
    RecordingOptions options;
    RecordingConfigCallbacks callbacks;

    void present(const ResolvedWindow& w, const RecordingOptions& o, RecordingConfigCallbacks c) override {
        // Replacing an open window first tells its owner through the old onBack. This has to come
        // before the assignment of the new callbacks, which would discard the old one. Nothing in
        // the fake resets open, so a second present() takes this path whenever onBack is set.
        if (open && callbacks.onBack) callbacks.onBack();
        ++presented;
        open = true;
        window = w;
        options = o;
        callbacks = std::move(c);
    }
    bool isOpen() const override { return open; }
    void updateWindow(const ResolvedWindow& w) override { window = w; }
    // Follows the latest window from present() or updateWindow(), so a changed window also changes
    // the rectangle. Before either call there is none.
    std::optional<CaptureRect> selectedCaptureRect() const override {
        if (!window) return std::nullopt;
        return CaptureRect{window->frame.x, window->frame.y, window->frame.width, window->frame.height};
    }
};

// Records what the flow asks of its host and answers at once on the same call stack, so tests can
// assert right after pick() or a callback without waiting.
class FakeWindowFlowHost final : public WindowFlowHost {
public:
    WindowPickHandler pick;
    int pickers = 0;
    // The windows a lookup can find. An id missing here plays a window that has gone since it was
    // picked.
    std::map<std::uint32_t, ResolvedWindow> onScreen;
    FakeConfig config;
    AppSettings stored;
    bool failSaves = false;
    int saves = 0;
    std::optional<CaptureRect> startedRect;
    std::string startedSource;
    std::optional<RecordingOptions> started;

    // Keeps only the pick handler, which the test calls later as the user's choice. The second
    // handler is dropped.
    void presentWindowPicker(WindowPickHandler onPick, std::function<void()>) override {
        ++pickers;
        pick = std::move(onPick);
    }
    void resolveWindow(std::uint32_t id, std::function<void(std::optional<ResolvedWindow>)> done) override {
        const auto found = onScreen.find(id);
        done(found == onScreen.end() ? std::nullopt : std::optional(found->second));
    }
    RecordingConfigPresenter& configWindow() override { return config; }
    const AppSettings& settings() const override { return stored; }
    void saveSettings(const AppSettings& s) override {
        // Throws before touching saves or stored, so a failed save leaves the earlier settings in
        // place.
        if (failSaves) throw std::runtime_error("disk full");
        ++saves;
        stored = s;
    }
    void startAreaRecording(const CaptureRect& region, const std::string& source, RecordingOptions options) override {
        startedRect = region;
        startedSource = source;
        started = std::move(options);
    }
    // Empty unless a test sets it, which stands for a host without a settings window; the
    // configuration's onOpenSettings is then expected to be empty too.
    std::function<void()> settingsOpener;
    std::function<void()> settingsWindowOpener() const override { return settingsOpener; }
};

RecordingOptions initialOptions() {
    RecordingOptions options;
    options.microphoneEnabled = true;
    options.webcamStartOffset = 1.5;
    return options;
}

// The frame differs from the rectangles the tests pass to pick(), so a recorded rectangle shows
// which of the two was used.
ResolvedWindow notes(std::uint32_t id = 42) { return {id, Rect{100, 50, 800, 600}, "Notes", "Groceries"}; }

} // namespace

TEST(WindowRecordingFlow, ConfigurationOptionsComeFromThePresetOrTheSettings) {
    AppSettings settings;
    settings.recordingWebcamSize = 333;
    // Without a preset: the initial options with the stored camera, framed by default.
    RecordingOptions plain = WindowRecordingFlow::configOptions(settings, initialOptions(), 7);
    EXPECT_EQ(plain.sourceKind, RecordingSourceKind::window);
    EXPECT_EQ(plain.windowID, 7u);
    EXPECT_TRUE(plain.microphoneEnabled);
    EXPECT_EQ(plain.webcamSize, 333);
    ASSERT_TRUE(plain.frameStyle);
    EXPECT_EQ(*plain.frameStyle, FrameStyle::enabledDefault());

    // With a preset: its options whatever the initial ones say, offset cleared, own frame kept.
    RecordingOptions preset;
    // The opposite of initialOptions(), so the check below can tell that the preset won.
    preset.microphoneEnabled = false;
    preset.webcamStartOffset = 2.0;
    FrameStyle style = FrameStyle::enabledDefault();
    style.padding = 0.1;
    preset.frameStyle = style;
    settings.windowRecordingPreset = WindowRecordingPreset{preset};
    RecordingOptions fromPreset = WindowRecordingFlow::configOptions(settings, initialOptions(), 9);
    EXPECT_FALSE(fromPreset.microphoneEnabled);
    // Neither the preset's 2.0 nor the initial 1.5 may survive.
    EXPECT_FALSE(fromPreset.webcamStartOffset);
    EXPECT_EQ(fromPreset.windowID, 9u);
    EXPECT_EQ(fromPreset.sourceKind, RecordingSourceKind::window);
    EXPECT_DOUBLE_EQ(fromPreset.frameStyle->padding, 0.1);
}

TEST(WindowRecordingFlow, TheGearShowsTheSettingsWindowWhereTheHostHasOne) {
    FakeWindowFlowHost host;
    int shown = 0;
    host.settingsOpener = [&] { ++shown; };
    host.onScreen[42] = notes(42);
    WindowRecordingFlow flow(host);
    flow.begin(initialOptions());
    host.pick({10, 20, 30, 40}, 42, "Notes \u2014 Groceries");
    // Calling an empty std::function throws, so its presence is asserted first.
    ASSERT_TRUE(host.config.callbacks.onOpenSettings);
    host.config.callbacks.onOpenSettings();
    EXPECT_EQ(shown, 1);
}

TEST(WindowRecordingFlow, APickOpensTheConfigurationAndStartRecordsTheShownWindow) {
    FakeWindowFlowHost host;
    host.onScreen[42] = notes(42);
    host.onScreen[43] = {43, Rect{0, 0, 640, 480}, "Term", "shell"};
    WindowRecordingFlow flow(host);
    flow.begin(initialOptions());
    ASSERT_TRUE(host.pick);
    host.pick({10, 20, 30, 40}, 42, "Notes \u2014 Groceries");
    ASSERT_EQ(host.config.presented, 1);
    EXPECT_EQ(host.config.options.windowID, 42u);
    EXPECT_FALSE(host.config.callbacks.onOpenSettings);
    EXPECT_FALSE(host.started);

    // Change to another window, then start: the new window's frame is recorded.
    host.config.callbacks.onChangeWindow();
    EXPECT_EQ(host.pickers, 2);
    host.pick({1, 1, 1, 1}, 43, "Term \u2014 shell");
    // The count stays at 1 because the second pick updates the window already open instead of
    // presenting another.
    EXPECT_EQ(host.config.presented, 1);
    RecordingOptions handed = host.config.options;
    // A wrong source kind is handed in on purpose: the start must turn it back into a window
    // recording, as checked below.
    handed.sourceKind = RecordingSourceKind::screen;
    handed.windowID = 43;
    host.config.callbacks.onStart(handed);
    ASSERT_TRUE(host.started);
    // This is window 43's frame as looked up, not the {1, 1, 1, 1} passed with the pick.
    EXPECT_EQ(*host.startedRect, (CaptureRect{0, 0, 640, 480}));
    EXPECT_EQ(host.startedSource, "window");
    EXPECT_EQ(host.started->sourceKind, RecordingSourceKind::window);
    EXPECT_EQ(host.started->windowID, 43u);
}

TEST(WindowRecordingFlow, AWindowGoneAtLookupIsRecordedAtOnceWithThePickedRectangle) {
    FakeWindowFlowHost host;
    WindowRecordingFlow flow(host);
    flow.begin(initialOptions());
    // onScreen is empty, so the lookup of 77 finds nothing and the picked rectangle is all there
    // is to record. It must arrive unchanged, odd width included.
    host.pick({11, 20, 801, 600}, 77, "Gone \u2014 away");
    EXPECT_EQ(host.config.presented, 0);
    ASSERT_TRUE(host.started);
    EXPECT_EQ(*host.startedRect, (CaptureRect{11, 20, 801, 600}));
    EXPECT_EQ(host.startedSource, "window");
    EXPECT_EQ(host.started->sourceKind, RecordingSourceKind::window);
    EXPECT_EQ(host.started->windowID, 77u);
    EXPECT_TRUE(host.started->frameStyle);
    EXPECT_TRUE(host.started->microphoneEnabled);
}

TEST(WindowRecordingFlow, ClosingTheConfigurationStartsNothingAndReopensNoPicker) {
    FakeWindowFlowHost host;
    host.onScreen[42] = notes();
    WindowRecordingFlow flow(host);
    flow.begin(initialOptions());
    host.pick({}, 42, "");
    host.config.callbacks.onBack();
    EXPECT_FALSE(host.started);
    // The one picker is the one begin() opened.
    EXPECT_EQ(host.pickers, 1);
}

TEST(WindowRecordingFlow, StartWritesTheFrameStyleWithPaddingLimited) {
    struct Case {
        std::optional<double> padding;  // none: no frame style
        std::optional<double> storedPadding;
        bool storedEnabled;
    };
    // Padding is held between 0 and 0.18: 0.25 is stored as 0.18, -0.1 as 0.0, and 0.1 passes
    // unchanged. Without a frame style the frame is stored as disabled, while the padding keeps
    // the 0.05 set up below.
    const Case cases[] = {{0.25, 0.18, true}, {-0.1, 0.0, true}, {0.1, 0.1, true}, {std::nullopt, 0.05, false}};
    for (const auto& c : cases) {
        FakeWindowFlowHost host;
        host.stored.recordingFramePaddingRaw = 0.05;
        FrameBackground keptBackground = FrameStyle::enabledDefault().background;
        host.stored.recordingFrameBackground = keptBackground;
        WindowRecordingFlow flow(host);
        RecordingOptions options;
        if (c.padding) {
            FrameStyle style = FrameStyle::enabledDefault();
            style.padding = *c.padding;
            options.frameStyle = style;
        }
        // Called directly, since writing the style back needs neither a picker nor an open
        // configuration.
        flow.persistFrameStyle(options);
        EXPECT_EQ(host.stored.recordingFrameEnabledRaw, c.storedEnabled);
        EXPECT_EQ(host.stored.recordingFramePaddingRaw, c.storedPadding);
        EXPECT_EQ(host.stored.recordingFrameBackground, keptBackground);
    }
}

TEST(WindowRecordingFlow, AFailedFrameSaveStillStartsAndAFailedPresetSaveGoesBack) {
    FakeWindowFlowHost host;
    host.onScreen[42] = notes();
    WindowRecordingFlow flow(host);
    flow.begin(initialOptions());
    host.pick({}, 42, "");
    // Set only once the configuration is open, so that both callbacks below meet the failing save.
    host.failSaves = true;
    // The preset's error must reach the caller, whereas the start below has to absorb the same
    // error and record anyway.
    EXPECT_THROW(host.config.callbacks.onSavePreset(host.config.options), std::runtime_error);
    host.config.callbacks.onStart(host.config.options);
    EXPECT_TRUE(host.started);
}

TEST(WindowRecordingFlow, ASavedPresetHoldsNoWindowAndTheNextPickSetsItsOwn) {
    FakeWindowFlowHost host;
    host.onScreen[42] = notes(42);
    host.onScreen[50] = notes(50);
    WindowRecordingFlow flow(host);
    flow.begin(initialOptions());
    host.pick({}, 42, "");
    // These options still carry window 42 and now an offset as well. Both belong to one recording,
    // so the saved preset must drop them.
    RecordingOptions handed = host.config.options;
    handed.webcamStartOffset = 3;
    handed.microphoneEnabled = false;
    host.config.callbacks.onSavePreset(handed);
    ASSERT_TRUE(host.stored.windowRecordingPreset);
    EXPECT_FALSE(host.stored.windowRecordingPreset->options.windowID);
    EXPECT_FALSE(host.stored.windowRecordingPreset->options.webcamStartOffset);
    EXPECT_EQ(host.stored.windowRecordingPreset->options.sourceKind, RecordingSourceKind::window);

    // A second flow replaces the first configuration window, with the preset's options.
    bool firstBack = false;
    // Takes the place of the flow's own handler, so the test can see the fake's present() call it
    // when the second window replaces the first.
    host.config.callbacks.onBack = [&] { firstBack = true; };
    flow.begin(initialOptions());
    host.pick({}, 50, "");
    EXPECT_TRUE(firstBack);
    // Unlike a change of window, a new begin() presents the configuration again, which raises the
    // count to 2.
    EXPECT_EQ(host.config.presented, 2);
    EXPECT_EQ(host.config.options.windowID, 50u);
    // initialOptions() turns the microphone on, so false can only have come from the saved preset.
    EXPECT_FALSE(host.config.options.microphoneEnabled);
}
