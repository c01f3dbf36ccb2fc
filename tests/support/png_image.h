#pragma once
// A PNG read back for pixel checks (header-only; the test links cairo).
//   vexo_test::Png png(path);
//   png.shareNear(regionInPoints, scale, expectedColour) > 0.95
#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "plat/ui/color.h"
#include "plat/ui/geometry.h"

namespace vexo_test {

// A decoded PNG (straight-alpha pixels read from cairo's premultiplied ARGB32).
class Png {
 public:
  explicit Png(const std::filesystem::path& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Png() { cairo_surface_destroy(surface_); }
  Png(const Png&) = delete;
  Png& operator=(const Png&) = delete;

  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  plat::ui::Color pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return plat::ui::Color::clear();
    const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
    double a = ((v >> 24) & 0xff) / 255.0;
    if (a == 0) return plat::ui::Color::clear();
    return plat::ui::Color{((v >> 16) & 0xff) / 255.0 / a, ((v >> 8) & 0xff) / 255.0 / a, (v & 0xff) / 255.0 / a, a};
  }
  // Share of the pixels of a region (in points at `scale`) that are near `c`.
  double shareNear(plat::ui::Rect region, double scale, plat::ui::Color c, double tolerance = 0.02) const {
    int total = 0, near = 0;
    for (int y = static_cast<int>(region.minY() * scale); y < static_cast<int>(region.maxY() * scale); ++y)
      for (int x = static_cast<int>(region.minX() * scale); x < static_cast<int>(region.maxX() * scale); ++x) {
        ++total;
        if (pixel(x, y).near(c, tolerance)) ++near;
      }
    return total ? static_cast<double>(near) / total : 0;
  }

 private:
  cairo_surface_t* surface_;
};

inline std::string describe(plat::ui::Color c) {
  return std::to_string(static_cast<int>(c.r * 255 + 0.5)) + "," + std::to_string(static_cast<int>(c.g * 255 + 0.5)) +
         "," + std::to_string(static_cast<int>(c.b * 255 + 0.5)) + "," + std::to_string(c.a);
}

}  // namespace vexo_test
