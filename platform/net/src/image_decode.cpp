#include <stb_image.h>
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

}  // namespace plat::net
