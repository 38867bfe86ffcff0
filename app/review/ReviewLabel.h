#pragma once
// The review window's text lines: plain text (never rich, whatever the text holds) in a font and a
// colour of its own.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace brimlark {

inline QLabel* reviewLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace brimlark
