// The cache screen in the running app over real SQLite files and real folders: each row's
// clean, the reset of the player settings and of the whole library, and cleaning while the
// player plays on libmpv (ao=null).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HXACacheViewController.h"
#include "HXAPlayViewController.h"
#include "HXATabBarPlayView.h"
#include "HXAThemeManager.h"
#include "player_app_fixture.h"
#include "plat/store/object_store.h"
#include "settings_fixture.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADBSearchModel.h"

namespace settings_test {
namespace {

namespace fs = std::filesystem;
using plat::store::ObjectStore;
using namespace plat::ui;

// The subtitle a row shows when its cache is empty; rows 0 to 2 are compared against it after a
// clean or a reset.
constexpr const char* kNoCache = "无缓存";

// Fixture that opens the cache screen over a store holding only the seeded albums, chapters and
// search entry, plus a known set of files under the documents folder.
class CacheScreenTest : public SettingsAppTest {
 public:
  // Two albums with played, downloaded and setting values, two chapters each, a search entry,
  // and files under "pche" and "dche".
  void seed() {
    for (const char* id : {"101", "102"}) {
      auto album = std::make_shared<HXADBAlbumModel>();
      album->album_id = id;
      album->title = std::string("专辑") + id;
      album->played = true;
      album->played_pool = std::vector<std::int64_t>{1, 2};
      // Chapter 2 is both played and downloaded, so the play clean and the download clean can each
      // be seen to empty only their own pool: played_pool {1, 2} against downloaded_pool {2}.
      album->downloaded_pool = std::vector<std::int64_t>{2};
      // Head, foot, volume and speed are set away from their defaults so the settings reset (row
      // 4) can be seen to bring them back to 0 and 1.0.
      album->head_time = 5000;
      album->foot_time = 3000;
      album->volume = 1.5;
      album->speed = 2.0;
      album->subscribe = true;
      ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(*album));
      for (std::int64_t i = 1; i <= 2; ++i) {
        auto c = std::make_shared<HXADBAlbumChaptersModel>();
        c->album_id = id;
        // Chapter ids are the album id times 100 plus the index, e.g. album "101" gives chapters
        // 10101 and 10102, so the two albums never share a chapter id.
        c->chapter_id = std::stoll(id) * 100 + i;
        c->index = i;
        c->title = "第" + std::to_string(i) + "集";
        c->played = true;
        c->play_url = "https://example.invalid/a.mp3";
        c->play_time = 1700000000000 + i;
        c->c_time = 30000;
        c->t_time = 90000;
        c->download = i == 2;
        // Both albums get a download path, but a file is written only for album 101, so the
        // download clean meets one download with a file on disk and one without.
        c->download_path = i == 2 ? std::optional<std::string>("dche/" + std::string(id) + "/2.mp3") : std::nullopt;
        c->follow = true;
        ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(*c));
      }
    }
    auto search = std::make_shared<HXADBSearchModel>();
    search->keyword = "三体";
    ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(*search));
    // 3000 bytes shows as "2.9 KB" in the play row (3000 / 1024 ≈ 2.93), and the 2048-byte
    // download shows as "2.0 KB".
    writeFile(docs() / "pche" / "a" / "cache.bin", 3000);
    writeFile(docs() / "dche" / "101" / "2.mp3", 2048);
  }
  fs::path docs() { return ctx().sandbox().documents(); }
  static void writeFile(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // size is on disk before the screen measures it.
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
  }
  // The order matters: the launch's sync must finish before the tables are wiped, and seeding must
  // come before the tap, because the screen computes its sizes from what the store and folders
  // hold when it opens.
  std::shared_ptr<HXACacheViewController> openCache() {
    auto s = openSettings();
    EXPECT_TRUE(s);
    // The launch's data sync marked the demo's albums; the tables hold only the seeded rows.
    runUntilIdle();
    // Only the album and chapter tables are wiped; the search table and the preferences keep
    // whatever the launch left in them.
    ObjectStore::shared().deleteAll(HXADBAlbumModel::storeSchema());
    ObjectStore::shared().deleteAll(HXADBAlbumChaptersModel::storeSchema());
    seed();
    runUntilIdle();
    EXPECT_TRUE(robot().tap(s->cleanCacheCard()));
    robot().settle();
    return top<HXACacheViewController>();
  }
  // Taps the row through hit testing; its operation runs on the next loop turn.
  void tapRow(const std::shared_ptr<HXACacheViewController>& screen, std::int64_t row) {
    auto cell = screen->tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, 0));
    // A failed ASSERT here returns only from this helper, so the calling test goes on; the row
    // number in the message shows which tap failed.
    ASSERT_TRUE(cell) << row;
    ASSERT_TRUE(robot().tap(cell));
    // The tapped row's operation runs on a later loop turn, so the checks that follow see its
    // effect only after this drains the loop.
    runUntilIdle();
  }
  static std::string subTitle(const std::shared_ptr<HXACacheViewController>& screen, std::size_t row) {
    // The row must be below datas().size(); the subtitle is read from the model, not from the
    // cell.
    return screen->datas()[row]->subTitle;
  }
  // value_or turns a failed lookup into an empty list, so a failed read looks the same as an empty
  // table.
  static std::vector<HXADBAlbumModel::Ptr> albums() { return ObjectStore::shared().findAs<HXADBAlbumModel>().value_or(std::vector<HXADBAlbumModel::Ptr>{}); }
  static std::vector<HXADBAlbumChaptersModel::Ptr> chapters() {
    return ObjectStore::shared().findAs<HXADBAlbumChaptersModel>().value_or(std::vector<HXADBAlbumChaptersModel::Ptr>{});
  }
  std::vector<std::string> timestampKeys() {
    std::vector<std::string> keys;
    for (const auto& k : ctx().preferences().allKeys())
      if (k.rfind("api_cache_timestamp_", 0) == 0) keys.push_back(k);
    return keys;
  }
};

TEST_F(CacheScreenTest, RowsShowTheSizesAndRunTheirOperationByNameOnALaterTurn) {
  auto screen = openCache();
  ASSERT_TRUE(screen);
  std::vector<std::string> names;
  for (const auto& m : screen->datas()) names.push_back(m->methodStr);
  // The row indices used in the other tests follow this order: 0 network, 1 play, 2 downloads, 3
  // clean all, 4 reset play settings, 5 reset app.
  EXPECT_EQ(names, (std::vector<std::string>{"cleanNetworkCache", "cleanPlayCache", "cleanDownloadCache", "cleanAll",
                                             "resetAllPlayConfig", "resetApp"}));
  EXPECT_EQ(subTitle(screen, 1), "2.9 KB");
  EXPECT_EQ(subTitle(screen, 2), "2.0 KB");
  EXPECT_NE(subTitle(screen, 0), kNoCache) << "the launch filled the response cache";
  EXPECT_EQ(subTitle(screen, 3), "");
  // The mini player bar must not be showing over this screen: it is either detached or hidden.
  EXPECT_FALSE(HXAAppManager::sharedInstance()->tabBarPlayView()->superview() &&
               !HXAAppManager::sharedInstance()->tabBarPlayView()->isHidden());
  // An unknown name does nothing; a known one waits for the next turn.
  EXPECT_FALSE(screen->performOperationNamed("dealloc"));
  EXPECT_TRUE(screen->performOperationNamed("cleanPlayCache"));
  EXPECT_TRUE(fs::exists(docs() / "pche"));
  runUntilIdle();
  EXPECT_FALSE(fs::exists(docs() / "pche"));
}

TEST_F(CacheScreenTest, EachCleanRowClearsItsCacheAndColumnsWithoutAToast) {
  struct Row {
    const char* name;
    std::int64_t row;
    std::function<void(CacheScreenTest&, const std::shared_ptr<HXACacheViewController>&)> check;
  };
  // Each case checks both what its clean removed and what it must leave alone, e.g. the network
  // clean keeps the play cache at "2.9 KB".
  const Row rows[] = {
      {"network", 0,
       [](CacheScreenTest& t, const std::shared_ptr<HXACacheViewController>& s) {
         EXPECT_EQ(subTitle(s, 0), kNoCache);
         EXPECT_TRUE(t.timestampKeys().empty());
         EXPECT_EQ(subTitle(s, 1), "2.9 KB") << "the other caches stay";
         EXPECT_TRUE(albums().front()->played);
       }},
      {"play", 1,
       [](CacheScreenTest& t, const std::shared_ptr<HXACacheViewController>& s) {
         EXPECT_EQ(subTitle(s, 1), kNoCache);
         EXPECT_FALSE(fs::exists(t.docs() / "pche"));
         for (const auto& a : albums()) {
           EXPECT_FALSE(a->played);
           EXPECT_EQ(a->played_pool, std::vector<std::int64_t>{});
           EXPECT_EQ(a->downloaded_pool, std::vector<std::int64_t>{2}) << "downloads stay";
           EXPECT_TRUE(a->subscribe);
         }
         for (const auto& c : chapters()) {
           EXPECT_FALSE(c->played);
           EXPECT_EQ(c->play_url, "");
           EXPECT_EQ(c->play_time, 0);
           EXPECT_EQ(c->c_time, 0);
           EXPECT_EQ(c->t_time, 0);
           EXPECT_TRUE(c->follow);
         }
         EXPECT_FALSE(t.timestampKeys().empty()) << "the network cache stays";
       }},
      {"downloads, with and without their files", 2,
       [](CacheScreenTest& t, const std::shared_ptr<HXACacheViewController>& s) {
         EXPECT_EQ(subTitle(s, 2), kNoCache);
         EXPECT_FALSE(fs::exists(t.docs() / "dche"));
         for (const auto& a : albums()) {
           EXPECT_EQ(a->downloaded_pool, std::vector<std::int64_t>{});
           EXPECT_EQ(a->played_pool, (std::vector<std::int64_t>{1, 2}));
         }
         for (const auto& c : chapters()) {
           EXPECT_FALSE(c->download);
           EXPECT_EQ(c->download_path, "");
           EXPECT_TRUE(c->played);
         }
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // TearDown and SetUp give each row a new app and a re-seeded store, so one row's clean cannot
    // change the next row's starting state.
    TearDown();
    SetUp();
    auto screen = openCache();
    ASSERT_TRUE(screen);
    tapRow(screen, row.row);
    row.check(*this, screen);
    // The clean rows finish silently, with no toast and no sheet, unlike rows 4 and 5.
    EXPECT_TRUE(toastTexts().empty());
    EXPECT_FALSE(sheet());
    auto cell = std::dynamic_pointer_cast<HXASettingTableViewCell>(screen->tableView()->cellForRowAtIndexPath(IndexPath::forRow(row.row, 0)));
    ASSERT_TRUE(cell);
    // The visible cell must show the same subtitle as the model, which holds only if the table was
    // reloaded after the clean.
    EXPECT_EQ(cell->subTitleLabel()->text(), subTitle(screen, static_cast<std::size_t>(row.row))) << "the list shows the new sizes";
  }
}

TEST_F(CacheScreenTest, ResettingPlaySettingsTouchesEveryAlbumAndTellsThePlayer) {
  auto screen = openCache();
  ASSERT_TRUE(screen);
  tapRow(screen, 4);
  for (const auto& a : albums()) {
    EXPECT_EQ(a->head_time, 0);
    EXPECT_EQ(a->foot_time, 0);
    EXPECT_DOUBLE_EQ(a->volume, 1.0);
    EXPECT_DOUBLE_EQ(a->speed, 1.0);
    // The reset touches only the four play settings; the played flag and the played pool keep
    // their seeded values.
    EXPECT_TRUE(a->played) << "nothing else changes";
    EXPECT_EQ(a->played_pool, (std::vector<std::int64_t>{1, 2}));
  }
  EXPECT_EQ(toastTexts(), std::vector<std::string>{L("cache.action_success")});
  EXPECT_EQ(subTitle(screen, 1), "2.9 KB");
}

TEST_F(CacheScreenTest, ResettingTheAppAsksFirstThenEmptiesTheLibraryAndCleansEverything) {
  auto screen = openCache();
  ASSERT_TRUE(screen);
  // These values are set after the screen opens so the reset can be checked for what it clears
  // (the ad time) and what it keeps (the token, the theme mode and other choices).
  HXAAppManager::sharedInstance()->setConfigWithKey("removeAdTime", 1700000000);
  const auto tokenBefore = ctx().preferences().stringForKey(HXAAppManager::kAuthToken);
  ctx().preferences().setInteger(HXAThemeManager::kThemeModeKey, 0);
  ctx().preferences().setString("HXA_other_choice", "kept");

  tapRow(screen, 5);
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->titleText(), L("common.dialog_title"));
  EXPECT_EQ(sheet()->contentText(), L("cache.reset_app_tips"));
  // Cancelling must leave everything as it was: both albums, the play folder, and no toast.
  ASSERT_TRUE(tapSheetAction(L("common.cancel")));
  runUntilIdle();
  EXPECT_EQ(albums().size(), 2u);
  EXPECT_TRUE(fs::exists(docs() / "pche"));
  EXPECT_TRUE(toastTexts().empty());

  tapRow(screen, 5);
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  runUntilIdle();
  EXPECT_TRUE(albums().empty());
  EXPECT_TRUE(chapters().empty());
  EXPECT_TRUE(ObjectStore::shared().findAs<HXADBSearchModel>().value_or(std::vector<HXADBSearchModel::Ptr>{}).empty());
  EXPECT_EQ(HXAAppManager::sharedInstance()->getConfig("removeAdTime"), 0);
  // Rows 0 to 2 all show the empty-cache text after the reset.
  for (std::size_t i : {0u, 1u, 2u}) EXPECT_EQ(subTitle(screen, i), kNoCache) << i;
  EXPECT_EQ(toastTexts(), std::vector<std::string>{L("cache.cleared")});
  EXPECT_TRUE(timestampKeys().empty());
  // The app reset keeps the login token, the theme mode and unrelated preferences.
  EXPECT_EQ(ctx().preferences().stringForKey(HXAAppManager::kAuthToken), tokenBefore);
  EXPECT_EQ(ctx().preferences().stringForKey("HXA_other_choice"), "kept");
  EXPECT_TRUE(ctx().preferences().has(HXAThemeManager::kThemeModeKey));
}

// With the player playing a chapter on libmpv: cleaning pauses it, the played columns are
// cleared, and a later pause saves only the player's own columns (no pool comes back).
class CacheWithPlayerTest : public player_app_test::PlayerAppTest {};

TEST_F(CacheWithPlayerTest, CleaningPausesPlaybackAndALaterPauseRestoresNoPool) {
  installMpv(1.0);
  start();
  player()->play(album(kAlbum, "山海异闻录"), chapter(kAlbum, 2), false);
  ASSERT_TRUE(realUntil([&] { return player()->getIsPlaying(); }, 20)) << "the chapter does not play";
  auto before = HXADBAlbumModel::getAlbumByAlbumId(std::string(kAlbum));
  ASSERT_TRUE(before);
  // A non-empty pool before the clean makes the empty pool checked later mean something.
  ASSERT_TRUE(before->played_pool && !before->played_pool->empty());

  // Tab 3 holds the settings screen, where the cache card is.
  ASSERT_TRUE(robot().tapTab(3));
  robot().settle();
  auto s = std::dynamic_pointer_cast<HXASettingViewController>(robot().findController("HXASettingViewController"));
  ASSERT_TRUE(s);
  ASSERT_TRUE(robot().tap(s->cleanCacheCard()));
  robot().settle();
  auto screen = std::dynamic_pointer_cast<HXACacheViewController>(robot().topController());
  ASSERT_TRUE(screen);
  // Row 1 is the play clean, the one that empties the played pool.
  auto cell = screen->tableView()->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
  ASSERT_TRUE(robot().tap(cell));
  runUntilIdle();
  ASSERT_TRUE(realUntil([&] { return !player()->getIsPlaying(); }, 5)) << "cleaning did not pause";
  auto after = HXADBAlbumModel::getAlbumByAlbumId(std::string(kAlbum));
  EXPECT_EQ(after->played_pool, std::vector<std::int64_t>{});

  // The player saves its columns on pause; this checks that the save does not write back the pool
  // it held before the clean.
  player()->playerPause();
  runUntilIdle();
  auto later = HXADBAlbumModel::getAlbumByAlbumId(std::string(kAlbum));
  EXPECT_EQ(later->played_pool, std::vector<std::int64_t>{}) << "the pause put an old pool back";
}

TEST_F(CacheWithPlayerTest, ResettingSettingsGivesThePlayersAlbumSpeedAndVolumeOfOne) {
  installFakeMedia();
  start();
  playOnFake(kAlbum, 1);
  HXADBAlbumModel::updateColumns(kAlbum, [](HXADBAlbumModel& row) {
    row.speed = 2.0;
    row.volume = 1.5;
  });
  // The speed and volume are written straight to the store, so the player has to reload its album
  // for the fake engine to show a rate of 2.0.
  player()->loadDBAlbum();
  EXPECT_DOUBLE_EQ(fakeEngine()->rate(), 2.0);
  ASSERT_TRUE(robot().tapTab(3));
  robot().settle();
  auto s = std::dynamic_pointer_cast<HXASettingViewController>(robot().findController("HXASettingViewController"));
  ASSERT_TRUE(s && robot().tap(s->cleanCacheCard()));
  robot().settle();
  auto screen = std::dynamic_pointer_cast<HXACacheViewController>(robot().topController());
  ASSERT_TRUE(screen);
  // Row 4 resets the play settings, and the player's engine must then run at speed 1.0 and volume
  // 1.0.
  ASSERT_TRUE(robot().tap(screen->tableView()->cellForRowAtIndexPath(IndexPath::forRow(4, 0))));
  runUntilIdle();
  EXPECT_DOUBLE_EQ(fakeEngine()->rate(), 1.0);
  EXPECT_DOUBLE_EQ(fakeEngine()->volume(), 1.0);
}

}  // namespace
}  // namespace settings_test
