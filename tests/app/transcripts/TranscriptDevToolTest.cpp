/*
 * Runs the command-line tool as a child process and judges it by exit status, both output streams
 * and the files it leaves behind. A test fills a temporary folder with inputs, then calls the
 * runner with bare file names, which resolve because that folder is the working directory.
 * Commands build on one another through files on disk: a transcript must be converted before it
 * can be edited, and captions generated before they can be remapped. In these tests status 1 marks
 * a well-formed command that could not be carried out, and status 2 marks arguments that were
 * refused.
 */
#include "app/transcripts/TranscriptDocument.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "FifoSpeechModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {
// Takes the tool's path from BRIMLARK_DEV, so that variable must be set before these tests run.
// The home folder serves both as HOME and as the working directory, which lets callers pass names
// such as "take.mp4" without a path. Reaching the deadline shows up in the result's timedOut flag.
platform::ProcessResult runDev(const TemporaryFolder& home, std::vector<std::string> arguments,
                               std::chrono::seconds deadline = std::chrono::seconds(20),
                               std::optional<std::filesystem::path> speechModelRoot = std::nullopt) {
    const char* tool = std::getenv("BRIMLARK_DEV");
    // ASSERT_NE would not compile here, because gtest's fatal assertions need a function returning
    // void. The run therefore goes on with the "/nonexistent" path below, and this failure tells
    // why.
    EXPECT_NE(tool, nullptr);
    std::vector<std::pair<std::string, std::string>> environment = {{"HOME", home.path().string()}};
    if (speechModelRoot) environment.emplace_back("BRIMLARK_SPEECH_MODEL_ROOT", speechModelRoot->string());
    return platform::runProcess(tool ? tool : "/nonexistent", std::move(arguments),
                                platform::ProcessOptions{.timeout = deadline,
                                                         .workingDirectory = home.path().string(),
                                                         .environment = std::move(environment)});
}
} // namespace

TEST(TranscriptDevTool, ConvertsBesideTheRecordingThenEditsARowKeepingTheOriginal) {
    TemporaryFolder folder{"brimlark-dev-transcript"};
    // The segments carry no word times, so the edit further down has to derive them from the
    // segment's 0-1000 ms.
    writeFileAtomically(folder / "engine.json",
                        R"({"engine":"apple-speech-on-device","locale":"en_US","text":"Hello world. How are you?",
                            "segments":[{"startMs":0,"endMs":1000,"text":"Hello world.","confidence":0.9},
                                        {"startMs":1000,"endMs":2500,"text":"How are you?","confidence":0.8}]})");
    brimlark::testing::standInFile(folder / "take.mp4");

    const auto converted = runDev(folder, {"transcript", "convert", "engine.json", "--recording", "take.mp4"});
    ASSERT_TRUE(converted.succeeded()) << converted.standardError;
    // Kept as raw bytes, because the backup made by the edit must equal this file exactly, not
    // just decode to the same document.
    const std::string transcribed = readFile(folder / "take.transcript.json");
    EXPECT_EQ(TranscriptDocument::decode(transcribed).segments.size(), 2u);

    const auto edited = runDev(folder, {"transcript", "edit", "take.mp4", "--row", "0", "--text", "Hello there world."});
    ASSERT_TRUE(edited.succeeded()) << edited.standardError;
    // "Hello world." shares 0-1000 ms evenly, so its words take 0-500 and 500-1000. The inserted
    // "there" finds no gap between them and gets 1 ms at 500, overlapping "world.". Only the
    // edited row is printed, as start, end and text separated by tabs.
    EXPECT_EQ(edited.standardOutput, "0\t500\tHello\n500\t501\tthere\n500\t1000\tworld.\n");
    EXPECT_EQ(readFile(folder / "take.transcript.original.json"), transcribed);
    EXPECT_EQ(TranscriptDocument::decode(readFile(folder / "take.transcript.json")).text,
              "Hello there world. How are you?");

    // The transcript holds two sentences, so row 7 is past the end. The number is valid as an
    // argument, hence status 1 and not 2.
    const auto missingRow = runDev(folder, {"transcript", "edit", "take.mp4", "--row", "7", "--text", "x"});
    EXPECT_EQ(missingRow.status(), 1);
    EXPECT_NE(missingRow.standardError.find("no row 7"), std::string::npos) << missingRow.standardError;
    const auto noEngineOutput = runDev(folder, {"transcript", "convert", "absent.json", "--recording", "take.mp4"});
    EXPECT_EQ(noEngineOutput.status(), 1);
}

// The word after --text is the text whatever it looks like, "--row=0" is "--row 0", and after "--" a
// recording named like an option is a recording: each edit lands in its transcript.
TEST(TranscriptDevTool, ATextOrARecordingThatLooksLikeAnOptionIsEditedAsGiven) {
    TemporaryFolder folder{"brimlark-dev-transcript-words"};
    writeFileAtomically(folder / "engine.json",
                        R"({"engine":"apple-speech-on-device","locale":"en_US","text":"Hello world.",
                            "segments":[{"startMs":0,"endMs":1000,"text":"Hello world.","confidence":0.9}]})");
    // The tool is given this bare name, without a folder in front, so it really does begin with
    // two dashes.
    const std::string recording = "--take.mp4";
    brimlark::testing::standInFile(folder / recording);
    const auto converted = runDev(folder, {"transcript", "convert", "engine.json", "--recording", recording});
    ASSERT_TRUE(converted.succeeded()) << converted.standardError;
    // Reads the file again on every call, so each check sees what the latest command wrote.
    const auto transcript = [&] { return TranscriptDocument::decode(readFile(folder / "--take.transcript.json")).text; };
    ASSERT_EQ(transcript(), "Hello world.");

    // The edits build on each other: the transcript has a single row, and each pass replaces the
    // text left by the pass before. "--row" is the hardest case, being the name of an option used
    // in the same command.
    for (const std::string text : {"--help", "-h", "-- um, so.", "--row"}) {
        SCOPED_TRACE(text);
        const auto edited = runDev(folder, {"transcript", "edit", "--row", "0", "--text", text, "--", recording});
        EXPECT_TRUE(edited.succeeded()) << edited.standardOutput << edited.standardError;
        // A tool that took the text for a help request could print its usage and still exit with
        // success, so the status alone would not show the mistake.
        EXPECT_EQ(edited.standardOutput.find("usage:"), std::string::npos) << edited.standardOutput;
        EXPECT_EQ(transcript(), text);
    }
    const auto joined = runDev(folder, {"transcript", "edit", "--row=0", "--text=So it goes.", "--", recording});
    EXPECT_TRUE(joined.succeeded()) << joined.standardError;
    EXPECT_EQ(transcript(), "So it goes.");
}

// A speech model whose phone list is a FIFO nobody writes is no model the engine can read: the
// command says so at once, not that the recording may have no speech after its time-out, and no
// engine is left waiting in the FIFO's open.
TEST(TranscriptDevTool, TranscribeSaysTheSpeechModelCannotBeReadWhenAFileOfItIsAFifo) {
    TemporaryFolder folder{"brimlark-dev-fifo-model"};
    brimlark::testing::makeFifoSpeechModel(folder / "model");
    brimlark::testing::makeTestMovie(folder / "talk.mp4", {.seconds = 2, .tones = {{440}}});
    // The 30 s deadline belongs to the process runner. It is separate from any time-out the tool
    // reports itself, which is why timedOut and the words "timed out" are both checked below.
    const auto transcribed = runDev(folder, {"transcript", "transcribe", "talk.mp4", "--locale", "en_US"},
                                    std::chrono::seconds(30), folder / "model");
    EXPECT_FALSE(transcribed.timedOut) << "the command waited for the model";
    EXPECT_EQ(transcribed.status(), 1) << transcribed.standardError;
    EXPECT_EQ(transcribed.standardOutput, "");
    // The message has to name the offending file by its full path, so the expected text is built
    // from the temporary folder.
    const std::string mdef = (folder / "model/en-us/en-us/mdef").string();
    EXPECT_NE(transcribed.standardError.find("The speech model can't be read: " + mdef + " is not a plain file."),
              std::string::npos)
        << transcribed.standardError;
    EXPECT_EQ(transcribed.standardError.find("timed out"), std::string::npos) << transcribed.standardError;
}

TEST(CaptionDevTool, GeneratesFromTheTranscriptThenRemapsOntoKeptRanges) {
    TemporaryFolder folder{"brimlark-dev-captions"};
    // The first segment has word times and the second has none, so captions are made from both
    // kinds.
    writeFileAtomically(folder / "take.transcript.json",
                        R"({"segments":[{"startMs":0,"endMs":1000,"text":"We shipped it.","confidence":0.9,
                             "words":[{"text":"We","startMs":0,"endMs":300},{"text":"shipped","startMs":300,"endMs":700},
                                      {"text":"it.","startMs":700,"endMs":1000}]},
                            {"startMs":3000,"endMs":3500,"text":"Later","confidence":0.9}]})");
    const auto generated = runDev(folder, {"captions", "generate", "take.mp4", "--preset", "punchy", "--position",
                                           "centerLower", "--scale", "1.35"});
    ASSERT_TRUE(generated.succeeded()) << generated.standardError;
    // The first line names the file written; the others give start and end in seconds, then the
    // text. Captions may outlast their words: "it." is spoken until 1 s but shown until 2.55, and
    // "Later" ends at 3.5 but is shown until 4.5.
    EXPECT_EQ(generated.standardOutput, "take.captions.json\n0\t0.7\tWe shipped\n0.7\t2.55\tit.\n3\t4.5\tLater\n");
    const std::string written = readFile(folder / "take.captions.json");
    // Searches the raw JSON, so the space after the colon is part of what is expected.
    EXPECT_NE(written.find("\"fontScale\": 1.35"), std::string::npos);
    EXPECT_NE(written.find("\"position\": \"centerLower\""), std::string::npos);

    // Refused before anything is read or written.
    for (const char* keep : {"2-1", "-1-2", "nan-3", "1-inf", "a-b", "1", "0-2,,3-4"}) {
        const auto refused = runDev(folder, {"captions", "remap", "take.mp4", "--keep", keep});
        // The list covers a reversed range, a negative start, values that are not finite, letters,
        // a lone number and an empty item between commas. One bad item refuses the whole list,
        // even beside good ones as in "0-2,,3-4".
        EXPECT_EQ(refused.status(), 2) << keep;
        EXPECT_EQ(refused.standardOutput, "") << keep;
    }
    EXPECT_EQ(readFile(folder / "take.captions.json"), written);

    // The kept ranges are joined end to end: 0.5-1 becomes 0-0.5 and 3-4 becomes 0.5-1. "We" ends
    // at 0.3 and is dropped. "Later" starts at 3, which maps to 0.5, and its end at 4.5 is cut to
    // the range's end, giving 1.
    const auto remapped = runDev(folder, {"captions", "remap", "take.mp4", "--keep", "0.5-1,3-4"});
    ASSERT_TRUE(remapped.succeeded()) << remapped.standardError;
    // "shipped" keeps 0.2 s of the cut, less than a caption's minimum before "it." begins: the two
    // show as one caption, each word at its own time.
    EXPECT_EQ(remapped.standardOutput, "0\t0.5\tshipped it.\n0.5\t1\tLater\n");
    EXPECT_NE(readFile(folder / "take.captions.json"), written);

    // Preset names are matched with their case: "punchy" was accepted above.
    const auto badPreset = runDev(folder, {"captions", "generate", "take.mp4", "--preset", "Punchy"});
    EXPECT_EQ(badPreset.status(), 2);
    const auto noTrack = runDev(folder, {"captions", "remap", "other.mp4", "--keep", "0-1"});
    EXPECT_EQ(noTrack.status(), 1);
    // The listing shows that the refused and failed commands left no file behind. It also lacks
    // take.mp4: both caption commands work from the side files without the recording being there.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"take.captions.json", "take.transcript.json"}));
}
