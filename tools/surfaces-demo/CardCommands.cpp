// The post-capture cards from a file on disk, as the application shows them (every action this demo
// cannot carry out is disabled), or their pictures.
//
//   complete-card MOVIE [--status idle|uploading|uploaded|failed] [--warnings N] [--png FILE]
//     The recording-complete card for MOVIE in the given upload state, with N of the recorder's
//     warnings (0 to 3). With --png it waits for the poster and the duration, writes the card as it
//     stands on a dark desktop into FILE and exits.
//   preview-card FILE [--hover] [--png FILE]
//     The preview card for a screenshot (a picture file) or a recording (anything else), its chips
//     shown with --hover. With --png it waits for the picture (or the loop's first frame).
#include "CardCommands.h"

#include "app/capture/CaptureManager.h"
#include "app/controls/ReduceMotion.h"
#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/LoopingVideoPreview.h"
#include "app/recording-surfaces/PreviewCard.h"
#include "app/recording-surfaces/RecordingCompleteCard.h"
#include "app/recording-surfaces/RecordingPreviewTile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <functional>

using namespace brimlark;

namespace {

int cardCommandsUsage() {
    std::fprintf(stderr,
                 "usage: surfaces-demo complete-card MOVIE [--status idle|uploading|uploaded|failed] [--warnings N]"
                 " [--png FILE]\n"
                 "       surfaces-demo preview-card FILE [--hover] [--png FILE]\n");
    return 2;
}

// Runs the event loop until `done` holds or ten seconds passed.
void settle(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000) {
        WorkerPool::shared().waitForDone();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QApplication::processEvents();
}

// The window as it stands, over a plain dark desktop with a margin around it.
bool savePicture(QWidget* window, const QString& path) {
    const QPixmap card = window->grab();
    QImage picture(card.size() + QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(58, 62, 70));
    QPainter painter(&picture);
    painter.drawPixmap(24, 24, card);
    painter.end();
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "surfaces-demo: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

Capture captureOf(const QString& file, CaptureKind kind, const std::string& status) {
    const QFileInfo info(file);
    Capture capture;
    capture.kind = kind;
    capture.path = info.absoluteFilePath().toStdString();
    capture.fileName = info.fileName().toStdString();
    capture.folder = info.absolutePath().toStdString();
    capture.createdAt = std::chrono::system_clock::now();
    if (info.exists()) {
        capture.createdAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(info.lastModified().toMSecsSinceEpoch()));
        capture.size = info.size();
    }
    capture.uploadStatus = status;
    return capture;
}

} // namespace

int runCardCommand(const QStringList& arguments) {
    if (arguments.size() < 3) return cardCommandsUsage();
    const QString command = arguments[1];
    const QString file = arguments[2];
    QString png, status = QStringLiteral("idle");
    int warnings = 0;
    bool hover = false;
    for (int i = 3; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--png" && hasValue) {
            png = arguments[++i];
        } else if (arguments[i] == "--status" && hasValue && command == "complete-card") {
            status = arguments[++i];
        } else if (arguments[i] == "--warnings" && hasValue && command == "complete-card") {
            bool ok = false;
            warnings = arguments[++i].toInt(&ok);
            if (!ok || warnings < 0 || warnings > 3) return cardCommandsUsage();
        } else if (arguments[i] == "--hover" && command == "preview-card") {
            hover = true;
        } else {
            return cardCommandsUsage();
        }
    }
    // Pictures show the settled look, not a moment of a fade.
    ReduceMotionProvider::Override still(!png.isEmpty());

    if (command == "complete-card") {
        Capture capture = captureOf(file, CaptureKind::recording, status.toStdString());
        const char* known[] = {kInterruptedRecordingWarning, kNoFirstFrameWarning, kUnresponsiveRecorderWarning};
        for (int i = 0; i < warnings; ++i) capture.audioWarnings.emplace_back(known[i]);
        RecordingCompleteCard* card = RecordingCompleteCard::present(capture, nullptr, {});
        if (png.isEmpty()) {
            QObject::connect(card, &QObject::destroyed, qApp, &QApplication::quit);
            return QApplication::exec();
        }
        int loaded = 0;
        QObject::connect(card->tile(), &RecordingPreviewTile::mediaLoaded, card, [&] { ++loaded; });
        settle([&] { return loaded >= 2; });
        return savePicture(card->window(), png) ? 0 : 1;
    }
    if (command != "preview-card") return cardCommandsUsage();

    // The kind by the file's name, as the capture folders tell them apart.
    const bool picture = QImageReader::supportedImageFormats().contains(QFileInfo(file).suffix().toLower().toUtf8());
    Capture capture = captureOf(file, picture ? CaptureKind::screenshot : CaptureKind::recording, status.toStdString());
    PreviewCard* card = PreviewCard::open(capture, nullptr, {});
    card->setChipsVisible(hover);
    if (png.isEmpty()) {
        QObject::connect(card, &QObject::destroyed, qApp, &QApplication::quit);
        return QApplication::exec();
    }
    if (picture)
        settle([&] { return card->pictureSettled(); });
    else
        settle([&] { return card->loop()->player() && !card->loop()->player()->currentFrame().isNull(); });
    return savePicture(card->window(), png) ? 0 : 1;
}
