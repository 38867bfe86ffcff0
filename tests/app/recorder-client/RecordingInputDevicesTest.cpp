/*
 * Checks two parts of choosing a recording input: what becomes of a stored choice when the
 * available devices change, and how device notices reach an observer. The first is a plain table
 * of values; the second creates and removes files in a temporary folder that is watched in place
 * of the real device folder, with the main thread's events running while it waits.
 */
#include "app/recorder-client/RecordingInputDevices.h"

#include "app/core/MainThread.h"
#include "app/core/MainThreadTestSupport.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using brimlark::testing::MainThreadTest;
using brimlark::testing::TemporaryFolder;

TEST(RecordingInputSelection, KeepsAPossibleChoiceAndFallsBackToTheDefaultSwitchedOff) {
    const std::vector<std::string> two{"usb-mic", "Default"};
    // An empty or "default" choice survives as long as some device exists. Other ids need an exact
    // match: "Default" is found in `two`, but not in a list holding only "default", where the
    // choice falls back and is switched off.
    struct Case {
        const char* name;
        std::string stored;
        bool enabled;
        std::vector<std::string> available;
        RecordingInputSelection expected;
    } cases[] = {
        {"default with devices", "default", true, two, {"default", true}},
        {"empty with devices", "", true, two, {"", true}},
        {"empty without devices", "", true, {}, {"default", false}},
        {"default without devices", "default", true, {}, {"default", false}},
        {"a present device", "usb-mic", true, two, {"usb-mic", true}},
        {"a present device switched off", "usb-mic", false, two, {"usb-mic", false}},
        {"an unplugged device while others remain", "usb-mic", true, {"Default"}, {"default", false}},
        {"letter case makes a specific id", "Default", true, two, {"Default", true}},
        {"a specific id that differs in case", "Default", true, {"default"}, {"default", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordingInputSelection(c.stored, c.enabled, c.available), c.expected);
    }
}

using RecordingInputDeviceObserverTest = MainThreadTest;

TEST_F(RecordingInputDeviceObserverTest, EachCameraPluggedInOrOutCallsOnceOnTheMainThreadWhileTheObserverLives) {
    TemporaryFolder dev;
    NotificationCenter center;
    // Audio inputs are left out, so devices of the machine running the test cannot add to the
    // count.
    CaptureDeviceNotices notices(center, {.videoNodeFolder = dev.path(), .audioInputs = false});
    int calls = 0;
    bool onMain = true;
    // Once a call arrives on another thread, onMain stays false, so one check at the end covers
    // both calls.
    auto observer = std::make_unique<RecordingInputDeviceObserver>(center, [&] {
        ++calls;
        onMain = onMain && isMainThread();
    });

    std::ofstream(dev / "video3").put('\n');
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    std::ofstream(dev / "video-settings").put('\n');  // not a device node
    std::filesystem::remove(dev / "video3");
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_TRUE(onMain);

    // A call already on its way when the observer goes is dropped, and later notices reach nobody.
    center.post(kCaptureDeviceWasConnected);
    observer.reset();
    bool posted = false;
    center.post(kCaptureDeviceWasDisconnected);
    // Qt runs calls queued for one thread in the order they were posted. When this one has run, a
    // call queued before it has had its turn, so the final count needs no fixed delay.
    QMetaObject::invokeMethod(qApp, [&] { posted = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return posted; }));
    EXPECT_EQ(calls, 2);
}
