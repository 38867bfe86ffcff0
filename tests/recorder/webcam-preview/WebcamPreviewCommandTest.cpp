// The webcam preview as a program: its exit statuses and its one line.
#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>

using brimlark::platform::ProcessOptions;
using brimlark::platform::runProcess;

namespace {
std::string recorderPath() {
    const char* path = std::getenv("BRIMLARK_RECORDER");
    return path ? path : "brimlark-recorder";
}
} // namespace

TEST(WebcamPreviewCommand, AMissingOrMalformedRectExitsTwoWithOneLine) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"webcam-preview"}, {"webcam-preview", "--rect", "10,10,200"},
          {"webcam-preview", "--rect", "10,10,200,x", "--device", "fake0"}, {"webcam-preview", "--rect"}}) {
        const auto result = runProcess(recorderPath(), args, ProcessOptions{.timeout = std::chrono::seconds(20)});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.standardError, "webcam-preview: missing or malformed --rect\n");
        EXPECT_EQ(result.standardOutput, "");
    }
}

TEST(WebcamPreviewCommand, CommandsThenQuitOrTheEndOfInputExitZero) {
    const std::string script =
        "device fake0\nshape rounded-portrait-3x4\nreposition 20, 20, 90, 120\nbogus\n\ndevice  nobody\n"
        "device\nshape circle\nreposition 1,2,3\nquit\n";
    for (const auto& input : {std::optional<std::string>(script), std::optional<std::string>("shape circle"),
                              std::optional<std::string>()}) {
        const auto result = runProcess(recorderPath(),
                                       {"webcam-preview", "--rect", "10,10,200,200", "--device", "fake0"},
                                       ProcessOptions{.timeout = std::chrono::seconds(20), .standardInput = input});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(result.standardOutput, "");
    }
}

// A rectangle far beyond the screens, given at the start or by a command, gives a
// window held to the screens, and the end of input still ends the preview. (A
// 32767-pixel square window took minutes a draw and outlived its input.) The
// deadline is generous: it only tells a hang from a slow machine.
TEST(WebcamPreviewCommand, AHugeRectangleStillEndsAtTheEndOfInput) {
    struct Case {
        const char* rect;
        std::optional<std::string> input;
    };
    const Case cases[] = {{"0,0,1e9,1e9", std::nullopt},
                          {"-1e9,-1e9,1e9,1e9", std::string("shape rounded-portrait-3x4\n")},
                          {"10,10,200,200", std::string("reposition 0,0,1e9,1e9\n")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect);
        const auto result =
            runProcess(recorderPath(), {"webcam-preview", "--rect", c.rect, "--device", "fake0"},
                       ProcessOptions{.timeout = std::chrono::seconds(120), .standardInput = c.input});
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
    }
}
