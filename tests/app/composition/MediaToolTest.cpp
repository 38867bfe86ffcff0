// The developer command end to end: a framed still and a composed frame come
// out as PNGs of the framed canvas.
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using brimlark::platform::runProcess;
using brimlark::testing::mediaToolProgram;
using brimlark::testing::TemporaryFolder;

namespace {
// Qt picks the file format from the suffix of `name`. The one flat colour lets a later check
// compare a single pixel exactly.
std::string picture(const TemporaryFolder& folder, const std::string& name, int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    const std::string path = (folder.path() / name).string();
    image.save(QString::fromStdString(path));
    return path;
}

// The unnamed stream is closed at the end of its statement, so the content is on disk before the
// path goes to another process.
std::string text(const TemporaryFolder& folder, const std::string& name, const std::string& content) {
    const std::string path = (folder.path() / name).string();
    std::ofstream(path) << content;
    return path;
}

// Used in two ways: as a whole style file, and spliced unquoted into the options as the value of
// `frameStyle`, so it must stay one complete JSON object.
constexpr const char* kStyle =
    R"({"enabled":true,"background":{"kind":"gradient","value":"ocean"},"padding":0.06,"cornerRadius":0.025,"shadow":true})";
} // namespace

TEST(MediaTool, WritesFramedStillsAndComposedFrames) {
    TemporaryFolder folder;
    const std::string shot = picture(folder, "shot.png", 400, 300, Qt::red);
    const std::string camera = picture(folder, "camera.png", 64, 48, Qt::yellow);
    const std::string style = text(folder, "style.json", kStyle);
    const std::string options = text(folder, "options.json",
                                     std::string(R"({"frameStyle":)") + kStyle +
                                         R"(,"webcamPosition":"top-left","webcamSize":120,"webcamShape":"circle"})");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const std::string out = (folder.path() / "out.png").string();
    const Case cases[] = {
        {"frame-still", {"frame-still", "--style", style, "--in", shot, "--out", out}},
        {"compose-frame", {"compose-frame", "--window", shot, "--camera", camera, "--options", options, "--out", out}},
        {"compose-frame without camera", {"compose-frame", "--window", shot, "--options", options, "--out", out}},
    };
    for (const auto& c : cases) {
        // Every case writes to the same path. Without this, a command that succeeded but wrote
        // nothing would pass on the picture of the case before.
        std::filesystem::remove(out);
        const auto result = runProcess(mediaToolProgram(), c.arguments);
        ASSERT_TRUE(result.succeeded()) << c.name << ": " << result.standardError;
        const QImage framed(QString::fromStdString(out));
        // 400 x 300 plus 9 % per side is 472 x 354, widened to 16:9.
        EXPECT_EQ(framed.size(), QSize(628, 354)) << c.name;
        // The middle of the 628 x 354 canvas. With the shot centred at its own size, it spans 114
        // to 514 across and 27 to 327 down, so this pixel is red unless the frame or the yellow
        // camera picture covers it.
        EXPECT_EQ(framed.pixelColor(314, 177), QColor(Qt::red)) << c.name;
    }

    struct Failure {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    };
    // Status 2 is for a command line that can't be run as given, 1 for a complete one whose input
    // can't be used: the style's JSON given as the picture, then the PNG given as the style.
    const Failure failures[] = {
        {"unknown command", {"frame-movie"}, 2},
        {"missing --out", {"frame-still", "--style", style, "--in", shot}, 2},
        {"unreadable picture", {"frame-still", "--style", style, "--in", style, "--out", out}, 1},
        {"bad style", {"frame-still", "--style", shot, "--in", shot, "--out", out}, 1},
    };
    for (const auto& f : failures) {
        const auto result = runProcess(mediaToolProgram(), f.arguments);
        EXPECT_EQ(result.status(), f.status) << f.name;
        EXPECT_FALSE(result.standardError.empty()) << f.name;
    }
}
