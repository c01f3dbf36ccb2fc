// Operations of the app manager that the screens call beside its main duties.
#include <gtest/gtest.h>

#include "HXAAppManager.h"
#include "plat/context.h"
#include "plat/json.h"
#include "vexo/models/models.h"
#include "plat_test/test_platform.h"

namespace {

TEST(PersistUserId, AbsentIdRemovesTheEntryAndNumbersReadAsText) {
  plat_test::TestPlatform p;
  auto m = HXAAppManager::sharedInstance();
  int cleared = 0;
  // Counts clears of per-user cached answers through the seam.
  m->seams().clearPerUserResponseCache = [&] { cleared++; };
  auto& prefs = p.ctx().preferences();

  m->savePersistUserId(std::string("7"));
  EXPECT_EQ(m->getPersistUserId(), "7");
  m->savePersistUserId(std::nullopt);
  EXPECT_FALSE(prefs.has(HXAAppManager::kPersistUserId));
  EXPECT_EQ(m->getPersistUserId(), std::nullopt);
  EXPECT_EQ(cleared, 1);  // the per-user answers do not outlive the user they belong to
  m->savePersistUserId(std::nullopt);  // nothing stored: nothing to clear
  EXPECT_EQ(cleared, 1);

  prefs.setInteger(HXAAppManager::kPersistUserId, 42);  // an earlier install stored a number
  EXPECT_EQ(m->getPersistUserId(), "42");
}

}  // namespace

namespace {

// Records what the manager asks of the interface.
class RecordingUI : public HXAAppManagerUI {
 public:
  void showAlert(const Alert& alert) override { alerts.push_back(alert); }
  std::vector<Alert> alerts;
};

class ManagerHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = HXAAppManager::sharedInstance();
    ui = std::make_shared<RecordingUI>();
    m->setUI(ui);
    // The fetch seam only records the address and never calls back, so each version lookup counts
    // once and none finishes.
    m->seams().fetch = [this](const std::string& url, HXABootstrapSeams::FetchCallback) { fetched.push_back(url); };
    m->setUpConfigModel();
  }
  // Members are built with the fixture, so the platform exists before SetUp reaches the shared
  // manager.
  plat_test::TestPlatform p;
  std::shared_ptr<HXAAppManager> m;
  std::shared_ptr<RecordingUI> ui;
  std::vector<std::string> fetched;
};

TEST_F(ManagerHelpersTest, SmallHelpers) {
  EXPECT_FALSE(m->checkAdStatus());
  m->getNotification();  // does nothing

  // The wall clock is in milliseconds; removeAdTime keeps whole seconds, so 1'700'000'000'900 ms
  // is stored as 1'700'000'000.
  p.clock().setWall(1'700'000'000'900);
  EXPECT_TRUE(m->saveCurrentTime());
  EXPECT_EQ(m->getConfig("removeAdTime"), 1'700'000'000);
  p.clock().setWall(1'700'000'100'000);
  // resetAppDbModel also rewrites removeAdTime from the current clock.
  EXPECT_TRUE(m->resetAppDbModel());
  EXPECT_EQ(m->getConfig("removeAdTime"), 1'700'000'100);

  EXPECT_FALSE(HXAAppManager::checkIsSmallScreen());  // 390 points wide
  // Narrowing the profile to 320 points makes the screen count as small.
  p.ctx().profile().width = 320;
  EXPECT_TRUE(HXAAppManager::checkIsSmallScreen());

  // pleaseInsertStarTime gives the end minus the start in seconds: 10:00:00 to 10:01:30 is 90, and
  // back across 29 February one day is -86400. A date without a time, free text or month 13 gives
  // 0.
  struct Case {
    const char* start;
    const char* end;
    std::int64_t seconds;
  } cases[] = {
      {"2024-03-01 10:00:00", "2024-03-01 10:01:30", 90},
      {"2024-03-01 10:00:00", "2024-02-29 10:00:00", -86400},  // a leap day, backwards
      {"2024-03-01 10:00:00", "2024-03-01", 0},                 // not a full time
      {"yesterday", "2024-03-01 10:00:00", 0},
      {"2024-13-01 10:00:00", "2024-03-01 10:00:00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " → " + c.end);
    EXPECT_EQ(HXAAppManager::pleaseInsertStarTime(c.start, c.end), c.seconds);
  }
  // 19 characters in the form year-month-day hour:minute:second, as the separator positions show.
  std::string now = HXAAppManager::currentDateStr();
  ASSERT_EQ(now.size(), 19u);
  EXPECT_EQ(HXAAppManager::pleaseInsertStarTime(now, now), 0);
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], ' ');
  EXPECT_EQ(now[13], ':');
}

TEST_F(ManagerHelpersTest, CachedObjectsRoundTripThroughTheMapper) {
  auto album = std::make_shared<HXAAlbumModel>();
  album->album_id = "12";
  album->title = "三国";
  m->saveCachedObject(album, "k", "HXAAlbumModel", "album");
  auto back = std::dynamic_pointer_cast<HXAAlbumModel>(m->getCachedObjectForKey("k", "HXAAlbumModel", "album"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->album_id, "12");
  EXPECT_EQ(back->title, "三国");

  auto& prefs = p.ctx().preferences();
  // Two bytes that are not valid JSON.
  prefs.setData("broken", plat::Bytes{'{', 'x'});
  m->saveCachedDictionary(plat::Json::array({1, 2}), "list", "list");
  struct Case {
    const char* key;
    const char* modelClass;
  } none[] = {{"absent", "HXAAlbumModel"}, {"broken", "HXAAlbumModel"}, {"list", "HXAAlbumModel"}, {"k", "NoSuchModel"}};
  for (const auto& c : none) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(m->getCachedObjectForKey(c.key, c.modelClass, "x"), nullptr);
  }
  // Neither a null object nor an unknown class writes anything under the key.
  m->saveCachedObject(nullptr, "n", "HXAAlbumModel", "x");
  m->saveCachedObject(album, "n", "NoSuchModel", "x");
  EXPECT_FALSE(prefs.has("n"));
}

TEST_F(ManagerHelpersTest, NoticeShowsOnceStoresTheCodeAndItsActionChecksTheVersion) {
  p.clock().setWall(1'700'000'000'000);
  m->showNotice("新版本已上线", "R7");
  // The second notice shows no alert and, as the stored code shows, does not replace R7.
  m->showNotice("again", "R8");
  ASSERT_EQ(ui->alerts.size(), 1u);
  const auto& alert = ui->alerts[0];
  EXPECT_EQ(alert.title, "公告");
  EXPECT_EQ(alert.message, "新版本已上线");
  EXPECT_EQ(alert.cornerRadius, 8);
  EXPECT_TRUE(alert.darkModeStyle);
  ASSERT_EQ(alert.actions.size(), 1u);
  EXPECT_EQ(alert.actions[0].title, "确定");
  EXPECT_EQ(m->getConfig("notice_renewal_code"), "R7");
  std::string date = m->getConfig("notice_date").get<std::string>();
  // notice_date holds the date part, the first 10 characters of currentDateStr.
  EXPECT_EQ(date, HXAAppManager::currentDateStr().substr(0, 10));
  // The forced check runs even after the automatic one.
  m->checkVersion(false);
  // The automatic check made one lookup; the notice's button forces a second one.
  ASSERT_EQ(fetched.size(), 1u);
  alert.actions[0].handler();
  EXPECT_EQ(fetched.size(), 2u);
}

}  // namespace
