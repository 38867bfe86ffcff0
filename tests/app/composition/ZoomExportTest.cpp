// The zoomed movie and its temporary copy, on movies made at run time.
#include "app/composition/PresentationComposer.h"
#include "app/composition/ZoomComposition.h"
#include "platform/media/MovieReader.h"
#include "support/LogCapture.h"
#include "support/SameTimeline.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// The worked example's presses (2.0, 2.5 and 6.0 s) with their releases.
const char* kCursorFile = R"({"version":1,"region":{"x":0,"y":0,"width":1280,"height":720},"fps":30,"samples":[],
 "clicks":[{"t":2.0,"x":0.25,"y":0.75,"kind":"down","button":"left"},
           {"t":2.1,"x":0.25,"y":0.75,"kind":"up","button":"left"},
           {"t":2.5,"x":0.8,"y":0.2,"kind":"down","button":"left"},
           {"t":2.6,"x":0.8,"y":0.2,"kind":"up","button":"left"},
           {"t":6.0,"x":0.5,"y":0.5,"kind":"down","button":"right"}]})";

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Luma {
    int width = 0, height = 0;
    std::vector<std::uint8_t> samples;
    double at(int c, int r) const {
        return samples[size_t(std::clamp(r, 0, height - 1)) * size_t(width) + size_t(std::clamp(c, 0, width - 1))];
    }
};

// The luma plane of the picture shown at `seconds`, turned as a player shows it when asked.
Luma lumaAt(const fs::path& movie, double seconds, bool upright = false) {
    platform::MovieReader reader(
        {.path = movie, .video = platform::PixelFormat::i420, .upright = upright, .startSeconds = seconds});
    while (auto sample = reader.next()) {
        if (sample->kind != platform::MovieSample::Kind::video) continue;
        const platform::VideoFrame& f = sample->video;
        Luma luma{f.width, f.height, {}};
        for (int r = 0; r < f.height; ++r)
            luma.samples.insert(luma.samples.end(), f.pixels + std::ptrdiff_t(r) * f.stride,
                                f.pixels + std::ptrdiff_t(r) * f.stride + f.width);
        return luma;
    }
    throw std::runtime_error("no picture at that time");
}

// `source` magnified `scale` times about (centerX, centerY), the window kept
// inside the frame, sampled bilinearly at each pixel's centre.
Luma zoomed(const Luma& source, double scale, double centerX, double centerY) {
    const double W = source.width, H = source.height, w = W / scale, h = H / scale;
    const double left = std::clamp(W * centerX - w / 2, 0.0, W - w), top = std::clamp(H * centerY - h / 2, 0.0, H - h);
    Luma out{source.width, source.height, {}};
    for (int r = 0; r < source.height; ++r)
        for (int c = 0; c < source.width; ++c) {
            const double x = std::clamp(left + (c + 0.5) / scale - 0.5, 0.0, W - 1);
            const double y = std::clamp(top + (r + 0.5) / scale - 0.5, 0.0, H - 1);
            const int x0 = int(x), y0 = int(y);
            const double fx = x - x0, fy = y - y0;
            const double value = (source.at(x0, y0) * (1 - fx) + source.at(x0 + 1, y0) * fx) * (1 - fy) +
                                 (source.at(x0, y0 + 1) * (1 - fx) + source.at(x0 + 1, y0 + 1) * fx) * fy;
            out.samples.push_back(static_cast<std::uint8_t>(std::lround(value)));
        }
    return out;
}

double psnr(const Luma& a, const Luma& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    double sum = 0;
    for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i) {
        const double d = double(a.samples[i]) - double(b.samples[i]);
        sum += d * d;
    }
    const double mse = sum / double(std::max<size_t>(1, a.samples.size()));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string probe(const fs::path& movie, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-of", "default=noprint_wrappers=1"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runFfprobe(movie, all);
}

// Writes to files of this process fail past `bytes` (EFBIG instead of a signal)
// while it lives: an export that fails half way.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &limit_);
        rlimit lower = limit_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &limit_);
        std::signal(SIGXFSZ, old_);
    }
    rlimit limit_{};
    void (*old_)(int) = nullptr;
};

// One movie with the worked example's presses for the whole suite: a 1280x720
// moving picture with a tone, 4 s.
class ZoomExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures_ = new TemporaryFolder("zoom-fixture");
        makeTestMovie(*fixtures_ / "rec.mp4", {.seconds = 4, .width = 1280, .height = 720, .tones = {{440}}});
        write(*fixtures_ / "rec.cursor.json", kCursorFile);
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) oldTemporary_ = old;
        ::setenv("TMPDIR", temporary_.path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTemporary_) ::setenv("TMPDIR", oldTemporary_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    static fs::path recording() { return *fixtures_ / "rec.mp4"; }
    static std::string cursor() { return (*fixtures_ / "rec.cursor.json").string(); }

    static TemporaryFolder* fixtures_;
    TemporaryFolder folder_{"zoom-out"};
    TemporaryFolder temporary_{"zoom-tmp"};
    std::optional<std::string> oldTemporary_;
};

TemporaryFolder* ZoomExportTest::fixtures_ = nullptr;

TEST_F(ZoomExportTest, GlidesInTowardThePressesWithTheSoundKept) {
    const fs::path out = folder_ / "zoomed.mp4";
    std::vector<double> progress;
    ASSERT_TRUE(ZoomComposition::exportMovie(recording().string(), cursor(), out,
                                             [&](double f) { progress.push_back(f); }));

    // At rest before the first press: the source's own picture.
    EXPECT_GE(psnr(lumaAt(out, 1.0), lumaAt(recording(), 1.0)), 35);
    // At 3.0 s the camera is at 1.348989 about (0.789150, 0.210850).
    const Luma source = lumaAt(recording(), 3.0), result = lumaAt(out, 3.0);
    EXPECT_GE(psnr(result, zoomed(source, 1.348989, 0.789150, 0.210850)), 35);
    EXPECT_LT(psnr(result, source), 25) << "the frame at 3 s is not zoomed";

    EXPECT_EQ(probe(out, {"-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_frames", "-select_streams",
                          "v:0"}),
              probe(recording(), {"-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_frames",
                                  "-select_streams", "v:0"}));
    // The sound's packets are the source's, byte for byte in size and time.
    const std::vector<std::string> packets{"-select_streams", "a:0", "-show_entries", "packet=pts_time,size"};
    EXPECT_EQ(probe(out, packets), probe(recording(), packets));
    EXPECT_EQ(probe(out, {"-show_entries", "format_tags=major_brand"}), "TAG:major_brand=isom\n");

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// A movie whose stamps begin at 2 s is zoomed from its first instant: the zoomed movie lasts the
// source's length, its pictures and sound in step from its start.
TEST_F(ZoomExportTest, AMovieStartingLateIsZoomedOnItsOwnTimeLine) {
    const fs::path late = folder_ / "late.mp4";
    makeFlashMovie(late, {.irregular = true, .startsAt = 2});
    const fs::path out = folder_ / "zoomed.mp4";
    ASSERT_TRUE(ZoomComposition::exportMovie(late.string(), cursor(), out));
    expectSameTimeline(out, late);
    // The sound's packets are still the source's.
    const std::vector<std::string> sizes{"-select_streams", "a:0", "-show_entries", "packet=size"};
    EXPECT_EQ(probe(out, sizes), probe(late, sizes));
}

TEST_F(ZoomExportTest, ARotatedRecordingIsZoomedUpright) {
    // Presses are fractions of the region as it was seen: the upright picture.
    const fs::path turned = folder_ / "turned.mp4";
    runFfmpeg({"-i", recording().string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
    const fs::path out = folder_ / "zoomed.mp4";
    ASSERT_TRUE(ZoomComposition::exportMovie(turned.string(), cursor(), out));
    EXPECT_EQ(probe(out, {"-select_streams", "v:0", "-show_entries", "stream=width,height:stream_side_data"}),
              "width=720\nheight=1280\n");
    const Luma source = lumaAt(turned, 3.0, true), result = lumaAt(out, 3.0);
    EXPECT_GE(psnr(result, zoomed(source, 1.348989, 0.789150, 0.210850)), 35);
}

TEST_F(ZoomExportTest, ContainerFollowsTheRecordingsExtension) {
    struct Case {
        const char* recording;
        const char* brand;
    };
    for (const Case& c : std::vector<Case>{{"rec.MOV", "qt  "}, {"rec.mov", "qt  "}, {"rec.mp4", "isom"}}) {
        const fs::path movie = folder_ / c.recording;
        fs::copy_file(recording(), movie, fs::copy_options::overwrite_existing);
        const fs::path out = folder_ / "out.mp4";  // the destination's own extension is not consulted
        ASSERT_TRUE(ZoomComposition::exportMovie(movie.string(), cursor(), out)) << c.recording;
        EXPECT_EQ(probe(out, {"-show_entries", "format_tags=major_brand"}),
                  std::string("TAG:major_brand=") + c.brand + "\n")
            << c.recording;
        fs::remove(movie);
    }
}

TEST_F(ZoomExportTest, NothingToZoomLeavesTheDestinationAsItWas) {
    const fs::path destination = folder_ / "existing.mp4";
    write(destination, "the old export");
    write(folder_ / "releases.cursor.json", R"({"clicks":[{"t":1,"x":0.5,"y":0.5,"kind":"up"}]})");
    write(folder_ / "not-a-movie.mp4", "plain text");
    makeTestMovie(folder_ / "sound-only.mp4", {.seconds = 1, .width = 0, .tones = {{440}}});
    runFfmpeg({"-f", "lavfi", "-i", "color=c=red:size=2x2:d=1", "-vf", "scale=1:1", "-c:v", "png",
               (folder_ / "one-pixel.mov").string()});
    fs::create_directory(folder_ / "folder.cursor.json");

    struct Case {
        const char* what;
        std::string recording;
        std::optional<std::string> cursor;
    };
    const std::string movie = recording().string();
    const std::vector<Case> cases{
        {"no cursor path", movie, std::nullopt},
        {"an empty cursor path", movie, ""},
        {"no cursor file", movie, (folder_ / "missing.cursor.json").string()},
        {"a folder at the cursor path", movie, (folder_ / "folder.cursor.json").string()},
        {"only releases", movie, (folder_ / "releases.cursor.json").string()},
        {"no recording", (folder_ / "missing.mp4").string(), cursor()},
        {"not a movie", (folder_ / "not-a-movie.mp4").string(), cursor()},
        {"sound only", (folder_ / "sound-only.mp4").string(), cursor()},
        {"one pixel", (folder_ / "one-pixel.mov").string(), cursor()},
        {"a protocol's name", "pipe:0", cursor()},
        {"a folder as the recording", folder_.path().string(), cursor()},
    };
    const auto before = folder_.entries();
    LogCapture log;
    for (const Case& c : cases) {
        EXPECT_FALSE(ZoomComposition::exportMovie(c.recording, c.cursor, destination, [](double) {})) << c.what;
        EXPECT_EQ(contents(destination), "the old export") << c.what;
        EXPECT_FALSE(ZoomComposition::make(c.recording, c.cursor.value_or(""))) << c.what;
        EXPECT_FALSE(PresentationComposer::renderZoomTemp(c.recording, c.cursor)) << c.what;
    }
    EXPECT_EQ(folder_.entries(), before);
    EXPECT_TRUE(temporary_.entries().empty());
    EXPECT_TRUE(LogCapture::lines().empty());
}

TEST_F(ZoomExportTest, AFailedRenderLeavesNoFileAndTheOldDestination) {
    const fs::path destination = folder_ / "existing.mp4";
    write(destination, "the old export");
    LogCapture log;
    {
        // Enough for the fixture's reading, far too little for the movie.
        FileSizeLimit limit(64 * 1024);
        EXPECT_THROW(ZoomComposition::exportMovie(recording().string(), cursor(), destination), Error);
        EXPECT_FALSE(PresentationComposer::renderZoomTemp(recording().string(), cursor()));
    }
    EXPECT_EQ(contents(destination), "the old export");
    EXPECT_EQ(folder_.entries(), std::vector<std::string>{"existing.mp4"});
    EXPECT_TRUE(temporary_.entries().empty());
    ASSERT_EQ(LogCapture::lines().size(), 1u);
    EXPECT_TRUE(LogCapture::lines().front().starts_with("[zoom] render failed: ")) << LogCapture::lines().front();

    // A folder that does not exist: nothing is written anywhere.
    EXPECT_THROW(ZoomComposition::exportMovie(recording().string(), cursor(), folder_ / "gone" / "out.mp4"), Error);
    EXPECT_EQ(folder_.entries(), std::vector<std::string>{"existing.mp4"});
}

TEST_F(ZoomExportTest, TheTemporaryCopyKeepsTheExtensionAsWritten) {
    const fs::path movie = folder_ / "Demo.MOV";
    fs::copy_file(recording(), movie);
    const auto copy = PresentationComposer::renderZoomTemp(movie.string(), cursor());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->parent_path(), temporary_.path());
    const std::string name = copy->filename().string();
    EXPECT_TRUE(name.starts_with("brimlark-zoom-") && name.ends_with(".MOV")) << name;
    EXPECT_EQ(name.size(), std::string("brimlark-zoom-").size() + 36 + 4) << name;
    EXPECT_EQ(probe(*copy, {"-show_entries", "format_tags=major_brand"}), "TAG:major_brand=qt  \n");
    EXPECT_EQ(temporary_.entries(), std::vector<std::string>{name});
}

// The zoomed copy, and the export's file it is written through, are the user's alone from their
// first byte, as the other copies of a recording in the shared temporary folder are, whatever the
// umask lets new files have.
TEST_F(ZoomExportTest, TheTemporaryCopyIsPrivateWhileWrittenAndAfter) {
    const mode_t oldMask = ::umask(022);
    std::vector<std::pair<std::string, mode_t>> seen;  // while the movie is written
    const auto copy = PresentationComposer::renderZoomTemp(recording().string(), cursor(), [&](double fraction) {
        if (fraction >= 1) return;
        for (const auto& entry : fs::directory_iterator(temporary_.path())) {
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0)
                seen.emplace_back(entry.path().filename().string(), info.st_mode & 07777);
        }
    });
    ::umask(oldMask);
    ASSERT_TRUE(copy);
    const std::string name = copy->filename().string();
    bool sawCopy = false, sawItsTemporary = false;
    for (const auto& [entry, mode] : seen) {
        EXPECT_EQ(mode, 0600u) << entry;
        sawCopy = sawCopy || entry == name;
        sawItsTemporary = sawItsTemporary || entry.starts_with(".export-");
    }
    EXPECT_TRUE(sawCopy);
    EXPECT_TRUE(sawItsTemporary);
    struct stat info {};
    ASSERT_EQ(::stat(copy->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// What renders killed before left in the temporary folder goes with the next render: a copy never
// finished (empty), the export's half-written file inside it, and a finished copy nobody used for a
// day. A copy another process still holds, or just made for an upload, stays.
TEST_F(ZoomExportTest, CopiesKilledRendersLeftGoWithTheNextRender) {
    const struct timespec old[2] = {{0, 0}, {0, 0}};
    const auto make = [&](const std::string& name, const std::string& bytes, bool aged) {
        write(temporary_ / name, bytes);
        if (aged) ::utimensat(AT_FDCWD, (temporary_ / name).c_str(), old, 0);
    };
    const std::string uuid = "-0F8FAD5B-D9CB-469F-A165-70867728950";
    make("brimlark-zoom" + uuid + "A.mp4", "", true);                                  // never finished
    make(".export-3B1C2F5E-77A0-4C1D-9E2B-5A6F7C8D9E0F.mp4", "half a movie", true);      // its export's file
    make("brimlark-zoom" + uuid + "B.mp4", "a whole movie", true);                     // unused for long
    make("brimlark-zoom" + uuid + "C.mp4", "a whole movie", false);                    // in use
    make("brimlark-zoom" + uuid + "D.mp4", "", true);                                  // held by its maker
    make("brimlark-zoomed-notes.txt", "", true);                                        // not ours
    const int held = ::open((temporary_ / ("brimlark-zoom" + uuid + "D.mp4")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto copy = PresentationComposer::renderZoomTemp(recording().string(), cursor());
    ::close(held);
    ASSERT_TRUE(copy);
    std::vector<std::string> expected = {"brimlark-zoom" + uuid + "C.mp4", "brimlark-zoom" + uuid + "D.mp4",
                                         "brimlark-zoomed-notes.txt", copy->filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(temporary_.entries(), expected);
}

} // namespace
