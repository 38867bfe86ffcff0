#include "app/transcripts/TranscriptDocument.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {
platform::ProcessResult runDev(const TemporaryFolder& home, std::vector<std::string> arguments) {
    const char* tool = std::getenv("BRIMLARK_DEV");
    EXPECT_NE(tool, nullptr);
    return platform::runProcess(tool ? tool : "/nonexistent", std::move(arguments),
                                platform::ProcessOptions{.timeout = std::chrono::seconds(20),
                                                         .workingDirectory = home.path().string(),
                                                         .environment = {{"HOME", home.path().string()}}});
}
} // namespace

TEST(TranscriptDevTool, ConvertsBesideTheRecordingThenEditsARowKeepingTheOriginal) {
    TemporaryFolder folder{"brimlark-dev-transcript"};
    writeFileAtomically(folder / "engine.json",
                        R"({"engine":"apple-speech-on-device","locale":"en_US","text":"Hello world. How are you?",
                            "segments":[{"startMs":0,"endMs":1000,"text":"Hello world.","confidence":0.9},
                                        {"startMs":1000,"endMs":2500,"text":"How are you?","confidence":0.8}]})");

    const auto converted = runDev(folder, {"transcript", "convert", "engine.json", "--recording", "take.mp4"});
    ASSERT_TRUE(converted.succeeded()) << converted.standardError;
    const std::string transcribed = readFile(folder / "take.transcript.json");
    EXPECT_EQ(TranscriptDocument::decode(transcribed).segments.size(), 2u);

    const auto edited = runDev(folder, {"transcript", "edit", "take.mp4", "--row", "0", "--text", "Hello there world."});
    ASSERT_TRUE(edited.succeeded()) << edited.standardError;
    EXPECT_EQ(edited.standardOutput, "0\t500\tHello\n500\t501\tthere\n500\t1000\tworld.\n");
    EXPECT_EQ(readFile(folder / "take.transcript.original.json"), transcribed);
    EXPECT_EQ(TranscriptDocument::decode(readFile(folder / "take.transcript.json")).text,
              "Hello there world. How are you?");

    const auto missingRow = runDev(folder, {"transcript", "edit", "take.mp4", "--row", "7", "--text", "x"});
    EXPECT_EQ(missingRow.status(), 1);
    EXPECT_NE(missingRow.standardError.find("no row 7"), std::string::npos) << missingRow.standardError;
    const auto noEngineOutput = runDev(folder, {"transcript", "convert", "absent.json", "--recording", "take.mp4"});
    EXPECT_EQ(noEngineOutput.status(), 1);
}
