/*
 * Drives HotKeyManager and MarkerRecorder against a live X display, with key presses faked through
 * FakeInput and a second X connection probing whether a key is free. Hot key callbacks are awaited
 * by processing Qt events on the test's thread, so each expected press is followed by
 * processedUntil() before the next step. The recorder tests also read back the side files it
 * writes into a temporary folder named after the process id.
 */
#include "app/capture/HotKeyManager.h"
#include "app/capture/MarkerRecorder.h"

#include "support/FakeInput.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace brimlark;
using brimlark::testing::FakeInput;
using brimlark::testing::waitFor;

namespace {

// The X server's default keymap (Xvfb).
constexpr unsigned kKeycode7 = 16, kKeycodeM = 58, kControl = 37, kShift = 50, kCapsLock = 66;

// Events are processed before each look at the condition, so a callback queued for this thread can
// run and be seen in the same round.
bool processedUntil(const std::function<bool()>& condition) {
    return waitFor([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// Modifiers go down before the key and come up after it, because X matches a grab against the
// modifiers held at the moment of the key press. With no modifiers it is a plain tap, as used to
// toggle Caps Lock.
void press(FakeInput& input, std::initializer_list<unsigned> modifiers, unsigned key) {
    for (unsigned m : modifiers) input.key(m, true);
    input.key(key, true);
    input.key(key, false);
    for (unsigned m : modifiers) input.key(m, false);
}

// Another X client holding a key with modifiers, as another program would.
class OtherClient {
public:
    // The grab is on the root window, so it applies whichever window has the focus. X refuses a
    // key and modifier combination another client has already grabbed, and waiting for the checked
    // reply settles held_ before the constructor returns.
    OtherClient(unsigned keycode, std::uint16_t modifiers) : keycode_(keycode), modifiers_(modifiers) {
        connection_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, static_cast<xcb_keycode_t>(keycode),
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        held_ = !error;
        std::free(error);
    }
    // Closing the connection gives up its grabs, so a temporary OtherClient frees the key again at
    // the end of its statement and can serve as a mere probe.
    ~OtherClient() { xcb_disconnect(connection_); }
    bool holds() const { return held_; }

private:
    unsigned keycode_;
    std::uint16_t modifiers_;
    xcb_connection_t* connection_;
    xcb_window_t root_;
    bool held_ = false;
};

// Writes to a vector the test owns, which must outlive the recorder holding this toast. Dismissals
// go into the same list, so their order relative to the texts can be checked.
class RecordingToast final : public MarkerToast {
public:
    explicit RecordingToast(std::vector<std::string>* shown) : shown_(shown) {}
    void show(const std::string& text) override { shown_->push_back(text); }
    void dismiss() override { shown_->push_back("<dismissed>"); }

private:
    std::vector<std::string>* shown_;
};

} // namespace

TEST(HotKeyManager, RegisteredShortcutFiresAndReRegisteringReplacesIt) {
    FakeInput input;
    HotKeyManager manager;
    int screenshots = 0, recordings = 0;
    ASSERT_TRUE(manager.registerHotKey("screenshot", "CommandOrControl+Shift+7", [&] { ++screenshots; }));
    press(input, {kControl, kShift}, kKeycode7);
    ASSERT_TRUE(processedUntil([&] { return screenshots == 1; }));
    // Caps Lock on does not change which shortcut this is.
    press(input, {}, kCapsLock);
    // Caps Lock adds its own bit to the modifier state, and X compares a grab's modifiers exactly,
    // so a grab for Control and Shift alone would miss this press.
    press(input, {kControl, kShift}, kKeycode7);
    // A second tap turns the lock off again, so the later presses start from a plain state.
    press(input, {}, kCapsLock);
    ASSERT_TRUE(processedUntil([&] { return screenshots == 2; }));

    // Another name cannot take a key this process already holds.
    EXPECT_FALSE(manager.registerHotKey("recording", "ctrl+shift+7", [&] { ++recordings; }));
    EXPECT_FALSE(manager.isRegistered("recording"));

    // A bad text drops the name's earlier key: the press then reaches nobody.
    EXPECT_FALSE(manager.registerHotKey("screenshot", "Hyper+7", [&] { ++screenshots; }));
    EXPECT_FALSE(manager.isRegistered("screenshot"));
    // The same key refused to this name above is granted now, which shows that the failed
    // registration really let go of it.
    ASSERT_TRUE(manager.registerHotKey("recording", "Ctrl+Shift+7", [&] { ++recordings; }));
    press(input, {kControl, kShift}, kKeycode7);
    ASSERT_TRUE(processedUntil([&] { return recordings == 1; }));
    EXPECT_EQ(screenshots, 2);

    // Released keys are free for other programs again.
    manager.unregisterAll();
    // The X modifier masks are 4 for Control and 1 for Shift.
    EXPECT_TRUE(OtherClient(kKeycode7, 4 | 1).holds());
}

TEST(HotKeyManager, KeyHeldByAnotherProgramGivesFalse) {
    // Lives to the end of the test, so the key is taken throughout the manager's attempt.
    OtherClient other(kKeycode7, 4 | 1);
    ASSERT_TRUE(other.holds());
    HotKeyManager manager;
    EXPECT_FALSE(manager.registerHotKey("screenshot", "Ctrl+Shift+7", [] {}));
    EXPECT_FALSE(manager.isRegistered("screenshot"));
}

TEST(MarkerRecorder, ControlMAddsAMarkerOnlyWhileActive) {
    FakeInput input;
    std::vector<std::string> shown;
    MarkerRecorder recorder;
    recorder.setToast(std::make_unique<RecordingToast>(&shown));
    EXPECT_TRUE(OtherClient(kKeycodeM, 4).holds());  // idle: the key stays free

    const auto folder = std::filesystem::temp_directory_path() / ("brimlark-marker-key-" + std::to_string(::getpid()));
    // The test never creates the folder; start() has to make it for the side file.
    recorder.start((folder / "clip.mp4").string(), nullptr, std::chrono::system_clock::now());
    ASSERT_TRUE(recorder.holdsMarkerKey());
    EXPECT_FALSE(OtherClient(kKeycodeM, 4).holds());
    press(input, {kControl}, kKeycodeM);
    // The toast is the sign that the key press has arrived; stopping sooner could end the
    // recording before its marker is added.
    ASSERT_TRUE(processedUntil([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown[0], "Marker  ·  0:00");

    const auto result = recorder.stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->second, 1);
    EXPECT_EQ(shown.back(), "<dismissed>");
    EXPECT_TRUE(OtherClient(kKeycodeM, 4).holds());  // released with the recording
    std::ifstream in(folder / "clip.events.jsonl");
    std::vector<std::string> kinds;
    // Cuts each line at its first comma, leaving only the kind and dropping the timestamp, which
    // differs from run to run.
    for (std::string line; std::getline(in, line);) kinds.push_back(line.substr(0, line.find(",")));
    EXPECT_EQ(kinds, (std::vector<std::string>{R"({"kind":"recording.started")", R"({"kind":"marker")",
                                               R"({"kind":"recording.ended")"}));
    std::filesystem::remove_all(folder);
}

std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(MarkerRecorder, WritesStartMarkersAndEndAndRestartsCleanly) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("brimlark-markers-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, so the line counts below
    // start from nothing.
    std::filesystem::remove_all(folder);
    MarkerRecorder recorder;
    EXPECT_FALSE(recorder.stop());  // idle: nothing, nothing written

    const auto first = (folder / "sub" / "one.mp4").string();
    // A start 65 s in the past gives markers of 65000 ms and a little more. The prefix "tsMs":65
    // accepts 65000 to 65999, which leaves almost a second for a slow machine, while the start
    // line is 0 whatever the start time.
    recorder.start(first, nullptr, std::chrono::system_clock::now() - std::chrono::seconds(65));
    ASSERT_TRUE(recorder.isActive());
    recorder.addMarker();
    recorder.addMarker(std::string("with a note"));
    // Starting again closes the first run with its end line.
    recorder.start((folder / "two").string(), nullptr, std::chrono::system_clock::now());
    const auto firstLines = linesOf(folder / "sub" / "one.events.jsonl");
    ASSERT_EQ(firstLines.size(), 4u);
    EXPECT_EQ(firstLines[0], R"({"kind":"recording.started","tsMs":0})");
    EXPECT_TRUE(firstLines[1].starts_with(R"({"kind":"marker","tsMs":65)")) << firstLines[1];
    EXPECT_TRUE(firstLines[2].starts_with(R"({"kind":"marker","note":"with a note","tsMs":65)")) << firstLines[2];
    EXPECT_TRUE(firstLines[3].starts_with(R"({"kind":"recording.ended","tsMs":65)")) << firstLines[3];

    const auto result = recorder.stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, (folder / "two.events.jsonl").string());
    // The count belongs to one run: the two markers of the first recording are not carried over.
    EXPECT_EQ(result->second, 0);
    const auto secondLines = linesOf(folder / "two.events.jsonl");
    ASSERT_EQ(secondLines.size(), 2u);
    EXPECT_EQ(secondLines[0], R"({"kind":"recording.started","tsMs":0})");
    EXPECT_TRUE(secondLines[1].starts_with(R"({"kind":"recording.ended","tsMs":)"));
    EXPECT_FALSE(recorder.isActive());
    recorder.addMarker();  // idle: ignored
    EXPECT_EQ(linesOf(folder / "two.events.jsonl").size(), 2u);
    std::filesystem::remove_all(folder);
}

TEST(MarkerRecorder, UnopenableSideFileLeavesItIdle) {
    MarkerRecorder recorder;
    // Folders cannot be created under /proc, even by root, so the side file cannot be opened.
    recorder.start("/proc/brimlark-no-such/clip.mp4", nullptr, std::chrono::system_clock::now());
    EXPECT_FALSE(recorder.isActive());
    EXPECT_FALSE(recorder.holdsMarkerKey());
    EXPECT_FALSE(recorder.stop());
}
