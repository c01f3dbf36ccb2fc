#pragma once
// Small hostile answers made in the test: images whose headers claim huge sizes, large images
// that compress to little (written row by row, never held whole), a gzip body that inflates far
// beyond its size, deeply nested JSON. Header-only; links zlib and libjpeg.
#include <cstdio>  // before jpeglib.h

#include <jpeglib.h>
#include <stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();  // the sanitizer runtime's; its header is not installed
#endif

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

// A pixel's red, green, blue and alpha on a 16-bit scale (0–65535).
using Pixel16 = std::array<std::uint16_t, 4>;

// A smooth picture of any size: gradients that compress well, opaque.
inline Pixel16 gradient(int x, int y) {
  return {static_cast<std::uint16_t>((x * 16) & 0xFFFF), static_cast<std::uint16_t>((y * 16) & 0xFFFF), 0x8000, 0xFFFF};
}

// An RGBA PNG of 8 or 16 bits a sample, deflated row by row as the rows are made (a 4096 ×
// 4096 picture never exists whole); `interlaced` writes the seven Adam7 passes. Rows are
// filtered by their left neighbour, so smooth pictures take little room.
// `at(x, y)` gives each pixel as a Pixel16.
template <class PixelAt>
std::string pngImage(int width, int height, int depth, const PixelAt& at, bool interlaced = false) {
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) throw std::runtime_error("deflateInit");
  std::string packed;
  const std::size_t bpp = depth == 16 ? 8 : 4;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(width) * bpp), row(raw.size() + 1);
  char buffer[1 << 16];
  auto put = [&](std::size_t size, int flush) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      packed.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  };
  auto writeRow = [&](int y, int x0, int dx) {
    std::size_t n = 0;
    for (int x = x0; x < width; x += dx) {
      const Pixel16 px = at(x, y);
      for (std::uint16_t v : px) {
        if (depth == 16) raw[n++] = static_cast<std::uint8_t>(v >> 8);
        raw[n++] = static_cast<std::uint8_t>(depth == 16 ? v & 0xFF : v >> 8);
      }
    }
    row[0] = 1;  // filter: the byte minus the same byte of the pixel to its left
    for (std::size_t i = 0; i < n; ++i) row[i + 1] = static_cast<std::uint8_t>(raw[i] - (i >= bpp ? raw[i - bpp] : 0));
    put(n + 1, Z_NO_FLUSH);
  };
  if (!interlaced) {
    for (int y = 0; y < height; ++y) writeRow(y, 0, 1);
  } else {
    constexpr int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    constexpr int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass) {
      if (x0[pass] >= width) continue;
      for (int y = y0[pass]; y < height; y += dy[pass]) writeRow(y, x0[pass], dx[pass]);
    }
  }
  put(0, Z_FINISH);
  deflateEnd(&z);
  std::string ihdr = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height));
  ihdr += static_cast<char>(depth);
  ihdr += std::string("\x06\x00\x00", 3);  // RGBA, deflate, adaptive filtering
  ihdr += static_cast<char>(interlaced ? 1 : 0);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", packed) + pngChunk("IEND", "");
}

// A baseline JPEG (quality 90), compressed row by row; `cmyk` writes Adobe's inverted CMYK of
// the same colours; `progressive` writes it in several scans (the encoder then holds every
// coefficient of the picture); `grey` writes one component, the red channel's.
template <class PixelAt>
std::string jpegImage(int width, int height, const PixelAt& at, bool cmyk = false, bool progressive = false,
                      bool grey = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = grey ? 1 : cmyk ? 4 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * c.input_components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Pixel16 px = at(x, y);
      std::uint8_t* q = row.data() + static_cast<std::size_t>(x) * c.input_components;
      if (grey) {
        q[0] = static_cast<std::uint8_t>(px[0] >> 8);
      } else if (cmyk) {
        // Inverted, as Adobe stores it: red reads as C × K / 255, and K = 255 (no black ink)
        // leaves C, M and Y carrying red, green and blue as they are.
        for (int i = 0; i < 3; ++i) q[i] = static_cast<std::uint8_t>(px[i] >> 8);
        q[3] = 255;
      } else {
        for (int i = 0; i < 3; ++i) q[i] = static_cast<std::uint8_t>(px[i] >> 8);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string data(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return data;
}

// A progressive JPEG read in `scans` scans or more: the last scan of a plain progressive
// picture (a refinement of every AC coefficient of its brightness) repeated before the end of
// the file. Decoders accept the repeats with a warning, and each costs them a pass over the
// picture's blocks while it adds only its few bytes to the file. `grey`: in one component.
template <class PixelAt>
std::string manyScanJpeg(int width, int height, const PixelAt& at, int scans, bool grey = false) {
  const std::string base = jpegImage(width, height, at, false, true, grey);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(base[i]); };
  // Walk the markers: a segment with a length before each scan, entropy data after it up to
  // the next marker (0xFF followed by neither 0x00, a restart marker, nor another 0xFF).
  std::size_t pos = 2, lastScan = 0, end = 0;
  int count = 0;
  while (pos + 2 <= base.size()) {
    const std::uint8_t marker = byte(pos + 1);
    if (marker == 0xD9) {
      end = pos;
      break;
    }
    if (pos + 4 > base.size()) break;
    const std::size_t length = static_cast<std::size_t>(byte(pos + 2)) << 8 | byte(pos + 3);
    if (marker != 0xDA) {
      pos += 2 + length;
      continue;
    }
    lastScan = pos;
    ++count;
    pos += 2 + length;
    while (pos + 1 < base.size() &&
           !(byte(pos) == 0xFF && byte(pos + 1) != 0x00 && byte(pos + 1) != 0xFF && (byte(pos + 1) & 0xF8) != 0xD0))
      ++pos;
  }
  if (!end || !lastScan) return base;
  const std::string scan = base.substr(lastScan, end - lastScan);
  std::string out = base.substr(0, end);
  for (; count < scans; ++count) out += scan;
  out += base.substr(end);
  return out;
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

// A GIF of width × height pixels of one colour (a 256-colour grey palette): LZW-coded, a few KB
// whatever the size.
inline std::string gifSolid(int width, int height) {
  auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; };
  std::string out = "GIF89a" + le16(width) + le16(height) + std::string("\xF7\x00\x00", 3);
  for (int i = 0; i < 256; ++i) out += std::string(3, static_cast<char>(i));
  out += "\x2C" + le16(0) + le16(0) + le16(width) + le16(height) + std::string(1, '\0');
  out += static_cast<char>(8);  // minimum code size
  // LZW, codes packed from the low bit up; the code width grows as giflib grows it.
  constexpr int kClear = 256, kEnd = 257;
  std::vector<int> table(4096 * 256, -1);
  std::string packed;
  std::uint32_t bits = 0;
  int count = 0, width9 = 9, next = kEnd + 1;
  auto emit = [&](int code) {
    bits |= static_cast<std::uint32_t>(code) << count;
    count += width9;
    while (count >= 8) {
      packed += static_cast<char>(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
    if (next >= (1 << width9) && width9 < 12) ++width9;
  };
  emit(kClear);
  int current = 0;  // the one colour's index
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  for (std::int64_t i = 1; i < pixels; ++i) {
    const int key = current * 256;
    if (table[key] >= 0) {
      current = table[key];
      continue;
    }
    emit(current);
    current = 0;
    if (next >= 4095) {
      emit(kClear);
      next = kEnd + 1;
      width9 = 9;
      std::fill(table.begin(), table.end(), -1);
    } else {
      table[key] = next++;
    }
  }
  emit(current);
  emit(kEnd);
  if (count > 0) packed += static_cast<char>(bits & 0xff);
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    out += static_cast<char>(n);
    out += packed.substr(at, n);
  }
  out += std::string("\x00\x3B", 2);
  return out;
}

// The headers and 16-colour palette of a 4-bit BMP of width × height pixels; its rows, (width / 2
// rounded up to 4) bytes each, follow (zero bytes: the first colour).
inline std::string bmp4Head(int width, int height, std::size_t* rowBytes = nullptr) {
  auto le32 = [](std::uint32_t v) {
    std::string o;
    for (int s = 0; s < 32; s += 8) o += static_cast<char>((v >> s) & 0xff);
    return o;
  };
  const std::uint32_t row = (static_cast<std::uint32_t>(width) * 4 + 31) / 32 * 4;
  const std::uint32_t offset = 14 + 40 + 16 * 4, data = row * static_cast<std::uint32_t>(height);
  if (rowBytes) *rowBytes = row;
  std::string out = "BM" + le32(offset + data) + le32(0) + le32(offset);
  out += le32(40) + le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height));
  out += std::string("\x01\x00\x04\x00", 4) + le32(0) + le32(data) + le32(2835) + le32(2835) + le32(16) + le32(0);
  for (int i = 0; i < 16; ++i) out += std::string{static_cast<char>(i * 16), static_cast<char>(i * 16), static_cast<char>(i * 16), 0};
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

// Gives freed memory back to the system (the address sanitizer's quarantine included), so that
// the resident size a new process starts from does not count it.
inline void returnFreedMemory() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();
#endif
  malloc_trim(0);
}

// The process's peak resident size so far, in bytes.
inline std::int64_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace net_test
