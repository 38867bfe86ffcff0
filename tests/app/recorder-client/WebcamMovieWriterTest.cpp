// The camera track's movie on its own, fed frames as a camera delivers them.
#include "app/recorder-client/WebcamMovieWriter.h"

#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace brimlark;
using brimlark::testing::runFfprobe;
using brimlark::testing::TemporaryFolder;

TEST(WebcamMovieWriter, QuickTimeVideoAtTheFirstFramesEvenSizeWithFramesAtTheirCaptureStamps) {
    const struct {
        platform::CameraPixelFormat format;
        int bytesPerRow;
        const char* name;
    } cases[] = {{platform::CameraPixelFormat::yuyv, 322 * 2, "yuyv.webcam.mov"},
                 {platform::CameraPixelFormat::bgra, 321 * 4, "bgra.webcam.mov"}};
    // Capture stamps 0, 33.3 ms, 100 ms, and 100 ms again (moved one tick on), after any start.
    const std::int64_t start = 7'000'000'000, stamps[] = {0, 33'333'333, 100'000'000, 100'000'000};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto path = folder / c.name;
        std::vector<std::uint8_t> pixels(static_cast<size_t>(c.bytesPerRow) * 241, 0x80);
        {
            WebcamMovieWriter writer(path.string(), [] { ADD_FAILURE() << "stopped by itself"; });
            // Four frames fit the writer's queue: none is dropped, however busy the machine.
            for (const std::int64_t stamp : stamps)
                writer.append({{321, 241}, c.format, pixels.data(), c.bytesPerRow, start + stamp});
            EXPECT_EQ(writer.finish(), std::nullopt);
            EXPECT_EQ(writer.framesWritten(), 4);
            EXPECT_EQ(writer.framesDropped(), 0);
        }
        std::ifstream in(path, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(bytes.substr(4, 8), "ftypqt  ");
        EXPECT_EQ(runFfprobe(path, {"-show_entries", "stream=codec_type,codec_name,width,height,time_base,has_b_frames",
                                    "-of", "csv=p=0"}),
                  "h264,video,320,240,0,1/90000\n");
        EXPECT_EQ(runFfprobe(path, {"-select_streams", "v:0", "-show_entries", "packet=pts", "-of", "csv=p=0"}),
                  "0\n3000\n9000\n9001\n");
    }
}
