#pragma once
// A line of text in a font and colour of its own, always plain text (never read as markup,
// whatever the text holds): file names, titles and details in the application's own windows.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace brimlark {

inline QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace brimlark
