#pragma once
// Rectangles in double-precision points with the usual screen-geometry rules
// (a rectangle with a negative size is the same as its standardised form).

#include <algorithm>
#include <cmath>

namespace brimlark {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return width == 0 || height == 0; }

    Rect standardized() const { return {minX(), minY(), maxX() - minX(), maxY() - minY()}; }

    // Half-open: the left and bottom edges are inside, the right and top are not.
    bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool intersects(const Rect& o) const {
        return !isEmpty() && !o.isEmpty() && minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() &&
               o.minY() < maxY();
    }
    // The overlap, or an empty rectangle when there is none.
    Rect intersection(const Rect& o) const {
        if (!intersects(o)) return {};
        const double left = std::max(minX(), o.minX()), right = std::min(maxX(), o.maxX());
        const double bottom = std::max(minY(), o.minY()), top = std::min(maxY(), o.maxY());
        return {left, bottom, right - left, top - bottom};
    }
    // The smallest rectangle enclosing both (standardised, so never a negative size).
    Rect united(const Rect& o) const {
        const double left = std::min(minX(), o.minX()), right = std::max(maxX(), o.maxX());
        const double bottom = std::min(minY(), o.minY()), top = std::max(maxY(), o.maxY());
        return {left, bottom, right - left, top - bottom};
    }
    // 0 for an empty rectangle.
    double area() const { return isEmpty() ? 0 : std::abs(width) * std::abs(height); }

    bool operator==(const Rect&) const = default;
};

} // namespace brimlark
