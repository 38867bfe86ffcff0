// The transcriber's rules with a scripted recogniser: routing by duration,
// time-outs, retries, partial words, windows and their files, error texts.
#include "app/transcripts/OnDeviceTranscriber.h"
#include "app/transcripts/TranscriptAudioExporter.h"
#include "platform/foundation/Json.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <stop_token>
#include <thread>

using namespace brimlark;
using namespace std::chrono_literals;
using Segment = OnDeviceTranscriber::Segment;

namespace {

// What one recognition request does: deliver these results, then this error.
// Without a final result or an error it waits for its time-out.
struct Script {
    std::vector<RecognitionResult> results;
    std::optional<Error> error;
};

// Builds a result from start times in seconds. Each word lasts 0.2 s with confidence 0.5, so {1,
// "there"} runs from 1.0 to 1.2 s.
RecognitionResult words(std::vector<std::pair<double, std::string>> timed, bool final) {
    RecognitionResult result{.isFinal = final};
    for (auto& [at, text] : timed) result.segments.push_back({at, 0.2, text, 0.5f});
    return result;
}

// The fake recogniser has delivered its whole script before it hands this task out, so cancelling
// has nothing left to stop.
class FakeTask : public RecognitionTask {
public:
    void cancel() override { ++cancels; }
    void letGo() override { cancel(); }
    int cancels = 0;
};

// An engine thread blocked where no cancel reaches (a model file that never answers a read)
// until the gate opens. Releasing the task waits for it, as the engine's does, unless it was let go.
class StuckTask : public RecognitionTask {
public:
    // The thread uses its own captures and not the task, which lets it outlive the task after a
    // detach. The ended promise reports that it has passed the gate.
    StuckTask(std::shared_future<void> gate, std::promise<void> ended)
        : thread_([gate, ended = std::move(ended)]() mutable {
              gate.wait();
              ended.set_value();
          }) {}
    // A std::thread must be joined or detached before it is destroyed. The join blocks until the
    // gate opens, which is how a caller that forgot letGo() shows up as a hang.
    ~StuckTask() override { letGo_ ? thread_.detach() : thread_.join(); }
    void cancel() override {}
    void letGo() override { letGo_ = true; }

private:
    // Atomic because the task may be let go on one thread and released on another.
    std::atomic<bool> letGo_ = false;
    std::thread thread_;
};

class FakeRecognizer : public SpeechRecognizer {
public:
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    bool isAvailable() const override { return available; }
    // Plays the next script inside the call, so the handler has run before the caller holds the
    // task. A retry is a new request and takes the script after it.
    std::shared_ptr<RecognitionTask> recognitionTask(const std::string& path, RecognitionHandler handler) override {
        paths.push_back(path);
        // With no script left, the request delivers nothing and depends on its time-out or a stop
        // to end.
        Script script = scripts.empty() ? Script{} : scripts.front();
        if (!scripts.empty()) scripts.pop_front();
        for (const auto& result : script.results) handler(&result, nullptr);
        if (script.error) handler(nullptr, &*script.error);
        if (!stuckUntil.valid()) return std::make_shared<FakeTask>();
        std::promise<void> ended;
        stuckEnded.push_back(ended.get_future());
        auto task = std::make_shared<StuckTask>(stuckUntil, std::move(ended));
        // A promise can be fulfilled once; a second set_value would throw. Runs with several
        // windows start several requests, so just the first one reports.
        if (!std::exchange(toldStarted, true)) started.set_value();
        return task;
    }
    bool onDevice = true, available = true;
    std::deque<Script> scripts;
    // One entry for each request, retries included, so its size counts the attempts.
    std::vector<std::string> paths;
    // When set, every request's engine is stuck until it is ready.
    std::shared_future<void> stuckUntil;
    // Lets a test wait for engine threads that were detached and can no longer be joined.
    std::vector<std::future<void>> stuckEnded;
    std::promise<void> started;  // told when the first request has started
    bool toldStarted = false;
};

// Time-outs fire as soon as they are set (a request that settled ignores them);
// pauses return at once. Both are recorded.
class FakePlatform : public SpeechPlatform {
public:
    // Knows en_US alone; for another locale the transcriber has to fall back to the default
    // recogniser.
    std::shared_ptr<SpeechRecognizer> recognizer(const std::string& locale) override {
        return locale == "en_US" ? engine : nullptr;
    }
    std::shared_ptr<SpeechRecognizer> defaultRecognizer() override { return hasDefault ? engine : nullptr; }
    SpeechAuthorizationStatus authorizationStatus() override { return status; }
    SpeechAuthorizationStatus requestAuthorization() override { return status; }
    std::optional<double> loadDuration(const std::string&) override { return duration; }
    // Creates a real file in the platform's folder, so a test can check through folder.entries()
    // that the transcriber removed it.
    std::string exportAudio(const std::string&, std::stop_token) override { return touch("export.m4a"); }
    std::string sliceAudio(const std::string&, double start, double length, std::stop_token) override {
        slices.emplace_back(start, length);
        return touch("slice-" + std::to_string(slices.size()) + ".m4a");
    }
    // The block runs before this function returns, so the returned cancel function has nothing to
    // undo. With timeoutsFire off the block is dropped, and an unsettled request can end just
    // through a stop.
    std::function<void()> scheduleTimeout(std::chrono::milliseconds delay, std::function<void()> block) override {
        timeouts.push_back(delay);
        if (timeoutsFire) block();
        return [] {};
    }
    void pause(std::chrono::milliseconds delay) override { pauses.push_back(delay); }

    std::string touch(const std::string& name) {
        const auto path = folder / name;
        std::ofstream(path) << "audio";
        return path.string();
    }

    brimlark::testing::TemporaryFolder folder;
    std::shared_ptr<FakeRecognizer> engine = std::make_shared<FakeRecognizer>();
    bool hasDefault = true, timeoutsFire = true;
    SpeechAuthorizationStatus status = SpeechAuthorizationStatus::authorized;
    // Ten seconds is short enough for a single request; tests of windows set a longer duration.
    std::optional<double> duration = 10;
    std::vector<std::pair<double, double>> slices;
    std::vector<std::chrono::milliseconds> timeouts, pauses;
};

json::Json transcribed(FakePlatform& platform, const std::string& locale = "en_US") {
    return json::parseDocument(OnDeviceTranscriber::transcribe("/recording.mp4", locale, platform));
}

// The default stop token has no stop source behind it, so it cannot ask for a stop.
std::string failure(FakePlatform& platform, const std::string& locale = "en_US", std::stop_token stop = {}) {
    try {
        OnDeviceTranscriber::transcribe("/recording.mp4", locale, platform, stop);
    } catch (const Error& error) {
        return error.domain() + " " + std::to_string(error.code()) + ": " + error.message();
    }
    return "no failure";
}

std::vector<std::string> texts(const json::Json& document) {
    std::vector<std::string> out;
    for (const auto& s : document["segments"]) out.push_back(s["text"]);
    return out;
}

} // namespace

TEST(OnDeviceTranscriber, TimeOutsFollowTheDuration) {
    // The known durations fit four times the length, held between 45 and 180 s: 5 s gives 20 and
    // is raised to 45, 20 s gives 80, 50 s gives 200 and is cut to 180. A missing, zero, negative
    // or NaN duration gives 120 s.
    const std::pair<std::optional<double>, std::chrono::milliseconds> single[] = {
        {5, 45s}, {20, 80s}, {50, 180s}, {55, 180s}, {std::nullopt, 120s}, {0, 120s}, {-3, 120s}, {NAN, 120s}};
    for (const auto& [duration, timeout] : single)
        EXPECT_EQ(OnDeviceTranscriber::singleRequestTimeout(duration), timeout) << duration.value_or(-1);
    // Windows fit the same factor with narrower limits, 30 to 150 s: 57 s would give 228 and is
    // cut to 150.
    EXPECT_EQ(OnDeviceTranscriber::windowTimeout(5), 30s);
    EXPECT_EQ(OnDeviceTranscriber::windowTimeout(20), 80s);
    EXPECT_EQ(OnDeviceTranscriber::windowTimeout(57), 150s);
}

TEST(OnDeviceTranscriber, ConvertsAndMergesRecognitionResults) {
    // Times are start and length in seconds. "a" runs from 1.5 to 2.5 ms, rounded to 2 and 3. "b"
    // lies wholly before zero, so both ends become 0. "c" has a negative length, so its end is
    // raised to its start.
    const auto converted = OnDeviceTranscriber::segments(
        {.segments = {{0.0015, 0.001, "a", 0.25f}, {-0.2, 0.1, "b", 1}, {1.0, -0.5, "c", 0}}});
    const std::vector<Segment> expected = {{2, 3, "a", 0.25}, {0, 0, "b", 1}, {1000, 1000, "c", 0}};
    EXPECT_EQ(converted, expected);

    // Both hypotheses hold a segment at 500 ms, and the later one wins. "early" is missing from
    // the later hypothesis but is kept, and "mid" is sorted in between by its start.
    const auto merged = OnDeviceTranscriber::mergeHypotheses(
        {{{100, 200, "early", 1}, {500, 600, "guess", 1}}, {{500, 650, "final", 1}, {300, 400, "mid", 1}}});
    const std::vector<Segment> mergedExpected = {
        {100, 200, "early", 1}, {300, 400, "mid", 1}, {500, 650, "final", 1}};
    EXPECT_EQ(merged, mergedExpected);
}

TEST(OnDeviceTranscriber, SingleRequestOutcomes) {
    const Error platformError("kAFAssistantErrorDomain", 1101, "Recognition failed");
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        std::vector<std::string> words;  // expected, or empty with `failure` set
        std::string failure;
        int requests;
    };
    // The retry rule in cases: an error before any word earns one more request, while words
    // already heard are returned despite an error or a time-out. A word in both the partial and
    // the final result appears once.
    const Case cases[] = {
        {"final result", {{{words({{0.5, "hello"}}, false), words({{0.5, "hello"}, {1, "there"}}, true)}}},
         {"hello", "there"}, "", 1},
        {"final without words", {{{words({}, true)}}}, {}, "", 1},
        {"partial words, then silence until the time-out", {{{words({{1, "kept"}}, false)}}}, {"kept"}, "", 1},
        {"error after partial words", {{{words({{1, "kept"}}, false)}, platformError}}, {"kept"}, "", 1},
        {"error, then success on the retry", {{{}, platformError}, {{words({{2, "second"}}, true)}}}, {"second"}, "", 2},
        {"two errors", {{{}, platformError}, {{}, Error("D", 7, "Second failure")}}, {},
         "Brimlark.OnDeviceTranscriber 0: Second failure", 2},
        {"time-out before any word, never retried", {{}}, {},
         "Brimlark.OnDeviceTranscriber 0: Transcription timed out — the recording may have no speech.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.engine->scripts.assign(c.scripts.begin(), c.scripts.end());
        // An empty failure means success, even with no expected words: for a single request, a
        // final result without words is a valid empty transcript.
        if (c.failure.empty()) {
            const auto document = transcribed(platform);
            EXPECT_EQ(texts(document), c.words);
            EXPECT_EQ(document["engine"], "apple-speech-on-device");
        } else {
            EXPECT_EQ(failure(platform), c.failure);
        }
        EXPECT_EQ(platform.engine->paths.size(), static_cast<std::size_t>(c.requests));
        // A pause comes between attempts, so one request expects none and two expect a single 500
        // ms pause.
        EXPECT_EQ(platform.pauses, std::vector<std::chrono::milliseconds>(c.requests - 1, 500ms));
    }
}

TEST(OnDeviceTranscriber, ChecksRecogniserPermissionAndAvailabilityInOrder) {
    FakePlatform unknownLocale;
    unknownLocale.engine->scripts = {{{words({{0, "hi"}}, true)}}};
    EXPECT_EQ(transcribed(unknownLocale, "xx_YY")["locale"], "xx_YY");  // the default recogniser, the given name

    FakePlatform noModel;
    noModel.hasDefault = false;
    // The first 20 characters cover the domain and code, which leaves the wording of the message
    // free.
    EXPECT_EQ(failure(noModel, "xx_YY").substr(0, 20), "kLSRErrorDomain 201:");

    FakePlatform serverOnly;
    serverOnly.engine->onDevice = false;
    // The message names the locale that was asked for, although the default recogniser was the one
    // examined.
    EXPECT_EQ(failure(serverOnly, "xx_YY"),
              "Brimlark.OnDeviceTranscriber 0: On-device transcription is not available for xx_YY.");

    FakePlatform denied;
    denied.status = SpeechAuthorizationStatus::denied;
    denied.engine->available = false;  // the permission is checked first
    EXPECT_EQ(failure(denied).substr(0, 33), "Brimlark.OnDeviceTranscriber 1: S");

    FakePlatform busy;
    busy.engine->available = false;
    EXPECT_EQ(failure(busy),
              "Brimlark.OnDeviceTranscriber 0: Speech recognition is not currently available right now.");
}

TEST(OnDeviceTranscriber, DurationDecidesBetweenOneRequestAndWindows) {
    // 55 s still counts as one request: nothing is sliced, and the time-out is that of a single
    // request.
    FakePlatform exactly55;
    exactly55.duration = 55;
    exactly55.engine->scripts = {{{words({{0, "one"}}, true)}}};
    transcribed(exactly55);
    EXPECT_EQ(exactly55.timeouts, std::vector<std::chrono::milliseconds>{180s});
    EXPECT_TRUE(exactly55.slices.empty());

    FakePlatform unknown;
    unknown.duration = std::nullopt;
    unknown.engine->scripts = {{{words({{0, "one"}}, true)}}};
    transcribed(unknown);
    EXPECT_EQ(unknown.timeouts, std::vector<std::chrono::milliseconds>{120s});

    FakePlatform longer;
    longer.duration = 55.5;
    longer.engine->scripts = {{{words({{0, "a"}}, true)}}, {{words({{0, "b"}}, true)}}};
    EXPECT_EQ(texts(transcribed(longer)), (std::vector<std::string>{"a", "b"}));
    // Windows start at 0 and 45 s, and here both reach the end of the recording: 55.5 s from the
    // first start, 55.5 - 45 = 10.5 s from the second.
    EXPECT_EQ(longer.slices, (std::vector<std::pair<double, double>>{{0, 55.5}, {45, 10.5}}));
}

TEST(OnDeviceTranscriber, WindowsSkipSlivers_KeepGoingPastFailures_AndLeaveNoFiles) {
    const Error platformError("D", 1, "broken");
    // 90.2 s: the window at 90 s is 0.2 s and skipped, so the one at 45 s is last and keeps its late words.
    FakePlatform sliver;
    sliver.duration = 90.2;
    // The first window keeps words that start before 45 s, so "first" at 44.9 stays and "overlap"
    // at 50 goes. In the second, "second" lands at 45 + 5 = 50 s and "late" at 45 + 45.1 = 90.1 s.
    sliver.engine->scripts = {{{words({{44.9, "first"}, {50, "overlap"}}, true)}},
                              {{words({{5, "second"}, {45.1, "late"}}, true)}}};
    const auto document = transcribed(sliver);
    EXPECT_EQ(texts(document), (std::vector<std::string>{"first", "second", "late"}));
    EXPECT_EQ(document["segments"][2]["startMs"].get<long long>(), 90100);
    // A slice is at most 57 s long, 12 s past the start of the next window. The second is cut
    // short by the end: 90.2 - 45 = 45.2 s.
    EXPECT_EQ(sliver.slices, (std::vector<std::pair<double, double>>{{0, 57}, {45, 45.2}}));
    EXPECT_EQ(sliver.timeouts, (std::vector<std::chrono::milliseconds>{150s, 150s}));
    EXPECT_TRUE(sliver.folder.entries().empty());

    // A failing middle window (both attempts) leaves a gap, not a failure.
    FakePlatform gap;
    gap.duration = 100;
    // Four scripts for three windows, because the middle one uses two: its first attempt and its
    // retry.
    gap.engine->scripts = {{{words({{1, "start"}}, true)}}, {{}, platformError}, {{}, platformError},
                           {{words({{2, "end"}}, true)}}};
    const auto gapped = transcribed(gap);
    EXPECT_EQ(texts(gapped), (std::vector<std::string>{"start", "end"}));
    // Times count from the start of the recording: 2 s into the window at 90 s gives 92000 ms.
    EXPECT_EQ(gapped["segments"][1]["startMs"].get<long long>(), 92000);
    EXPECT_TRUE(gap.folder.entries().empty());

    // No window with a word: the time-out message; a denied window ends it all.
    FakePlatform silent;
    silent.duration = 60;
    // Both windows finish normally but without words. Unlike a single request, which returns an
    // empty transcript, this ends in an error.
    silent.engine->scripts = {{{words({}, true)}}, {{words({}, true)}}};
    EXPECT_EQ(failure(silent),
              "Brimlark.OnDeviceTranscriber 0: Transcription timed out — the recording may have no speech.");
    EXPECT_TRUE(silent.folder.entries().empty());

    FakePlatform denied;
    denied.duration = 100;
    denied.engine->scripts = {{{}, TranscribeError::denied()}};
    EXPECT_EQ(failure(denied).substr(0, 31), "Brimlark.OnDeviceTranscriber 1:");
    // One request in total: a denial is neither retried nor followed by the next window.
    EXPECT_EQ(denied.engine->paths.size(), 1u);
    EXPECT_TRUE(denied.folder.entries().empty());
}

// An engine stuck where no cancel reaches does not hold the transcription once its time-out or a
// quit has settled the request: the caller gets the error at once and the engine is let go.
TEST(OnDeviceTranscriber, ATimeOutOrAQuitEndsTheTranscriptionWhileTheEngineIsStuck) {
    struct Case {
        const char* name;
        double duration;
        bool timeoutsFire;
        std::string failure;
    };
    const std::string timedOut =
        "Brimlark.OnDeviceTranscriber 0: Transcription timed out — the recording may have no speech.";
    // The 10 s recording takes the single-request path and the 100 s one the windows, so both are
    // tried with a stuck engine. The quit case turns the time-outs off, leaving the stop as the
    // one thing that can end the request.
    const Case cases[] = {
        {"one request times out", 10, true, timedOut},
        {"every window times out", 100, true, timedOut},
        {"a quit", 10, false, "Brimlark.OnDeviceTranscriber 2: The transcription was stopped because Brimlark quit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.duration = c.duration;
        platform.timeoutsFire = c.timeoutsFire;
        std::promise<void> gate;
        // Shared, because the engine thread of each window waits on the same gate.
        platform.engine->stuckUntil = gate.get_future().share();
        // Taken before the transcription starts, so that this thread and the engine do not touch
        // the promise's setup at the same time.
        auto started = platform.engine->started.get_future();
        std::stop_source quit;
        // Runs on its own thread so that the test can put a limit on the wait.
        auto transcription =
            std::async(std::launch::async, [&] { return failure(platform, "en_US", quit.get_token()); });
        if (!c.timeoutsFire) {
            // Makes the stop arrive while the engine is already stuck, not before the request has
            // begun.
            started.wait();
            quit.request_stop();
        }
        // A generous deadline says a hang; the gate then lets the stuck engine go so the test ends.
        const bool ended = transcription.wait_for(60s) == std::future_status::ready;
        gate.set_value();
        EXPECT_TRUE(ended) << "the transcription waited for the stuck engine";
        EXPECT_EQ(transcription.get(), c.failure);
        // The transcription has returned, so the list no longer grows. Waiting here keeps detached
        // engine threads from running on past the gate into later cases.
        for (auto& engineEnded : platform.engine->stuckEnded) engineEnded.wait();
    }
}

TEST(OnDeviceTranscriber, AQuitEndsTheAudioEncodingAndLeavesNoFile) {
    // The audio is encoded by a child process: a quit ends it rather than waiting for a long
    // recording's sound, and its temporary goes.
    TemporaryFolder folder;
    const std::filesystem::path movie = folder / "talk.mp4";
    // The tone gives the movie a sound track, which both exports need.
    brimlark::testing::makeTestMovie(movie, {.seconds = 3, .tones = {{440}}});
    const char* previous = std::getenv("TMPDIR");
    // Copied because a later setenv may invalidate the text getenv points to. The pointer itself
    // serves below just to tell whether the variable was set.
    const std::string kept = previous ? previous : "";
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    std::stop_source quit;
    // Stopped before either call, so both exports start with a token that already asks them to
    // end.
    quit.request_stop();
    EXPECT_THROW(TranscriptAudioExporter::exportM4A(movie.string(), quit.get_token()), Error);
    EXPECT_THROW(OnDeviceTranscriber::sliceAudioM4A(movie.string(), 0, 2, quit.get_token()), Error);
    // TMPDIR points at this folder, so a temporary left by either export would be listed beside
    // the movie.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"talk.mp4"}));
    // Unstopped, the same export is written.
    const std::string exported = TranscriptAudioExporter::exportM4A(movie.string());
    EXPECT_GT(std::filesystem::file_size(exported), 1000u);
    // The environment belongs to the whole process, so later tests need it back. A variable that
    // was not set is removed again, not left as an empty string.
    if (previous) ::setenv("TMPDIR", kept.c_str(), 1);
    else ::unsetenv("TMPDIR");
}
