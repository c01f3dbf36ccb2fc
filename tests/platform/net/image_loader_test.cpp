// Image decoding and the image loader's memory → disk → network order.
#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <webp/encode.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/net/image_loader.h"
#include "plat_test/test_platform.h"

using namespace plat::net;

namespace {

// What a decoding test may reach at its peak, the test process and its fixtures included: the
// size of the one buffer a 4096 × 4096 16-bit picture takes whole, which is never made.
constexpr std::int64_t kPeakBudget = 128LL << 20;

std::vector<std::uint8_t> pixels(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 200;
    px[i + 1] = 10;
    px[i + 2] = 30;
    px[i + 3] = 255;
  }
  return px;
}

void append(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string png(int w, int h) {
  std::string out;
  auto px = pixels(w, h);
  stbi_write_png_to_func(append, &out, w, h, 4, px.data(), w * 4);
  return out;
}
std::string jpeg(int w, int h) {
  std::string out;
  auto px = pixels(w, h);
  stbi_write_jpg_to_func(append, &out, w, h, 4, px.data(), 90);
  return out;
}
std::string webp(int w, int h) {
  auto px = pixels(w, h);
  std::uint8_t* data = nullptr;
  auto size = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &data);
  std::string out(reinterpret_cast<char*>(data), size);
  WebPFree(data);
  return out;
}

TEST(ImageDecode, DecodesEachFormatToRgba) {
  struct Case {
    const char* name;
    std::string data;
    bool ok;
  } cases[] = {{"png", png(7, 5), true}, {"jpeg", jpeg(7, 5), true}, {"webp", webp(7, 5), true},
               {"text", std::string("<html>not an image</html>"), false}, {"short", "abc", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = decodeImage(c.data);
    ASSERT_EQ(img.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(img->width, 7);
    EXPECT_EQ(img->height, 5);
    EXPECT_EQ(img->rgba.size(), 7u * 5u * 4u);
    EXPECT_NEAR(img->rgba[0], 200, 6);
  }
}

// Scaled decodes: the smallest size that covers the box, aspect kept; averaged by alpha; 16-bit
// samples reduced to 8 bits; interlaced PNG and Adobe CMYK JPEG read as the plain ones.
TEST(ImageDecode, ScalesDownToTheBoxItIsShownIn) {
  using net_test::Pixel16;
  auto solid = [](Pixel16 px) { return [px](int, int) { return px; }; };
  const Pixel16 red{0xC8C8, 0x0A0A, 0x1E1E, 0xFFFF};
  // Left column clear black, right column opaque red: averaged to half-covered red, not brown.
  auto halfClear = [](int x, int) { return x == 0 ? Pixel16{0, 0, 0, 0} : Pixel16{0xFFFF, 0, 0, 0xFFFF}; };
  struct Case {
    const char* name;
    std::string data;
    DecodeSize box;
    int width, height;
    std::array<int, 4> first;  // RGBA of the first pixel
  } cases[] = {
      {"png 8-bit, no box", net_test::pngImage(40, 20, 8, solid(red)), {}, 40, 20, {200, 10, 30, 255}},
      {"png 8-bit covers the box", net_test::pngImage(40, 20, 8, solid(red)), {10, 10}, 20, 10, {200, 10, 30, 255}},
      {"png 16-bit to 8", net_test::pngImage(40, 20, 16, solid(red)), {10, 10}, 20, 10, {200, 10, 30, 255}},
      {"png interlaced", net_test::pngImage(9, 7, 16, solid(red), true), {}, 9, 7, {200, 10, 30, 255}},
      {"png never scaled up", net_test::pngImage(8, 8, 8, solid(red)), {100, 100}, 8, 8, {200, 10, 30, 255}},
      {"clear pixels do not darken", net_test::pngImage(2, 2, 8, halfClear), {1, 1}, 1, 1, {255, 0, 0, 128}},
      {"jpeg in the DCT", net_test::jpegImage(64, 64, solid(red)), {8, 8}, 8, 8, {200, 10, 30, 255}},
      {"jpeg DCT then averaged", net_test::jpegImage(64, 48, solid(red)), {5, 5}, 7, 5, {200, 10, 30, 255}},
      {"jpeg cmyk", net_test::jpegImage(16, 16, solid(red), true), {}, 16, 16, {200, 10, 30, 255}},
      {"webp", webp(40, 20), {10, 10}, 20, 10, {200, 10, 30, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = decodeImage(c.data, kDefaultMaxImagePixels, c.box);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, c.width);
    EXPECT_EQ(img->height, c.height);
    ASSERT_EQ(img->rgba.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(img->rgba[i], c.first[i], 3) << "channel " << i;
  }
  // An interlaced picture decodes to the same pixels as the plain one.
  auto plain = decodeImage(net_test::pngImage(9, 7, 16, net_test::gradient));
  auto interlaced = decodeImage(net_test::pngImage(9, 7, 16, net_test::gradient, true));
  ASSERT_TRUE(plain && interlaced);
  EXPECT_EQ(plain->rgba, interlaced->rgba);
}

// Creatives at the pixel budget (4096 × 4096, a few hundred KB each) decoded for the places
// they are shown (a banner, the splash): read row by row, they never take a full-size buffer.
// What went wrong, or nothing.
std::string decodeBudgetSizedImages() {
  constexpr int kSide = 4096;
  const DecodeSize banner = decodeSizeForPoints(374, 120, 3), splash = decodeSizeForPoints(390, 844, 3);
  const std::string png16 = net_test::pngImage(kSide, kSide, 16, net_test::gradient);
  const std::string png8 = net_test::pngImage(kSide, kSide, 8, net_test::gradient);
  const std::string jpeg = net_test::jpegImage(kSide, kSide, net_test::gradient);
  struct Case {
    const char* name;
    const std::string& data;
    DecodeSize box;
    int side;
  } cases[] = {
      {"png 16-bit, banner", png16, banner, 1122},
      {"png 8-bit, banner", png8, banner, 1122},
      {"jpeg, banner", jpeg, banner, 1122},
      {"png 16-bit, splash", png16, splash, 2532},
  };
  std::string problems;
  for (const auto& c : cases) {
    const std::string name = std::string(c.name) + ": ";
    if (c.data.size() > (4u << 20)) problems += name + "fixture of " + std::to_string(c.data.size()) + " bytes\n";
    auto img = decodeImage(c.data, kDefaultMaxImagePixels, c.box);
    if (!img) {
      problems += name + "not decoded\n";
      continue;
    }
    if (img->width != c.side || img->height != c.side)
      problems += name + std::to_string(img->width) + " x " + std::to_string(img->height) + "\n";
    if (const auto peak = net_test::peakResidentBytes(); peak >= kPeakBudget)
      problems += name + "peak resident " + std::to_string(peak >> 20) + " MB\n";
  }
  return problems;
}

// Run in a fresh process (this program started again), so that the peak it reads is its own
// and not that of the tests run before it in the same program.
TEST(ImageDecodeDeathTest, BudgetSizedImagesDecodeWithinTheirUseBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string problems = decodeBudgetSizedImages();
        std::fputs(problems.c_str(), stderr);
        std::exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The decode queue: at most its limit run at once; the others start in the order they came,
// whichever running one ends first.
TEST(DecodeQueueTest, RunsAtMostItsLimitAndStartsTheRestInOrder) {
  std::vector<std::function<void()>> dispatched;
  DecodeQueue queue(2, [&](std::function<void()> job) { dispatched.push_back(std::move(job)); });
  std::vector<int> started;
  for (int i = 0; i < 6; ++i) queue.submit([&started, i] { started.push_back(i); });
  EXPECT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(queue.running(), 2u);
  EXPECT_EQ(queue.waiting(), 4u);
  // Finishing order: the second dispatched, then the first, then the rest as they come.
  std::size_t runs[] = {1, 0, 2, 3, 4, 5};
  for (std::size_t at : runs) {
    ASSERT_LT(at, dispatched.size());
    auto job = std::move(dispatched[at]);
    job();
    EXPECT_LE(queue.running(), 2u);
  }
  EXPECT_EQ(started, (std::vector<int>{1, 0, 2, 3, 4, 5}));
  EXPECT_EQ(dispatched.size(), 6u);  // each dispatched once, in submission order behind the first two
  EXPECT_EQ(queue.running(), 0u);
  EXPECT_EQ(queue.waiting(), 0u);
  EXPECT_EQ(queue.peakRunning(), 2u);
}

class ImageLoaderTest : public ::testing::Test {
 protected:
  net_test::LoopbackServer server;
  plat_test::TestPlatform p;
  ImageLoader& loader = imageLoader(p.ctx());

  void SetUp() override {
    server.on("GET", "/cover.png", [](const net_test::Request&) { return net_test::Reply{200, png(4, 4), "image/png"}; });
    server.on("GET", "/ad.webp", [](const net_test::Request&) { return net_test::Reply{200, webp(3, 2), "image/webp"}; });
    server.on("GET", "/broken.png", [](const net_test::Request&) { return net_test::Reply{200, "nope", "image/png"}; });
  }

  struct Result {
    int calls = 0;
    ImagePtr image;
    std::optional<NetError> error;
    ImageCacheType from = ImageCacheType::None;
  };
  Result load(const std::string& url) {
    Result r;
    loader.loadImage(url, [&](ImagePtr i, std::optional<NetError> e, ImageCacheType f) {
      ++r.calls;
      r.image = i;
      r.error = e;
      r.from = f;
    });
    p.runUntilIdle();
    return r;
  }
};

TEST_F(ImageLoaderTest, LoadsFromTheNetworkThenMemoryThenDisk) {
  const auto url = server.url("/cover.png");
  EXPECT_EQ(loader.cacheKeyForURL(url), url);
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(url));
  auto first = load(url);
  ASSERT_EQ(first.calls, 1);
  ASSERT_TRUE(first.image);
  EXPECT_EQ(first.from, ImageCacheType::None);
  EXPECT_TRUE(loader.diskImageDataExistsWithKey(url));
  EXPECT_GT(loader.totalDiskSize(), 0);

  auto second = load(url);
  EXPECT_EQ(second.from, ImageCacheType::Memory);
  loader.clearMemory();
  auto third = load(url);
  EXPECT_EQ(third.from, ImageCacheType::Disk);
  EXPECT_EQ(third.image->width, 4);
  EXPECT_EQ(server.count("/cover.png"), 1u);

  loader.clearDisk();
  EXPECT_EQ(loader.totalDiskSize(), 0);
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(url));
}

TEST_F(ImageLoaderTest, FailuresKeepThePlaceholderAndStoreNothing) {
  auto placeholder = std::make_shared<const DecodedImage>(DecodedImage{1, 1, {1, 2, 3, 4}});
  for (const char* path : {"/missing.png", "/broken.png"}) {
    SCOPED_TRACE(path);
    const auto url = server.url(path);
    std::vector<ImagePtr> shown;
    std::optional<NetError> error;
    int target = 0;
    loader.setImage(&target, url, placeholder, [&](ImagePtr i) { shown.push_back(i); },
                    [&](ImagePtr, std::optional<NetError> e, ImageCacheType) { error = e; });
    ASSERT_EQ(shown.size(), 1u);  // the placeholder, at once
    p.runUntilIdle();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], placeholder);
    EXPECT_TRUE(error);
    EXPECT_FALSE(loader.diskImageDataExistsWithKey(url));
  }
}

TEST_F(ImageLoaderTest, ANewLoadIntoTheSameTargetCancelsTheOldOne) {
  int target = 0;
  std::vector<int> widths;
  loader.setImage(&target, server.url("/cover.png"), nullptr, [&](ImagePtr i) { widths.push_back(i->width); });
  loader.setImage(&target, server.url("/ad.webp"), nullptr, [&](ImagePtr i) { widths.push_back(i->width); });
  p.runUntilIdle();
  EXPECT_EQ(widths, std::vector<int>{3});
}

TEST_F(ImageLoaderTest, PrefetchFillsTheDiskCacheAndFailuresAreCounted) {
  std::size_t finished = 99, skipped = 99;
  loader.prefetchURLs({server.url("/cover.png"), server.url("/ad.webp"), server.url("/missing.png")},
                      [&](std::size_t f, std::size_t s) {
                        finished = f;
                        skipped = s;
                      });
  p.runUntilIdle();
  EXPECT_EQ(finished, 2u);
  EXPECT_EQ(skipped, 1u);
  EXPECT_TRUE(loader.diskImageDataExistsWithKey(loader.cacheKeyForURL(server.url("/ad.webp"))));
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(loader.cacheKeyForURL(server.url("/missing.png"))));
  auto fromDisk = loader.imageFromDiskCacheForKey(server.url("/ad.webp"));
  ASSERT_TRUE(fromDisk);
  EXPECT_EQ(fromDisk->height, 2);
}

// Images whose headers claim 16000 × 16000 pixels: the size is read from the header, nothing is
// decoded or stored, and the answer fails with its own error.
TEST_F(ImageLoaderTest, PixelBombsAreRefusedFromTheirHeaderAndNeverCached) {
  struct Case {
    const char* path;
    std::string data;
  } cases[] = {{"/bomb.png", net_test::pngBomb(16000, 16000)},
               {"/bomb.jpg", net_test::jpegClaiming(16000, 16000)},
               {"/bomb.webp", net_test::webpClaiming(16000, 16000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto size = imageSize(c.data);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, std::make_pair(16000, 16000));
    EXPECT_FALSE(decodeImage(c.data));
    const std::string body = c.data;
    server.on("GET", c.path, [body](const net_test::Request&) { return net_test::Reply{200, body, "image/png"}; });
    const auto url = server.url(c.path);
    auto r = load(url);
    ASSERT_EQ(r.calls, 1);
    EXPECT_FALSE(r.image);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kResponseImageTooLarge);
    EXPECT_FALSE(loader.diskImageDataExistsWithKey(url));
    EXPECT_FALSE(loader.imageFromMemoryCacheForKey(url));
  }
  EXPECT_LT(net_test::peakResidentBytes(), 1LL << 30);
}

// The budget is a setting of the loader: an image over it is not stored, and one already in
// the disk cache is dropped when it is read again.
TEST_F(ImageLoaderTest, TheBudgetIsASettingAndDropsCachedImagesOverIt) {
  server.on("GET", "/big.png", [](const net_test::Request&) { return net_test::Reply{200, png(20, 20), "image/png"}; });
  const auto fresh = server.url("/big.png");
  const auto stored = server.url("/stored.png");
  const auto viaDisk = server.url("/stored2.png");
  loader.storeImageData(stored, png(20, 20));
  loader.storeImageData(viaDisk, png(20, 20));
  loader.setMaxPixels(16 * 16);
  EXPECT_EQ(loader.maxPixels(), 16 * 16);

  auto r = load(fresh);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kResponseImageTooLarge);
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(fresh));

  r = load(stored);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kResponseImageTooLarge);
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(stored));
  EXPECT_EQ(server.count("/stored.png"), 0u);

  EXPECT_FALSE(loader.imageFromDiskCacheForKey(viaDisk));
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(viaDisk));

  loader.setMaxPixels(kDefaultMaxImagePixels);
  r = load(fresh);
  ASSERT_TRUE(r.image);
  EXPECT_EQ(r.image->width, 20);
}

// Loads from the disk cache decode two at a time, finish in the order they were asked for, at
// the size asked for; the memory cache keeps each size apart.
TEST_F(ImageLoaderTest, DecodesTwoAtATimeInOrderAtTheSizeAsked) {
  std::vector<std::string> urls;
  for (int i = 0; i < 6; ++i) {
    urls.push_back(server.url("/stored" + std::to_string(i) + ".png"));
    loader.storeImageData(urls.back(), png(40 + i, 40));
  }
  const DecodeSize box{10, 10};
  std::vector<std::pair<int, int>> done;  // (index, width)
  for (int i = 0; i < 6; ++i) {
    loader.loadImage(urls[i], [&done, i](ImagePtr image, std::optional<NetError>, ImageCacheType) {
      done.emplace_back(i, image ? image->width : 0);
    }, box);
  }
  p.runUntilIdle();
  EXPECT_EQ(done, (std::vector<std::pair<int, int>>{{0, 10}, {1, 11}, {2, 11}, {3, 11}, {4, 11}, {5, 12}}));
  EXPECT_EQ(loader.decodeQueue().peakRunning(), kConcurrentImageDecodes);
  EXPECT_EQ(loader.decodeQueue().running(), 0u);
  EXPECT_TRUE(loader.imageFromMemoryCacheForKey(ImageLoader::memoryKey(urls[0], box)));
  EXPECT_FALSE(loader.imageFromMemoryCacheForKey(urls[0]));
  auto whole = load(urls[0]);
  ASSERT_TRUE(whole.image);
  EXPECT_EQ(whole.from, ImageCacheType::Disk);
  EXPECT_EQ(whole.image->width, 40);
  EXPECT_EQ(server.count("/stored0.png"), 0u);
}

}  // namespace
