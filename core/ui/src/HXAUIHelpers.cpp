#include "HXAUIHelpers.h"

#include <cmath>

#include "plat/log.h"
#include "plat/strings.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;

namespace ImageHelper {

ImagePtr imageWithColor(const std::optional<Color>& color, Size size) {
  double w = size.width, h = size.height;
  if (!(w > 0) || !(h > 0)) {
    plat::log(plat::str::fmt("⚠️ [UIImage+Helper] imageWithColor: 无效的 size (%.1f, %.1f)，使用默认值 (1, 1)", w, h));
    w = h = 1;
  }
  if (w > 10000 || h > 10000) {
    plat::log(plat::str::fmt("⚠️ [UIImage+Helper] imageWithColor: size 过大 (%.1f, %.1f)，限制为 (10000, 10000)", w, h));
    w = std::min(w, 10000.0);
    h = std::min(h, 10000.0);
  }
  Color fill = Color::clear();
  if (color) {
    fill = *color;
  } else {
    plat::log("⚠️ [UIImage+Helper] imageWithColor: color 为 nil，使用透明色");
  }
  return Image::withColor(fill, {w, h});
}

ImagePtr imageWithColor(const std::optional<Color>& color) { return imageWithColor(color, {1, 1}); }

ImagePtr imageByScalingToSize(const ImagePtr& image, Size size) {
  if (!image || !(size.width > 0) || !(size.height > 0) || !(image->size().width > 0) || !(image->size().height > 0)) {
    plat::log("could not scale image");
    return nullptr;
  }
  return Image::withSize(size, 1, image->name());
}

}  // namespace ImageHelper

namespace MyLabel {

std::shared_ptr<Label> labelWithFontSize(double fontSize, TextAlignment textAlign, const Color& textColor) {
  auto label = Label::create();
  label->setBackgroundColor(Color::clear());
  label->setFont(Font::system(fontSize));
  label->setTextAlignment(textAlign);
  label->setTextColor(textColor);
  label->setText("");
  return label;
}

}  // namespace MyLabel

namespace LayerTool {

void pauseAnimation(Layer& layer) {
  double paused = layer.convertTime(Runtime::current().mediaTime(), nullptr);
  layer.setSpeed(0);
  layer.setTimeOffset(paused);
}

void resumeAnimation(Layer& layer) {
  double paused = layer.timeOffset();
  layer.setSpeed(1);
  layer.setTimeOffset(0);
  layer.setBeginTime(0);
  layer.setBeginTime(layer.convertTime(Runtime::current().mediaTime(), nullptr) - paused);
}

}  // namespace LayerTool
