// brimlark-dev settings        the settings as loaded and normalised, secrets masked
// brimlark-dev sysinfo [ID]    the system snapshot, with the X11 window ID as the recorded window
// brimlark-dev transcript convert ENGINE.json --recording MOVIE
//                              converts engine output to the recording's transcript side file
// brimlark-dev transcript edit MOVIE --row N --text TEXT
//                              replaces sentence row N and prints its re-timed segments
// brimlark-dev caps            where the recorder helper is, its capabilities and audio inputs
// brimlark-dev index           rebuilds the capture index from itself and the capture folders, as at start-up
// brimlark-dev cursor --seconds S --output DIR/NAME.mp4
//                              records the pointer and clicks over the primary display to NAME.cursor.json
// brimlark-dev webcam-track --seconds S --output DIR/NAME.mp4
//                              records the default camera to NAME.webcam.mov (BRIMLARK_FAKE_CAMERAS for a synthetic one)
// brimlark-dev transcript transcribe MOVIE [--locale ID]
//                              prints the on-device transcription JSON of the movie
// brimlark-dev screenshot --full | --area X,Y,W,H
//                              takes a screenshot as the capture manager does and prints the file and the index
// brimlark-dev record --seconds S [--microphone] [--system-audio] [--toggle-microphone-at T]
//                              records the display under the pointer through the capture manager (the helper, or
//                              the fallback tool without one), turns the microphone off at T s, stops through the
//                              termination path, waits for the transcript and prints the paths it wrote
// brimlark-dev validate FILE   whether FILE is a usable recording (its size) and its frame duration
// brimlark-dev rename PATH NAME
//                              renames a recent capture with its side files and prints what it became
#include "app/capture/CaptureManager.h"
#include "app/capture/RecordingFileValidation.h"
// brimlark-dev hotkeys         registers the settings' shortcuts and prints each one's name as it fires, until interrupted
// brimlark-dev meter --seconds S [--device ID]
//                              prints the microphone's level reports for S seconds (default input without --device)
#include "app/capture/HotKeyManager.h"
#include "app/capture/MicrophoneLevelMonitor.h"
#include "app/core/CaptureIndexStore.h"
#include "app/core/MainThread.h"
#include "app/core/CaptureModel.h"
#include "app/core/SettingsStore.h"
#include "app/core/SystemInfo.h"
#include "app/recorder-client/CursorDataRecorder.h"
#include "app/recorder-client/WebcamTrackRecorder.h"
#include "app/transcripts/OnDeviceTranscriber.h"
#include "app/transcripts/TranscriptEditing.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/desktop/Clipboard.h"
#include "platform/foundation/AtomicFile.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <functional>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>

using namespace brimlark;

namespace {
int usage() {
    std::cerr << "usage: brimlark-dev settings\n"
                 "       brimlark-dev sysinfo [window-id]\n"
                 "       brimlark-dev transcript convert ENGINE.json --recording MOVIE\n"
                 "       brimlark-dev transcript edit MOVIE --row N --text TEXT\n"
                 "       brimlark-dev caps\n"
                 "       brimlark-dev index\n"
                 "       brimlark-dev cursor --seconds S --output DIR/NAME.mp4\n"
                 "       brimlark-dev webcam-track --seconds S --output DIR/NAME.mp4\n"
                 "       brimlark-dev transcript transcribe MOVIE [--locale ID]\n"
                 "       brimlark-dev screenshot --full | --area X,Y,W,H\n"
                 "       brimlark-dev record --seconds S [--microphone] [--system-audio] [--toggle-microphone-at T]\n"
                 "       brimlark-dev validate FILE\n"
                 "       brimlark-dev rename PATH NAME\n"
                 "       brimlark-dev hotkeys\n"
                 "       brimlark-dev meter --seconds S [--device ID]\n";
    return 2;
}

// Secrets never reach a terminal or a log: only their length shows.
std::string masked(const std::string& secret) {
    return secret.empty() ? "" : "<hidden, " + std::to_string(secret.size()) + " characters>";
}

int printSettings() {
    const SettingsStore store;
    std::cerr << "Settings file: " << store.settingsFile().string()
              << (std::filesystem::exists(store.settingsFile()) ? "" : " (absent: factory settings)") << "\n";
    json::Json document = json::encodeValue(store.settings());
    document["dashboardKey"] = masked(store.settings().dashboardKey);
    for (auto& [team, key] : document["teamWorkspaceKeys"].items()) key = masked(key.get<std::string>());
    std::cout << json::dumpPretty(document) << "\n";
    return 0;
}

int printSystemInfo(int argc, char** argv) {
    RecordingOptions options;
    std::string source = "display";
    if (argc > 2) {
        const std::string text = argv[2];
        std::uint32_t id = 0;
        const bool hex = text.rfind("0x", 0) == 0;
        const char* begin = text.data() + (hex ? 2 : 0);
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), id, hex ? 16 : 10);
        if (error != std::errc() || end != text.data() + text.size() || begin == end) {
            std::cerr << "brimlark-dev: \"" << text << "\" is not a window id (decimal or 0x hexadecimal)\n";
            return 2;
        }
        options.sourceKind = RecordingSourceKind::window;
        options.windowID = id;
        source = "window";
    }
    const SystemInfo info = SystemInfo::collect(options, source);
    size_t width = 0;
    const auto fields = info.orderedFields();
    for (const auto& [label, value] : fields) width = std::max(width, label.size());
    for (const auto& [label, value] : fields) std::cout << label << std::string(width - label.size() + 2, ' ') << value << "\n";
    if (options.windowID && !info.recordedWindowTitle && !info.recordedApp)
        std::cerr << "brimlark-dev: no window " << *options.windowID << " is on screen\n";
    return 0;
}
// "--name value" pairs after the command's positional argument; none on a stray word.
std::optional<std::map<std::string, std::string>> options(int argc, char** argv, int first) {
    std::map<std::string, std::string> out;
    for (int i = first; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) return std::nullopt;
        out[name] = argv[i + 1];
    }
    return out;
}

int convertTranscript(const std::string& enginePath, const std::map<std::string, std::string>& options) {
    const auto recording = options.find("--recording");
    if (recording == options.end() || options.size() != 1) return usage();
    const auto document = TranscriptDocument::fromProviderJSON(readFile(enginePath), recording->second,
                                                               TranscriptSource::onDevice, "", "",
                                                               currentLocaleIdentifier());
    const auto path = TranscriptStore::shared().save(document, recording->second);
    std::cout << path.string() << ": " << document.segments.size() << " segments\n";
    return 0;
}

int transcribeRecording(const std::string& recording, const std::map<std::string, std::string>& options) {
    const auto locale = options.find("--locale");
    if (options.size() != (locale == options.end() ? 0u : 1u)) return usage();
    // A command-line run has no event loop to wait in: the transcriber blocks here.
    std::cout << OnDeviceTranscriber::transcribe(recording, locale == options.end() ? currentLocaleIdentifier()
                                                                                    : locale->second)
              << "\n";
    return 0;
}

int editTranscript(const std::string& recording, const std::map<std::string, std::string>& options) {
    const auto rowText = options.find("--row");
    const auto text = options.find("--text");
    if (rowText == options.end() || text == options.end() || options.size() != 2) return usage();
    std::size_t rowIndex = 0;
    const std::string& digits = rowText->second;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rowIndex);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        std::cerr << "brimlark-dev: \"" << digits << "\" is not a row number\n";
        return 2;
    }
    auto& store = TranscriptStore::shared();
    const auto document = store.transcript(recording);
    if (!document) {
        std::cerr << "brimlark-dev: no readable transcript at " << TranscriptStore::transcriptURL(recording).string()
                  << "\n";
        return 1;
    }
    const auto rows = TranscriptEditing::rows(document->segments);
    if (rowIndex >= rows.size()) {
        std::cerr << "brimlark-dev: no row " << digits << " (the transcript has " << rows.size() << " rows)\n";
        return 1;
    }
    const auto edited = TranscriptEditing::editRow(store, recording, rows[rowIndex], text->second);
    if (!edited) {
        std::cerr << "brimlark-dev: the transcript changed while it was edited\n";
        return 1;
    }
    for (std::size_t i = edited->firstIndex; i < edited->firstIndex + edited->count; ++i) {
        const auto& segment = edited->document.segments[i];
        std::cout << segment.startMs << "\t" << segment.endMs << "\t" << segment.text << "\n";
    }
    const auto original = TranscriptEditing::originalURL(recording);
    if (std::filesystem::exists(original)) std::cerr << "Original transcript: " << original.string() << "\n";
    return 0;
}
// The helper's answers, as the application reads them.
int printRecorderCapabilities() {
    const RecorderHelper helper;
    const auto path = helper.helperURL();
    std::cout << "Helper: " << (path ? path->string() : "not found (run scripts/build-native.sh)") << "\n";
    std::optional<RecorderCapabilities> capabilities;
    std::optional<std::vector<AudioDevice>> devices;
    helper.capabilities(qApp, [&](RecorderCapabilities answer) { capabilities = answer; });
    helper.audioDevices(qApp, [&](std::vector<AudioDevice> answer) { devices = std::move(answer); });
    while (!capabilities || !devices) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::cout << "Capabilities: " << json::dumpPretty(json::encodeValue(*capabilities)) << "\n"
              << "Audio inputs: " << json::dumpPretty(json::encodeValue(*devices)) << "\n";
    return 0;
}

// What the capture manager does at start-up: load, scan the newest 60 files, merge, save.
int rebuildCaptureIndex() {
    const SettingsStore settings;
    const CaptureIndexStore index(settings.userDataFolder());
    const auto scanned = scanRecentCapturesFromDisk(settings.settings(), UserFolders::current().home, 60);
    const auto merged = CaptureIndexStore::merge(index.load(), scanned);
    index.save(merged);
    for (const auto& capture : merged)
        std::cout << formatISO8601(capture.createdAt) << "  " << json::enumToString(capture.kind) << "  "
                  << capture.source << "  " << capture.path << "\n";
    std::cout << "Wrote " << index.url().string() << " (" << merged.size() << " captures)\n";
    return 0;
}

// "--seconds S --output PATH", S a number of seconds from more than 0 to an hour.
struct SideTrackRun {
    double seconds = 0;
    std::filesystem::path output;
};

// A number of seconds up to an hour, above 0 (or from 0 when `zeroAllowed`); none
// (and a line saying why) otherwise.
std::optional<double> secondsFrom(const std::string& text, bool zeroAllowed = false) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool tooSmall = zeroAllowed ? value < 0 : value <= 0;
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || tooSmall ||
        value > 3600) {
        std::cerr << "brimlark-dev: \"" << text << "\" is not a number of seconds ("
                  << (zeroAllowed ? "0" : "more than 0") << ", at most 3600)\n";
        return std::nullopt;
    }
    return value;
}

std::optional<SideTrackRun> sideTrackRun(const std::map<std::string, std::string>& options) {
    const auto seconds = options.find("--seconds");
    const auto output = options.find("--output");
    if (seconds == options.end() || output == options.end() || options.size() != 2) return std::nullopt;
    const auto value = secondsFrom(seconds->second);
    if (!value) return std::nullopt;
    return SideTrackRun{*value, output->second};
}

int runFor(double seconds, std::function<void()> then) {
    QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)), qApp, std::move(then));
    return QCoreApplication::exec();
}

int recordCursor(const SideTrackRun& run) {
    CaptureRect region;
    if (const auto screen = platform::primaryScreenPixels()) region = {0, 0, double(screen->width), double(screen->height)};
    CursorDataRecorder recorder(run.output, region, 60, std::chrono::system_clock::now());
    recorder.start();
    return runFor(run.seconds, [&recorder] {
        const auto path = recorder.finishAndWrite();
        if (path) std::cout << *path << "\n";
        else std::cerr << "brimlark-dev: the cursor side file was not written\n";
        QCoreApplication::exit(path ? 0 : 1);
    });
}

int recordWebcamTrack(const SideTrackRun& run) {
    const auto recorder = WebcamTrackRecorder::create(run.output, std::nullopt, "highest");
    recorder->start();
    return runFor(run.seconds, [recorder] {
        recorder->finish(qApp, [](WebcamTrackResult result) {
            if (result.videoPath) std::cout << *result.videoPath << "\n";
            else std::cerr << "brimlark-dev: no webcam track was recorded (see the [webcam-track] lines)\n";
            QCoreApplication::exit(result.videoPath ? 0 : 1);
        });
    });
}

// Prints the manager's failure reports and counts its state changes.
class PrintingDelegate final : public CaptureManagerDelegate {
public:
    void captureManagerDidChangeState(CaptureManager&) override { ++changes; }
    void captureManagerDidFail(CaptureManager&, const std::string& title, const std::string& message) override {
        std::cerr << title << ": " << message << "\n";
        failed = true;
    }
    void captureManagerNeedsLocalTranscriptionSettings(CaptureManager&, const Capture&, const std::string&) override {}
    int changes = 0;
    bool failed = false;
};

// "X,Y,W,H" in points.
std::optional<CaptureRect> parseArea(const std::string& text) {
    double values[4] = {};
    const char* at = text.data();
    const char* end = at + text.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(at, end, values[i]);
        if (error != std::errc() || !std::isfinite(values[i])) return std::nullopt;
        at = next;
        if (i < 3 && (at == end || *at++ != ',')) return std::nullopt;
    }
    if (at != end) return std::nullopt;
    return CaptureRect{values[0], values[1], values[2], values[3]};
}

// The clipboard content of this short-lived process would vanish as it exits, so
// what would have been copied is reported instead.
int takeScreenshot(int argc, char** argv) {
    std::optional<CaptureRect> area;
    const std::string mode = argc >= 3 ? argv[2] : "";
    if (mode == "--area" && argc == 4) {
        area = parseArea(argv[3]);
        if (!area) return usage();
    } else if (mode != "--full" || argc != 3) {
        return usage();
    }
    SettingsStore settings;
    RecorderHelper helper;
    platform::FakeClipboard clipboard;
    CaptureManager manager(settings, helper, {.clipboard = &clipboard});
    const auto delegate = std::make_shared<PrintingDelegate>();
    manager.setDelegate(delegate);
    if (area) manager.areaScreenshot(*area, "area");
    else manager.fullScreenScreenshot("manual-full-screen");
    while (delegate->changes == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (delegate->failed) return 1;
    const Capture& capture = manager.recentCaptures().front();
    std::cout << capture.path << " (" << capture.size << " bytes)\n"
              << "Index: " << manager.captureIndex().url().string() << " (" << manager.recentCaptures().size()
              << " captures, this one first)\n";
    if (clipboard.writes > 0)
        std::cout << "Clipboard: the picture, " << clipboard.image.width() << " x " << clipboard.image.height() << "\n";
    return 0;
}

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
            const auto value = secondsFrom(argv[++i], /*zeroAllowed=*/true);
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

void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int recordDisplay(const RecordRun& run) {
    SettingsStore settings;
    RecorderHelper helper;
    CaptureManager manager(settings, helper);
    const auto delegate = std::make_shared<PrintingDelegate>();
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

    manager.startFullScreenRecording(options);
    waitUntil([&] { return manager.activeRecording() || delegate->failed || !manager.isPreparingRecording(); });
    if (!manager.activeRecording()) {
        std::cerr << "No recording started.\n";
        return 1;
    }
    const std::string path = manager.activeRecording()->path;
    const std::string healthPath = manager.activeRecording()->healthPath;
    std::cerr << "Recording " << path << " with " << manager.activeRecording()->process->executable() << "\n";
    if (run.toggleMicrophoneAt)
        QTimer::singleShot(int(*run.toggleMicrophoneAt * 1000), &manager,
                           [&manager] { manager.setRecordedAudio(RecordedAudioSource::microphone, false); });
    bool finished = false;
    QTimer::singleShot(int(run.seconds * 1000), &manager,
                       [&] { manager.terminateRecordingRoad([&finished] { finished = true; }); });
    waitUntil([&] { return finished; });

    const auto saved = std::find_if(manager.recentCaptures().begin(), manager.recentCaptures().end(),
                                    [&](const Capture& capture) { return capture.path == path; });
    if (saved == manager.recentCaptures().end()) {
        std::cerr << "The recording was not saved.\n";
        return 1;
    }
    const auto transcript = TranscriptStore::transcriptURL(path);
    waitUntil([&] { return std::filesystem::exists(transcript); });

    const Capture& capture = manager.recentCaptures().front();
    std::cout << "Movie: " << path << " (" << saved->size << " bytes, " << saved->contentType << ")\n";
    if (saved->cursorDataPath) std::cout << "Cursor: " << *saved->cursorDataPath << "\n";
    if (std::filesystem::exists(healthPath)) std::cout << "Health: " << healthPath << "\n";
    std::cout << "Index: " << manager.captureIndex().url().string() << " (" << manager.recentCaptures().size()
              << " captures, first: " << capture.path << ")\n";
    std::cout << "Transcript: " << transcript.string() << "\n";
    for (const auto& warning : saved->audioWarnings) std::cout << "Warning: " << warning << "\n";
    if (const auto document = TranscriptStore::shared().transcript(path)) {
        if (document->isFailure()) std::cout << "Transcript error: " << *document->errorMessage << "\n";
        else std::cout << "Words: " << document->text << "\n";
    }
    return 0;
}

int validateRecording(const std::string& file) {
    std::optional<Outcome<std::int64_t>> result;
    RecordingFileValidation::validate(file, qApp, [&](Outcome<std::int64_t> outcome) { result = std::move(outcome); });
    while (!result) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    try {
        const std::int64_t size = result->get();
        std::cout << "Usable recording: " << size << " bytes\n";
    } catch (const Error& error) {
        std::cout << "Not usable: " << error.describe() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cout << "Not usable: " << error.what() << "\n";
        return 1;
    }
    const auto facts = platform::probeMovie(file);
    const auto frame = recordingFrameDuration(facts.videoTracks.front());
    std::cout << "Frame duration: " << frame.value << "/" << frame.timescale << " s\n";
    return 0;
}

int renameRecentCapture(const std::string& path, const std::string& name) {
    SettingsStore settings;
    RecorderHelper helper;
    CaptureManager manager(settings, helper);
    if (const auto refusal = CaptureManager::renameRefusal(path, name)) {
        std::cout << "Refused: " << *refusal << "\n";
        return 1;
    }
    const auto renamed = manager.renameCapture(path, name);
    if (!renamed) {
        std::cout << "Refused: not a recent capture, its folder cannot be read, the name is taken, or the file could "
                     "not be moved\n";
        return 1;
    }
    if (renamed->path == path) {
        std::cout << "Unchanged: " << path << "\n";
        return 0;
    }
    std::cout << path << " -> " << renamed->path << "\n";
    const auto stem = std::filesystem::path(renamed->path).stem().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(renamed->path).parent_path()))
        if (entry.path().filename().string().starts_with(stem) && entry.path() != renamed->path)
            std::cout << "  with " << entry.path().string() << "\n";
    std::cout << "Index: " << manager.captureIndex().url().string() << "\n";
    return 0;
}

int watchHotKeys() {
    const SettingsStore store;
    const AppSettings& settings = store.settings();
    HotKeyManager manager;
    const std::pair<const char*, std::string> shortcuts[] = {{"screenshot", settings.shortcut},
                                                             {"fullScreen", settings.fullScreenShortcut},
                                                             {"recording", settings.recordingShortcut},
                                                             {"stopRecording", settings.recordingStopShortcut}};
    for (const auto& [name, accelerator] : shortcuts) {
        const bool registered = manager.registerHotKey(name, accelerator, [name = std::string(name)] {
            std::cout << name << std::endl;
        });
        const auto parsed = parseAccelerator(accelerator);
        std::cerr << name << ": " << accelerator << (parsed ? " (" + parsed->displayLabel + ")" : std::string())
                  << (registered ? "" : " — not registered") << "\n";
    }
    std::cerr << "Press a shortcut; Ctrl+C ends.\n";
    return QCoreApplication::exec();
}

int meter(const std::map<std::string, std::string>& options) {
    const auto seconds = options.find("--seconds");
    const auto device = options.find("--device");
    if (seconds == options.end() || options.size() != (device == options.end() ? 1u : 2u)) return usage();
    const auto duration = secondsFrom(seconds->second);
    if (!duration) return usage();
    auto monitor = MicrophoneLevelMonitor::makeSystemMonitor();
    int reports = 0;
    monitor->start(device == options.end() ? "default" : device->second, [&reports](float level) {
        postToMain(qApp, [&reports, level] {
            ++reports;
            std::cout << "level " << level << std::endl;
        });
    });
    return runFor(*duration, [&monitor, &reports] {
        monitor.reset();  // stops and waits for the meter's queue
        std::cerr << reports << " level reports\n";
        QCoreApplication::exit(reports > 0 ? 0 : 1);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "settings" && argc == 2) return printSettings();
        if (command == "sysinfo" && argc <= 3) return printSystemInfo(argc, argv);
        if (command == "caps" && argc == 2) return printRecorderCapabilities();
        if (command == "index" && argc == 2) return rebuildCaptureIndex();
        if (command == "transcript" && argc >= 4) {
            const std::string action = argv[2];
            const auto named = options(argc, argv, 4);
            if (!named) return usage();
            if (action == "convert") return convertTranscript(argv[3], *named);
            if (action == "edit") return editTranscript(argv[3], *named);
            if (action == "transcribe") return transcribeRecording(argv[3], *named);
        }
        if (command == "screenshot") return takeScreenshot(argc, argv);
        if (command == "record") {
            const auto run = recordRun(argc, argv);
            return run ? recordDisplay(*run) : usage();
        }
        if (command == "validate" && argc == 3) return validateRecording(argv[2]);
        if (command == "rename" && argc == 4) return renameRecentCapture(argv[2], argv[3]);
        if (command == "hotkeys" && argc == 2) return watchHotKeys();
        if (command == "meter") {
            const auto named = options(argc, argv, 2);
            if (!named) return usage();
            return meter(*named);
        }
        if (command == "cursor" || command == "webcam-track") {
            const auto named = options(argc, argv, 2);
            const auto run = named ? sideTrackRun(*named) : std::nullopt;
            if (!run) return usage();
            return command == "cursor" ? recordCursor(*run) : recordWebcamTrack(*run);
        }
    } catch (const Error& e) {
        std::cerr << "brimlark-dev: " << e.describe() << "\n";
        return 1;
    }
    return usage();
}
