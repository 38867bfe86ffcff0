/*
 * Builds each colour afresh on every call, from fixed values or the shared theme helpers, with the
 * accent pinned to dark.
 */
#include "ReviewTheme.h"

#include "Theme.h"

namespace brimlark::ReviewTheme {

QColor windowBackground() { return QColor::fromRgbF(0.09f, 0.09f, 0.10f); }

QColor sidebarBackground() { return QColor::fromRgbF(0.085f, 0.085f, 0.095f); }

QColor fieldFill() { return whiteAlpha(0.08); }

QColor accent() { return brimlarkAccent(Appearance::dark); }

QColor destructive() { return QColor::fromRgbF(0.95f, 0.40f, 0.42f); }

} // namespace brimlark::ReviewTheme
