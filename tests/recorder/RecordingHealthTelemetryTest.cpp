/*
 * Feeds audio buffers to RecordingHealthTelemetry under a clock moved by hand and reads back the
 * JSON lines it writes. Creating the writer puts down a "started" line, samples add lines at a
 * limited rate while their counters keep running, and finish() closes with the totals. The times
 * and counts expected below follow from the order of the clock steps and calls, so moving one
 * shifts the numbers after it.
 */
#include "recorder/RecordingHealthTelemetry.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace brimlark;
using namespace brimlark::recorder;
namespace fs = std::filesystem;

namespace {
// Elapsed time moves only through advanceMs(), while the wall clock stays at the epoch, which
// makes each timestamp 1970-01-01T00:00:00Z. The returned functions point back to this object, so
// it must outlive the writer.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    RecordingHealthTelemetry::Clock clock() {
        return {[this] { return now; }, [] { return std::chrono::system_clock::time_point{}; }};
    }
    void advanceMs(int ms) { now += std::chrono::milliseconds(ms); }
};

// One stereo frame of 32-bit floats: 2 channels × 4 bytes gives the 8 bytes of data.
AudioBuffer buffer(std::optional<std::int64_t> ptsNs = 1'234'500'000) {
    AudioBuffer b;
    b.format = makeAudioFormat(SampleFormat::float32, 2, 48000);
    b.frameCount = 1;
    b.data.assign(8, 0);
    b.ptsNanoseconds = ptsNs;
    return b;
}

// The process id in the folder name keeps parallel runs apart. The folder is not made here:
// create() has to make it when it is missing.
struct HealthFile {
    fs::path path = fs::temp_directory_path() / ("brimlark-health-" + std::to_string(::getpid()) + "/r.health.jsonl");
    ~HealthFile() { fs::remove_all(path.parent_path()); }
    std::vector<json::Json> lines() const {
        std::vector<json::Json> out;
        std::string text = readFile(path);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            out.push_back(json::parseDocument(text.substr(at, end - at)));
            at = end + 1;
        }
        return out;
    }
};
} // namespace

TEST(RecordingHealthTelemetry, NoAudioGivesStartedAndFinishedOnly) {
    HealthFile file;
    FakeClock clock;
    auto writer = RecordingHealthTelemetry::create(file.path.string(), true, false, clock.clock());
    ASSERT_TRUE(writer);
    clock.advanceMs(1500);
    writer->finish();
    // Once finished, a second finish and a late sample must leave the file as it is.
    writer->finish();
    writer->recordAudioSample("system", buffer());
    const std::string text = readFile(file.path);
    EXPECT_EQ(text,
              R"({"elapsedMs":0,"event":"started","hasMicrophoneSamples":false,"hasSystemAudioSamples":false,)"
              R"("microphoneEnabled":false,"microphoneSampleCount":0,"systemAudioEnabled":true,)"
              R"("systemAudioSampleCount":0,"timestamp":"1970-01-01T00:00:00Z","type":"recorder-health"})" "\n"
              R"({"elapsedMs":1500,"event":"finished","hasMicrophoneSamples":false,"hasSystemAudioSamples":false,)"
              R"("microphoneEnabled":false,"microphoneSampleCount":0,"systemAudioEnabled":true,)"
              R"("systemAudioSampleCount":0,"timestamp":"1970-01-01T00:00:00Z","type":"recorder-health"})" "\n");
}

TEST(RecordingHealthTelemetry, ThrottlesEachSourceToOneLinePerTwoSeconds) {
    HealthFile file;
    FakeClock clock;
    fs::create_directories(file.path.parent_path());
    // A file from an earlier recording must be replaced, not appended to; otherwise the first line
    // read back would not be JSON.
    writeFileAtomically(file.path, "stale content that must go\n");
    auto writer = RecordingHealthTelemetry::create(file.path.string(), true, true, clock.clock());
    for (int i = 0; i < 50; ++i) {  // system audio every 100 ms for 5 s
        clock.advanceMs(100);
        // The buffer without a time falls inside the quiet period: it writes no line but still
        // counts towards the 50.
        writer->recordAudioSample("system", buffer(i == 3 ? std::nullopt : std::optional<std::int64_t>(1'234'500'000)));
        if (i == 0) {
            clock.advanceMs(50);  // the microphone's first buffer right after a system line
            // Comes 50 ms after the system line and is written all the same, so the two seconds
            // are counted for each source separately.
            writer->recordAudioSample("microphone", buffer());
        }
    }
    // An unknown source leaves no trace: no line stands between the last system sample and
    // "finished".
    writer->recordAudioSample("camera", buffer());
    writer->finish();

    auto lines = file.lines();
    std::vector<std::string> events;
    for (auto& l : lines) events.push_back(l["event"].get<std::string>() + (l.contains("source") ? ":" + l["source"].get<std::string>() : ""));
    EXPECT_EQ(events, (std::vector<std::string>{"started", "first-audio-sample:system", "first-audio-sample:microphone",
                                                "audio-sample:system", "audio-sample:system", "finished"}));
    EXPECT_EQ(lines[1]["elapsedMs"], 100);
    EXPECT_EQ(lines[1]["samplePtsMs"], 1235);  // 1234.5 ms rounds half away from zero
    EXPECT_EQ(lines[2]["elapsedMs"], 150);
    EXPECT_EQ(lines[3]["elapsedMs"], 2150);  // first buffer ≥ 2000 ms after the 100 ms line
    // The microphone's extra 50 ms puts buffer i at 150 + 100·i ms for i of 1 or more. At i = 19
    // that is 2050, only 1950 after the first line; i = 20 reaches 2150 and is the 21st buffer.
    EXPECT_EQ(lines[3]["systemAudioSampleCount"], 21);
    // Again exactly 2000 ms on. The next line would be due at 6150, but the last buffer comes at
    // 5050.
    EXPECT_EQ(lines[4]["elapsedMs"], 4150);
    // Counts include the samples that were throttled, not just those with a line.
    EXPECT_EQ(lines[5]["systemAudioSampleCount"], 50);
    EXPECT_EQ(lines[5]["lastMicrophoneSampleElapsedMs"], 150);
    EXPECT_EQ(lines[5]["hasMicrophoneSamples"], true);
}

TEST(RecordingHealthTelemetry, MissingPathOrUnwritableFolderGivesNoWriter) {
    EXPECT_FALSE(RecordingHealthTelemetry::create(std::nullopt, true, true));
    EXPECT_FALSE(RecordingHealthTelemetry::create(std::string(), true, true));
    // Folders cannot be created under /proc, so this path fails even for root. The result is no
    // writer rather than an exception.
    EXPECT_FALSE(RecordingHealthTelemetry::create(std::string("/proc/brimlark/x.health.jsonl"), true, true));
}

TEST(RecordingHealthTelemetry, BufferWithoutTimeHasNoSamplePts) {
    HealthFile file;
    auto writer = RecordingHealthTelemetry::create(file.path.string(), false, true);
    writer->recordAudioSample("microphone", buffer(std::nullopt));
    auto lines = file.lines();
    // "started" and the first microphone sample; the missing time drops one field, not the line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[1].contains("samplePtsMs"));
}
