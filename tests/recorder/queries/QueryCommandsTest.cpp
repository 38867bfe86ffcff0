// The query commands as the application runs them, inside scripts/test-env.sh:
// Xvfb for the screen, PulseAudio with the sine microphone "brim_mic".
#include "platform/foundation/Json.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace brimlark;
using platform::ProcessOptions;
using platform::runProcess;
using namespace std::chrono_literals;

namespace {

// The environment variable lets the test run choose the binary; without it the plain command name
// is used.
std::string recorderPath() {
    const char* path = std::getenv("BRIMLARK_RECORDER");
    return path ? path : "brimlark-recorder";
}

platform::ProcessResult recorder(std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> environment = {}) {
    // A hang is a failure too: the time-out turns it into one.
    return runProcess(recorderPath(), args, ProcessOptions{.timeout = 30s, .environment = environment});
}

class QueryCommands : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. Elsewhere the expectations would depend on
    // the machine's own screen and microphones.
    void SetUp() override {
        if (!std::getenv("BRIMLARK_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env.sh";
    }
};

} // namespace

TEST_F(QueryCommands, ListDevicesShowsTheMicrophoneAsDefaultAndNoMonitors) {
    // The surplus words check that arguments after the command do not make it fail.
    auto result = recorder({"--list-devices", "extra", "words"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    ASSERT_EQ(result.standardOutput.back(), '\n');
    const auto devices = json::parseDocument(result.standardOutput);
    ASSERT_TRUE(devices.is_array());
    // Counting the defaults, besides checking the microphone's own flag, catches a second device
    // marked as default.
    int defaults = 0;
    bool sawMicrophone = false;
    for (const auto& device : devices) {
        const auto id = device.at("id").get<std::string>();
        EXPECT_EQ(id.find(".monitor"), std::string::npos) << id;
        EXPECT_FALSE(device.at("name").get<std::string>().empty());
        if (device.at("isDefault").get<bool>()) ++defaults;
        if (id == "brim_mic") {
            sawMicrophone = true;
            EXPECT_TRUE(device.at("isDefault").get<bool>());
        }
    }
    EXPECT_TRUE(sawMicrophone) << result.standardOutput;
    EXPECT_EQ(defaults, 1);
}

// The socket path does not exist, so connecting fails at once. The command must then report an
// error, not an empty device list.
TEST_F(QueryCommands, ListDevicesWithoutASoundServerFailsWithOneLine) {
    auto result = recorder({"--list-devices"}, {{"PULSE_SERVER", "unix:/nonexistent/brimlark-test"}});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the end of the message open.
    EXPECT_EQ(result.standardError.rfind("Could not list the audio input devices. (main.RecorderError 2) underlying: "
                                         "The sound server (PulseAudio) is not reachable",
                                         0),
              0u)
        << result.standardError;
    // The first line break is also the last character: the message is exactly one line.
    EXPECT_EQ(result.standardError.find('\n'), result.standardError.size() - 1);
}

TEST_F(QueryCommands, ListDevicesGivesUpOnASoundServerThatNeverAnswers) {
    // A socket that takes connections into its backlog and never says a word.
    brimlark::testing::TemporaryFolder folder("brimlark-mute-server",
                                              brimlark::testing::socketFolderParent(sizeof "/brimlark-mute-server-XXXXXX/native"));
    // The address names the socket inside the temporary folder, so nothing else listens there.
    const std::string socketPath = (folder / "native").string();
    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the closing zero byte. The copy below does not write one; it
    // comes from the zeroed address.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections up to the backlog without an accept call, so the client
    // connects and then waits for a reply.
    ASSERT_EQ(::listen(server, 4), 0);

    // The listening socket stays open until the command has ended. Closing it earlier would turn
    // the silence into a refused connection, which is another failure.
    auto result = recorder({"--list-devices"}, {{"PULSE_SERVER", "unix:" + socketPath}});
    ::close(server);
    // The recorder has to give up by itself, before the 30 seconds of the helper are over. Exit
    // code 1 and the message below then come from its own time limit.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find("did not answer in time"), std::string::npos) << result.standardError;
}

TEST_F(QueryCommands, CapabilitiesAndSelfTestPrintTheirFixedLines) {
    auto capabilities = recorder({"--capabilities"});
    EXPECT_EQ(capabilities.exitCode, 0);
    // The comparison is by exact text, so the order of the keys and the single closing line break
    // count too.
    EXPECT_EQ(capabilities.standardOutput,
              R"({"supportsMicrophoneSelection":true,"supportsScreenCaptureKitRecorder":true,"supportsSystemAudio":true})"
              "\n");
    auto selfTest = recorder({"--self-test"});
    EXPECT_EQ(selfTest.exitCode, 0);
    EXPECT_EQ(selfTest.standardOutput, "Brimlark recorder self-test passed\n");
    EXPECT_EQ(selfTest.standardError, "");
}

TEST_F(QueryCommands, PermissionsFollowTheDesktopTheSoundServerAndTheOverride) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* output;
    };
    // Each case changes one condition against a desktop where both permissions are granted. An
    // empty DISPLAY with a Wayland name denies the screen alone, and a dead sound server denies
    // the microphone alone. In the last case the microphone is requested and still reads
    // "not-determined", because a request does not change a forced state.
    const Case cases[] = {
        {"X and PulseAudio answer", {"--permission-status"}, {}, R"({"microphone":"granted","screen":"granted"})"},
        {"request changes nothing that is allowed", {"--request-permissions", "--microphone", "1"}, {},
         R"({"microphone":"granted","screen":"granted"})"},
        {"Wayland-only session", {"--permission-status"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}},
         R"({"microphone":"granted","screen":"denied"})"},
        {"no sound server", {"--permission-status"}, {{"PULSE_SERVER", "unix:/nonexistent/brimlark-test"}},
         R"({"microphone":"denied","screen":"granted"})"},
        {"override", {"--request-permissions", "--microphone", "1"},
         {{"BRIMLARK_PERMISSION_SCREEN", "denied"}, {"BRIMLARK_PERMISSION_MICROPHONE", "notDetermined"}},
         R"({"microphone":"not-determined","screen":"denied"})"},
    };
    for (const auto& c : cases) {
        auto result = recorder(c.args, c.environment);
        // A denied permission is an answer, not an error, so the exit code is 0 in every case.
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.standardError;
        EXPECT_EQ(result.standardOutput, std::string(c.output) + "\n") << c.name;
    }

    // An unknown override value stops the command instead of falling back to the real state.
    // Standard output stays empty, so a caller finds no JSON to take for an answer.
    auto bad = recorder({"--permission-status"}, {{"BRIMLARK_PERMISSION_SCREEN", "yes"}});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.standardOutput, "");
    EXPECT_EQ(bad.standardError,
              "BRIMLARK_PERMISSION_SCREEN must be granted, denied, notDetermined or restricted, not \"yes\". "
              "(Brimlark.Permissions 1)\n");
}
