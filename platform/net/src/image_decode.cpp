#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <cstring>

#include "plat/net/image_loader.h"

namespace plat::net {

std::optional<DecodedImage> decodeImage(std::string_view bytes) {
  if (bytes.size() < 12) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  DecodedImage out;
  if (std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
    int w = 0, h = 0;
    std::uint8_t* pixels = WebPDecodeRGBA(data, bytes.size(), &w, &h);
    if (!pixels) return std::nullopt;
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    WebPFree(pixels);
    return out;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return std::nullopt;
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
