#pragma once
// Text lines of the application's windows: plain text (never rich, whatever the text holds) in a
// font and a colour of their own.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace brimlark {

inline void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

inline QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

} // namespace brimlark
