// The movie writer's export side, checked with ffprobe and our own probe: the
// settings an export chooses (container, timing, rate control, profile, key
// frames, B-frames, sound format, rotation), the picture formats it takes, the
// sound it copies, and that the target is replaced only by a finished movie.
#include "platform/foundation/Json.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using namespace brimlark;
using namespace brimlark::platform;
using brimlark::testing::runFfmpeg;
using brimlark::testing::runFfprobe;
using brimlark::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so bytes come back unaltered. A file that cannot be opened
// gives an empty string rather than an error, which then fails the comparisons made on it.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns the writer's completion callback into a blocking call. The callback holds a reference to
// the local promise, so this must not return before the wait is over. It says nothing of success:
// callers look at the status afterwards.
void finish(MovieWriter& writer) {
    std::promise<void> done;
    writer.finishWriting([&] { done.set_value(); });
    done.get_future().wait();
}

// Everything the reader gives, into the writer (waiting for room), then finished.
void copyInto(MovieReader& reader, MovieWriter& writer) {
    // The ASSERT macros leave just this helper, not the test that called it, so after a failure
    // here the caller's own checks still run and may report more.
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(0);
    // An empty sample ends the loop whether the source ran out or reading failed. The error check
    // after the loop tells the two apart, so a source cut short is not taken for a complete copy.
    while (auto sample = reader.next()) {
        switch (sample->kind) {
        case MovieSample::Kind::video: ASSERT_EQ(writer.appendVideo(sample->video), AppendResult::appended); break;
        case MovieSample::Kind::audio: ASSERT_EQ(writer.appendAudio(0, sample->audio), AppendResult::appended); break;
        case MovieSample::Kind::audioPacket:
            ASSERT_EQ(writer.appendAudioPacket(sample->packet), AppendResult::appended);
            break;
        // The readers passed to this helper ask for decoded pictures, so there is no video packet
        // to write.
        case MovieSample::Kind::videoPacket: break;
        }
    }
    ASSERT_FALSE(reader.error());
    finish(writer);
    ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");
}

// The arguments are taken by value because the output format is appended to them; callers leave
// out "-of".
json::Json probeJson(const fs::path& path, std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"-of", "json"});
    return json::parseDocument(runFfprobe(path, arguments));
}

// GoogleTest builds a new fixture for each test, so tests share no folder and no source movie, and
// output names need to differ only within one test.
class MovieExport : public ::testing::Test {
protected:
    // 2 s of 320x240 at 30 fps with a stereo 1 kHz tone at 48 kHz.
    fs::path source() {
        const fs::path path = folder / "source.mp4";
        // The source is encoded on the first call in a test and reused after that. Tests that
        // compare an export with source() therefore compare it with the very file the reader was
        // given.
        if (!fs::exists(path))
            runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi", "-i",
                       "sine=frequency=1000:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-ac", "2", path.string()});
        return path;
    }
    // Settings that the tests adjust before building a writer. The size has to match the source's
    // 320x240. Waiting on a full queue lets copyInto hand over samples as fast as it reads them
    // and still expect "appended" for each.
    MovieWriterSettings exportTo(const std::string& name) {
        return {.path = (folder / name).string(), .width = 320, .height = 240, .videoBitRate = 1000000,
                .whenFull = QueueFullPolicy::wait, .commitOnSuccess = true};
    }

    TemporaryFolder folder;
};

} // namespace

// Each case changes the common settings, sends the same source through reader and writer, and is
// checked first for what holds in all cases (index first, 60 pictures) and then for its own
// setting.
TEST_F(MovieExport, SettingsShowInTheWrittenMovie) {
    struct Case {
        const char* name;
        std::function<void(MovieWriterSettings&)> set;
        std::function<void(const fs::path&)> check;
    };
    auto videoStream = [](const fs::path& path) {
        return probeJson(path, {"-select_streams", "v:0", "-show_entries",
                                "stream=profile,has_b_frames,time_base,avg_frame_rate:format=format_name"});
    };
    const Case cases[] = {
        {"quicktime.mov",
         [](auto& s) { s.container = MovieContainer::quickTime; },
         [&](const fs::path& p) {
             // An MP4 or QuickTime file starts with a box: four bytes of size, then the type
             // "ftyp", then the major brand. The QuickTime brand is four characters long, so its
             // two trailing spaces count.
             EXPECT_EQ(contents(p).substr(4, 8), "ftypqt  ");
             // This case sets no profile, so High is the writer's default.
             EXPECT_EQ(videoStream(p).at("streams").at(0).at("profile"), "High");
         }},
        {"main-bframes.mp4",
         [](auto& s) {
             s.profile = VideoProfile::main;
             s.maxBFrames = 2;
         },
         [&](const fs::path& p) {
             const auto stream = videoStream(p).at("streams").at(0);
             EXPECT_EQ(stream.at("profile"), "Main");
             // ffprobe's has_b_frames is the depth of the decoder's reordering buffer, not a count
             // of B-frames, so the test asks for more than zero and not for exactly 2.
             EXPECT_GT(stream.at("has_b_frames").get<int>(), 0);
         }},
        {"baseline.mp4", [](auto& s) { s.profile = VideoProfile::baseline; },
         [&](const fs::path& p) {
             const auto stream = videoStream(p).at("streams").at(0);
             EXPECT_EQ(stream.at("profile"), "Constrained Baseline");
             EXPECT_EQ(stream.at("has_b_frames").get<int>(), 0);
         }},
        {"keyframes.mp4", [](auto& s) { s.keyFrameInterval = 15; },
         [&](const fs::path& p) {
             // A key frame at least every 15 pictures (two seconds' worth, 60, by default).
             std::istringstream flags(runFfprobe(p, {"-select_streams", "v:0", "-show_entries", "packet=flags",
                                                     "-of", "csv=p=0"}));
             // ffprobe prints one line per packet, starting with K for a key frame. sinceKey is
             // the distance from the last key frame: with one at picture 0 it reaches 14 at
             // picture 14, and picture 15 has to be a key frame again or the limit is broken.
             int sinceKey = 0, keys = 0;
             for (std::string line; std::getline(flags, line);) {
                 sinceKey = line.front() == 'K' ? 0 : sinceKey + 1;
                 keys += line.front() == 'K';
                 EXPECT_LT(sinceKey, 15);
             }
             // 60 pictures at an interval of 15 need key frames at 0, 15, 30 and 45. More are
             // accepted, since the interval is an upper bound.
             EXPECT_GE(keys, 4);
         }},
        {"rotated.mp4", [](auto& s) { s.rotationDegrees = 90; },
         [&](const fs::path& p) {
             const MovieFacts facts = probeMovie(p);
             ASSERT_EQ(facts.videoTracks.size(), 1u);
             EXPECT_EQ(facts.videoTracks[0].rotationDegrees, 90);
             // The rotation is a property of the track and the pictures are stored unturned: the
             // natural width stays 320, while the upright width is the stored height, 240.
             EXPECT_EQ(facts.videoTracks[0].naturalWidth, 320);
             EXPECT_EQ(facts.videoTracks[0].uprightWidth(), 240);
             // The ffmpeg command shows it turned clockwise: its first picture matches the
             // source's turned that way, not the other.
             const fs::path shown = p.parent_path() / "shown.bgra";
             // ffmpeg applies the track's rotation by default when it decodes, so the raw output
             // is 240 wide and 320 high. It has no header and four bytes per pixel.
             runFfmpeg({"-i", p.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", shown.string()});
             const std::string upright = contents(shown);
             // Stops the case if the picture was not turned or is incomplete, as the loops below
             // index this buffer without further checks.
             ASSERT_EQ(upright.size(), 240u * 320 * 4);
             const StillPicture stored = frameAt(source(), 0);
             // Sums of differences are compared, not single pixels, because the export is lossy.
             // Turned clockwise, the upright pixel (0, 0) shows the stored bottom left corner, x 0
             // and y 239; turned the other way it shows the top right one, x 319 and y 0.
             double clockwise = 0, counterClockwise = 0;
             for (int uy = 0; uy < 320; ++uy)
                 for (int ux = 0; ux < 240; ++ux) {
                     // Offset 1 is the green byte of a BGRA pixel; one channel is enough to tell
                     // the two directions apart.
                     const auto at = [&](int x, int y) { return int(stored.bgra[(size_t(y) * 320 + x) * 4 + 1]); };
                     // contents() returns chars, which may be signed. Without the cast a level
                     // above 127 could turn negative and spoil the difference.
                     const int value = static_cast<std::uint8_t>(upright[(size_t(uy) * 240 + ux) * 4 + 1]);
                     clockwise += std::abs(value - at(uy, 239 - ux));
                     counterClockwise += std::abs(value - at(319 - uy, ux));
                 }
             // The factor of 3 asks for a clear winner: coding loss may add to the clockwise sum,
             // but a picture that resembles both turns about equally fails.
             EXPECT_LT(clockwise * 3, counterClockwise);
         }},
        {"sound.mp4",
         [](auto& s) {
             s.audioTrackCount = 1;
             // Both values differ from the source's 48 kHz stereo, so the checks cannot pass on
             // sound taken over unconverted.
             s.audioFormat = {.sampleRate = 44100, .channels = 1, .bitRate = 96000};
         },
         [&](const fs::path& p) {
             const auto stream = probeJson(p, {"-select_streams", "a:0", "-show_entries",
                                               "stream=codec_name,sample_rate,channels,bit_rate"})
                                     .at("streams")
                                     .at(0);
             EXPECT_EQ(stream.at("codec_name"), "aac");
             // ffprobe's JSON gives the sample rate and bit rate as text but the channel count as
             // a number, hence the different comparisons.
             EXPECT_EQ(stream.at("sample_rate"), "44100");
             EXPECT_EQ(stream.at("channels"), 1);
             EXPECT_NEAR(std::stod(stream.at("bit_rate").get<std::string>()), 96000, 15000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieWriterSettings settings = exportTo(c.name);
        c.set(settings);
        // The reader is asked for sound in just the format the writer will encode, so c.set has to
        // run before this. Without a sound track in the settings no sound is requested, and
        // copyInto has none to append.
        MovieReader reader({.path = source(), .video = PixelFormat::i420,
                            .audio = settings.audioTrackCount ? std::optional(AudioOutputFormat{
                                                                   settings.audioFormat.sampleRate,
                                                                   settings.audioFormat.channels})
                                                              : std::nullopt});
        MovieWriter writer(settings);
        copyInto(reader, writer);
        const std::string bytes = contents(settings.path);
        // With the index ahead of the media data a player can start before it has the whole file.
        // A missing "moov" fails too, because find then returns npos, the largest value.
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "the index comes first";
        // -count_frames decodes the stream instead of trusting the container's count. 2 s at 30
        // fps is 60, so pictures still held in the encoder when writing ends must have been
        // written out as well.
        EXPECT_EQ(std::stoi(runFfprobe(settings.path, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                                       "stream=nb_read_frames", "-of", "csv=p=0"})),
                  60);
        c.check(settings.path);
    }
}

TEST_F(MovieExport, RateControlByBitRateOrConstantQuality) {
    // The same two seconds at a low and a high bit rate, and at two constant qualities.
    auto sizeWith = [&](const std::string& name, std::int64_t bitRate, std::optional<int> quality) {
        MovieWriterSettings settings = exportTo(name);
        // A case uses one kind of rate control: a bit rate without a quality, or a quality with
        // the bit rate set to 0 in place of the 1,000,000 from exportTo.
        settings.videoBitRate = bitRate;
        settings.constantQuality = quality;
        MovieReader reader({.path = source(), .video = PixelFormat::i420});
        MovieWriter writer(settings);
        copyInto(reader, writer);
        return fs::file_size(settings.path);
    };
    const auto low = sizeWith("low.mp4", 200000, std::nullopt), high = sizeWith("high.mp4", 2000000, std::nullopt);
    // Bytes times 8 over 2 seconds gives bits per second: 50,000 bytes would be exactly 200,000.
    // The tolerance accepts about 30,000 to 70,000 bytes, which leaves room for the container's
    // own data and for rate control on so short a movie.
    EXPECT_NEAR(double(low) * 8 / 2, 200000, 80000);
    EXPECT_GT(high, 4 * low);
    // For constant quality a lower number means finer pictures and so a larger file.
    const auto fine = sizeWith("crf18.mp4", 0, 18), coarse = sizeWith("crf35.mp4", 0, 35);
    EXPECT_GT(fine, 2 * coarse);
}

TEST_F(MovieExport, OwnStampsKeepEachPicturesTimeAndPictureFormatsAgree) {
    // Three solid pictures in each input format at irregular times, the last two at the same stamp.
    const std::int64_t stamps[] = {0, 100000000, 350000000, 350000000};
    // The same colour goes in through each layout, so one set of expected values at the end shows
    // that all three are converted alike.
    const struct {
        PixelFormat format;
        const char* name;
    } formats[] = {{PixelFormat::bgrx, "bgrx.mov"}, {PixelFormat::i420, "i420.mov"}, {PixelFormat::yuyv, "yuyv.mov"}};
    // One colour in each layout: BGRX (200, 100, 50) is Y 99, U 177, V 102 in BT.709 limited range.
    const int w = 64, h = 48;
    // I420 has one U and one V sample for each 2x2 block, so each chroma plane is a quarter of the
    // luma plane. YUYV averages two bytes per pixel.
    std::vector<std::uint8_t> bgrx(w * h * 4), y(w * h, 99), u(w * h / 4, 177), v(w * h / 4, 102), yuyv(w * h * 2);
    for (int i = 0; i < w * h; ++i) std::memcpy(&bgrx[i * 4], "\xc8\x64\x32\xff", 4);
    // One four-byte group, Y U Y V, covers two pixels, so there are half as many groups as pixels.
    for (int i = 0; i < w * h / 2; ++i) std::memcpy(&yuyv[i * 4], "\x63\xb1\x63\x66", 4);
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        MovieWriterSettings settings{.path = (folder / f.name).string(), .width = w, .height = h,
                                     .constantQuality = 18, .container = MovieContainer::quickTime,
                                     .timing = VideoTiming::ownStamps, .timeBaseDenominator = 90000,
                                     .whenFull = QueueFullPolicy::wait, .commitOnSuccess = true};
        MovieWriter writer(settings);
        ASSERT_TRUE(writer.startWriting());
        // The session starts at 1 s and the frames' stamps are offset by the same amount, yet the
        // file is expected to begin at 0: written times count from the session's start. The stamp
        // 350,000,000 ns later becomes 0.35 × 90000 = 31500.
        writer.startSession(1'000'000'000);
        for (const std::int64_t stamp : stamps) {
            VideoFrame frame;
            frame.width = w;
            frame.height = h;
            frame.format = f.format;
            frame.ptsNanoseconds = 1'000'000'000 + stamp;
            if (f.format == PixelFormat::bgrx) frame.pixels = bgrx.data(), frame.stride = w * 4;
            if (f.format == PixelFormat::yuyv) frame.pixels = yuyv.data(), frame.stride = w * 2;
            if (f.format == PixelFormat::i420) {
                frame.pixels = y.data(), frame.stride = w;
                frame.chroma[0] = u.data(), frame.chroma[1] = v.data(), frame.chromaStride = w / 2;
            }
            ASSERT_EQ(writer.appendVideo(frame), AppendResult::appended);
        }
        finish(writer);
        ASSERT_EQ(writer.status(), MovieWriterStatus::completed);
        // Stamps in 1/90000 s; the repeated one moved one tick on.
        EXPECT_EQ(runFfprobe(settings.path, {"-select_streams", "v:0", "-show_entries", "packet=pts", "-of", "csv=p=0"}),
                  "0\n9000\n31500\n31501\n");
        EXPECT_EQ(runFfprobe(settings.path, {"-select_streams", "v:0", "-show_entries", "stream=time_base", "-of",
                                             "csv=p=0"}),
                  "1/90000\n");
        const StillPicture picture = frameAt(settings.path, 0);
        // Row 24, column 32 of tightly packed 64-pixel rows. The tolerance of 8 covers rounding to
        // limited range and coding loss, but swapped chroma planes would miss by far more.
        const std::uint8_t* centre = picture.bgra.data() + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
        EXPECT_NEAR(centre[0], 200, 8);
        EXPECT_NEAR(centre[1], 100, 8);
        EXPECT_NEAR(centre[2], 50, 8);
    }
}

// No later picture marks where the last one ends, so the writer has to give it a length itself. If
// it got none, the movie would last 44/30 s, about 1.467, instead of 1.5.
TEST_F(MovieExport, TheLastPictureLastsOneFrameLikeEveryOther) {
    // 45 pictures at 30 fps are 1.5 s of picture, however the movie is written: the export's
    // fast-start file, own stamps, reordered frames, or the live recording's fragments.
    const int w = 64, h = 48, count = 45;
    std::vector<std::uint8_t> pixels(w * h * 4, 0x80);
    const struct {
        const char* name;
        std::function<void(MovieWriterSettings&)> set;
    } cases[] = {
        {"export.mp4", [](MovieWriterSettings&) {}},
        {"own-stamps.mov",
         [](MovieWriterSettings& s) {
             s.container = MovieContainer::quickTime;
             s.timing = VideoTiming::ownStamps;
         }},
        {"b-frames.mp4",
         [](MovieWriterSettings& s) {
             s.profile = VideoProfile::main;
             s.maxBFrames = 2;
         }},
        {"live.mp4", [](MovieWriterSettings& s) { s.commitOnSuccess = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieWriterSettings settings{.path = (folder / c.name).string(), .width = w, .height = h,
                                     .constantQuality = 23, .whenFull = QueueFullPolicy::wait, .commitOnSuccess = true};
        // Applied after the common settings, so that the live case can turn commitOnSuccess off
        // again.
        c.set(settings);
        MovieWriter writer(settings);
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(0);
        for (int i = 0; i < count; ++i) {
            VideoFrame frame;
            frame.width = w, frame.height = h, frame.stride = w * 4, frame.pixels = pixels.data();
            // Multiplying before dividing keeps the error of each stamp below 1 ns and stops it
            // from adding up: picture 44 lands at 1,466,666,666. The LL suffix makes the product
            // 64-bit, which it needs from picture 3 on.
            frame.ptsNanoseconds = i * 1'000'000'000LL / 30;
            ASSERT_EQ(writer.appendVideo(frame), AppendResult::appended);
        }
        finish(writer);
        ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");
        // ffprobe prints fields in its own order, not the requested one, so the duration comes
        // before the count.
        EXPECT_EQ(runFfprobe(settings.path, {"-select_streams", "v:0", "-show_entries", "stream=nb_frames,duration",
                                             "-of", "csv=p=0"}),
                  "1.500000,45\n");
        const MovieFacts facts = probeMovie(settings.path);
        ASSERT_EQ(facts.videoTracks.size(), 1u);
        // A missing duration counts as 0 and fails the comparison instead of throwing.
        EXPECT_NEAR(facts.videoTracks[0].durationSeconds.value_or(0), 1.5, 1e-6);
    }
}

TEST_F(MovieExport, CopiedSoundKeepsItsPacketsBitForBit) {
    MovieReader reader({.path = source(), .video = PixelFormat::i420, .audioPackets = true});
    MovieWriterSettings settings = exportTo("copied.mp4");
    // The writer must know the format of the packets it will copy before it starts, so the reader
    // is opened first and its track format passed on.
    settings.copiedAudioTrack = reader.audioTrackFormat();
    MovieWriter writer(settings);
    copyInto(reader, writer);
    // One line per packet with its time and the MD5 of its data, so equal text means the same
    // number of packets, in the same order, with the same times and bytes.
    const auto hashes = [](const fs::path& path) {
        return runFfprobe(path, {"-select_streams", "a:0", "-show_data_hash", "MD5", "-show_entries",
                                 "packet=pts,data_hash", "-of", "csv=p=0"});
    };
    EXPECT_EQ(hashes(settings.path), hashes(source()));
    // Packets of another track are refused.
    MovieWriterSettings other = exportTo("other.mp4");
    other.copiedAudioTrack = reader.audioTrackFormat();
    MovieWriter second(other);
    ASSERT_TRUE(second.startWriting());
    MovieReader video({.path = source(), .videoPackets = true});
    auto packet = video.next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(second.appendAudioPacket(packet->packet), AppendResult::refused);
    // This writer was started but has nothing to finish, so it is ended by cancelling.
    second.cancelWriting();
}

TEST_F(MovieExport, TheTargetIsReplacedOnlyByAFinishedMovie) {
    const fs::path target = folder / "export.mp4";
    auto oldFile = [&] {
        // The stream is a temporary and closes at the end of the statement, so the old content is
        // in the file before a writer is made.
        std::ofstream(target, std::ios::trunc) << "the previous export";
    };
    auto frame = [](std::vector<std::uint8_t>& pixels, std::int64_t at) {
        // The frame just points at the pixels, so they live in a vector of the caller's, declared
        // outside the cases and therefore outliving their writers.
        pixels.assign(320 * 240 * 4, 0x40);
        VideoFrame f;
        f.width = 320, f.height = 240, f.stride = 320 * 4, f.pixels = pixels.data(), f.ptsNanoseconds = at;
        return f;
    };
    std::vector<std::uint8_t> pixels;
    const struct {
        const char* name;
        std::function<void(MovieWriter&)> run;
        bool replaced;
    } cases[] = {
        {"cancelled while writing",
         [&](MovieWriter& w) {
             ASSERT_TRUE(w.startWriting());
             w.startSession(0);
             ASSERT_EQ(w.appendVideo(frame(pixels, 0)), AppendResult::appended);
             w.cancelWriting();
         },
         false},
        {"never started", [](MovieWriter&) {}, false},
        {"finished without pictures",
         [&](MovieWriter& w) {
             ASSERT_TRUE(w.startWriting());
             finish(w);
             // Finishing with no picture appended is a failure, not an empty movie, so the
             // previous file has to stay.
             EXPECT_EQ(w.status(), MovieWriterStatus::failed);
         },
         false},
        {"finished",
         [&](MovieWriter& w) {
             ASSERT_TRUE(w.startWriting());
             w.startSession(0);
             for (int i = 0; i < 10; ++i) ASSERT_EQ(w.appendVideo(frame(pixels, i * 33'333'333)), AppendResult::appended);
             // A cancel after the end changes nothing.
             finish(w);
             w.cancelWriting();
             EXPECT_EQ(w.status(), MovieWriterStatus::completed);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the known content back, so that no case depends on what the one before it left.
        oldFile();
        {
            // The inner block destroys the writer before the folder is examined. The checks thus
            // cover what its destructor does too, which is all that happens after construction in
            // the "never started" case.
            MovieWriter writer({.path = target.string(), .width = 320, .height = 240, .videoBitRate = 500000,
                                .whenFull = QueueFullPolicy::wait, .commitOnSuccess = true});
            c.run(writer);
        }
        // Compares two truth values: the old text must still be there exactly when the case
        // expects no replacement.
        EXPECT_EQ(contents(target) == "the previous export", !c.replaced);
        if (c.replaced) {
            EXPECT_EQ(probeMovie(target).videoTracks.size(), 1u);
        }
        // Nothing beside it: no temporary file is left either way.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"export.mp4"});
    }
    // Only a file is replaced: a folder or FIFO of the movie's name is refused before anything is written.
    fs::create_directory(folder / "folder.mp4");
    // The refusal has to come from the constructor, before startWriting is called. Reaching
    // ADD_FAILURE means that it returned normally.
    try {
        MovieWriter writer({.path = (folder / "folder.mp4").string(), .width = 320, .height = 240,
                            .commitOnSuccess = true});
        ADD_FAILURE() << "a folder was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), mediaInvalidSettings);
    }
    EXPECT_TRUE(fs::is_directory(folder / "folder.mp4"));
}
