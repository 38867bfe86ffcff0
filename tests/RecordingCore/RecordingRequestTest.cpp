// The record request both ways: the command line the application builds and
// the helper's reading of it.
#include "RecordingCore/RecorderError.h"
#include "RecordingCore/RecordingRequest.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace brimlark;

namespace {
// The base request for the tests: only the output path and the region are set, so everything else
// the tests see comes from the type's own defaults.
RecordingRequest screen(Rect region) {
    RecordingRequest r;
    r.outputPath = "/tmp/out.mp4";
    r.region = region;
    return r;
}

// Takes the request by value and returns the changed copy, so one base can serve many cases
// without a change leaking from one to the next.
template <class Change>
RecordingRequest with(RecordingRequest r, Change change) {
    change(r);
    return r;
}
} // namespace

// Writes each request out and parses it back. A field that is written but not read, or the
// reverse, makes the two unequal.
TEST(RecordingRequest, ArgumentsReadBackAsTheSameRequest) {
    const RecordingRequest base = screen({0, 0, 1920, 1080});
    const RecordingRequest cases[] = {
        base,
        with(base, [](auto& r) { r.region = {-1280, -4, 1279, 721}; }),
        with(base, [](auto& r) {
            r.systemAudioEnabled = true;
            r.microphoneEnabled = true;
            // The spaces must survive because each value is one element of the argument list,
            // never split by a shell.
            r.microphoneDeviceId = "alsa_input.usb-Mic name with spaces";
            r.videoQuality = "compact";
        }),
        with(base, [](auto& r) {
            r.sourceKind = RecordingSourceKind::window;
            // The largest 32-bit unsigned value; reading it through a signed 32-bit number would
            // lose it.
            r.windowId = 4294967295u;
            r.region = {};  // not validated for a window
        }),
        with(base, [](auto& r) {
            r.sourceKind = RecordingSourceKind::app;
            // A value that begins with a dash must still be taken as the flag's value, not as
            // another flag.
            r.applicationProcessId = -7;
        }),
        with(base, [](auto& r) {
            // Order and the repeated 42 are part of the comparison, so the list may be neither
            // sorted nor made unique.
            r.excludedWindowIDs = {42, 57, 42};
            r.healthPath = "/tmp/a b/x.health.jsonl";
            r.rawOutputPath = "/tmp/raw.mp4";
            r.outputPath = "/tmp/My Recordings/take, 2.mp4";
        }),
    };
    for (const auto& request : cases) {
        const Arguments args = request.toArguments();
        EXPECT_EQ(parseRecordingRequest(args), request) << ::testing::PrintToString(args);
    }
}

TEST(RecordingRequest, CommandLineTheApplicationSends) {
    const RecordingRequest full = screen({0, 0, 1920, 1080});
    // The whole list is compared, so the order of the flags is fixed too.
    EXPECT_EQ(full.toArguments(),
              (Arguments{"record", "--output", "/tmp/out.mp4", "--source-kind", "screen", "--x", "0", "--y", "0",
                         "--width", "1920", "--height", "1080", "--system-audio", "0", "--microphone", "0",
                         "--microphone-id", "default", "--video-quality", "highest"}));

    // The word record plus ten pairs of flag and value: 1 + 2 × 10.
    EXPECT_EQ(full.toArguments().size(), 21u);

    struct Case {
        RecordingRequest request;
        const char* flag;
        std::optional<std::string> value;  // none: the flag is not sent
    };
    const RecordingRequest window = with(full, [](auto& r) { r.sourceKind = RecordingSourceKind::window; });
    const RecordingRequest app = with(full, [](auto& r) {
        r.sourceKind = RecordingSourceKind::app;
        r.rawOutputPath = "";
    });
    // Halves round away from zero: 10.5 gives 11 and -3.5 gives -4, while 1279.4 drops to 1279.
    const RecordingRequest rounded = screen({10.5, -3.5, 1279.4, 720.5});
    const Case cases[] = {
        {rounded, "--x", "11"},
        {rounded, "--y", "-4"},
        {rounded, "--width", "1279"},
        {rounded, "--height", "721"},
        {with(full, [](auto& r) { r.microphoneDeviceId = ""; }), "--microphone-id", "default"},
        {with(full, [](auto& r) { r.videoQuality = "balanced"; }), "--video-quality", "balanced"},
        {with(full, [](auto& r) { r.videoQuality = "Best"; }), "--video-quality", "Best"},  // as stored
        {with(full, [](auto& r) { r.systemAudioEnabled = true; }), "--system-audio", "1"},
        {with(full, [](auto& r) { r.windowId = 9; }), "--window-id", std::nullopt},
        {with(window, [](auto& r) { r.windowId = 9; }), "--window-id", "9"},
        {window, "--window-id", std::nullopt},
        {app, "--source-kind", "app"},
        {app, "--app-pid", std::nullopt},
        {app, "--raw-output", std::nullopt},
        {with(full, [](auto& r) { r.excludedWindowIDs = {42, 57}; }), "--exclude-window-ids", "42,57"},
        {with(full, [](auto& r) { r.healthPath = "/h"; }), "--health-path", "/h"},
        {with(full, [](auto& r) { r.healthPath = ""; }), "--health-path", std::nullopt},
    };
    for (const auto& c : cases) {
        const Arguments args = c.request.toArguments();
        // argumentValue gives no value for an absent flag, so one comparison covers both sent and
        // omitted flags.
        EXPECT_EQ(argumentValue(c.flag, args), c.value) << c.flag << " in " << ::testing::PrintToString(args);
    }
}

TEST(RecordingRequest, RegionThatCannotBeWrittenIsRefused) {
    // None of these fits a 64-bit integer: NaN and infinity have no whole value, and 1e19 lies
    // beyond the limit of about 9.22e18 on either side.
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e19,
                            -1e19};
    for (double value : cases) {
        try {
            screen({0, 0, value, 100}).toArguments();
            ADD_FAILURE() << value << " was written";
        } catch (const Error& e) {
            EXPECT_EQ(e.domain(), kRecorderErrorDomain);
            EXPECT_EQ(e.message(), "Invalid region.");
        }
    }
}
