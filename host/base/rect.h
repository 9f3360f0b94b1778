// A rectangle of pixels: its top-left corner and its size, the right and
// bottom edges excluded. Every part of the host that places, clips or
// compares pixel areas uses this one type.
#pragma once

#include <algorithm>

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // From the left and top edges and the right and bottom ones (excluded).
    static constexpr Rect from_edges(int left, int top, int right, int bottom) {
        return {left, top, right - left, bottom - top};
    }
    // From the first and last pixel on each axis, both included, as a
    // description that says "x 15 to 272" gives them.
    static constexpr Rect inclusive(int x0, int y0, int x1, int y1) { return from_edges(x0, y0, x1 + 1, y1 + 1); }

    constexpr int left() const { return x; }
    constexpr int top() const { return y; }
    constexpr int right() const { return x + width; }    // excluded
    constexpr int bottom() const { return y + height; }  // excluded
    constexpr bool empty() const { return width <= 0 || height <= 0; }

    constexpr bool contains(int px, int py) const { return px >= x && py >= y && px < right() && py < bottom(); }
    constexpr bool contains(const Rect& other) const {
        return other.empty() || (other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom());
    }
    constexpr bool intersects(const Rect& other) const { return !intersected(other).empty(); }

    // The common part; empty (0 x 0) when there is none.
    constexpr Rect intersected(const Rect& other) const {
        Rect common = from_edges(std::max(x, other.x), std::max(y, other.y), std::min(right(), other.right()),
                                 std::min(bottom(), other.bottom()));
        return common.empty() ? Rect{} : common;
    }
    // The smallest rectangle holding both; an empty one adds nothing.
    constexpr Rect united(const Rect& other) const {
        if (empty()) return other;
        if (other.empty()) return *this;
        return from_edges(std::min(x, other.x), std::min(y, other.y), std::max(right(), other.right()),
                          std::max(bottom(), other.bottom()));
    }
    constexpr Rect translated(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    constexpr Rect grown(int by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }

    constexpr bool operator==(const Rect&) const = default;
};
