// canvas-demo IN.png OUT.png [edits…]: drives the screenshot canvas as a pointer
// would and saves the flattened picture the way the editor saves, for a look at
// what the tools draw.
//
//   --pen X,Y:X,Y        a pen stroke dragged from the first point to the second
//   --highlight X,Y:X,Y  a highlighter stroke
//   --blur X,Y:X,Y       a blur brush stroke
//   --text X,Y:TEXT      a text typed at the point and committed
//   --frame SEED         the gradient frame switched on, its gradient drawn with SEED
//   --ocr X,Y:X,Y        a text-extraction drag, recognised on this computer; prints the
//                        status line and the copied text
//
// Edits apply in the order given. Runs without a display (Qt's offscreen platform).

#include "app/controls/DarkSurfaceLook.h"
#include "app/core/SharedUtilities.h"
#include "app/editors/DeviceTextRecognizer.h"
#include "app/editors/EditorCanvasModel.h"
#include "app/editors/ScreenshotDocument.h"
#include "platform/desktop/NamedFile.h"
#include "tools/canvas-demo/PointArguments.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QImageReader>
#include <QLineF>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace brimlark;

namespace {

constexpr double kDragStep = 4;  // pointer positions this far apart, as a real drag reports them

bool drag(EditorCanvasModel& canvas, EditorTool tool, const QString& spec) {
    const auto line = demo::parseDrag(spec);
    if (!line) return false;
    canvas.activeTool = tool;
    canvas.pointerDown(line->p1());
    const int steps = std::max(1, static_cast<int>(std::ceil(line->length() / kDragStep)));
    for (int i = 1; i <= steps; ++i) canvas.pointerDragged(line->pointAt(double(i) / steps), false);
    canvas.pointerUp(line->p2());
    return true;
}

bool type(EditorCanvasModel& canvas, const QString& spec) {
    const qsizetype colon = spec.indexOf(u':');
    const auto at = colon > 0 ? demo::parsePoint(spec.left(colon)) : std::nullopt;
    if (!at) return false;
    canvas.activeTool = EditorTool::text;
    canvas.pointerDown(*at);
    canvas.setActiveText(spec.mid(colon + 1));
    canvas.commitActiveText();
    return true;
}

bool frame(EditorCanvasModel& canvas, const QString& seed) {
    bool ok = false;
    const uint value = seed.toUInt(&ok);
    if (!ok) return false;
    canvas.gradientGenerator.seed(value);
    if (!canvas.isFrameMode()) canvas.toggleFrameMode();
    return true;
}

// Waits for the outcome of the extraction, printing each status message.
bool extractText(EditorCanvasModel& canvas, const QString& spec) {
    canvas.textRecognizer = std::make_shared<DeviceTextRecognizer>(QLocale::system().name().toStdString());
    QEventLoop loop;
    bool finished = false;
    canvas.onStatusUpdate = [&](const QString& message) {
        std::printf("status: %s\n", qPrintable(message));
        if (message != QStringLiteral("Extracting text…")) {
            finished = true;
            loop.quit();
        }
    };
    canvas.onOCRResult = [](const std::optional<QString>& text) {
        if (text) std::printf("copied:\n%s\n", qPrintable(QGuiApplication::clipboard()->text()));
    };
    if (!drag(canvas, EditorTool::ocr, spec)) return false;
    if (!finished) loop.exec();
    canvas.onStatusUpdate = nullptr;
    return true;
}

std::string usageText() {
    return "usage: canvas-demo IN.png OUT.png [--pen X,Y:X,Y] [--highlight X,Y:X,Y] "
                "[--blur X,Y:X,Y] [--text X,Y:TEXT] [--frame SEED] [--ocr X,Y:X,Y] ...\n";
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

} // namespace

static int runTool(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    brimlark::installDarkLook();  // the application's own look
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || args.size() % 2 != 0) return usage();

    QFile file;
    if (!brimlark::platform::openNamedFile(file, args[0].toStdString())) {
        std::fprintf(stderr, "canvas-demo: %s\n", brimlark::openFailureText(args[0].toStdString(), errno).c_str());
        return 1;
    }
    QImageReader reader(&file);
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "canvas-demo: cannot read %s: %s\n", qPrintable(args[0]), qPrintable(reader.errorString()));
        return 1;
    }
    EditorCanvasModel canvas(image);
    for (qsizetype i = 2; i < args.size(); i += 2) {
        const QString& option = args[i];
        const QString& value = args[i + 1];
        bool ok = false;
        if (option == "--pen") ok = drag(canvas, EditorTool::draw, value);
        else if (option == "--highlight") ok = drag(canvas, EditorTool::highlight, value);
        else if (option == "--blur") ok = drag(canvas, EditorTool::blur, value);
        else if (option == "--text") ok = type(canvas, value);
        else if (option == "--frame") ok = frame(canvas, value);
        else if (option == "--ocr") ok = extractText(canvas, value);
        else return usage();
        if (!ok) {
            std::fprintf(stderr, "canvas-demo: malformed %s %s\n", qPrintable(option), qPrintable(value));
            return 2;
        }
    }

    ScreenshotDocument document(QFile::encodeName(args[1]).toStdString());
    const QImage flattened = canvas.flattenedImage();
    try {
        document.save(flattened);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "canvas-demo: %s\n", userFacingError(error).c_str());
        return 1;
    }
    std::printf("%s: %d x %d, %zu annotations%s%s\n", qPrintable(args[1]), flattened.width(), flattened.height(),
                canvas.annotations().size(), canvas.blurLayer() ? ", blurred" : "", canvas.isFrameMode() ? ", framed" : "");
    return 0;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("canvas-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
