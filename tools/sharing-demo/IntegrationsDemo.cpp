// sharing-demo connect-sheet|logos: the "Actions & connections" sheet and the brand marks.
//   connect-sheet [--connected PROVIDER,...] [--png OUT]   the sheet over a stand-in window; prints the choice
//   logos [--png OUT]                                      the five marks at 16, 20 and 24 pt, plain and tinted
#include "SharingDemoCommands.h"

#include "app/controls/ReviewTheme.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"
#include "app/sharing/BrandLogo.h"
#include "app/sharing/IntegrationConnectSheet.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <iostream>
#include <set>

namespace brimlark::sharingdemo {

namespace {

// Takes "--png FILE" at position `i` and moves `i` onto the file name, so the caller's own
// increment lands on the next option. On false nothing has moved, and both callers refuse the
// argument.
bool pngOption(int argc, char** argv, int& i, std::string& png) {
    if (std::string(argv[i]) != "--png" || i + 1 >= argc) return false;
    png = argv[++i];
    return true;
}

int connectSheet(int argc, char** argv) {
    std::set<std::string> connected;
    std::string png;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--connected" && i + 1 < argc) {
            // Empty pieces are dropped and spaces trimmed, so "github,, linear" gives github and
            // linear. The set drops repeats.
            for (const auto& provider : QString::fromUtf8(argv[++i]).split(',', Qt::SkipEmptyParts))
                connected.insert(provider.trimmed().toStdString());
        } else if (!pngOption(argc, argv, i, png)) {
            return 2;
        }
    }
    QWidget review;  // stands in for the review window the sheet opens over
    review.setWindowTitle(QStringLiteral("Review"));
    review.setAutoFillBackground(true);
    QPalette palette = review.palette();
    palette.setColor(QPalette::Window, ReviewTheme::windowBackground().darker(130));
    review.setPalette(palette);
    review.resize(900, 640);
    review.show();
    // Either choice prints its provider and ends the event loop, so a run reports one decision.
    QPointer sheet = IntegrationConnectSheet::present(
        &review, connected,
        [](const std::string& provider) {
            std::cout << "run: " << provider << "\n";
            QApplication::quit();
        },
        [](const std::string& provider) {
            std::cout << "connect: " << provider << "\n";
            QApplication::quit();
        });
    // Listens for rejected, not finished, so "closed" is printed when the sheet is dismissed but
    // not when it is accepted.
    QObject::connect(sheet, &QDialog::rejected, qApp, [] {
        std::cout << "closed\n";
        QApplication::quit();
    });
    if (png.empty()) return QApplication::exec();
    // A fixed number of passes, each at most 20 ms, lets the sheet lay out and paint before it is
    // grabbed.
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!sheet->grab().save(QString::fromStdString(png), "PNG")) return 1;
    std::cout << "picture: " << png << "\n";
    return 0;
}

int logos(int argc, char** argv) {
    std::string png;
    for (int i = 1; i < argc; ++i)
        if (!pngOption(argc, argv, i, png)) return 2;
    constexpr double scale = 2;  // drawn at twice their size so a picture shows their detail
    constexpr int sizes[] = {16, 20, 24};
    constexpr int cell = 34, margin = 14;
    // Counts marks, not cells: each mark takes three cells, one per size. With five marks the
    // canvas is 28 + 5 * 3 * 34 = 538 wide and 28 + 68 + 10 = 106 high, saved as 1076 by 212
    // pixels.
    const int columns = static_cast<int>(allBrandLogos.size());
    const QSize canvas(margin * 2 + columns * 3 * cell, margin * 2 + 2 * cell + 10);
    QImage picture(canvas * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so all drawing below is in unscaled units.
    picture.setDevicePixelRatio(scale);
    QPainter painter(&picture);
    // A new QImage holds undefined pixels; this fill covers the whole canvas before the lower half
    // is darkened.
    painter.fillRect(QRect(QPoint(0, 0), canvas), QColor(236, 236, 238));  // plain marks on light
    painter.fillRect(QRect(0, canvas.height() / 2, canvas.width(), canvas.height() / 2),
                     ReviewTheme::windowBackground());                      // tinted in white on dark
    for (int row = 0; row < 2; ++row) {
        const std::optional<QColor> tint = row == 0 ? std::nullopt : std::optional<QColor>(Qt::white);
        for (int logo = 0; logo < columns; ++logo)
            for (int s = 0; s < 3; ++s) {
                const QImage mark = brandLogoImage(allBrandLogos[logo], sizes[s], tint, scale);
                // Centers the mark in its cell. For the second mark at 24 the cell starts at 14 +
                // 5 * 34 = 184, and (34 - 24) / 2 puts it at 189. In the lower row y is 14 + 44 +
                // 5 = 63, below the dark half's start at 53.
                const double x = margin + (logo * 3 + s) * cell + (cell - sizes[s]) / 2.0;
                const double y = margin + row * (cell + 10) + (cell - sizes[s]) / 2.0;
                painter.drawImage(QPointF(x, y), mark);
            }
    }
    // Painting must be finished before the image is saved.
    painter.end();
    // There is no window to show instead, so a picture is written even without the option, into
    // the current folder.
    if (png.empty()) png = "logos.png";
    if (!picture.save(QString::fromStdString(png), "PNG")) return 1;
    std::cout << "picture: " << png << "\n";
    return 0;
}

const SharingDemoRegistrar connectSheetCommand{{"connect-sheet", "[--connected PROVIDER,...] [--png OUT]", connectSheet}};
const SharingDemoRegistrar logosCommand{{"logos", "[--png OUT]", logos}};

} // namespace

} // namespace brimlark::sharingdemo
