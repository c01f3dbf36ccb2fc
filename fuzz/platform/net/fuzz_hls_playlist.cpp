// libFuzzer target over HLS playlist reading and the resolution of the addresses it names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/net/asset_download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto playlist = plat::net::parseHlsPlaylist(text);
  if (!playlist) return 0;
  const std::string base = "https://example.com/hls/clip/index.m3u8?token=1";
  for (const auto& [uri, bandwidth] : playlist->variants) (void)plat::net::resolveURL(base, uri);
  for (const auto& [duration, uri] : playlist->segments) (void)plat::net::resolveURL(base, uri);
  if (playlist->mapURI) (void)plat::net::resolveURL(base, *playlist->mapURI);
  return 0;
}
