// shell-demo menu [--png FILE] [--open TITLE]
// shell-demo record-area [--drag X1,Y1:X2,Y2] [--seconds N] [--png FILE] [--png-card FILE]
// shell-demo aspect-sheet --png FILE [--preset RAW]
// shell-demo onboarding [--click screen|accessibility|microphone|camera] [--png FILE]
// shell-demo record-then-terminate [--seconds N]
// shell-demo record-window [--spawn N] [--webcam] [--png-config FILE] [--seconds N] [--png FILE]
// shell-demo pattern-windows N [--size WxH]
// Starts the application object on the current settings and recents, then prints
// the status menu's model, or renders the menu (and the submenu titled TITLE,
// "Record" unless told, with its first submenu when it holds submenus, as "Recent captures"
// does) into a PNG file.
// shell-demo post-capture MOVIE [--action view|upload|share-settings|done] [--intent RAW] [--png FILE]
// shell-demo review MOVIE [--do ACTION]... [--no-browser] [--alert-png FILE] [--png FILE]
// (PostCaptureCommand.cpp, ReviewCommand.cpp: a movie routed as a finished recording, its card and
// its review window driven as their buttons would.)
// record-area records like a user: Record → Area, a drag over the overlay, the HUD's record
// button, N seconds (3 unless told), the stop button; then prints the movie's path. --png saves
// a picture of the HUD while it records, --png-card one of the recording-complete card the saved
// recording opens (CompleteCardPicture.cpp).
// record-window starts `pattern-windows N` (3 unless told) as another process, then records like a
// user: Record → Window, a click on the first card, in the configuration window a click on the
// Webcam switch (--webcam) and on Start recording, N seconds, the stop; prints the movie's path.
// --png saves a picture of the picker, --png-config one of the configuration window before Start. pattern-windows opens N titled windows of colour bars
// (480x300 unless told).
// aspect-sheet pictures an aspect-sheet recording overlay with a settled selection and its sheet
// (preset r16x9 unless told).
// record-then-terminate records the display for N seconds (2 unless told), then sends itself
// SIGTERM: the application's own quit path stops, finishes and saves the recording before the
// process ends. Prints the index's first entry.
#include "app/controls/DarkSurfaceLook.h"
#include "CompleteCardPicture.h"
#include "HomeCommands.h"
#include "PostCaptureCommands.h"
#include "SettingsCommands.h"
#include "RecordAreaScript.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/capture/CaptureManager.h"
#include "app/shell/BrimlarkApp.h"
#include "app/shell/RecordingFlow.h"
#include "app/shell/TrayMenu.h"
#include "app/shell/OnboardingLaunch.h"
#include "app/home/OnboardingWindow.h"
#include "app/home/PermissionGuide.h"
#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include <QLabel>

#include <QApplication>
#include <QProcess>
#include "platform/display/ShareableContent.h"
#include "tools/tool-support/ToolMain.h"
#include <QMenu>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <sstream>

namespace {

void print(const std::vector<brimlark::MenuItem>& items, int depth) {
    for (const auto& item : items) {
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        if (item.kind == brimlark::MenuItem::Kind::separator) {
            std::cout << indent << "---\n";
            continue;
        }
        std::cout << indent << (item.kind == brimlark::MenuItem::Kind::header ? "[" + item.title + "]" : item.title);
        if (!item.enabled) std::cout << "  (disabled)";
        if (!item.shortcutText.empty()) std::cout << "  " << item.shortcutText;
        std::cout << "\n";
        print(item.children, depth + 1);
    }
}

std::string usageText() {
    std::ostringstream text;
    text << "usage: shell-demo menu [--png FILE] [--open TITLE]\n"
                 "       shell-demo record-then-terminate [--seconds N]\n"
                 "       shell-demo record-area [--drag X1,Y1:X2,Y2] [--seconds N] [--png FILE] [--png-card FILE]\n"
                 "       shell-demo aspect-sheet --png FILE [--preset RAW]\n"
                 "       shell-demo onboarding [--click screen|accessibility|microphone|camera] [--png FILE]\n"
                 "       shell-demo record-window [--spawn N] [--webcam] [--png-config FILE] [--seconds N] [--png FILE]\n"
                 "       shell-demo pattern-windows N [--size WxH]\n"
                 "       shell-demo seed-library [--count N] [--root DIR] [--movie-size WxH] [--movie-seconds N] [--shot-size WxH]\n"
                 "       shell-demo post-capture MOVIE [--action view|upload|share-settings|done] [--intent RAW] [--png FILE]\n"
                 "       shell-demo review MOVIE [--do ACTION]... [--no-browser] [--alert-png FILE] [--png FILE]\n"
                 "                         [--screen-png FILE] [--alert-screen-png FILE]\n"
                 "       shell-demo home [--root DIR] [--tab home|library|settings] [--search TEXT] [--sign-in-pane] [--signed-in] [--png FILE] [--bench]\n"
                 "       shell-demo home --open-first [--png FILE]\n"
                 "       shell-demo settings [--category ID] [--signed-in] [--png FILE]\n";
    return text.str();
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

int aspectSheet(const QStringList& arguments) {
    QString png;
    brimlark::AspectRatioPreset preset = brimlark::AspectRatioPreset::r16x9;
    for (int i = 2; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--png" && hasValue) {
            png = arguments[++i];
        } else if (arguments[i] == "--preset" && hasValue) {
            const auto parsed = brimlark::aspectRatioPresetFromRaw(arguments[++i].toStdString());
            if (!parsed) return usage();
            preset = *parsed;
        } else {
            return usage();
        }
    }
    if (png.isEmpty()) return usage();
    brimlark::SelectionOverlayController overlay;
    const brimlark::Rect selection = brimlark::RecordingFlow::defaultPlacedRect(preset, std::nullopt);
    overlay.begin({.mode = brimlark::SelectionMode::recording,
                   .style = brimlark::RecordingOverlayStyle::aspectSheet,
                   .initialAspectPreset = preset,
                   .initialRect = selection},
                  [](auto) {});
    brimlark::SelectionOverlayView* view = overlay.view();
    if (!view) {
        std::cerr << "shell-demo: no screen for the overlay\n";
        return 1;
    }
    view->showAspectSheet(selection);
    QApplication::processEvents();
    if (!overlay.window()->grab().save(png)) {
        std::cerr << "shell-demo: cannot write " << png.toStdString() << "\n";
        return 1;
    }
    std::cout << png.toStdString() << "\n";
    return 0;
}

// The first-run window as launching shows it (permissions from the system, with the environment's
// overrides), on a clock moved by hand; --click presses a row and waits out the guide's delay, and
// the picture then shows the guide beside the window, both where they stand on the screen.
int onboarding(const QStringList& arguments) {
    QString png;
    std::optional<brimlark::OnboardingRequirement> click;
    for (int i = 2; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--png" && hasValue) {
            png = arguments[++i];
        } else if (arguments[i] == "--click" && hasValue) {
            click = brimlark::requirementNamed(arguments[++i].toStdString());
            if (!click) return usage();
        } else {
            return usage();
        }
    }
    brimlark::FakeSurfaceClock clock;
    brimlark::OnboardingServices services = brimlark::onboardingServices();
    services.clock = &clock;
    const auto settle = [] {
        brimlark::WorkerPool::shared().waitForDone();
        QApplication::processEvents();
    };
    std::optional<bool> shown;
    brimlark::OnboardingWindow::showIfNeeded(services, [&](bool answer) { shown = answer; });
    settle();
    settle();  // the window's first check
    if (!shown) {
        std::cerr << "shell-demo: no answer about screen recording\n";
        return 1;
    }
    brimlark::OnboardingWindow* window = brimlark::OnboardingWindow::shared();
    if (!*shown || !window) {
        std::cout << "screen recording is granted: no window\n";
        return 0;
    }
    if (click) {
        window->openSettings(*click);
        settle();
        clock.advance(0.4);
        settle();
    }
    for (const auto requirement : brimlark::kOnboardingRequirements) {
        const auto* row = window->row(requirement);
        static const char* states[] = {"granted", "needed", "pending"};
        std::cout << brimlark::requirementLook(requirement).title.toStdString() << ": "
                  << states[static_cast<int>(row->status().state)] << "\n";
    }
    std::cout << "footer: " << window->footer()->text().toStdString() << "\n";
    if (auto* guide = brimlark::PermissionGuide::current())
        std::cout << "guide: " << brimlark::requirementLook(guide->requirement()).guideTitle.toStdString() << "\n";
    if (png.isEmpty()) return 0;

    // The windows as they stand on the screen, over a plain desktop.
    std::vector<QWidget*> windows{window};
    if (auto* guide = brimlark::PermissionGuide::current()) windows.push_back(guide);
    QRect bounds;
    for (QWidget* surface : windows) bounds |= surface->frameGeometry() | surface->geometry();
    bounds.adjust(-24, -24, 24, 24);
    QImage picture(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(58, 62, 70));
    QPainter painter(&picture);
    for (QWidget* surface : windows)
        painter.drawPixmap(surface->geometry().topLeft() - bounds.topLeft(), surface->grab());
    painter.end();
    if (!picture.save(png)) {
        std::cerr << "shell-demo: cannot write " << png.toStdString() << "\n";
        return 1;
    }
    std::cout << png.toStdString() << "\n";
    return 0;
}

int recordArea(const QStringList& arguments) {
    brimlark::RecordAreaScript script;
    QString cardPicture;
    for (int i = 2; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--drag" && hasValue) {
            if (!brimlark::parseDrag(arguments[++i].toStdString(), script)) return usage();
        } else if (arguments[i] == "--seconds" && hasValue) {
            bool ok = false;
            script.seconds = arguments[++i].toInt(&ok);
            if (!ok || script.seconds < 1 || script.seconds > 3600) return usage();
        } else if (arguments[i] == "--png" && hasValue) {
            script.hudPicture = arguments[++i];
        } else if (arguments[i] == "--png-card" && hasValue) {
            cardPicture = arguments[++i];
        } else {
            return usage();
        }
    }
    brimlark::BrimlarkApp app;
    app.launch({"shell-demo"});
    const auto result = brimlark::recordAreaThroughMenu(app, script);
    if (!result.moviePath) {
        std::cerr << "shell-demo: " << result.failure << "\n";
        return 1;
    }
    if (!result.hudGone) {
        std::cerr << "shell-demo: the HUD is still shown after the recording was saved\n";
        return 1;
    }
    if (!cardPicture.isEmpty()) {
        if (const std::string failure = brimlark::saveCompleteCardPicture(cardPicture, script.timeLimitSeconds);
            !failure.empty()) {
            std::cerr << "shell-demo: " << failure << "\n";
            return 1;
        }
    }
    std::cout << *result.moviePath << "\n";
    return 0;
}

// Colour bars that tell the windows apart: each window's bars start at a different colour.
class PatternWindow final : public QWidget {
public:
    explicit PatternWindow(int number) : number_(number) {}

protected:
    void paintEvent(QPaintEvent*) override {
        static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
        QPainter painter(this);
        const int count = 7;
        for (int i = 0; i < count; ++i)
            painter.fillRect(QRect(width() * i / count, 0, width() / count + 1, height()), bars[(i + number_) % count]);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPointSize(28);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, QString("Pattern %1").arg(number_));
    }

private:
    int number_;
};

int patternWindows(const QStringList& arguments) {
    bool ok = false;
    const int count = arguments.size() >= 3 ? arguments[2].toInt(&ok) : 0;
    if (!ok || count < 1 || count > 60) return usage();
    // --size WxH: larger windows are stacked within a 1920x1080 screen so each stays whole.
    QSize size(480, 300);
    if (arguments.size() == 5 && arguments[3] == "--size") {
        const QStringList parts = arguments[4].split('x');
        bool okW = false, okH = false;
        if (parts.size() == 2) size = QSize(parts[0].toInt(&okW), parts[1].toInt(&okH));
        if (!okW || !okH || size.width() < 100 || size.width() > 1800 || size.height() < 100 || size.height() > 1000)
            return usage();
    } else if (arguments.size() != 3) {
        return usage();
    }
    const int spanX = std::max(1, 1920 - 60 - size.width()), spanY = std::max(1, 1080 - 60 - size.height());
    std::vector<std::unique_ptr<PatternWindow>> windows;
    for (int i = 0; i < count; ++i) {
        auto window = std::make_unique<PatternWindow>(i + 1);
        window->setWindowTitle(QString("Pattern %1").arg(i + 1));
        window->setGeometry(30 + 40 * i % spanX, 30 + 30 * i % spanY, size.width(), size.height());
        window->show();
        windows.push_back(std::move(window));
    }
    return QApplication::exec();
}

int recordWindow(const QStringList& arguments) {
    int spawn = 3;
    brimlark::RecordWindowScript script;
    for (int i = 2; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (arguments[i] == "--spawn" && hasValue) {
            spawn = arguments[++i].toInt(&ok);
            ok = ok && spawn >= 1 && spawn <= 60;
        } else if (arguments[i] == "--seconds" && hasValue) {
            script.seconds = arguments[++i].toInt(&ok);
            ok = ok && script.seconds >= 1 && script.seconds <= 3600;
        } else if (arguments[i] == "--png" && hasValue) {
            script.pickerPicture = arguments[++i];
        } else if (arguments[i] == "--png-config" && hasValue) {
            script.configPicture = arguments[++i];
        } else if (arguments[i] == "--webcam") {
            script.webcam = true;
        } else {
            ok = false;
        }
        if (!ok) return usage();
    }
    // The windows belong to another process: the picker leaves our own out.
    QProcess fixture;
    fixture.start(QApplication::applicationFilePath(), {"pattern-windows", QString::number(spawn)});
    const auto listed = [&] {
        int found = 0;
        try {
            for (const auto& w : brimlark::platform::currentShareableContent().windows)
                if (w.title.rfind("Pattern ", 0) == 0) ++found;
        } catch (const std::exception&) {
        }
        return found >= spawn;
    };
    for (int tries = 0; tries < 300 && !listed(); ++tries) QThread::msleep(50);
    brimlark::BrimlarkApp app;
    app.launch({"shell-demo"});
    const auto result = brimlark::recordWindowThroughMenu(app, script);
    fixture.kill();
    fixture.waitForFinished();
    if (!result.moviePath) {
        std::cerr << "shell-demo: " << result.failure << "\n";
        return 1;
    }
    std::cout << *result.moviePath << "\n";
    return 0;
}

int recordThenTerminate(const QStringList& arguments) {
    double seconds = 2;
    for (int i = 2; i < arguments.size(); ++i) {
        bool ok = false;
        if (arguments[i] == "--seconds" && i + 1 < arguments.size()) seconds = arguments[++i].toDouble(&ok);
        if (!ok || !(seconds > 0 && seconds <= 3600)) return usage();
    }
    brimlark::BrimlarkApp app;
    app.launch({"shell-demo"});
    brimlark::CaptureManager& manager = *app.captureManager();
    std::optional<std::string> recording;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The helper writes its movie from the first picture on: from then on there is something to
        // save. (The file itself exists from the start: its name is taken by creating it empty.)
        if (recording || !manager.activeRecording()) return;
        std::error_code ec;
        if (std::filesystem::file_size(manager.activeRecording()->path, ec) == 0 || ec) return;
        recording = manager.activeRecording()->path;
        std::cerr << "Recording " << *recording << "; SIGTERM in " << seconds << " s\n";
        QTimer::singleShot(int(seconds * 1000), [] { ::kill(::getpid(), SIGTERM); });
    });
    poll.start(50);
    manager.startFullScreenRecording();
    const int status = QApplication::exec();
    const auto index = manager.captureIndex().load();
    if (!recording || index.empty() || index.front().path != *recording) {
        std::cerr << "shell-demo: the recording is not at the front of the index\n";
        return 1;
    }
    std::cout << index.front().path << "\n";
    return status;
}

} // namespace

static int runTool(int argc, char** argv) {
    // Seeding only writes files (its pictures are drawn in memory): it asks for no display,
    // so it runs where there is none.
    if (argc >= 2 && std::string_view(argv[1]) == "seed-library") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(argc, argv);
        return seedLibraryCommand(QGuiApplication::arguments());
    }
    QApplication application(argc, argv);
    brimlark::installDarkLook();  // the application's own look
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() >= 2 && arguments[1] == "record-then-terminate") return recordThenTerminate(arguments);
    if (arguments.size() >= 2 && arguments[1] == "record-area") return recordArea(arguments);
    if (arguments.size() >= 2 && arguments[1] == "record-window") return recordWindow(arguments);
    if (arguments.size() >= 2 && arguments[1] == "pattern-windows") return patternWindows(arguments);
    if (arguments.size() >= 2 && arguments[1] == "aspect-sheet") return aspectSheet(arguments);
    if (arguments.size() >= 2 && arguments[1] == "onboarding") return onboarding(arguments);
    if (arguments.size() >= 2 && arguments[1] == "home") return homeCommand(arguments);
    if (arguments.size() >= 2 && arguments[1] == "post-capture") return postCaptureCommand(arguments);
    if (arguments.size() >= 2 && arguments[1] == "review") return reviewCommand(arguments);
    if (arguments.size() >= 2 && arguments[1] == "settings") return settingsCommand(arguments);
    if (arguments.size() < 2 || arguments[1] != "menu") return usage();
    QString png, open = "Record";
    for (int i = 2; i < arguments.size(); ++i) {
        if (arguments[i] == "--png" && i + 1 < arguments.size()) {
            png = arguments[++i];
        } else if (arguments[i] == "--open" && i + 1 < arguments.size()) {
            open = arguments[++i];
        } else {
            return usage();
        }
    }

    brimlark::BrimlarkApp app;
    app.launch({"shell-demo"});
    const auto items = app.buildStatusMenu();
    if (png.isEmpty()) {
        print(items, 0);
        return 0;
    }

    QMenu menu;
    brimlark::fillMenu(menu, items, [](const std::string&, const std::string&) {});
    menu.adjustSize();
    const QPixmap main = menu.grab();
    QPixmap side, third;
    int sideTop = 0, thirdTop = 0;
    for (QAction* action : menu.actions()) {
        if (action->menu() && action->text().section(QLatin1Char('\t'), 0, 0) == brimlark::plainMenuTitle(open.toStdString())) {
            QMenu* opened = action->menu();
            opened->adjustSize();
            side = opened->grab();
            sideTop = menu.actionGeometry(action).top();
            // A submenu of submenus (the recent captures) shows its first one opened too.
            // One list: actions() gives a new copy at each call.
            const QList<QAction*> entries = opened->actions();
            const auto first = std::find_if(entries.begin(), entries.end(),
                                            [](QAction* item) { return item->menu() != nullptr; });
            if (first != entries.end()) {
                (*first)->menu()->adjustSize();
                third = (*first)->menu()->grab();
                thirdTop = sideTop + opened->actionGeometry(*first).top();
            }
        }
    }
    QImage picture(main.width() + side.width() + third.width() + 24,
                   std::max({main.height(), sideTop + side.height(), thirdTop + third.height()}) + 24,
                   QImage::Format_ARGB32);
    picture.fill(QColor(70, 78, 92));
    QPainter painter(&picture);
    painter.drawPixmap(12, 12, main);
    if (!side.isNull()) painter.drawPixmap(12 + main.width(), 12 + sideTop, side);
    if (!third.isNull()) painter.drawPixmap(12 + main.width() + side.width(), 12 + thirdTop, third);
    painter.end();
    if (!picture.save(png)) {
        std::cerr << "shell-demo: cannot write " << png.toStdString() << "\n";
        return 1;
    }
    std::cout << png.toStdString() << "\n";
    return 0;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("shell-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
