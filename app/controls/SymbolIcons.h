#pragma once
// The one registry of the symbol names the application's controls use ("mic.fill", "checkmark" …).
// Each name maps either to a freedesktop icon-theme name (found in the user's theme, with Adwaita as
// the fallback theme) or, where no theme icon fits, to a small SVG of our own. Symbols are template
// images: only their shape counts, and they are drawn in the colour the caller asks for.
// Unknown names give no icon.

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace brimlark {

bool isKnownSymbol(const QString& name);
// The icon-theme name a symbol maps to; empty for symbols we draw ourselves and for unknown names.
QString symbolThemeName(const QString& name);
// Every symbol name the registry knows, in no particular order.
QStringList knownSymbols();

// The symbol drawn in `tint` (alpha included), fitted into `size` keeping its proportions.
// A null pixmap for an unknown name or a theme icon that is missing on this machine.
QPixmap symbolPixmap(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio = 1.0);

} // namespace brimlark
