// A range that starts while a picture is held keeps its own stretch. Screen recordings write a new
// picture only when the screen changes, so one picture may show for seconds; a cut from inside it must
// show it from the range's start, not take the range from where that picture began. Each fixture has
// a white picture and a beep at known times (a beep alone while the picture stands still), and every
// cut is checked at those markers: where each lands in the cut, and where the pictures of each range
// begin.

#include "app/composition/TrimExport.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <optional>
#include <sstream>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

// Most a picture (on its track's clock) and a beep (the codec's edges) may be off its place, seconds.
constexpr double kPictureSlack = 0.002, kBeepSlack = 0.005;

// A movie's markers: white pictures (each also a beep) and beeps alone, seconds.
struct Markers {
    std::vector<double> flashes, beeps;
};

// An ffmpeg expression of t: 1 for `length` seconds from each of `times`, else 0.
std::string during(const std::vector<double>& times, double length) {
    std::ostringstream sum;
    sum << "(0";
    for (const double at : times) sum << "+between(t," << at << "," << at + length << ")";
    sum << ")";
    return sum.str();
}

// `seconds` of dark 160x120 pictures from `pictures` (an ffmpeg select expression of the 60 fps
// source's time t) with the markers, mono 1 kHz beeps of 0.1 s; H.264 without reordered pictures and
// a key frame each 60 pictures, or with x264's B-frames (`reordered`).
void makeMarkerMovie(const std::filesystem::path& path, const std::string& pictures, const Markers& markers,
                     double seconds, bool reordered) {
    std::vector<double> beeps = markers.beeps;
    beeps.insert(beeps.end(), markers.flashes.begin(), markers.flashes.end());
    std::vector<double> white;  // a 60 fps picture's span around each flash, whatever the rounding of t
    for (const double at : markers.flashes) white.push_back(at - 0.001);
    std::ostringstream length;
    length << seconds;
    brimlark::testing::runFfmpeg(
        {"-f", "lavfi", "-i",
         "color=c=0x202020:s=160x120:r=60:d=" + length.str() +
             ",format=yuv420p,drawbox=c=white:t=fill:enable='" + during(white, 0.011) + "',select='" + pictures +
             "'",
         "-f", "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*1000*t)*" + during(beeps, 0.1) + "':s=48000:d=" + length.str(),
         "-t", length.str(), "-fps_mode", "vfr", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "60", "-bf",
         reordered ? "2" : "0", "-c:a", "aac", "-ac", "1", path.string()});
}

// As the recorder writes a busy screen (our writer on its frame grid, a key frame every 2 s): 30 fps
// but for no picture from 1 s to 3.5 s, over which the picture taken at 0.967 s is held.
void makeHeldRecording(const std::filesystem::path& path, const Markers& markers, const TemporaryFolder& folder) {
    const auto pictures = folder / "grid.mp4";
    makeMarkerMovie(pictures, "not(mod(n,2))", markers, 6, false);
    platform::MovieReader reader(
        {.path = pictures, .video = platform::PixelFormat::i420, .audio = platform::AudioOutputFormat{48000, 1}});
    platform::MovieWriter writer({.path = path.string(), .width = 160, .height = 120, .videoBitRate = 500000,
                                  .audioTrackCount = 1, .whenFull = platform::QueueFullPolicy::wait});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(0);
    while (auto sample = reader.next()) {
        if (sample->kind == platform::MovieSample::Kind::video) {
            const double at = double(sample->video.ptsNanoseconds) / 1e9;
            if (at < 1 - 1e-3 || at > 3.5 - 1e-3) writer.appendVideo(std::move(sample->video));
        }
        if (sample->kind == platform::MovieSample::Kind::audio) writer.appendAudio(0, sample->audio);
    }
    std::promise<void> finished;
    writer.finishWriting([&] { finished.set_value(); });
    finished.get_future().wait();
    ASSERT_EQ(writer.status(), platform::MovieWriterStatus::completed);
}

// Where the kept markers and the pictures of each range must be in the cut: a marker at m of a range
// [s, e) at the range's place plus m - s; the picture shown at s at the range's place, and the next
// picture of the source as far into it as it is into the range.
struct Expected {
    Markers markers;
    std::vector<double> pictures;
    double seconds = 0;
};

Expected expectedCut(const Markers& source, const std::vector<double>& sourcePictures,
                     const std::vector<KeptRange>& kept) {
    Expected expected;
    for (const auto& [start, end] : kept) {
        const auto place = [&](double at) { return expected.seconds + at - start; };
        for (const double at : source.flashes)
            if (at >= start && at < end) expected.markers.flashes.push_back(place(at));
        for (const double at : source.beeps)
            if (at >= start && at < end) expected.markers.beeps.push_back(place(at));
        for (const double at : source.flashes)  // every flash is a beep too
            if (at >= start && at < end) expected.markers.beeps.push_back(place(at));
        expected.pictures.push_back(expected.seconds);
        const auto next = std::upper_bound(sourcePictures.begin(), sourcePictures.end(), start + 1e-6);
        if (next != sourcePictures.end() && *next < end) expected.pictures.push_back(place(*next));
        expected.seconds += end - start;
    }
    std::sort(expected.markers.beeps.begin(), expected.markers.beeps.end());
    return expected;
}

// The decoder configuration of the movie's picture track (its parameter sets), as ffprobe dumps it.
std::string parameterSets(const std::filesystem::path& movie) {
    const std::string streams =
        brimlark::testing::runFfprobe(movie, {"-select_streams", "v:0", "-show_streams", "-show_data"});
    const size_t from = streams.find("extradata="), to = streams.find("extradata_size=");
    return from == std::string::npos || to == std::string::npos ? std::string() : streams.substr(from, to - from);
}

std::string listed(const std::vector<double>& times) {
    std::ostringstream text;
    for (const double at : times) text << " " << at;
    return text.str();
}

// `found` is `expected`, each time to `slack` (the times of a cut, or of a fixture as it was made).
void expectTimes(const char* what, const std::vector<double>& found, const std::vector<double>& expected,
                 double slack) {
    bool same = found.size() == expected.size();
    for (size_t i = 0; same && i < found.size(); ++i) same = std::abs(found[i] - expected[i]) <= slack;
    EXPECT_TRUE(same) << what << " at" << listed(found) << " s instead of" << listed(expected);
}

// Each of `expected` is among `found`, to `slack`.
void expectAmong(const char* what, const std::vector<double>& found, const std::vector<double>& expected,
                 double slack) {
    for (const double at : expected)
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](double t) { return std::abs(t - at) <= slack; }))
            << "no " << what << " begins at " << at << " s of the cut; they begin at" << listed(found);
}

// Cuts as a clip (a new file) and as a trim (in place), copied from movies without reordered pictures
// (the held picture a key frame, or not: then remade up to the next key frame) and encoded from ones
// with them: the still screen (one picture at 0, none until 6 s, then 30 a second), a movie at
// 1, then 60, then 10 pictures a second, and one of our own recordings holding a picture for 2.5 s.
TEST(TrimHeldPicture, ARangeStartingInAHeldPictureKeepsItsOwnStretch) {
    TemporaryFolder folder("brimlark-trim-held");
    const Markers still{{7, 8.2, 9.5}, {1, 2, 3, 4, 5}};
    const Markers varying{{2, 4.5, 5, 6.5, 7.3, 8, 9.2}, {}};
    const Markers recording{{0.5, 4, 5}, {2, 3}};
    const std::string stillPictures = "lt(t,0.01)+gte(t,5.99)*not(mod(n,2))";
    const std::string varyingPictures =
        "lt(t,3.99)*not(mod(n,60))+between(t,3.99,5.99)+gte(t,5.99)*not(mod(n,6))";
    struct Case {
        const char* name;
        std::string movie;  // a fixture below
        std::vector<KeptRange> kept;
        bool clip;
        KeptRangeMethod method;
        std::optional<double> reencoded = {};  // a copy's seconds of pictures encoded again, when told
    } cases[] = {
        {"still screen, clip, copied", "still", {{4, 9}}, true, KeptRangeMethod::copy},
        {"still screen, trim, copied", "still", {{4, 9}}, false, KeptRangeMethod::copy},
        {"still screen, clip, encoded", "still-reordered", {{4, 9}}, true, KeptRangeMethod::encode},
        {"still screen, trim, encoded", "still-reordered", {{4, 9}}, false, KeptRangeMethod::encode},
        {"varying rate, clip, copied", "varying", {{3.3, 7.6}}, true, KeptRangeMethod::copy},
        {"varying rate, three ranges, copied", "varying", {{0.9, 2.5}, {4.4, 5.2}, {6.45, 9.5}}, false,
         KeptRangeMethod::copy},
        {"varying rate, clip, encoded", "varying-reordered", {{3.3, 7.6}}, true, KeptRangeMethod::encode},
        {"varying rate, three ranges, encoded", "varying-reordered", {{0.9, 2.5}, {4.4, 5.2}, {6.45, 9.5}}, false,
         KeptRangeMethod::encode},
        // All of it inside the held picture, which is no key frame: only what it keeps is encoded again.
        {"our recording, a fifth of a second of its held picture", "recording", {{2.3, 2.5}}, true,
         KeptRangeMethod::copy, 0.2},
        {"our recording, clip, copied", "recording", {{2.5, 5.5}}, true, KeptRangeMethod::copy},
        {"our recording, two ranges, copied", "recording", {{0, 0.8}, {2.5, 5.5}}, false, KeptRangeMethod::copy},
    };
    struct Fixture {
        std::filesystem::path path;
        Markers markers;
        std::vector<double> pictures;  // where its pictures begin
    };
    std::map<std::string, Fixture> movies;
    const auto fixture = [&](const std::string& name) {
        if (movies.count(name)) return movies[name];
        const bool reordered = name.ends_with("-reordered");
        Fixture made{folder / (name + ".mp4"),
                     name.starts_with("still") ? still : name.starts_with("varying") ? varying : recording};
        if (name.starts_with("still"))
            makeMarkerMovie(made.path, stillPictures, still, 12, reordered);
        else if (name.starts_with("varying"))
            makeMarkerMovie(made.path, varyingPictures, varying, 10, reordered);
        else
            makeHeldRecording(made.path, recording, folder);
        made.pictures = brimlark::testing::decodedPictureTimes(made.path);
        // The fixture holds its flashes where they were made.
        expectTimes("the source's flashes", brimlark::testing::flashTimes(made.path), made.markers.flashes,
                    kPictureSlack);
        return movies[name] = made;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture source = fixture(c.movie);
        if (::testing::Test::HasFailure()) return;
        const Expected expected = expectedCut(source.markers, source.pictures, c.kept);

        const auto target = folder / (c.clip ? "clip.mp4" : "trim.mp4");
        std::filesystem::remove(target);
        if (!c.clip) std::filesystem::copy_file(source.path, target);
        KeptRangeCut cut;
        try {
            cut = c.clip ? exportKeptRangesToNewFile(source.path, c.kept, target) : exportKeptRanges(target, c.kept);
        } catch (const Error& error) {
            ADD_FAILURE() << "not saved: " << error.message();
            continue;
        }
        EXPECT_EQ(cut.method, c.method) << cut.encodedBecause;
        if (c.reencoded) {
            EXPECT_NEAR(cut.reencodedSeconds, *c.reencoded, 0.002) << keptRangeMethodNote(cut);
        }
        // Pictures remade to sit between our recording's own are coded with its own parameter sets.
        if (c.movie == "recording") {
            EXPECT_EQ(parameterSets(cut.written), parameterSets(source.path));
        }
        const brimlark::testing::FlashTimeline timeline = brimlark::testing::flashTimeline(cut.written);
        expectTimes("flashes", timeline.flashes, expected.markers.flashes, kPictureSlack);
        expectTimes("beeps", timeline.beeps, expected.markers.beeps, kBeepSlack);
        expectAmong("picture", brimlark::testing::decodedPictureTimes(cut.written), expected.pictures, kPictureSlack);
        EXPECT_NEAR(platform::probeMovie(cut.written).durationSeconds.value_or(0), expected.seconds, 0.025);
    }
}

} // namespace
