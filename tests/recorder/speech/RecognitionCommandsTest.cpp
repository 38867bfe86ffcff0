// "transcribe", "recognize-text" and the application's transcriber on real
// engines. Recognised wording varies with engine versions, so only structure,
// ranges, rough recall and determinism are checked.
#include "platform/foundation/Json.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sys/stat.h>

using brimlark::json::Json;
using brimlark::platform::runProcess;
using brimlark::testing::makeTestMovie;
using brimlark::testing::playlistNaming;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::waitFor;

namespace {

const std::string kSentence = "please send me your notes by friday and thank you for your help";

// The fallback applies only when the variable is absent; one set to an empty string still counts
// as set.
std::string program(const char* variable, const char* fallback) {
    const char* path = std::getenv(variable);
    return path ? path : fallback;
}

// ASSERT_TRUE returns from this function only. After a failed tool the test is marked failed, but
// the caller carries on with its next line.
void make(const std::string& tool, const std::vector<std::string>& args) {
    const auto result = runProcess(tool, args);
    ASSERT_TRUE(result.succeeded()) << tool << ": " << result.standardError;
}

// `text` spoken from `delay` seconds on, padded to `length` seconds, as 48 kHz
// AAC in an MP4 with a small picture, as recordings are.
void makeSpeechMovie(const TemporaryFolder& folder, const std::string& name, const std::string& text, double delay,
                     double length) {
    // The sound file stays in the folder beside the movie, so a test that checks the folder's
    // contents has to expect it.
    const auto wav = (folder / (name + ".wav")).string();
    make("espeak-ng", {"-v", "en-us", "-s", "150", "-w", wav, text});
    // adelay takes milliseconds, so a delay of 2.0 becomes 2000. apad adds silence without end and
    // atrim cuts the result to the movie's length, which also cuts speech that runs longer. The
    // "file:" prefix makes ffmpeg take the rest as a plain path even if it contains a colon.
    make("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=160x120:rate=10:duration=" + std::to_string(length), "-i", "file:" + wav,
                    "-filter_complex",
                    "[1:a]adelay=" + std::to_string(int(delay * 1000)) + ":all=1,apad,atrim=0:" +
                        std::to_string(length) + ",aresample=48000[a]",
                    "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                    "file:" + (folder / name).string()});
}

// Where each sentence of a spaced speech movie sounds, in seconds.
struct Span {
    double start = 0, end = 0;
};

// Three sentences, each alone in its own stretch of a 14 s movie (from 0.5, 5 and 10 s) with
// silence between: the engine hears them as separate utterances.
std::vector<Span> makeSpacedSpeechMovie(const TemporaryFolder& folder, const std::string& name) {
    const std::vector<std::string> sentences = {"hello there world", "we ship the new build on friday",
                                                "please send me your notes"};
    // These starts must agree with the filter graph below: the first sentence is delayed by 500 ms
    // and padded to 5 s, the second is padded to 5 s and the third to 4 s, which puts them at 0.5,
    // 5 and 10 s in 14 s. whole_dur pads but does not cut, so a sentence too long for its stretch
    // would shift those after it.
    const std::vector<double> starts = {0.5, 5.0, 10.0};
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=160x120:rate=10:duration=14"};
    std::vector<Span> spans;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const auto wav = (folder / (name + std::to_string(i) + ".wav")).string();
        make("espeak-ng", {"-v", "en-us", "-s", "150", "-w", wav, sentences[i]});
        // ffprobe is told to print the bare duration, which std::stod reads up to the line end.
        // The span's end is the start plus that length, so it follows the real speech and not a
        // guess.
        const auto probe = runProcess("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", wav});
        spans.push_back({starts[i], starts[i] + std::stod(probe.standardOutput)});
        // Input 0 is the picture, so sentence i becomes input i + 1, as the labels [1:a] to [3:a]
        // expect.
        args.insert(args.end(), {"-i", "file:" + wav});
    }
    // The parts are resampled to 48 kHz before concat, which needs the same sample rate in the
    // streams it joins.
    args.insert(args.end(),
                {"-filter_complex",
                 "[1:a]aresample=48000,adelay=500:all=1,apad=whole_dur=5[a];[2:a]aresample=48000,apad=whole_dur=5[b];"
                 "[3:a]aresample=48000,apad=whole_dur=4[c];[a][b][c]concat=n=3:v=0:a=1[s]",
                 "-map", "0:v", "-map", "[s]", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                 "file:" + (folder / name).string()});
    make("ffmpeg", args);
    return spans;
}

// The sentence sounding around `seconds` (a word boundary may sit a little outside its sound).
std::optional<std::size_t> spanAt(const std::vector<Span>& spans, double seconds) {
    // With a first span that starts at 0.5 s, times from 0.2 s on match it. A time in the silence
    // between sentences matches nothing, which is how callers notice a misplaced word.
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (seconds >= spans[i].start - 0.3 && seconds <= spans[i].end + 0.3) return i;
    return std::nullopt;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    // Apostrophes belong to a word, so "don't" stays whole. Digits and punctuation separate words
    // and are dropped.
    const std::regex word("[a-z']+");
    std::string lower = text;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The iterator refers to both the string and the regex, so they have to be named variables
    // that outlive the loop.
    for (std::sregex_iterator it(lower.begin(), lower.end(), word), end; it != end; ++it) out.push_back(it->str());
    return out;
}

// The share of the script's distinct words that were recognised.
double recall(const std::string& script, const std::string& recognised) {
    // Both sides become sets, so word order, repeats and extra words make no difference. kSentence
    // has 12 distinct words ("your" occurs twice), so 3 of them recognised give 0.25. The script
    // must contain at least one word, as its count is the divisor.
    const auto heard = words(recognised);
    const std::set<std::string> found(heard.begin(), heard.end());
    const auto expected = words(script);
    const std::set<std::string> distinct(expected.begin(), expected.end());
    double hits = 0;
    for (const auto& w : distinct) hits += found.count(w);
    return hits / distinct.size();
}

// Segments sorted, inside the medium, ends never before starts; returns their texts joined.
std::string checkSegments(const Json& segments, long long durationMs) {
    // Uses EXPECT checks because gtest's ASSERT macros cannot be used in a function that returns a
    // value. A broken segment is reported and the remaining ones are still examined.
    std::string joined;
    long long previous = 0;
    for (const auto& s : segments) {
        const long long start = s["startMs"], end = s["endMs"];
        EXPECT_GE(start, previous);
        EXPECT_GE(end, start);
        EXPECT_LE(end, durationMs);
        const double confidence = s["confidence"];
        EXPECT_TRUE(confidence >= 0 && confidence <= 1) << confidence;
        joined += s["text"].get<std::string>() + " ";
        // Only starts are compared with each other, so a segment may overlap the one before it.
        // The text is returned with a space after each segment, including the last.
        previous = start;
    }
    return joined;
}

// Looks through the system's shared temporary folder, which may already hold such files. A caller
// compares a list taken before the command with one taken after it and does not expect an empty
// one.
std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        const auto name = entry.path().filename().string();
        // rfind with position 0 can match only at the beginning, so this is a prefix test.
        if (name.rfind("brimlark-stt-", 0) == 0 || name.rfind("brimlark-ai-transcript-", 0) == 0) found.push_back(name);
    }
    return found;
}

// The command lines of the processes that name `text` in their arguments.
std::vector<std::string> processesNaming(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // /proc also holds entries that are not processes; those of processes have names made of
        // digits only.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The kernel separates arguments with NUL bytes. As spaces they make a readable line in a
        // failure message. A process that ends during the scan yields an empty line and matches
        // nothing.
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos) found.push_back(pid + ": " + line);
    }
    return found;
}

} // namespace

TEST(TranscribeCommand, PrintsTimedWordsWhereTheyWereSpoken) {
    TemporaryFolder folder;
    makeSpeechMovie(folder, "talk.mp4", kSentence, 2.0, 8.0);
    const auto recorder = program("BRIMLARK_RECORDER", "brimlark-recorder");
    const std::vector<std::string> args = {"transcribe", "--input", (folder / "talk.mp4").string(), "--locale", "en_US"};
    const auto first = runProcess(recorder, args);
    ASSERT_EQ(first.exitCode, 0) << first.standardError;
    EXPECT_EQ(first.standardError, "");
    // A second run on the same file must print the same bytes, so the output may not depend on
    // timing or leftover state.
    EXPECT_EQ(runProcess(recorder, args).standardOutput, first.standardOutput);  // deterministic

    const Json document = brimlark::json::parseDocument(first.standardOutput);
    EXPECT_EQ(document["engine"], "apple-speech-on-device");
    EXPECT_EQ(document["locale"], "en_US");
    ASSERT_FALSE(document["segments"].empty());
    const std::string joined = checkSegments(document["segments"], 8000);
    // The speech is placed at 2000 ms; the 500 ms below that allow for an early word boundary.
    EXPECT_GE(document["segments"][0]["startMs"].get<long long>(), 1500);  // nothing heard in the silence before
    // At least 3 of the 12 distinct words, low enough to survive changes of engine version.
    EXPECT_GE(recall(kSentence, joined), 0.25) << joined;
    // The text is the segments joined by single spaces, so the trailing space is cut off first.
    // The check that segments exist also keeps joined from being empty here.
    EXPECT_EQ(document["text"], joined.substr(0, joined.size() - 1));
}

// A sound file is heard as a movie's sound is: each ordinary container, its words where they sound.
TEST(TranscribeCommand, HearsSpeechInSoundFiles) {
    TemporaryFolder folder;
    const auto spoken = (folder / "spoken.wav").string();
    make("espeak-ng", {"-v", "en-us", "-s", "150", "-w", spoken, kSentence});
    // Pairs a file name with its codec arguments; ffmpeg picks the container from the extension.
    const std::pair<std::string, std::vector<std::string>> files[] = {
        {"talk.wav", {"-c:a", "pcm_s16le"}}, {"talk.mp3", {"-c:a", "libmp3lame"}},
        {"talk.flac", {"-c:a", "flac"}},     {"talk.ogg", {"-c:a", "libvorbis"}},
        {"talk.opus", {"-c:a", "libopus"}},  {"talk.m4a", {"-c:a", "aac"}},
    };
    for (const auto& [name, codec] : files) {
        SCOPED_TRACE(name);
        // Two seconds of silence first, so a word heard there shows times taken from the wrong place.
        std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-i", "file:" + spoken, "-af",
                                         "adelay=2000:all=1,aresample=44100", "-vn"};
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back("file:" + (folder / name).string());
        make("ffmpeg", args);
        const auto result = runProcess(program("BRIMLARK_RECORDER", "brimlark-recorder"),
                                       {"transcribe", "--input", (folder / name).string(), "--locale", "en_US"},
                                       {.timeout = std::chrono::seconds(120)});
        // ASSERT ends the whole test, so the formats after a failing one are not tried; the trace
        // names the file that failed.
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        const Json document = brimlark::json::parseDocument(result.standardOutput);
        ASSERT_FALSE(document["segments"].empty());
        // Two seconds of silence and the spoken sentence have to fit into these 8000 ms.
        const std::string joined = checkSegments(document["segments"], 8000);
        EXPECT_GE(document["segments"][0]["startMs"].get<long long>(), 1500);
        EXPECT_GE(recall(kSentence, joined), 0.25) << joined;
    }
}

// Each sentence's words lie where that sentence sounds, however many pauses come before it.
TEST(TranscribeCommand, WordsAfterPausesKeepTheTimesOfTheSound) {
    TemporaryFolder folder;
    const std::vector<Span> spans = makeSpacedSpeechMovie(folder, "spaced.mp4");
    const auto result = runProcess(program("BRIMLARK_RECORDER", "brimlark-recorder"),
                                   {"transcribe", "--input", (folder / "spaced.mp4").string(), "--locale", "en_US"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const Json document = brimlark::json::parseDocument(result.standardOutput);
    // Called for its checks alone; the joined text is not needed here.
    checkSegments(document["segments"], 14000);
    std::set<std::size_t> heard;
    for (const auto& word : document["segments"]) {
        const double start = word["startMs"].get<double>() / 1000, end = word["endMs"].get<double>() / 1000;
        const auto span = spanAt(spans, start);
        // Has to be an ASSERT, since the next line dereferences the span.
        ASSERT_TRUE(span.has_value()) << word["text"] << " at " << start << " s, outside every sentence";
        // The start selects the sentence and the end is held against that same one, so a word
        // stretched over a pause into the next sentence fails.
        EXPECT_LE(end, spans[*span].end + 0.3) << word["text"];
        heard.insert(*span);
    }
    // Each sentence must contribute at least one word. Without this check, a result that holds
    // only the first sentence would pass.
    EXPECT_EQ(heard.size(), spans.size()) << result.standardOutput;
}

// The caption track of such a movie: one caption at a time, each inside the movie and its sentence.
TEST(CaptionGeneration, CaptionsOfSpacedSentencesFollowOneAnotherInsideTheMovie) {
    TemporaryFolder folder;
    const std::vector<Span> spans = makeSpacedSpeechMovie(folder, "spaced.mp4");
    const auto result = runProcess(program("BRIMLARK_DEV", "brimlark-dev"),
                                   {"captions", "generate", (folder / "spaced.mp4").string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // The captions go beside the movie, with .captions.json in place of .mp4.
    std::ifstream in(folder / "spaced.captions.json");
    const Json track = Json::parse(in);
    ASSERT_FALSE(track["segments"].empty());
    double previousEnd = 0;
    for (const auto& segment : track["segments"]) {
        const double start = segment["startTime"], end = segment["endTime"];
        // Stricter than checkSegments: a start is compared with the previous end, so captions may
        // touch but not overlap.
        EXPECT_GE(start, previousEnd) << segment["text"];
        EXPECT_GT(end, start) << segment["text"];
        // Allows 50 ms beyond the movie's 14 s.
        EXPECT_LE(end, 14.05) << segment["text"];
        // Only the start is looked up, so a caption may stay on screen into the pause after its
        // sentence.
        EXPECT_TRUE(spanAt(spans, start).has_value()) << segment["text"] << " at " << start << " s";
        previousEnd = end;
    }
}

TEST(RecognitionCommands, BadInputFailsWithOneLine) {
    TemporaryFolder folder;
    // One repeated byte: the name says movie, but the content has no container structure.
    std::ofstream(folder / "corrupt.mp4") << std::string(4096, '\x5a');
    // The temporary stream creates the file and closes it at once, leaving it with zero bytes.
    std::ofstream(folder / "empty.png");
    std::ofstream(folder / "fake.pdf") << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    // Only a picture source goes in, so the movie is readable but has no audio track. That sets
    // the "no audio" message apart from the "could not be read" one.
    make("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=5:duration=1",
                    "-c:v", "libx264", "-preset", "ultrafast", "file:" + (folder / "silent.mp4").string()});
    make("convert", {"-size", "40x30", "xc:white", (folder / "picture.png").string()});
    // A playlist named like a recording and a concat script named like a sound, each naming a FIFO:
    // refused unread, never waited on.
    ASSERT_EQ(::mkfifo((folder / "segment.ts").c_str(), 0600), 0);
    std::ofstream(folder / "playlist.mp4") << playlistNaming(folder / "segment.ts");
    std::ofstream(folder / "list.wav") << "ffconcat version 1.0\nfile '" << (folder / "segment.ts").string() << "'\n";
    const std::string dir = folder.path().string();
    const std::string noAudio = "The file has no audio to transcribe. (Brimlark.Speech 2)\n";
    const std::string unreadable = "The file could not be read as audio or video. (Brimlark.Speech 1)\n";
    const std::string noImage = "Could not load the image for text recognition. (main.RecorderError 2)\n";
    // The talk.mp4 of the unknown-locale case does not exist in this folder, so the locale has to
    // be refused before the file is looked at. An empty --input counts as a missing one, and so
    // does a command line with a bare --locale. A directory gets the same message as a file that
    // cannot be read.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"transcribe"}, "Missing --input. (main.RecorderError 0)\n"},
        {{"transcribe", "--input", ""}, "Missing --input. (main.RecorderError 0)\n"},
        {{"transcribe", "--input", dir + "/talk.mp4", "--locale", "xx_YY"},
         "On-device transcription is not available for xx_YY. (main.RecorderError 2)\n"},
        {{"transcribe", "--input", dir + "/missing.mp4", "--locale", "en_US"}, unreadable},
        {{"transcribe", "--input", dir, "--locale", "en_US"}, unreadable},
        {{"transcribe", "--input", dir + "/corrupt.mp4", "--locale", "en_US"}, unreadable},
        {{"transcribe", "--input", dir + "/silent.mp4", "--locale", "en_US"}, noAudio},
        {{"transcribe", "--input", dir + "/picture.png", "--locale", "en_US"},
         "picture.png is not a sound or movie file Brimlark can open. (Brimlark.Speech 1)\n"},
        {{"transcribe", "--input", dir + "/playlist.mp4", "--locale", "en_US"},
         "playlist.mp4 is not a sound or movie file Brimlark can open. (Brimlark.Speech 1)\n"},
        {{"transcribe", "--input", dir + "/list.wav", "--locale", "en_US"},
         "list.wav is not a sound or movie file Brimlark can open. (Brimlark.Speech 1)\n"},
        {{"recognize-text", "--locale"}, "Missing --input. (main.RecorderError 0)\n"},
        {{"recognize-text", "--input", dir + "/fake.pdf"}, noImage},
        {{"recognize-text", "--input", dir + "/empty.png"}, noImage},
        {{"recognize-text", "--input", dir + "/missing.png"}, noImage},
        {{"recognize-text", "--input", dir}, noImage},
    };
    for (const auto& [args, line] : cases) {
        const auto result = runProcess(program("BRIMLARK_RECORDER", "brimlark-recorder"), args,
                                       {.timeout = std::chrono::seconds(20)});
        EXPECT_FALSE(result.timedOut) << args.back();
        EXPECT_EQ(result.exitCode, 1) << args.back();
        // The whole text is compared, so an extra line from a decoding library would fail the case
        // too.
        EXPECT_EQ(result.standardError, line) << args.back();
        EXPECT_EQ(result.standardOutput, "") << args.back();
    }
}

TEST(RecognizeTextCommand, ReadsLinesInReadingOrderWithNormalisedBoxes) {
    TemporaryFolder folder;
    const auto page = (folder / "page.png").string();
    // Two lines; the second has its words far apart.
    make("convert", {"-size", "1200x500", "xc:white", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize", "44",
                     "-annotate", "+60+140", "Quarterly budget review", "-annotate", "+60+340", "Marketing",
                     "-annotate", "+800+340", "Engineering", page});
    const auto result = runProcess(program("BRIMLARK_RECORDER", "brimlark-recorder"),
                                   {"recognize-text", "--input", page, "--locale", "en_US"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    const Json document = brimlark::json::parseDocument(result.standardOutput);
    EXPECT_EQ(document["engine"], "apple-vision");
    EXPECT_EQ(document["locale"], "en_US");
    const auto& observations = document["observations"];
    // At least two and not exactly three: the far-apart words of the second line may come back as
    // one observation or as two.
    ASSERT_GE(observations.size(), 2u);
    std::string joined;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const auto& box = observations[i]["boundingBox"];
        const double x = box["x"], y = box["y"], w = box["width"], h = box["height"];
        // Boxes are fractions of the page size, so a box given in pixels would fail at once.
        EXPECT_TRUE(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1 && y + h <= 1);
        // Observations are joined by line breaks without a trailing one, matching the document's
        // text field.
        joined += (i ? "\n" : "") + observations[i]["text"].get<std::string>();
    }
    EXPECT_EQ(document["text"], joined);
    // The upper line comes first and lies in the upper half (y grows upwards).
    EXPECT_NE(observations[0]["text"].get<std::string>().find("budget"), std::string::npos);
    // The first line is drawn 140 pixels below the top of a 500 pixel page, about 0.72 when
    // measured from the bottom; the second, at 340, is about 0.32.
    EXPECT_GT(observations[0]["boundingBox"]["y"].get<double>(), 0.5);
    // Five distinct words are expected, so one may be missed. Printed text is held to a higher
    // share than speech is.
    EXPECT_GE(recall("quarterly budget review marketing engineering", joined), 0.8) << joined;
    EXPECT_LT(joined.find("Marketing"), joined.find("Engineering"));
}

TEST(OnDeviceTranscription, LongRecordingIsHeardInWindowsAndLeavesNoFiles) {
    TemporaryFolder folder;
    std::string script;
    // 25 times 13 words at 150 words a minute is roughly 130 s of speech, so it fills the 100 s
    // movie to its end and the rest is cut off. The last window therefore has words to find.
    for (int i = 0; i < 25; ++i) script += kSentence + ". ";
    makeSpeechMovie(folder, "long.mp4", script, 0.5, 100.0);
    // Taken after the movie is made and before the command runs, so only files the command leaves
    // can make a difference.
    const auto before = leftovers();
    const auto result = runProcess(program("BRIMLARK_DEV", "brimlark-dev"),
                                   {"transcript", "transcribe", (folder / "long.mp4").string(), "--locale", "en_US"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const Json document = brimlark::json::parseDocument(result.standardOutput);
    EXPECT_EQ(document["engine"], "apple-speech-on-device");
    // The recognised words contain no colon, so a colon followed by a space could only come from
    // indented or spaced JSON.
    EXPECT_EQ(result.standardOutput.find(": "), std::string::npos);  // compact
    const std::string joined = checkSegments(document["segments"], 100000);
    EXPECT_GE(recall(script, joined), 0.25) << joined;
    // Words from every window: before the first seam, between the seams, after the last.
    const auto& segments = document["segments"];
    // Goes by a segment's start, with the lower bound included and the upper one not, so a word
    // starting exactly at 45000 counts for the second range only.
    auto any = [&](long long from, long long to) {
        return std::any_of(segments.begin(), segments.end(), [&](const Json& s) {
            return s["startMs"].get<long long>() >= from && s["startMs"].get<long long>() < to;
        });
    };
    // The seams lie at 45 s and 90 s, leaving 10 s for the last range. Recall alone would not
    // notice a lost window, because the same sentence repeats throughout.
    EXPECT_TRUE(any(0, 45000));
    EXPECT_TRUE(any(45000, 90000));
    EXPECT_TRUE(any(90000, 100000));
    EXPECT_EQ(leftovers(), before);
}

// Ended by SIGTERM while it prepares a long recording's audio, a command that transcribes ends its
// encoder and removes the audio it exported before it ends: nothing of it runs on or stays behind.
TEST(OnDeviceTranscription, EndedBySignalItLeavesNoEncoderAndNoFiles) {
    TemporaryFolder folder;
    const auto movie = folder / "long.mp4";
    // Long enough to be heard in windows, so its whole audio is encoded to a temporary file first.
    makeTestMovie(movie, {.seconds = 600, .width = 160, .height = 120, .frameRate = 5, .tones = {{440}}});
    // Both commands transcribe on their own: the second has no saved transcript to start from, as
    // the check on the folder below confirms for the first.
    const std::vector<std::string> commands[] = {
        {"transcript", "transcribe", movie.string(), "--locale", "en_US"},
        {"captions", "generate", movie.string()},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        // The command's temporary folder is a scratch folder, so what it leaves is there alone.
        TemporaryFolder scratch("transcribe-scratch");
        const char* const saved = std::getenv("TMPDIR");
        // Copied into a string, because a later setenv may invalidate the pointer getenv returned.
        const std::optional<std::string> savedTmp = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        // TMPDIR has to be changed before launch, as the child takes its environment from this
        // process. It is put back right after, so that later temporary folders of the test do not
        // land in the scratch folder.
        brimlark::platform::ChildProcess transcribe(program("BRIMLARK_DEV", "brimlark-dev"), command);
        transcribe.setStandardOutput(brimlark::platform::FileDescriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
        transcribe.launch();
        // A variable that was not set before is removed again, since an empty TMPDIR is not the
        // same as none.
        if (savedTmp) ::setenv("TMPDIR", savedTmp->c_str(), 1);
        else ::unsetenv("TMPDIR");

        // The first entry in the scratch folder shows that the audio export has begun, which is
        // the moment to interrupt. Checking for the process's end as well avoids waiting out the
        // 60 s when the command fails early.
        ASSERT_TRUE(waitFor([&] { return !scratch.entries().empty() || !transcribe.isRunning(); },
                            std::chrono::seconds(60)));
        transcribe.sendSignal(SIGTERM);
        const brimlark::platform::ExitStatus status = transcribe.waitForExit();
        // The process must have died of the signal itself. A normal exit would mean that nothing
        // was interrupted, and the checks below would prove nothing.
        ASSERT_EQ(status.signal, std::optional(SIGTERM)) << "it finished before the signal";
        // An encoder writing into the scratch folder carries its path in its arguments, so one
        // that outlived the command shows up here. Comparing with an empty list prints the
        // surviving command lines on failure.
        EXPECT_EQ(processesNaming(scratch.path().string()), std::vector<std::string>{});
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{});
        // The movie's own folder must hold no half-made transcript or caption file either.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"long.mp4"});
    }
}

TEST(CaptionGeneration, SpokenMovieGetsSortedShortCaptionsFromItsOwnTranscription) {
    TemporaryFolder folder;
    // The sentence starts at 1.0 s of a 7 s movie; the time limits below follow from these two
    // numbers.
    makeSpeechMovie(folder, "take.mp4", kSentence, 1.0, 7.0);
    const auto movie = (folder / "take.mp4").string();
    const std::vector<std::string> args = {"captions", "generate", movie, "--preset", "punchy", "--position",
                                           "centerLower", "--scale", "1.35"};
    const auto first = runProcess(program("BRIMLARK_DEV", "brimlark-dev"), args);
    ASSERT_EQ(first.exitCode, 0) << first.standardError;
    const auto captionFile = folder / "take.captions.json";
    // The first line printed is the path of the caption file; what follows it is not checked here.
    EXPECT_EQ(first.standardOutput.substr(0, first.standardOutput.find('\n')), captionFile.string());
    // Transcribed once, on the way: the transcript now sits beside the movie.
    EXPECT_TRUE(std::filesystem::exists(folder / "take.transcript.json"));

    std::ifstream in(captionFile);
    const Json track = Json::parse(in);
    EXPECT_EQ(track["stylePreset"], "punchy");
    EXPECT_EQ(track["fontScale"], 1.35);
    EXPECT_EQ(track["enabled"], true);
    // A reference into track, which has to stay alive until the second run is compared at the end.
    const auto& segments = track["segments"];
    ASSERT_FALSE(segments.empty());
    double previous = 0;
    std::string joined;
    for (const auto& segment : segments) {
        const double start = segment["startTime"], end = segment["endTime"];
        EXPECT_GE(start, previous);
        EXPECT_GT(end, start);
        EXPECT_LT(start, 7.0);
        EXPECT_EQ(segment["position"], "centerLower");
        EXPECT_EQ(segment["animationType"], "punchScale");
        // Captions of this preset hold one or two words. The lower bound is an ASSERT, so an empty
        // caption stops the test.
        ASSERT_GE(segment["words"].size(), 1u);
        EXPECT_LE(segment["words"].size(), 2u);
        for (const auto& word : segment["words"]) {
            // Half a second of leeway before the speech, as in the transcription tests.
            EXPECT_GE(word["startTime"].get<double>(), 0.5);  // nothing heard in the silence before
            EXPECT_LE(word["endTime"].get<double>(), 7.0);
        }
        joined += segment["text"].get<std::string>() + " ";
        previous = start;
    }
    EXPECT_GE(recall(kSentence, joined), 0.25) << joined;

    // Again, from the transcript it saved: the same captions.
    const auto second = runProcess(program("BRIMLARK_DEV", "brimlark-dev"), args);
    ASSERT_EQ(second.exitCode, 0) << second.standardError;
    // The printed output must match as well, so reusing the transcript may not show in what the
    // command reports.
    EXPECT_EQ(second.standardOutput, first.standardOutput);
    // Opens the file anew, because the first stream has already been read to its end.
    std::ifstream again(captionFile);
    EXPECT_EQ(Json::parse(again)["segments"], segments);
}
