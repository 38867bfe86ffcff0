/*
 * Supplies the colours, palettes and fonts that controls draw with, and the main-thread check they
 * call. A widget's appearance is worked out from its palette's window colour at each call, and the
 * accent follows from that, so a widget given the dark surface palette gets the dark accent
 * without a separate flag. Fonts start from a system or application font, with size and weight
 * then set.
 */
#include "Theme.h"

#include "ReduceMotion.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <QWidget>

namespace brimlark {

QColor brimlarkAccent(Appearance appearance) {
    if (appearance == Appearance::dark) return QColor::fromRgbF(1.0f, 123.0f / 255, 51.0f / 255, 1.0f);
    return QColor::fromRgbF(1.0f, 87.0f / 255, 3.0f / 255, 1.0f);
}

QColor brimlarkAccent(const QWidget* widget) { return brimlarkAccent(appearanceOf(widget)); }

QColor brimlarkFixedOrange() { return QColor::fromRgbF(1.0f, 0.482f, 0.2f, 1.0f); }

Appearance appearanceOf(const QPalette& palette) {
    // Lightness of exactly 0.5 counts as light; the dark surface window, at (0.102 + 0.125) / 2 or
    // about 0.11, counts as dark.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget* widget) {
    return appearanceOf(widget ? widget->palette() : QApplication::palette());
}

QPalette darkSurfacePalette() {
    QPalette p;
    const QColor window = QColor::fromRgbF(0.102f, 0.110f, 0.125f);
    const QColor text = QColor(Qt::white);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, window.darker(120));
    p.setColor(QPalette::AlternateBase, window.lighter(115));
    p.setColor(QPalette::Button, window.lighter(130));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, text);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, whiteAlpha(0.45));
    // Selections, the keyboard focus ring and the filled part of a slider take the accent, as every
    // on state does.
    p.setColor(QPalette::Highlight, brimlarkAccent(Appearance::dark));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, brimlarkAccent(Appearance::dark));
    p.setColor(QPalette::Light, window.lighter(160));
    p.setColor(QPalette::Midlight, window.lighter(140));
    p.setColor(QPalette::Mid, window.lighter(120));
    p.setColor(QPalette::Dark, window.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group writes all colour groups, so the disabled shades must come after
    // the full-strength text colours or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, whiteAlpha(0.35));
    return p;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor whiteAlpha(double alpha) { return withAlpha(QColor(Qt::white), alpha); }

QFont controlFont(int pixelSize, QFont::Weight weight, bool monospaced) {
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont controlFont(double pixelSize, QFont::Weight weight, bool monospaced) {
    // NaN compares false with 1, so without the finite test it would pass through to the font.
    if (!std::isfinite(pixelSize) || pixelSize < 1) pixelSize = 1;
    pixelSize = std::min(pixelSize, 4096.0);
    // Whole sizes go to the int overload, so 13.0 gives the same font as 13.
    if (pixelSize == std::floor(pixelSize)) return controlFont(static_cast<int>(pixelSize), weight, monospaced);
    QFont font = controlFont(1, weight, monospaced);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    // The point size replaces the provisional pixel size of 1: 13.5 pixels at 96 dpi become 13.5 *
    // 72 / 96 = 10.125 points.
    font.setPointSizeF(pixelSize * 72.0 / dpi);
    return font;
}

bool reduceMotion() { return ReduceMotionProvider::isOn(); }

void assertMainThread() {
    // With no application object there is no main thread to compare with, so that stops the
    // program too.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        qFatal("brimlark controls: used off the main thread (post the call to the main thread instead)");
}

} // namespace brimlark
