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

// The colours the platform's own controls draw with where the app sets none, in the light and
// the dark appearance.
namespace system_colors {
// Text of labels and fields.
inline Color label(bool dark) { return dark ? Color::whiteColor() : Color::black(); }
// Placeholder text of fields.
inline Color placeholder(bool dark) { return dark ? Color::rgb255(235, 235, 245, 0.3) : Color::rgb255(196, 196, 199); }
// The surface of a rounded-rectangle field and its border.
inline Color fieldSurface(bool dark) { return dark ? Color::rgb255(28, 28, 30) : Color::whiteColor(); }
inline Color fieldBorder(bool dark) { return dark ? Color::rgb255(84, 84, 88) : Color::lightGray(); }
// Alert and action-sheet panels, their separators and their default action titles.
inline Color alertSurface(bool dark) { return dark ? Color::rgb255(44, 44, 46) : Color::whiteColor(); }
inline Color alertSeparator(bool dark) { return dark ? Color::rgb255(84, 84, 88, 0.6) : Color::rgb255(60, 60, 67, 0.29); }
inline Color link(bool dark) { return dark ? Color::rgb255(10, 132, 255) : Color::rgb255(0, 122, 255); }
inline Color destructive(bool dark) { return dark ? Color::rgb255(255, 69, 58) : Color::red(); }
}  // namespace system_colors

}  // namespace plat::ui
