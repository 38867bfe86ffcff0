// overlay-demo --mode screenshot|recording [--buttons] [--webcam] [--frame-style FILE.json] [--picture PATH] [--capture]
//
// Opens the area selection overlay on the screen under the pointer. Once a selection settles with
// the button row, --picture saves a picture of the whole screen (overlay included) to PATH. When
// the overlay ends it prints "Capture rectangle: X,Y,W,H" (or "Cancelled"); with --capture the
// area screenshot is then taken through the screenshot flow and its file printed. --webcam opens a
// recording overlay with the camera on and a selection already drawn, so the controls island and
// the camera bubble show at once. --frame-style opens a recording overlay with that frame style (a
// FrameStyle in its JSON form) and a selection already drawn, and shows the framed preview over it;
// --picture then waits for the preview. Without --capture the demo ends once the picture is saved.

#include "app/controls/DarkSurfaceLook.h"
#include "app/capture-setup/FramePreviewWindow.h"
#include "app/capture-setup/ScreenshotFlows.h"
#include "app/capture-setup/SelectionAccessories.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/capture/CaptureManager.h"
#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"
#include "platform/desktop/Clipboard.h"
#include "platform/foundation/AtomicFile.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <iostream>
#include <memory>
#include <sstream>

using namespace brimlark;

namespace {

std::string usageText() {
    std::ostringstream text;
    text << "usage: overlay-demo --mode screenshot|recording [--buttons] [--webcam] [--frame-style FILE.json] "
                 "[--picture PATH] [--capture]\n";
    return text.str();
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

std::string describe(const CaptureRect& r) {
    const auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
    return whole(r.x) + "," + whole(r.y) + "," + whole(r.width) + "," + whole(r.height);
}

// Saves the screen once the open overlay holds a settled selection and has painted it (and, when
// asked, once the frame preview shows). `andQuit` ends the demo then, with status 1 when the picture
// could not be saved.
void pictureWhenSettled(SelectionOverlayController& controller, const QString& path, bool withRow, bool withPreview,
                        bool andQuit) {
    auto* timer = new QTimer(&controller);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &controller, path, withRow, withPreview, andQuit, seen = 0]() mutable {
        const SelectionOverlayView* view = controller.view();
        if (!view || !view->model().currentSelection()) return;
        if (withRow && (!view->model().pendingRect() || !view->confirmButton())) return;
        if (withPreview && !(FramePreviewWindow::shared() && FramePreviewWindow::shared()->isVisible())) return;
        if (++seen < 3) return;  // a few turns for the row to be painted
        timer->stop();
        QScreen* screen = view->screen();
        const bool saved = screen && screen->grabWindow(0).save(path);
        if (saved) std::cout << "Picture: " << path.toStdString() << std::endl;
        else std::cerr << "The picture could not be saved.\n";
        if (andQuit) QCoreApplication::exit(saved ? 0 : 1);
    });
    timer->start();
}

} // namespace

static int runTool(int argc, char** argv) {
    QApplication app(argc, argv);
    brimlark::installDarkLook();  // the application's own look
    SelectionOverlayController::BeginOptions options;
    QString picture;
    bool capture = false, modeGiven = false, webcam = false;
    std::optional<FrameStyle> frameStyle;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--mode" && i + 1 < args.size()) {
            const QString mode = args[++i];
            if (mode != "screenshot" && mode != "recording") return usage();
            options.mode = mode == "recording" ? SelectionMode::recording : SelectionMode::screenshot;
            modeGiven = true;
        } else if (args[i] == "--buttons") {
            options.showButtons = true;
        } else if (args[i] == "--picture" && i + 1 < args.size()) {
            picture = args[++i];
        } else if (args[i] == "--capture") {
            capture = true;
        } else if (args[i] == "--webcam") {
            webcam = true;
        } else if (args[i] == "--frame-style" && i + 1 < args.size()) {
            try {
                frameStyle = json::parse<FrameStyle>(readFile(args[++i].toStdString()));
            } catch (const std::exception& e) {
                std::cerr << "The frame style could not be read: " << e.what() << "\n";
                return 2;
            }
        } else {
            return usage();
        }
    }
    if (!modeGiven) return usage();
    if (!picture.isEmpty()) options.showButtons = true;  // the picture shows the row
    const bool framed = frameStyle && options.mode == SelectionMode::recording;

    SelectionOverlayController controller;
    SettingsStore settings;
    RecorderHelper helper;
    platform::FakeClipboard clipboard;  // this short-lived process's clipboard would vanish with it
    CaptureManager manager(settings, helper, {.clipboard = &clipboard});
    int status = 0;
    if ((webcam || framed) && options.mode == SelectionMode::recording) {
        RecordingOptions recording = RecordingOptions::from(settings.settings(), RecordingSourceKind::screen);
        recording.webcamEnabled = webcam;
        if (framed) recording.frameStyle = frameStyle;
        options.initialOptions = recording;
        options.initialRect = Rect{200, 150, 900, 500};
    }

    if (capture && options.mode == SelectionMode::screenshot) {
        auto services = ScreenshotFlows::applicationServices(controller, manager, settings, [] { return true; });
        auto open = services.openOverlay;
        services.showSelectionButtons = [&options] { return options.showButtons; };
        services.openOverlay = [open](SelectionOverlayController::BeginOptions begin,
                                      SelectionOverlayController::Completion completion) {
            open(std::move(begin), [completion](std::optional<SelectionOverlayController::Outcome> outcome) {
                std::cout << (outcome ? "Capture rectangle: " + describe(outcome->rect) : std::string("Cancelled"))
                          << std::endl;
                completion(std::move(outcome));
            });
        };
        auto area = services.areaScreenshot;
        services.areaScreenshot = [area, &manager, &status](const CaptureRect& rect, const std::string& source,
                                                             ScreenshotFlows::Finished finished) {
            area(rect, source, [&manager, &status, finished] {
                const auto& recents = manager.recentCaptures();
                if (!recents.empty() && recents.front().source == "area") {
                    std::cout << "Screenshot: " << recents.front().path << std::endl;
                } else {
                    std::cerr << "The screenshot failed.\n";
                    status = 1;
                }
                finished();
            });
        };
        services.restoreAppChrome = [](const ScreenshotFlows::HiddenWindows&) { QCoreApplication::quit(); };
        auto* flows = new ScreenshotFlows(std::move(services), &app);
        QTimer::singleShot(0, flows, [flows] { flows->startAreaScreenshot(); });
    } else {
        QTimer::singleShot(0, &controller, [&controller, options] {
            controller.begin(options, [](std::optional<SelectionOverlayController::Outcome> outcome) {
                std::cout << (outcome ? "Capture rectangle: " + describe(outcome->rect) : std::string("Cancelled"))
                          << std::endl;
                QCoreApplication::quit();
            });
            // The drawn selection settles as a release would: the preview follows it.
            if (SelectionAccessories* accessories = SelectionAccessories::of(controller.view()))
                accessories->updateFramePreview();
        });
    }
    if (!picture.isEmpty()) pictureWhenSettled(controller, picture, !webcam && !framed, framed, !capture);
    const int loop = app.exec();
    return loop != 0 ? loop : status;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("overlay-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
