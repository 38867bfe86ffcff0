/*
 * Checks the microphone level monitor against a real sound source, and the preflight that accepts
 * or refuses recording options. Permission answers are forced through environment variables for
 * one scope at a time. Level reports are gathered under a lock, since they may come from another
 * thread. The preflight is tried directly with checkNow(), which throws on failure, and through
 * check(), whose answer is awaited while Qt events are processed.
 */
#include "app/capture/MicrophoneLevelMonitor.h"
#include "app/capture/RecordingPreflight.h"

#include "platform/foundation/Error.h"
#include "platform/system/Permissions.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace brimlark;
using brimlark::testing::waitFor;

namespace {

// The callback from report() points back at this object, so it must be declared before the
// monitors that use it and outlive them.
struct Levels {
    std::mutex mutex;
    std::vector<float> values;
    MicrophoneLevelMonitor::Report report() {
        return [this](float level) {
            std::lock_guard lock(mutex);
            values.push_back(level);
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return values.size();
    }
};

// Forces the permission answers for one scope.
class Permissions {
public:
    Permissions(const char* microphone, const char* camera) {
        ::setenv("BRIMLARK_PERMISSION_MICROPHONE", microphone, 1);
        ::setenv("BRIMLARK_PERMISSION_CAMERA", camera, 1);
    }
    // Unsets the variables rather than restoring earlier values, so two of these must not overlap:
    // the end of the inner one would clear the outer one's answers.
    ~Permissions() {
        ::unsetenv("BRIMLARK_PERMISSION_MICROPHONE");
        ::unsetenv("BRIMLARK_PERMISSION_CAMERA");
    }
};

} // namespace

TEST(MicrophoneLevelMonitor, ReportsTheSineMicrophoneAndNeverFallsBackFromAMissingInput) {
    Permissions allowed("granted", "granted");
    Levels heard, missing;
    auto unknown = MicrophoneLevelMonitor::makeSystemMonitor();
    // Started first and left running while the other monitor hears at least two blocks, so a
    // fallback to the default input would have had time to report.
    unknown->start("brimlark-no-such-input", missing.report());
    {
        auto monitor = MicrophoneLevelMonitor::makeSystemMonitor();
        monitor->start("default", heard.report());
        // The test server's sine source hands its samples over in blocks about two seconds apart:
        // each block gives one report.
        ASSERT_TRUE(waitFor([&] { return heard.count() >= 2; }, std::chrono::seconds(20)));
        monitor->stop();
    }  // the monitor's queue has run the stop: nothing more comes
    const std::size_t afterStop = heard.count();
    {
        std::lock_guard lock(heard.mutex);
        for (float level : heard.values) EXPECT_GT(level, 0.05f);  // the 440 Hz tone, not silence
    }
    // Destroyed before the counts are read, so no report of its own can still be on the way.
    unknown.reset();
    EXPECT_EQ(missing.count(), 0u);
    EXPECT_EQ(heard.count(), afterStop);
}

TEST(RecordingPreflight, ChecksMicrophoneThenCameraAndStopsAtTheFirstFailure) {
    using namespace RecordingPreflight;
    struct Case {
        const char* name;
        bool microphone;
        const char* microphoneId;
        bool camera;
        const char* cameraId;
        const char* microphonePermission;
        const char* cameraPermission;
        const char* expected;  // null: passes
    };
    // A source that is off is not checked at all, neither its permission nor its id. A permission
    // of "notDetermined" ends as a refusal here, and where both sources would fail, the
    // microphone's message is the one expected.
    const Case cases[] = {
        {"both off touch nothing", false, "gone", false, "gone", "denied", "denied", nullptr},
        {"default microphone", true, "default", false, "", "granted", "denied", nullptr},
        {"empty id is the default", true, "", false, "", "granted", "denied", nullptr},
        {"microphone denied", true, "default", false, "", "denied", "granted", kMicrophonePermissionMessage},
        {"microphone refused when asked", true, "default", false, "", "notDetermined", "granted",
         kMicrophonePermissionMessage},
        {"unplugged microphone", true, "usb-mic-gone", false, "", "granted", "granted", kMicrophoneMissingMessage},
        {"microphone fails first", true, "default", true, "gone", "restricted", "denied",
         kMicrophonePermissionMessage},
        {"camera denied", true, "brim_mic", true, "default", "granted", "denied", kCameraPermissionMessage},
        {"default camera", false, "", true, "default", "denied", "granted", nullptr},
        {"named camera", false, "", true, "fake0", "denied", "granted", nullptr},
        {"unplugged camera", false, "", true, "gone", "denied", "granted", kCameraMissingMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made afresh for each row, so the answers are in place before checkNow() and gone before
        // the next row sets its own.
        Permissions answers(c.microphonePermission, c.cameraPermission);
        RecordingOptions options;
        options.microphoneEnabled = c.microphone;
        options.microphoneDeviceId = c.microphoneId;
        options.webcamEnabled = c.camera;
        options.webcamDeviceId = c.cameraId;
        try {
            checkNow(options, platform::systemPermissions());
            // Reached only when nothing was thrown, so a row that expects a message fails here.
            EXPECT_EQ(c.expected, nullptr);
        } catch (const Error& e) {
            // Stops an unexpected error from building a string out of a null pointer in the
            // comparison below.
            ASSERT_NE(c.expected, nullptr) << e.message();
            EXPECT_EQ(e, Error("Brimlark.Recording", 1, c.expected));
        }
    }
}

TEST(RecordingPreflight, AnswersOnTheMainThread) {
    Permissions answers("denied", "granted");
    RecordingOptions options;
    options.microphoneEnabled = true;
    std::optional<std::string> message;
    bool onMain = false;
    RecordingPreflight::check(options, QCoreApplication::instance(), [&](Outcome<void> outcome) {
        onMain = isMainThread();
        try {
            outcome.get();
            // An empty text marks success, so the wait ends at once and the comparison at the end
            // fails, instead of the test running into its timeout.
            message = "";
        } catch (const std::exception& e) {
            message = e.what();
        }
    });
    ASSERT_TRUE(waitFor([&] {
        // The answer is delivered to this thread, so it can arrive only while the thread processes
        // events.
        QCoreApplication::processEvents();
        return message.has_value();
    }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(*message, RecordingPreflight::kMicrophonePermissionMessage);
}
