// review-demo — the review window's controls, each in its states, on the review background, and the
// review window itself for a recording of the capture index.
//
//   review-demo gallery               opens the gallery window
//   review-demo gallery --png FILE    writes a picture of the gallery to FILE and exits
//   review-demo window --newest|--capture PATH [--tab 0|1|2] [--share-url URL] [--visibility VALUE]
//                      [--png FILE]   opens the review window (or writes its picture), logging
//                      [--play-at SECONDS] [--frame-style STYLE.json]
//                                     one line per callback; the player seeks and plays, the
//                                     recording framed with the style
//                      [--run-action NAME]...
//                                     runs AI actions from the Actions tab through the cloud client
//                      [--scroll PIXELS]  the Actions tab's rows scrolled down under the sharing rows
//                                     (NAME: bug-report, summary, action-items, sop, email-draft)
//   review-demo play MOVIE [--seconds N] [--size WxH] [--png FILE]
//                                     plays a movie in the player alone (1180x780, 30 s) and prints
//                                     the pictures shown and dropped (and writes a picture of the
//                                     player where it stopped)
//   review-demo trim --capture PATH --keep 0-5,10-20
//                                     cuts the recording to the kept seconds in place, runs the
//                                     window's applied handler and prints the side files it
//                                     rewrote and the camera's new start offset

#include "app/controls/DarkSurfaceLook.h"
#include "GallerySections.h"
#include "WindowDemo.h"

#include "app/controls/ReviewTheme.h"
#include "app/controls/Theme.h"
#include "tools/gallery-support/SettleEvents.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

using namespace brimlark;

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(15, QFont::Bold));
    label->setStyleSheet("color: rgba(255, 255, 255, 0.92);");
    return label;
}

class Gallery : public QWidget {
public:
    Gallery() {
        setWindowTitle("Brimlark review controls");
        QPalette background = palette();
        background.setColor(QPalette::Window, ReviewTheme::windowBackground());
        setPalette(background);
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(10);
        column->addWidget(heading("Theme, tabs and chips", this));
        column->addWidget(themeControlsSection(this));
        column->addSpacing(8);
        column->addWidget(heading("Actions", this));
        column->addWidget(actionControlsSection(this));
        column->addSpacing(8);
        column->addWidget(heading("Tag field", this));
        column->addWidget(tagFieldSection(this));
        column->addStretch(1);
    }
};

std::string usageText() {
    return "usage: review-demo gallery [--png FILE]\n"
                         "       review-demo window --newest|--capture PATH [--tab 0|1|2] [--share-url URL]\n"
                         "                          [--visibility VALUE] [--png FILE] [--play-at SECONDS]\n"
                         "                          [--frame-style STYLE.json] [--run-action NAME]... [--scroll PIXELS]\n"
                         "       review-demo play MOVIE [--seconds N] [--size WxH] [--png FILE]\n"
                         "       review-demo trim --capture PATH --keep 0-5,10-20\n";
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

// A time in seconds: finite and not negative.
std::optional<double> secondsArgument(const char* text) {
    bool ok = false;
    const double value = QString::fromLocal8Bit(text).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 1e7) return std::nullopt;
    return value;
}

std::optional<PlayDemoOptions> playOptions(int argc, char** argv) {
    if (argc < 3) return std::nullopt;
    PlayDemoOptions options;
    options.moviePath = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--png" && hasValue) {
            options.pngPath = argv[++i];
        } else if (arg == "--seconds" && hasValue) {
            const auto seconds = secondsArgument(argv[++i]);
            if (!seconds) return std::nullopt;
            options.seconds = *seconds;
        } else if (arg == "--size" && hasValue) {
            const QStringList sides = QString::fromLocal8Bit(argv[++i]).split('x');
            bool okWidth = false, okHeight = false;
            if (sides.size() != 2) return std::nullopt;
            options.width = sides[0].toInt(&okWidth);
            options.height = sides[1].toInt(&okHeight);
            if (!okWidth || !okHeight || options.width < 64 || options.height < 64 || options.width > 8192 ||
                options.height > 8192)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// The window command's options; none when they do not parse.
std::optional<WindowDemoOptions> windowOptions(int argc, char** argv) {
    WindowDemoOptions options;
    bool newest = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--newest") newest = true;
        else if (arg == "--capture" && hasValue) options.capturePath = argv[++i];
        else if (arg == "--share-url" && hasValue) options.shareUrl = argv[++i];
        else if (arg == "--visibility" && hasValue) options.visibility = argv[++i];
        else if (arg == "--png" && hasValue) options.pngPath = argv[++i];
        else if (arg == "--frame-style" && hasValue) options.frameStylePath = argv[++i];
        else if (arg == "--scroll" && hasValue) {
            const auto pixels = secondsArgument(argv[++i]);
            if (!pixels) return std::nullopt;
            options.scroll = static_cast<int>(*pixels);
        }
        else if (arg == "--run-action" && hasValue) {
            const auto kind = quickActionNamed(argv[++i]);
            if (!kind) return std::nullopt;
            options.runActions.push_back(*kind);
        }
        else if (arg == "--play-at" && hasValue) {
            const auto seconds = secondsArgument(argv[++i]);
            if (!seconds) return std::nullopt;
            options.playAt = *seconds;
        } else if (arg == "--tab" && hasValue) {
            const std::string tab = argv[++i];
            if (tab != "0" && tab != "1" && tab != "2") return std::nullopt;
            options.tab = tab[0] - '0';
        } else {
            return std::nullopt;
        }
    }
    if (newest == options.capturePath.has_value()) return std::nullopt;  // exactly one of the two
    return options;
}

// The trim command's options; none when they do not parse.
std::optional<TrimDemoOptions> trimOptions(int argc, char** argv) {
    TrimDemoOptions options;
    bool hasCapture = false, hasKeep = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--capture" && i + 1 < argc) {
            options.capturePath = argv[++i];
            hasCapture = true;
        } else if (arg == "--keep" && i + 1 < argc) {
            auto kept = parseKeptRanges(argv[++i]);
            if (!kept) return std::nullopt;
            options.kept = std::move(*kept);
            hasKeep = true;
        } else {
            return std::nullopt;
        }
    }
    if (!hasCapture || !hasKeep) return std::nullopt;
    return options;
}

} // namespace

static int runTool(int argc, char** argv) {
    if (argc >= 2 && QString::fromLocal8Bit(argv[1]) == "play") {
        const auto options = playOptions(argc, argv);
        if (!options) return usage();
        QApplication app(argc, argv);
        brimlark::installDarkLook();  // the application's own look
        return runPlayDemo(*options);
    }
    if (argc >= 2 && QString::fromLocal8Bit(argv[1]) == "trim") {
        const auto options = trimOptions(argc, argv);
        if (!options) return usage();
        QApplication app(argc, argv);
        brimlark::installDarkLook();  // the application's own look
        return runTrimDemo(*options);
    }
    if (argc >= 2 && QString::fromLocal8Bit(argv[1]) == "window") {
        const auto options = windowOptions(argc, argv);
        if (!options) return usage();
        QApplication app(argc, argv);
        brimlark::installDarkLook();  // the application's own look
        return runWindowDemo(*options);
    }
    if (argc < 2 || QString::fromLocal8Bit(argv[1]) != "gallery") return usage();
    QString pngPath;
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--png" && i + 1 < argc) pngPath = QString::fromLocal8Bit(argv[++i]);
        else return usage();
    }

    QApplication app(argc, argv);

    brimlark::installDarkLook();  // the application's own look

    Gallery gallery;
    gallery.move(40, 40);
    gallery.show();
    if (pngPath.isEmpty()) return QApplication::exec();

    settleEvents(500); // staged hovers and presses are posted; their animations run to the end
    if (!gallery.grab().save(pngPath, "PNG")) {
        std::fprintf(stderr, "review-demo: cannot write %s; check that its folder exists and is writable\n",
                     qPrintable(pngPath));
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("review-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
