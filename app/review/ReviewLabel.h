#pragma once
// The review window's text lines: plain text (never rich, whatever the text holds) in a font and a
// colour of its own.

#include "app/controls/PlainLabel.h"

namespace brimlark {

inline QLabel* reviewLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    return plainLabel(text, font, color, parent);
}

} // namespace brimlark
