// The camera movie recut to a trim's kept ranges, on movies made at run time.
#include "app/composition/SidecarRemap.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/MovieProbe.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

const std::vector<KeptRange> kKept = {{0, 5}, {10, 20}};

// A 12 s camera movie whose grey level tells its time: luma 16 + 10 × t (video
// range), which reads back as 10 × t × 255 / 219 in full-range grey.
void makeClockMovie(const fs::path& path) {
    runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=12", "-vf",
               "geq=lum='16+10*T':cb=128:cr=128", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "15",
               path.string()});
}

double greyOfTime(double seconds) { return 10 * seconds * 255 / 219; }

// The full-range grey of the movie's picture at a time, read from its centre.
int lumaAt(const fs::path& movie, double seconds, const TemporaryFolder& folder) {
    const fs::path raw = folder / "frame.gray";
    runFfmpeg({"-ss", std::to_string(seconds), "-i", movie.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
               "gray", raw.string()});
    const std::string bytes = readFile(raw);
    return bytes.size() >= 64 * 48 ? static_cast<unsigned char>(bytes[24 * 64 + 32]) : -1;
}

std::vector<std::string> recutLeftovers(const TemporaryFolder& folder) {
    std::vector<std::string> names;
    for (const auto& name : folder.entries())
        if (name.find("sidecar-recut") != std::string::npos) names.push_back(name);
    return names;
}

} // namespace

// Times of the camera movie count from its first instant, also where its stamps begin at 2 s.
TEST(SidecarRecut, KeepsTheRangesShiftedByTheCameraOffset) {
    for (const double startsAt : {0.0, 2.0}) {
        SCOPED_TRACE("stamps from " + std::to_string(startsAt) + " s");
        TemporaryFolder folder;
        const fs::path camera = folder / "rec.webcam.mov";
        makeClockMovie(folder / "clock.mov");
        runFfmpeg({"-i", (folder / "clock.mov").string(), "-c", "copy", "-output_ts_offset", std::to_string(startsAt),
                   camera.string()});

        // The camera started 1.25 s in: it keeps its 0–3.75 and 8.75–12 (its end).
        EXPECT_EQ(SidecarRemap::recutVideoSidecar(camera, kKept, 1.25), 1.25);
        const auto facts = platform::probeMovie(camera);
        ASSERT_TRUE(facts.durationSeconds);
        EXPECT_NEAR(*facts.durationSeconds, 7.0, 0.1);
        EXPECT_NEAR(lumaAt(camera, 0, folder), greyOfTime(0), 4);    // its first picture is its own first
        EXPECT_NEAR(lumaAt(camera, 4.0, folder), greyOfTime(9), 6);  // 0.25 s past the cut: its 9.0 s
        EXPECT_TRUE(recutLeftovers(folder).empty());
    }
}

TEST(SidecarRecut, TheOffsetLandsOnTheNewTimeline) {
    TemporaryFolder folder;
    const fs::path camera = folder / "rec.webcam.mov";
    makeClockMovie(camera);
    const std::string before = readFile(camera);

    struct Case {
        std::vector<KeptRange> kept;
        double offset;
        std::optional<double> landed;
        bool changed;
    };
    const Case cases[] = {
        {{{0, 1}, {3, 6}}, 4, 2, true},  // starts in the second range: keeps its first 2 s
        {kKept, 30, 15, false},          // cut away entirely: no bubble on the new timeline
        {{}, 2, std::nullopt, false},    // nothing kept at all: refused, as the trim refuses it
        {{{3, 6}, {0, 1}}, 4, std::nullopt, false},  // out of order: refused too
    };
    for (const auto& c : cases) {
        const std::string old = readFile(camera);
        EXPECT_EQ(SidecarRemap::recutVideoSidecar(camera, c.kept, c.offset), c.landed) << c.offset;
        EXPECT_EQ(readFile(camera) != old, c.changed) << c.offset;
    }
    const auto facts = platform::probeMovie(camera);
    ASSERT_TRUE(facts.durationSeconds);
    EXPECT_NEAR(*facts.durationSeconds, 2.0, 0.1);
    EXPECT_NE(readFile(camera), before);
}

TEST(SidecarRecut, WhatIsNoMovieIsNeverReplaced) {
    TemporaryFolder folder;
    const fs::path text = folder / "notes.webcam.mov", fifo = folder / "fifo.webcam.mov",
                   link = folder / "link.webcam.mov";
    std::ofstream(text) << "not a movie\n";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(text, link);
    for (const fs::path& path : {text, fifo, link, folder / "missing.mov", folder.path()})
        EXPECT_EQ(SidecarRemap::recutVideoSidecar(path, kKept, 0), std::nullopt) << path;
    EXPECT_EQ(readFile(text), "not a movie\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(recutLeftovers(folder).empty());
}
