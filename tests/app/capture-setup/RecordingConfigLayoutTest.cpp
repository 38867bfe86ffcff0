// The recording configuration window's arithmetic and the device entries, as tables: the window's
// content size, the preview's render size, the camera bubble over the preview, its shape and glyph,
// and which microphones are offered with which symbol.
#include "app/capture-setup/DeviceEntries.h"
#include "app/capture-setup/RecordingConfigLayout.h"
#include "app/recorder-client/RecordingInputDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimlark;
namespace L = brimlark::RecordingConfigLayout;

namespace {

// A tolerance of 0.01 lets the tables hold shortened values such as 397.333 for 397.3333. Each
// edge has its own check, so a failure names the one that is off.
void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 0.01);
    EXPECT_NEAR(actual.y, expected.y, 0.01);
    EXPECT_NEAR(actual.width, expected.width, 0.01);
    EXPECT_NEAR(actual.height, expected.height, 0.01);
}

} // namespace

TEST(RecordingConfigLayout, ContentSizeFromTheAvailableArea) {
    struct Case {
        std::optional<Size> area;
        Size expected;
    };
    // The size is 92 % of the available area, with each side capped on its own at 1200 by 800.
    // 1440 by 900 would give 1324.8 by 828, so both caps apply; 1280 by 775 gives 1177.6 by 713
    // and neither does.
    const Case cases[] = {
        {Size{1440, 900}, {1200, 800}},
        {std::nullopt, {1200, 800}},  // no screen
        {Size{1280, 775}, {1177.6, 713}},
        {Size{640, 480}, {588.8, 441.6}},  // no lower bound
    };
    for (const auto& c : cases) {
        const Size size = L::contentSize(c.area);
        EXPECT_NEAR(size.width, c.expected.width, 1e-9);
        EXPECT_NEAR(size.height, c.expected.height, 1e-9);
    }
}

TEST(RecordingConfigLayout, RenderSizeKeepsTheLongEdgeAt1280) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Size snapshot;
        Size expected;
    };
    // The long edge is scaled to 1280 and the other follows: 1600 by 1000 is multiplied by 0.8,
    // 800 by 600 by 1.6. 30000 by 2 would leave a short edge of 0.09, which is raised to 2. A
    // snapshot with an edge of 1, 0 or NaN has no usable shape and gives 1920 by 1080 instead.
    const Case cases[] = {
        {{1600, 1000}, {1280, 800}},  {{800, 600}, {1280, 960}},   // down and up
        {{3000, 10}, {1280, 4}},      {{10, 3000}, {4, 1280}},     {{30000, 2}, {1280, 2}},  // at least 2
        {{1, 1080}, {1920, 1080}},    {{1920, 1}, {1920, 1080}},   {{0, 0}, {1920, 1080}},
        {{nan, 500}, {1920, 1080}},   {{2560, 1281}, {1280, 641}},  // 640.5 rounds away from zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.snapshot.width << "x" << c.snapshot.height);
        EXPECT_EQ(L::renderSize(c.snapshot), c.expected);
    }
}

TEST(RecordingConfigLayout, FittedRectIsCentredInTheBounds) {
    // 1280 by 800 shrinks by 0.625 to 800 by 500, and the 300 left over is split into 150 above
    // and below. An empty size returns the bounds themselves, offset included, so no division by
    // zero reaches the caller.
    expectRect(L::fittedRect({1280, 800}, {0, 0, 800, 800}), {0, 150, 800, 500});
    expectRect(L::fittedRect({400, 800}, {0, 0, 800, 800}), {200, 0, 400, 800});
    expectRect(L::fittedRect({0, 800}, {5, 5, 80, 80}), {5, 5, 80, 80});  // nothing to fit
}

TEST(RecordingConfigLayout, BubbleFrameOverTheDisplayedPreview) {
    const Rect displayed{10, 20, 800, 500};
    struct Case {
        const char* position;
        const char* shape;  // nullptr: none stored
        std::int64_t size;
        std::optional<double> screenWidth;
        Rect expected;
    };
    // The stored size is in screen units and shrinks with the preview: 136 * 800 / 1600 = 68. The
    // inset is 32, and y counts upwards: left is 10 + 32 = 42, bottom 20 + 32 = 52, right 810 - 32
    // - 68 = 710, top 520 - 32 - 68 = 420. The portrait shape keeps the width and is 68 * 4 / 3 =
    // 90.667 tall. The limits are 64 and 600 for a preview 800 wide, and the upper one may exceed
    // its height of 500.
    const Case cases[] = {
        {"bottom-left", "circle", 136, 1600, {42, 52, 68, 68}},
        {"top-right", "circle", 136, 1600, {710, 420, 68, 68}},
        {"topRight", nullptr, 136, 1600, {710, 420, 68, 68}},  // the bubble's own spelling
        {"top-right", "rounded-portrait-3x4", 136, 1600, {710, 397.333, 68, 90.667}},
        {"top-left", "screen-side-fade", 136, 1600, {42, 420, 68, 68}},  // square here
        {"left-edge", "circle", 136, 1600, {42, 52, 68, 68}},             // screen edges sit at the bottom
        {"right-edge", "circle", 136, 1600, {710, 52, 68, 68}},
        {"middle", "oval", 136, 1600, {710, 52, 68, 68}},  // unknown texts: bottom-right circle
        {"bottom-left", "circle", 10, 1440, {42, 52, 64, 64}},      // 8 % of W
        {"bottom-left", "circle", 2000, 1440, {42, 52, 600, 600}},  // 75 % of W
        {"bottom-left", "circle", -1, 1440, {42, 52, 64, 64}},
        {"bottom-left", "circle", 1'000'000'000'000, 1440, {42, 52, 600, 600}},
        {"bottom-left", "circle", 144, std::nullopt, {42, 52, 80, 80}},  // no screen: 1440 wide
        {"bottom-left", "circle", 144, 0.5, {42, 52, 600, 600}},        // a screen at least 1 wide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " " << (c.shape ? c.shape : "-") << " " << c.size);
        RecordingOptions options;
        options.webcamPosition = c.position;
        // A null shape leaves the option as RecordingOptions creates it, which covers settings
        // where no shape was ever chosen.
        if (c.shape) options.webcamShape = c.shape;
        options.webcamSize = c.size;
        const auto frame = L::bubbleFrame(displayed, c.screenWidth, options);
        ASSERT_TRUE(frame);
        expectRect(*frame, c.expected);
    }
    // A preview 2 wide or 1.5 high yields no frame at all, so callers must check the result before
    // they read it.
    RecordingOptions options;
    options.webcamSize = 136;
    EXPECT_FALSE(L::bubbleFrame({0, 0, 2, 500}, 1600, options));  // too small to place over
    EXPECT_FALSE(L::bubbleFrame({0, 0, 500, 1.5}, 1600, options));
}

TEST(RecordingConfigLayout, BubbleShapeAndGlyph) {
    struct Case {
        WebcamShapePreset shape;
        Size bubble;
        double radius;
    };
    // The portrait radius is 14 % of the width, held between 18 and 32: 120 gives 16.8 and becomes
    // 18, 300 gives 42 and becomes 32, 200 gives 28 as it is. A circle takes half its side, and
    // the side fade has square corners.
    const Case cases[] = {
        {WebcamShapePreset::roundedPortrait3x4, {120, 160}, 18},  // 16.8 raised
        {WebcamShapePreset::roundedPortrait3x4, {300, 400}, 32},  // 42 lowered
        {WebcamShapePreset::roundedPortrait3x4, {200, 267}, 28},
        {WebcamShapePreset::circle, {100, 100}, 50},
        {WebcamShapePreset::screenSideFade, {100, 100}, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(L::bubbleCornerRadius(c.shape, c.bubble), c.radius);
    // The glyph is a square of 32 % of the bubble's width, centred both ways: for 120 by 160 the
    // side is 38.4, x is (120 - 38.4) / 2 = 40.8 and y is (160 - 38.4) / 2 = 60.8.
    expectRect(L::glyphRect({100, 100}), {34, 34, 32, 32});
    expectRect(L::glyphRect({120, 160}), {40.8, 60.8, 38.4, 38.4});
}

TEST(RecordingConfigLayout, SourceName) {
    // The application name wins, the window title stands in when it is empty, and a fixed word
    // keeps the label from being blank.
    EXPECT_EQ(L::sourceName("Editor", "notes.txt"), "Editor");
    EXPECT_EQ(L::sourceName("", "notes.txt"), "notes.txt");
    EXPECT_EQ(L::sourceName("", ""), "Window");
}

TEST(MicrophoneEntries, LentPhonesAreLeftOutAndDrawnAsPhones) {
    struct Case {
        AudioDevice device;
        bool offered;
    };
    const Case cases[] = {
        {{"alsa_input.usb-1", "USB Microphone", true}, true},
        {{"bt-1", "iPHONE Mic"}, false},            // any capitalisation
        {{"cont-Continuity-9", "Desk Mic"}, false},  // in the id
        {{"bt-2", "\xC3\x8Fpad Pro Mic"}, false},    // "Ïpad": an accented i
        {{"bt-3", "My iPod"}, false},
        {{"alsa_input.pci", "Built-in Audio"}, true},
        {{"bad", "Mic \xFF\xFE <b>bold</b>"}, true},  // broken UTF-8 and markup are just a name
    };
    // The expected list is gathered in table order, so the final comparison also proves that
    // filtering keeps the order of the devices.
    std::vector<AudioDevice> all;
    std::vector<AudioDevice> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.name);
        all.push_back(c.device);
        if (c.offered) expected.push_back(c.device);
        // The symbol is asked for every device, including those the filter drops, because the two
        // functions must agree on what counts as a phone.
        EXPECT_EQ(microphoneSymbol(c.device), c.offered ? "mic.fill" : "iphone");
    }
    EXPECT_EQ(visibleAudioDevices(all), expected);
}

TEST(MicrophoneEntries, EntriesAndTheStoredSelection) {
    const std::vector<AudioDevice> devices = {{"a", "Alpha"}, {"b", "My iPhone"}};
    // Building entries does not filter: the iPhone stays in, with its own symbol. A caller that
    // wants phones left out has to pass the list through visibleAudioDevices first.
    const auto entries = microphoneEntries(devices, "Default");
    const std::vector<DeviceEntry> expected = {
        {"Default", "default", "mic.fill"}, {"Alpha", "a", "mic.fill"}, {"My iPhone", "b", "iphone"}};
    EXPECT_EQ(entries, expected);
    // Without devices the default entry is still there under the given title, so a popup always
    // has one row to select.
    EXPECT_EQ(microphoneEntries({}, "No microphone available"),
              (std::vector<DeviceEntry>{{"No microphone available", "default", "mic.fill"}}));
    EXPECT_EQ(cameraEntries({{"c1", "Camera"}}, "Default"),
              (std::vector<DeviceEntry>{{"Default", "default", ""}, {"Camera", "c1", ""}}));
    struct Case {
        std::string stored;
        int selected;
    };
    // The result is a row in the popup, where the default entry takes row 0 and shifts the devices
    // by one: "b" is the second device and so row 2. An empty or vanished id selects the default.
    for (const Case& c : {Case{"default", 0}, Case{"", 0}, Case{"b", 2}, Case{"a", 1}, Case{"gone", 0}})
        EXPECT_EQ(selectedDeviceEntry(entries, c.stored), c.selected) << c.stored;
}
