#pragma once
// What would show light inside a dark surface, for the tests of every dark surface.

#include "app/controls/Theme.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace brimlark::test {

// A colour as it shows laid over `under`.
inline QColor shownOver(const QColor& colour, const QColor& under) {
    const float a = colour.alphaF();
    return QColor::fromRgbF(colour.redF() * a + under.redF() * (1 - a), colour.greenF() * a + under.greenF() * (1 - a),
                            colour.blueF() * a + under.blueF() * (1 - a));
}

// The widgets of `surface` (itself included) with a background role that shows light or a text role
// that shows dark over the dark surfaces' window colour, as "QComboBox '' Base" lines joined by
// "; " (empty when there are none).
inline std::string lightInDarkSurface(const QWidget* surface) {
    const QColor under = darkSurfacePalette().color(QPalette::Window);
    std::vector<const QWidget*> widgets{surface};
    for (const QWidget* child : surface->findChildren<QWidget*>()) widgets.push_back(child);
    QStringList found;
    for (const QWidget* widget : widgets) {
        const QPalette palette = widget->palette();
        const auto name = [&](const char* role) {
            return QStringLiteral("%1 '%2' %3")
                .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), QLatin1String(role));
        };
        for (const auto& [role, label] : {std::pair{QPalette::Window, "Window"}, std::pair{QPalette::Base, "Base"},
                                          std::pair{QPalette::Button, "Button"}})
            if (shownOver(palette.color(role), under).lightnessF() >= 0.5) found << name(label);
        for (const auto& [role, label] : {std::pair{QPalette::WindowText, "WindowText"}, std::pair{QPalette::Text, "Text"},
                                          std::pair{QPalette::ButtonText, "ButtonText"}})
            if (shownOver(palette.color(role), under).lightnessF() < 0.5) found << name(label);
    }
    return found.join(QStringLiteral("; ")).toStdString();
}

// The median lightness of a widget as drawn: a dark control stays under one half with its white
// text and icons; a light one is far above it.
inline double medianLightness(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor under = darkSurfacePalette().color(QPalette::Window);
    std::vector<double> values;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            values.push_back(shownOver(QColor::fromRgba(image.pixel(x, y)), under).lightnessF());
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace brimlark::test
