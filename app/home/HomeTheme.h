#pragma once
// The home window's palette. It is always dark, whatever the desktop's theme: the window paints
// these colours itself and gives its stock widgets the dark surface look.

#include <QColor>

namespace brimlark::HomeTheme {

inline QColor windowBackground() { return QColor::fromRgbF(0.075f, 0.082f, 0.09f); }
inline QColor sidebarBackground() { return QColor::fromRgbF(0.047f, 0.051f, 0.059f); }
inline QColor cardBorder() { return QColor::fromRgbF(1, 1, 1, 0.07f); }
inline QColor cardShadow() { return QColor::fromRgbF(0, 0, 0, 0.4f); }
inline QColor rowHover() { return QColor::fromRgbF(1, 1, 1, 0.05f); }
// An orange, whatever the name says.
inline QColor accentPurple() { return QColor::fromRgbF(1.0f, 0.482f, 0.2f); }
inline QColor accentPurpleLight() { return QColor::fromRgbF(1.0f, 0.588f, 0.349f); }
inline QColor secondaryText() { return QColor::fromRgbF(1, 1, 1, 0.6f); }
inline QColor mutedText() { return QColor::fromRgbF(1, 1, 1, 0.45f); }

} // namespace brimlark::HomeTheme
