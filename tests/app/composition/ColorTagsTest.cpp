// Trims, clips, compressed copies and exports keep the colours their source declares, and a picture
// that goes through RGB comes back with the values it had.
#include "app/composition/Composition.h"
#include "app/composition/Exporter.h"
#include "app/composition/TrimExport.h"
#include "app/composition/WebCompressor.h"
#include "platform/media/MovieReader.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <QTransform>

#include <functional>
#include <map>
#include <sstream>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// One expected word serves all three tags, so a source has to use the same name for its matrix,
// primaries and transfer.
struct ColorTagSource {
    const char* name;
    std::vector<std::string> tagArguments;  // what ffmpeg writes into the stream
    const char* expected;                   // ffprobe's color_space, color_primaries and color_transfer
};

// The order matters: the test of the picture values takes the bt601 entry by its index, 1.
const std::vector<ColorTagSource> kColorTagSources = {
    {"untagged", {}, "unknown"},
    {"bt601", {"-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m"}, "smpte170m"},
    {"bt709", {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}, "bt709"},
};

// A movie of a flat colour made to 4:2:0 by `matrix`, tagged with `tags`.
void makeColorMovie(const fs::path& path, const char* matrix, const std::vector<std::string>& tags) {
    // The scale filter does the conversion by the matrix, while the tags only label the result, so
    // callers must pass a pair that agrees. With -qp 0 x264 codes without loss, and the file holds
    // the values the matrix gave.
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", "color=c=0xC03060:s=320x240:r=30:d=2", "-vf",
                                          std::string("scale=out_color_matrix=") + matrix + ":out_range=tv,format=yuv420p",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"};
    // ffmpeg applies output options to the next file named, so the tags have to come before the
    // path.
    arguments.insert(arguments.end(), tags.begin(), tags.end());
    arguments.push_back(path.string());
    runFfmpeg(arguments);
}

// ffprobe's colour tags of the first video track; a tag it leaves out is "unknown".
std::map<std::string, std::string> colorTags(const fs::path& movie) {
    std::map<std::string, std::string> tags = {
        {"color_space", "unknown"}, {"color_primaries", "unknown"}, {"color_transfer", "unknown"}};
    std::istringstream lines(runFfprobe(movie, {"-select_streams", "v:0", "-show_entries",
                                                "stream=color_space,color_primaries,color_transfer", "-of",
                                                "default=noprint_wrappers=1"}));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        // Only keys already in the map are taken, so other output cannot add a tag that callers
        // would then compare.
        if (equals != std::string::npos && tags.count(line.substr(0, equals))) tags[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return tags;
}

// The Y, U and V of the middle of the picture at one second, as stored.
std::array<int, 3> middleValues(const fs::path& movie) {
    platform::MovieReader reader({.path = movie, .video = platform::PixelFormat::i420, .startSeconds = 0.5});
    while (auto sample = reader.next()) {
        // Samples of other kinds carry no picture and are passed over.
        if (sample->kind != platform::MovieSample::Kind::video) continue;
        const platform::VideoFrame& f = sample->video;
        const int x = f.width / 2, y = f.height / 2;
        // In 4:2:0 the chroma planes have half the width and height and a stride of their own: for
        // 320x240 the middle is column 160, row 120 in Y, and column 80, row 60 in U and V.
        return {f.pixels[y * f.stride + x], f.chroma[0][y / 2 * f.chromaStride + x / 2],
                f.chroma[1][y / 2 * f.chromaStride + x / 2]};
    }
    // Marks the test as failed but does not stop it; the caller goes on with zeros.
    ADD_FAILURE() << "no picture in " << movie;
    return {};
}

// The movie's first second exported through RGB: composed frames (a frame filter), not the
// decoded 4:2:0 as it is.
void exportThroughRGB(const fs::path& source, const fs::path& target) {
    CompositionExport request{.composition = keptRangeComposition(source, {{0, 1}}), .target = target};
    const CompositionTrack& track = *request.composition.tracks(MediaKind::video).front();
    request.videoComposition = makePassthroughVideoComposition(track.id, {320, 240}, QTransform(), 1);
    request.videoComposition->frameFilter = [](QImage&, double) {};
    Exporter::exportComposition(request);
}

// All operations share one signature, so a new way of making a movie is covered by adding a line
// here. Trim joins two separate ranges, while clip keeps a single one.
const std::vector<std::pair<const char*, std::function<void(const fs::path&, const fs::path&)>>> kColorOperations = {
    {"trim", [](const fs::path& in, const fs::path& out) { exportKeptRanges(in, {{0, 0.5}, {1, 1.5}}, out); }},
    {"clip", [](const fs::path& in, const fs::path& out) { exportKeptRanges(in, {{0.4, 1.4}}, out); }},
    {"compress", [](const fs::path& in, const fs::path& out) { WebCompressor::compress(in, out, {}); }},
    {"export", exportThroughRGB},
};

TEST(ColorTags, EveryWayOfMakingAMovieKeepsTheSourcesTags) {
    TemporaryFolder folder("brimlark-color-tags");
    for (const ColorTagSource& source : kColorTagSources) {
        const fs::path movie = folder / (std::string(source.name) + ".mp4");
        // The untagged movie is made with the BT.601 matrix too; only its labels are missing.
        makeColorMovie(movie, source.name == std::string("bt709") ? "bt709" : "bt601", source.tagArguments);
        // Checks the fixture first: had ffmpeg not written the tag, a matching result further down
        // would say nothing about the operation.
        ASSERT_EQ(colorTags(movie)["color_space"], source.expected) << "the fixture " << source.name;
        for (const auto& [operation, run] : kColorOperations) {
            SCOPED_TRACE(std::string(source.name) + " " + operation);
            // Source and operation are both in the name, so no output overwrites another or the
            // fixture.
            const fs::path out = folder / (std::string(source.name) + "-" + operation + ".mp4");
            run(movie, out);
            for (const auto& [tag, value] : colorTags(out)) EXPECT_EQ(value, source.expected) << tag;
        }
    }
}

TEST(ColorTags, ABT601PictureComesBackFromRGBWithItsValues) {
    TemporaryFolder folder("brimlark-color-values");
    const fs::path movie = folder / "bt601.mp4", out = folder / "exported.mp4";
    makeColorMovie(movie, "bt601", kColorTagSources[1].tagArguments);
    exportThroughRGB(movie, out);
    const auto before = middleValues(movie), after = middleValues(out);
    // Allows for rounding on the way through RGB and for the second encoding, but not for a wrong
    // matrix: 0xC03060 has a Y of about 99 by BT.601 and about 87 by BT.709, four times the
    // tolerance apart.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], 3) << "plane " << i;
}

} // namespace
