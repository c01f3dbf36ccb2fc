/*
 * Value types for 2D geometry in points. Rect keeps a raw origin and size that may be negative,
 * and its min/max accessors normalise both for containment and overlap. Transform is a 2×3 affine
 * matrix acting on row vectors, so concat(t) means this first, then t, and the
 * rotated/scaled/translated helpers put their step before this one. near() compares rectangles
 * with a tolerance, since computed geometry rarely matches exactly.
 */
#pragma once
// Points, sizes, rectangles, edge insets and affine transforms in points (y grows downwards).
#include <algorithm>
#include <cmath>

namespace plat::ui {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  // Min/max accept a negative size: Rect(10, 0, -4, 2) spans x from 6 to 10.
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }
  // A negative width or height counts as empty here, even though the min/max accessors normalise
  // it, so such a rect never intersects anything.
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

  // Half-open on the far edges, as the platform's point-in-rect test.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool intersects(const Rect& o) const {
    return !isEmpty() && !o.isEmpty() && minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
  }
  Rect intersection(const Rect& o) const {
    // No overlap gives the default zero rect at (0, 0). Rects that only touch along an edge do not
    // overlap, because the comparisons are strict.
    if (!intersects(o)) return {};
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    return {x0, y0, std::min(maxX(), o.maxX()) - x0, std::min(maxY(), o.maxY()) - y0};
  }
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
  // Insetting by more than half the width or height leaves a negative size, which isEmpty() then
  // reports.
  Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
  Rect inset(const EdgeInsets& i) const {
    return {origin.x + i.left, origin.y + i.top, size.width - i.left - i.right, size.height - i.top - i.bottom};
  }
  bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
};

// Geometry compares with a tolerance: animations and layouts produce fractions.
inline bool near(double a, double b, double eps = 1e-6) { return std::fabs(a - b) <= eps; }
inline bool near(const Rect& a, const Rect& b, double eps = 1e-6) {
  return near(a.x(), b.x(), eps) && near(a.y(), b.y(), eps) && near(a.width(), b.width(), eps) && near(a.height(), b.height(), eps);
}

// Affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Transform identity() { return {}; }
  static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Transform rotation(double radians) {
    double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
  }
  bool isIdentity() const { return *this == Transform{}; }
  // this, then t.
  Transform concat(const Transform& t) const {
    // Each field is the matching product of the two matrices. For example, translation(5,
    // 0).concat(scale(2, 2)) gives tx = 10: a point is moved first, then scaled.
    return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx,
            tx * t.b + ty * t.d + t.ty};
  }
  // Pre-concatenation: the rotation acts on points before this transform does.
  Transform rotated(double radians) const { return rotation(radians).concat(*this); }
  Transform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  Transform translated(double x, double y) const { return translation(x, y).concat(*this); }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // For rotation(0.5), optionally followed by a uniform scale, this gives 0.5. Skew or unequal
  // scale makes it inexact. atan2 returns values in (−π, π].
  double rotationAngle() const { return std::atan2(b, a); }
  bool operator==(const Transform&) const = default;
};

}  // namespace plat::ui
