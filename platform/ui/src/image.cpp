/*
 * Creates Image values from several sources. Bundle files get their scale from an @2x or @3x file
 * name and their point size from pixel dimensions read from a PNG header or from an SVG's width
 * and height attributes. Other images come from a fixed list of symbol names, a solid color, an
 * explicit size or an RGBA pixel buffer. Each factory returns a newly made shared Image, and
 * withRenderingMode copies the receiver instead of changing it. Factories return nullptr for
 * unusable input, such as no current context, an unknown name or too few pixels.
 */
#include "plat/ui/image.h"

#include <filesystem>
#include <fstream>

#include "plat/context.h"

namespace plat::ui {

namespace {
// Pixel size from a PNG header (IHDR follows the 8-byte signature).
std::optional<Size> pngSize(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  unsigned char h[24];
  // A file shorter than 24 bytes yields no size.
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!std::equal(sig, sig + 8, h)) return std::nullopt;
  // Reads a big-endian 32-bit value. The width is at byte 16 and the height at byte 20, past the
  // 8-byte signature, the 4-byte chunk length and the 4-byte chunk type.
  auto be = [&](int o) { return (double)((h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]); };
  return Size{be(16), be(20)};
}

// width="…" and height="…" of an SVG's root element.
std::optional<Size> svgSize(const std::filesystem::path& p) {
  std::ifstream in(p);
  // Only the first 4096 characters are searched, and the buffer is cut down to what was actually
  // read.
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  auto attr = [&](const std::string& name) -> double {
    // The leading space keeps names such as stroke-width from matching width.
    auto k = head.find(" " + name + "=\"");
    if (k == std::string::npos) return 0;
    try {
      // Skips the space, the name, '=' and the quote. stod reads the leading number, so "24px"
      // gives 24. An absent or non-numeric value gives 0.
      return std::stod(head.substr(k + name.size() + 3));
    } catch (...) {
      return 0;
    }
  };
  return Size{attr("width"), attr("height")};
}
}  // namespace

ImagePtr Image::named(const std::string& name) {
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx) return nullptr;
  auto path = ctx->bundle().imagePath(name);
  if (!path) return nullptr;
  auto img = std::make_shared<Image>();
  img->name_ = name;
  img->path_ = path->string();
  auto file = path->filename().string();
  img->scale_ = file.find("@3x.") != std::string::npos ? 3 : file.find("@2x.") != std::string::npos ? 2 : 1;
  // For other extensions, or a header that can't be read, size_ stays as constructed.
  std::optional<Size> px = path->extension() == ".png" ? pngSize(*path) : path->extension() == ".svg" ? svgSize(*path) : std::nullopt;
  if (px) img->size_ = {px->width / img->scale_, px->height / img->scale_};
  return img;
}

ImagePtr Image::systemNamed(const std::string& name) {
  // The pictograms the toolkit draws; immutable.
  static constexpr const char* kSymbols[] = {
      "antenna.radiowaves.left.and.right", "arrow.down.circle", "checkmark", "checkmark.circle.fill", "chevron.down",
      "chevron.left", "chevron.right", "chevron.up", "circle", "clock", "envelope", "gearshape", "heart", "heart.fill",
      "lock", "lock.circle", "lock.fill", "magnifyingglass", "pause.fill", "person", "person.circle", "phone",
      "play.circle.fill", "play.fill", "plus", "square.and.arrow.up", "star", "star.fill", "trash", "xmark",
      "xmark.circle.fill"};
  // An unknown name gives nullptr.
  for (const char* s : kSymbols) {
    if (name == s) {
      auto img = std::make_shared<Image>();
      img->name_ = name;
      img->size_ = {24, 24};
      img->symbol_ = true;
      // Symbols are templates: drawn in the tint of the view that shows them.
      img->mode_ = RenderingMode::Template;
      std::filesystem::path art = std::filesystem::path(PLAT_UI_SYMBOL_DIR) / (name + ".svg");
      std::error_code ec;
      // The art file is optional. Without it the image still has its name, a 24×24 size and
      // template mode, but no path.
      if (std::filesystem::exists(art, ec)) img->path_ = art.string();
      return img;
    }
  }
  return nullptr;
}

ImagePtr Image::withColor(const Color& color, Size size) {
  auto img = std::make_shared<Image>();
  img->color_ = color;
  img->size_ = size;
  return img;
}

ImagePtr Image::withSize(Size size, double scale, std::string name) {
  auto img = std::make_shared<Image>();
  img->size_ = size;
  img->scale_ = scale;
  img->name_ = std::move(name);
  return img;
}

ImagePtr Image::withPixels(int width, int height, Pixels rgba, double scale, std::string name) {
  // A buffer smaller than width × height × 4 bytes is rejected; a larger one is accepted. A 10×10
  // image needs 400 bytes.
  if (width <= 0 || height <= 0 || !rgba || scale <= 0 ||
      rgba->size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return nullptr;
  auto img = std::make_shared<Image>();
  // Point size is pixel size divided by scale: 64 pixels at scale 2 gives 32 points.
  img->size_ = {width / scale, height / scale};
  img->scale_ = scale;
  img->name_ = std::move(name);
  img->pixels_ = std::move(rgba);
  img->pixelWidth_ = width;
  img->pixelHeight_ = height;
  return img;
}

ImagePtr Image::withRenderingMode(RenderingMode mode) const {
  auto img = std::make_shared<Image>(*this);
  img->mode_ = mode;
  return img;
}

}  // namespace plat::ui
