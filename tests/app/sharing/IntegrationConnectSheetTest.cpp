// The "Actions & connections" sheet offscreen (order, subtitles, what a row calls and when,
// the list's height) and the brand marks (size, and a tint that fills exactly the silhouette).

#include "app/controls/ReviewActionRow.h"
#include "app/controls/SheetBackdrop.h"
#include "app/sharing/BrandLogo.h"
#include "app/sharing/IntegrationActionCatalog.h"
#include "app/sharing/IntegrationConnectSheet.h"

#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// Presents a sheet over a visible parent and records which provider each callback received. The
// callbacks capture this object, so it has to outlive the sheet's use of them. The sheet is held
// in a QPointer because it deletes itself after it ends.
struct SheetRun {
    QWidget parent;
    QPointer<IntegrationConnectSheet> sheet;
    std::vector<std::string> runs, connects;
    // Starts as true so that a false value proves two things: a callback ran, and the sheet was no
    // longer showing when it did.
    bool sheetVisibleAtCallback = true;

    explicit SheetRun(std::set<std::string> connected) {
        parent.resize(600, 500);
        parent.show();
        sheet = IntegrationConnectSheet::present(
            &parent, std::move(connected),
            [this](const std::string& provider) {
                runs.push_back(provider);
                // Testing the pointer first covers a sheet that has already been deleted, which
                // counts as not visible.
                sheetVisibleAtCallback = sheet && sheet->isVisible();
            },
            [this](const std::string& provider) {
                connects.push_back(provider);
                sheetVisibleAtCallback = sheet && sheet->isVisible();
            });
    }
    std::vector<QString> titles() const {
        std::vector<QString> result;
        for (auto* row : sheet->rows()) result.push_back(row->title());
        return result;
    }
};

} // namespace

TEST(IntegrationCatalog, NamesAndListHeights) {
    // "SLACK" shows that the lookup ignores case, and the empty provider gives an empty name.
    const std::pair<std::string, QString> names[] = {{"github", "GitHub"}, {"mcp", "MCP"}, {"jira", "Jira"},
                                                     {"linear", "Linear"}, {"SLACK", "Slack"}, {"", ""}};
    for (const auto& [provider, name] : names) EXPECT_EQ(IntegrationActionCatalog::displayName(provider), name);
    // The expected heights are 54 for each row less 6: three rows give 3 * 54 - 6 = 156 and seven
    // give 372. Twenty rows stay at 372, so the list stops growing there, and zero rows take the
    // 48 of a single one.
    const std::pair<int, int> heights[] = {{0, 48}, {1, 48}, {3, 156}, {6, 318}, {7, 372}, {20, 372}};
    for (const auto& [rows, height] : heights) EXPECT_EQ(IntegrationActionCatalog::listHeight(rows), height) << rows;
    EXPECT_EQ(IntegrationActionCatalog::all().size(), 7u);
    // The seventh action reads "Coming soon" even though its set of connected tools contains
    // "mcp".
    EXPECT_EQ(IntegrationActionCatalog::rowSubtitle(IntegrationActionCatalog::all()[6], {"mcp"}), "Coming soon");
}

TEST(IntegrationConnectSheet, NothingConnectedConnectsTheChosenToolAfterTheSheetEnds) {
    SheetRun run({});
    EXPECT_EQ(run.titles(), (std::vector<QString>{"Jira", "Linear", "GitHub"}));
    for (auto* row : run.sheet->rows()) EXPECT_EQ(row->accessibleDescription(), "Not connected");
    EXPECT_EQ(run.sheet->list()->height(), 156);
    QTest::mouseClick(run.sheet->rows()[1], Qt::LeftButton);
    // The click has already delivered the callback when it returns, with no wait between. Row 1 is
    // Linear because the tools stand in their default order when none is connected.
    EXPECT_EQ(run.connects, std::vector<std::string>{"linear"});
    EXPECT_TRUE(run.runs.empty());
    EXPECT_FALSE(run.sheetVisibleAtCallback);
    QTRY_VERIFY(run.sheet.isNull());
}

TEST(IntegrationConnectSheet, AConnectedToolComesFirstAndRuns) {
    SheetRun run({"github", "slack"});  // slack is not listed here: it changes nothing
    EXPECT_EQ(run.titles(), (std::vector<QString>{"GitHub", "Jira", "Linear"}));
    EXPECT_EQ(run.sheet->rows()[0]->accessibleDescription(), "Create an issue in GitHub");
    EXPECT_EQ(run.sheet->rows()[1]->accessibleDescription(), "Not connected");
    run.sheet->rows()[0]->activate();  // the keyboard's way in
    EXPECT_EQ(run.runs, std::vector<std::string>{"github"});
    EXPECT_FALSE(run.sheetVisibleAtCallback);
}

namespace {

// The rows' lower text line as drawn: the part of the row under its title, between the icon tile
// and the chevron.
QImage subtitleBand(ReviewActionRow* row) {
    const QImage drawn = row->grab().toImage();
    // The band starts 56 pixels in and leaves 40 free on the right. It covers 14 pixel rows from
    // 27 to 40, and is empty if the row is not wider than 96.
    return drawn.copy(QRect(56, 27, row->width() - 56 - 40, 14));
}

int lightPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).lightnessF() > 0.45;
    return count;
}

} // namespace

// The subtitle is drawn, so a connected tool is told from one that is not by looking at it; and the
// sheet stands out from the window under it, which is dimmed while it shows.
TEST(IntegrationConnectSheet, AConnectedToolLooksConnectedAndTheWindowUnderItIsDimmed) {
    SheetRun connected({"github"}), unconnected({});
    ReviewActionRow* github = connected.sheet->rows()[0];
    // GitHub stands first in the sheet where it is connected and third in the other, hence the
    // different indexes. Comparing the same tool leaves the subtitle as the thing that differs.
    ReviewActionRow* notConnected = unconnected.sheet->rows()[2];
    ASSERT_EQ(github->title(), "GitHub");
    ASSERT_EQ(notConnected->title(), "GitHub");
    const QImage runs = subtitleBand(github), connects = subtitleBand(notConnected);
    EXPECT_GT(lightPixels(runs), 20) << "the subtitle is drawn";
    EXPECT_GT(lightPixels(connects), 20);
    EXPECT_NE(runs, connects) << "\"Create an issue in GitHub\" and \"Not connected\" look alike";

    // A pale hairline edge round the sheet.
    const QImage sheet = connected.sheet->grab().toImage();
    // Both samples lie on the same line near the bottom, one 4 pixels in and one on the edge, so
    // the difference between them is the hairline.
    const QColor inside = sheet.pixelColor(4, sheet.height() - 4);
    EXPECT_GT(sheet.pixelColor(0, sheet.height() - 4).lightnessF(), inside.lightnessF() + 0.05);

    QPointer<SheetBackdrop> backdrop = SheetBackdrop::of(connected.sheet);
    ASSERT_TRUE(backdrop);
    QTRY_VERIFY(backdrop->isVisible());
    EXPECT_EQ(backdrop->parentWidget(), &connected.parent);
    EXPECT_EQ(backdrop->geometry(), connected.parent.rect());
    // Qt keeps child widgets in stacking order with the topmost last, so being the last child
    // means being drawn over the others.
    EXPECT_EQ(connected.parent.children().back(), backdrop) << "on top of the window's own widgets";
    // A white window has a lightness of 1.0, so a value under 0.7 in the corner can only come from
    // the backdrop painted over it.
    connected.parent.setAutoFillBackground(true);
    QPalette white = connected.parent.palette();
    white.setColor(QPalette::Window, Qt::white);
    connected.parent.setPalette(white);
    const QImage under = connected.parent.grab().toImage();
    EXPECT_LT(under.pixelColor(2, 2).lightnessF(), 0.7) << "dimmed";
    connected.sheet->reject();
    // The backdrop may be deleted or merely hidden once the sheet ends; either one uncovers the
    // window.
    QTRY_VERIFY(backdrop.isNull() || !backdrop->isVisible());
}

TEST(IntegrationConnectSheet, TheCloseButtonEndsItWithoutAChoice) {
    SheetRun run({"jira"});
    QTest::mouseClick(run.sheet->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(run.sheet.isNull());
    EXPECT_TRUE(run.runs.empty());
    EXPECT_TRUE(run.connects.empty());
}

TEST(BrandLogo, EveryMarkHasItsSizeAndATintFillsExactlyItsSilhouette) {
    const QColor tint(30, 144, 255);
    for (const auto logo : allBrandLogos) {
        SCOPED_TRACE(static_cast<int>(logo));
        const QImage plain = brandLogoImage(logo, 16);
        ASSERT_FALSE(plain.isNull());
        EXPECT_EQ(plain.deviceIndependentSize(), QSizeF(16, 16));
        // At a ratio of 2 the 16 point mark is drawn with 32 pixels a side, while its size in
        // points stays 16.
        EXPECT_EQ(brandLogoImage(logo, 16, std::nullopt, 2.0).size(), QSize(32, 32));

        const QImage big = brandLogoImage(logo, 48);
        const QImage tinted = brandLogoImage(logo, 48, tint);
        int inside = 0;
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x) {
                const QRgb mark = big.pixel(x, y), drawn = tinted.pixel(x, y);
                // Tinting may change the colour but not the coverage; one step of alpha is allowed
                // for rounding.
                EXPECT_NEAR(qAlpha(drawn), qAlpha(mark), 1) << x << "," << y;
                // The colour is compared at fully opaque pixels only, since partly covered edge
                // pixels may carry rounding in their colour.
                if (qAlpha(mark) == 255) {
                    ++inside;
                    EXPECT_EQ(QColor(drawn), tint) << x << "," << y;
                }
            }
        // The integer division gives 2304 / 20 = 115, so at least 116 opaque pixels are needed.
        // This also keeps the colour check above from passing on an image with no opaque pixel.
        EXPECT_GT(inside, 48 * 48 / 20);  // the mark covers a real part of the square
        EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);  // clear outside
    }
}
