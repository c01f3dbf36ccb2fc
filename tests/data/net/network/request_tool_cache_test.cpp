// Cache size texts and the network cache clean-up.
#include <gtest/gtest.h>

#include <fstream>

#include "HXARequestToolCache.h"
#include "QVNetwork.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"
#include "plat_test/test_platform.h"

using plat::Json;

TEST(HXARequestToolCache, SizeTexts) {
  plat_test::TestPlatform p;
  // Bytes under 1024 print as whole bytes. From 1024 up, the value is divided by 1024 once per
  // unit. A value of exactly 100 units keeps one decimal and 101 units drops it: 102400 is 100 KB
  // and prints "100.0 KB", while 103424 is 101 KB and prints "101 KB". 1610612736 / 1024³ is 1.5,
  // so it prints "1.5 GB".
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "无缓存"},          {1, "1 B"},           {1023, "1023 B"},        {1024, "1.0 KB"},
      {102400, "100.0 KB"}, {103424, "101 KB"},   {1048576, "1.0 MB"},     {104857600, "100.0 MB"},
      {105906176, "101 MB"}, {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"},
  };
  // Streaming n into the failure message names the failing case.
  for (const auto& [n, text] : cases) EXPECT_EQ(HXARequestToolCache::fileSizeWithInterge(n), text) << n;
}

TEST(HXARequestToolCache, FolderSizes) {
  plat_test::TestPlatform p;
  const auto docs = p.ctx().sandbox().documents();
  EXPECT_EQ(HXARequestToolCache::getPlayCacheSize(), "无缓存");
  // An existing but empty folder reads the same as no folder: both give the empty text.
  std::filesystem::create_directories(docs / "pche");
  EXPECT_EQ(HXARequestToolCache::getPlayCacheSize(), "无缓存");
  std::filesystem::create_directories(docs / "dche" / "album1");
  std::ofstream(docs / "dche" / "album1" / "a.mp3") << std::string(1000, 'a');
  std::ofstream(docs / "dche" / "b.mp3") << std::string(1048, 'b');
  // The two files hold 1000 + 1048 = 2048 bytes, one of them a folder down. The size is therefore
  // summed through subfolders, and 2048 / 1024 prints "2.0 KB".
  EXPECT_EQ(HXARequestToolCache::getDownloadCacheSize(), "2.0 KB");
}

TEST(HXARequestToolCache, CleaningEmptiesTheNetworkCaches) {
  // The clean-up runs once without a timestamp hook and once with one. Each pass builds a fresh
  // platform, so the passes do not share preferences or caches.
  for (bool withHook : {false, true}) {
    SCOPED_TRACE(withHook ? "pipeline hook" : "own clean-up");
    plat_test::TestPlatform p;
    auto& prefs = p.ctx().preferences();
    prefs.setDouble("api_cache_timestamp_1001", 5);
    prefs.setString("HXA_ADS_INFO", "{}");
    int hookCalls = 0;
    // The hook only counts its calls. With the hook installed, cleaning leaves timestamp clearing
    // to the hook, so the timestamp set above survives.
    if (withHook) HXARequestToolCache::setClearAllCacheTimestampsHook([&] { ++hookCalls; });
    QVNetwork::setHttpCache(Json{{"v", 1}}, "http://127.0.0.1:9/x", Json());
    // The HTTP cache write lands only after the platform has run its queued work.
    p.runUntilIdle();
    plat::net::imageLoader(p.ctx()).storeImageData("http://127.0.0.1:9/cover.png", std::string(2048, 'i'));
    EXPECT_NE(HXARequestToolCache::getNetworkCacheSize(), "无缓存");
    HXARequestToolCache::cleanNetworkCache();
    EXPECT_EQ(HXARequestToolCache::getNetworkCacheSize(), "无缓存");
    EXPECT_EQ(QVNetwork::getAllHttpCacheSize(), 0);
    EXPECT_EQ(hookCalls, withHook ? 1 : 0);
    EXPECT_EQ(prefs.has("api_cache_timestamp_1001"), withHook);
    // The ads info preference is not part of the network cache and stays in either pass.
    EXPECT_TRUE(prefs.has("HXA_ADS_INFO"));
  }
}
