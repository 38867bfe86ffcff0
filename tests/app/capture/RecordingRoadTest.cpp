// The recording road with a stand-in recorder: a shell script in the helper's
// development place (or as the fallback tool) that speaks the line protocol as
// each test needs, and leaves a movie made by the ffmpeg command.
#include "CaptureManagerFixture.h"

#include "app/core/PresentationStore.h"
#include "app/transcripts/OnDeviceTranscriber.h"
#include "app/transcripts/TranscriptStore.h"
#include "app/transcripts/TranscriptionsUnderWay.h"
#include "support/TestMovie.h"

#include <QTimer>

#include <fstream>
#include <sstream>

namespace brimlark::testing {
namespace {

// Drives a CaptureManager through recordings from start to saved capture, with a generated shell
// script as the recorder process. A recorder test writes its script first, builds the manager with
// makeRoadManager, starts with record and ends with finished, which waits until nothing is active
// or finalizing. The manager's services come from the fixture: a clock moved by hand, surfaces
// that log what they are shown, a preflight that passes or is held, and a transcriber with a
// prepared answer. The transcription tests skip the recorder and hand captures over directly, and
// the last test checks plain rules without a manager.
struct RoadSurfaces final : CaptureSurfaces {
    void showPreviewCard(const Capture& capture, CaptureManager&) override { cards.push_back(capture.path); }
    void showProcessing(const std::string& text) override { processing.push_back(text); }
    void closeCountdown() override { ++countdownsClosed; }
    std::vector<std::string> cards, processing;
    int countdownsClosed = 0;
};

// Holds the preflight's answer until the test gives it.
struct HeldPreflight final : RecordingPreflightCheck {
    // The callback is kept uncalled, so the preparation stays open after check returns. A later
    // check replaces it, so an earlier answer has to be given before the next start.
    void check(const RecordingOptions&, std::function<void(std::exception_ptr)> done) override { pending = std::move(done); }
    std::function<void(std::exception_ptr)> pending;
};

struct PassingPreflight final : RecordingPreflightCheck {
    // Answers inside the call with a null exception_ptr, which stands for success, so the manager
    // has to cope with done running before check has returned.
    void check(const RecordingOptions&, std::function<void(std::exception_ptr)> done) override { done(nullptr); }
};

// Chooses the parts installHelper puts in the script. With the defaults the script reports that it
// started, leaves its stdin unread, and on SIGINT writes the movie to the requested path and
// exits. ignoresStop wins over movedToSuffix when both are set.
struct FakeRecorder {
    bool sendsStarted = true;
    std::string answers = "none";  // "ok", "error" or "none" (stdin not read)
    bool ignoresStop = false;      // SIGINT does nothing; only SIGKILL ends it
    // Pasted between single quotes in the script, so it must hold no single quote itself. Left
    // empty, the health file still gets a lone newline.
    std::string health;            // written to the health path at the start
    // When set: SIGINT is ignored, as by a helper whose start-up has not yet
    // reached its own code, until this file exists; then it listens and starts.
    std::string startsAfter;
    // When set: at the stop the movie is finished at "<output stem><this>.mp4" instead, and a
    // "moved" line says so; `nameTaken` on it when `movedAsNameTaken`.
    std::string movedToSuffix;
    // Has an effect only together with movedToSuffix, since the plain stop sends no "moved" line.
    bool movedAsNameTaken = false;
};

// A file that is not there reads as empty text rather than throwing, so a comparison shows it as a
// mismatch.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The manager gets plain pointers to these members and callbacks that capture the fixture, so what
// a test changes in clock, transcriberAnswer or whileTranscribing takes effect at once. The
// preflight is different: it is picked when the manager is built.
class RecordingRoadTest : public CaptureManagerFixture {
protected:
    void SetUp() override {
        // The scripts copy this movie as their recording, so it has to be a real one for the saved
        // capture to validate. Its tone gives it the audio that the transcription tests need, in
        // contrast to their silent movie.
        makeTestMovie(home / "fixture.mp4", {.seconds = 1, .tones = {{440}}});
        std::filesystem::create_directories(home / "dev/src/bin");
    }
    void TearDown() override {
        // The scripts loop for ever, so a test that gave up halfway would leave one running.
        // SIGKILL ends those that ignore SIGINT too. The tool variable belongs to the whole
        // process and would otherwise lead later tests to this test's script.
        if (manager && manager->activeRecording()) manager->activeRecording()->process->sendSignal(SIGKILL);
        ::unsetenv(kScreenshotToolVariable);
    }

    // The stream is a temporary, so the file is flushed and closed before it is made executable.
    // Writing to the same path again replaces the former script, which lets a test install one
    // helper after another.
    void writeScript(const std::filesystem::path& path, const std::string& body) {
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // Assembles the script in the order a run needs: answer the capabilities question, read the
    // paths, write the health file, wait if asked to, set the SIGINT trap, start the command
    // reader, and then say "started". The trap has to come before "started": a test may stop the
    // recording as soon as it sees that line, and an untrapped SIGINT would end the shell with no
    // movie written.
    void installHelper(const FakeRecorder& fake) {
        const std::string movie = (home / "fixture.mp4").string();
        // A run with --capabilities prints its answer and exits before a path is read, so asking
        // leaves no files behind. Otherwise the loop picks out the values of --output and
        // --health-path and steps over arguments it does not know.
        std::string body =
            "if [ \"$1\" = --capabilities ]; then echo '{\"supportsMicrophoneSelection\":true,"
            "\"supportsScreenCaptureKitRecorder\":true,\"supportsSystemAudio\":true}'; exit 0; fi\n"
            "out=; health=\n"
            "while [ $# -gt 0 ]; do case \"$1\" in --output) out=$2; shift;; --health-path) health=$2; shift;; esac; "
            "shift; done\n"
            "printf '%s\\n' '" + fake.health + "' > \"$health\"\n";
        // The signal is ignored by the script itself, so the trap set further down can still
        // replace this one. A SIGINT that arrives during the wait is lost, not delivered later.
        if (!fake.startsAfter.empty())
            body += "trap '' INT\nwhile [ ! -e '" + fake.startsAfter + "' ]; do sleep 0.02; done\n";
        // SIGKILL cannot be trapped, so a recorder that ends that way must have its movie in place
        // from the start. The moved variant builds its name from the output path: /r/a.mp4 with
        // the suffix "-2" becomes /r/a-2.mp4, and the requested path stays empty. The plain
        // variant also kills the command reader, which shares the script's output and would hold
        // it open after the exit.
        if (fake.ignoresStop) body += "cp '" + movie + "' \"$out\"\ntrap '' INT\n";
        else if (!fake.movedToSuffix.empty())
            body += "trap 'moved=\"${out%.mp4}" + fake.movedToSuffix + ".mp4\"; echo \"{\\\"kind\\\":\\\"finishing\\\"}\"; "
                    "cp \"" + movie + "\" \"$moved\"; echo \"{\\\"kind\\\":\\\"moved\\\",\\\"path\\\":\\\"$moved\\\"" +
                    (fake.movedAsNameTaken ? ",\\\"nameTaken\\\":true" : "") + "}\"; exit 0' INT\n";
        else body += "trap 'kill $reader 2>/dev/null; echo \"{\\\"kind\\\":\\\"warning\\\",\\\"error\\\":\\\"Capture "
                     "stream hiccup\\\"}\"; echo \"{\\\"kind\\\":\\\"finishing\\\"}\"; cp \"" + movie +
                     "\" \"$out\"; exit 0' INT\n";
        // A shell gives a background job an empty stdin, so the real one is first copied to
        // descriptor 3 and handed to the reader from there. For each command line, sed takes out
        // the id and the answer returns it as commandID: a line with "id":"7" is answered with
        // "commandID":"7". For "error" the same answer carries an error text as well.
        if (fake.answers != "none") {
            const std::string extra = fake.answers == "error" ? ",\\\"error\\\":\\\"No microphone\\\"" : "";
            body += "exec 3<&0\n( while read -r line; do id=$(printf '%s' \"$line\" | sed 's/.*\"id\":\"\\([^\"]*\\)\".*/\\1/'); "
                    "echo \"{\\\"kind\\\":\\\"audioState\\\",\\\"commandID\\\":\\\"$id\\\"" + extra +
                    "}\"; done ) <&3 2>/dev/null &\nreader=$!\n";
        }
        if (fake.sendsStarted) body += "echo '{\"kind\":\"started\",\"wallClock\":1738314903.25}'\n";
        // A shell runs a trap only once its foreground command has ended, but a wait is broken off
        // by the signal. Sleeping in the background and waiting for it therefore lets a stop take
        // effect at once.
        body += "while :; do sleep 0.05 & wait $!; done\n";
        writeScript(home / "dev/src/bin/brimlark-recorder", body);
    }

    // Builds the settings store and the helper before the manager that refers to them. The time
    // limits are short real times, so that the watchdogs fire within a test; the long limit on a
    // recorder without progress is measured on the fixture's clock instead. A test that needs a
    // slow start passes a larger first-frame limit.
    CaptureManager& makeRoadManager(std::optional<std::filesystem::path> developmentRoot = std::nullopt,
                                    double firstFrameTimeLimit = 0.2) {
        store = std::make_unique<SettingsStore>(home / "data/brimlark", folders());
        // The resource folder is never created, which leaves the development root as the place
        // where the helper can be found. A root without a script thus leads to the fallback tool.
        helper = RecorderHelper(RecorderHelper::Configuration{.resourceFolder = home / "nowhere",
                                                              .developmentRoot = developmentRoot.value_or(home / "dev"),
                                                              .excludedWindowIds = [] { return std::vector<std::uint32_t>{}; }});
        manager = std::make_unique<CaptureManager>(
            *store, helper,
            CaptureManager::Services{.clipboard = &clipboard,
                                     .surfaces = &road,
                                     .notifications = &notifications,
                                     .permissions = &permissions,
                                     .now = [this] { return clock; },
                                     .home = home.path().string(),
                                     .preflight = preflight ? static_cast<RecordingPreflightCheck*>(preflight.get())
                                                            : &passingPreflight,
                                     .transcripts = &transcripts,
                                     .transcriptions = &runs,
                                     .transcribe = [this](std::string path, std::string, Guard guard,
                                                          std::function<void(Outcome<std::string>)> done) {
                                         // The path is logged and the hook run before the answer
                                         // is copied, so a hook can still change files or the
                                         // answer in the middle of a transcription. The answer is
                                         // posted to the main thread under the guard rather than
                                         // given inside this call.
                                         transcribed.push_back(path);
                                         if (whileTranscribing) whileTranscribing();
                                         postToMain(guard, [done, answer = transcriberAnswer] { done(answer); });
                                     },
                                     .cameraAvailable = [](const std::optional<std::string>&) { return false; },
                                     .firstFrameTimeLimit = firstFrameTimeLimit,
                                     .audioConfirmationTimeLimit = 0.3,
                                     .finalizationRecheckInterval = 0.05});
        manager->setDelegate(delegate);
        // The flag is true while a change waits for the recorder's confirmation, so a test waits
        // for a last entry whose flag is false.
        manager->audioStateHandler = [this](const RecordingAudioState& state, bool pending) {
            audioStates.push_back({state, pending});
        };
        manager->recordingStartedHandler = [this](const std::string& path) { started.push_back(path); };
        return *manager;
    }

    // Reads the store, so makeRoadManager has to come first. The webcam is switched off to keep
    // the recording to the screen and the two audio sources under test.
    RecordingOptions options(bool microphone, bool systemAudio) const {
        RecordingOptions o = RecordingOptions::from(store->settings(), RecordingSourceKind::screen);
        o.microphoneEnabled = microphone;
        o.systemAudioEnabled = systemAudio;
        o.webcamEnabled = false;
        return o;
    }

    // Starts a recording of a small area and waits for its recorder to run.
    std::string record(const RecordingOptions& o) {
        // The wait also ends on a failure, so a refused start does not use up the whole time
        // limit. A failure left over from an earlier round would end it too early, so a looping
        // test that expects failures clears the list first.
        manager->startAreaRecording({0, 0, 320, 240}, "area", o);
        EXPECT_TRUE(waitUntil([&] { return manager->activeRecording() || !delegate->failures.empty(); }));
        // An empty path means that no recording became active.
        return manager->activeRecording() ? manager->activeRecording()->path : "";
    }

    // Waits for the process to end and for the saving after it, since a recording can be inactive
    // while it is still being finalized. The result is null unless the newest capture has exactly
    // this path, which is how a test sees that nothing was saved. Use the pointer before the
    // recents change again.
    const Capture* finished(const std::string& path) {
        EXPECT_TRUE(waitUntil([&] { return !manager->activeRecording() && !manager->isFinalizingRecording(); }));
        const auto& recents = manager->recentCaptures();
        return !recents.empty() && recents.front().path == path ? &recents.front() : nullptr;
    }

    // Stands still unless a test adds to it, so minutes of silence can be played through without
    // waiting.
    Date clock = fixedNow();
    RoadSurfaces road;
    // Left null, the passing preflight is used. Set it before makeRoadManager; a later change does
    // not reach the manager.
    std::unique_ptr<HeldPreflight> preflight;
    PassingPreflight passingPreflight;
    TranscriptStore transcripts{notifications};
    TranscriptionsUnderWay runs{notifications};
    Outcome<std::string> transcriberAnswer = Outcome<std::string>::success(
        R"({"text":"hello there","segments":[{"text":"hello there","start":0,"end":1}]})");
    std::vector<std::string> transcribed;
    // Runs after the path is logged and before the answer is posted, which places a deletion or a
    // rename in the middle of a transcription.
    std::function<void()> whileTranscribing;
    std::vector<std::pair<RecordingAudioState, bool>> audioStates;
    // Grows over the recordings of a test. With more than one, compare the last entry with the
    // path or clear the list, or the wait ends on an old entry.
    std::vector<std::string> started;
};

TEST_F(RecordingRoadTest, HelperRecordingIsFencedToggledStoppedAndSavedWithItsSideFilesAndTranscript) {
    // The health line names the microphone alone. With both sources switched on, the system audio
    // therefore counts as silent and earns the warning expected below.
    installHelper({.answers = "ok", .health = R"({"event":"audio","source":"microphone"})"});
    makeRoadManager();
    AppSettings settings = store->settings();
    // Has to be set before the start of the recording, whose saved presentation is checked for
    // zoom at the end.
    settings.recordingAutoZoomEnabledRaw = true;
    store->setSettings(settings);
    const std::string path = record(options(true, true));
    ASSERT_TRUE(path.ends_with(".mp4"));
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
    EXPECT_EQ(started, std::vector<std::string>{path});

    // Messages of another recording change nothing.
    RecorderMessage stray{.kind = RecorderMessage::Kind::warning, .error = std::string("not ours")};
    // Were the path not compared, "not ours" would turn up in the exact list of warnings checked
    // after the stop.
    manager->handleRecorderMessage(stray, path + ".old.mp4");

    manager->setRecordedAudio(RecordedAudioSource::microphone, false);
    manager->setRecordedAudio(RecordedAudioSource::system, false);  // ignored: one request at a time
    // The request is pending until the script's reader returns its command id.
    ASSERT_TRUE(waitUntil([&] { return !audioStates.empty() && !audioStates.back().second; }));
    EXPECT_FALSE(audioStates.back().first.microphoneEnabled);
    // System audio is still on, and just one pending state was reported, so the second request was
    // dropped and not queued behind the first.
    EXPECT_TRUE(audioStates.back().first.systemEnabled);
    EXPECT_EQ(std::count_if(audioStates.begin(), audioStates.end(), [](const auto& s) { return s.second; }), 1);

    manager->stopRecording("test");
    manager->stopRecording("test");  // a second stop sends nothing more
    const Capture* capture = finished(path);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->contentType, "video/mp4");
    // The first warning came from the recorder during the stop, the second from reading its health
    // file afterwards, and they are kept in that order.
    EXPECT_EQ(capture->audioWarnings, (std::vector<std::string>{"Capture stream hiccup",
                                                                "System audio was enabled, but no audio samples were "
                                                                "detected."}));
    ASSERT_TRUE(capture->cursorDataPath);
    EXPECT_TRUE(std::filesystem::exists(*capture->cursorDataPath));
    EXPECT_TRUE(PresentationStore::shared().spec(path).zoom.enabled) << "auto zoom was on and the cursor recorded";
    EXPECT_GT(capture->size, 0);
    EXPECT_TRUE(delegate->failures.empty());
    EXPECT_EQ(std::count(road.processing.begin(), road.processing.end(), "Finishing recording…"), 2)
        << "once for the stop, once for the recorder's own finishing message";
    EXPECT_EQ(road.cards, std::vector<std::string>{path});
    // The health file stays on disk after the save, next to the warnings drawn from it.
    EXPECT_TRUE(std::filesystem::exists(manager->makeHealthPath(path)));

    // The transcript arrives after the capture is saved, so it needs a wait of its own; finished
    // does not cover it.
    ASSERT_TRUE(waitUntil([&] { return !manager->recentCaptures().front().transcriptPath.empty(); }));
    EXPECT_EQ(manager->recentCaptures().front().transcriptPath, TranscriptStore::transcriptURL(path).string());
    EXPECT_EQ(transcripts.transcript(path)->text, "hello there");
    EXPECT_EQ(manager->captureIndex().load().front().path, path);
}

// A recording whose movie its helper finished beside the path it was given: under the next free
// name because another recording had taken the path (two started in the same second), which is no
// mishap and says nothing; or where its file went after a rename, which is said.
TEST_F(RecordingRoadTest, AMovieGivenTheNextNameForATakenOneIsSavedThereWithoutAWarning) {
    struct Case {
        const char* name;
        bool nameTaken;
        std::string suffix;
        bool warned;
    };
    // The script does the same in both rounds apart from the suffix and the nameTaken mark, so the
    // mark alone has to decide whether a warning is given.
    for (const Case& c : {Case{"the name was taken", true, "-2", false}, Case{"the file was renamed", false, " kept", true}}) {
        SCOPED_TRACE(c.name);
        installHelper({.movedToSuffix = c.suffix, .movedAsNameTaken = c.nameTaken});
        makeRoadManager();
        const std::string path = record(options(false, false));
        ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
        // Without this the second round would take the first round's entry for its own start and
        // stop too soon.
        started.clear();
        manager->stopRecording("test");
        // Cuts the four characters of ".mp4" and puts the suffix before a new one, as the script
        // does: a.mp4 becomes a-2.mp4 or "a kept.mp4". The capture has to be saved under this
        // name, not the one first asked for.
        const std::string moved = path.substr(0, path.size() - 4) + c.suffix + ".mp4";
        const Capture* capture = finished(moved);
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->audioWarnings,
                  c.warned ? std::vector<std::string>{kRecordingFileRestoredWarning + moved} : std::vector<std::string>{});
        EXPECT_TRUE(delegate->failures.empty());
    }
}

TEST_F(RecordingRoadTest, AudioAnswersThatFailOrNeverComeAreReported) {
    struct Case {
        std::string answers;
        std::string title;
        bool stillRecording;
    };
    // An "error" answer is a definite refusal, so the recording goes on with its audio as it was.
    // With "none" the confirmation limit of 0.3 s runs out and the manager stops the recording,
    // since it cannot know what is being captured.
    for (const Case& c : {Case{"error", "Audio input unavailable", true}, Case{"none", "Audio control unavailable", false}}) {
        SCOPED_TRACE(c.answers);
        // Both lists are shared by the rounds: an old failure would end the waits at once and be
        // read as the new one.
        delegate->failures.clear();
        audioStates.clear();
        installHelper({.answers = c.answers});
        makeRoadManager();
        const std::string path = record(options(true, false));
        ASSERT_TRUE(waitUntil([&] { return !started.empty() && started.back() == path; }));
        manager->setRecordedAudio(RecordedAudioSource::microphone, false);
        ASSERT_TRUE(waitUntil([&] { return !delegate->failures.empty(); }));
        EXPECT_EQ(delegate->failures.front().first, c.title);
        EXPECT_TRUE(audioStates.back().first.microphoneEnabled) << "the state is unchanged";
        // The recording is still active when the failure is reported; in the unconfirmed case its
        // stop has been requested but not yet finished.
        EXPECT_EQ(!manager->activeRecording()->stopRequested, c.stillRecording);
        if (!c.stillRecording) {
            EXPECT_EQ(delegate->failures.front().second,
                      "The recorder did not confirm the audio change. Recording has been stopped to avoid capturing "
                      "unintended audio.");
        }
        // The first stop in the "error" round and a repeated one in the "none" round, where it
        // must not disturb the stop already under way.
        manager->stopRecording("test");
        ASSERT_NE(finished(path), nullptr) << "the recording is still saved";
    }
}

TEST_F(RecordingRoadTest, WatchdogsStopASilentRecorderAndKillOneThatStopsAnswering) {
    // No first frame: stopped by the first-frame watchdog, saved with its warning.
    installHelper({.sendsStarted = false});
    // No stop is sent by the test here. The first-frame limit of 0.2 s runs out and the manager
    // stops the recorder itself.
    makeRoadManager();
    std::string path = record(options(false, false));
    const Capture* capture = finished(path);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->audioWarnings.front(), kNoFirstFrameWarning);
    EXPECT_FALSE(capture->cursorDataPath) << "no side tracks without a first frame";
    EXPECT_FALSE(std::filesystem::exists(PresentationStore::presentationURL(path))) << "nothing to zoom without a cursor";

    // A recorder that ignores SIGINT is killed once 120 s pass without progress;
    // a heartbeat before that keeps it alive.
    installHelper({.ignoresStop = true});
    // The same manager starts a second recording, which runs the script just written over the
    // first one.
    path = record(options(false, false));
    ASSERT_TRUE(waitUntil([&] { return !started.empty() && started.back() == path; }));
    const pid_t pid = manager->activeRecording()->process->processIdentifier();
    manager->stopRecording("test");
    // The limit counts from the last progress, not from the stop. With the stop at 0 s and the
    // heartbeat at 100 s, the check at 200 s finds 100 s of silence, below 120, and lets the
    // recorder run. Another 21 s make 121, and the next periodic recheck kills it.
    clock += std::chrono::seconds(100);
    manager->handleRecorderMessage({.kind = RecorderMessage::Kind::heartbeat}, path);
    clock += std::chrono::seconds(100);
    manager->checkRecordingFinalization(pid, path);
    EXPECT_TRUE(manager->activeRecording()->process->isRunning());
    manager->checkRecordingFinalization(pid + 1, path);  // another recorder's check does nothing
    clock += std::chrono::seconds(21);
    capture = finished(path);
    ASSERT_NE(capture, nullptr);
    // The movie could still be saved because this script copied it before it said "started". The
    // kill adds both warnings, the reason first.
    EXPECT_EQ(capture->audioWarnings, (std::vector<std::string>{kUnresponsiveRecorderWarning, kInterruptedRecordingWarning}));
}

TEST_F(RecordingRoadTest, AStopBeforeTheHelpersFirstLineIsHeldUntilIt) {
    // Stopped while the helper still starts up, with SIGINT ignored (a script's
    // background job): sent then, the stop would be lost and the run go on.
    const auto go = home / "go";
    installHelper({.startsAfter = go.string()});
    makeRoadManager(std::nullopt, 3600);  // no first-frame watchdog during the test
    const std::string path = record(options(false, false));
    ASSERT_FALSE(path.empty());
    // The script is still waiting for its file and ignores SIGINT, so the manager has to remember
    // this stop and send it once "started" arrives.
    manager->stopRecording("test");
    // Creates an empty file, whose existence is all the script looks for. The braces matter: with
    // parentheses this would declare a variable named go.
    std::ofstream{go};
    const Capture* capture = finished(path);
    EXPECT_NE(capture, nullptr) << "the stop reached the helper after its first line";
}

TEST_F(RecordingRoadTest, WithoutTheHelperTheFallbackToolRecordsAMovAndCannotConfirmToggles) {
    const auto tool = home / "fake-screencapture";
    // Notes its arguments one per line for the check at the end. The empty loop leaves the last
    // argument in "last", which is the movie's path, and the trap writes the movie there.
    writeScript(tool, "printf '%s\\n' \"$@\" > '" + (home / "arguments").string() + "'\n"
                      "for last; do :; done\n"
                      "trap 'cp \"" + (home / "fixture.mp4").string() + "\" \"$last\"; exit 0' INT\n"
                      "while :; do sleep 0.05 & wait $!; done\n");
    ::setenv(kScreenshotToolVariable, tool.c_str(), 1);
    // The development root holds no helper, so the manager turns to the tool named by the
    // environment variable set above.
    makeRoadManager(home / "no-helper");
    const std::string path = record(options(true, true));
    ASSERT_TRUE(path.ends_with(".mov"));
    // Checked without a wait: the tool sends no "started" line, so the manager reports the start
    // on its own.
    EXPECT_EQ(started, std::vector<std::string>{path}) << "side recorders start at launch";
    // The tool has no way to confirm a change, so the request is reported as a failure and also
    // ends the recording. That is why finished returns although this test never calls
    // stopRecording.
    manager->setRecordedAudio(RecordedAudioSource::microphone, false);
    const Capture* capture = finished(path);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->contentType, "video/quicktime");
    EXPECT_TRUE(capture->audioWarnings.empty()) << "the fallback writes no health file";
    EXPECT_EQ(delegate->failures.front().first, "Audio control unavailable");
    // The microphone adds "-g", while system audio adds nothing although it was switched on.
    EXPECT_EQ(readFile(home / "arguments"), "-x\n-v\n-R\n0,0,320,240\n-g\n" + path + "\n");
}

TEST_F(RecordingRoadTest, AMovieThatDoesNotValidateKeepsItsFilesAndIsReportedForRecovery) {
    installHelper({.ignoresStop = true});
    makeRoadManager();
    const std::string path = record(options(false, false));
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
    // The script copies its movie before it says "started", so after that wait the copy cannot
    // overwrite this text.
    std::ofstream(path, std::ios::trunc) << "not a movie";
    // Ends the recorder without a stop request, as a crash would, and gives it no chance to write
    // anything more.
    manager->activeRecording()->process->sendSignal(SIGKILL);
    EXPECT_EQ(finished(path), nullptr);
    ASSERT_EQ(delegate->failures.size(), 1u);
    EXPECT_EQ(delegate->failures[0].first, "Recording Failed");
    // Only the beginning is compared, since the reason that follows depends on how the movie
    // failed to validate.
    EXPECT_TRUE(delegate->failures[0].second.starts_with(
        "The recording needs recovery. Its original files have been kept at " + path + ". "));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path).replace_extension(".cursor.json")));
}

// A recording is saved when its cursor's side file cannot be written, and its card says so.
TEST_F(RecordingRoadTest, ACursorFileThatCannotBeWrittenIsSaid) {
    installHelper({});
    makeRoadManager();
    const std::string path = record(options(false, false));
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
    const auto cursorFile = std::filesystem::path(path).replace_extension(".cursor.json");
    // The folder is made while the recording runs, before the stop. Having an entry of its own, it
    // cannot be replaced as an empty folder could.
    std::filesystem::create_directories(cursorFile / "taken");  // nothing renames a file over a folder
    manager->stopRecording("test");
    const Capture* capture = finished(path);
    ASSERT_NE(capture, nullptr);
    EXPECT_FALSE(capture->cursorDataPath);
    // The plain script also sends its "hiccup" warning at the stop, so the wanted one is searched
    // for instead of comparing the whole list.
    const auto said = std::find_if(capture->audioWarnings.begin(), capture->audioWarnings.end(),
                                   [](const std::string& warning) { return warning.starts_with(kCursorNotSavedWarning); });
    ASSERT_NE(said, capture->audioWarnings.end()) << ::testing::PrintToString(capture->audioWarnings);
    EXPECT_NE(said->find(cursorFile.string()), std::string::npos) << *said;
}

TEST_F(RecordingRoadTest, PreparationIsFencedByItsToken) {
    // Set before the manager is built, since that is when the choice between this and the passing
    // preflight is made.
    preflight = std::make_unique<HeldPreflight>();
    installHelper({});
    makeRoadManager();
    int ended = 0;
    manager->recordingEndedHandler = [&] { ++ended; };

    // A stop during the preflight cancels it: a late success starts nothing.
    manager->startAreaRecording({0, 0, 320, 240}, "area", options(false, false));
    EXPECT_TRUE(manager->isPreparingRecording());
    // A start that is still being prepared already counts as a recording, so this one is refused
    // while the first keeps its turn.
    manager->startAreaRecording({0, 0, 320, 240}, "area", options(false, false));
    EXPECT_EQ(delegate->failures.back(), (std::pair<std::string, std::string>{"Recording Active",
                                                                             "A recording is already in progress."}));
    manager->stopRecording("test");
    EXPECT_FALSE(manager->isPreparingRecording());
    // The answer belongs to the cancelled preparation, whose token no longer counts, so a success
    // must not bring a recorder to life.
    preflight->pending(nullptr);
    EXPECT_FALSE(manager->isPreparingRecording());
    EXPECT_FALSE(manager->activeRecording());

    // A preflight failure ends the preparation and reports it.
    delegate->failures.clear();
    manager->startAreaRecording({0, 0, 320, 240}, "area", options(false, false));
    preflight->pending(std::make_exception_ptr(Error("Brimlark.Permissions", 1, "Microphone access is off.")));
    EXPECT_EQ(delegate->failures, (std::vector<std::pair<std::string, std::string>>{{"Recording Failed",
                                                                                      "Microphone access is off."}}));
    // The counter is not reset between the two parts, so the cancelled and the failed preparation
    // together make one call.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(manager->isPreparingRecording());
}

TEST_F(RecordingRoadTest, TerminationStopsFinishesAndSavesBeforeItCompletes) {
    installHelper({});
    makeRoadManager();
    const std::string path = record(options(false, false));
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
    bool done = false;
    // No stop is requested beforehand; the termination does that itself. The capture is checked
    // right after the callback without another wait, so it has to be saved before done is called.
    manager->terminateRecordingRoad([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(manager->recentCaptures().front().path, path);
    EXPECT_FALSE(manager->isFinalizingRecording());

    bool idleDone = false;
    // With nothing to stop the callback must still come, or quitting would wait for ever.
    manager->terminateRecordingRoad([&] { idleDone = true; });
    EXPECT_TRUE(waitUntil([&] { return idleDone; }));
}

TEST_F(RecordingRoadTest, AutomaticTranscriptionStoresFailuresAndAsksForSettingsOnlyWhenSpeechIsOff) {
    makeRoadManager();
    const auto folder = home / "take";
    std::filesystem::create_directories(folder);
    makeTestMovie(folder / "silent.mp4", {.seconds = 1});
    std::filesystem::copy_file(home / "fixture.mp4", folder / "spoken.mp4");
    std::filesystem::copy_file(home / "fixture.mp4", folder / "existing.mp4");
    // The content is no usable transcript. The existence of the file is enough for the recording
    // to count as transcribed.
    std::ofstream(folder / "existing.transcript.json") << "{}";

    // Takes the place of the fixture's delegate to log the requests for the speech settings, with
    // the message each one carried.
    struct Settings final : CaptureManagerDelegate {
        void captureManagerDidChangeState(CaptureManager&) override {}
        void captureManagerDidFail(CaptureManager&, const std::string&, const std::string&) override {}
        void captureManagerNeedsLocalTranscriptionSettings(CaptureManager&, const Capture&, const std::string& m) override {
            asked.push_back(m);
        }
        std::vector<std::string> asked;
    };
    const auto settingsDelegate = std::make_shared<Settings>();
    manager->setDelegate(settingsDelegate);

    struct Case {
        std::string file;
        std::optional<Error> transcriberError;
        std::string errorMessage;  // empty: a transcript with text
        bool pathSet;
        bool asked;
    };
    // Recognized by its domain and code. The other transcriber error in the table has neither and
    // must not lead to the settings.
    const Error speechOff(kSpeechSettingsErrorDomain, kSpeechSettingsErrorCode, "Speech recognition is off");
    // For the silent movie the transcriber is set to succeed, so the expected message has to come
    // from finding no audio and not from the transcriber. An error is stored in the side file but
    // leaves the capture's transcript path empty.
    const Case cases[] = {
        {"existing.mp4", std::nullopt, "", true, false},
        {"silent.mp4", std::nullopt, kNoAudioToTranscribeMessage, false, false},
        {"spoken.mp4", Error("Brimlark.OnDeviceTranscriber", 0, "Engine broke"), "Engine broke", false, false},
        {"spoken.mp4", speechOff, "", false, true},
        {"spoken.mp4", std::nullopt, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.errorMessage);
        const std::string path = (folder / c.file).string();
        // The spoken movie is used by three cases. A side file left by the one before would end
        // the wait below at once and keep the new transcription from starting.
        if (c.file != "existing.mp4") std::filesystem::remove(TranscriptStore::transcriptURL(path));
        Capture capture{.kind = CaptureKind::recording, .path = path, .fileName = c.file};
        manager->addRecent(capture);
        transcriberAnswer = c.transcriberError
                                ? Outcome<std::string>::failure(std::make_exception_ptr(*c.transcriberError))
                                : Outcome<std::string>::success(R"({"text":"hi","segments":[]})");
        settingsDelegate->asked.clear();
        manager->beginAutomaticTranscriptionIfNeeded(capture);
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(TranscriptStore::transcriptURL(path)); }));
        // The side file can appear before the work around it has ended. Draining the pool and then
        // running the posted events lets the update of the capture and the question about settings
        // arrive before they are checked.
        WorkerPool::shared().waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(!manager->recentCaptures().front().transcriptPath.empty(), c.pathSet);
        EXPECT_EQ(settingsDelegate->asked.size(), c.asked ? 1u : 0u);
        // This case keeps its "{}" file, which holds no text or error to compare.
        if (c.file == "existing.mp4") continue;
        const auto document = transcripts.transcript(path);
        ASSERT_TRUE(document);
        if (!c.errorMessage.empty()) {
            EXPECT_EQ(document->errorMessage, c.errorMessage);
        }
        if (c.asked) {
            EXPECT_EQ(document->errorMessage, settingsDelegate->asked.front());
        }
    }
    // A screenshot passes through without a side file, not even one that records a failure.
    manager->beginAutomaticTranscriptionIfNeeded({.kind = CaptureKind::screenshot, .path = (folder / "a.png").string()});
    EXPECT_FALSE(std::filesystem::exists(folder / "a.transcript.json"));
}

// While its transcription runs the recording counts as being transcribed (an open review window
// shows it in the making), and a second start of the same recording transcribes nothing.
TEST_F(RecordingRoadTest, ARecordingIsMarkedWhileItsOneTranscriptionRuns) {
    makeRoadManager();
    const auto folder = home / "marked";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(home / "fixture.mp4", folder / "spoken.mp4");
    const Capture capture{.kind = CaptureKind::recording, .path = (folder / "spoken.mp4").string(),
                          .fileName = "spoken.mp4"};
    manager->addRecent(capture);
    std::vector<bool> markedWhileTranscribing;
    // Gets one entry per call of the transcriber, so its length shows how often that ran and its
    // value whether the mark was set at the time.
    whileTranscribing = [&] { markedWhileTranscribing.push_back(runs.contains(capture.path)); };
    manager->beginAutomaticTranscriptionIfNeeded(capture);
    // The mark is set by the time the call returns, which is what lets the second start below be
    // recognized and dropped.
    EXPECT_TRUE(runs.contains(capture.path));
    manager->beginAutomaticTranscriptionIfNeeded(capture);
    ASSERT_TRUE(waitUntil([&] { return !runs.contains(capture.path); }));
    // Checked as soon as the mark is gone, so the side file has to be written before the mark is
    // removed.
    EXPECT_TRUE(std::filesystem::exists(TranscriptStore::transcriptURL(capture.path)));
    EXPECT_EQ(markedWhileTranscribing, std::vector<bool>{true});
}

// A side file that cannot be written (a full disk, its folder gone) still ends the
// transcription: whoever waits for the side file would otherwise wait for ever.
TEST_F(RecordingRoadTest, TranscriptionEndsEvenWhenNoSideFileCanBeWritten) {
    makeRoadManager();
    std::vector<std::string> ends;  // per end: "" for a side file written, else why none was
    // Reading a failed outcome throws its error, which is logged by its text. A reported success
    // is checked against the disk, so a path without a file does not pass as written.
    manager->transcriptionEndedHandler = [&](const std::string&, Outcome<std::filesystem::path> outcome) {
        try {
            ends.push_back(std::filesystem::exists(outcome.get()) ? "" : "reported written, but absent");
        } catch (const std::exception& error) {
            ends.push_back(error.what());
        }
    };
    const auto folder = home / "take";
    const struct {
        const char* name;
        bool folderAtStart, folderGoesWhileTranscribing;
    } cases[] = {
        {"the folder is there throughout", true, false},
        {"the folder is gone from the start", false, false},
        {"the folder goes while transcribing", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ends.clear();
        // Each round starts without the folder, and thus without the movie or transcript of the
        // round before.
        std::filesystem::remove_all(folder);
        if (c.folderAtStart) {
            std::filesystem::create_directories(folder);
            std::filesystem::copy_file(home / "fixture.mp4", folder / "spoken.mp4");
        }
        whileTranscribing = [&] {
            if (c.folderGoesWhileTranscribing) std::filesystem::remove_all(folder);
        };
        const Capture capture{.kind = CaptureKind::recording, .path = (folder / "spoken.mp4").string(),
                              .fileName = "spoken.mp4"};
        manager->addRecent(capture);
        manager->beginAutomaticTranscriptionIfNeeded(capture);
        ASSERT_TRUE(waitUntil([&] { return !ends.empty(); }));
        if (c.folderAtStart && !c.folderGoesWhileTranscribing) {
            EXPECT_EQ(ends.front(), "");
        } else {
            EXPECT_EQ(ends.front(), "“spoken.mp4” was moved or deleted, so its transcript was not saved.");
        }
        // Lets a late second report arrive before the count is checked: the end has to be told
        // exactly once, even when the side file cannot be written.
        WorkerPool::shared().waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(ends.size(), 1u);
    }
}

// A recording deleted (its movie to the Trash first, then its side files) or renamed while it is
// transcribed in this process: the transcription ends, says why, and leaves no transcript under
// the old name, where a later recording or rename of that name would read it as its own.
TEST_F(RecordingRoadTest, ATranscriptionThatEndsAfterItsRecordingWentWritesNothing) {
    makeRoadManager();
    std::vector<std::string> ends;
    manager->transcriptionEndedHandler = [&](const std::string&, Outcome<std::filesystem::path> outcome) {
        try {
            ends.push_back("written at " + outcome.get().string());
        } catch (const std::exception& error) {
            ends.push_back(error.what());
        }
    };
    const auto folder = home / "gone";
    const auto trash = home / "trash";
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "renamed");
        ends.clear();
        // Both folders are made anew, so the listing at the end shows what this round left and the
        // move to the trash meets no older file.
        for (const auto& made : {folder, trash}) {
            std::filesystem::remove_all(made);
            std::filesystem::create_directories(made);
        }
        std::filesystem::copy_file(home / "fixture.mp4", folder / "take.mp4");
        const Capture capture{.kind = CaptureKind::recording, .path = (folder / "take.mp4").string(),
                              .fileName = "take.mp4"};
        manager->addRecent(capture);
        whileTranscribing = [&] {
            if (deleted) {
                // The mover passed in does the actual move, here a rename into a folder of the
                // test, and returns true to say that the movie went.
                EXPECT_TRUE(manager->moveCaptureToTrash(capture.path, [&](const std::string& path) {
                    std::filesystem::rename(path, trash / std::filesystem::path(path).filename());
                    return true;
                }).trashed);
            } else {
                // The new name is given without an extension; the movie's own is kept, which makes
                // "Team demo.mp4".
                EXPECT_TRUE(manager->renameCapture(capture.path, "Team demo"));
            }
        };
        manager->beginAutomaticTranscriptionIfNeeded(capture);
        ASSERT_TRUE(waitUntil([&] { return !ends.empty(); }));
        WorkerPool::shared().waitForDone();
        QCoreApplication::processEvents();
        // The message names the file as it was when the transcription began, after a rename too.
        EXPECT_EQ(ends, std::vector<std::string>{"“take.mp4” was moved or deleted, so its transcript was not saved."});
        // The exact listing rules out a transcript under either name: a deletion leaves the folder
        // empty, a rename leaves just the movie.
        EXPECT_EQ(home.entries(folder), deleted ? std::vector<std::string>{} : std::vector<std::string>{"Team demo.mp4"});
    }
}

TEST(RecordingRoadRules, FallbackArgumentsAndHealthWarnings) {
    RecordingOptions o;
    o.microphoneEnabled = true;
    // Coordinates lose their fraction toward zero: 10.9 becomes 10 and -3.5 becomes -3, where
    // rounding down would give -4. The size 1279.9 by 720.2 becomes 1279 by 720.
    EXPECT_EQ(CaptureManager::fallbackRecordingArguments("/r/a.mov", {10.9, -3.5, 1279.9, 720.2}, o),
              (std::vector<std::string>{"-x", "-v", "-R", "10,-3,1279,720", "-g", "/r/a.mov"}));
    o.microphoneEnabled = false;
    o.systemAudioEnabled = true;
    EXPECT_EQ(CaptureManager::fallbackRecordingArguments("/r/a.mov", {0, 0, 8, 8}, o),
              (std::vector<std::string>{"-x", "-v", "-R", "0,0,8,8", "/r/a.mov"}));

    const TemporaryFolder folder("health");
    const auto health = folder / "a.health.jsonl";
    const std::string system = "System audio was enabled, but no audio samples were detected.";
    const std::string microphone = "Microphone audio was enabled, but no audio samples were detected.";
    struct Case {
        std::optional<std::string> content;  // none: no file
        bool systemOn, microphoneOn;
        std::vector<std::string> expected;
    };
    // A source counts as heard when a line names it or sets its own flag. Without a line that can
    // be read (no file, an empty one, or bytes that are not JSON) there is nothing to judge by and
    // no warning. A readable line that mentions neither source warns of each one switched on,
    // system audio first.
    const Case cases[] = {
        {std::nullopt, true, true, {}},
        {"", true, true, {}},
        {R"({"source":"microphone"})", true, true, {system}},
        {R"({"hasSystemAudioSamples":true})", true, true, {microphone}},
        {R"({"hasMicrophoneSamples":true,"source":"system"})", true, true, {}},
        {R"({"event":"start"})", true, true, {system, microphone}},
        {R"({"event":"start"})", false, false, {}},
        {"\xff\xfe", true, true, {}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(health);
        // No content leaves the file absent, while an empty string creates an empty file, so the
        // two cases stay distinct.
        if (c.content) std::ofstream(health) << *c.content;
        RecordingOptions options;
        options.systemAudioEnabled = c.systemOn;
        options.microphoneEnabled = c.microphoneOn;
        EXPECT_EQ(CaptureManager::readHealthWarnings(health.string(), options), c.expected) << c.content.value_or("(none)");
    }
    // System audio is still on in these options, so the empty result comes from the missing path
    // and not from the switches.
    EXPECT_TRUE(CaptureManager::readHealthWarnings("", o).empty());
}

} // namespace
} // namespace brimlark::testing
