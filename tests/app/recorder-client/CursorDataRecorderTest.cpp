/*
 * Checks the recorder that notes pointer positions and clicks during a recording and writes them
 * as a JSON file beside the video. The CursorData tests call the position, screen height and
 * encoding functions directly with fixed numbers. The CursorDataX11 tests move and click a
 * simulated pointer while a real recorder runs, then read the file back. A recorder is
 * constructed, started and finished once; finishing returns the path written, or nothing if no
 * file was written.
 */
#include "app/recorder-client/CursorDataRecorder.h"

#include "platform/foundation/AtomicFile.h"

#include "DevicesTestSupport.h"
#include "support/FakeInput.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace brimlark;
using brimlark::testing::FakeInput;
using brimlark::testing::processedUntil;
using brimlark::testing::TemporaryFolder;

// A position is the distance from the region's top-left corner divided by the region's size, with
// y growing downwards. For (50, 150) that is (50 - 100) / 400 = -0.125 and (150 - 200) / 300 =
// -1/6, and values outside 0 to 1 are kept. A width or height of zero or less is not divided by,
// so (130, 260) gives 30 and 60. Both calls must be given the same screen height.
TEST(CursorData, PositionsAreRelativeToTheRegionAndNeverClamped) {
    // Root-space pointer positions on a 1080-high primary display; region 100,200 400x300.
    const CaptureRect region{100, 200, 400, 300};
    const struct {
        Point root;
        CaptureRect region;
        Point expected;
    } cases[] = {
        {{100, 200}, region, {0, 0}},
        {{500, 500}, region, {1, 1}},
        {{300, 350}, region, {0.5, 0.5}},
        {{50, 150}, region, {-0.125, -1.0 / 6}},          // left of and above the region
        {{900, 800}, region, {2, 2}},                     // right of and below it
        {{130, 260}, {100, 200, 0, -5}, {30, 60}},        // no width or height: distances in points
    };
    for (const auto& c : cases) {
        const Point mouse = CursorDataRecorder::mouseLocation(c.root, 1080);
        const Point p = CursorDataRecorder::normalized(mouse, c.region, 1080);
        EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.root.x << "," << c.root.y;
        EXPECT_DOUBLE_EQ(p.y, c.expected.y) << c.root.x << "," << c.root.y;
    }
}

// The display at (0, 0) decides, not the first in the list: "right" comes first but the answer is
// 1024, from "left". Without a display at the origin the main screen's height is used, and with
// neither the result is 0.
TEST(CursorData, FlipHeightIsTheDisplayAtTheOriginElseTheMainScreen) {
    using platform::DisplayInfo;
    const DisplayInfo left{1, "left", 1280, 1024, {0, 0, 1280, 1024}};
    const DisplayInfo right{2, "right", 1920, 1080, {1280, 0, 1920, 1080}};
    const platform::ScreenPixels main{1920, 1080};
    EXPECT_EQ(CursorDataRecorder::primaryHeightFor({right, left}, main), 1024);
    EXPECT_EQ(CursorDataRecorder::primaryHeightFor({right}, main), 1080);
    EXPECT_EQ(CursorDataRecorder::primaryHeightFor({}, std::nullopt), 0);
}

TEST(CursorData, SideFileIsCompactWithSortedKeysAtFullPrecision) {
    // Filled by position: version, region, fps, samples, clicks. The written keys are in
    // alphabetical order instead, so the two orders are meant to differ.
    const CursorDataRecorder::Document document{
        1, {10, 20, 640, 480}, 60, {{0, 0.1, 1.0 / 3}}, {{0.25, -0.5, 2, "down", "left"}}};
    // Whole-number doubles keep their ".0" while fps and version are written as integers. One
    // third is written with enough digits to read back as the same double.
    EXPECT_EQ(json::dumpCompact(json::encodeValue(document)),
              R"({"clicks":[{"button":"left","kind":"down","t":0.25,"x":-0.5,"y":2.0}],"fps":60,)"
              R"("region":{"height":480.0,"width":640.0,"x":10.0,"y":20.0},)"
              R"("samples":[{"t":0.0,"x":0.1,"y":0.3333333333333333}],"version":1})");
    // The video's extension is replaced, not extended.
    EXPECT_EQ(CursorDataRecorder::outputURLFor("/r/Brimlark-Recording-1.mp4"),
              std::filesystem::path("/r/Brimlark-Recording-1.cursor.json"));
}

namespace {
json::Json readSideFile(const std::string& path) { return json::parseDocument(readFile(path)); }
} // namespace

TEST(CursorDataX11, ClicksWhileRecordingAreWrittenAsPairs) {
    TemporaryFolder folder;
    FakeInput input;
    // The pointer has to be in place before start(), because the first sample is expected at the
    // region's centre.
    input.moveTo(300, 350);
    CursorDataRecorder recorder(folder / "Take.mp4", {100, 200, 400, 300}, 60, std::chrono::system_clock::now());
    recorder.start();
    // One click is a press and a release, so it adds two entries; the waits below therefore count
    // to 2 and then 4.
    input.click(1);
    input.click(2);  // the middle button is never listed
    // A click's position is the pointer's when the click is handled, so move only after.
    ASSERT_TRUE(processedUntil([&] { return recorder.clicks().size() >= 2; }));
    input.moveTo(500, 500);
    input.click(3);
    ASSERT_TRUE(processedUntil([&] { return recorder.clicks().size() >= 4; }));
    ASSERT_TRUE(processedUntil([&] { return recorder.samples().size() >= 3; }));

    const auto path = recorder.finishAndWrite();
    ASSERT_EQ(path, (folder / "Take.cursor.json").string());
    const auto document = readSideFile(*path);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["fps"], 60);
    EXPECT_EQ(document["region"], json::Json({{"x", 100.0}, {"y", 200.0}, {"width", 400.0}, {"height", 300.0}}));
    const auto& clicks = document["clicks"];
    // Stops the test before the loop indexes four entries. An exact 4 also shows that the middle
    // button left nothing behind.
    ASSERT_EQ(clicks.size(), 4u);
    const struct {
        const char* kind;
        const char* button;
    } expected[] = {{"down", "left"}, {"up", "left"}, {"down", "right"}, {"up", "right"}};
    // Starting from 0 also checks that no click has a negative time. Equal times are allowed,
    // since press and release can fall together.
    double previous = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(clicks[i]["kind"], expected[i].kind) << i;
        EXPECT_EQ(clicks[i]["button"], expected[i].button) << i;
        EXPECT_GE(clicks[i]["t"].get<double>(), previous) << i;
        previous = clicks[i]["t"].get<double>();
    }
    // The left click came at the region's centre, the right one at its bottom-right corner.
    EXPECT_EQ(clicks[0]["x"], 0.5);
    EXPECT_EQ(clicks[0]["y"], 0.5);
    // The pointer at (500, 500) gives (500 - 100) / 400 = 1 and (500 - 200) / 300 = 1.
    EXPECT_EQ(clicks[3]["x"], 1.0);
    EXPECT_EQ(clicks[3]["y"], 1.0);
    EXPECT_EQ(document["samples"][0], json::Json({{"t", 0.0}, {"x", 0.5}, {"y", 0.5}}));

    // Stopped: later clicks are not recorded and the file is not written again.
    std::filesystem::remove(*path);
    input.click(1);
    EXPECT_EQ(recorder.finishAndWrite(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(*path));
    EXPECT_EQ(recorder.clicks().size(), 4u);
}

TEST(CursorDataX11, StoppedAtOnceGivesOneSampleAtTimeZeroAndNoClicks) {
    TemporaryFolder folder;
    FakeInput input;
    input.moveTo(10, 20);
    // A start instant long ago does not move the first sample off zero; a rate of 0 is 1.
    CursorDataRecorder recorder(folder / "Quick.mov", {0, 0, 1920, 1080}, 0,
                                std::chrono::system_clock::now() - std::chrono::hours(1));
    // The rate passed in was 0.
    EXPECT_EQ(recorder.fps(), 1);
    // Holds only on a test display 1080 high, which the expected y of 20 / 1080 below relies on as
    // well.
    EXPECT_EQ(recorder.primaryHeight(), 1080);
    recorder.start();
    const auto path = recorder.finishAndWrite();
    ASSERT_TRUE(path);
    const auto document = readSideFile(*path);
    EXPECT_EQ(document["fps"], 1);
    // Time zero is the first sample itself; measured from the start instant passed in, it would be
    // about 3600 seconds.
    EXPECT_EQ(document["samples"], json::Json::array({{{"t", 0.0}, {"x", 10.0 / 1920}, {"y", 20.0 / 1080}}}));
    // Without clicks the key is still written, as an empty array.
    EXPECT_EQ(document["clicks"], json::Json::array());
}

// The recorder does not create the missing folder, so the write fails. The failure reaches the
// caller in three ways: no path is returned, one line is logged, and writeFailure() keeps the
// reason, which is the same text that ends the log line.
TEST(CursorDataX11, UnwritableSideFileIsLoggedAndReportsNothing) {
    TemporaryFolder folder;
    brimlark::testing::LogLines log("[cursor-data]");
    CursorDataRecorder recorder(folder / "missing-folder" / "Take.mp4", {0, 0, 100, 100}, 60,
                                std::chrono::system_clock::now());
    recorder.start();
    EXPECT_EQ(recorder.finishAndWrite(), std::nullopt);
    ASSERT_EQ(log.get().size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // system's reason open.
    EXPECT_EQ(log.get()[0].rfind("[cursor-data] failed to write Take.cursor.json: ", 0), 0u);
    ASSERT_TRUE(recorder.writeFailure());
    EXPECT_EQ(log.get()[0], "[cursor-data] failed to write Take.cursor.json: " + *recorder.writeFailure());
}
