// The records the helper prints and the application reads back: the texts
// decode to the records, and the records encode to the same texts.
#include "RecordingCore/RecorderQueries.h"
#include "RecordingCore/RecordingHealth.h"

#include <gtest/gtest.h>

using namespace brimlark;

namespace {
// Compares in both directions, so the text must be in the encoder's own form: no spaces, keys in
// alphabetical order, and floating-point numbers written with a decimal part. Text that merely
// means the same JSON would pass the first check and fail the second.
template <class T>
void expectReadsBackExactly(const std::string& text, const T& record) {
    EXPECT_EQ(json::parse<T>(text), record) << text;
    EXPECT_EQ(json::dumpCompact(json::encodeValue(record)), text);
}
} // namespace

TEST(RecorderRecords, ListedSourcesReadBack) {
    ShareableSources sources;
    sources.displays = {{1, 1920, 1080, {0, 0, 1920, 1080}}};
    // The second window has no display and an empty title. In the text its displayId key is left
    // out altogether, whereas the empty title is still written.
    sources.windows = {{42, "Doc \"1\"", 0, true, true, {10, 20, 300, 200}, 1u, "Ed", "ed", 7},
                       {43, "", 0, false, true, {-500, 0, 8, 8}, std::nullopt, "Ed", "ed", 7}};
    // The first frame is the box around both windows: x runs from -500 to 10 + 300 = 310, a width
    // of 810, and y from 0 to 20 + 200 = 220. These are literals, so changing a window means
    // working them out again.
    sources.applications = {{7, "Ed", "ed", 2, {1}, ShareableRect{-500, 0, 810, 220}},
                            {8, "Zed", "/usr/bin/zed", 1, {}, std::nullopt}};
    expectReadsBackExactly(
        R"({"applications":[{"appName":"Ed","bundleIdentifier":"ed","displayIds":[1],)"
        R"("frame":{"height":220.0,"width":810.0,"x":-500.0,"y":0.0},"processId":7,"windowCount":2},)"
        R"({"appName":"Zed","bundleIdentifier":"/usr/bin/zed","displayIds":[],"processId":8,"windowCount":1}],)"
        R"("displays":[{"frame":{"height":1080.0,"width":1920.0,"x":0.0,"y":0.0},"height":1080,"id":1,"width":1920}],)"
        R"("windows":[{"active":true,"appName":"Ed","bundleIdentifier":"ed","displayId":1,)"
        R"("frame":{"height":200.0,"width":300.0,"x":10.0,"y":20.0},"id":42,"layer":0,"onScreen":true,)"
        R"("processId":7,"title":"Doc \"1\""},)"
        R"({"active":true,"appName":"Ed","bundleIdentifier":"ed","frame":{"height":8.0,"width":8.0,"x":-500.0,"y":0.0},)"
        R"("id":43,"layer":0,"onScreen":false,"processId":7,"title":""}]})",
        sources);
    // A listing without its windows is not a listing.
    EXPECT_THROW(json::parse<ShareableSources>(R"({"applications":[],"displays":[]})"), json::DecodeError);
}

TEST(RecorderRecords, PermissionsReadBack) {
    // The record takes the screen state first, while the text has the microphone first because its
    // keys are sorted.
    expectReadsBackExactly(R"({"microphone":"not-determined","screen":"granted"})",
                           RecorderPermissions{"granted", "not-determined"});
    using S = platform::PermissionState;
    // Goes from state to text and back, so a state added to one mapping but not the other shows up
    // once it is listed here.
    for (S state : {S::notDetermined, S::restricted, S::denied, S::granted})
        EXPECT_EQ(permissionStateFromText(permissionStateText(state)), state) << permissionStateText(state);
    // Unknown or differently capitalised text gives no state, rather than falling back to a
    // default such as denied.
    EXPECT_EQ(permissionStateFromText("unknown"), std::nullopt);
    EXPECT_EQ(permissionStateFromText("Granted"), std::nullopt);
}

TEST(RecorderRecords, HealthLinesReadBack) {
    // Fields not set here keep their defaults, yet the expected line still contains the zero
    // counts, the false flags and the "type" entry. Unset optional values, such as source, are
    // omitted.
    RecordingHealthSnapshot started;
    started.timestamp = "2025-01-31T09:15:00Z";
    started.event = "started";
    started.systemAudioEnabled = true;
    // Starts as a copy, so the timestamp and the enabled system audio carry over into the second
    // line.
    RecordingHealthSnapshot sample = started;
    sample.elapsedMs = 2040;
    sample.event = "audio-sample";
    sample.source = "microphone";
    // A sample's timestamp can be negative, so the field has to stay signed through writing and
    // reading.
    sample.samplePtsMs = -3;
    sample.hasMicrophoneSamples = true;
    sample.microphoneSampleCount = 21;
    sample.lastMicrophoneSampleElapsedMs = 2040;

    const struct {
        RecordingHealthSnapshot snapshot;
        std::string line;
    } cases[] = {
        {started, R"({"elapsedMs":0,"event":"started","hasMicrophoneSamples":false,"hasSystemAudioSamples":false,)"
                  R"("microphoneEnabled":false,"microphoneSampleCount":0,"systemAudioEnabled":true,)"
                  R"("systemAudioSampleCount":0,"timestamp":"2025-01-31T09:15:00Z","type":"recorder-health"})"},
        {sample, R"({"elapsedMs":2040,"event":"audio-sample","hasMicrophoneSamples":true,"hasSystemAudioSamples":false,)"
                 R"("lastMicrophoneSampleElapsedMs":2040,"microphoneEnabled":false,"microphoneSampleCount":21,)"
                 R"("samplePtsMs":-3,"source":"microphone","systemAudioEnabled":true,"systemAudioSampleCount":0,)"
                 R"("timestamp":"2025-01-31T09:15:00Z","type":"recorder-health"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(healthLine(c.snapshot), c.line);
        EXPECT_EQ(json::parse<RecordingHealthSnapshot>(c.line), c.snapshot);
    }
    // A line cut short by a killed helper does not read.
    EXPECT_FALSE(json::tryParse<RecordingHealthSnapshot>(cases[1].line.substr(0, 60)));
}
