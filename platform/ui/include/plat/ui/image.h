#pragma once
// Images as descriptors: a bundle image by name with its pixel size and scale, or a solid
// colour of a size (never allocated). An empty pointer is the empty image: every view takes it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/object.h"
#include "plat/ui/color.h"
#include "plat/ui/geometry.h"

namespace plat::ui {

enum class RenderingMode { Automatic, Original, Template };

class Image;
using ImagePtr = std::shared_ptr<Image>;

class Image : public plat::Object {
 public:
  std::string className() const override { return "Image"; }

  // The bundle image of that name from the current context; empty when the bundle has none.
  static ImagePtr named(const std::string& name);
  // A named system symbol (a pictogram the toolkit supplies, 24×24 points); empty when the
  // registry has no such name.
  static ImagePtr systemNamed(const std::string& name);
  bool isSymbol() const { return symbol_; }
  // A solid-colour image (1×1 when no size is given).
  static ImagePtr withColor(const Color& color, Size size = {1, 1});
  // A descriptor of a given size (images decoded from data or made by a loader).
  static ImagePtr withSize(Size size, double scale = 1, std::string name = {});
  // An image that carries its pixels: RGBA rows (width * height * 4 bytes, alpha not
  // premultiplied), shared with whoever made them (a decoded download, a video frame). Its size
  // in points is the pixel size divided by the scale. None when the buffer is too small.
  using Pixels = std::shared_ptr<const std::vector<std::uint8_t>>;
  static ImagePtr withPixels(int width, int height, Pixels rgba, double scale = 1, std::string name = {});
  const Pixels& pixels() const { return pixels_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }

  const std::string& name() const { return name_; }
  Size size() const { return size_; }      // in points
  double scale() const { return scale_; }
  RenderingMode renderingMode() const { return mode_; }
  const OptColor& solidColor() const { return color_; }
  const std::string& path() const { return path_; }
  ImagePtr withRenderingMode(RenderingMode mode) const;

 private:
  std::string name_, path_;
  Size size_;
  double scale_ = 1;
  RenderingMode mode_ = RenderingMode::Automatic;
  OptColor color_;
  bool symbol_ = false;
  Pixels pixels_;
  int pixelWidth_ = 0, pixelHeight_ = 0;
};

}  // namespace plat::ui
