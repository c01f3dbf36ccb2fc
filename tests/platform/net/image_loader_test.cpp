// Image decoding and the image loader's memory → disk → network order.
#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <webp/encode.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "hostile_fixtures.h"
#include "hostile_image_sets.h"
#include "loopback_server.h"
#include "padding_server.h"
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

// A JPEG read in more scans than kMaxJpegScans fails, whatever its size; so does a decode past
// its processor time or asked to stop, which ends at the first row it is asked at.
TEST(ImageDecode, ManyScanJpegsAndStoppedDecodesFail) {
  auto flat = [](int, int) { return net_test::Pixel16{0x8000, 0x4000, 0x2000, 0xFFFF}; };
  const std::string plain = net_test::jpegImage(256, 256, net_test::gradient, false, true);
  int polls = 0;
  DecodeLimits stopAtOnce;
  stopAtOnce.stop = [&polls] { return ++polls > 0; };
  DecodeLimits noTime;
  noTime.cpuSeconds = 1e-9;
  struct Case {
    const char* name;
    std::string data;
    DecodeLimits limits;
    bool decodes;
  } cases[] = {
      {"progressive, the usual scans", plain, {}, true},
      {"at the scan limit", net_test::manyScanJpeg(256, 256, flat, kMaxJpegScans), {}, true},
      {"one scan past it", net_test::manyScanJpeg(256, 256, flat, kMaxJpegScans + 1), {}, false},
      {"thousands of scans", net_test::manyScanJpeg(256, 256, flat, 5000), {}, false},
      {"past its processor time", plain, noTime, false},
      {"asked to stop", plain, stopAtOnce, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decodeImage(c.data, kDefaultMaxImagePixels, DecodeSize{64, 64}, c.limits);
    EXPECT_EQ(image.has_value(), c.decodes);
    if (image) EXPECT_EQ(image->width, 64);
  }
  EXPECT_EQ(polls, 1);
}

// Every decoder asks the decode's limits between its steps: each format fails past its processor
// time and when asked to stop (having asked once), and decodes without them.
TEST(ImageDecode, EveryFormatEndsPastItsLimits) {
  using net_test::gradient;
  constexpr int kSide = 64;
  std::size_t row = 0;
  std::string bmp = net_test::bmp4Head(kSide, kSide, &row);
  bmp.resize(bmp.size() + row * kSide, '\0');
  std::string lossy;
  {
    auto px = pixels(kSide, kSide);
    std::uint8_t* data = nullptr;
    const auto size = WebPEncodeRGBA(px.data(), kSide, kSide, kSide * 4, 80, &data);
    lossy.assign(reinterpret_cast<char*>(data), size);
    WebPFree(data);
  }
  const struct {
    const char* name;
    std::string data;
  } formats[] = {
      {"png 16-bit", net_test::pngImage(kSide, kSide, 16, gradient)},
      {"interlaced png", net_test::pngImage(kSide, kSide, 8, gradient, true)},
      {"lossy webp", lossy},
      {"lossless webp", webp(kSide, kSide)},
      {"gif", net_test::gifSolid(kSide, kSide)},
      {"bmp", bmp},
      {"jpeg", net_test::jpegImage(kSide, kSide, gradient)},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    int polls = 0;
    DecodeLimits stopAtOnce;
    stopAtOnce.stop = [&polls] { return ++polls > 0; };
    DecodeLimits noTime;
    noTime.cpuSeconds = 1e-9;
    auto usual = decodeImage(f.data, kDefaultMaxImagePixels, DecodeSize{32, 32});
    ASSERT_TRUE(usual);
    EXPECT_EQ(usual->width, 32);
    EXPECT_FALSE(decodeImage(f.data, kDefaultMaxImagePixels, DecodeSize{32, 32}, noTime)) << "past its time";
    EXPECT_FALSE(decodeImage(f.data, kDefaultMaxImagePixels, DecodeSize{32, 32}, stopAtOnce)) << "asked to stop";
    EXPECT_EQ(polls, 1);
  }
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

// Hostile creatives, each asked for at many addresses at once for the splash (the window, one
// pixel a point) from a server of the test's own; the peak is read in a fresh process. Bodies
// padded to the body limit wait for their decode within the body budget; the formats decoded at
// full size before they are scaled down are refused from their header when they are far larger
// than they are shown.
struct Attack {
  const char* name;
  const char* path;
  int count;
  bool secondLaunch;  // loaded, then loaded again by a new launch from the disk cache
  bool shown;         // whether the images load
  int peakMB;         // what the process may reach at its peak, the test's own memory included
  int cpuSeconds;     // processor time the process may take (0: not measured)
};
constexpr Attack kAttacks[] = {
    {"padded progressive JPEG x24", "/padded.jpg", 24, false, true, 224, 0},
    {"padded 64x64 PNG x60, second launch", "/padded.png", 60, true, true, 224, 0},
    {"progressive CMYK JPEG x8", "/cmyk.jpg", 8, false, false, 88, 0},
    {"lossless WebP x8", "/lossless.webp", 8, false, false, 88, 0},
    {"GIF x4", "/big.gif", 4, false, false, 88, 0},
    {"BMP x4", "/big.bmp", 4, false, false, 88, 0},
    {"interlaced PNG x4", "/interlaced.png", 4, false, false, 88, 0},
    // Each would take minutes of decoding; past its processor time the process is ended.
    {"many-scan progressive JPEG x4", "/many-scans.jpg", 4, false, false, 88, 4},
};

// The bodies, made by the test's own process only (a progressive encoder holds its whole picture).
void serveAttacks(net_test::PaddingServer& server) {
  constexpr int kSide = 4096;  // the pixel budget's
  net_test::serveHostileImageSets(server, kSide, static_cast<std::size_t>(kImageBodyLimit));
}

// One attack in this process; what went wrong, or nothing.
std::string runAttack(int port, const Attack& attack) {
  std::string problems;
  plat_test::TestPlatform p;
  const DecodeSize splash = decodeSizeForPoints(p.ctx().profile().width, p.ctx().profile().height, 1);
  auto launch = [&](const char* which) {
    // Sixty bodies of 16 MiB take a while on a busy machine (sanitizers on): the loop waits
    // for the transfers longer than it does by default.
    p.dispatcher().setExternalWaitLimit(600);
    auto& loader = imageLoader(p.ctx());
    int shown = 0, failed = 0;
    for (int i = 0; i < attack.count; ++i) {
      const auto url = net_test::PaddingServer::url(port, std::string(attack.path) + "?n=" + std::to_string(i));
      loader.loadImage(url, [&](ImagePtr image, std::optional<NetError>, ImageCacheType) {
        ++(image ? shown : failed);
      }, splash);
    }
    p.runUntilIdle();
    if (shown + failed != attack.count || shown != (attack.shown ? attack.count : 0))
      problems += std::string(which) + ": " + std::to_string(shown) + " shown, " + std::to_string(failed) + " failed\n";
    if (loader.bodyBudget().held() != 0) problems += std::string(which) + ": body bytes still held\n";
    p.runUntilIdle();  // the disk cache's queued work
    if (const auto disk = loader.totalDiskSize(); disk > kImageDiskCacheBytes)
      problems += std::string(which) + ": " + std::to_string(disk >> 20) + " MB on disk\n";
  };
  launch("first launch");
  if (attack.secondLaunch) {
    p.restart();
    launch("second launch");
  }
  if (const auto peak = net_test::peakResidentBytes(); peak >= (static_cast<std::int64_t>(attack.peakMB) << 20))
    problems += "peak resident " + std::to_string(peak >> 20) + " MB\n";
  return problems;
}

TEST(ImageLoaderDeathTest, HostileCreativesStayWithinTheirPeakBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The server runs in this process; each attack runs in a fresh one started with its port.
  constexpr const char* kPortVariable = "VEXO_TEST_ATTACK_PORT";
  std::unique_ptr<net_test::PaddingServer> server;
  if (!std::getenv(kPortVariable)) {
    server = std::make_unique<net_test::PaddingServer>();
    serveAttacks(*server);
    // A new process starts from the resident size of the one that starts it: what making the
    // bodies freed goes back to the system first.
    net_test::returnFreedMemory();
    setenv(kPortVariable, std::to_string(server->port()).c_str(), 1);
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed blocks resident in its quarantine (256 MB by default): the
  // processes measured keep a small one, so that their peak is the loader's.
  const std::string asanOptions = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (asanOptions + (asanOptions.empty() ? "" : ":") + "quarantine_size_mb=16").c_str(), 1);
#endif
  const int port = std::atoi(std::getenv(kPortVariable));
  for (const auto& attack : kAttacks) {
    SCOPED_TRACE(attack.name);
    EXPECT_EXIT(
        {
          if (attack.cpuSeconds > 0) {
            rlimit cpu;
            cpu.rlim_cur = static_cast<rlim_t>(attack.cpuSeconds);
            cpu.rlim_max = cpu.rlim_cur + 1;
            setrlimit(RLIMIT_CPU, &cpu);
          }
          const std::string problems = runAttack(port, attack);
          std::fputs(problems.c_str(), stderr);
          std::exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
#if defined(__SANITIZE_ADDRESS__)
  setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
#endif
  if (server) unsetenv(kPortVariable);
}

// Ad creatives whose bodies stall after their first bytes, asked for before a cover: the cover
// loads while they still stall (ads hold only their share of the body budget), and each stalled
// body fails once it has gone kStall seconds without a byte, giving its bytes back.
TEST(ImageLoaderStallTest, StalledCreativesNeitherKeepCoversWaitingNorHoldTheirBytes) {
  constexpr double kStall = 0.2;
  net_test::PaddingServer server;
  server.on("/stalled.jpg", {net_test::jpegImage(64, 64, net_test::gradient), static_cast<std::size_t>(kImageBodyLimit) - 4096,
                             '\0', true});
  server.on("/cover.png", {net_test::pngImage(64, 64, 8, net_test::gradient)});
  for (const int stalled : {4, 12, 40}) {
    SCOPED_TRACE(std::to_string(stalled) + " stalled creatives");
    plat_test::TestPlatform p;
    auto& loader = imageLoader(p.ctx());
    loader.setTimeout(60);  // the whole exchange: far longer than any stall
    loader.setStallTimeout(kStall);
    int adsEnded = 0, adsTimedOut = 0, adsEndedBeforeTheCover = -1;
    for (int i = 0; i < stalled; ++i) {
      loader.loadImage(net_test::PaddingServer::url(server.port(), "/stalled.jpg?n=" + std::to_string(i)),
                       [&](ImagePtr image, std::optional<NetError> error, ImageCacheType) {
                         ++adsEnded;
                         if (!image && error && error->code == kURLErrorTimedOut) ++adsTimedOut;
                       },
                       {}, ImagePurpose::Ad);
    }
    ImagePtr cover;
    loader.loadImage(net_test::PaddingServer::url(server.port(), "/cover.png"),
                     [&](ImagePtr image, std::optional<NetError>, ImageCacheType) {
                       cover = image;
                       adsEndedBeforeTheCover = adsEnded;
                     });
    p.runUntilIdle();
    ASSERT_TRUE(cover);
    EXPECT_EQ(adsEndedBeforeTheCover, 0);
    EXPECT_LE(loader.bodyBudget().peakHeld(), kImageBodyBudget);
    EXPECT_EQ(adsEnded, stalled);
    EXPECT_EQ(adsTimedOut, stalled);
    EXPECT_EQ(loader.bodyBudget().held(), 0);
  }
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

// The body budget: work is admitted while its bytes fit, in the order it came; a hold that
// shrinks or ends lets the waiting work in; work larger than the budget runs alone.
TEST(ByteBudgetTest, AdmitsInOrderWhileTheBytesFit) {
  std::vector<std::function<void()>> dispatched;
  ByteBudget budget(100, [&](std::function<void()> job) { dispatched.push_back(std::move(job)); });
  std::vector<ByteBudget::HoldPtr> holds(5);
  std::vector<int> started;
  auto acquire = [&](int i, std::int64_t bytes) {
    budget.acquire(bytes, [&, i](ByteBudget::HoldPtr hold) {
      started.push_back(i);
      holds[i] = std::move(hold);
    });
  };
  auto runDispatched = [&] {
    auto jobs = std::move(dispatched);
    dispatched.clear();
    for (auto& job : jobs) job();
  };
  acquire(0, 60);
  acquire(1, 60);   // does not fit beside 0
  acquire(2, 10);   // fits, but 1 came first
  acquire(3, 500);  // more than the whole budget
  EXPECT_EQ(started, std::vector<int>{0});
  EXPECT_EQ(budget.waiting(), 3u);
  holds[0]->resize(30);  // 1 fits beside it now, and 2 behind it
  runDispatched();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(budget.held(), 100);
  holds[0].reset();
  holds[1].reset();
  runDispatched();
  EXPECT_EQ(started.size(), 3u);  // 3 waits until it is alone
  holds[2].reset();
  runDispatched();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(budget.held(), 500);
  acquire(4, 1);
  holds[3].reset();
  runDispatched();
  EXPECT_EQ(started.back(), 4);
  holds[4].reset();
  EXPECT_EQ(budget.held(), 0);
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_EQ(budget.peakHeld(), 500);
  // Work admitted but never run gives its bytes back.
  acquire(0, 100);
  acquire(1, 50);
  holds[0].reset();
  dispatched.clear();
  EXPECT_EQ(budget.held(), 0);
}

// Images that take a full-size buffer before they are scaled down are refused from their header
// when they have more pixels than both their use and kFullSizeDecodePixels, unless they are
// progressive JPEGs whose coefficients fit kFullSizeJpegCoefficientBytes (the usual cover); the
// others, and the same images shown at their size, decode.
TEST(ImageDecode, FullSizeFirstFormatsAreRefusedFarAboveTheirUse) {
  using net_test::gradient;
  constexpr int kSide = 2100;  // a little over kFullSizeDecodePixels
  static_assert(static_cast<std::int64_t>(kSide) * kSide > kFullSizeDecodePixels);
  constexpr int kCover = 3000;  // the usual size of a cover
  std::size_t row = 0;
  std::string bmp = net_test::bmp4Head(kSide, kSide, &row);
  bmp.resize(bmp.size() + row * kSide, '\0');
  std::string lossy;
  {
    auto px = pixels(16, 16);
    std::uint8_t* data = nullptr;
    const auto size = WebPEncodeRGBA(px.data(), 16, 16, 16 * 4, 80, &data);
    lossy.assign(reinterpret_cast<char*>(data), size);
    WebPFree(data);
  }
  struct Case {
    const char* name;
    std::string data;
    bool fullSizeFirst;
    bool refusedWhenSmall;  // at a use far below its size
  } cases[] = {
      {"progressive jpeg (13 MB of coefficients)", net_test::jpegImage(kSide, kSide, gradient, false, true), true, false},
      {"progressive jpeg cover (27 MB)", net_test::jpegImage(kCover, kCover, gradient, false, true), true, false},
      {"progressive cmyk jpeg cover (72 MB)", net_test::jpegImage(kCover, kCover, gradient, true, true), true, true},
      {"interlaced png", net_test::pngImage(kSide, kSide, 8, gradient, true), true, true},
      {"gif", net_test::gifSolid(kSide, kSide), true, true},
      {"bmp", bmp, true, true},
      {"lossless webp", webp(16, 16), true, false},
      {"baseline jpeg", net_test::jpegImage(kSide, kSide, gradient), false, false},
      {"plain png", net_test::pngImage(kSide, kSide, 8, gradient), false, false},
      {"lossy webp", lossy, false, false},
  };
  const DecodeSize small{100, 100};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodesAtFullSizeFirst(c.data), c.fullSizeFirst);
    const auto size = imageSize(c.data);
    ASSERT_TRUE(size);
    EXPECT_EQ(fullSizeDecodeRefused(c.data, size->first, size->second, small), c.refusedWhenSmall);
    auto scaled = decodeImage(c.data, kDefaultMaxImagePixels, small);
    EXPECT_EQ(scaled.has_value(), !c.refusedWhenSmall);
    if (scaled) EXPECT_EQ(scaled->width, std::min(size->first, 100));
    if (!c.refusedWhenSmall) continue;
    EXPECT_EQ(fullSizeDecodeLimit(size->first, size->second, small), kFullSizeDecodePixels);
    auto whole = decodeImage(c.data, kDefaultMaxImagePixels, DecodeSize{size->first, size->second});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, size->first);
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

// Loads of one address asked together share one read or fetch and, at one size, one decode;
// each caller hears its own end, and cancelling some leaves the others' load going.
TEST_F(ImageLoaderTest, LoadsOfOneAddressShareOneFetchAndOneDecode) {
  const DecodeSize small{2, 2};
  struct Case {
    const char* name;
    bool stored;                      // on disk before: read, not fetched
    std::vector<DecodeSize> sizes;    // one load each, asked together
    std::vector<bool> cancelled;      // cancelled at once
    bool toDiskToo;                   // a prefetch to disk of the address beside them
    std::size_t fetches, decodes;
  } cases[] = {
      {"three callers", false, {small, small, small}, {false, false, false}, false, 1, 1},
      {"the first cancelled", false, {small, small, small}, {true, false, false}, false, 1, 1},
      {"all but the last cancelled", false, {small, small, small}, {true, true, false}, false, 1, 1},
      {"all cancelled", false, {small, small}, {true, true}, false, 0, 0},
      {"two sizes", false, {small, {}, small}, {false, false, false}, false, 1, 2},
      {"from the disk cache", true, {small, small, small}, {false, false, false}, false, 0, 1},
      {"beside a prefetch to disk", false, {small, small}, {false, false}, true, 1, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/shared" + std::to_string(n++) + ".png";
    server.on("GET", path, [](const net_test::Request&) { return net_test::Reply{200, png(4, 4), "image/png"}; });
    const auto url = server.url(path);
    if (c.stored) loader.storeImageData(url, png(4, 4));
    const auto decodesBefore = loader.decodeQueue().started();
    std::vector<int> calls(c.sizes.size(), 0);
    std::vector<ImagePtr> images(c.sizes.size());
    std::vector<ImageLoadTokenPtr> tokens;
    std::size_t prefetched = 0;
    if (c.toDiskToo) loader.prefetchToDisk({url}, [&](std::size_t finished, std::size_t) { prefetched = finished; });
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      tokens.push_back(loader.loadImage(url, [&, i](ImagePtr image, std::optional<NetError>, ImageCacheType) {
        ++calls[i];
        images[i] = image;
      }, c.sizes[i]));
    }
    for (std::size_t i = 0; i < tokens.size(); ++i)
      if (c.cancelled[i]) tokens[i]->cancel();
    p.runUntilIdle();
    EXPECT_EQ(server.count(path), c.fetches);
    EXPECT_EQ(loader.decodeQueue().started() - decodesBefore, c.decodes);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(calls[i], c.cancelled[i] ? 0 : 1);
      if (c.cancelled[i]) continue;
      ASSERT_TRUE(images[i]);
      EXPECT_EQ(images[i]->width, c.sizes[i].bounded() ? 2 : 4);
    }
    if (c.toDiskToo) {
      EXPECT_EQ(prefetched, 1u);
    }
    EXPECT_EQ(loader.bodyBudget().held(), 0);
    // Asked again, it comes from the caches: no fetch.
    if (std::find(c.cancelled.begin(), c.cancelled.end(), false) == c.cancelled.end()) continue;
    EXPECT_TRUE(load(url).image);
    EXPECT_EQ(server.count(path), c.fetches);
  }
}

// Creatives kept for later: fetched into the disk cache only, never decoded; what is no image, or
// not there, is counted as skipped and not stored; what is on disk already is not asked for.
TEST_F(ImageLoaderTest, PrefetchToDiskStoresWithoutDecoding) {
  const std::vector<std::string> good = {server.url("/cover.png"), server.url("/ad.webp")};
  std::vector<std::string> all = good;
  all.push_back(server.url("/missing.png"));
  all.push_back(server.url("/broken.png"));
  // (finished, skipped) of a prefetch run to its end.
  auto prefetch = [&](const std::vector<std::string>& urls) {
    std::pair<std::size_t, std::size_t> counts{99, 99};
    loader.prefetchToDisk(urls, [&](std::size_t f, std::size_t s) { counts = {f, s}; }, ImagePurpose::Ad);
    p.runUntilIdle();
    return counts;
  };
  EXPECT_EQ(prefetch(all), (std::pair<std::size_t, std::size_t>{2, 2}));
  for (const auto& url : good) {
    EXPECT_TRUE(loader.diskImageDataExistsWithKey(url));
    EXPECT_FALSE(loader.imageFromMemoryCacheForKey(url));
  }
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(all[2]));
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(all[3]));
  EXPECT_EQ(loader.decodeQueue().started() + loader.adDecodeQueue().started(), 0u);
  // Again: on disk already, nothing is asked for.
  EXPECT_EQ(prefetch(good), (std::pair<std::size_t, std::size_t>{2, 0}));
  EXPECT_EQ(server.count("/cover.png"), 1u);
  EXPECT_EQ(server.count("/ad.webp"), 1u);
  // Shown: decoded then, from the disk, in the ads' own places.
  Result shown;
  loader.loadImage(good[1], [&](ImagePtr i, std::optional<NetError> e, ImageCacheType f) {
    ++shown.calls;
    shown.image = i;
    shown.error = e;
    shown.from = f;
  }, {}, ImagePurpose::Ad);
  p.runUntilIdle();
  ASSERT_TRUE(shown.image);
  EXPECT_EQ(shown.from, ImageCacheType::Disk);
  EXPECT_EQ(loader.adDecodeQueue().started(), 1u);
  EXPECT_EQ(loader.decodeQueue().started(), 0u);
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
