#pragma once
// The hostile image bodies of the image loader's attack test and the hostile-creatives
// benchmark, served by a PaddingServer: a progressive JPEG and a small PNG padded to the body
// limit, and, at `side` pixels square, a progressive JPEG, a progressive CMYK JPEG, a lossless
// WebP, a GIF, a 4-bit BMP and an interlaced PNG; and a progressive JPEG of a megapixel in
// thousands of scans (kManyScans), a few bytes each. Made by the calling process (a progressive
// encoder holds its whole picture).
#include <webp/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostile_fixtures.h"
#include "padding_server.h"

namespace net_test {

// The scans of the many-scan JPEG: minutes of decoding where nothing bounds them.
inline constexpr int kManyScans = 20000;

inline void serveHostileImageSets(PaddingServer& server, int side, std::size_t bodyLimit) {
  auto padded = [&](const char* path, std::string head) {
    const std::size_t padding = bodyLimit - head.size();
    server.on(path, {std::move(head), padding});
  };
  padded("/padded.jpg", jpegImage(1024, 1024, gradient, false, true));
  padded("/padded.png", pngImage(64, 64, 8, gradient));
  server.on("/cmyk.jpg", {jpegImage(side, side, gradient, true, true)});
  // Progressive with subsampled chroma: its coefficients (1.5 samples a pixel) stay within the
  // cap at which such a JPEG is still decoded for a small use.
  server.on("/progressive.jpg", {jpegImage(side, side, gradient, false, true)});
  {
    // More colours than a palette holds, so that the decoder keeps every pixel.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        auto* q = px.data() + (static_cast<std::size_t>(y) * side + x) * 4;
        q[0] = static_cast<std::uint8_t>(x);
        q[1] = static_cast<std::uint8_t>(y);
        q[2] = static_cast<std::uint8_t>(x >> 8 ^ y >> 8);
        q[3] = 255;
      }
    std::uint8_t* data = nullptr;
    const auto size = WebPEncodeLosslessRGBA(px.data(), side, side, side * 4, &data);
    server.on("/lossless.webp", {std::string(reinterpret_cast<char*>(data), size)});
    WebPFree(data);
  }
  server.on("/big.gif", {gifSolid(side, side)});
  std::size_t row = 0;
  auto bmp = bmp4Head(side, side, &row);
  server.on("/big.bmp", {std::move(bmp), row * static_cast<std::size_t>(side)});
  server.on("/interlaced.png", {pngImage(side, side, 8, gradient, true)});
  // A flat picture: its repeated refinement scan is a few bytes of runs of empty blocks.
  server.on("/many-scans.jpg", {manyScanJpeg(1024, 1024, [](int, int) { return Pixel16{0x8000, 0x4000, 0x2000, 0xFFFF}; },
                                             kManyScans)});
}

}  // namespace net_test
