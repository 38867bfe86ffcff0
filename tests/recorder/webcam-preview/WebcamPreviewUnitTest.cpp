/*
 * Calls the preview's helper functions directly with plain values, without starting the recorder.
 * They cover the path from text to window: input is split into lines, a line into a command and
 * its argument, and an argument is read as a rectangle, shape or camera. A rectangle then becomes
 * a frame in root window pixels. The tests share no state.
 */
#include "recorder/WebcamPreview.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::recorder;

// Pieces are trimmed and empty ones dropped, so a doubled or trailing comma still leaves four
// numbers. A space inside a piece is not forgiven: "1 0" is refused, not read as 10.
TEST(WebcamPreviewRect, SyntaxAcceptsTrimmedPiecesAndRefusesTheRest) {
    for (const char* good : {"10,20,300,400", "10, 20, 300, 400", "10,,20,300,400", "\t10 ,20,300,400,", "1e1,2.5,-3,4"})
        EXPECT_TRUE(parseRectArg(good)) << good;
    EXPECT_EQ(parseRectArg("10, 20,300 ,400"), (Rect{10, 20, 300, 400}));
    for (const char* bad : {"", "10,20,300", "10,20,300,400,5", "10,20,abc,400", "10,20,300,400x", "nan,1,2,3",
                            "inf,1,2,3", "10;20;300;400", "1 0,20,300,400"})
        EXPECT_FALSE(parseRectArg(bad)) << bad;
}

TEST(WebcamPreviewRect, FlipsOnceIntoTheRootWindow) {
    const platform::ScreenPixels primary{1920, 1080, 0, 0};
    // The rectangle's y counts up from the bottom of the primary output and the frame's y counts
    // down from the top, so the height is subtracted too: 1080 - 10 - 200 = 870.
    EXPECT_EQ(rootFrame(Rect{10, 10, 200, 200}, primary, primary), (platform::WindowFrame{10, 870, 200, 200}));
    // A primary output right of another: its own corner is the origin.
    EXPECT_EQ(rootFrame(Rect{0, 0, 100, 50}, platform::ScreenPixels{1280, 720, 1920, 0}, {3200, 720}),
              (platform::WindowFrame{1920, 670, 100, 50}));
    // Negative sizes are standardised, empty ones get a pixel.
    EXPECT_EQ(rootFrame(Rect{110, 110, -100, -100}, primary, primary), (platform::WindowFrame{10, 970, 100, 100}));
    EXPECT_EQ(rootFrame(Rect{0, 0, 0, 0}, primary, primary).width, 1);
}

// The window never outgrows the screens nor leaves them: a rectangle of a
// billion points used to make a 32767-pixel square that took minutes to draw.
TEST(WebcamPreviewRect, HeldToTheScreens) {
    const platform::ScreenPixels primary{1920, 1080, 0, 0};
    struct Case {
        Rect rect;
        platform::ScreenPixels screens;
        platform::WindowFrame expected;
    };
    // The size is cut to the screens and the corner moved until the whole window fits. In the
    // third case the width becomes 1920, which leaves no x but 0. In the fourth the flip gives y =
    // 1080 - 1000 - 200 = -120, raised to 0, and x drops to 1920 - 200 = 1720.
    const Case cases[] = {
        {{0, 0, 1e9, 1e9}, primary, {0, 0, 1920, 1080}},
        {{-1e9, -1e9, 1e9, 1e9}, primary, {0, 0, 1920, 1080}},
        {{1e12, 0, 1e12, 10}, primary, {0, 1070, 1920, 10}},
        {{1800, 1000, 200, 200}, primary, {1720, 0, 200, 200}},   // partly off the top right: moved on
        {{-50, -50, 100, 100}, primary, {0, 980, 100, 100}},      // partly off the bottom left
        {{0, 0, 3000, 100}, {3200, 1080}, {0, 980, 3000, 100}},   // across two screens side by side
        {{0, 0, 200, 200}, {}, {0, 880, 200, 200}},               // screens unknown: as flipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.x) + "," + std::to_string(c.rect.y) + "," + std::to_string(c.rect.width));
        EXPECT_EQ(rootFrame(c.rect, primary, c.screens), c.expected);
    }
}

TEST(WebcamPreviewShape, CornerRadiusByShape) {
    const auto rounded = WebcamPreviewShape::roundedPortrait3x4;
    EXPECT_EQ(cornerRadius(WebcamPreviewShape::circle, 200, 200), 100);
    EXPECT_EQ(cornerRadius(rounded, 90, 120), 18);
    EXPECT_EQ(cornerRadius(rounded, 300, 400), 32);
    // Here the radius is 0.14 of the width. The same ratio would give 12.6 for a width of 90 and
    // 42 for 300, so the 18 and 32 expected above show that small and large windows do not simply
    // scale.
    EXPECT_NEAR(cornerRadius(rounded, 200, 260), 28, 1e-9);
    EXPECT_EQ(resolvedPreviewShape("rounded-portrait-3x4"), rounded);
    for (const auto& other : {std::optional<std::string>(), std::optional<std::string>("Rounded-Portrait-3x4"),
                              std::optional<std::string>("screen-side-fade"), std::optional<std::string>("")})
        EXPECT_EQ(resolvedPreviewShape(other), WebcamPreviewShape::circle);
}

TEST(WebcamPreviewCommands, LinesSplitAtTheFirstSpace) {
    EXPECT_EQ(parsePreviewCommand("  quit \r"), (PreviewCommand{"quit", ""}));
    EXPECT_EQ(parsePreviewCommand("reposition  1, 2, 3, 4"), (PreviewCommand{"reposition", " 1, 2, 3, 4"}));
    EXPECT_TRUE(parseRectArg(parsePreviewCommand("reposition  1, 2, 3, 4")->argument));
    // The first space ends the command and a second one stays in the argument. Rectangles tolerate
    // that because their pieces are trimmed.
    EXPECT_EQ(parsePreviewCommand("device  Test Camera"), (PreviewCommand{"device", " Test Camera"}));
    EXPECT_EQ(parsePreviewCommand("device"), (PreviewCommand{"device", ""}));
    EXPECT_FALSE(parsePreviewCommand(" \t\r"));

    StdinLineSplitter splitter;
    splitter.append("shape circle\nqu");
    EXPECT_EQ(splitter.nextLine(), "shape circle");
    // No value means that no complete line is waiting: "qu" is held until the next append brings
    // its newline. An empty string is a real, empty line, so callers must tell the two apart.
    EXPECT_FALSE(splitter.nextLine());
    splitter.append("it\n\xff\xfe\nlast");
    EXPECT_EQ(splitter.nextLine(), "quit");
    EXPECT_EQ(splitter.nextLine(), "");  // not UTF-8: an empty line
    EXPECT_FALSE(splitter.nextLine());
    EXPECT_EQ(splitter.finish(), "last");
    EXPECT_FALSE(splitter.finish());
}

TEST(WebcamPreviewCamera, IdThenNameThenTheFirstCamera) {
    const std::vector<platform::CameraDevice> cameras = {{"usb-1", "Desk Cam", platform::CameraKind::external},
                                                         {"usb-2", "usb-1x", platform::CameraKind::external},
                                                         {"usb-3", "usb-2", platform::CameraKind::external}};
    // "usb-2" is the id of the second camera and the name of the third; a search by name first
    // would return usb-3.
    EXPECT_EQ(resolveCameraDevice("usb-2", cameras)->uniqueID, "usb-2");  // the id before a name
    EXPECT_EQ(resolveCameraDevice("Desk Cam", cameras)->uniqueID, "usb-1");
    for (const auto& fallback : {std::optional<std::string>(), std::optional<std::string>(""),
                                 std::optional<std::string>("default"), std::optional<std::string>(" Desk Cam")})
        EXPECT_EQ(resolveCameraDevice(fallback, cameras)->uniqueID, "usb-1");
    EXPECT_FALSE(resolveCameraDevice("usb-1", {}));
}
