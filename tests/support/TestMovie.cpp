/*
 * Makes small movies by handing ffmpeg generated pictures and tones, and measures movies by
 * decoding them again. The makers differ in the input and codec arguments they put together; each
 * ends in runFfmpeg, which overwrites the file at the given path. On the reading side,
 * flashTimeline joins the picture times from ffprobe with the decoded brightness and sound
 * samples, and sets them all on one clock. Every program goes through run, so a failing one shows
 * up as an exception, not as an empty result. No state is kept between calls other than the files
 * themselves.
 */
#include "TestMovie.h"

#include "platform/system/Process.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace brimlark::testing {

namespace {

// Returns standard output untouched, since callers read raw picture bytes and float samples from
// it as well as text.
std::string run(const std::string& program, const std::vector<std::string>& arguments) {
    const auto result = platform::runProcess(program, arguments);
    if (!result.succeeded()) throw std::runtime_error(program + " failed: " + result.standardError);
    return result.standardOutput;
}

} // namespace

// The source has no end of its own: a caller must append ":d=" with a length or limit the output
// with -t, or ffmpeg would not finish.
std::string sineSource(const TestTone& tone) {
    return "sine=frequency=" + std::to_string(tone.frequency) + ":sample_rate=" + std::to_string(tone.sampleRate);
}

// Gathers inputs, maps and codecs apart, because ffmpeg ties an option to the file named after it:
// every input has to come before the output's options. A width of 0 or less leaves the pictures
// out; with no tones either there is no input, and ffmpeg's failure is thrown.
void makeTestMovie(const std::filesystem::path& path, const TestMovie& movie) {
    std::vector<std::string> inputs, maps, codecs;
    if (movie.width > 0) {
        inputs.insert(inputs.end(), {"-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(movie.width) + "x" +
                                         std::to_string(movie.height) + ":rate=" + std::to_string(movie.frameRate)});
        codecs.insert(codecs.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
        // A key picture every two seconds and nowhere else: a frame rate of 30 gives 60 for both
        // the longest and the shortest distance, no scene cut adds one, and without B-pictures the
        // decoding order is the showing order.
        if (movie.recorderLayout)
            codecs.insert(codecs.end(), {"-g", std::to_string(2 * movie.frameRate), "-keyint_min",
                                         std::to_string(2 * movie.frameRate), "-sc_threshold", "0", "-bf", "0"});
    }
    for (const TestTone& tone : movie.tones) inputs.insert(inputs.end(), {"-f", "lavfi", "-i", sineSource(tone)});
    // Each input is mapped by number, since ffmpeg by itself would pick a single sound track.
    // Pictures and two tones are inputs 0, 1 and 2, and become three tracks in that order.
    const size_t inputCount = (movie.width > 0 ? 1 : 0) + movie.tones.size();
    for (size_t i = 0; i < inputCount; ++i) maps.insert(maps.end(), {"-map", std::to_string(i)});
    if (!movie.tones.empty()) codecs.insert(codecs.end(), {"-c:a", "aac", "-ac", "1"});

    std::vector<std::string> arguments = inputs;
    arguments.insert(arguments.end(), {"-t", std::to_string(movie.seconds)});
    arguments.insert(arguments.end(), maps.begin(), maps.end());
    arguments.insert(arguments.end(), codecs.begin(), codecs.end());
    arguments.push_back(path.string());
    runFfmpeg(arguments);
}

// Each source carries its own length and there is no common -t, so one track can end before the
// other. With no pictures the tone is input 0 and the only track, and no maps are needed.
void makeUnevenMovie(const std::filesystem::path& path, const UnevenMovie& movie, bool reordered) {
    std::vector<std::string> arguments;
    if (movie.pictures > 0)
        arguments = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:d=" + std::to_string(movie.pictures)};
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", sineSource({440}) + ":d=" + std::to_string(movie.sound)});
    if (movie.pictures > 0) {
        arguments.insert(arguments.end(), {"-map", "0", "-map", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
        // Left out for `reordered`, so that x264's defaults apply, which use B-pictures.
        if (!reordered) arguments.insert(arguments.end(), {"-g", "60", "-keyint_min", "60", "-sc_threshold", "0", "-bf", "0"});
    }
    arguments.insert(arguments.end(), {"-c:a", "aac", "-ac", "1"});
    if (movie.startsAt > 0) arguments.insert(arguments.end(), {"-output_ts_offset", std::to_string(movie.startsAt)});
    arguments.push_back(path.string());
    runFfmpeg(arguments);
}

// Lays down the system sound, the microphone and, if asked for, their mix as separate tracks. A
// length of 0 or less stands for the whole recording's, so length(0) is always recording.seconds.
void makeTwoSourceRecording(const std::filesystem::path& path, const TwoSourceRecording& recording) {
    const auto length = [&](double seconds) { return std::to_string(seconds > 0 ? seconds : recording.seconds); };
    std::string graph = "[1:a]aformat=channel_layouts=stereo,asplit[system][s];"
                        "[2:a]aformat=channel_layouts=stereo,asplit[voice][v];";
    // Each sound was split in two because a graph's output can be used only once. Without a mix
    // the second copies still need somewhere to go, as ffmpeg refuses a graph with a loose end.
    // The trim can only shorten the mix, which is as long as the longer of its two sounds.
    graph += recording.withMix ? "[s][v]amix=inputs=2:duration=longest:normalize=0,atrim=0:" +
                                     length(recording.mixSeconds) + "[mix]"
                               : "[s]anullsink;[v]anullsink";
    // Random brightness in every pixel hardly compresses; with the low -crf below it makes a much
    // larger file than the test pattern does.
    const std::string picture = recording.noisyPicture
                                    ? "nullsrc=s=320x240:r=30:d=" + length(0) + ",geq=lum='random(1)*255':cb=128:cr=128"
                                    : "testsrc2=size=320x240:rate=30:d=" + length(0);
    std::vector<std::string> arguments{"-f", "lavfi", "-i", picture,
                                       "-f", "lavfi", "-i", sineSource({1000}) + ":d=" + length(0),
                                       "-f", "lavfi", "-i", sineSource({440}) + ":d=" + length(recording.microphoneSeconds),
                                       "-filter_complex", graph, "-map", "0:v", "-map", "[system]", "-map", "[voice]"};
    // The title goes to sound track 2, counted from 0, which is the mix only because it is mapped
    // after the system sound and the voice.
    if (recording.withMix)
        arguments.insert(arguments.end(), {"-map", "[mix]", "-metadata:s:a:2",
                                           "handler_name=Brimlark live mix of the sound tracks"});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "60", "-bf", "0"});
    if (recording.noisyPicture) arguments.insert(arguments.end(), {"-crf", "8"});
    arguments.insert(arguments.end(), {"-c:a", "aac", "-ac", "2", path.string()});
    runFfmpeg(arguments);
}

// Refreshes the picture by a column of intra blocks that moves across it over the 30-picture
// interval, in place of a whole intra picture at each interval.
void makeIntraRefreshMovie(const std::filesystem::path& path) {
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "6", "-c:v", "libx264", "-pix_fmt", "yuv420p",
               "-bf", "0", "-x264-params", "intra-refresh=1:keyint=30", path.string()});
}

// Outside seconds 3 to 6.99 every picture passes; inside, only those whose number divides by 6, so
// 30 pictures a second become 5. The vfr mode keeps these gaps, which a constant rate would fill
// with repeats.
void makeVariableRateMovie(const std::filesystem::path& path, bool reordered) {
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:d=9,select='not(between(t,3,6.99))+not(mod(n,6))'",
        "-f", "lavfi", "-i", sineSource({440}), "-t", "9", "-fps_mode", "vfr", "-c:v", "libx264", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-ac", "1"};
    if (!reordered) arguments.insert(arguments.end(), {"-bf", "0", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0"});
    arguments.push_back(path.string());
    runFfmpeg(arguments);
}

std::vector<double> decodedPictureTimes(const std::filesystem::path& movie) {
    std::istringstream lines(
        runFfprobe(movie, {"-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0"}));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

void makeFlashMovie(const std::filesystem::path& path, const FlashMovie& movie) {
    // In brackets because the rate may be a fraction: dividing by 30000/1001 without them would
    // divide twice.
    const std::string rate = "(" + movie.frameRate + ")";
    // The white picture of second k is picture ceil((k + place) * rate), and its beep starts at that
    // picture's time; the hairs keep rounding from whitening a second picture.
    const auto first = [&](const std::string& second) {
        const std::string place = movie.irregular ? "0.05*mod(3*" + second + ",7)" : "0";
        return "ceil((" + second + "+" + place + ")*" + rate + "-1e-6)";
    };
    // At rate 30 and irregular, second 1 has place 0.15: 1.15 * 30 = 34.5 rounds up to picture 35,
    // shown at 1.1667. Second 3 has place 0.1 and falls on picture 93 exactly, which the 1e-6
    // keeps from becoming 94.
    const std::string shown = first("floor(t+1e-6)");
    std::string pictures = "color=c=black:s=160x120:r=" + movie.frameRate +
                           ":d=" + std::to_string(movie.pictureSeconds) +
                           ",format=yuv420p,drawbox=w=iw:h=ih:color=white:t=fill:enable='gte(t+1e-6," + shown +
                           "/" + rate + ")*lt(t+1e-6,(" + shown + "+1)/" + rate + "-1e-5)'";
    // A white picture in this span stays only if its number divides by 6. At rate 30 without
    // `irregular` these are 210, 240, 270 and 300, and all stay.
    if (movie.varyingRate) pictures += ",select='not(between(t,7,10.99))+not(mod(n,6))'";
    const std::string heard = first("floor(t)");
    // The beep lasts one picture, 1600 samples at rate 30, and its peak of 0.5 is well above the
    // 0.25 that soundOnsets counts as loud.
    const std::string beep = "aevalsrc='0.5*sin(2*PI*1000*t)*gte(t," + heard + "/" + rate + ")*lt(t,(" + heard +
                             "+1)/" + rate + ")':s=48000:d=12";
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", pictures, "-f", "lavfi", "-i", beep, "-t", "12"};
    if (movie.soundFrom > 0 || movie.soundTo < 12) {
        // Trimmed in a graph of the command's own, the sound keeps its stamps: its track starts late.
        arguments.insert(arguments.end(), {"-filter_complex",
                                           "[1:a]atrim=start=" + std::to_string(movie.soundFrom) +
                                               ":end=" + std::to_string(movie.soundTo) + "[sound]",
                                           "-map", "0:v", "-map", "[sound]"});
    }
    if (movie.varyingRate) arguments.insert(arguments.end(), {"-fps_mode", "vfr"});
    if (!movie.reordered) arguments.insert(arguments.end(), {"-bf", "0", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0"});
    if (movie.startsAt > 0) arguments.insert(arguments.end(), {"-output_ts_offset", std::to_string(movie.startsAt)});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-c:a", "aac", "-ac", "1"});
    if (movie.fragmented) arguments.insert(arguments.end(), {"-movflags", "frag_keyframe+empty_moov"});
    arguments.push_back(path.string());
    runFfmpeg(arguments);
}

// Gives the time of the first picture of each white run, so several white pictures in a row are
// one flash, and a movie that opens white has one at its first picture.
std::vector<double> flashTimes(const std::filesystem::path& movie) {
    const std::vector<double> times = decodedPictureTimes(movie);
    // Each picture shrunk to one grey pixel, one byte a picture, none dropped or repeated.
    const std::string grey = run("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-map", "0:v:0", "-fps_mode",
                                            "passthrough", "-vf", "scale=1:1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    // Byte i is matched to time i by position alone, so a single picture more or less would shift
    // every later flash.
    if (grey.size() != times.size()) throw std::runtime_error("the pictures decoded and their times differ in number");
    std::vector<double> flashes;
    bool white = false;
    for (size_t i = 0; i < times.size(); ++i) {
        // Without the cast a signed char would make white, 255, a negative number and never
        // brighter than 128.
        const bool now = static_cast<unsigned char>(grey[i]) > 128;
        if (now && !white) flashes.push_back(times[i]);
        white = now;
    }
    return flashes;
}

// Moves everything to a clock that starts with the earlier track. In a movie whose tracks both
// start at 5, a flash stamped 6 is reported at 1. Throws unless there are both pictures and sound.
FlashTimeline flashTimeline(const std::filesystem::path& movie) {
    // A track's start and end on the file's clock, and where its first decoded frame is (the first
    // sample soundOnsets counts from).
    const auto read = [&](const char* track, const std::string& entries, const char* intervals) {
        std::vector<std::string> arguments = {"-select_streams", track, "-show_entries", entries, "-of", "csv=p=0"};
        if (*intervals) arguments.insert(arguments.end(), {"-read_intervals", intervals});
        // Splits at commas only: two frames on two lines may come as one field, of which stod
        // reads just the first number.
        std::istringstream line(runFfprobe(movie, arguments));
        std::vector<double> values;
        for (std::string value; std::getline(line, value, ',');)
            if (value.find_first_not_of(" \n") != std::string::npos) values.push_back(std::stod(value));
        return values;
    };
    const std::vector<double> pictures = read("v:0", "stream=start_time,duration", "");
    const std::vector<double> sound = read("a:0", "stream=start_time,duration", "");
    // Two packets: a first one wholly before 0 (the encoder's priming, skipped by the edit list)
    // decodes to nothing. The first frame's time is the first value read.
    const std::vector<double> firstSound = read("a:0", "frame=pts_time", "%+#2");
    if (pictures.size() != 2 || sound.size() != 2 || firstSound.empty())
        throw std::runtime_error("the movie's tracks do not say where they are");
    // Stamps before 0 are the codecs' lead-in, not the movie's.
    const double origin = std::max(0.0, std::min(pictures[0], sound[0]));
    FlashTimeline timeline;
    for (const double flash : flashTimes(movie)) timeline.flashes.push_back(flash - origin);
    // Onsets count from the first decoded sample, so a sound track that starts at 2 needs those 2
    // seconds added to each.
    for (const double onset : soundOnsets(movie)) timeline.beeps.push_back(onset + firstSound[0] - origin);
    timeline.picturesEnd = pictures[0] + pictures[1] - origin;
    timeline.soundEnd = sound[0] + sound[1] - origin;
    return timeline;
}

// A tone passes through zero all the time, so a new onset needs more than 4800 samples (0.1 s)
// since the last loud one. Loud samples from 48000 to 49600 and again from 96000 give 1.0 and 2.0.
// Beeps closer together than that count as one.
std::vector<double> soundOnsets(const std::filesystem::path& movie) {
    constexpr int kRate = 48000;
    const std::vector<float> samples = firstChannelSamples(movie, kRate);
    std::vector<double> onsets;
    std::optional<size_t> lastLoud;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= 0.25f) continue;
        if (!lastLoud || i - *lastLoud > kRate / 10) onsets.push_back(double(i) / kRate);
        lastLoud = i;
    }
    return onsets;
}

void runFfmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    run("ffmpeg", arguments);
}

std::string runFfprobe(const std::filesystem::path& file, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-v", "error"});
    arguments.push_back(file.string());
    return run("ffprobe", arguments);
}

std::vector<float> firstChannelSamples(const std::filesystem::path& movie, int sampleRate) {
    return channelSamples(movie, 0, sampleRate);
}

// Reads the first sound track only, and takes one channel of it, counted from 0, with no mixing. A
// sampleRate of 0 or less keeps the file's own rate. The bytes are copied as little-endian floats,
// so the machine must be little-endian too.
std::vector<float> channelSamples(const std::filesystem::path& movie, int channel, int sampleRate) {
    std::vector<std::string> arguments = {"-nostdin", "-v", "error", "-i", movie.string(), "-map", "0:a:0",
                                          "-af", "pan=mono|c0=c" + std::to_string(channel)};
    if (sampleRate > 0) arguments.insert(arguments.end(), {"-ar", std::to_string(sampleRate)});
    arguments.insert(arguments.end(), {"-f", "f32le", "-"});
    const std::string bytes = run("ffmpeg", arguments);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The 10 seconds are fixed, not measured from the segment. The end mark tells a player that no
// further segments will come.
std::string playlistNaming(const std::filesystem::path& segment) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + segment.string() + "\n#EXT-X-ENDLIST\n";
}

} // namespace brimlark::testing
