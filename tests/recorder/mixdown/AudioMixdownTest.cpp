// The mix-down of a finished recording, on movies made by the ffmpeg command and
// checked with ffprobe: the video copied bit for bit, the audio tracks summed
// into one AAC track that keeps each source at its level and place in time.
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/media/MediaError.h"
#include "recorder/AudioMixdown.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <numbers>
#include <unistd.h>

using namespace brimlark;
using namespace brimlark::recorder;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

using brimlark::testing::makeTestMovie;
using brimlark::testing::runFfmpeg;
using brimlark::testing::sineSource;
using brimlark::testing::firstChannelSamples;
using brimlark::testing::runFfprobe;
// "codec_name,codec_type[,sample_rate,channels]" per stream, one line each.
std::string streams(const fs::path& movie) {
    const auto document = json::parseDocument(
        runFfprobe(movie, {"-show_entries", "stream=codec_type,codec_name,sample_rate,channels", "-of", "json"}));
    std::string lines;
    for (const auto& stream : document.at("streams")) {
        lines += stream.at("codec_name").get<std::string>() + "," + stream.at("codec_type").get<std::string>();
        if (stream.contains("sample_rate"))
            lines += "," + stream.at("sample_rate").get<std::string>() + "," +
                     std::to_string(stream.at("channels").get<int>());
        lines += "\n";
    }
    return lines;
}

// Size and MD5 of every video packet: equal lists mean a bit-exact copy.
std::string videoPackets(const fs::path& movie) {
    return runFfprobe(movie, {"-select_streams", "v:0", "-show_data_hash", "MD5", "-show_entries",
                           "packet=size,data_hash", "-of", "csv=p=0"});
}

// The first audio track's left channel, decoded.
std::vector<float> leftChannel(const fs::path& movie) { return firstChannelSamples(movie, kRate); }

// Amplitude of one frequency between two times (Goertzel).
double toneLevel(const std::vector<float>& samples, double frequency, double from, double to) {
    const size_t begin = static_cast<size_t>(from * kRate), end = std::min(samples.size(), size_t(to * kRate));
    if (end <= begin) return 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / kRate, coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < end; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(end - begin);
}

// Heartbeat lines that a mix-down writes go through a pipe.
struct CapturedEvents {
    int fds[2];
    CapturedEvents() { EXPECT_EQ(::pipe(fds), 0); }
    ~CapturedEvents() { ::close(fds[0]); }
    RecorderEvents events() { return RecorderEvents(fds[1], -1); }
    std::string finish() {
        ::close(fds[1]);
        std::string out;
        char buffer[1024];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        return out;
    }
};

int heartbeats(const std::string& lines) {
    int count = 0;
    for (size_t at = 0; (at = lines.find("{\"kind\":\"heartbeat\"}\n", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(lines.size(), count * std::strlen("{\"kind\":\"heartbeat\"}\n")) << lines;
    return count;
}

class AudioMixdownTest : public ::testing::Test {
protected:
    std::vector<std::string> folderEntries() const { return temporary.entries(); }

    // Mixes in place; returns the heartbeat lines it wrote. The libraries must
    // stay silent: the helper's standard error carries its failure line only.
    std::string mix(const fs::path& movie) {
        CapturedEvents captured;
        const fs::path errors = temporary / "stderr.txt";
        {
            struct RedirectedError {
                int saved = ::dup(STDERR_FILENO);
                explicit RedirectedError(const fs::path& file) {
                    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                    ::dup2(fd, STDERR_FILENO);
                    ::close(fd);
                }
                ~RedirectedError() {
                    ::dup2(saved, STDERR_FILENO);
                    ::close(saved);
                }
            } redirected(errors);
            RecorderEvents events = captured.events();
            mixDownRecordingAudioTracksIfNeeded(movie.string(), events);
        }
        EXPECT_EQ(readFile(errors), "");
        fs::remove(errors);
        return captured.finish();
    }

    brimlark::testing::TemporaryFolder temporary{"brimlark-mixdown"};
    fs::path folder = temporary.path();
};

} // namespace

TEST_F(AudioMixdownTest, TwoTracksBecomeOneAacTrackAndTheVideoIsCopiedWithItsOrientation) {
    const fs::path encoded = folder / "encoded.tmp.mp4", movie = folder / "recording.mp4";
    makeTestMovie(encoded, {.seconds = 3, .tones = {{440}, {1000}}});
    runFfmpeg({"-i", encoded.string(), "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", movie.string()});
    fs::remove(encoded);
    const std::string originalVideo = videoPackets(movie);
    ASSERT_EQ(streams(movie), "h264,video\naac,audio,48000,1\naac,audio,48000,1\n");

    const std::string lines = mix(movie);

    EXPECT_GE(heartbeats(lines), 1);
    EXPECT_EQ(streams(movie), "h264,video\naac,audio,48000,2\n");
    EXPECT_EQ(videoPackets(movie), originalVideo);
    const std::string bytes = readFile(movie);  // header ahead of the media data
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    EXPECT_NE(runFfprobe(movie, {"-show_streams"}).find("rotation=90"), std::string::npos);
    EXPECT_NEAR(std::stod(runFfprobe(movie, {"-select_streams", "a:0", "-show_entries", "stream=bit_rate", "-of",
                                          "csv=p=0"})),
                192000, 20000);
    // Both sources at their own level (the sine source plays at 1/8 of full scale).
    const auto left = leftChannel(movie);
    EXPECT_NEAR(toneLevel(left, 440, 0.5, 2.5), 0.125, 0.02);
    EXPECT_NEAR(toneLevel(left, 1000, 0.5, 2.5), 0.125, 0.02);
    EXPECT_LT(toneLevel(left, 700, 0.5, 2.5), 0.01);
    // Nothing but the recording is left in its folder.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"recording.mp4"});
}

// The size and MD5 of every packet of one track ("v:0", "a:2").
std::string trackPackets(const fs::path& movie, const std::string& track) {
    return runFfprobe(movie, {"-select_streams", track, "-show_data_hash", "MD5", "-show_entries",
                              "packet=size,data_hash", "-of", "csv=p=0"});
}

TEST_F(AudioMixdownTest, ARecordingThatHoldsTheLiveMixOfItsTracksKeepsThatMixAsItIs) {
    // As the recorder finishes a recording whose raw copy is kept: the picture, the two sources and,
    // marked by its handler name, their mix encoded while they were recorded.
    const fs::path movie = folder / "recording.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10", "-f", "lavfi", "-i", sineSource({440}), "-f",
               "lavfi", "-i", sineSource({1000}), "-t", "3", "-filter_complex",
               "[1:a][2:a]amix=inputs=2:normalize=0,pan=stereo|c0=c0|c1=c0[mix]", "-map", "0:v", "-map",
               "1:a", "-map", "2:a", "-map", "[mix]", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
               "-metadata:s:a:2", "handler_name=Brimlark live mix of the sound tracks", movie.string()});
    const std::string video = trackPackets(movie, "v:0"), liveMix = trackPackets(movie, "a:2");

    EXPECT_GE(heartbeats(mix(movie)), 1);

    // The mix alone, packet for packet: nothing decoded, summed again or encoded.
    EXPECT_EQ(streams(movie), "h264,video\naac,audio,48000,2\n");
    EXPECT_EQ(trackPackets(movie, "v:0"), video);
    EXPECT_EQ(trackPackets(movie, "a:0"), liveMix);
    const auto left = leftChannel(movie);
    EXPECT_NEAR(toneLevel(left, 440, 0.5, 2.5), 0.125, 0.02);
    EXPECT_NEAR(toneLevel(left, 1000, 0.5, 2.5), 0.125, 0.02);
    const std::string bytes = readFile(movie);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"recording.mp4"});
}

TEST_F(AudioMixdownTest, EveryTrackKeepsItsPlaceOnTheTimelineInAnAudioOnlyMovie) {
    // Four tracks: one at another rate, one starting two seconds in, one with
    // a hole from one to two seconds (dropped buffers leave such holes).
    const fs::path movie = folder / "voice.mp4";
    runFfmpeg({"-f", "lavfi", "-i", sineSource({440}), "-f", "lavfi", "-i", sineSource({1000, 44100}),
               "-itsoffset", "2", "-f", "lavfi", "-i", sineSource({1500}), "-f", "lavfi", "-i", sineSource({2000}),
               "-t", "5", "-map", "0:a", "-map", "1:a", "-map", "2:a", "-map", "3:a", "-filter:a:3",
               "aselect='not(between(t,1,2))'", "-c:a", "aac", movie.string()});

    EXPECT_GE(heartbeats(mix(movie)), 1);

    EXPECT_EQ(streams(movie), "aac,audio,48000,2\n");
    const auto left = leftChannel(movie);
    struct Window {
        double from, to;
        std::vector<int> heard, silent;
    };
    const Window windows[] = {
        {0.2, 0.9, {440, 1000, 2000}, {1500}},
        {1.2, 1.8, {440, 1000}, {1500, 2000}},
        {2.3, 4.7, {440, 1000, 1500, 2000}, {}},
    };
    for (const auto& window : windows) {
        for (int frequency : window.heard)
            EXPECT_NEAR(toneLevel(left, frequency, window.from, window.to), 0.125, 0.02)
                << frequency << " Hz from " << window.from;
        for (int frequency : window.silent)
            EXPECT_LT(toneLevel(left, frequency, window.from, window.to), 0.01)
                << frequency << " Hz from " << window.from;
    }
}

TEST_F(AudioMixdownTest, FewerThanTwoAudioTracksLeaveTheFileAsItWas) {
    const std::vector<brimlark::testing::TestTone> trackLists[] = {{}, {{440}}};
    for (const auto& tones : trackLists) {
        const fs::path movie = folder / "recording.mp4";
        makeTestMovie(movie, {.width = 160, .height = 120, .frameRate = 10, .tones = tones});
        const std::string before = readFile(movie);
        EXPECT_EQ(mix(movie), "");
        EXPECT_EQ(readFile(movie), before);
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"recording.mp4"});
    }
}

TEST_F(AudioMixdownTest, AnUnreadableRecordingFailsAndIsLeftAlone) {
    const fs::path movie = folder / "broken.mp4";
    writeFileAtomically(movie, "not a movie");
    const fs::path missing = folder / "missing.mp4";
    for (const fs::path& path : {movie, missing}) {
        CapturedEvents captured;
        RecorderEvents events = captured.events();
        try {
            mixDownRecordingAudioTracksIfNeeded(path.string(), events);
            ADD_FAILURE() << "no error for " << path;
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "Brimlark.Media");
            EXPECT_EQ(error.code(), platform::mediaUnreadable);
            EXPECT_NE(error.message().find(path.string()), std::string::npos) << error.message();
        }
        EXPECT_EQ(captured.finish(), "");
    }
    EXPECT_EQ(readFile(movie), "not a movie");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"broken.mp4"});
}
