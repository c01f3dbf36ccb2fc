#pragma once
// RGBA colours with components in 0…1. Light or dark variants are chosen by the app.
#include <cmath>
#include <optional>

namespace plat::ui {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;

  static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  static Color white(double w, double a = 1) { return {w, w, w, a}; }
  // Hex channels 0…255.
  static Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color gray() { return {0.5, 0.5, 0.5, 1}; }
  static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static Color red() { return {1, 0, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }

  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  // Equal within a tolerance (colours are doubles made from hex texts and fractions).
  bool near(const Color& o, double eps = 1.0 / 512) const {
    return std::fabs(r - o.r) <= eps && std::fabs(g - o.g) <= eps && std::fabs(b - o.b) <= eps && std::fabs(a - o.a) <= eps;
  }
  bool operator==(const Color&) const = default;
};

using OptColor = std::optional<Color>;

}  // namespace plat::ui
