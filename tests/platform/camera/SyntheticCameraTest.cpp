/*
 * Tests the made-up cameras that an environment variable describes, from the parser of its text
 * through the device list and the camera permission to running sessions. The fixture tests set the
 * variable first, then list and open cameras from it, so the text decides how many starts fail,
 * which sizes are offered and when a stream ends.
 */
#include "platform/camera/Camera.h"

#include "platform/foundation/Error.h"
#include "platform/system/Permissions.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

using namespace brimlark::platform;
using brimlark::Error;
using brimlark::testing::waitFor;

namespace {

// The variable belongs to the whole process, so it is removed after each test; otherwise the next
// one would see this one's cameras.
class FakeCameras : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv(kFakeCamerasVariable); }
    // The 1 lets a new text replace the old, which tests that switch cameras halfway need.
    static void use(const char* text) { ::setenv(kFakeCamerasVariable, text, 1); }
};

} // namespace

TEST(SyntheticCameraSpecs, ReadsEntriesAndTheirOptions) {
    // Semicolons part the entries and colons the fields. The empty entry between ;; is skipped,
    // and options follow the id and name.
    const auto specs = parseSyntheticCameras(
        "fake0:Test Camera;phone:Phone Camera:continuity;desk:Desk:deskView;;flaky:Flaky:fail=2:max=640x480:frames=5");
    // Without options a camera is external, fails no start and goes up to 1280x720. For flaky,
    // fail=2, max and frames=5 fill the last three values.
    const std::vector<SyntheticCameraSpec> expected = {
        {{"fake0", "Test Camera", CameraKind::external}, 0, {1280, 720}},
        {{"phone", "Phone Camera", CameraKind::continuity}, 0, {1280, 720}},
        {{"desk", "Desk", CameraKind::deskView}, 0, {1280, 720}},
        {{"flaky", "Flaky", CameraKind::external}, 2, {640, 480}, 5},
    };
    EXPECT_EQ(specs, expected);
    EXPECT_TRUE(parseSyntheticCameras("").empty());
}

TEST(SyntheticCameraSpecs, RefusesWhatItCannotRead) {
    // The last text begins with a good entry: one bad entry refuses the whole text.
    for (const char* text : {"fake0", ":Name", "fake0:", "a:A:fail=-1", "a:A:fail=x", "a:A:max=640", "a:A:max=641x480",
                             "a:A:max=0x0", "a:A:wide", "a:A:frames=0", "good:Good;bad"}) {
        EXPECT_THROW(parseSyntheticCameras(text), Error) << text;
    }
}

TEST_F(FakeCameras, TheVariableAloneDecidesWhichCamerasExist) {
    use("b:Second;a:First:continuity");
    // The order is that of the text, not sorted by id: b stays ahead of a.
    EXPECT_EQ(listCameras(), (std::vector<CameraDevice>{{"b", "Second", CameraKind::external},
                                                        {"a", "First", CameraKind::continuity}}));
    EXPECT_EQ(systemPermissions().status(PermissionKind::camera).state, PermissionState::granted);
    // The parser throws on "broken", which has no name, but listing turns that into no cameras.
    for (const char* none : {"", "broken"}) {
        use(none);
        EXPECT_TRUE(listCameras().empty()) << none;
        EXPECT_EQ(systemPermissions().status(PermissionKind::camera).state, PermissionState::notDetermined) << none;
    }
    use("a:First");
    EXPECT_THROW(openCamera({"gone", "Gone", CameraKind::external}), Error);
}

TEST_F(FakeCameras, SessionOffersSizesUpToItsLargestAndFailsTheScriptedStarts) {
    use("cam:Camera:fail=2:max=1280x720");
    auto session = openCamera(listCameras().at(0));
    EXPECT_EQ(session->sizes(), (std::vector<FrameSize>{{1280, 720}, {640, 480}}));
    // Larger than max, so it is refused; the 640x480 below is one of the offered sizes and is
    // taken.
    EXPECT_FALSE(session->setSize({1920, 1080}));
    EXPECT_TRUE(session->setSize({640, 480}));

    // Each new session fails its own first two starts.
    auto second = openCamera(listCameras().at(0));
    EXPECT_GT(second->id(), session->id());
    for (auto* s : {session.get(), second.get()}) {
        EXPECT_FALSE(s->startRunning());
        EXPECT_FALSE(s->startRunning());
        EXPECT_FALSE(s->isRunning());
    }
    // The third start of this session: its two scripted failures were used up in the loop.
    EXPECT_TRUE(session->startRunning());
    EXPECT_TRUE(session->isRunning());
}

TEST_F(FakeCameras, RunningSessionDeliversAMovingPictureUntilStopped) {
    use("cam:Camera");
    auto session = openCamera(listCameras().at(0));
    ASSERT_TRUE(session->setSize({640, 480}));
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> frames;
    std::optional<FrameSize> size;
    session->setFrameHandler([&](const CameraFrame& frame) {
        std::lock_guard lock(mutex);
        size = frame.size;
        // Copies the bytes while the handler runs, as the frame only points at them. A row takes
        // stride bytes, which may be more than its pixels need.
        frames.emplace_back(frame.data, frame.data + static_cast<std::size_t>(frame.stride) * frame.size.height);
    });
    ASSERT_TRUE(session->startRunning());
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return frames.size() >= 3;
    }));
    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
    // Stopped: the handler is no longer called, so the frames can be read without the lock.
    EXPECT_EQ(size, (FrameSize{640, 480}));
    EXPECT_NE(frames[0], frames[2]);
}

TEST_F(FakeCameras, StreamThatEndsByItselfSaysSoOnceAfterItsLastFrame) {
    use("cam:Camera:frames=3");
    auto session = openCamera(listCameras().at(0));
    std::atomic<int> frames{0}, ends{0}, framesAtEnd{-1};
    session->setFrameHandler([&](const CameraFrame&) { ++frames; });
    session->setEndHandler([&] {
        // Stored before ends is raised, so once the wait sees ends == 1 the count is already
        // there.
        framesAtEnd = frames.load();
        ++ends;
    });
    ASSERT_TRUE(session->startRunning());
    ASSERT_TRUE(waitFor([&] { return ends == 1; }));
    EXPECT_EQ(framesAtEnd, 3);
    EXPECT_FALSE(session->isRunning());
    // Stopping a stream that has already ended must not call the end handler a second time.
    session->stopRunning();
    EXPECT_EQ(ends, 1);
}
