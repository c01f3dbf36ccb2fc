// The key-value disk cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "plat/json.h"
#include "plat/net/disk_cache.h"
#include "plat_test/test_platform.h"

using plat::Json;
using plat::net::DiskCache;

namespace {

// What a file takes on disk: its blocks, at least its size.
std::int64_t onDisk(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return std::max<std::int64_t>(static_cast<std::int64_t>(st.st_blocks) * 512, static_cast<std::int64_t>(st.st_size));
}

// The smallest room a file takes in `folder` (a block of its file system), read from a file of
// one byte.
std::int64_t blockIn(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto probe = folder / "probe";
  std::ofstream(probe) << 'x';
  const auto block = std::max<std::int64_t>(onDisk(probe), 1);
  std::filesystem::remove(probe);
  return block;
}

class DiskCacheTest : public ::testing::Test {
 protected:
  plat_test::TestPlatform p;
  DiskCache cache{p.ctx().sandbox().caches() / "TestCache", p.ctx().dispatcher()};

  std::shared_ptr<const Json> read(const std::string& key) {
    std::shared_ptr<const Json> got;
    bool called = false;
    cache.objectForKey(key, [&](std::shared_ptr<const Json> v) {
      called = true;
      got = v;
    });
    p.runUntilIdle();
    EXPECT_TRUE(called);
    return got;
  }
};

TEST_F(DiskCacheTest, ValuesRoundTrip) {
  const Json values[] = {Json{{"a", 1}, {"b", {1.5, "x", true, nullptr}}}, Json::array({1, 2}), Json("text"),
                         Json(42), Json(2.5)};
  int i = 0;
  for (const auto& v : values) cache.setObject("k" + std::to_string(i++), v);
  cache.setObject("nil", Json());  // nil is never stored
  p.runUntilIdle();
  i = 0;
  for (const auto& v : values) {
    auto got = read("k" + std::to_string(i++));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, v);
    EXPECT_EQ(got->is_number_float(), v.is_number_float());
  }
  EXPECT_FALSE(read("nil"));
  EXPECT_FALSE(read("missing"));
  EXPECT_EQ(cache.totalCount(), 5);

  // A shared value is encoded on the cache's queue; a read asked for right after the write
  // still finds it, and a later write of the key replaces it.
  cache.setObject("shared", std::make_shared<const Json>(values[0]));
  cache.setObject("shared-nil", std::shared_ptr<const Json>());
  auto got = read("shared");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, values[0]);
  EXPECT_FALSE(read("shared-nil"));
  cache.setObject("shared", std::make_shared<const Json>(values[1]));
  got = read("shared");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, values[1]);
}

TEST_F(DiskCacheTest, SizeCountsBytesAndRemoveAllEmptiesIt) {
  cache.setData("a", std::string(1000, 'a'));
  cache.setData("b", std::string(500, 'b'));
  p.runUntilIdle();
  EXPECT_EQ(cache.totalCost(), onDisk(cache.pathForKey("a")) + onDisk(cache.pathForKey("b")));
  EXPECT_GE(cache.totalCost(), 1500);
  EXPECT_TRUE(cache.containsKey("a"));
  cache.removeAllObjects();
  EXPECT_EQ(cache.totalCost(), 0);
  EXPECT_FALSE(cache.containsKey("a"));
  EXPECT_FALSE(read("a"));
}

TEST_F(DiskCacheTest, CostLimitEvictsTheOldestEntries) {
  const std::int64_t block = blockIn(cache.folder());
  cache.setDataSync("old", std::string(3 * block, 'o'));
  std::filesystem::last_write_time(cache.pathForKey("old"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  cache.setDataSync("new", std::string(3 * block, 'n'));
  cache.setCostLimit(5 * block);
  EXPECT_FALSE(cache.containsKey("old"));
  EXPECT_TRUE(cache.containsKey("new"));
  EXPECT_LE(cache.totalCost(), 5 * block);
}

// Small entries are counted by the blocks they take, not their bytes: thousands of small
// pictures stay within the limit on disk.
TEST_F(DiskCacheTest, TheLimitCountsTheBlocksEntriesTakeOnDisk) {
  const std::int64_t block = blockIn(cache.folder());
  struct Case {
    const char* name;
    int entries;
    std::int64_t bytes;  // each
    bool sync;
  } cases[] = {{"tiny entries", 400, 100, true}, {"entries a little over a block", 60, block + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache.removeAllObjects();
    const std::int64_t limit = 16 * block;
    cache.setCostLimit(limit);
    for (int i = 0; i < c.entries; ++i) {
      const std::string key = "k" + std::to_string(i);
      if (c.sync) cache.setDataSync(key, std::string(c.bytes, 'x'));
      else cache.setData(key, std::string(c.bytes, 'x'));
    }
    p.runUntilIdle();
    std::int64_t taken = 0;
    for (const auto& e : std::filesystem::directory_iterator(cache.folder())) taken += onDisk(e.path());
    EXPECT_LE(taken, limit);
    EXPECT_EQ(cache.totalCost(), taken);
    EXPECT_TRUE(cache.containsKey("k" + std::to_string(c.entries - 1)));  // the last written stays
  }
}

// Past its limit the cache keeps what was used last, a read counting as a use; a cache made
// with a limit trims, on its own queue, what an earlier run left past it.
TEST_F(DiskCacheTest, CostLimitEvictsTheLeastRecentlyUsed) {
  const auto folder = p.ctx().sandbox().caches() / "Budget";
  const std::int64_t unit = blockIn(folder);  // entries take whole blocks
  auto has = [](const DiskCache& c, std::initializer_list<const char*> keys) {
    std::string held;
    for (const char* k : keys)
      if (c.containsKey(k)) held += k;
    return held;
  };
  {
    DiskCache unlimited{folder, p.ctx().dispatcher()};
    for (int i = 0; i < 5; ++i) {
      const std::string key = "k" + std::to_string(i);
      unlimited.setDataSync(key, std::string(2 * unit, 'x'));
      // k0 written first, k4 last.
      std::filesystem::last_write_time(unlimited.pathForKey(key),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    EXPECT_EQ(unlimited.totalCost(), 10 * unit);
  }
  DiskCache cache{folder, p.ctx().dispatcher(), 5 * unit};
  EXPECT_EQ(cache.costLimit(), 5 * unit);
  p.runUntilIdle();
  EXPECT_EQ(has(cache, {"k0", "k1", "k2", "k3", "k4"}), "k3k4");
  EXPECT_EQ(cache.totalCost(), 4 * unit);

  // k3 read, then k5 written: k4, now the least recently used, goes.
  ASSERT_TRUE(cache.dataForKey("k3"));
  cache.setDataSync("k5", std::string(2 * unit, 'y'));
  EXPECT_EQ(has(cache, {"k3", "k4", "k5"}), "k3k5");
  EXPECT_EQ(cache.totalCost(), 4 * unit);
  // A rewrite counts its new size only; removals are counted too.
  cache.setDataSync("k5", std::string(3 * unit, 'y'));
  EXPECT_EQ(has(cache, {"k3", "k5"}), "k3k5");
  cache.removeObjectForKey("k3");
  cache.setDataSync("k6", std::string(2 * unit, 'z'));
  EXPECT_EQ(has(cache, {"k5", "k6"}), "k5k6");
  EXPECT_EQ(cache.totalCost(), 5 * unit);
}

TEST_F(DiskCacheTest, AnEntryTheReaderRefusesIsAMiss) {
  cache.setObjectSync("k", Json{{"_statusCode", 500}});
  std::shared_ptr<const Json> got;
  bool called = false;
  cache.objectForKey(
      "k", [&](std::shared_ptr<const Json> v) { called = true; got = v; }, nullptr,
      [](const Json& v) { return v.value("_statusCode", 0) == 200; });
  p.runUntilIdle();
  EXPECT_TRUE(called);
  EXPECT_FALSE(got);
}

// A cache that ends with work still queued (the app's end, a version switch): the queued writes
// reach the disk and the queued read answers, without touching the ended cache.
TEST_F(DiskCacheTest, WorkQueuedWhenTheCacheEndsStillRuns) {
  const auto folder = p.ctx().sandbox().caches() / "Ending";
  std::shared_ptr<const Json> got;
  bool called = false;
  {
    DiskCache ending{folder, p.ctx().dispatcher()};
    ending.setObjectSync("old", Json{{"v", 0}});
    ending.setObject("json", std::make_shared<const Json>(Json{{"v", 1}}));
    ending.setObject("value", Json{{"v", 2}});
    ending.objectForKey("old", [&](std::shared_ptr<const Json> v) {
      called = true;
      got = v;
    });
  }
  p.runUntilIdle();
  EXPECT_TRUE(called);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Json{{"v", 0}}));
  DiskCache reopened{folder, p.ctx().dispatcher()};
  for (const auto& [key, v] : {std::pair{"json", 1}, std::pair{"value", 2}}) {
    auto stored = reopened.objectForKeySync(key);
    ASSERT_TRUE(stored) << key;
    EXPECT_EQ(*stored, (Json{{"v", v}})) << key;
  }
}

}  // namespace
