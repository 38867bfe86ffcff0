#pragma once
// The small caption the demo galleries put under and above their controls: plain text in the
// theme's font, white at the given alpha, semibold above 11 px.

#include "app/controls/Theme.h"

#include <QLabel>
#include <QPalette>

namespace brimlark {

inline QLabel* caption(const QString& text, QWidget* parent, int pixelSize = 11, double alpha = 0.6) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(pixelSize, pixelSize > 11 ? QFont::DemiBold : QFont::Normal));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, whiteAlpha(alpha));
    label->setPalette(palette);
    return label;
}

} // namespace brimlark
