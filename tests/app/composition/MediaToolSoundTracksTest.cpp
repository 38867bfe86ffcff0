// The developer command's trim in place and web copy of a recording whose sound is in several
// tracks: as a recorder killed before its finish leaves one with both sources (the system sound,
// the microphone and their live mix), each keeps the mix, so the voice is still heard; a movie
// whose tracks are apart with no mix of them keeps the first, and the command says so.
#include "platform/media/MovieProbe.h"
#include "platform/system/Process.h"
#include "support/HeardTone.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimlark;
using brimlark::platform::runProcess;
using namespace brimlark::testing;

namespace {

constexpr double kSystemTone = 1000, kVoiceTone = 440;

// The amplitude of a tone in the first sound track of `movie` (first channel) from 0.2 s to 0.2 s
// before its end, in dB of full scale.
double toneDecibels(const std::filesystem::path& movie, double frequency) {
    const std::vector<float> samples = firstChannelSamples(movie, 48000);
    const double seconds = double(samples.size()) / 48000;
    return 20 * std::log10(std::max(toneAmplitude(samples, frequency, 0.2, seconds - 0.2), 1e-10));
}

TEST(MediaToolSoundTracks, ATrimInPlaceAndAWebCopyKeepTheLiveMixOrSayWhatTheyLeftOut) {
    struct Case {
        const char* name;
        bool withMix;
        bool voiceKept;
    };
    const Case cases[] = {{"system sound, microphone and their live mix", true, true},
                          {"system sound and microphone apart", false, false}};
    // Each fixture tone: 1/8 of full scale made stereo, -21 dB in a channel.
    const double toneLevel = 20 * std::log10(0.125 / std::sqrt(2.0));
    const std::string leftOut = "The movie holds 2 sound tracks and no mix of them: only the first was kept.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder("sound-tracks");
        const auto recording = folder / "rec.mp4", web = folder / "web.mp4";
        makeTwoSourceRecording(recording, {.seconds = 4, .withMix = c.withMix, .noisyPicture = true});

        const auto compressed = runProcess(mediaToolProgram(), {"compress", recording.string(), "--out", web.string()});
        ASSERT_TRUE(compressed.succeeded()) << compressed.standardError;
        const auto trimmed = runProcess(mediaToolProgram(), {"trim", recording.string(), "--keep", "0.5-3.5"});
        ASSERT_TRUE(trimmed.succeeded()) << trimmed.standardError << trimmed.standardOutput;
        EXPECT_TRUE(trimmed.standardOutput.starts_with("Saved.\n")) << trimmed.standardOutput;

        for (const auto& [job, output, movie] :
             {std::tuple{"trim", trimmed.standardOutput, recording}, std::tuple{"web copy", compressed.standardOutput, web}}) {
            SCOPED_TRACE(job);
            ASSERT_TRUE(std::filesystem::is_regular_file(movie)) << output;
            EXPECT_EQ(platform::probeMovie(movie).audioTrackCount, 1);
            const double voice = toneDecibels(movie, kVoiceTone), system = toneDecibels(movie, kSystemTone);
            ::testing::Test::RecordProperty(std::string(c.withMix ? "mix " : "apart ") + job,
                                            std::to_string(voice) + " dB voice, " + std::to_string(system) + " dB system");
            EXPECT_NEAR(system, toneLevel, 1);
            if (c.voiceKept) EXPECT_NEAR(voice, toneLevel, 1) << "the voice is heard";
            else EXPECT_LT(voice, toneLevel - 30) << "only the first track, the system sound";
            EXPECT_EQ(output.find(leftOut) != std::string::npos, !c.voiceKept) << output;
        }
    }
}

} // namespace
