#pragma once
// Stand-ins for the machine, and small pictures, for the framing tests.

#include "app/composition/FrameEnvironment.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <optional>

namespace brimlark::test {

struct FixedScreen final : ScreenInfo {
    std::optional<Size> size;
    explicit FixedScreen(std::optional<Size> s) : size(s) {}
    std::optional<Size> mainScreenSize() const override { return size; }
};

struct FixedDesktop final : DesktopPicture {
    std::optional<QImage> picture;
    explicit FixedDesktop(std::optional<QImage> p = std::nullopt) : picture(std::move(p)) {}
    std::optional<QImage> image() const override { return picture; }
};

// Side-by-side vertical bands of the given colours, equally wide.
inline QImage bands(int width, int height, std::initializer_list<QColor> colors) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    int i = 0;
    const int n = static_cast<int>(colors.size());
    for (const QColor& color : colors) {
        painter.fillRect(QRect(width * i / n, 0, width * (i + 1) / n - width * i / n, height), color);
        ++i;
    }
    return image;
}

// The colour at a pixel, in plain (not premultiplied) ARGB.
inline QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Whether two colours agree within a few steps per channel.
inline bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace brimlark::test
