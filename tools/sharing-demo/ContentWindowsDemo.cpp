// sharing-demo content-workspace|intent-picker|transformation: the content windows on screen.
//   content-workspace MOVIE [--events FILE] [--intent RAW] [--select KIND] [--png OUT]
//   intent-picker [--select RAW|custom] [--png OUT]
//   transformation MOVIE [--events FILE] [--intent RAW] [--png OUT]
// With --png the window is pictured once it has settled and the program ends; without it the
// window stays until it is closed. What the windows report is printed.
#include "SharingDemoCommands.h"

#include "app/capture/MarkerRecorder.h"
#include "app/composition/PlayerBackend.h"
#include "app/core/CaptureContentMetadataStore.h"
#include "app/sharing/CaptureContentAnalyzer.h"
#include "app/sharing/ContentWorkspaceWindow.h"
#include "app/sharing/IntentPickerWindow.h"
#include "app/sharing/TransformationWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <map>

namespace brimlark::sharingdemo {

namespace {

// Reads the arguments from index `first` as name and value pairs and stores each name without its
// dashes: "--png out.png" becomes "png" with "out.png". None when a name lacks the dashes or has
// no value after it. A repeated name keeps its last value.
std::optional<std::map<std::string, std::string>> optionsFrom(int argc, char** argv, int first) {
    std::map<std::string, std::string> options;
    for (int i = first; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) return std::nullopt;
        options[name.substr(2)] = argv[i + 1];
    }
    return options;
}

// An option that was not given reads as an empty string, so callers cannot tell it from one given
// with an empty value and treat both as absent.
std::string option(const std::map<std::string, std::string>& options, const std::string& name) {
    const auto found = options.find(name);
    return found == options.end() ? std::string() : found->second;
}

// Handles events until `ready` holds or `seconds` have passed.
void settle(const std::function<bool()>& ready, double seconds) {
    // The condition is tested before any event is handled, so a window that is already ready costs
    // no wait. The caller is not told whether the condition held or the time ran out. The final
    // passes run in both cases, so that late repaints reach the picture.
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Returns the program's exit status, so commands can end with it directly.
int savePicture(QWidget* window, const std::string& path) {
    if (!window->grab().save(QString::fromStdString(path), "PNG")) {
        std::cerr << "sharing-demo: cannot write " << path << "\n";
        return 1;
    }
    std::cout << "picture: " << path << "\n";
    return 0;
}

// Builds just enough of a recording for the content windows, without the capture index. The path
// is made absolute and normalized because the metadata store is keyed by it: "a/../b.mov" given in
// /tmp becomes /tmp/b.mov with the folder /tmp, so both spellings find the same record. Symbolic
// links are not resolved.
Capture captureFor(const std::filesystem::path& movie) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = std::filesystem::absolute(movie).lexically_normal().string();
    capture.fileName = movie.filename().string();
    capture.folder = std::filesystem::path(capture.path).parent_path().string();
    return capture;
}

// The events file given, else the recording's own side file when there is one.
std::optional<std::string> eventsFor(const Capture& capture, const std::map<std::string, std::string>& options) {
    // A file named on the command line is returned without checking that it exists; only the side
    // file is looked for on disk.
    if (const auto given = option(options, "events"); !given.empty()) return given;
    const auto sidecar = MarkerRecorder::sidecarPath(capture.path);
    // With the error code overload a failed lookup counts as no side file instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(sidecar, error)) return sidecar.string();
    return std::nullopt;
}

// True with `intent` left as it was when the option is absent, so no intent is a valid answer.
// False only for a name that is not recognized, after a line on standard error.
bool intentFrom(const std::map<std::string, std::string>& options, std::optional<RecordingIntent>& intent) {
    const auto raw = option(options, "intent");
    if (raw.empty()) return true;
    intent = recordingIntentFromRawValue(raw);
    if (!intent) std::cerr << "sharing-demo: unknown intent " << raw << "\n";
    return intent.has_value();
}

void printRecord(const CaptureContentMetadata& record) {
    std::cout << json::dumpPretty(json::encodeValue(record)) << "\n";
}

// The movie is the first argument, so options start at index 2. The count is checked first because
// argv[1] is read right after.
int contentWorkspace(int argc, char** argv) {
    const auto options = argc >= 2 ? optionsFrom(argc, argv, 2) : std::nullopt;
    if (!options) return 2;
    const auto capture = captureFor(argv[1]);
    std::optional<RecordingIntent> intent;
    if (!intentFrom(*options, intent)) return 2;

    // The stored description when the recording has one, else a fresh one (stored too).
    auto record = CaptureContentMetadataStore::shared().metadata(capture.path);
    // A record without derived assets counts as not described yet. The intent and events options
    // matter only on this path; a stored description is shown as it was saved.
    if (record.derivedAssets.empty()) {
        record = CaptureContentAnalyzer::metadata(capture.path, intent, eventsFor(capture, *options));
        CaptureContentMetadataStore::shared().setMetadata(record, capture.path);
    }
    auto* window = ContentWorkspaceWindow::open(capture, record);
    window->onExportTapped = [] { std::cout << "export tapped\n"; };
    // The kind is compared in its JSON form, the same spelling printRecord prints, so a value can
    // be copied from an earlier run. The loop does not stop at a match: with several assets of one
    // kind, the last is selected last.
    if (const auto kind = option(*options, "select"); !kind.empty()) {
        bool found = false;
        for (const auto& asset : record.derivedAssets)
            if (json::encodeValue(asset.kind) == kind) {
                window->selectAsset(asset);
                found = true;
            }
        if (!found) {
            std::cerr << "sharing-demo: no asset of kind " << kind << "\n";
            return 2;
        }
    }
    printRecord(record);
    const auto png = option(*options, "png");
    if (png.empty()) return QApplication::exec();
    // The picture waits up to 10 seconds for the player's first decoded frame, since a grab before
    // that would show no video. After that it is taken anyway.
    settle([window] { return window->sharedPlayer() && !window->sharedPlayer()->currentFrame().isNull(); }, 10);
    return savePicture(window, png);
}

int intentPicker(int argc, char** argv) {
    const auto options = optionsFrom(argc, argv, 1);
    if (!options) return 2;
    auto* picker = IntentPickerWindow::present(false);
    // A pick without an intent is the custom choice, printed as "custom".
    picker->onPick = [](std::optional<RecordingIntent> intent) {
        std::cout << "picked: " << (intent ? std::string(rawValue(*intent)) : std::string("custom")) << "\n";
    };
    picker->onCancel = [] { std::cout << "cancelled\n"; };
    picker->onSkipPreferenceChanged = [](bool skip) { std::cout << "skip: " << (skip ? "on" : "off") << "\n"; };
    if (const auto raw = option(*options, "select"); !raw.empty()) {
        const auto intent = recordingIntentFromRawValue(raw);
        // "custom" is not an intent's raw value but the word for having none, so it passes this
        // check and selects with an empty intent.
        if (!intent && raw != "custom") {
            std::cerr << "sharing-demo: unknown intent " << raw << "\n";
            return 2;
        }
        picker->select({intent});
    }
    const auto png = option(*options, "png");
    if (png.empty()) {
        // The event loop ends when the picker is destroyed, not when it is hidden.
        QObject::connect(picker, &QObject::destroyed, qApp, &QApplication::quit);
        return QApplication::exec();
    }
    // The condition never holds, so this is a fixed wait of 0.3 seconds.
    settle([] { return false; }, 0.3);
    return savePicture(picker, png);
}

int transformation(int argc, char** argv) {
    const auto options = argc >= 2 ? optionsFrom(argc, argv, 2) : std::nullopt;
    if (!options) return 2;
    const auto capture = captureFor(argv[1]);
    std::optional<RecordingIntent> intent;
    if (!intentFrom(*options, intent)) return 2;
    // The window can be destroyed while events are handled, so it is held by a QPointer, which
    // turns null instead of dangling.
    QPointer window = TransformationWindow::present(capture, intent, eventsFor(capture, *options));
    window->onComplete = [](const CaptureContentMetadata& record) {
        std::cout << "stored in " << CaptureContentMetadataStore::shared().url().string() << "\n";
        printRecord(record);
    };
    window->onCancel = [] { std::cout << "cancelled\n"; };
    const auto png = option(*options, "png");
    if (png.empty()) {
        QObject::connect(window, &QObject::destroyed, qApp, &QApplication::quit);
        return QApplication::exec();
    }
    // Stops when the work completes, the window goes away or 30 seconds pass. Only a vanished
    // window gives status 1 here; one still working after the time is pictured as it is.
    settle([window] { return !window || window->didComplete(); }, 30);
    if (!window) return 1;
    return savePicture(window, png);
}

const SharingDemoRegistrar workspaceCommand{
    {"content-workspace", "MOVIE [--events FILE] [--intent RAW] [--select KIND] [--png OUT]", contentWorkspace}};
const SharingDemoRegistrar pickerCommand{{"intent-picker", "[--select RAW|custom] [--png OUT]", intentPicker}};
// The handler reads options by name from a map, so this usage text is the only list of them in one
// place.
const SharingDemoRegistrar transformationCommand{
    {"transformation", "MOVIE [--events FILE] [--intent RAW] [--png OUT]", transformation}};

} // namespace

} // namespace brimlark::sharingdemo
