// What one recording captures: filter, display choice and stream configuration.
#include "SourceFixtures.h"

#include "recorder/CaptureConfiguration.h"
#include "RecordingCore/RecorderError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimlark;
using namespace brimlark::recorder;
using brimlark::test::content;
using brimlark::test::display;
using brimlark::test::window;
using brimlark::test::WindowSpec;

namespace {

// Sets only the output path and the source kind. The other fields keep their defaults, so a test
// fills in just what its case depends on, and a missing window id, process id or region is itself
// a case below.
RecordingRequest request(RecordingSourceKind kind) {
    RecordingRequest r;
    r.outputPath = "/tmp/out.mp4";
    r.sourceKind = kind;
    return r;
}

// Runs `body` and checks it throws the helper's error with this code and message.
template <class Body>
void expectRecorderError(Body body, int code, const std::string& message, const std::string& what) {
    // A body that returns normally reaches ADD_FAILURE, which records the failure without
    // throwing, so a loop over cases carries on with the next one. An exception of another type is
    // not caught here and ends the test through GoogleTest. `what` goes into each message because
    // the expectations share the same lines for every case.
    try {
        body();
        ADD_FAILURE() << what << ": no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.domain(), kRecorderErrorDomain) << what;
        EXPECT_EQ(e.code(), code) << what;
        EXPECT_EQ(e.message(), message) << what;
    }
}

// Left display 1 (0..1000), right display 2 (1000..2000), both 800 high.
const std::vector<platform::DisplayInfo> kTwoDisplays = {display(1, 0, 0, 1000, 800), display(2, 1000, 0, 1000, 800)};

} // namespace

TEST(CaptureConfiguration, DisplayForRegion) {
    struct Case {
        const char* what;
        Rect region;
        std::uint32_t id;
    };
    // The centres are (1200, 200), (1000, 100) and (1000, 900). A display holds its minimum edge
    // but not its maximum one, so x = 1000 belongs to display 2, which starts there. The third
    // centre lies below both displays, and the region covers 500 by 100 of each: the tie goes to
    // the one listed first.
    const Case cases[] = {
        {"inside the right display", {1100, 100, 200, 200}, 2},
        {"centre on the shared edge: the display whose minimum edge it is", {900, 0, 200, 200}, 2},
        {"centre off both displays: the first one it overlaps", {500, 700, 1000, 400}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(displayForRegion(c.region, kTwoDisplays).id, c.id) << c.what;

    // The centre decides before the overlap: this region lies mostly on the large
    // display 1, but its centre is on the small display 2 beside it.
    const std::vector<platform::DisplayInfo> uneven = {display(1, 0, 0, 1000, 1000), display(2, 1000, 0, 200, 200)};
    // The centre is (1050, 100). Display 1 holds 400 by 200 of the region and display 2 only 200
    // by 200, so choosing by overlap first would give 1.
    EXPECT_EQ(displayForRegion({600, 0, 900, 200}, uneven).id, 2u);

    // With displays present but none touched, the error differs from the one for an empty display
    // list below, so the two causes can be told apart by code.
    expectRecorderError([] { displayForRegion({3000, 3000, 100, 100}, kTwoDisplays); },
                        RecorderError::noDisplayForRegionCode, "The selected region is not on a recordable display.",
                        "region off every display");
    expectRecorderError([] { displayForRegion({0, 0, 100, 100}, {}); }, RecorderError::noDisplaysCode,
                        "No recordable displays were found.", "no displays");
}

// The same centre-then-overlap choice as for a region, but a miss gives an empty result instead of
// an error; contentFilter turns that into its own message in FilterFailures.
TEST(CaptureConfiguration, DisplayForWindow) {
    EXPECT_EQ(displayForWindow(window({.frame = {1500, 10, 100, 100}}), kTwoDisplays)->id, 2u);
    // The centre is (0, 800), just past the bottom edge of display 1, since the maximum edge is
    // outside. The 50 by 100 corner that still overlaps display 1 decides.
    EXPECT_EQ(displayForWindow(window({.frame = {-50, 700, 100, 200}}), kTwoDisplays)->id, 1u);
    EXPECT_FALSE(displayForWindow(window({.frame = {-500, -500, 100, 100}}), kTwoDisplays));
    EXPECT_FALSE(displayForWindow(window({}), {}));
}

TEST(CaptureConfiguration, DisplayForApplicationWindows) {
    const std::vector<platform::DisplayInfo> displays = {display(1, 0, 0, 2000, 1000), display(2, 2000, 0, 2000, 1000)};
    // Three windows on display 1 covering 100,000 in all, one on display 2 covering 300,000.
    const std::vector<platform::WindowInfo> spread = {
        window({.id = 1, .frame = {0, 0, 200, 250}}), window({.id = 2, .frame = {300, 0, 200, 150}}),
        window({.id = 3, .frame = {600, 0, 100, 200}}), window({.id = 4, .frame = {2100, 0, 600, 500}})};
    // Area counts, not the number of windows: display 1 has three of the four, yet 300,000 beats
    // 50,000 + 30,000 + 20,000.
    EXPECT_EQ(displayForApplicationWindows(spread, displays)->id, 2u);

    // Equal coverage keeps display order.
    EXPECT_EQ(displayForApplicationWindows({window({.frame = {1900, 0, 200, 100}})}, displays)->id, 1u);

    // Nothing covered: the display holding the first window's centre, else the first display.
    const std::vector<platform::WindowInfo> off = {window({.frame = {5000, 5000, 100, 100}})};
    // This window's centre, (5050, 5050), is on neither display, so the last fallback applies.
    // Swapping the list in the next check shows that "first" means list order, not the lowest id.
    EXPECT_EQ(displayForApplicationWindows(off, displays)->id, 1u);
    EXPECT_EQ(displayForApplicationWindows(off, {displays[1], displays[0]})->id, 2u);

    // Without windows there is nothing to place, even though displays exist, and without displays
    // there is nothing to choose. Both give an empty result.
    EXPECT_FALSE(displayForApplicationWindows({}, displays));
    EXPECT_FALSE(displayForApplicationWindows(spread, {}));
}

// The region's centre, (1400, 250), puts it on display 2. The filter still covers that whole
// display; cutting out the region is left to streamConfiguration.
TEST(CaptureConfiguration, ScreenFilterLeavesOutListedWindowsInContentOrder) {
    auto r = request(RecordingSourceKind::screen);
    r.region = {1200, 100, 400, 300};
    r.excludedWindowIDs = {12, 999, 34};  // 999 is gone: ignored
    const auto c = content(kTwoDisplays, {window({.id = 34}), window({.id = 56}), window({.id = 12})});
    const auto choice = contentFilter(r, c);
    EXPECT_EQ(choice.filter.kind, CaptureFilter::Kind::display);
    EXPECT_EQ(choice.display->id, 2u);
    EXPECT_EQ(choice.filter.display.id, 2u);
    EXPECT_EQ(choice.filter.contentRect, kTwoDisplays[1].frame);
    // The request lists 12 before 34, but the content has 34 first, and that order is kept. Window
    // 56 is not listed and so stays visible.
    EXPECT_EQ(choice.filter.excludedWindowIds, (std::vector<std::uint32_t>{34, 12}));
}

TEST(CaptureConfiguration, WindowFilterShowsTheWindowAlone) {
    auto r = request(RecordingSourceKind::window);
    r.windowId = 7;
    // The list names the recorded window itself. A window filter takes no exclusions, so this must
    // neither hide the window nor leave ids in the filter.
    r.excludedWindowIDs = {7, 8};
    const auto c = content(kTwoDisplays, {window({.id = 8}), window({.id = 7, .frame = {1010, 20, 640, 480}})});
    const auto choice = contentFilter(r, c);
    EXPECT_EQ(choice.filter.kind, CaptureFilter::Kind::window);
    // ASSERT rather than EXPECT, because the next line dereferences the window.
    ASSERT_TRUE(choice.filter.window);
    EXPECT_EQ(choice.filter.window->id, 7u);
    // The content rectangle stays in desktop coordinates, with its origin at (1010, 20) and not
    // relative to display 2. The stream's source rectangle is the one that starts at zero.
    EXPECT_EQ(choice.filter.contentRect, (Rect{1010, 20, 640, 480}));
    EXPECT_EQ(choice.display->id, 2u);
    EXPECT_TRUE(choice.filter.excludedWindowIds.empty());
}

TEST(CaptureConfiguration, ApplicationFilterShowsTheApplicationOnItsDisplay) {
    auto r = request(RecordingSourceKind::app);
    r.applicationProcessId = 10;
    // Window 1 covers 800 x 700 = 560,000 on display 2, window 2 only 90,000 on display 1.
    // Counting window 3 would raise display 1 to 890,000, and window 4 belongs to another process,
    // so either one slipping through changes the chosen display.
    const auto c = content(kTwoDisplays, {
                                             window({.id = 1, .frame = {1100, 0, 800, 700}, .pid = 10}),
                                             window({.id = 2, .frame = {0, 0, 300, 300}, .pid = 10}),
                                             // Not recordable: would otherwise tip the balance to display 1.
                                             window({.id = 3, .frame = {0, 0, 1000, 800}, .pid = 10, .layer = 20}),
                                             window({.id = 4, .frame = {0, 0, 1000, 800}, .pid = 11}),
                                         });
    const auto choice = contentFilter(r, c);
    EXPECT_EQ(choice.filter.kind, CaptureFilter::Kind::application);
    EXPECT_EQ(choice.filter.applicationProcessId, 10);
    EXPECT_EQ(choice.display->id, 2u);
    // The filter spans the whole display, not the bounds of the application's windows.
    EXPECT_EQ(choice.filter.contentRect, kTwoDisplays[1].frame);
}

TEST(CaptureConfiguration, FilterFailures) {
    // One window for each way to fail: 1 lies off both displays, 2 is too small to record at 4 by
    // 4, and 3 is recordable but only while display 1 exists. Their process ids differ so that an
    // application case meets just one of them.
    const auto c = content(kTwoDisplays, {
                                             window({.id = 1, .frame = {5000, 5000, 100, 100}, .pid = 10}),
                                             window({.id = 2, .frame = {0, 0, 4, 4}, .pid = 11}),
                                             window({.id = 3, .frame = {10, 10, 100, 100}, .pid = 12}),
                                         });
    struct Case {
        const char* what;
        RecordingRequest request;
        platform::ShareableContent content;
        int code;
        std::string message;
    };
    // Builds a request and applies one change to it, so that a case fits in a single initializer.
    // The change is a generic lambda taking the request by reference; by value, its edits would be
    // lost.
    auto kind = [](RecordingSourceKind k, auto change) {
        auto r = request(k);
        change(r);
        return r;
    };
    using K = RecordingSourceKind;
    // Most window and application failures share unavailableCode, so only the message tells a
    // vanished source from one that has no display or no usable window. A missing id counts as a
    // source that is gone. With no displays at all, an application reports having no recordable
    // windows, while a screen request reports noDisplaysCode.
    const Case cases[] = {
        {"region off every display", kind(K::screen, [](auto& r) { r.region = {3000, 0, 100, 100}; }), c,
         RecorderError::noDisplayForRegionCode, "The selected region is not on a recordable display."},
        {"screen with every display gone", kind(K::screen, [](auto& r) { r.region = {0, 0, 100, 100}; }),
         content({}, {}), RecorderError::noDisplaysCode, "No recordable displays were found."},
        {"window id that no longer exists", kind(K::window, [](auto& r) { r.windowId = 99; }), c,
         RecorderError::unavailableCode, "The selected window is no longer available."},
        {"window without an id", kind(K::window, [](auto&) {}), c, RecorderError::unavailableCode,
         "The selected window is no longer available."},
        {"window off every display", kind(K::window, [](auto& r) { r.windowId = 1; }), c,
         RecorderError::unavailableCode, "The selected window is not on a recordable display."},
        {"window whose display was removed", kind(K::window, [](auto& r) { r.windowId = 3; }),
         content({kTwoDisplays[1]}, c.windows), RecorderError::unavailableCode,
         "The selected window is not on a recordable display."},
        {"application that quit", kind(K::app, [](auto& r) { r.applicationProcessId = 99; }), c,
         RecorderError::unavailableCode, "The selected app is no longer available."},
        {"application without a process id", kind(K::app, [](auto&) {}), c, RecorderError::unavailableCode,
         "The selected app is no longer available."},
        {"application whose only window is too small", kind(K::app, [](auto& r) { r.applicationProcessId = 11; }), c,
         RecorderError::unavailableCode, "The selected app has no recordable windows."},
        {"application with every display gone", kind(K::app, [](auto& r) { r.applicationProcessId = 12; }),
         content({}, c.windows), RecorderError::unavailableCode, "The selected app has no recordable windows."},
    };
    for (const auto& cs : cases)
        expectRecorderError([&] { contentFilter(cs.request, cs.content); }, cs.code, cs.message, cs.what);

    // An application whose windows all lie off every display records the first display.
    auto offscreen = request(K::app);
    // Process 10 owns only window 1, the same window that fails above when it is recorded by
    // itself. An application filter shows a display, so it can fall back to the first one where a
    // window recording cannot.
    offscreen.applicationProcessId = 10;
    EXPECT_EQ(contentFilter(offscreen, c).display->id, 1u);
}

// Names are matched exactly: "High" with a capital, like the empty string, falls through to
// automatic instead of raising an error.
TEST(CaptureConfiguration, CaptureResolutionByQualityName) {
    const std::pair<const char*, CaptureResolution> cases[] = {
        {"highest", CaptureResolution::best},   {"high", CaptureResolution::best},
        {"balanced", CaptureResolution::automatic}, {"compact", CaptureResolution::automatic},
        {"High", CaptureResolution::automatic}, {"", CaptureResolution::automatic},
    };
    for (const auto& [quality, resolution] : cases) EXPECT_EQ(captureResolution(quality), resolution) << quality;
}

TEST(CaptureConfiguration, ScreenStreamCropsTheRegionOutOfItsDisplay) {
    auto r = request(RecordingSourceKind::screen);
    // The odd width is deliberate: it shows where rounding happens. The region starts at x = 1200
    // on a display that starts at 1000.
    r.region = {1200, 100, 801, 600};
    r.videoQuality = "compact";
    r.systemAudioEnabled = true;
    const auto c = content(kTwoDisplays, {});
    const auto choice = contentFilter(r, c);
    const auto config = streamConfiguration(r, choice.display, choice.filter);
    // Relative to the display: 1200 - 1000 = 200. The source rectangle keeps the full width of
    // 801, and only the output width below is brought down to the even number 800.
    EXPECT_EQ(config.sourceRect, (Rect{200, 100, 801, 600}));
    EXPECT_EQ(config.width, 800);
    EXPECT_EQ(config.height, 600);
    EXPECT_EQ(config.frameRate, 24);
    EXPECT_EQ(config.queueDepth, 6);
    EXPECT_EQ(config.captureResolution, CaptureResolution::automatic);
    EXPECT_TRUE(config.showsCursor);
    EXPECT_FALSE(config.ignoresShadowsSingleWindow);
    EXPECT_TRUE(config.capturesAudio);
    EXPECT_TRUE(config.excludesCurrentProcessAudio);
    EXPECT_EQ(config.sampleRate, 48000);
    EXPECT_EQ(config.channelCount, 2);
    EXPECT_FALSE(config.capturesMicrophone);
    // The request never turned the microphone on, so no device may be named either.
    EXPECT_FALSE(config.microphoneCaptureDeviceID);
}

TEST(CaptureConfiguration, ScaleComesFromTheFilterElseTheDisplay) {
    auto r = request(RecordingSourceKind::screen);
    r.region = {0, 0, 1512, 982};
    CaptureFilter filter;
    filter.contentRect = {0, 0, 1512, 982};
    filter.pointPixelScale = 2.0;
    const auto plain = display(1, 0, 0, 1512, 982);
    // The plain display has no extra pixels of its own, so the doubling can come only from the
    // filter's scale: 1512 x 2 = 3024 and 982 x 2 = 1964.
    EXPECT_EQ(streamConfiguration(r, plain, filter).width, 3024);
    EXPECT_EQ(streamConfiguration(r, plain, filter).height, 1964);

    // Without a usable filter scale, the display's pixel width over its frame width.
    auto dense = plain;
    // Only the pixel width changes while the frame stays 1512 wide, which gives a scale of 3024 /
    // 1512 = 2.
    dense.width = 3024;
    // NaN is listed because each ordered comparison with it is false: a check for scale <= 0 alone
    // would let it through. With no display to fall back on, the scale is 1 and the width stays
    // 1512.
    for (double unusable : {0.0, -1.0, std::nan("")}) {
        filter.pointPixelScale = unusable;
        EXPECT_EQ(streamConfiguration(r, dense, filter).width, 3024) << unusable;
        EXPECT_EQ(streamConfiguration(r, std::nullopt, filter).width, 1512) << unusable;
    }
}

TEST(CaptureConfiguration, WindowStreamTakesTheWholeWindow) {
    auto r = request(RecordingSourceKind::window);
    r.windowId = 7;
    r.region = {0, 0, 100, 100};  // ignored for a window
    r.videoQuality = "high";
    const auto choice = contentFilter(r, content(kTwoDisplays, {window({.id = 7, .frame = {1010, 20, 641, 481}})}));
    const auto config = streamConfiguration(r, choice.display, choice.filter);
    // The origin is zero because the rectangle is relative to the window, not the desktop. Had the
    // region been used, the size would be 100 by 100; the odd 641 by 481 is rounded down to even
    // only for the output.
    EXPECT_EQ(config.sourceRect, (Rect{0, 0, 641, 481}));
    EXPECT_EQ(config.width, 640);
    EXPECT_EQ(config.height, 480);
    EXPECT_TRUE(config.ignoresShadowsSingleWindow);
    EXPECT_EQ(config.frameRate, 30);
    EXPECT_EQ(config.captureResolution, CaptureResolution::best);
}

TEST(CaptureConfiguration, ApplicationStreamTakesItsSizeFromTheRegion) {
    auto r = request(RecordingSourceKind::app);
    r.applicationProcessId = 10;
    // Both displays measure 1000 by 800, so the expected source rectangle is the same whichever
    // one the window is on.
    const auto choice = contentFilter(r, content(kTwoDisplays, {window({.pid = 10})}));
    const auto whole = Rect{0, 0, 1000, 800};

    auto config = streamConfiguration(r, choice.display, choice.filter);  // no region: all zero
    EXPECT_EQ(config.sourceRect, whole);
    // A zero size is raised to the minimum of 8 by 8, so the stream never gets an empty frame.
    EXPECT_EQ(std::make_pair(config.width, config.height), std::make_pair(8, 8));

    r.region = {50, 50, 640, 360};
    config = streamConfiguration(r, choice.display, choice.filter);
    // The region sets only the output size. Its origin at (50, 50) is not used, and the source
    // stays the whole display.
    EXPECT_EQ(config.sourceRect, whole);
    EXPECT_EQ(std::make_pair(config.width, config.height), std::make_pair(640, 360));

    // Absurd sizes stay within the limits instead of overflowing.
    r.region = {0, 0, 1e300, 1e300};
    config = streamConfiguration(r, choice.display, choice.filter);
    // The limit has to act while the size is still a floating-point number: converting 1e300 to an
    // integer type is undefined behaviour in C++.
    EXPECT_EQ(std::make_pair(config.width, config.height), std::make_pair(2304, 2304));
}

TEST(CaptureConfiguration, MicrophoneChoice) {
    const DefaultMicrophoneLookup pulseDefault = [] { return std::optional<std::string>("brim_mic"); };
    struct Case {
        const char* what;
        bool enabled;
        std::string deviceId;
        DefaultMicrophoneLookup lookup;
        std::optional<std::string> chosen;      // microphoneCaptureDeviceID
        std::optional<std::string> configured;  // what the stream configuration names
    };
    // `chosen` and `configured` differ only in the last case, where the empty id is returned as it
    // is but the stream names no device. A named device is passed on without asking the lookup,
    // and a null lookup has to be checked before it is called.
    const Case cases[] = {
        {"not requested", false, "usb-mic", pulseDefault, std::nullopt, std::nullopt},
        {"a named device", true, "usb-mic", pulseDefault, "usb-mic", "usb-mic"},
        {"the default names the server's default source", true, "default", pulseDefault, "brim_mic", "brim_mic"},
        {"no default device: the server chooses", true, "default", noDefaultMicrophone, std::nullopt, std::nullopt},
        {"no lookup at all", true, "default", nullptr, std::nullopt, std::nullopt},
        {"an empty id leaves the choice unset", true, "", pulseDefault, "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = request(RecordingSourceKind::screen);
        // The region lies on display 1 so that contentFilter succeeds and the case is about the
        // microphone alone.
        r.region = {0, 0, 100, 100};
        r.microphoneEnabled = c.enabled;
        r.microphoneDeviceId = c.deviceId;
        EXPECT_EQ(microphoneCaptureDeviceID(r, c.lookup), c.chosen) << c.what;
        const auto choice = contentFilter(r, content(kTwoDisplays, {}));
        const auto config = streamConfiguration(r, choice.display, choice.filter, c.lookup);
        // Capture follows the request alone: it stays on even when no device is named, which
        // leaves the choice to the server.
        EXPECT_EQ(config.capturesMicrophone, c.enabled) << c.what;
        EXPECT_EQ(config.microphoneCaptureDeviceID, c.configured) << c.what;
    }
    // The default lookup knows no device.
    auto r = request(RecordingSourceKind::screen);
    r.region = {0, 0, 100, 100};
    r.microphoneEnabled = true;
    const auto choice = contentFilter(r, content(kTwoDisplays, {}));
    // The lookup argument is left out here, so the function's default for it is what gets tested.
    EXPECT_FALSE(streamConfiguration(r, choice.display, choice.filter).microphoneCaptureDeviceID);
}
