#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <new>

#include "plat/net/image_loader.h"

namespace plat::net {

namespace {

enum class Format { Unknown, Png, Jpeg, WebP, Gif, Bmp };

Format formatOf(std::string_view bytes) {
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
  };
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return Format::Png;
  if (starts("\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts("RIFF") && starts("WEBP", 8)) return Format::WebP;
  if (starts("GIF87a") || starts("GIF89a")) return Format::Gif;
  if (starts("BM")) return Format::Bmp;
  return Format::Unknown;
}

// Rows of width × 4 RGBA bytes, top to bottom, into an image of the scaled size: copied when
// the sizes agree, otherwise averaged over the box of source pixels each output pixel covers
// (colour weighted by alpha, so transparent pixels do not darken the edges). Only one output
// row of sums is kept.
class RowScaler {
 public:
  RowScaler(int srcWidth, int srcHeight, int width, int height, DecodedImage& out)
      : sw_(srcWidth), sh_(srcHeight), dw_(width), dh_(height), out_(out) {
    out_.width = dw_;
    out_.height = dh_;
    out_.rgba.assign(static_cast<std::size_t>(dw_) * dh_ * 4, 0);
    if (!copies()) {
      column_.resize(static_cast<std::size_t>(sw_));
      count_.assign(static_cast<std::size_t>(dw_), 0);
      for (int x = 0; x < sw_; ++x) {
        column_[x] = static_cast<int>(static_cast<std::int64_t>(x) * dw_ / sw_);
        ++count_[column_[x]];
      }
      sums_.assign(static_cast<std::size_t>(dw_) * 4, 0);
    }
  }

  void push(const std::uint8_t* row) {
    if (y_ >= sh_) return;
    if (copies()) {
      std::memcpy(out_.rgba.data() + static_cast<std::size_t>(y_) * dw_ * 4, row, static_cast<std::size_t>(dw_) * 4);
      ++y_;
      return;
    }
    const int dy = static_cast<int>(static_cast<std::int64_t>(y_) * dh_ / sh_);
    if (dy != dy_) flush();
    dy_ = dy;
    for (int x = 0; x < sw_; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      std::uint64_t* s = sums_.data() + static_cast<std::size_t>(column_[x]) * 4;
      const std::uint64_t a = p[3];
      s[0] += p[0] * a;
      s[1] += p[1] * a;
      s[2] += p[2] * a;
      s[3] += a;
    }
    ++rows_;
    if (++y_ == sh_) flush();
  }

  bool complete() const { return y_ == sh_; }

 private:
  bool copies() const { return sw_ == dw_ && sh_ == dh_; }

  void flush() {
    if (rows_ == 0) return;
    std::uint8_t* out = out_.rgba.data() + static_cast<std::size_t>(dy_) * dw_ * 4;
    for (int x = 0; x < dw_; ++x) {
      std::uint64_t* s = sums_.data() + static_cast<std::size_t>(x) * 4;
      const std::uint64_t n = static_cast<std::uint64_t>(count_[x]) * rows_;
      const std::uint64_t a = s[3];
      if (a > 0) {
        for (int c = 0; c < 3; ++c) out[x * 4 + c] = static_cast<std::uint8_t>((s[c] + a / 2) / a);
      }
      out[x * 4 + 3] = static_cast<std::uint8_t>((a + n / 2) / n);
      s[0] = s[1] = s[2] = s[3] = 0;
    }
    rows_ = 0;
  }

  int sw_, sh_, dw_, dh_;
  DecodedImage& out_;
  int y_ = 0, dy_ = 0;
  std::uint64_t rows_ = 0;
  std::vector<int> column_;
  std::vector<std::uint32_t> count_;
  std::vector<std::uint64_t> sums_;
};

// Processor time of the calling thread, in seconds.
double threadCpuSeconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The limits of one decode, asked by each decoder between its steps (rows, scans, chunks of
// input): whether the decoding thread has used up its processor time since the decode began,
// or the decode was asked to stop.
class DecodeWatch {
 public:
  explicit DecodeWatch(const DecodeLimits& limits)
      : limits_(limits), deadline_(limits.cpuSeconds > 0 ? threadCpuSeconds() + limits.cpuSeconds : 0) {}
  bool over() const {
    return (deadline_ > 0 && threadCpuSeconds() > deadline_) || (limits_.stop && limits_.stop());
  }

 private:
  const DecodeLimits& limits_;
  double deadline_;  // thread processor time; 0: none
};

// ---- PNG (libpng, row by row) ----
// Everything with a destructor lives in PngJob, outside the frame that calls setjmp, so the
// long jump libpng makes on an error skips none.
struct PngJob {
  std::string_view data;
  std::size_t pos = 0;
  std::int64_t maxPixels = 0;
  DecodeSize box;
  const DecodeWatch* watch = nullptr;
  DecodedImage out;
  std::optional<RowScaler> scaler;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> whole;  // interlaced images only
  std::vector<png_bytep> rows;
};

void pngRead(png_structp png, png_bytep out, png_size_t size) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (size > job->data.size() - job->pos) png_error(png, "truncated");
  std::memcpy(out, job->data.data() + job->pos, size);
  job->pos += size;
}
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

bool readPng(PngJob& job, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &job, pngRead);
  // A damaged checksum is not worth refusing the picture over.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (width == 0 || height == 0 || width > INT_MAX / 4 ||
      static_cast<std::int64_t>(width) * height > job.maxPixels)
    return false;
  // Palette, grey and transparency expanded, 16-bit samples scaled to 8 as each row is read:
  // every row arrives as 8-bit RGBA.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) return false;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const auto [dw, dh] = scaledSize(w, h, job.box);
  job.scaler.emplace(w, h, dw, dh, job.out);
  // The decode's limits are asked before each row (of each pass).
  if (passes == 1) {
    job.row.resize(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
      if (job.watch->over()) return false;
      png_read_row(png, job.row.data(), nullptr);
      job.scaler->push(job.row.data());
    }
  } else {
    // The passes of an interlaced image fill rows all over it: it is read whole, at 8 bits.
    job.whole.resize(static_cast<std::size_t>(w) * h * 4);
    job.rows.resize(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) job.rows[y] = job.whole.data() + static_cast<std::size_t>(y) * w * 4;
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = 0; y < h; ++y) {
        if (job.watch->over()) return false;
        png_read_row(png, job.rows[y], nullptr);
      }
    }
    for (int y = 0; y < h; ++y) job.scaler->push(job.rows[y]);
  }
  return job.scaler->complete();
}

std::optional<DecodedImage> decodePng(std::string_view bytes, std::int64_t maxPixels, DecodeSize box,
                                      const DecodeWatch& watch) {
  PngJob job;
  job.data = bytes;
  job.maxPixels = maxPixels;
  job.box = box;
  job.watch = &watch;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  try {
    ok = info && readPng(job, png, info);
  } catch (const std::bad_alloc&) {
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return std::nullopt;
  return std::move(job.out);
}

// ---- JPEG (libjpeg-turbo, row by row, scaled in the DCT) ----
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void jpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void jpegMessage(j_common_ptr) {}

// libjpeg's progress hook, called for each row of MCUs as the scans are read and for each row
// handed out: the decode ends (as an error) past kMaxJpegScans scans or past its limits.
struct JpegProgress {
  jpeg_progress_mgr mgr;
  const DecodeWatch* watch = nullptr;
};
void jpegProgress(j_common_ptr common) {
  auto* progress = reinterpret_cast<JpegProgress*>(common->progress);
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_scan_number > kMaxJpegScans || progress->watch->over()) common->err->error_exit(common);
}

struct JpegJob {
  std::string_view data;
  std::int64_t maxPixels = 0;
  DecodeSize box;
  const DecodeWatch* watch = nullptr;
  DecodedImage out;
  std::optional<RowScaler> scaler;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> rgba;  // CMYK rows converted
};

bool readJpeg(JpegJob& job, jpeg_decompress_struct& cinfo, JpegErrors& errors, JpegProgress& progress) {
  if (setjmp(errors.jump)) return false;
  progress.mgr.progress_monitor = jpegProgress;
  progress.watch = job.watch;
  cinfo.progress = &progress.mgr;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(job.data.data()),
               static_cast<unsigned long>(job.data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const int w = static_cast<int>(cinfo.image_width), h = static_cast<int>(cinfo.image_height);
  if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > job.maxPixels) return false;
  const auto [dw, dh] = scaledSize(w, h, job.box);
  // The decoder scales by 1/2, 1/4 or 1/8 on its own; the largest step still at or above the
  // size asked for is taken, the rest is averaged below.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  for (unsigned d : {8u, 4u, 2u}) {
    if ((w + static_cast<int>(d) - 1) / static_cast<int>(d) >= dw && (h + static_cast<int>(d) - 1) / static_cast<int>(d) >= dh) {
      cinfo.scale_denom = d;
      break;
    }
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  if (!jpeg_start_decompress(&cinfo)) return false;
  const int ow = static_cast<int>(cinfo.output_width), oh = static_cast<int>(cinfo.output_height);
  if (ow <= 0 || oh <= 0 || cinfo.output_components != 4) return false;
  job.scaler.emplace(ow, oh, std::min(dw, ow), std::min(dh, oh), job.out);
  job.row.resize(static_cast<std::size_t>(ow) * 4);
  if (cmyk) job.rgba.resize(job.row.size());
  const bool inverted = cinfo.saw_Adobe_marker;  // Adobe's CMYK is stored inverted
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rowp = job.row.data();
    if (jpeg_read_scanlines(&cinfo, &rowp, 1) != 1) return false;
    if (!cmyk) {
      job.scaler->push(job.row.data());
      continue;
    }
    for (int x = 0; x < ow; ++x) {
      const std::uint8_t* p = job.row.data() + static_cast<std::size_t>(x) * 4;
      std::uint8_t* q = job.rgba.data() + static_cast<std::size_t>(x) * 4;
      const unsigned k = inverted ? p[3] : 255u - p[3];
      for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>((inverted ? p[c] : 255u - p[c]) * k / 255u);
      q[3] = 255;
    }
    job.scaler->push(job.rgba.data());
  }
  return job.scaler->complete();
}

// A decompressor whose errors jump back to the reader (JpegErrors) instead of ending the process.
void createJpegDecompress(jpeg_decompress_struct& cinfo, JpegErrors& errors) {
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpegErrorExit;
  errors.mgr.output_message = jpegMessage;
  jpeg_create_decompress(&cinfo);
}

std::optional<DecodedImage> decodeJpeg(std::string_view bytes, std::int64_t maxPixels, DecodeSize box,
                                       const DecodeWatch& watch) {
  if (bytes.size() > ULONG_MAX) return std::nullopt;
  JpegJob job;
  job.data = bytes;
  job.maxPixels = maxPixels;
  job.box = box;
  job.watch = &watch;
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  JpegProgress progress{};
  createJpegDecompress(cinfo, errors);
  bool ok = false;
  try {
    ok = readJpeg(job, cinfo, errors, progress);
  } catch (const std::bad_alloc&) {
  }
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return std::nullopt;
  return std::move(job.out);
}

// ---- WebP (scaled by the decoder, fed in steps) ----
// Bytes of the data handed to the incremental decoder at a time; the decode's limits are asked
// before each step. A step decodes what its bytes hold (a lossless picture's back references
// may fill many rows from a few bytes, never more than the picture).
constexpr std::size_t kWebPStepBytes = 16 << 10;

std::optional<DecodedImage> decodeWebP(std::string_view bytes, std::pair<int, int> size, DecodeSize box,
                                       const DecodeWatch& watch) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::nullopt;
  const auto [dw, dh] = scaledSize(size.first, size.second, box);
  if (dw != size.first || dh != size.second) {
    config.options.use_scaling = 1;
    config.options.scaled_width = dw;
    config.options.scaled_height = dh;
  }
  DecodedImage out;
  out.width = dw;
  out.height = dh;
  out.rgba.resize(static_cast<std::size_t>(dw) * dh * 4);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.rgba.data();
  config.output.u.RGBA.stride = dw * 4;
  config.output.u.RGBA.size = out.rgba.size();
  WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
  if (!decoder) return std::nullopt;
  // The data stays where it is: each step hands the decoder a longer prefix of it.
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (std::size_t given = 0; status == VP8_STATUS_SUSPENDED && given < bytes.size();) {
    if (watch.over()) break;
    given = std::min(bytes.size(), given + kWebPStepBytes);
    status = WebPIUpdate(decoder, reinterpret_cast<const std::uint8_t*>(bytes.data()), given);
  }
  WebPIDelete(decoder);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::nullopt;
  return out;
}

// ---- GIF (first frame) and BMP: decoded whole at 8 bits, then scaled ----
// stb_image reads the data through callbacks, a buffer of 128 bytes at a time; the decode's
// limits are asked at every kStbReadsPerCheck reads (4 KB). Past them the data ends there: what
// the decoder makes of the rest is bounded by the picture's size, and it is thrown away.
constexpr int kStbReadsPerCheck = 32;

struct StbReader {
  std::string_view data;
  std::size_t pos = 0;
  const DecodeWatch* watch = nullptr;
  int reads = 0;
  bool stopped = false;
};
int stbRead(void* user, char* out, int size) {
  auto* r = static_cast<StbReader*>(user);
  if (!r->stopped && r->reads++ % kStbReadsPerCheck == 0 && r->watch->over()) r->stopped = true;
  if (r->stopped || size <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(size), r->data.size() - r->pos);
  std::memcpy(out, r->data.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}
void stbSkip(void* user, int n) {
  auto* r = static_cast<StbReader*>(user);
  if (n < 0) r->pos -= std::min(r->pos, static_cast<std::size_t>(-static_cast<std::int64_t>(n)));
  else r->pos += std::min(r->data.size() - r->pos, static_cast<std::size_t>(n));
}
int stbEof(void* user) {
  auto* r = static_cast<StbReader*>(user);
  return r->stopped || r->pos >= r->data.size();
}

std::optional<DecodedImage> decodeWhole(std::string_view bytes, std::int64_t maxPixels, DecodeSize box,
                                        const DecodeWatch& watch) {
  int w = 0, h = 0, channels = 0;
  StbReader reader{bytes, 0, &watch};
  const stbi_io_callbacks io{stbRead, stbSkip, stbEof};
  stbi_uc* pixels = stbi_load_from_callbacks(&io, &reader, &w, &h, &channels, 4);
  if (pixels && reader.stopped) {
    stbi_image_free(pixels);
    return std::nullopt;
  }
  if (!pixels) return std::nullopt;
  // The header and the decoder agree unless the data is inconsistent; the budget holds either way.
  if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > maxPixels) {
    stbi_image_free(pixels);
    return std::nullopt;
  }
  DecodedImage out;
  const auto [dw, dh] = scaledSize(w, h, box);
  RowScaler scaler(w, h, dw, dh, out);
  for (int y = 0; y < h; ++y) scaler.push(pixels + static_cast<std::size_t>(y) * w * 4);
  stbi_image_free(pixels);
  return out;
}

// Whether a JPEG is read in more than one scan (progressive, or its components apart): the
// decoder then keeps every coefficient of the picture, at full size, whatever the output scale.
// `coefficientBytes` is that buffer's size: 64 two-byte coefficients a block of each component,
// rounded up to whole sampling units as the decoder allocates them.
// Unreadable data counts as such (its decode fails anyway).
bool readJpegScans(std::string_view bytes, jpeg_decompress_struct& cinfo, JpegErrors& errors, bool& many,
                   std::int64_t& coefficientBytes) {
  if (setjmp(errors.jump)) return false;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  many = jpeg_has_multiple_scans(&cinfo);
  coefficientBytes = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    auto roundUp = [](std::int64_t n, std::int64_t unit) { return unit > 0 ? (n + unit - 1) / unit * unit : n; };
    coefficientBytes += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) *
                        static_cast<std::int64_t>(DCTSIZE2 * sizeof(JCOEF));
  }
  return true;
}

// The full-size coefficient buffer of a JPEG read in more than one scan; none for one read in a
// single scan, which is scaled in its DCT and kept only as the scaled rows. Unreadable data
// counts as a buffer too large for any use.
std::optional<std::int64_t> jpegFullSizeBytes(std::string_view bytes) {
  if (bytes.size() > ULONG_MAX) return INT64_MAX;
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  createJpegDecompress(cinfo, errors);
  bool many = true;
  std::int64_t coefficientBytes = INT64_MAX;
  if (!readJpegScans(bytes, cinfo, errors, many, coefficientBytes)) {
    many = true;
    coefficientBytes = INT64_MAX;
  }
  jpeg_destroy_decompress(&cinfo);
  if (!many) return std::nullopt;
  return coefficientBytes;
}

}  // namespace

bool decodesAtFullSizeFirst(std::string_view bytes) {
  switch (formatOf(bytes)) {
    case Format::Png: return bytes.size() > 28 && bytes[28] != 0;  // the header's interlace method
    case Format::Jpeg: return jpegFullSizeBytes(bytes).has_value();
    case Format::WebP: {
      // Lossy pictures are scaled row by row; lossless ones are kept whole (their copies may
      // reach back anywhere), and an undefined or mixed one is counted with them.
      WebPBitstreamFeatures features{};
      if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &features) != VP8_STATUS_OK)
        return true;
      return features.format != 1;
    }
    case Format::Gif:
    case Format::Bmp: return true;
    case Format::Unknown: break;
  }
  return false;
}

std::int64_t fullSizeDecodeLimit(int width, int height, DecodeSize box) {
  const auto [w, h] = scaledSize(width, height, box);
  return std::max(static_cast<std::int64_t>(w) * h, kFullSizeDecodePixels);
}

bool fullSizeDecodeRefused(std::string_view bytes, int width, int height, DecodeSize box) {
  if (static_cast<std::int64_t>(width) * height <= fullSizeDecodeLimit(width, height, box)) return false;
  if (formatOf(bytes) == Format::Jpeg) {
    const auto buffer = jpegFullSizeBytes(bytes);
    return buffer && *buffer > kFullSizeJpegCoefficientBytes;
  }
  return decodesAtFullSizeFirst(bytes);
}

std::pair<int, int> scaledSize(int width, int height, DecodeSize box) {
  if (!box.bounded() || width <= 0 || height <= 0) return {width, height};
  const double scale = std::max(static_cast<double>(box.width) / width, static_cast<double>(box.height) / height);
  if (scale >= 1) return {width, height};
  auto side = [scale](int n) { return std::clamp(static_cast<int>(std::ceil(n * scale - 1e-9)), 1, n); };
  return {side(width), side(height)};
}

DecodeSize decodeSizeForPoints(double width, double height, double scale) {
  if (!(scale > 0)) scale = 1;
  auto side = [scale](double points) {
    const double px = std::ceil(points * scale);
    return px >= 1 && px < INT_MAX ? static_cast<int>(px) : 0;
  };
  return {side(width), side(height)};
}

std::optional<std::pair<int, int>> imageSize(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int w = 0, h = 0, channels = 0;
  if (formatOf(bytes) == Format::WebP) {
    if (!WebPGetInfo(data, bytes.size(), &w, &h)) return std::nullopt;
  } else if (!stbi_info_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels)) {
    return std::nullopt;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return std::make_pair(w, h);
}

std::optional<DecodedImage> decodeImage(std::string_view bytes, std::int64_t maxPixels, DecodeSize box,
                                        const DecodeLimits& limits) {
  // The header is read first: an image claiming more pixels than allowed is never decoded.
  const auto size = imageSize(bytes);
  if (!size) return std::nullopt;
  const std::int64_t pixels = static_cast<std::int64_t>(size->first) * size->second;
  if (pixels > maxPixels) return std::nullopt;
  // So is one that would take a full-size buffer far beyond the size it is shown at.
  if (fullSizeDecodeRefused(bytes, size->first, size->second, box)) return std::nullopt;
  const DecodeWatch watch(limits);
  switch (formatOf(bytes)) {
    case Format::Png: return decodePng(bytes, maxPixels, box, watch);
    case Format::Jpeg: return decodeJpeg(bytes, maxPixels, box, watch);
    case Format::WebP: return decodeWebP(bytes, *size, box, watch);
    case Format::Gif:
    case Format::Bmp: return decodeWhole(bytes, maxPixels, box, watch);
    case Format::Unknown: break;
  }
  // Other formats the header reader knows (HDR, PSD, …) decode through float or 16-bit buffers
  // several times the picture's size; none is shown, so none is decoded.
  return std::nullopt;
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
