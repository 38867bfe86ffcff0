// The record command as the application runs it: real X display, real
// PulseAudio, stopped by a signal or by its parent going away.
#include "platform/foundation/Json.h"
#include "platform/system/Process.h"
#include "support/HeardTone.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using brimlark::platform::ProcessOptions;
using brimlark::platform::runProcess;
using brimlark::testing::recorderProgram;
using brimlark::testing::TemporaryFolder;
using namespace std::chrono_literals;
namespace json = brimlark::json;

namespace {

// Each non-empty line is parsed as a JSON document of its own, so the newline after the last
// message adds no entry and a message must never span two lines.
std::vector<json::Json> jsonLines(const std::string& text) {
    std::vector<json::Json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(json::parseDocument(line));
    return lines;
}

// Gives one entry per message in the same order, so a position found here is also the position in
// `messages`, and the tests can judge order by comparing iterators.
std::vector<std::string> kinds(const std::vector<json::Json>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.at("kind").get<std::string>());
    return out;
}

// Stream types in file order, e.g. {"video:h264", "audio:aac"}, and the duration in seconds.
std::pair<std::vector<std::string>, double> probe(const std::string& path) {
    auto result = runProcess("ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", path});
    // A failure is returned as a stream name, so the caller's comparison of streams fails and
    // prints what ffprobe said; the duration of 0 fails the lower bounds as well.
    if (!result.succeeded()) return {{"unreadable: " + result.standardError}, 0};
    auto document = json::parseDocument(result.standardOutput);
    std::vector<std::string> streams;
    for (const auto& s : document["streams"])
        streams.push_back(s["codec_type"].get<std::string>() + ":" + s["codec_name"].get<std::string>());
    // ffprobe's JSON writes the duration as a string, hence the conversion.
    return {streams, std::stod(document["format"]["duration"].get<std::string>())};
}

// Nothing inside the word is escaped, so it must not hold a single quote itself.
std::string quoted(const std::string& word) { return "'" + word + "'"; }

// Shell words that wait (up to 60 s) until the helper has written "started" to `file`.
std::string waitForStarted(const std::string& file) {
    // 600 rounds of 0.1 s make the 60 s. Running out of rounds is no error: the words after it run
    // either way, and the test's later checks must notice. The path stands unquoted because
    // ParentExitStopsAndFinishesTheMovie puts these words inside a single-quoted script, where
    // more quotes would end it; so the path must hold no blanks. The closing "; " lets the next
    // command follow directly.
    return "for i in $(seq 600); do grep -q started " + file + " 2>/dev/null && break; sleep 0.1; done; ";
}

} // namespace

TEST(RecordRun, SigintFinishesMixesAndAnswersAudioCommands) {
    TemporaryFolder folder("brimlark-record");
    const std::string movie = (folder / "r.mp4").string();
    // The test makes neither "sidecars" nor "raw" itself; it only names paths in them and later
    // expects to read both files.
    const std::string health = (folder / "sidecars" / "r.health.jsonl").string();
    const std::string raw = (folder / "raw" / "r.raw.mp4").string();
    // The shell plays the application: it holds the helper's standard input
    // open for the whole run (a FIFO on its descriptor 3), waits for "started"
    // (a loaded machine starts slowly), writes a command 2 s later, sends SIGINT
    // twice 3 s after that and waits for the helper.
    const std::string fifo = (folder / "stdin").string();
    const std::string out = (folder / "out.jsonl").string();
    // The order matters. Opening a FIFO for reading blocks until someone opens it for writing, so
    // descriptor 3 must be opened before the wait for "started", or the helper would never get to
    // run. It is closed only after `wait`, as closing it earlier would end the helper's input. The
    // exit status goes to standard error, which keeps standard output to the JSON lines that `cat`
    // prints once the helper is done.
    const std::string script =
        "mkfifo " + quoted(fifo) + "; " + quoted(recorderProgram()) + " record --output " + quoted(movie) +
        " --x 0 --y 0 --width 1280 --height 720 --video-quality balanced --system-audio 1 --microphone 1"
        " --health-path " + quoted(health) + " --raw-output " + quoted(raw) + " < " + quoted(fifo) + " > " +
        quoted(out) + " & pid=$!; exec 3>" + quoted(fifo) + "; " + waitForStarted(out) + "sleep 2; "
        "printf '%s\\n' '{\"id\":\"A\",\"source\":\"microphone\",\"enabled\":false}' >&3; "
        "sleep 3; kill -INT $pid; kill -INT $pid; wait $pid; echo \"exit=$?\" >&2; exec 3>&-; cat " + quoted(out);
    auto result = runProcess("bash", {"-c", script}, ProcessOptions{.timeout = 120s});
    // The script's own status is not the helper's, since other commands run after `wait`; the
    // echoed text carries it.
    ASSERT_NE(result.standardError.find("exit=0"), std::string::npos) << result.standardError;

    auto messages = jsonLines(result.standardOutput);
    auto sequence = kinds(messages);
    ASSERT_FALSE(sequence.empty());
    EXPECT_EQ(sequence.front(), "started");
    EXPECT_TRUE(messages.front().contains("wallClock"));
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "started"), 1);
    // At least 5 s pass between "started" and the signal, so more than ten level messages is a low
    // bar.
    EXPECT_GT(std::count(sequence.begin(), sequence.end(), "levels"), 10);
    const auto finishing = std::find(sequence.begin(), sequence.end(), "finishing");
    const auto processing = std::find(sequence.begin(), sequence.end(), "processing");
    ASSERT_NE(finishing, sequence.end());
    ASSERT_NE(processing, sequence.end());
    EXPECT_LT(finishing, processing);
    // With a raw copy asked for, the two sources are mixed after the stop, and heartbeats must
    // show that work going on. Nothing else may follow "processing", even though SIGINT came
    // twice.
    EXPECT_NE(std::find(processing, sequence.end(), "heartbeat"), sequence.end());
    for (auto it = processing + 1; it != sequence.end(); ++it) EXPECT_EQ(*it, "heartbeat");

    // Without this flag the loop would pass when no answer came at all. Each audioState message is
    // checked, so a second one with other values fails too.
    bool answered = false;
    for (const auto& m : messages) {
        if (m["kind"] != "audioState") continue;
        answered = true;
        EXPECT_EQ(m["commandID"], "A");
        EXPECT_EQ(m["microphoneEnabled"], false);
        EXPECT_EQ(m["systemEnabled"], true);
        EXPECT_FALSE(m.contains("error"));
    }
    EXPECT_TRUE(answered);

    auto [streams, duration] = probe(movie);
    EXPECT_EQ(streams, (std::vector<std::string>{"video:h264", "audio:aac"}));
    EXPECT_GT(duration, 3.0);
    auto [rawStreams, rawDuration] = probe(raw);  // taken before the mix-down
    // The raw copy still has one sound track per source, where the finished movie has a single
    // mixed one.
    EXPECT_EQ(rawStreams, (std::vector<std::string>{"video:h264", "audio:aac", "audio:aac"}));

    std::ifstream healthFile(health);
    std::stringstream healthText;
    healthText << healthFile.rdbuf();
    auto events = jsonLines(healthText.str());
    // Also guards front() and back() below against an empty list.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front()["event"], "started");
    EXPECT_EQ(events.back()["event"], "finished");
    EXPECT_EQ(events.back()["hasSystemAudioSamples"], true);
    EXPECT_EQ(events.back()["hasMicrophoneSamples"], true);
    // Searches the text as written, so it relies on there being no blank after the colon.
    EXPECT_NE(healthText.str().find("\"source\":\"microphone\""), std::string::npos);
}

// As the application records with both sources (no raw copy): their mix was encoded while they were
// recorded, so after "processing" nothing is left to mix and no heartbeat comes; the movie holds the
// picture and one sound track with the microphone (the environment's 440 Hz sine) in it.
TEST(RecordRun, BothSourcesFinishWithTheirLiveMixAndNothingLeftToMix) {
    TemporaryFolder folder("brimlark-record");
    const std::string movie = (folder / "both.mp4").string();
    const std::string out = (folder / "out.jsonl").string();
    // Bash without job control starts background commands with SIGINT ignored, so `kill -INT`
    // works only if the helper sets up its own handling of it.
    const std::string script = quoted(recorderProgram()) + " record --output " + quoted(movie) +
                               " --width 640 --height 360 --video-quality compact --system-audio 1 --microphone 1 > " +
                               quoted(out) + " & pid=$!; " + waitForStarted(out) +
                               "sleep 3; kill -INT $pid; wait $pid; echo \"exit=$?\" >&2; cat " + quoted(out);
    auto result = runProcess("bash", {"-c", script}, ProcessOptions{.timeout = 120s});
    ASSERT_NE(result.standardError.find("exit=0"), std::string::npos) << result.standardError;

    const auto sequence = kinds(jsonLines(result.standardOutput));
    const auto processing = std::find(sequence.begin(), sequence.end(), "processing");
    ASSERT_NE(processing, sequence.end());
    EXPECT_EQ(std::find(processing, sequence.end(), "heartbeat"), sequence.end());
    auto [streams, duration] = probe(movie);
    EXPECT_EQ(streams, (std::vector<std::string>{"video:h264", "audio:aac"}));
    EXPECT_GT(duration, 2.5);
    // Standing after the input, -ss and -t cut the decoded sound: the second from 1 s to 2 s, as
    // mono floats, which is up to 48000 samples or 192000 bytes.
    const auto sound = runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", "file:" + movie, "-map", "0:a", "-ac",
                                             "1", "-ar", "48000", "-ss", "1", "-t", "1", "-f", "f32le", "pipe:1"},
                                  ProcessOptions{.timeout = 60s});
    // The division drops an incomplete last sample, and the bytes are copied because a string's
    // buffer is not an array of floats.
    std::vector<float> samples(sound.standardOutput.size() / sizeof(float));
    std::memcpy(samples.data(), sound.standardOutput.data(), samples.size() * sizeof(float));
    ASSERT_GT(samples.size(), 40000u);
    EXPECT_GT(brimlark::testing::toneStrength(samples, 440), 0.05);  // the sine plays at about half scale
}

TEST(RecordRun, ParentExitStopsAndFinishesTheMovie) {
    TemporaryFolder folder("brimlark-record");
    const std::string movie = (folder / "orphan.mp4").string();
    const std::string log = (folder / "out.jsonl").string();
    // The middle shell is the helper's parent; it dies by SIGKILL 2 s after "started".
    const std::string script =
        "bash -c '" + recorderProgram() + " record --output " + movie +
        " --width 640 --height 360 --video-quality compact > " + log + " & echo $! > " + (folder / "pid").string() +
        "; " + waitForStarted(log) + "sleep 2; kill -9 $$'; "
        "pid=$(cat " + (folder / "pid").string() + "); "
        "for i in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
        "kill -0 $pid 2>/dev/null && echo still-running";
    auto result = runProcess("bash", {"-c", script}, ProcessOptions{.timeout = 60s});
    EXPECT_EQ(result.standardOutput.find("still-running"), std::string::npos);
    // Messages are read from the log, as the script prints nothing but "still-running".
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    auto sequence = kinds(jsonLines(text.str()));
    EXPECT_NE(std::find(sequence.begin(), sequence.end(), "finishing"), sequence.end());
    EXPECT_NE(std::find(sequence.begin(), sequence.end(), "processing"), sequence.end());
    auto [streams, duration] = probe(movie);
    // No sound option was given, so the picture is the only track.
    EXPECT_EQ(streams, (std::vector<std::string>{"video:h264"}));
    EXPECT_GT(duration, 1.5);
}

TEST(RecordRun, FailedStartMakesNoRawCopyAndNoProcessing) {
    TemporaryFolder folder("brimlark-record");
    const std::string raw = (folder / "raw.mp4").string();
    // Run without a shell, so exitCode is the helper's own.
    auto result = runProcess(recorderProgram(), {"record", "--output", (folder / "x.mp4").string(), "--x", "50000",
                                          "--y", "50000", "--width", "100", "--height", "100", "--raw-output", raw},
                             ProcessOptions{.timeout = 60s});
    EXPECT_EQ(result.exitCode, 1);
    // The whole of standard error is compared, final newline included, so one more line printed
    // there fails the test.
    EXPECT_EQ(result.standardError, "The selected region is not on a recordable display. (main.RecorderError 4)\n");
    EXPECT_EQ(result.standardOutput.find("processing"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(raw));
}
