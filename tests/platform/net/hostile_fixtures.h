#pragma once
// Small hostile answers made in the test: images whose headers claim huge sizes, a gzip body
// that inflates far beyond its size, deeply nested JSON. Header-only; links zlib.
#include <stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace net_test {

inline void appendBytes(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

inline std::string pngChunk(const char* type, const std::string& data) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((n >> s) & 0xff);
  std::string body = std::string(type, 4) + data;
  out += body;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((crc >> s) & 0xff);
  return out;
}

inline std::string be32(std::uint32_t v) {
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
  return out;
}

// A valid 1-bit grey PNG of width × height black pixels: tens of KB that decode to width ×
// height × 4 bytes of RGBA (16000 × 16000: about 1 GB).
inline std::string pngBomb(std::uint32_t width, std::uint32_t height) {
  const std::size_t row = (width + 7) / 8 + 1;  // filter byte + packed bits
  std::string raw(row * height, '\0');
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("compress2");
  packed.resize(size);
  std::string ihdr = be32(width) + be32(height) + std::string("\x01\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", packed) + pngChunk("IEND", "");
}

inline std::vector<std::uint8_t> redPixels(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 200;
    px[i + 3] = 255;
  }
  return px;
}

inline std::string smallPng(int w, int h) {
  std::string out;
  auto px = redPixels(w, h);
  stbi_write_png_to_func(appendBytes, &out, w, h, 4, px.data(), w * 4);
  return out;
}

// A small JPEG whose frame header (SOF0) is rewritten to claim width × height.
inline std::string jpegClaiming(std::uint16_t width, std::uint16_t height) {
  std::string out;
  auto px = redPixels(8, 8);
  stbi_write_jpg_to_func(appendBytes, &out, 8, 8, 4, px.data(), 90);
  for (std::size_t i = 2; i + 9 < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) == 0xFF && static_cast<unsigned char>(out[i + 1]) == 0xC0) {
      out[i + 5] = static_cast<char>(height >> 8);
      out[i + 6] = static_cast<char>(height & 0xff);
      out[i + 7] = static_cast<char>(width >> 8);
      out[i + 8] = static_cast<char>(width & 0xff);
      return out;
    }
  }
  throw std::runtime_error("no SOF0 marker");
}

// A small lossless WebP whose header is rewritten to claim width × height (at most 16384 each).
inline std::string webpClaiming(std::uint32_t width, std::uint32_t height) {
  auto px = redPixels(4, 4);
  std::uint8_t* data = nullptr;
  const auto size = WebPEncodeLosslessRGBA(px.data(), 4, 4, 16, &data);
  std::string out(reinterpret_cast<char*>(data), size);
  WebPFree(data);
  if (out.size() < 25 || out.compare(12, 4, "VP8L") != 0) throw std::runtime_error("not VP8L");
  std::uint32_t bits = 0;
  std::memcpy(&bits, out.data() + 21, 4);  // little-endian machine
  bits = (bits & ~0x0FFFFFFFu) | ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14);
  std::memcpy(out.data() + 21, &bits, 4);
  return out;
}

// gzip data that inflates to `head` followed by zero bytes, `size` bytes in all (about 1/1000
// of it): a file that opens as what its head says, such as a video's "ftyp" box.
inline std::string gzipBomb(std::size_t size, const std::string& head = {}) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string block(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  std::size_t left = size;
  int flush = Z_NO_FLUSH;
  bool first = true;
  do {
    if (first && !head.empty()) block.replace(0, head.size(), head);
    const std::size_t n = std::min(left, block.size());
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (first && !head.empty()) block.replace(0, head.size(), std::string(head.size(), '\0'));
    first = false;
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

// `depth` levels of nested arrays: [[[...]]].
inline std::string deepBrackets(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The process's peak resident size so far, in bytes.
inline std::int64_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace net_test
