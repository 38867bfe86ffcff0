// export-demo --capture capture.json [--intent bugReport] [--out DIR] [--run] [--png PATH]
//
// Opens the export sheet for a capture (its index form) on a stand-in review window. --intent
// names the recording's purpose (productDemo, bugReport …); --out answers the sheet's folder
// chooser with DIR, as if the user had chosen it. Without --run, --png saves the sheet as it
// opens and quits. With --run the Export button is pressed: --png then saves the sheet once the
// first destination is a quarter done, and the tool waits for the run's end, printing each result.
// Without either, the sheet stays open for the user and the tool prints what it answers.

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/Theme.h"
#include "app/export/ExportSheet.h"
#include "platform/foundation/AtomicFile.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <iostream>
#include <sstream>

using namespace brimlark;

namespace {

std::string usageText() {
    std::ostringstream text;
    text << "usage: export-demo --capture capture.json [--intent INTENT] [--out DIR] [--run] [--png PATH]\n"
                 "  capture.json: one capture as the capture index keeps it (\"path\" of the movie, \"kind\", \"fileName\",\n"
                 "  \"folder\", \"createdAt\", \"size\" … and, for a framed recording, \"recordingOptions\" with its\n"
                 "  \"frameStyle\"): copy one entry of the index file that `brimlark-dev index` names.\n"
                 "  INTENT: productDemo, bugReport, …\n";
    return text.str();
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

// The chooser answered with the folder given on the command line.
class ChosenFolder final : public Prompts {
public:
    explicit ChosenFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    int runAlert(const AlertRequest&) override { return -1; }
    std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest&) override { return folder_; }

private:
    std::filesystem::path folder_;
};

bool save(QWidget* widget, const QString& path) {
    if (widget->grab().save(path, "PNG")) return true;
    std::cerr << "export-demo: cannot write " << path.toStdString() << "\n";
    return false;
}

} // namespace

static int runTool(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    brimlark::installDarkLook();  // the application's own look
    QString capturePath, png, out;
    std::optional<RecordingIntent> intent;
    bool run = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--capture" && hasValue) capturePath = args[++i];
        else if (args[i] == "--png" && hasValue) png = args[++i];
        else if (args[i] == "--out" && hasValue) out = args[++i];
        else if (args[i] == "--run") run = true;
        else if (args[i] == "--intent" && hasValue) {
            intent = recordingIntentFromRawValue(args[++i].toStdString());
            if (!intent) {
                std::cerr << "export-demo: unknown intent \"" << args[i].toStdString() << "\"\n";
                return 2;
            }
        } else {
            return usage();
        }
    }
    if (capturePath.isEmpty()) return usage();
    Capture capture;
    try {
        capture = json::decode<Capture>(json::parseDocument(readFile(QFile::encodeName(capturePath).toStdString())));
    } catch (const std::exception& e) {
        std::cerr << "export-demo: the capture could not be read: " << e.what() << "\n";
        return 2;
    }

    QWidget review;
    review.setWindowTitle(QStringLiteral("Review"));
    QPalette palette = darkSurfacePalette();
    palette.setColor(QPalette::Window, ReviewTheme::windowBackground());
    review.setPalette(palette);
    review.setAutoFillBackground(true);
    review.resize(900, 720);
    review.show();

    std::unique_ptr<ChosenFolder> chooser;
    ExportSheetServices services;
    if (!out.isEmpty()) {
        chooser = std::make_unique<ChosenFolder>(QFile::encodeName(out).toStdString());
        services.prompts = chooser.get();
    }
    int status = 0;
    ExportSheet* sheet = ExportSheet::present(
        &review, capture, intent,
        [&status](std::vector<ExportResult> results) {
            for (const ExportResult& result : results) {
                std::cout << rawValue(result.destination) << ": "
                          << (result.written() ? result.outputURL->string() : "failed: " + result.error->message())
                          << "\n";
                if (!result.written()) status = 1;
            }
            QCoreApplication::quit();
        },
        [] {
            std::cout << "cancelled\n";
            QCoreApplication::quit();
        },
        services);
    if (chooser) sheet->handleChooseFolder();

    if (!run) {
        if (png.isEmpty()) return app.exec();
        QCoreApplication::processEvents();
        return save(sheet, png) ? 0 : 1;
    }
    if (!sheet->exportButton()->isEnabled()) {
        std::cerr << "export-demo: no destination is ticked; --intent ticks its recommendations\n";
        return 2;
    }
    QPointer<ExportSheet> watched(sheet);
    if (!png.isEmpty()) {
        // Pictured at the first progress report, while the run is on its way.
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [poll, watched, png, &status] {
            if (!watched) return poll->stop();
            // A destination under way, a quarter done.
            const bool exporting = !watched->statusLabel()->fullText().startsWith(QStringLiteral("Rendering zoom"));
            if (!exporting || watched->progressBar()->value() < watched->progressBar()->maximum() / 4) return;
            poll->stop();
            if (!save(watched, png)) status = 1;
        });
        poll->start(5);
    }
    sheet->exportButton()->click();
    app.exec();
    return status;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("export-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
