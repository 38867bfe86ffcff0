// The web compressor on movies made at run time, checked with ffprobe.
#include "app/composition/WebCompressor.h"
#include "support/SameTimeline.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// ffprobe's "key=value" lines for the first stream of a kind.
std::string streamFacts(const fs::path& movie, const std::string& selector, const std::string& entries) {
    // ffprobe prints the fields in its own order, not the order asked for, so expected texts
    // follow its output: a request for "channels,sample_rate" comes back with sample_rate first. A
    // selector that matches no stream gives an empty string, which the rotation test uses to show
    // that there is no sound.
    return runFfprobe(movie, {"-select_streams", selector, "-show_entries", "stream=" + entries, "-of",
                              "default=noprint_wrappers=1"});
}

// Where the index sits against the media data: the fast start puts "moov" first.
bool indexFirst(const fs::path& movie) {
    std::ifstream in(movie, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // This finds the first place the four letters occur in the raw bytes and does not walk the
    // boxes, which is enough for small movies made by the test. A file lacking either name counts
    // as not index first.
    const auto moov = bytes.find("moov"), mdat = bytes.find("mdat");
    return moov != std::string::npos && mdat != std::string::npos && moov < mdat;
}

// The system temporary folder is pointed at a folder of the test's own, so
// what the compressor leaves there can be seen.
class WebCompressorTest : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so both folders exist by the time TMPDIR is pointed
    // at one of them. The old value is copied into a string because setenv may invalidate the
    // pointer getenv returned.
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old) oldTemporary_ = old;
        ::setenv("TMPDIR", temporary_.path().c_str(), 1);
    }
    // The variable belongs to the whole process, so later tests would inherit a folder that is
    // gone if it were not put back. This runs before the members are destroyed.
    void TearDown() override {
        if (oldTemporary_) ::setenv("TMPDIR", oldTemporary_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    TemporaryFolder folder_{"web-in"};
    TemporaryFolder temporary_{"web-tmp"};
    // Empty means TMPDIR was not set at all, which TearDown restores with unsetenv; a variable set
    // to an empty text is kept as that.
    std::optional<std::string> oldTemporary_;
};

TEST_F(WebCompressorTest, HighProfileVideoStereoAacAndTheIndexFirst) {
    const fs::path input = folder_ / "rec.mp4";
    makeTestMovie(input, {.seconds = 2, .width = 640, .height = 360, .tones = {{440}}});
    std::vector<double> progress;
    // Under mask 022 a file created with the usual 0666 would end up 0644, so the 0600 expected
    // below can't come from the mask. The mask is process-wide, hence put back right after the
    // call.
    const mode_t oldMask = ::umask(022);  // what new files may be: the copy is private all the same
    const fs::path output = WebCompressor::compress(input, [&](double f) { progress.push_back(f); });
    ::umask(oldMask);

    EXPECT_EQ(output.parent_path(), temporary_.path());
    struct stat info {};
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::string name = output.filename().string();
    EXPECT_TRUE(name.starts_with("brimlark-web-") && name.ends_with(".mp4")) << name;
    // 13 characters of prefix, 36 of UUID and 4 of extension, 53 in all; the substr below starts
    // at 13 for the same reason.
    EXPECT_EQ(name.size(), std::string("brimlark-web-").size() + 36 + 4);
    const std::string uuid = name.substr(13, 36);  // upper-case 8-4-4-4-12
    for (size_t i = 0; i < uuid.size(); ++i)
        EXPECT_TRUE((i == 8 || i == 13 || i == 18 || i == 23) ? uuid[i] == '-' : std::isxdigit(uuid[i]) && !std::islower(uuid[i]))
            << uuid;

    EXPECT_EQ(streamFacts(output, "v:0", "codec_name,profile,width,height"),
              "codec_name=h264\nprofile=High\nwidth=640\nheight=360\n");
    EXPECT_EQ(streamFacts(output, "a:0", "codec_name,channels,sample_rate"),
              "codec_name=aac\nsample_rate=44100\nchannels=2\n");
    // The answer has the form "bit_rate=N" and a newline: the text after '=' is parsed, and stod
    // stops at the newline. A value that is not a number makes stod throw, which fails the test.
    const std::string rate = streamFacts(output, "a:0", "bit_rate");
    const double audioRate = std::stod(rate.substr(rate.find('=') + 1));
    // A plain tone needs less than the budget; the default track's 192 kbit/s would be well above.
    EXPECT_GT(audioRate, 90'000);
    // A tenth over the budget is allowed, so the limit is 140,800 bit/s.
    EXPECT_LT(audioRate, 128'000 * 1.1);
    EXPECT_TRUE(indexFirst(output));

    // Fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    for (double f : progress) EXPECT_TRUE(f >= 0 && f <= 1) << f;
    EXPECT_TRUE(fs::exists(input));
}

// A movie whose stamps begin at 2 s is copied from its first instant: its pictures and sound in step
// from the copy's start, lasting the source's length.
TEST_F(WebCompressorTest, AMovieStartingLateIsCopiedOnItsOwnTimeLine) {
    const fs::path input = folder_ / "late.mp4";
    makeFlashMovie(input, {.irregular = true, .startsAt = 2});
    const fs::path output = folder_ / "web.mp4";
    WebCompressor::compress(input, output, {});
    expectSameTimeline(output, input);
}

TEST_F(WebCompressorTest, ARotatedMovieKeepsItsPixelsAndRotationAtTheLandscapeRate) {
    const fs::path landscape = folder_ / "landscape.mp4";
    makeTestMovie(landscape, {.seconds = 1, .width = 640, .height = 360});
    const fs::path turned = folder_ / "turned.mp4";
    // The stream is copied, not encoded again, so the stored pictures stay 640 x 360 and only the
    // rotation is added. The size check below therefore tells a kept rotation from pictures that
    // were really turned.
    runFfmpeg({"-i", landscape.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
    const fs::path output = folder_ / "web.mp4";
    WebCompressor::compress(turned, output, {});

    EXPECT_EQ(streamFacts(output, "v:0", "width,height"), "width=640\nheight=360\n");
    const auto rotation = [](const fs::path& movie) {
        return runFfprobe(movie, {"-select_streams", "v:0", "-show_entries", "stream_side_data=rotation", "-of",
                                  "default=noprint_wrappers=1"});
    };
    // Without this, a source that carried no rotation would make the next comparison pass as ""
    // against "".
    EXPECT_NE(rotation(turned), "");
    EXPECT_EQ(rotation(output), rotation(turned));
    // No sound in, none out.
    EXPECT_EQ(streamFacts(output, "a", "codec_name"), "");
    const std::string rate = streamFacts(output, "v:0", "bit_rate");
    // The limit works out at 3,250,000 bit/s.
    EXPECT_LT(std::stod(rate.substr(rate.find('=') + 1)), 2'500'000 * 1.3);
}

TEST_F(WebCompressorTest, BadInputFailsWithItsTextAndLeavesNoFile) {
    const fs::path audioOnly = folder_ / "audio.mp4";
    makeTestMovie(audioOnly, {.seconds = 1, .width = 0, .tones = {{440}}});
    const fs::path text = folder_ / "notes.mp4";
    std::ofstream(text) << "not a movie";
    const fs::path fifo = folder_ / "fifo.mp4";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // compressor that waited on it would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path source = folder_ / "source.mp4";
    makeTestMovie(source, {.seconds = 2, .width = 320, .height = 240});
    const fs::path cutShort = folder_ / "cut.mp4";
    fs::copy_file(source, cutShort);
    fs::resize_file(cutShort, fs::file_size(source) / 2);

    const fs::path tiny = folder_ / "tiny.mov";  // PNG pictures: H.264 cannot hold 1 x 1
    runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:s=2x2:r=20:d=1", "-vf", "format=rgb24,crop=1:1", "-c:v", "png",
               tiny.string()});

    struct Case {
        fs::path input;
        std::optional<std::string> message;  // none: the engine's own error
    };
    for (const Case& c : std::vector<Case>{{audioOnly, "The video has no track to compress."},
                                           {tiny, "Could not set up compression: writer video input"},
                                           {text, std::nullopt},
                                           {fifo, std::nullopt},
                                           {folder_.path(), std::nullopt},
                                           {cutShort, std::nullopt},
                                           {folder_ / "missing.mp4", std::nullopt}}) {
        SCOPED_TRACE(c.input.filename().string());
        try {
            WebCompressor::compress(c.input);
            ADD_FAILURE() << "compressed";
        } catch (const Error& error) {
            if (c.message) {
                EXPECT_EQ(error.message(), *c.message);
            }
        }
        // The folder is shared by all the cases, so a file left by one would also fail those after
        // it.
        EXPECT_EQ(temporary_.entries(), std::vector<std::string>{});
    }
}

TEST_F(WebCompressorTest, ABadMovieLeavesTheTargetAsItWas) {
    const fs::path target = folder_ / "export.mp4";
    std::ofstream(target) << "the old export";
    const fs::path text = folder_ / "notes.mp4";
    std::ofstream(text) << "not a movie";
    EXPECT_THROW(WebCompressor::compress(text, target, {}), Error);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old export");
    // The exact listing also shows that no working file was left beside the target.
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"export.mp4", "notes.mp4"}));

    // A folder that is not there fails before anything is written.
    const fs::path movie = folder_ / "rec.mp4";
    makeTestMovie(movie, {.seconds = 1, .width = 320, .height = 240});
    try {
        WebCompressor::compress(movie, folder_ / "gone" / "web.mp4", {});
        ADD_FAILURE() << "compressed";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().starts_with("Could not set up compression: ")) << error.message();
    }
    EXPECT_FALSE(fs::exists(folder_ / "gone"));
}

TEST_F(WebCompressorTest, TwoAtOnceWriteTwoFiles) {
    const fs::path input = folder_ / "rec.mp4";
    makeTestMovie(input, {.seconds = 1, .width = 320, .height = 240, .tones = {{440}}});
    // The async policy forces a thread for each call; the default one may defer the work until
    // get(), and the two would then run one after the other.
    auto first = std::async(std::launch::async, [&] { return WebCompressor::compress(input); });
    auto second = std::async(std::launch::async, [&] { return WebCompressor::compress(input); });
    // get() rethrows what its thread threw, so a failed compression fails the test here.
    const fs::path a = first.get(), b = second.get();
    EXPECT_NE(a, b);
    EXPECT_EQ(streamFacts(a, "v:0", "codec_name"), "codec_name=h264\n");
    EXPECT_EQ(streamFacts(b, "v:0", "codec_name"), "codec_name=h264\n");
}

} // namespace
