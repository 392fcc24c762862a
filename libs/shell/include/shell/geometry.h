// Logical-pixel geometry, y downwards.
#pragma once

#include <algorithm>

namespace shell {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

// A rectangle by its edges.
struct Rect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  static constexpr Rect from_xywh(double x, double y, double w, double h) {
    return Rect{x, y, x + w, y + h};
  }
  constexpr double width() const { return right - left; }
  constexpr double height() const { return bottom - top; }
  constexpr Point center() const { return {(left + right) / 2, (top + bottom) / 2}; }
  // True when the rectangle has no area.
  constexpr bool is_empty() const { return !(right > left) || !(bottom > top); }
  // Half-open containment: left/top inclusive, right/bottom exclusive.
  constexpr bool contains(Point p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  constexpr bool intersects(const Rect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  // The common part, or an empty rectangle at this one's top-left.
  constexpr Rect intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
  }
  constexpr Rect inset(double dx, double dy) const {
    return Rect{left + dx, top + dy, right - dx, bottom - dy};
  }
  constexpr bool operator==(const Rect&) const = default;
};

}  // namespace shell
