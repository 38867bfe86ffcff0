/*
 * Parses whole command lines into a RecordingRequest and compares either the finished request or
 * the printed failure. Which options are required depends on the source kind: a screen region
 * needs a size, a window its id and an application its process id. Other options cannot fail and
 * fall back to a default when their value is unusable.
 */
#include "recorder/Output.h"
#include "RecordingCore/RecordingRequest.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::recorder;

namespace {
// Supplies the one option every recording needs, so a case can reach the checks that come after
// it.
Arguments withOutput(std::initializer_list<std::string> rest) {
    Arguments args{"record", "--output", "/tmp/out.mp4"};
    args.insert(args.end(), rest);
    return args;
}
// Turns either outcome into text: a case that is wrongly accepted shows up as "parsed" in the
// mismatch.
std::string failureOf(const Arguments& args) {
    try {
        parseRecordingRequest(args);
    } catch (const std::exception& e) {
        return failureLine(e);
    }
    return "parsed";
}
} // namespace

TEST(RecordingRequest, DefaultsForAScreenRegion) {
    auto request = parseRecordingRequest(withOutput({"--x", "10", "--y", "-20.5", "--width", "100", "--height", "8"}));
    // Built from the type's own defaults, so the comparison also covers the fields the words leave
    // out. The height of 8 is accepted, whereas 7.9 is refused as a width below.
    RecordingRequest expected;
    expected.outputPath = "/tmp/out.mp4";
    expected.region = {10, -20.5, 100, 8};
    EXPECT_EQ(request, expected);
}

TEST(RecordingRequest, Failures) {
    struct Case {
        Arguments args;
        const char* line;
    };
    // "Window" with a capital is not the window kind: it is held to the region check and fails on
    // its height, not on a missing id. With both sizes unreadable, --width is named although
    // --height stands first, so the order of checking is the parser's own. An id for the wrong
    // kind does not help: "app" with --window-id still lacks its process id.
    const Case cases[] = {
        {{"record", "--width", "10", "--height", "10"}, "Missing --output. (main.RecorderError 0)"},
        {{"record", "--width", "10", "--height", "10", "--output"}, "Missing --output. (main.RecorderError 0)"},
        {{"record", "--output", "", "--width", "10"}, "Missing --output. (main.RecorderError 0)"},
        {withOutput({"--source-kind", "Window", "--width", "100", "--height", "5"}),
         "Invalid region. (main.RecorderError 1)"},
        {withOutput({"--width", "7.9", "--height", "100"}), "Invalid region. (main.RecorderError 1)"},
        {withOutput({"--x", "nan", "--width", "100", "--height", "100"}), "Invalid --x. (main.RecorderError 1)"},
        {withOutput({"--height", "1e999", "--width", "zz"}), "Invalid --width. (main.RecorderError 1)"},
        {withOutput({"--source-kind", "window"}), "Missing --window-id. (main.RecorderError 0)"},
        {withOutput({"--source-kind", "window", "--window-id", "abc"}), "Invalid --window-id. (main.RecorderError 1)"},
        {withOutput({"--source-kind", "app", "--window-id", "5"}), "Missing --app-pid. (main.RecorderError 0)"},
        {withOutput({"--source-kind", "app", "--app-pid", "99999999999"}), "Invalid --app-pid. (main.RecorderError 1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.args), c.line);
}

TEST(RecordingRequest, OptionsThatCannotFail) {
    auto request = parseRecordingRequest(withOutput(
        {"--source-kind", "window", "--window-id", "+42", "--system-audio", "YES", "--microphone", "on",
         "--microphone-id", "alsa_input.usb", "--video-quality", "Compact", "--health-path", "", "--raw-output",
         "/tmp/raw.mp4", "--exclude-window-ids", "12,,x,34,12,-1,4294967296"}));
    EXPECT_EQ(request.sourceKind, RecordingSourceKind::window);
    EXPECT_EQ(request.windowId, 42u);
    EXPECT_TRUE(request.systemAudioEnabled);
    // "on" is not one of the accepted words for yes, so the microphone stays off without an error.
    EXPECT_FALSE(request.microphoneEnabled);
    EXPECT_EQ(request.microphoneDeviceId, "alsa_input.usb");
    EXPECT_EQ(request.videoQuality, "highest");
    // An empty path counts as none given.
    EXPECT_EQ(request.healthPath, std::nullopt);
    EXPECT_EQ(request.rawOutputPath, "/tmp/raw.mp4");
    // Entries that are empty, not a number, negative or above 4294967295 are skipped one by one.
    // The rest keep their order, and the repeated 12 stays.
    EXPECT_EQ(request.excludedWindowIDs, (std::vector<std::uint32_t>{12, 34, 12}));
    EXPECT_EQ(request.region, Rect{});  // not checked for window recordings
}
