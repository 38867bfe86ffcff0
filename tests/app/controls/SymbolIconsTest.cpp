/*
 * Checks the symbol table against the installed Adwaita theme and the pixmaps drawn from it. Known
 * symbols must draw visibly in the requested tint, its alpha included, while unknown or empty
 * names give a null pixmap.
 */
#include "app/controls/SymbolIcons.h"

#include <QDirIterator>
#include <QImage>
#include <gtest/gtest.h>

#include <set>

using namespace brimlark;

namespace {

// Only the last suffix is cut from a file name, and the set merges icons that exist in several
// sizes.
std::set<QString> adwaitaIconNames() {
    std::set<QString> names;
    QDirIterator it("/usr/share/icons/Adwaita", {"*.svg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names.insert(it.nextFileInfo().completeBaseName());
    return names;
}

} // namespace

TEST(SymbolIcons, EveryThemeNameExistsInTheFallbackTheme) {
    const auto adwaita = adwaitaIconNames();
    if (adwaita.empty()) GTEST_SKIP() << "the Adwaita icon theme is not installed (scripts/setup.sh installs it)";
    for (const QString& symbol : knownSymbols()) {
        const QString themeName = symbolThemeName(symbol);
        // A symbol without a theme name has nothing to look up in Adwaita.
        if (themeName.isEmpty()) continue;
        EXPECT_TRUE(adwaita.count(themeName)) << symbol.toStdString() << " -> " << themeName.toStdString();
    }
}

TEST(SymbolIcons, EveryKnownSymbolDrawsOnlyInItsTint) {
    const QColor tint(255, 123, 51);
    for (const QString& symbol : knownSymbols()) {
        const QImage image = symbolPixmap(symbol, QSize(24, 24), tint).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << symbol.toStdString();
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Fainter edge pixels are skipped, since their colour is rounded when converted
                // from premultiplied alpha.
                if (c.alpha() < 250) continue;
                ++covered;
                // QColor::rgb() reports full alpha, so only the colour is compared.
                EXPECT_EQ(c.rgb(), tint.rgb()) << symbol.toStdString();
            }
        // Without this a blank image would pass, having no pixel to compare.
        EXPECT_GT(covered, 5) << symbol.toStdString() << " draws next to nothing";
    }
}

TEST(SymbolIcons, UnknownNamesGiveNoIcon) {
    EXPECT_FALSE(isKnownSymbol("no.such.symbol"));
    EXPECT_TRUE(symbolPixmap("no.such.symbol", QSize(16, 16), Qt::white).isNull());
    EXPECT_TRUE(symbolPixmap("", QSize(16, 16), Qt::white).isNull());
    EXPECT_TRUE(isKnownSymbol("checkmark"));
}

TEST(SymbolIcons, TheTintsAlphaCarriesThrough) {
    const QImage image =
        symbolPixmap("circle", QSize(32, 32), QColor(255, 255, 255, 128)).toImage().convertToFormat(QImage::Format_ARGB32);
    int maxAlpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) maxAlpha = std::max(maxAlpha, image.pixelColor(x, y).alpha());
    // The most opaque pixel must match the tint's 128, give or take rounding.
    EXPECT_NEAR(maxAlpha, 128, 2);
}
