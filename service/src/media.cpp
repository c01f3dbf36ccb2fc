// Generated files of the stand-in service: a tone as WAV (and MP3 through LAME), small
// solid-colour PNG images and cover pictures (stored deflate blocks, no compression library
// needed).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "service/stand_in_service.h"

#ifdef VEXO_SERVICE_HAVE_LAME
#include <lame/lame.h>
#endif

namespace vexo::service {
namespace {

// Little-endian, low byte first, as the WAV header's 16-bit fields and samples are stored.
void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
// Little-endian 32-bit value, for the WAV header's sizes and rates.
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// Big-endian 32-bit value, as PNG stores chunk lengths, checksums and the image size, and as zlib
// stores its trailing Adler-32.
void put32be(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Mono 16-bit sine samples; the count is seconds times rate truncated, so 3 s at 22050 Hz gives
// 66150 samples.
std::vector<std::int16_t> tone(double seconds, double frequency, int sampleRate) {
  const auto n = static_cast<std::size_t>(seconds * sampleRate);
  std::vector<std::int16_t> pcm(n);
  const double twoPi = 2.0 * 3.14159265358979323846;
  for (std::size_t i = 0; i < n; ++i) {
    // A short fade at both ends avoids clicks.
    const double t = static_cast<double>(i) / sampleRate;
    // Ramps up over the first 0.05 s and down over the last: at t = 0.01 s the factor is 0.2, in
    // the middle it is clamped to 1.
    const double fade = std::min({1.0, t / 0.05, (seconds - t) / 0.05});
    // An amplitude of 12000 stays well inside the 16-bit range, so no sample clips.
    pcm[i] = static_cast<std::int16_t>(std::sin(twoPi * frequency * t) * 12000.0 * std::max(0.0, fade));
  }
  return pcm;
}

// Bitwise CRC-32 with the reflected polynomial, starting and ending with all ones, the checksum
// PNG chunks carry. (0 - (c & 1)) is all ones exactly when the low bit is set, so the polynomial
// is XORed in only then.
std::uint32_t crc32(const std::string& data) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

// The length counts the data only, while the CRC covers the four type letters and the data, as PNG
// requires.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32be(png, crc32(body));
}

}  // namespace

// A 44-byte header and then the samples. The RIFF size is everything after its first 8 bytes:
// 66150 samples give 132300 data bytes, a RIFF size of 132336 and a 132344-byte file.
std::string makeWav(double seconds, double frequency, int sampleRate) {
  const auto pcm = tone(seconds, frequency, sampleRate);
  const auto dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
  std::string wav = "RIFF";
  put32(wav, 36 + dataBytes);
  wav += "WAVEfmt ";
  put32(wav, 16);
  put16(wav, 1);  // PCM
  put16(wav, 1);  // mono
  put32(wav, static_cast<std::uint32_t>(sampleRate));
  // Byte rate is two bytes per mono 16-bit sample; the next two fields are the block alignment (2)
  // and bits per sample (16).
  put32(wav, static_cast<std::uint32_t>(sampleRate * 2));
  put16(wav, 2);
  put16(wav, 16);
  wav += "data";
  put32(wav, dataBytes);
  for (std::int16_t s : pcm) put16(wav, static_cast<std::uint16_t>(s));
  return wav;
}

// No value when the build has no LAME, when LAME does not initialise, or when encoding or flushing
// reports an error.
std::optional<std::string> makeMp3(double seconds, double frequency, int sampleRate) {
#ifdef VEXO_SERVICE_HAVE_LAME
  auto pcm = tone(seconds, frequency, sampleRate);
  lame_global_flags* gf = lame_init();
  if (!gf) return std::nullopt;
  lame_set_num_channels(gf, 1);
  lame_set_in_samplerate(gf, sampleRate);
  lame_set_mode(gf, MONO);
  lame_set_brate(gf, 64);
  lame_set_quality(gf, 7);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    return std::nullopt;
  }
  // Room for about 1.25 bytes per sample plus 7200 for the encoder, and another 7200 for what the
  // flush adds.
  std::string out(pcm.size() * 5 / 4 + 7200 + 7200, '\0');
  auto* buf = reinterpret_cast<unsigned char*>(out.data());
  // The mono samples are passed as both channels; with one channel set, LAME reads only the first.
  int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), buf,
                             static_cast<int>(out.size()));
  int total = n < 0 ? -1 : n;
  if (total >= 0) {
    // The flush appends the frames still buffered, right after the bytes the encode wrote.
    const int tail = lame_encode_flush(gf, buf + total, static_cast<int>(out.size()) - total);
    total = tail < 0 ? -1 : total + tail;
  }
  lame_close(gf);
  if (total < 0) return std::nullopt;
  // The buffer is cut to the bytes actually written.
  out.resize(static_cast<std::size_t>(total));
  return out;
#else
  (void)seconds;
  (void)frequency;
  (void)sampleRate;
  return std::nullopt;
#endif
}

namespace {

// A PNG of 8-bit RGB rows (width * 3 bytes each, top to bottom).
std::string pngOfRows(int width, int height, const std::string& rgbRows) {
  // Each row is a filter byte of 0 followed by width * 3 bytes, so the raw size is height * (width
  // * 3 + 1).
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(rgbRows, static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);
  }
  // zlib stream of stored deflate blocks.
  std::string z = "\x78\x01";
  // Stored deflate blocks hold at most 65535 bytes each. A 64 x 64 image (12352 raw bytes) fits
  // one block; 480 x 120 (172920 bytes) takes 65535, 65535 and 41850. The "at == 0" test makes an
  // empty image still get one final empty block.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t len = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + len >= raw.size();
    // Block header byte: the final-block bit, and block type 00 for stored.
    z.push_back(last ? '\x01' : '\x00');
    z.push_back(static_cast<char>(len & 0xff));
    z.push_back(static_cast<char>(len >> 8));
    // LEN is followed by its one's complement NLEN, both little-endian, as stored blocks require.
    z.push_back(static_cast<char>(~len & 0xff));
    z.push_back(static_cast<char>((~len >> 8) & 0xff));
    z += raw.substr(at, len);
    at += len;
    if (last) break;
  }
  // Adler-32 of the uncompressed data, written big-endian after the last block to close the zlib
  // stream.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32be(z, (b << 16) | a);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32be(ihdr, static_cast<std::uint32_t>(width));
  put32be(ihdr, static_cast<std::uint32_t>(height));
  // After the size: bit depth 8, colour type 2, then compression, filter and interlace methods all
  // 0.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// 5 × 7 glyphs of the cover letters: one row a byte, bit 4 the leftmost column.
const std::uint8_t* glyphOf(char c) {
  // Returns a row pointer into these static tables, or null for any other character; callers must
  // check for null.
  static const std::uint8_t kDigits[10][7] = {
      {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},    {14, 17, 1, 2, 4, 8, 31},
      {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2},   {31, 16, 30, 1, 1, 17, 14},
      {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},     {14, 17, 17, 14, 17, 17, 14},
      {14, 17, 17, 15, 1, 2, 12}};
  static const std::uint8_t kLetters[26][7] = {
      {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
      {28, 18, 17, 17, 17, 18, 28}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
      {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
      {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
      {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
      {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
      {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
      {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
      {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31}};
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  return nullptr;
}

}  // namespace

// rgb is 0xRRGGBB; its top byte is ignored.
std::string makePng(int width, int height, std::uint32_t rgb) {
  std::string rows;
  rows.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int i = 0; i < width * height; ++i) {
    rows.push_back(static_cast<char>((rgb >> 16) & 0xff));
    rows.push_back(static_cast<char>((rgb >> 8) & 0xff));
    rows.push_back(static_cast<char>(rgb & 0xff));
  }
  return pngOfRows(width, height, rows);
}

// Sizes below 32 are raised so the lettering has room.
std::string makeAdPng(int width, int height, std::uint32_t rgb) {
  width = std::max(width, 32);
  height = std::max(height, 32);
  // "AD" in white, a fifth of the shorter side high, on a dark plate at the centre.
  const int cell = std::max(1, std::min(width, height) / 5 / 7);
  // Eleven cells wide: five for A, one blank, five for D.
  const int textW = 11 * cell, textH = 7 * cell, pad = 2 * cell;
  // For 240 x 240 the text is 66 x 42 px, starting at x 87 and y 99.
  const int left = (width - textW) / 2, top = (height - textH) / 2;
  const std::uint8_t* a = glyphOf('A');
  const std::uint8_t* d = glyphOf('D');
  auto channel = [](std::uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xff); };
  std::string rows;
  rows.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The colour darkening from top to bottom, crossed by lighter diagonal stripes.
      const double shade = 1.0 - 0.45 * y / height;
      // Diagonal bands max(4, shorter side / 8) pixels wide, 30 px for a 240-pixel side.
      const bool stripe = ((x + y) / std::max(4, std::min(width, height) / 8)) % 2 == 0;
      int r = static_cast<int>(channel(rgb, 16) * shade), g = static_cast<int>(channel(rgb, 8) * shade),
          b = static_cast<int>(channel(rgb, 0) * shade);
      // Each channel moves a fifth of the way towards white.
      if (stripe) r += (255 - r) / 5, g += (255 - g) / 5, b += (255 - b) / 5;
      // The dark plate reaches two cells beyond the text on every side.
      if (x >= left - pad && x < left + textW + pad && y >= top - pad && y < top + textH + pad) r = g = b = 0x22;
      // Left of or above the text these divisions truncate towards zero, so the x >= left and y >=
      // top tests below are what keep those pixels out.
      const int gx = (x - left) / cell, gy = (y - top) / cell;
      if (x >= left && y >= top && gy < 7) {
        // Column 5 is the gap between the letters; columns from 11 on belong to no glyph.
        const std::uint8_t* glyph = gx < 5 ? a : (gx >= 6 && gx < 11 ? d : nullptr);
        const int col = gx < 5 ? gx : gx - 6;
        if (glyph && (glyph[gy] >> (4 - col) & 1)) r = g = b = 0xff;
      }
      rows.push_back(static_cast<char>(r));
      rows.push_back(static_cast<char>(g));
      rows.push_back(static_cast<char>(b));
    }
  }
  return pngOfRows(width, height, rows);
}

// Sides below 16 are raised; the letter is upper-cased, and a character with no glyph leaves the
// plain picture.
std::string makeCoverPng(int side, std::uint32_t rgb, char letter) {
  side = std::max(side, 16);
  const std::uint8_t* glyph = glyphOf(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  // The letter fills about half of the square's height, centred.
  const int cell = std::max(1, side / 2 / 7);
  const int left = (side - 5 * cell) / 2, top = (side - 7 * cell) / 2;
  // For side 128 the band starts at row 96.
  const int band = side * 3 / 4;  // a darker band below the letter
  std::string rows;
  rows.reserve(static_cast<std::size_t>(side) * side * 3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
      if (y >= band) r = r * 3 / 4, g = g * 3 / 4, b = b * 3 / 4;
      const int gx = (x - left) / cell, gy = (y - top) / cell;
      // The x >= left and y >= top tests are needed because the divisions above truncate towards
      // zero for pixels left of or above the letter.
      if (glyph && x >= left && y >= top && gx < 5 && gy < 7 && (glyph[gy] >> (4 - gx) & 1)) r = g = b = 0xff;
      rows.push_back(static_cast<char>(r));
      rows.push_back(static_cast<char>(g));
      rows.push_back(static_cast<char>(b));
    }
  }
  return pngOfRows(side, side, rows);
}

}  // namespace vexo::service
