// brimlark-dev record --seconds S [--microphone] [--system-audio] [--toggle-microphone-at T]
//                              records the display under the pointer through the capture manager (the helper,
//                              found beside the tool or in the checkout it was built from, from whatever folder
//                              it is run; or the fallback tool without one, which is said), turns the microphone
//                              off at T s, stops through the termination path, prints the paths it wrote once the movie is saved, then waits
//                              for the transcript and prints its path. A helper that ends on its own ends the
//                              run early (status 1), with what was saved of its take.
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/core/SettingsStore.h"
#include "app/core/SharedUtilities.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/transcripts/TranscriptStore.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>

using namespace brimlark;

namespace {
struct RecordRun {
    double seconds = 0;
    bool microphone = false;
    bool systemAudio = false;
    std::optional<double> toggleMicrophoneAt;
};

std::optional<RecordRun> recordRun(int argc, char** argv) {
    RecordRun run;
    bool haveSeconds = false;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--microphone") run.microphone = true;
        else if (name == "--system-audio") run.systemAudio = true;
        else if ((name == "--seconds" || name == "--toggle-microphone-at") && i + 1 < argc) {
            const auto value = dev::secondsFrom(argv[++i], /*zeroAllowed=*/true);
            if (!value) return std::nullopt;
            if (name == "--seconds") {
                run.seconds = *value;
                haveSeconds = true;
            } else {
                run.toggleMicrophoneAt = value;
            }
        } else {
            return std::nullopt;
        }
    }
    if (!haveSeconds || run.seconds <= 0) return std::nullopt;
    return run;
}

// The helper as the application finds it, beside this executable first, then the development
// build's, looked for in the checkout this tool was built from rather than the current folder:
// the tool is run from anywhere.
const std::filesystem::path kCheckout = BRIMLARK_CHECKOUT_DIR;

RecorderHelper::Configuration helperLookUp() {
    RecorderHelper::Configuration configuration;
    configuration.developmentRoot = kCheckout;
    return configuration;
}

// Says why the movie is not the helper's when the capture manager fell back to another tool.
void sayWhenNotTheHelper(const RecorderHelper& helper, const std::string& executable) {
    const auto found = helper.helperURL();
    if (found && std::filesystem::path(executable) == *found) return;
    std::cerr << "Not recording with the recorder helper: ";
    if (found)
        std::cerr << "it did not say it can record here (" << found->string() << " --capabilities)";
    else
        std::cerr << "there is none at " << (RecorderHelper::applicationFolder() / kRecorderHelperName).string()
                  << " or " << (kCheckout / kRecorderHelperDevelopmentPath).string()
                  << " (scripts/build-native.sh builds it)";
    std::cerr << ". The fallback tool " << std::filesystem::path(executable).filename().string()
              << " records instead, as a .mov.\n";
}

int recordDisplay(const RecordRun& run) {
    SettingsStore settings;
    RecorderHelper helper(helperLookUp());
    CaptureManager manager(settings, helper);
    const auto delegate = std::make_shared<dev::PrintingDelegate>();
    manager.setDelegate(delegate);
    manager.audioStateHandler = [](const RecordingAudioState& state, bool pending) {
        if (!pending)
            std::cerr << "Audio: microphone " << (state.microphoneEnabled ? "on" : "off") << ", system audio "
                      << (state.systemEnabled ? "on" : "off") << "\n";
    };
    RecordingOptions options = RecordingOptions::from(settings.settings(), RecordingSourceKind::screen);
    options.microphoneEnabled = run.microphone;
    options.systemAudioEnabled = run.systemAudio;
    options.webcamEnabled = false;

    // The seconds and the toggle count from the first frame, as a user's clicks on the HUD would: on a
    // slow start the helper is not recording yet when its process has been launched.
    bool started = false;
    manager.recordingStartedHandler = [&](const std::string&) {
        started = true;
        if (run.toggleMicrophoneAt)
            QTimer::singleShot(int(*run.toggleMicrophoneAt * 1000), &manager,
                               [&manager] { manager.setRecordedAudio(RecordedAudioSource::microphone, false); });
    };
    manager.startFullScreenRecording(options);
    dev::waitUntil([&] { return manager.activeRecording() || delegate->failed || !manager.isPreparingRecording(); });
    if (!manager.activeRecording()) {
        std::cerr << "No recording started.\n";
        return 1;
    }
    const std::string path = manager.activeRecording()->path;
    const std::string healthPath = manager.activeRecording()->healthPath;
    std::cerr << "Recording " << path << " with " << manager.activeRecording()->process->executable() << "\n";
    sayWhenNotTheHelper(helper, manager.activeRecording()->process->executable());
    // Saved where the movie is when the recording ends: elsewhere than it began when its
    // folder was renamed or deleted meanwhile.
    std::string savedPath = path;
    manager.recordingFinishedHandler = [&](const Capture& capture, const std::optional<RecordingIntent>&) {
        savedPath = capture.path;
    };
    // The manager transcribes the saved recording; the wait ends with the side file, or
    // with why none could be written.
    std::map<std::string, Outcome<std::filesystem::path>> transcriptions;
    manager.transcriptionEndedHandler = [&](const std::string& recording, Outcome<std::filesystem::path> outcome) {
        transcriptions.insert_or_assign(recording, std::move(outcome));
    };
    dev::waitUntil([&] { return started || !manager.activeRecording(); });
    if (!started) {
        std::cerr << "The recording did not start.\n";
        return 1;
    }
    bool finished = false;
    QTimer stopAtTheEnd;
    stopAtTheEnd.setSingleShot(true);
    QObject::connect(&stopAtTheEnd, &QTimer::timeout, &manager,
                     [&] { manager.terminateRecordingRoad([&finished] { finished = true; }); });
    stopAtTheEnd.start(int(run.seconds * 1000));
    const auto recordingStartedAt = std::chrono::steady_clock::now();
    // A helper that ends on its own (killed, crashed) ends the recording there and then: the run
    // ends with it, once its take is saved, instead of waiting out the seconds asked for.
    const auto endedEarly = [&] {
        return !manager.activeRecording() && !manager.isFinalizingRecording() && stopAtTheEnd.isActive();
    };
    dev::waitUntil([&] { return finished || endedEarly(); });
    const bool early = !finished;
    if (early) {
        stopAtTheEnd.stop();
        const std::chrono::duration<double> lasted = std::chrono::steady_clock::now() - recordingStartedAt;
        std::cerr << "The recording ended after " << std::fixed << std::setprecision(1) << lasted.count()
                  << " s of the " << run.seconds << " s asked for: the recorder helper ended on its own.\n";
    }

    const auto findSaved = [&] {
        return std::find_if(manager.recentCaptures().begin(), manager.recentCaptures().end(),
                            [&](const Capture& capture) { return capture.path == savedPath; });
    };
    const auto saved = findSaved();
    if (saved == manager.recentCaptures().end()) {
        std::cerr << "The recording was not saved.\n";
        return 1;
    }
    // The movie is in the library now, and said so at once: the transcript is later work,
    // which can take longer than the recording on a busy machine.
    std::cout << "Movie: " << savedPath << " (" << saved->size << " bytes, " << saved->contentType << ")\n";
    if (saved->cursorDataPath) std::cout << "Cursor: " << *saved->cursorDataPath << "\n";
    if (std::filesystem::exists(healthPath)) std::cout << "Health: " << healthPath << "\n";
    std::cout << "Index: " << manager.captureIndex().url().string() << " (" << manager.recentCaptures().size()
              << " captures, first: " << manager.recentCaptures().front().path << ")\n";
    for (const auto& warning : saved->audioWarnings) std::cout << "Warning: " << warning << "\n";
    std::cout << "Transcribing the recording…" << std::endl;

    dev::waitUntil([&] { return transcriptions.contains(savedPath); });
    std::optional<std::filesystem::path> transcript;
    std::string unwritten;
    try {
        transcript = transcriptions.at(savedPath).get();
        std::cout << "Transcript: " << transcript->string() << "\n";
    } catch (const std::exception& error) {
        unwritten = userFacingError(error);
    }
    if (!transcript) {
        std::cerr << "brimlark-dev: no transcript was written: " << unwritten << "\n";
        return 1;
    }
    if (const auto document = TranscriptStore::shared().transcript(savedPath)) {
        if (document->isFailure()) std::cout << "Transcript error: " << *document->errorMessage << "\n";
        else std::cout << "Words: " << document->text << "\n";
    }
    return early ? 1 : 0;
}

int runRecord(int argc, char** argv) {
    const auto run = recordRun(argc, argv);
    return run ? recordDisplay(*run) : dev::usage();
}

const dev::CommandRegistrar recordRegistrar(
    {"record", {"record --seconds S [--microphone] [--system-audio] [--toggle-microphone-at T]"}, runRecord});
} // namespace
