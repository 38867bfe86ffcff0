// frame-pickers-demo [--wallpaper-dir DIR] [--style FILE.json] [--png PATH]
//
// Shows the background picker and the four layout tiles on a dark panel, as the recording
// configuration will host them. --wallpaper-dir reads the wallpapers from DIR instead of the
// system's folders; --style starts from that frame style (a FrameStyle in its JSON form): its
// background and layout are shown selected, and the tile after the selected layout holds the
// keyboard focus. --png saves the panel once the thumbnails have been made and quits; without it the panel stays open and prints each pick.

#include "app/controls/DarkSurfaceLook.h"
#include "app/capture-setup/BackgroundPickerView.h"
#include "app/capture-setup/LayoutPresetButton.h"
#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "app/controls/Prompts.h"
#include "platform/foundation/AtomicFile.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

using namespace brimlark;

namespace {

std::string usageText() {
    std::ostringstream text;
    text << "usage: frame-pickers-demo [--wallpaper-dir DIR] [--style FILE.json] [--png PATH]\n";
    return text.str();
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(12, QFont::DemiBold));
    return label;
}

} // namespace

static int runTool(int argc, char** argv) {
    // Read before Qt sees them: QApplication takes --style for its own widget style.
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    brimlark::installDarkLook();  // the application's own look
    QString png;
    FrameStyle style = FrameStyle::enabledDefault();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--wallpaper-dir" && i + 1 < args.size()) {
            ::setenv("BRIMLARK_WALLPAPER_DIRS", QFile::encodeName(args[++i]).constData(), 1);
        } else if (args[i] == "--style" && i + 1 < args.size()) {
            try {
                style = json::parse<FrameStyle>(readFile(QFile::encodeName(args[++i]).toStdString()));
            } catch (const std::exception& e) {
                std::cerr << "The frame style could not be read: " << e.what() << "\n";
                return 2;
            }
        } else if (args[i] == "--png" && i + 1 < args.size()) {
            png = args[++i];
        } else {
            return usage();
        }
    }

    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Frame pickers"));
    panel.setPalette(darkSurfacePalette());
    panel.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);

    QtPrompts prompts(&panel);
    column->addWidget(sectionTitle(QStringLiteral("Background"), &panel));
    auto* picker = new BackgroundPickerView(style, prompts, BackgroundPickerView::Sources::system(), &panel);
    picker->presentingWindow = &panel;
    column->addWidget(picker);

    column->addSpacing(6);
    column->addWidget(sectionTitle(QStringLiteral("Layout"), &panel));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    std::vector<LayoutPresetButton*> tiles;
    for (const FrameLayout layout : allFrameLayouts) {
        auto* captioned = new QVBoxLayout;
        captioned->setSpacing(5);
        auto* tile = new LayoutPresetButton(layout, &panel);
        tile->setSelected(layout == style.layout);
        auto* caption = new QLabel(LayoutPresetButton::title(layout), &panel);
        caption->setTextFormat(Qt::PlainText);
        caption->setFont(controlFont(10, QFont::Medium));
        caption->setAlignment(Qt::AlignHCenter);
        QPalette captionPalette = caption->palette();
        captionPalette.setColor(QPalette::WindowText, whiteAlpha(0.7));
        caption->setPalette(captionPalette);
        captioned->addWidget(tile, 0, Qt::AlignHCenter);
        captioned->addWidget(caption);
        row->addLayout(captioned);
        tiles.push_back(tile);
    }
    row->addStretch(1);
    column->addLayout(row);

    const auto report = [](const FrameStyle& changed) {
        std::cout << "Style: " << json::dumpCompact(json::encodeValue(changed)) << std::endl;
    };
    picker->onStyleChanged = [report, &style, &tiles](const FrameStyle& changed) {
        style.background = changed.background;
        style.enabled = true;
        report(style);
    };
    for (LayoutPresetButton* tile : tiles) {
        tile->onSelect = [report, &style, &tiles](FrameLayout layout) {
            style.layout = layout;
            style.enabled = true;
            for (LayoutPresetButton* other : tiles) other->setSelected(other->layout() == layout);
            report(style);
        };
    }

    panel.show();
    panel.activateWindow();
    // The tile after the selected one holds the focus, so both looks show.
    const auto selected = std::find_if(tiles.begin(), tiles.end(), [](auto* t) { return t->isSelected(); });
    const std::size_t focusIndex = selected == tiles.end() ? 0 : (selected - tiles.begin() + 1) % tiles.size();
    tiles[focusIndex]->setFocus(Qt::TabFocusReason);

    if (!png.isEmpty()) {
        QTimer::singleShot(0, &panel, [&] {
            // The desktop tile asks for its path first, then for its thumbnail: two turns of work.
            for (int turn = 0; turn < 3; ++turn) {
                WorkerPool::shared().waitForDone();
                QCoreApplication::processEvents();
            }
            const bool saved = panel.grab().save(png);
            if (saved) std::cout << "Picture: " << png.toStdString() << std::endl;
            else std::cerr << "The picture could not be saved.\n";
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("frame-pickers-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
