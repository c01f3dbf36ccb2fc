// Single picks, the banner list and its order, with a seeded random source. Creatives count as
// cached the way the app checks them: images on the image loader's disk, MP4 files through the
// URL map, HLS videos always.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>

#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"
#include "plat/random.h"
#include "plat_test/test_platform.h"

using plat::Json;
using ItemList = HXAAdsManager::ItemList;

namespace {

enum class Kind { CachedImage, UncachedImage, CachedMp4, UncachedMp4, Hls, Other };

struct Spec {
  std::int64_t adId;
  Kind kind;
  std::int64_t weight = 0;
  std::int64_t order = 0;
};

class AdsSelectionTest : public ::testing::Test {
 protected:
  AdsSelectionTest() { platform.ctx().setService<plat::RandomSource>(plat::makeSeededRandom(20261212)); }

  plat_test::TestPlatform platform;
  std::shared_ptr<HXAAdsManager> ads = HXAAdsManager::sharedManager();
  int serial = 0;

  // An item of that kind, its creative cached (or not) as the kind says.
  Json item(const Spec& s) {
    const std::string n = std::to_string(++serial);
    Json j = {{"ad_id", s.adId}, {"weight", s.weight}, {"order", s.order}};
    switch (s.kind) {
      case Kind::CachedImage:
      case Kind::UncachedImage: {
        j["creative_type"] = "image";
        j["creative_url"] = "https://ads.example/img/" + n + ".png";
        if (s.kind == Kind::CachedImage) {
          auto& loader = plat::net::imageLoader(platform.ctx());
          loader.storeImageData(loader.cacheKeyForURL(j["creative_url"]), "png bytes");
        }
        break;
      }
      case Kind::CachedMp4:
      case Kind::UncachedMp4: {
        j["creative_type"] = "video";
        j["creative_url"] = "https://ads.example/video/" + n + ".mp4";
        if (s.kind == Kind::CachedMp4) cacheMp4(j["creative_url"]);
        break;
      }
      case Kind::Hls:
        j["creative_type"] = "video";
        j["creative_url"] = "https://ads.example/hls/" + n + "/index.m3u8";
        break;
      case Kind::Other:
        j["creative_type"] = "gif";
        j["creative_url"] = "https://ads.example/" + n + ".gif";
        break;
    }
    return j;
  }
  void cacheMp4(const std::string& url) {
    auto path = ads->getVideoCacheDirectory() / HXAAdsManager::cacheFileNameForURL(url);
    std::ofstream(path) << "mp4";
    ads->saveVideoURLMapping(url, path.string());
  }
  void configure(const std::map<std::string, std::vector<Spec>>& slots) {
    Json types = Json::array();
    for (const auto& [key, specs] : slots) {
      Json items = Json::array();
      for (const auto& s : specs) items.push_back(item(s));
      types.push_back({{"type", key}, {"items", items}});
    }
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(Json{{"types", types}}));
  }
  ItemList slotItems(const std::string& key) { return *ads->getAdsType(key)->items; }
  static std::vector<std::int64_t> ids(const ItemList& items) {
    std::vector<std::int64_t> out;
    for (const auto& i : items) out.push_back(i->ad_id);
    return out;
  }
};

// Single picks over many rounds: which ad ids may follow which.
TEST_F(AdsSelectionTest, SinglePicks) {
  struct Case {
    const char* name;
    std::vector<Spec> items;
    // (previous id, next id) pairs that must never happen, and ids that must never be picked.
    std::set<std::pair<std::int64_t, std::int64_t>> forbidden;
    std::set<std::int64_t> never;
    std::set<std::int64_t> seen;  // every id here shows up
  };
  const Case cases[] = {
      {"one cached creative: every time", {{1, Kind::Hls}}, {}, {}, {1}},
      {"two alternate strictly", {{1, Kind::CachedImage}, {2, Kind::Hls}}, {{1, 1}, {2, 2}}, {}, {1, 2}},
      {"three never twice in a row", {{1, Kind::Hls}, {2, Kind::CachedMp4}, {3, Kind::CachedImage}}, {{1, 1}, {2, 2}, {3, 3}}, {}, {1, 2, 3}},
      {"a shared ad_id is left out together", {{1, Kind::Hls}, {1, Kind::CachedImage}, {2, Kind::Hls}}, {{1, 1}, {2, 2}}, {}, {1, 2}},
      {"all sharing the last ad_id: all take part", {{1, Kind::Hls}, {1, Kind::CachedImage}}, {}, {}, {1}},
      {"uncached never, whatever its weight",
       {{1, Kind::Hls}, {2, Kind::UncachedImage, 1000}, {3, Kind::UncachedMp4, 1000}, {4, Kind::Other, 1000}}, {}, {2, 3, 4}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ads = HXAAdsManager::create();
    configure({{"splash", c.items}});
    std::set<std::int64_t> seen;
    std::optional<std::int64_t> previous;
    std::map<std::int64_t, std::map<std::int64_t, int>> follows;
    for (int round = 0; round < 300; ++round) {
      auto picked = ads->selectAdToShow("splash");
      ASSERT_TRUE(picked);
      EXPECT_FALSE(c.never.count(picked->ad_id));
      if (previous) {
        EXPECT_FALSE(c.forbidden.count({*previous, picked->ad_id})) << *previous << " then " << picked->ad_id;
        ++follows[*previous][picked->ad_id];
      }
      EXPECT_EQ(ads->lastShownAdIds().at("splash"), picked->ad_id);
      previous = picked->ad_id;
      seen.insert(picked->ad_id);
    }
    EXPECT_EQ(seen, c.seen);
    if (c.items.size() == 3 && c.seen.size() == 3) {
      // Each of the other two follows about half the time.
      for (const auto& [from, next] : follows) {
        int total = 0;
        for (const auto& [to, count] : next) total += count;
        for (std::int64_t to = 1; to <= 3; ++to) {
          if (to == from) continue;
          EXPECT_NEAR(next.count(to) ? next.at(to) / double(total) : 0.0, 0.5, 0.15) << from << " then " << to;
        }
      }
    }
  }
}

// A creative takes part from the pick after its download finished; the audio slot answers
// none while nothing is cached.
TEST_F(AdsSelectionTest, CachingChangesTheNextPickAndTheAudioSlot) {
  configure({{"audio_preroll", {{7, Kind::UncachedMp4}, {8, Kind::UncachedImage}}}});
  EXPECT_EQ(ads->selectAudioPrerollAd(), nullptr);
  EXPECT_FALSE(ads->lastShownAdIds().count("audio_preroll"));
  cacheMp4(*slotItems("audio_preroll")[0]->creative_url);
  auto picked = ads->selectAudioPrerollAd();
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->ad_id, 7);
  EXPECT_EQ(ads->lastShownAdIds().at("audio_preroll"), 7);

  configure({{"splash", {{1, Kind::Hls}}}});
  EXPECT_EQ(ads->selectAudioPrerollAd(), nullptr) << "no audio slot";
  configure({{"audio_preroll", {}}});
  EXPECT_EQ(ads->selectAudioPrerollAd(), nullptr) << "a slot without items";
}

// Which banner items are listed: images at once, MP4 videos once cached, HLS at once, other
// types and items without a URL never; slots in the order asked; unknown slots add nothing.
TEST_F(AdsSelectionTest, BannerEligibility) {
  configure({{"banner_home", {{1, Kind::UncachedImage, 0, 1}, {2, Kind::UncachedMp4, 0, 2}, {3, Kind::CachedMp4, 0, 3},
                              {4, Kind::Hls, 0, 4}, {5, Kind::Other, 0, 5}}},
             {"banner_add", {{6, Kind::CachedImage, 0, 6}}}});
  EXPECT_EQ(ids(ads->getBannerAds({"banner_home", "banner_add"})), (std::vector<std::int64_t>{1, 3, 4, 6}));
  EXPECT_EQ(ids(ads->getBannerAds({"banner_add"})), (std::vector<std::int64_t>{6}));
  EXPECT_TRUE(ads->getBannerAds({"banner_missing", "splash"}).empty());
  EXPECT_TRUE(ads->getBannerAds({}).empty());

  // A missing URL is left out; an empty one counts as present.
  ads->saveAdsCache(HXAAdsInfoModel::fromJson(Json::parse(R"({"types": [{"type": "banner_home", "items": [
      {"ad_id": 1, "creative_type": "image"}, {"ad_id": 2, "creative_type": "image", "creative_url": ""}]}]})")));
  EXPECT_EQ(ids(ads->getBannerAds({"banner_home"})), std::vector<std::int64_t>{2});
}

// Banner order: fixed orders, weights, or a fresh shuffle each call.
TEST_F(AdsSelectionTest, BannerOrder) {
  auto list = [&](std::vector<Spec> specs) {
    configure({{"banner_home", specs}});
    return slotItems("banner_home");
  };
  // Orders 0, 2 and 1 come as 0, 1, 2 (equal orders keep server order).
  EXPECT_EQ(ids(ads->sortAds(list({{10, Kind::Hls, 9, 0}, {12, Kind::Hls, 0, 2}, {11, Kind::Hls, 0, 1}, {13, Kind::Hls, 0, 0}}))),
            (std::vector<std::int64_t>{10, 13, 11, 12}));
  EXPECT_TRUE(ads->sortAds({}).empty());

  struct Case {
    const char* name;
    std::vector<Spec> items;
    std::map<std::int64_t, double> firstShare;  // how often each id leads
    std::set<std::int64_t> neverBefore;         // ids that never come before any positive-weight item
  };
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"weights 3 : 1", {{1, Kind::Hls, 3}, {2, Kind::Hls, 1}}, {{1, 0.75}, {2, 0.25}}, {}},
      {"all weights 0: a fresh shuffle", {{1, Kind::Hls}, {2, Kind::Hls}, {3, Kind::Hls}}, {{1, 1 / 3.0}, {2, 1 / 3.0}, {3, 1 / 3.0}}, {}},
      {"weight 0 and negative weights come last", {{1, Kind::Hls, -5}, {2, Kind::Hls, 1}, {3, Kind::Hls, 0}}, {{2, 1.0}}, {1, 3}},
      {"huge weights do not wrap", {{1, Kind::Hls, huge}, {2, Kind::Hls, huge}, {3, Kind::Hls, 1}}, {{1, 0.5}, {2, 0.5}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto items = list(c.items);
    std::map<std::int64_t, int> first;
    std::set<std::vector<std::int64_t>> orders;
    const int rounds = 4000;
    for (int round = 0; round < rounds; ++round) {
      auto sorted = ids(ads->sortAds(items));
      auto expected = ids(items);
      auto check = sorted;
      std::sort(check.begin(), check.end());
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(check, expected) << "the same items";
      ++first[sorted.front()];
      orders.insert(sorted);
      for (auto id : c.neverBefore) {
        auto at = std::find(sorted.begin(), sorted.end(), id) - sorted.begin();
        EXPECT_GE(at, 1);
      }
    }
    for (const auto& [id, share] : c.firstShare) EXPECT_NEAR(first[id] / double(rounds), share, 0.03) << id;
    if (std::string(c.name).find("shuffle") != std::string::npos) {
      EXPECT_EQ(orders.size(), 6u) << "every order occurs";
    }
  }
  EXPECT_EQ(ads->selectAdByWeight({}), nullptr);
}

}  // namespace
