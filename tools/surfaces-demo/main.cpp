// surfaces-demo — shows one recording-time surface, or writes a picture of it.
//
//   surfaces-demo hud [--mode idle|recording] [--levels MIC,SYSTEM] [--png FILE] [--png-more FILE]
//   surfaces-demo countdown [--at SECONDS] [--png FILE]
//   surfaces-demo pill TEXT [--png FILE]
//   surfaces-demo ring [--png-after SECONDS FILE]
//   surfaces-demo keychips [--png-after SECONDS FILE]          (also: keys)
//   surfaces-demo annotate [--mode pen|text] [--png-after SECONDS FILE]
//   surfaces-demo webcam [--shape SHAPE] [--device ID] [--fade 0-100] [--hover] [--png FILE]
//   surfaces-demo complete-card MOVIE [--status STATUS] [--warnings N] [--png FILE]   (CardCommands.cpp)
//   surfaces-demo preview-card FILE [--hover] [--png FILE]
//
// With --png the surface runs on a stopped clock moved to the moment asked for (the HUD's timer
// stands at 00:12, the countdown at --at seconds), its window is drawn into FILE and the program
// exits; without it the surface stays on screen on the real clock until interrupted. --png-more
// also opens the HUD's ⋯ menu and draws it into FILE.
//
// ring, keychips and annotate run live on the real clock and real global input (click, type
// Control-Shift-A, drag in pen mode); with --png-after the whole screen is pictured into FILE
// SECONDS after the start and the program exits.
//
// webcam shows the floating camera bubble (SHAPE: circle, rounded-portrait-3x4 or
// screen-side-fade, docked to the right of a 1280 x 720 frame); with --png it waits until the
// camera's first picture is shown (at once when no camera resolves, which shows the placeholder).

#include "CardCommands.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/HUDPopover.h"
#include "app/recording-surfaces/CountdownWindowController.h"
#include "app/recording-surfaces/CursorHighlightWindow.h"
#include "app/recording-surfaces/KeyComboIndicatorWindow.h"
#include "app/recording-surfaces/LiveAnnotationOverlay.h"
#include "app/recording-surfaces/ProcessingHUDController.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/WebcamBubbleWindow.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace brimlark;

namespace {

struct Arguments {
    QString surface;
    QString text;
    RecordingHUD::Mode mode = RecordingHUD::Mode::recording;
    float micLevel = 0.5f, systemLevel = 0.2f;
    double at = 0;
    QString png;
    QString pngMore;  // the HUD's ⋯ menu
    double pngAfter = -1;  // seconds; negative: no picture
    bool textMode = false;
    std::optional<std::string> shape, device;
    int fade = 40;
    bool hover = false;
};

bool isLive(const QString& surface) { return surface == "ring" || surface == "keychips" || surface == "annotate"; }

std::string usageText() {
    return "usage: surfaces-demo hud [--mode idle|recording] [--levels MIC,SYSTEM] [--png FILE] [--png-more FILE]\n"
                 "       surfaces-demo countdown [--at SECONDS] [--png FILE]\n"
                 "       surfaces-demo pill TEXT [--png FILE]\n"
                 "       surfaces-demo ring [--png-after SECONDS FILE]\n"
                 "       surfaces-demo keychips [--png-after SECONDS FILE]\n"
                 "       surfaces-demo annotate [--mode pen|text] [--png-after SECONDS FILE]\n"
                 "       surfaces-demo webcam [--shape SHAPE] [--device ID] [--fade 0-100] [--hover] [--png FILE]\n"
                 "       surfaces-demo complete-card MOVIE [--status STATUS] [--warnings N] [--png FILE]\n"
                 "       surfaces-demo preview-card FILE [--hover] [--png FILE]\n";
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

std::optional<float> level(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 1) return std::nullopt;
    return static_cast<float>(value);
}

std::optional<Arguments> parse(const QStringList& args) {
    if (args.size() < 2) return std::nullopt;
    Arguments parsed;
    parsed.surface = args[1] == "keys" ? QStringLiteral("keychips") : args[1];
    if (parsed.surface != "hud" && parsed.surface != "countdown" && parsed.surface != "pill" &&
        parsed.surface != "webcam" && !isLive(parsed.surface))
        return std::nullopt;
    int i = 2;
    if (parsed.surface == "pill") {
        if (args.size() < 3) return std::nullopt;
        parsed.text = args[2];
        i = 3;
    }
    for (; i < args.size(); ++i) {
        const QString& option = args[i];
        if (option == "--hover" && parsed.surface == "webcam") {
            parsed.hover = true;
            continue;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        const QString value = args[++i];
        if (option == "--png-after" && isLive(parsed.surface)) {
            bool ok = false;
            parsed.pngAfter = value.toDouble(&ok);
            if (!ok || !std::isfinite(parsed.pngAfter) || parsed.pngAfter < 0 || parsed.pngAfter > 3600 || i + 1 >= args.size())
                return std::nullopt;
            parsed.png = args[++i];
        } else if (option == "--mode" && parsed.surface == "annotate" && (value == "pen" || value == "text")) {
            parsed.textMode = value == "text";
        } else if (option == "--png" && !isLive(parsed.surface)) {
            parsed.png = value;
        } else if (option == "--png-more" && parsed.surface == "hud") {
            parsed.pngMore = value;
        } else if (option == "--mode" && parsed.surface == "hud" && (value == "idle" || value == "recording")) {
            parsed.mode = value == "idle" ? RecordingHUD::Mode::idle : RecordingHUD::Mode::recording;
        } else if (option == "--levels" && parsed.surface == "hud") {
            const QStringList pair = value.split(',');
            const auto mic = pair.size() == 2 ? level(pair[0]) : std::nullopt;
            const auto system = pair.size() == 2 ? level(pair[1]) : std::nullopt;
            if (!mic || !system) return std::nullopt;
            parsed.micLevel = *mic;
            parsed.systemLevel = *system;
        } else if (option == "--shape" && parsed.surface == "webcam") {
            parsed.shape = value.toStdString();
        } else if (option == "--device" && parsed.surface == "webcam") {
            parsed.device = value.toStdString();
        } else if (option == "--fade" && parsed.surface == "webcam") {
            bool ok = false;
            parsed.fade = value.toInt(&ok);
            if (!ok || parsed.fade < 0 || parsed.fade > 100) return std::nullopt;
        } else if (option == "--at" && parsed.surface == "countdown") {
            bool ok = false;
            parsed.at = value.toDouble(&ok);
            if (!ok || !std::isfinite(parsed.at) || parsed.at < 0 || parsed.at > 10) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return parsed;
}

// A meter that never reports: the picture shows the HUD, not the machine's microphone.
class QuietMonitor final : public MicrophoneLevelMonitor {
public:
    void start(const std::string&, Report) override {}
    void stop() override {}
};

bool save(QWidget* window, const QString& path) {
    if (!window) return false;
    if (!window->grab().save(path, "PNG")) {
        std::fprintf(stderr, "surfaces-demo: could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Pictures the whole primary screen into `path`.
bool saveScreen(const QString& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(path, "PNG")) {
        std::fprintf(stderr, "surfaces-demo: could not picture the screen into %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int runLive(const Arguments& args) {
    if (args.surface == "ring") {
        CursorHighlightWindow::setEnabled(true);
    } else if (args.surface == "keychips") {
        KeyComboIndicatorWindow::setEnabled(true);
    } else {
        LiveAnnotationOverlayWindow::present({.onDoneTapped = [] { std::printf("done\n"); }});
        LiveAnnotationContentView* view = LiveAnnotationOverlayWindow::shared()->contentView();
        if (args.textMode)
            view->setTextMode(true);
        else
            view->setPenMode(true);
        LiveAnnotationOverlayWindow::shared()->applyMouseRule();
    }
    int status = 0;
    if (args.pngAfter >= 0)
        QTimer::singleShot(static_cast<int>(args.pngAfter * 1000), [&] {
            status = saveScreen(args.png) ? 0 : 1;
            QApplication::quit();
        });
    const int loop = QApplication::exec();
    CursorHighlightWindow::setEnabled(false);
    KeyComboIndicatorWindow::setEnabled(false);
    LiveAnnotationOverlayWindow::dismiss();
    return loop ? loop : status;
}

int runWebcam(const Arguments& args) {
    auto* bubble = new WebcamBubbleWindow(args.device, 200, args.shape, args.fade);
    bubble->show();
    if (bubble->shapePreset() == WebcamShapePreset::screenSideFade)
        bubble->applyScreenFadeLayout(Rect{0, 0, 1280, 720}, WebcamCorner::rightEdge);
    bubble->bubble()->setHovering(args.hover);
    if (args.png.isEmpty()) return QApplication::exec();
    // The camera's first picture, or the placeholder when none resolved.
    QElapsedTimer waited;
    waited.start();
    while (!bubble->bubble()->isPlaceholderVisible() && !bubble->bubble()->hasPicture() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const bool saved = save(bubble->window(), args.png);
    bubble->close();
    return saved ? 0 : 1;
}

} // namespace

static int runTool(int argc, char** argv) {
    QStringList raw;
    for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    if (raw.size() >= 2 && (raw[1] == "complete-card" || raw[1] == "preview-card")) {
        QApplication app(argc, argv);
        brimlark::installDarkLook();  // the application's own look
        return runCardCommand(raw);
    }
    const auto args = parse(raw);
    if (!args) return usage();

    QApplication app(argc, argv);
    brimlark::installDarkLook();  // the application's own look
    if (isLive(args->surface)) return runLive(*args);
    if (args->surface == "webcam") return runWebcam(*args);
    const bool picture = !args->png.isEmpty() || !args->pngMore.isEmpty();
    FakeSurfaceClock stopped;
    SurfaceClock* clock = picture ? static_cast<SurfaceClock*>(&stopped) : &SurfaceClock::system();

    if (args->surface == "hud") {
        RecordingHUD::Services services;
        services.clock = clock;
        if (picture) services.monitor = std::make_unique<QuietMonitor>();
        RecordingHUD hud(args->mode, true, true, false, {}, std::move(services));
        hud.show(true);
        if (picture) {
            stopped.advance(12.4);
            hud.applyLevels(args->micLevel, args->systemLevel);
            stopped.advance(0.1);
            // The button's change to the stop look runs on Qt's animation clock: let it finish.
            const StopRecordButton* button = hud.bar()->stopButton();
            while (button->animations().isRunning(StopRecordButton::morphAnimation))
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!args->png.isEmpty() && !save(hud.window(), args->png)) return 1;
            if (args->pngMore.isEmpty()) return 0;
            hud.showMoreMenu(hud.bar()->moreButton());
            QApplication::processEvents();
            return save(HUDPopoverPresenter::current(), args->pngMore) ? 0 : 1;
        }
        if (args->mode == RecordingHUD::Mode::recording) {
            // Keeps the meters alive on the real clock.
            QTimer levels;
            QObject::connect(&levels, &QTimer::timeout, &hud, [&] { hud.applyLevels(args->micLevel, args->systemLevel); });
            levels.start(250);
            return QApplication::exec();
        }
        return QApplication::exec();
    }

    if (args->surface == "countdown") {
        CountdownWindowController countdown(clock);
        countdown.show(nullptr, {}, [] { QApplication::quit(); });
        if (picture) {
            stopped.advance(args->at);
            if (!countdown.window()) {
                std::fprintf(stderr, "surfaces-demo: the countdown has ended by %.2f s\n", args->at);
                return 1;
            }
            return save(countdown.window(), args->png) ? 0 : 1;
        }
        return QApplication::exec();
    }

    ProcessingHUDController pill(clock);
    pill.show(args->text);
    if (picture) return save(pill.window(), args->png) ? 0 : 1;
    return QApplication::exec();
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("surfaces-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
