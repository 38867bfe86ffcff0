#pragma once
// Small pictures and pointer gestures for the canvas tests.

#include "app/editors/EditorCanvasModel.h"

#include <QPainter>

#include <initializer_list>

namespace brimlark::testing {

inline QImage whiteImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Black and white squares of `cell` pixels: any blur changes it everywhere.
inline QImage checkerboard(int width, int height, int cell = 2) {
    QImage image = whiteImage(width, height);
    QPainter painter(&image);
    for (int y = 0; y < height; y += cell)
        for (int x = (y / cell % 2) * cell; x < width; x += 2 * cell) painter.fillRect(x, y, cell, cell, Qt::black);
    return image;
}

// Presses at the first point, drags through the others and releases at the last.
inline void drag(EditorCanvasModel& canvas, EditorTool tool, std::initializer_list<QPointF> points, bool shift = false) {
    canvas.activeTool = tool;
    const QPointF* p = points.begin();
    canvas.pointerDown(*p);
    for (++p; p != points.end(); ++p) canvas.pointerDragged(*p, shift);
    canvas.pointerUp(*(points.end() - 1));
}

inline bool isWhite(QRgb pixel) { return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255; }

} // namespace brimlark::testing
