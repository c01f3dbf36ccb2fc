#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <climits>
#include <cstring>

#include "plat/net/image_loader.h"

namespace plat::net {

namespace {
bool isWebP(std::string_view bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}
}  // namespace

std::optional<std::pair<int, int>> imageSize(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int w = 0, h = 0, channels = 0;
  if (isWebP(bytes)) {
    if (!WebPGetInfo(data, bytes.size(), &w, &h)) return std::nullopt;
  } else if (!stbi_info_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels)) {
    return std::nullopt;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return std::make_pair(w, h);
}

std::optional<DecodedImage> decodeImage(std::string_view bytes, std::int64_t maxPixels) {
  // The header is read first: an image claiming more pixels than allowed is never decoded.
  const auto size = imageSize(bytes);
  if (!size || static_cast<std::int64_t>(size->first) * size->second > maxPixels) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  DecodedImage out;
  if (isWebP(bytes)) {
    // Decoded straight into the image's own buffer.
    const std::size_t stride = static_cast<std::size_t>(size->first) * 4;
    out.rgba.resize(stride * size->second);
    if (!WebPDecodeRGBAInto(data, bytes.size(), out.rgba.data(), out.rgba.size(), static_cast<int>(stride)))
      return std::nullopt;
    out.width = size->first;
    out.height = size->second;
    return out;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return std::nullopt;
  // The header and the decoder agree unless the data is inconsistent; the budget holds either way.
  if (static_cast<std::int64_t>(w) * h > maxPixels) {
    stbi_image_free(pixels);
    return std::nullopt;
  }
  out.width = w;
  out.height = h;
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return out;
}

namespace {
void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}
}  // namespace

std::optional<std::string> encodeJPEG(const DecodedImage& image, int quality) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return std::nullopt;
  std::string out;
  if (!stbi_write_jpg_to_func(appendBytes, &out, image.width, image.height, 4, image.rgba.data(), quality))
    return std::nullopt;
  return out;
}

}  // namespace plat::net
