#pragma once
// A line of text that is shown as written: plain text (never rich, whatever the text holds) in a
// font and a colour of its own.

#include "TextLabel.h"

namespace brimlark {

// Sets the colour a label or other text widget draws its text in.
inline void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

inline QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr) {
    return textLabel(text, font, colour, parent);
}

} // namespace brimlark
