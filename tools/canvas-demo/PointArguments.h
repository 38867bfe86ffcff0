/*
 * Turns command-line text into finite coordinates: parseDrag splits at the colon and hands both
 * ends to parsePoint, so one bad number rejects the whole drag with nullopt.
 */
#pragma once
// Points and drags given on the command line of the editor demos: "X,Y" and "X,Y:X,Y".

#include <QLineF>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>

namespace brimlark::demo {

inline std::optional<QPointF> parsePoint(const QString& text) {
    const QStringList parts = text.split(u',');
    // The split keeps empty pieces, so "1,2," gives three parts and is refused.
    if (parts.size() != 2) return std::nullopt;
    bool okX = false, okY = false;
    const double x = parts[0].toDouble(&okX);
    const double y = parts[1].toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return QPointF(x, y);
}

inline std::optional<QLineF> parseDrag(const QString& text) {
    const QStringList ends = text.split(u':');
    if (ends.size() != 2) return std::nullopt;
    const auto from = parsePoint(ends[0]);
    const auto to = parsePoint(ends[1]);
    if (!from || !to) return std::nullopt;
    return QLineF(*from, *to);
}

} // namespace brimlark::demo
