// captions-demo overlay take.mp4 --time 1.2 [--mode sentence|wordByWord|karaoke]
//               [--template clean|social|punchy|elegant|boxed] [--scale 1.35] --png overlay.png
//     the caption overlay over the recording's picture at that time, in a 960-point player,
//     with the recording's saved caption track (mode, template and scale override the track's)
// captions-demo controls [--off | --busy] --png controls.png
//     the caption controls panel on the review window's dark background, switched on by default
#include "app/controls/DarkSurfaceLook.h"
#include "app/captions/CaptionControlsView.h"
#include "app/captions/CaptionOverlayView.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/Theme.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "platform/media/MovieReader.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>
#include <sstream>

using namespace brimlark;

namespace {

std::string usageText() {
    std::ostringstream text;
    text << "usage: captions-demo overlay take.mp4 --time 1.2 [--mode karaoke] [--template boxed] "
                 "[--scale 1.35] --png overlay.png\n"
                 "       captions-demo controls [--off | --busy] --png controls.png\n";
    return text.str();
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

// Renders the widget off its own paint code and saves it, reporting the path and pixel size on
// success. The size is settled before the grab: a widget with a fixed size keeps it, while one
// with only a fixed width gets its height from its layout here.
bool savePng(QWidget& widget, const std::string& path) {
    widget.ensurePolished();
    widget.adjustSize();
    const QImage image = widget.grab().toImage();
    if (!image.save(QString::fromStdString(path), "PNG")) {
        std::cerr << "captions-demo: cannot write " << path << "\n";
        return false;
    }
    std::cout << path << " " << image.width() << "x" << image.height() << "\n";
    return true;
}

// Accepts the text only if strtod consumes all of it: "1.2" passes, "1.2s" stops at the "s" and
// gives nullopt. Empty text needs its own test, because there the end pointer already sits on the
// terminator.
std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A player's picture: the frame scaled to the widget, as the review player letterboxes it.
class PictureView final : public QWidget {
public:
    explicit PictureView(QImage picture) : m_picture(std::move(picture)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretches the picture over the whole widget, so its proportions hold only because
        // overlay gives the widget the picture's own ratio.
        painter.drawImage(rect(), m_picture);
    }

private:
    QImage m_picture;
};

// Expects the subcommand in words[1], the movie in words[2] and option-value pairs from words[3]
// on. The pairs go into a map, so a repeated option keeps its last value.
int overlay(const std::vector<std::string>& words) {
    if (words.size() < 3) return usage();
    std::map<std::string, std::string> args;
    for (std::size_t i = 3; i + 1 < words.size(); i += 2) args[words[i]] = words[i + 1];
    // An odd count after the movie means an option lacks its value: "--time 1.2 --png" leaves
    // three words and ends in the usage.
    if ((words.size() - 3) % 2 || !args.contains("--time") || !args.contains("--png")) return usage();
    const auto time = number(args["--time"]);
    if (!time || *time < 0) return usage();
    auto track = CaptionTrackStore::shared().track(words[2]);
    if (!track) {
        std::cerr << "captions-demo: " << words[2] << " has no caption track (brimlark-dev captions generate)\n";
        return 1;
    }
    if (args.contains("--mode")) {
        track->displayMode = captionFromRawValue<CaptionDisplayMode>(args["--mode"]);
        if (!track->displayMode) return usage();
    }
    if (args.contains("--template")) {
        const auto preset = captionFromRawValue<CaptionStylePreset>(args["--template"]);
        if (!preset) return usage();
        track->stylePreset = *preset;
    }
    if (args.contains("--scale")) {
        track->fontScale = number(args["--scale"]);
        if (!track->fontScale) return usage();
    }
    const platform::StillPicture still = platform::frameAt(words[2], *time);
    QImage picture(still.bgra.data(), still.width, still.height, still.width * 4, QImage::Format_ARGB32_Premultiplied);
    // The QImage above only borrows the bytes held by still; the copy gives the picture its own
    // pixels, so the widget does not depend on that buffer.
    picture = picture.copy();
    PictureView player(picture);
    const int width = 960;
    // Multiplying as double before dividing keeps the fraction for lround: a 1000 x 333 frame
    // gives 319.68, so 320. The inner max avoids dividing by zero, the outer one keeps at least
    // one row.
    const int height = std::max(1, static_cast<int>(std::lround(double(width) * still.height / std::max(1, still.width))));
    player.setFixedSize(width, height);
    // A child of player that also lives on the stack, so it must be declared after it: it is then
    // destroyed first and detaches itself, instead of being deleted by its parent.
    CaptionOverlayView view(&player);
    view.setGeometry(player.rect());
    view.setTrack(track);
    // The same time that chose the frame, so the captions match the picture beneath them.
    view.setCurrentTime(*time);
    view.update();
    player.show();
    return savePng(player, args["--png"]) ? 0 : 1;
}

// Walks the words one at a time, since --off and --busy take no value; --png also consumes the
// word after it, and without one falls through to the usage.
int controls(const std::vector<std::string>& words) {
    std::map<std::string, std::string> args;
    bool off = false, busy = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        if (words[i] == "--off") off = true;
        else if (words[i] == "--busy") busy = true;
        else if (words[i] == "--png" && i + 1 < words.size()) args["--png"] = words[++i];
        else return usage();
    }
    if (!args.contains("--png") || (off && busy)) return usage();
    QWidget pane;
    pane.setAutoFillBackground(true);
    QPalette palette = darkSurfacePalette();
    palette.setColor(QPalette::Window, ReviewTheme::sidebarBackground());
    pane.setPalette(palette);
    // The layout and the panel belong to pane through Qt's parent ownership, so neither is deleted
    // here.
    auto* layout = new QVBoxLayout(&pane);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* panel = new CaptionControlsView(&pane);
    layout->addWidget(panel);
    // Only the width is fixed; savePng's adjustSize takes the height from the layout. The 16-point
    // margins leave the panel 288 points across.
    pane.setFixedWidth(320);
    panel->configure(!off, CaptionStylePreset::social, CaptionPosition::lowerThirdRaised, 1.35);
    if (busy) panel->setBusy(true);
    pane.show();
    return savePng(pane, args["--png"]) ? 0 : 1;
}

} // namespace

static int runTool(int argc, char** argv) {
    const std::vector<std::string> words(argv, argv + argc);
    // Qt picks its platform while QApplication is constructed, so this must come first. A value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A still shows the switch where it ends, not a frame of its animation.
    if (qEnvironmentVariableIsEmpty("BRIMLARK_REDUCE_MOTION")) qputenv("BRIMLARK_REDUCE_MOTION", "1");
    // Qt sees only the program name, so it cannot take any of the tool's options for its own;
    // words already holds the full command line. QApplication keeps a reference to this count, so
    // it must outlive app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    brimlark::installDarkLook();  // the application's own look
    if (words.size() < 2) return usage();
    try {
        if (words[1] == "overlay") return overlay(words);
        if (words[1] == "controls") return controls(words);
    } catch (const std::exception& error) {
        // Exceptions from either subcommand end here as one line on standard error and status 1.
        std::cerr << "captions-demo: " << error.what() << "\n";
        return 1;
    }
    return usage();
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("captions-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
