/*
 * Image and layer helpers: solid-colour images with guarded sizes, scaling an image into a new
 * bitmap, a plain label factory, and pausing and resuming a layer's animations. Scaling reads the
 * source as premultiplied RGBA from a solid colour, in-memory pixels or a decoded file,
 * aspect-fits it into a scale-1 bitmap of the target size, samples each covered output pixel by
 * area average or bilinear blend, and writes the result unpremultiplied; pixels outside the fitted
 * rectangle stay transparent.
 */
#include "HXAUIHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/log.h"
#include "plat/net/image_loader.h"
#include "plat/strings.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;

namespace ImageHelper {

ImagePtr imageWithColor(const std::optional<Color>& color, Size size) {
  double w = size.width, h = size.height;
  // The negated tests also catch NaN: sizes (NaN, 5) and (0, 5) both become 1×1.
  if (!(w > 0) || !(h > 0)) {
    plat::log(plat::str::fmt("⚠️ [UIImage+Helper] imageWithColor: 无效的 size (%.1f, %.1f)，使用默认值 (1, 1)", w, h));
    w = h = 1;
  }
  // Each side is capped on its own: (20000, 50) becomes (10000, 50).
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

namespace {

// Pixels of a scaled bitmap at most (larger sizes make no bitmap).
constexpr double kMaxScaledPixels = 4096.0 * 4096.0;

// The source's pixels as premultiplied RGBA doubles, row by row. None when the image carries a
// file or pixels that cannot be read; an empty source (a bare size) gives an empty buffer.
struct SourcePixels {
  int width = 0, height = 0;
  std::vector<double> rgba;  // premultiplied
  // Set only for solid-colour images, which leave width, height and rgba empty.
  std::optional<Color> solid;
};

std::optional<SourcePixels> sourcePixels(const Image& image) {
  SourcePixels out;
  if (image.solidColor()) {
    out.solid = *image.solidColor();
    return out;
  }
  plat::net::DecodedImage decoded;
  const std::vector<std::uint8_t>* bytes = nullptr;
  if (image.pixels()) {
    out.width = image.pixelWidth();
    out.height = image.pixelHeight();
    // The buffer must hold at least width × height × 4 bytes in RGBA order; the loop below reads
    // that many.
    bytes = image.pixels().get();
  } else if (!image.path().empty()) {
    std::ifstream in(image.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto d = plat::net::decodeImage(data);
    // A file that does not decode gives no source, so scaling fails.
    if (!d) return std::nullopt;
    decoded = std::move(*d);
    out.width = decoded.width;
    out.height = decoded.height;
    bytes = &decoded.rgba;
  } else {
    // No colour, pixels or path: an empty source, which scales to a fully transparent bitmap.
    return out;
  }
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const double a = (*bytes)[i + 3] / 255.0;
    // Premultiplying keeps transparent pixels' colour out of averages: bytes (255, 0, 0, 128)
    // become (0.502, 0, 0, 0.502).
    for (std::size_t c = 0; c < 3; ++c) out.rgba[i + c] = (*bytes)[i + c] / 255.0 * a;
    out.rgba[i + 3] = a;
  }
  return out;
}

// The source's colour (premultiplied) over the source rectangle [x0, x1) × [y0, y1) in its
// pixels: the average of the pixels it covers when it spans a pixel or more each way (drawing
// smaller), else the bilinear blend around its centre (drawing larger).
void sample(const SourcePixels& src, double x0, double y0, double x1, double y1, double out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  auto at = [&](int x, int y) {
    // Coordinates past an edge read the nearest edge pixel.
    x = std::clamp(x, 0, src.width - 1);
    y = std::clamp(y, 0, src.height - 1);
    return &src.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(src.width) + static_cast<std::size_t>(x)) * 4];
  };
  if (x1 - x0 >= 1 && y1 - y0 >= 1) {
    double total = 0;
    for (int y = static_cast<int>(std::floor(y0)); y < static_cast<int>(std::ceil(y1)); ++y) {
      // Each pixel is weighted by how much of it the rectangle covers: x from 0.5 to 2.5 gives
      // pixel 0 weight 0.5, pixel 1 weight 1 and pixel 2 weight 0.5.
      const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
      for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x) {
        const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
        if (w <= 0) continue;
        const double* p = at(x, y);
        for (int c = 0; c < 4; ++c) out[c] += p[c] * w;
        total += w;
      }
    }
    if (total > 0)
      for (int c = 0; c < 4; ++c) out[c] /= total;
    return;
  }
  // Pixel centres lie at index + 0.5: a rectangle centred at 0.5 reads pixel 0 alone, one centred
  // at 1.0 blends pixels 0 and 1 equally.
  const double cx = (x0 + x1) / 2 - 0.5, cy = (y0 + y1) / 2 - 0.5;
  const int ix = static_cast<int>(std::floor(cx)), iy = static_cast<int>(std::floor(cy));
  const double fx = cx - ix, fy = cy - iy;
  const double* p00 = at(ix, iy);
  const double* p10 = at(ix + 1, iy);
  const double* p01 = at(ix, iy + 1);
  const double* p11 = at(ix + 1, iy + 1);
  for (int c = 0; c < 4; ++c)
    out[c] = (p00[c] * (1 - fx) + p10[c] * fx) * (1 - fy) + (p01[c] * (1 - fx) + p11[c] * fx) * fy;
}

}  // namespace

ImagePtr imageByScalingToSize(const ImagePtr& image, Size size) {
  const double W = size.width, H = size.height;
  // A bitmap of scale 1: one pixel per point.
  const long pw = std::isfinite(W) ? std::lround(W) : 0, ph = std::isfinite(H) ? std::lround(H) : 0;
  std::optional<SourcePixels> src;
  if (image && image->size().width > 0 && image->size().height > 0) src = sourcePixels(*image);
  // Null image, zero-sized source, undecodable file, a target under one pixel, or more than
  // kMaxScaledPixels pixels: null.
  if (!src || pw < 1 || ph < 1 || static_cast<double>(pw) * static_cast<double>(ph) > kMaxScaledPixels) {
    plat::log("could not scale image");
    return nullptr;
  }
  // Where the source lands: the whole bitmap when the sizes agree, else aspect-fit and centred
  // along the side with room to spare.
  const double w = image->size().width, h = image->size().height;
  Rect drawn{0, 0, W, H};
  if (!(w == W && h == H)) {
    // A 100 × 100 source into 200 × 100 gives fw = 2, fh = 1, f = 1, so it is drawn 100 × 100
    // starting at x = 50.
    const double fw = W / w, fh = H / h, f = std::min(fw, fh);
    drawn = {0, 0, w * f, h * f};
    if (fw < fh) drawn.origin.y = (H - h * f) / 2;
    if (fw > fh) drawn.origin.x = (W - w * f) / 2;
  }
  // Starts fully transparent, so uncovered pixels and an empty source stay clear.
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph) * 4, 0);
  const bool hasPixels = src->width > 0 && src->height > 0;
  if (src->solid || hasPixels) {
    // Source pixels per output pixel: a 200-pixel-wide source drawn 100 wide gives sx = 2, so
    // sample averages; below 1 it blends.
    const double sx = hasPixels ? src->width / drawn.width() : 0, sy = hasPixels ? src->height / drawn.height() : 0;
    for (long y = 0; y < ph; ++y) {
      // A pixel belongs to the drawing when its centre lies inside the drawn rectangle.
      const double cy = static_cast<double>(y) + 0.5;
      if (cy < drawn.minY() || cy >= drawn.maxY()) continue;
      for (long x = 0; x < pw; ++x) {
        const double cx = static_cast<double>(x) + 0.5;
        if (cx < drawn.minX() || cx >= drawn.maxX()) continue;
        double c[4];
        if (src->solid) {
          const Color& s = *src->solid;
          c[0] = s.r * s.a;
          c[1] = s.g * s.a;
          c[2] = s.b * s.a;
          c[3] = s.a;
        } else {
          // The output pixel's square, moved to the drawn rectangle's origin and mapped into
          // source pixels.
          const double x0 = (static_cast<double>(x) - drawn.minX()) * sx, y0 = (static_cast<double>(y) - drawn.minY()) * sy;
          sample(*src, x0, y0, x0 + sx, y0 + sy, c);
        }
        auto* px = &(*rgba)[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pw) + static_cast<std::size_t>(x)) * 4];
        const double a = std::clamp(c[3], 0.0, 1.0);
        for (int k = 0; k < 3; ++k)
          px[k] = static_cast<std::uint8_t>(std::lround(a > 0 ? std::clamp(c[k] / a, 0.0, 1.0) * 255 : 0));
        px[3] = static_cast<std::uint8_t>(std::lround(a * 255));
      }
    }
  }
  auto scaled = Image::withPixels(static_cast<int>(pw), static_cast<int>(ph), std::move(rgba), 1, image->name());
  if (!scaled) plat::log("could not scale image");
  return scaled;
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
  // The layer's own time at this instant; speed 0 with this offset freezes its animations there.
  double paused = layer.convertTime(Runtime::current().mediaTime(), nullptr);
  layer.setSpeed(0);
  layer.setTimeOffset(paused);
}

void resumeAnimation(Layer& layer) {
  double paused = layer.timeOffset();
  layer.setSpeed(1);
  layer.setTimeOffset(0);
  // Begin time is cleared before converting so the old value does not shift the conversion; the
  // new begin time skips the time spent paused.
  layer.setBeginTime(0);
  layer.setBeginTime(layer.convertTime(Runtime::current().mediaTime(), nullptr) - paused);
}

}  // namespace LayerTool
