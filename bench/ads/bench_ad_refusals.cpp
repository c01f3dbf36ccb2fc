// Configurations of many video creatives, none of which finds room in the ad video cache: every
// one is refused, and the refusals are remembered. Prints what that cost the preferences file
// (its writes, their bytes, those made on the main thread), the refusal record kept (by name and
// in the compact form) and the longest stretch the main thread was busy meanwhile: for a
// thousand creatives of a thousand-character address, and for ten and twenty-five thousand
// of shorter ones (the last past the bound of the compact form). Then the next launch with the
// same configuration: what it writes (nothing: every creative is still refused) and its longest
// main-thread stretch.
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
#include "plat/strings.h"
#include "plat/thread_dispatcher.h"
#include "plat_test/test_platform.h"

namespace {

std::shared_ptr<HXAAdsInfoModel> configuration(int creatives, std::size_t addressBytes) {
  plat::Json items = plat::Json::array();
  for (int i = 0; i < creatives; ++i) {
    std::string url = "https://ads.invalid/" + std::to_string(i) + "/";
    url += std::string(addressBytes - url.size() - 4, 'a') + ".mp4";
    items.push_back({{"ad_id", i + 1}, {"creative_type", "video"}, {"creative_url", url}});
  }
  return HXAAdsInfoModel::fromJson(plat::Json{{"types", plat::Json::array({{{"type", "splash"}, {"items", items}}})}});
}

struct Run {
  std::uint64_t writes = 0, writesOnMain = 0;
  double writtenMB = 0;
  std::size_t byName = 0, compact = 0, recordBytes = 0;
  double longestMs = 0;
  std::uint64_t nextWrites = 0;
  double nextLongestMs = 0;
};

Run refuseAll(int creatives, std::size_t addressBytes) {
  const auto root = plat_test::TestPlatform::makeTempDir("vexo-bench-ad-refusals");
  HXAAdsManager::VideoDownloadOptions options;
  options.cacheBudgetBytes = 0;  // no room for any creative
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  // One launch: the preloading of the configuration (stored anew at the first), then the turns
  // that follow (the refusals handed on) until no write has come for half a second. Answers the
  // preference writes, those on the main thread, the bytes written and the longest stretch.
  struct Launch {
    std::uint64_t writes = 0, writesOnMain = 0, bytes = 0;
    double longestMs = 0;
  };
  auto launch = [&](bool first, Run& run) {
    auto dispatcher = std::make_shared<plat::ThreadDispatcher>(4);
    auto ctx = bench::installContext(root, dispatcher);
    auto ads = HXAAdsManager::sharedManager();
    ads->setVideoDownloadOptions(options);
    // The configuration is in hand before the preloading, as the app's warm-up hands it over
    // (at the next launch the stored copy, read back).
    if (first) ads->saveAdsCache(configuration(creatives, addressBytes));
    else ads->getAdsCache();
    std::atomic<std::uint64_t> writes{0}, bytes{0}, writesOnMain{0};
    ctx->preferences().setWriteObserver([&](std::size_t size) {
      ++writes;
      bytes += size;
      if (dispatcher->isMainThread()) ++writesOnMain;
    });
    Launch out;
    const auto start = Clock::now();
    ads->preloadAds();
    out.longestMs = ms(Clock::now() - start);
    std::uint64_t seen = writes.load();
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < std::chrono::milliseconds(500)) {
      const auto turn = Clock::now();
      dispatcher->runMainOnce(0.05);
      out.longestMs = std::max(out.longestMs, ms(Clock::now() - turn) - 50);
      if (writes.load() != seen) {
        seen = writes.load();
        quietSince = Clock::now();
      }
    }
    ctx->preferences().setWriteObserver(nullptr);
    out.writes = writes.load();
    out.writesOnMain = writesOnMain.load();
    out.bytes = bytes.load();
    if (first) {
      if (const auto stored = ctx->preferences().dictionaryForKey(HXAAdsManager::kVideoCacheRefusalsKey)) {
        run.byName = (*stored)["creatives"].size();
        if (stored->contains("compact") && (*stored)["compact"].is_string())
          run.compact = plat::str::base64Decode((*stored)["compact"].get<std::string>()).value_or("").size() /
                        HXAAdsManager::kCompactRefusalBytes;
        run.recordBytes = stored->dump().size();
      }
    }
    ads.reset();
    ctx.reset();
    dispatcher.reset();
    return out;
  };
  Run run;
  const Launch first = launch(true, run);
  run.writes = first.writes;
  run.writesOnMain = first.writesOnMain;
  run.writtenMB = static_cast<double>(first.bytes) / (1 << 20);
  run.longestMs = first.longestMs;
  const Launch next = launch(false, run);
  run.nextWrites = next.writes;
  run.nextLongestMs = next.longestMs;
  std::printf("%d refused creatives of %zu-character addresses: %llu preference writes (%llu on the main thread), "
              "%.1f MB written; %zu refusals kept by name and %zu compact, in a record of %zu bytes; "
              "longest main-thread stretch %.1f ms; the next launch: %llu preference writes, longest main-thread "
              "stretch %.1f ms\n",
              creatives, addressBytes, static_cast<unsigned long long>(run.writes),
              static_cast<unsigned long long>(run.writesOnMain), run.writtenMB, run.byName, run.compact,
              run.recordBytes, run.longestMs, static_cast<unsigned long long>(run.nextWrites), run.nextLongestMs);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return run;
}

}  // namespace

int main() {
  const Run thousand = refuseAll(1000, 1000);
  // The preferences file holds the configuration itself (a megabyte of addresses here): one or
  // two whole writes of it, not one per refusal.
  bool ok = bench::summaryValue("ad video refusals x1000, preference writes", static_cast<double>(thousand.writes),
                                "writes", 2);
  ok &= bench::summaryValue("ad video refusals x1000, preferences written", thousand.writtenMB, "MB", 4);
  ok &= bench::summaryValue("ad video refusals x1000, preference writes on the main thread",
                            static_cast<double>(thousand.writesOnMain), "writes", 0);
  ok &= bench::summaryValue("ad video refusals x1000, longest main-thread stretch", thousand.longestMs, "ms", 100);
  // Every refusal is kept, the ones past those by name at 16 bytes each (in base64).
  ok &= bench::summaryValue("ad video refusals x1000, refusals not kept",
                            static_cast<double>(1000 - thousand.byName - thousand.compact), "refusals", 0);
  ok &= bench::summaryValue("ad video refusals x1000, refusal record", thousand.recordBytes / 1024.0, "KB", 32);

  const Run tenThousand = refuseAll(10000, 100);
  ok &= bench::summaryValue("ad video refusals x10000, refusals not kept",
                            static_cast<double>(10000 - tenThousand.byName - tenThousand.compact), "refusals", 0);
  ok &= bench::summaryValue("ad video refusals x10000, refusal record", tenThousand.recordBytes / 1024.0, "KB", 256);
  ok &= bench::summaryValue("ad video refusals x10000, longest main-thread stretch", tenThousand.longestMs, "ms", 250);

  // Past the bound of the compact form the oldest go: the record stops growing.
  const Run past = refuseAll(25000, 100);
  ok &= bench::summaryValue("ad video refusals x25000, compact refusals kept", static_cast<double>(past.compact),
                            "refusals", HXAAdsManager::kMaxCompactRefusals);
  ok &= bench::summaryValue("ad video refusals x25000, refusal record", past.recordBytes / 1024.0, "KB", 480);
  ok &= bench::summaryValue("ad video refusals x25000, longest main-thread stretch", past.longestMs, "ms", 250);
  // Past what the record holds the configuration's video creatives are not asked for: the next
  // launch refuses nothing anew (no refusal was forgotten), so it writes nothing.
  ok &= bench::summaryValue("ad video refusals x25000, next launch, preference writes",
                            static_cast<double>(past.nextWrites), "writes", 0);
  ok &= bench::summaryValue("ad video refusals x25000, next launch, longest main-thread stretch", past.nextLongestMs,
                            "ms", 250);
  return ok ? 0 : 1;
}
