// editor-demo SHOT.png [--kind screenshot|recording] [--transcript FILE] [--click ACTION] [--frame]
//             [--ocr-drag X,Y:X,Y] [--png OUT.png]: opens the screenshot editor window on SHOT.png as
//             the application does, for a look at the window.
//
//   --kind recording     the capture is a recording's still; with --transcript FILE (its transcript
//                        file) the window shows the transcript sidebar
//   --click ACTION       the sidebar's AI action button ACTION ("summary", "bug-report" …) clicked;
//                        prints the sidebar's message and the copied prompt
//   --frame              the gradient frame switched on ("Frame screenshot with gradient background")
//   --ocr-drag X,Y:X,Y   the text-extraction tool dragged over the picture, in picture pixels; the
//                        window is pictured while the selection is held, then the pointer is
//                        released and the status line and the copied text are printed
//   --png OUT.png        the window as it looks then, toolbars and status line included
//
// Prints the status line at the end. Run it under scripts/test-env.sh (a real X server and
// clipboard); nothing is saved and no question is asked when it ends.

#include "app/controls/DarkSurfaceLook.h"
#include "app/editors/EditorCanvasView.h"
#include "app/editors/EditorWindowController.h"
#include "app/editors/TranscriptSidebarView.h"
#include "tools/canvas-demo/PointArguments.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLineF>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace brimlark;

namespace {

constexpr double kDragStep = 4;  // pointer positions this far apart, as a real drag reports them
constexpr int kRecognitionTimeoutMs = 120000;

void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

bool savePicture(QWidget* window, const QString& file) {
    if (window->grab().save(file, "PNG")) return true;
    std::fprintf(stderr, "editor-demo: cannot write %s\n", qPrintable(file));
    return false;
}

std::string usageText() {
    return "usage: editor-demo SHOT.png [--kind screenshot|recording] [--transcript FILE] [--click ACTION]\n"
               "                   [--frame] [--ocr-drag X,Y:X,Y] [--png OUT.png]\n";
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

} // namespace

static int runTool(int argc, char** argv) {
    QApplication app(argc, argv);
    brimlark::installDarkLook();  // the application's own look
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    bool frame = false;
    std::optional<QLineF> ocrDrag;
    QString png;
    CaptureKind kind = CaptureKind::screenshot;
    QString transcript;
    QString click;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--kind" && i + 1 < args.size()) {
            const QString value = args[++i];
            if (value != "screenshot" && value != "recording") return usage();
            kind = value == "recording" ? CaptureKind::recording : CaptureKind::screenshot;
        } else if (args[i] == "--transcript" && i + 1 < args.size()) {
            transcript = QFileInfo(args[++i]).absoluteFilePath();
        } else if (args[i] == "--click" && i + 1 < args.size()) {
            click = args[++i];
        } else if (args[i] == "--frame") {
            frame = true;
        } else if (args[i] == "--ocr-drag" && i + 1 < args.size()) {
            ocrDrag = demo::parseDrag(args[++i]);
            if (!ocrDrag) return usage();
        } else if (args[i] == "--png" && i + 1 < args.size()) {
            png = args[++i];
        } else {
            return usage();
        }
    }

    const QFileInfo shot(args[0]);
    Capture capture{.kind = kind,
                    .path = QFile::encodeName(shot.absoluteFilePath()).toStdString(),
                    .fileName = QFile::encodeName(shot.fileName()).toStdString(),
                    .folder = QFile::encodeName(shot.absolutePath()).toStdString(),
                    .contentType = "image/png",
                    .uploadStatus = "idle",
                    .transcriptPath = QFile::encodeName(transcript).toStdString()};
    EditorWindowController* editor = EditorWindowController::show(capture);
    if (!editor) {
        std::fprintf(stderr, "editor-demo: %s does not open as a picture\n", qPrintable(args[0]));
        return 1;
    }
    QWidget* window = editor->window();
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fputs("editor-demo: the window did not appear\n", stderr);
        return 1;
    }
    QCoreApplication::processEvents();  // the fit after opening
    if (frame) {
        editor->toggleFrame();
        QCoreApplication::processEvents();  // the fit after the gradient change
    }

    int status = 0;
    if (!click.isEmpty()) {
        TranscriptSidebarView* sidebar = editor->transcriptSidebar();
        QPushButton* button = sidebar ? sidebar->templateButton(click) : nullptr;
        if (!button) {
            std::fprintf(stderr, "editor-demo: no AI action button \"%s\"%s\n", qPrintable(click),
                         sidebar ? "" : " (the sidebar needs --kind recording --transcript FILE)");
            EditorWindowController::discardAll();
            return 2;
        }
        button->click();
        QCoreApplication::processEvents();
        std::printf("transcript: %s\n", qPrintable(sidebar->statusLabel()->text()));
        std::printf("sidebar: %s\n", qPrintable(sidebar->askStatus()->text()));
        if (sidebar->askStatusTone() == AskStatusTone::success)
            std::printf("copied:\n%s\n", qPrintable(QGuiApplication::clipboard()->text()));
    }
    if (ocrDrag) {
        std::printf("status: %s\n", qPrintable(editor->statusText()));
        EditorCanvasView& canvas = editor->canvas();
        editor->toggleTool(EditorTool::ocr);
        // Picture pixels to the canvas widget: past the frame's margin, at the window's zoom.
        const QPointF origin = canvas.model().imageRect().topLeft();
        const auto onScreen = [&](QPointF picture) { return (picture + origin) * canvas.magnification(); };
        sendMouse(&canvas, QEvent::MouseButtonPress, onScreen(ocrDrag->p1()), Qt::LeftButton);
        const int steps = std::max(1, static_cast<int>(std::ceil(ocrDrag->length() / kDragStep)));
        for (int i = 1; i <= steps; ++i)
            sendMouse(&canvas, QEvent::MouseMove, onScreen(ocrDrag->pointAt(double(i) / steps)), Qt::LeftButton);
        QCoreApplication::processEvents();
        if (!png.isEmpty() && !savePicture(window, png)) status = 1;

        sendMouse(&canvas, QEvent::MouseButtonRelease, onScreen(ocrDrag->p2()), Qt::NoButton);
        std::printf("status: %s\n", qPrintable(editor->statusText()));
        if (editor->statusText() == QStringLiteral("Extracting text…")) {
            // The line may fall back to the document's state before the engine is done.
            const auto outcome = [&] {
                const QString text = editor->statusText();
                return text == QStringLiteral("Copied extracted text.") || text == QStringLiteral("No text found.") ||
                       text.startsWith(QStringLiteral("OCR failed: "));
            };
            if (!QTest::qWaitFor(outcome, kRecognitionTimeoutMs)) {
                std::fputs("editor-demo: recognition did not finish\n", stderr);
                status = 1;
            }
            std::printf("status: %s\n", qPrintable(editor->statusText()));
            if (editor->statusText() == QStringLiteral("Copied extracted text."))
                std::printf("copied:\n%s\n", qPrintable(QGuiApplication::clipboard()->text()));
        }
    } else {
        if (!png.isEmpty() && !savePicture(window, png)) status = 1;
        std::printf("status: %s\n", qPrintable(editor->statusText()));
    }
    if (!png.isEmpty() && status == 0) {
        std::printf("%s: window %d x %d, zoom %.3f%s\n", qPrintable(png), window->width(), window->height(),
                    editor->canvas().magnification(), editor->canvas().model().isFrameMode() ? ", framed" : "");
    }
    EditorWindowController::discardAll();
    return status;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("editor-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
