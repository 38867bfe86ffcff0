// shell-demo menu [--png FILE] [--open TITLE]
// Starts the application object on the current settings and recents, then prints
// the status menu's model, or renders the menu (and the submenu titled TITLE,
// "Record" unless told) into a PNG file.
//
// shell-demo record-then-terminate [--seconds N]
// Starts the application, records the display for N seconds (2 unless told), then
// sends itself SIGTERM: the application's own quit path stops, finishes and saves
// the recording before the process ends. Prints the index's first entry.
#include "app/capture/CaptureManager.h"
#include "app/shell/BrimlarkApp.h"
#include "app/shell/TrayMenu.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <iostream>
#include <string>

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
        if (!item.keySequence.empty()) std::cout << "  " << item.keySequence;
        std::cout << "\n";
        print(item.children, depth + 1);
    }
}

int usage() {
    std::cerr << "usage: shell-demo menu [--png FILE] [--open TITLE]\n"
                 "       shell-demo record-then-terminate [--seconds N]\n";
    return 2;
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
        // The helper creates its movie with the first picture: from then on there is something to save.
        if (recording || !manager.activeRecording() || !std::filesystem::exists(manager.activeRecording()->path)) return;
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

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() >= 2 && arguments[1] == "record-then-terminate") return recordThenTerminate(arguments);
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
    QPixmap side;
    int sideTop = 0;
    for (QAction* action : menu.actions()) {
        if (action->menu() && action->text() == brimlark::plainMenuTitle(open.toStdString())) {
            action->menu()->adjustSize();
            side = action->menu()->grab();
            sideTop = menu.actionGeometry(action).top();
        }
    }
    QImage picture(main.width() + side.width() + 24, std::max(main.height(), sideTop + side.height()) + 24,
                   QImage::Format_ARGB32);
    picture.fill(QColor(70, 78, 92));
    QPainter painter(&picture);
    painter.drawPixmap(12, 12, main);
    if (!side.isNull()) painter.drawPixmap(12 + main.width(), 12 + sideTop, side);
    painter.end();
    if (!picture.save(png)) {
        std::cerr << "shell-demo: cannot write " << png.toStdString() << "\n";
        return 1;
    }
    std::cout << png.toStdString() << "\n";
    return 0;
}
