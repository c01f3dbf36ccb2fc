// Image decoding and the image loader's memory → disk → network order.
#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <webp/encode.h>

#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/net/image_loader.h"
#include "plat_test/test_platform.h"

using namespace plat::net;

namespace {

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

}  // namespace
