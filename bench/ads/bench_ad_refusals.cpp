// A configuration of a thousand video creatives with addresses of a thousand characters, none
// of which finds room in the ad video cache: every one is refused, and the refusals are
// remembered. Prints what that cost the preferences file (its writes, their bytes, those made
// on the main thread) and the longest stretch the main thread was busy meanwhile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "../support/bench_context.h"
#include "../support/summary.h"
#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/thread_dispatcher.h"
#include "plat_test/test_platform.h"

namespace {

constexpr int kCreatives = 1000;
constexpr std::size_t kAddressBytes = 1000;

std::shared_ptr<HXAAdsInfoModel> configuration() {
  plat::Json items = plat::Json::array();
  for (int i = 0; i < kCreatives; ++i) {
    std::string url = "https://ads.invalid/" + std::to_string(i) + "/";
    url += std::string(kAddressBytes - url.size() - 4, 'a') + ".mp4";
    items.push_back({{"ad_id", i + 1}, {"creative_type", "video"}, {"creative_url", url}});
  }
  return HXAAdsInfoModel::fromJson(plat::Json{{"types", plat::Json::array({{{"type", "splash"}, {"items", items}}})}});
}

}  // namespace

int main() {
  const auto root = plat_test::TestPlatform::makeTempDir("vexo-bench-ad-refusals");
  auto dispatcher = std::make_shared<plat::ThreadDispatcher>(4);
  auto ctx = bench::installContext(root, dispatcher);

  auto ads = HXAAdsManager::sharedManager();
  HXAAdsManager::VideoDownloadOptions options;
  options.cacheBudgetBytes = 0;  // no room for any creative
  ads->setVideoDownloadOptions(options);
  ads->saveAdsCache(configuration());

  std::atomic<std::uint64_t> writes{0}, bytes{0}, writesOnMain{0};
  ctx->preferences().setWriteObserver([&](std::size_t size) {
    ++writes;
    bytes += size;
    if (dispatcher->isMainThread()) ++writesOnMain;
  });
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const auto start = Clock::now();
  ads->preloadAds();
  double longest = ms(Clock::now() - start);
  // The turns that follow (the refusals handed on), until no write has come for half a second.
  std::uint64_t seen = writes.load();
  auto quietSince = Clock::now();
  while (Clock::now() - quietSince < std::chrono::milliseconds(500)) {
    const auto turn = Clock::now();
    dispatcher->runMainOnce(0.05);
    longest = std::max(longest, ms(Clock::now() - turn) - 50);
    if (writes.load() != seen) {
      seen = writes.load();
      quietSince = Clock::now();
    }
  }
  ctx->preferences().setWriteObserver(nullptr);
  const double written = static_cast<double>(bytes.load()) / (1 << 20);
  const auto stored = ctx->preferences().dictionaryForKey(HXAAdsManager::kVideoCacheRefusalsKey);
  std::printf("%d refused creatives of %zu-character addresses: %llu preference writes (%llu on the main thread), "
              "%.1f MB written, %zu refusals kept in %zu bytes; longest main-thread stretch %.1f ms\n",
              kCreatives, kAddressBytes, static_cast<unsigned long long>(writes.load()),
              static_cast<unsigned long long>(writesOnMain.load()), written,
              stored ? (*stored)["creatives"].size() : 0u, stored ? stored->dump().size() : 0u, longest);
  // The preferences file holds the configuration itself (a megabyte of addresses here): one or
  // two whole writes of it, not one per refusal.
  bool ok = bench::summaryValue("ad video refusals x1000, preference writes", static_cast<double>(writes.load()),
                                "writes", 2);
  ok &= bench::summaryValue("ad video refusals x1000, preferences written", written, "MB", 4);
  ok &= bench::summaryValue("ad video refusals x1000, preference writes on the main thread",
                            static_cast<double>(writesOnMain.load()), "writes", 0);
  ok &= bench::summaryValue("ad video refusals x1000, longest main-thread stretch", longest, "ms", 250);
  ads.reset();
  ctx.reset();
  dispatcher.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return ok ? 0 : 1;
}
