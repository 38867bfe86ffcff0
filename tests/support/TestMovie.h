#pragma once
// Media fixtures made at run time by the ffmpeg command, so nothing large is committed.
//
//     makeTestMovie(folder / "recording.mp4", {.seconds = 3, .tones = {{440}, {1000}}});
//     runFfmpeg({"-i", source.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", target.string()});

#include <filesystem>
#include <string>
#include <vector>

namespace brimlark::testing {

// A sine tone at 1/8 of full scale (the level of ffmpeg's sine source).
struct TestTone {
    int frequency = 440;
    int sampleRate = 48000;
};

struct TestMovie {
    double seconds = 1;
    int width = 320, height = 240;  // a moving test picture, H.264 4:2:0; a width of 0: no video track
    int frameRate = 30;
    std::vector<TestTone> tones;  // one mono AAC track each, in this order
    // As the recorder writes: a key frame every 2 s and no reordered frames (else x264's defaults).
    bool recorderLayout = false;
};

// Writes the movie as an MP4 at `path`, replacing what is there; throws std::runtime_error with
// ffmpeg's error output when it fails.
void makeTestMovie(const std::filesystem::path& path, const TestMovie& movie);

// A movie whose pictures and sound do not span the same time: `pictures` seconds of the moving test
// picture (0: no video track) and `sound` seconds of a 440 Hz mono AAC tone, every stamp moved on by
// `startsAt` (the file's clock reads about that at its first instant). As the recorder writes (a key
// frame every 2 s, none reordered) or, `reordered`, with x264's B-frames. Written like makeTestMovie.
struct UnevenMovie {
    double pictures = 0, sound = 0, startsAt = 0;
};
void makeUnevenMovie(const std::filesystem::path& path, const UnevenMovie& movie, bool reordered = false);

// A recording's cursor side file (a 640x360 area) with presses at 0.8 and 1.6 s, so the auto zoom
// has something to do in a movie of two seconds or more.
inline constexpr const char* kTwoPressCursorFile =
    R"({"version":1,"region":{"x":0,"y":0,"width":640,"height":360},"fps":30,"samples":[],
 "clicks":[{"t":0.8,"x":0.25,"y":0.75,"kind":"down","button":"left"},
           {"t":0.9,"x":0.25,"y":0.75,"kind":"up","button":"left"},
           {"t":1.6,"x":0.7,"y":0.3,"kind":"down","button":"left"},
           {"t":1.7,"x":0.7,"y":0.3,"kind":"up","button":"left"}]})";

// What a recording with both sources holds while it is made, and what its recorder leaves when it is
// killed before its finish: `seconds` of the moving test picture (as the recorder writes it), the
// system sound (a 1000 Hz tone), the microphone (a 440 Hz tone, `microphoneSeconds` long; 0: as long
// as the picture) and their live mix (the sum of the two, `mixSeconds` long; 0: as long as the
// picture; marked as the recorder marks it, by its handler name), three stereo AAC tracks in that
// order, each tone at 1/8 of full scale made stereo (1/8 of it / √2 in each channel). `withMix` false: the two tracks alone.
struct TwoSourceRecording {
    double seconds = 4;
    double microphoneSeconds = 0;
    double mixSeconds = 0;
    bool withMix = true;
    // Noise kept almost losslessly for a picture, far over the web copy's bit rate, instead of the
    // moving test picture.
    bool noisyPicture = false;
};
void makeTwoSourceRecording(const std::filesystem::path& path, const TwoSourceRecording& recording);

// The lavfi source of a tone, for fixtures made by hand with runFfmpeg.
std::string sineSource(const TestTone& tone);

// Runs ffmpeg with these arguments, quiet but for errors, never asking, overwriting its output;
// throws std::runtime_error with its error output when it fails.
void runFfmpeg(std::vector<std::string> arguments);

// ffprobe's standard output for `file` with these arguments (quiet but for errors); throws like
// runFfmpeg.
std::string runFfprobe(const std::filesystem::path& file, std::vector<std::string> arguments);

// The first channel of `movie`'s first sound track as ffmpeg decodes it, resampled to
// `sampleRate` when one is given; throws like runFfmpeg.
std::vector<float> firstChannelSamples(const std::filesystem::path& movie, int sampleRate = 0);
// Channel `channel` (0: the first) of the first sound track, as firstChannelSamples.
std::vector<float> channelSamples(const std::filesystem::path& movie, int channel, int sampleRate = 0);

// Sources whose sync samples and frame times are not what a recording's are, H.264 (without reordered
// frames unless said), 320x240, written like makeTestMovie:
// six seconds at 30 fps refreshed by a sweeping column of intra blocks: only its first picture is an
// IDR picture, yet every refresh start (each second) is marked a sync sample;
void makeIntraRefreshMovie(const std::filesystem::path& path);
// nine seconds with a 440 Hz tone whose pictures come at 30 fps but at 5 fps from 3 s to 7 s, key
// frames at 0, 2 and 7.33 s; or, `reordered`, stored out of order (x264's B-frames and key frames).
void makeVariableRateMovie(const std::filesystem::path& path, bool reordered = false);

// The text of a media playlist whose one segment is `segment` (an absolute path): what a file named
// like a movie may hold to have FFmpeg's playlist reader open another file, a FIFO or a movie.
std::string playlistNaming(const std::filesystem::path& segment);

// The times (seconds) of the pictures of `movie`'s first video track that a decoder hands out, in order.
std::vector<double> decodedPictureTimes(const std::filesystem::path& movie);

// Twelve seconds of black 160x120 pictures, one of them white each second (the first starting at or
// after the whole second), and a mono 1 kHz beep at half of full scale from that picture's start for
// one picture of the rate: picture and sound in step. H.264 with x264's B-frames unless `reordered`
// is false (then as the recorder writes: a key frame every 2 s, none reordered). `varyingRate`: from
// 7 s to 11 s only every sixth picture is kept (5 fps at 30), a white one among them each second.
// `irregular`: each second's white picture is the first at or after a place of its own in that second
// (0 to 0.3 s in, by the second), so that a shift by whole seconds shows. The sound track holds only
// the beeps from `soundFrom` to `soundTo` (seconds of the pictures' time, its stamps starting there).
// `startsAt`: every stamp moved on by that much (the file's clock reads about that at its first instant).
// `pictureSeconds` below 12: the pictures stop there and the sound runs on to 12 s. `fragmented`:
// written as a fragmented MP4 as it is encoded (no edit lists: its pictures start where their
// reordering puts them, a few pictures into its time line).
struct FlashMovie {
    std::string frameRate = "30";  // as ffmpeg takes it: "30", "24000/1001"
    bool varyingRate = false;
    bool reordered = true;
    bool irregular = false;
    double soundFrom = 0, soundTo = 12;
    double startsAt = 0;
    double pictureSeconds = 12;
    bool fragmented = false;
};
void makeFlashMovie(const std::filesystem::path& path, const FlashMovie& movie);

// Where `movie`'s pictures turn white after a dark one, seconds, as a decoder shows them.
std::vector<double> flashTimes(const std::filesystem::path& movie);

// A flash movie's flashes (flashTimes) and beeps (soundOnsets) on its own time line, seconds from its
// first instant (the earliest start of its picture and sound tracks, as the movie's time line runs),
// and where its picture and sound tracks end on it.
struct FlashTimeline {
    std::vector<double> flashes, beeps;
    double picturesEnd = 0, soundEnd = 0;
};
FlashTimeline flashTimeline(const std::filesystem::path& movie);

// Where `movie`'s sound turns loud (beyond a quarter of full scale) after a tenth of a second of
// quiet, seconds, as ffmpeg decodes its first sound track.
std::vector<double> soundOnsets(const std::filesystem::path& movie);

} // namespace brimlark::testing
