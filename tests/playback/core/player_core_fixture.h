/*
 * Supplies a base fixture for player-core tests, plus a host that stores every report the core
 * makes. SetUp prepares everything the core needs before one exists: consent, the bootstrap
 * document, a logged-in user, a migrated database, the app manager fed the service's document, and
 * reachability forced off. The test then calls makeCore itself. RecordingHost overwrites a field
 * per scalar report and appends progress, toasts and version checks, so tests read state after
 * runUntilIdle or react through the onChange and onToast hooks. Row helpers build models with the
 * service's id scheme and save edits through the shared object store.
 */
#pragma once
// A player core against the stand-in service on loopback: the app manager's configuration and
// bootstrap document in place, a logged-in demo user, real SQLite in the test's sandbox, and a
// host that records what the core reports. The media services are installed by the test.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXAAppManager.h"
#include "HXAPlayerCore.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/net/reachability.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"

namespace player_test {

// Appended records (loadProgress, toasts, versionChecks) grow across the whole test, so a test
// clears them before the step it checks.
struct RecordingHost : HXAPlayerCoreHost {
  void coreSetIsLoad(bool v) override { isLoad = v; }
  void coreSetIsPlay(bool v) override {
    isPlay = v;
    changed();
  }
  void coreSetIsBuffering(bool v) override { isBuffering = v; }
  void coreSetTotalTime(double v) override { totalTime = v; }
  void coreSetCurrentTime(double v) override {
    currentTime = v;
    changed();
  }
  void coreSetLoadProgress(double v) override { loadProgress.push_back(v); }
  // Called on play-state and position reports (tests of the real engine wait on them).
  void changed() {
    if (onChange) onChange();
  }
  // Empty by default; when set it runs synchronously inside coreSetIsPlay and coreSetCurrentTime
  // after the field is written, so the new value is already readable.
  std::function<void()> onChange;
  void coreShowRows(const std::shared_ptr<HXADBAlbumModel>& a, const std::shared_ptr<HXADBAlbumChaptersModel>& c) override {
    shownAlbum = a;
    shownChapter = c;
  }
  void coreMiniSetRows(const std::shared_ptr<HXADBAlbumModel>& a, const std::shared_ptr<HXADBAlbumChaptersModel>& c) override {
    miniAlbum = a;
    miniChapter = c;
  }
  void coreMiniSetIsFavorite(bool v) override { miniFavorite = v; }
  void coreMiniSetIsPlaying(bool v) override { miniPlaying = v; }
  void coreShowMsg(const std::string& text) override {
    toasts.push_back(text);
    if (onToast) onToast();
  }
  std::function<void()> onToast;
  void coreCheckVersion(bool showMsg) override { versionChecks.push_back(showMsg); }
  void coreEnsureTabBarPlayViewVisible() override { ++ensureVisible; }
  // Hands back whatever the test stored in sleepPartType, which is nullopt until a test sets it.
  std::optional<int> coreSleepPartType() override { return sleepPartType; }

  bool isLoad = false, isPlay = false, isBuffering = false, miniFavorite = false, miniPlaying = false;
  double totalTime = 0, currentTime = 0;
  std::vector<double> loadProgress;
  std::shared_ptr<HXADBAlbumModel> shownAlbum, miniAlbum;
  std::shared_ptr<HXADBAlbumChaptersModel> shownChapter, miniChapter;
  int ensureVisible = 0;
  std::vector<std::string> toasts;
  std::vector<bool> versionChecks;
  std::optional<int> sleepPartType;
};

class PlayerCoreTest : public vexo_test::AppServiceTest {
 protected:
  // Everything but the media services and the core.
  void SetUp() override {
    AppServiceTest::SetUp();
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
    HXADatabaseManager::sharedManager()->initializeDatabase();
    HXADatabaseManager::sharedManager()->checkAndMigrateDatabase();
    auto manager = HXAAppManager::sharedInstance();
    manager->initializeApp();
    manager->processHeadJsonData(service().control().document());
    // Reachability is set last, and runUntilIdle then drains whatever the earlier steps queued
    // before the test body runs.
    plat::net::reachability(ctx()).setStatus(plat::net::ReachabilityStatus::NotReachable);
    runUntilIdle();
  }
  void TearDown() override {
    // The core is released before the base fixture tears down the service and sandbox it was
    // created against.
    core.reset();
    AppServiceTest::TearDown();
  }
  void makeCore() { core = HXAPlayerCore::create(host); }

  static std::shared_ptr<HXAAlbumModel> album(const std::string& id, const std::string& title = "专辑") {
    auto a = std::make_shared<HXAAlbumModel>();
    a->album_id = id;
    a->title = title;
    return a;
  }
  // A chapter as the service lists it (ids follow the service's numbering).
  static std::shared_ptr<HXAAlbumChapterItemModel> chapter(const std::string& albumId, std::int64_t index) {
    auto c = std::make_shared<HXAAlbumChapterItemModel>();
    std::int64_t base = 0;
    // A non-numeric album id leaves base at 0. For example, album "109" with index 2 gives
    // 109*1000 + 2 + 500 = 109502, while "abc" with index 2 gives 502.
    try {
      base = std::stoll(albumId);
    } catch (...) {
    }
    c->chapter_id = base * 1000 + index + 500;
    c->index = index;
    c->title = "第" + std::to_string(index) + "集";
    return c;
  }
  std::string mediaUrl(const std::string& albumId, std::int64_t index) {
    return service().baseUrl() + "/media/" + albumId + "/" + std::to_string(index) + ".wav";
  }
  HXADBAlbumModel::Ptr albumRow(const std::string& id) { return HXADBAlbumModel::getAlbumByAlbumId(id); }
  HXADBAlbumChaptersModel::Ptr chapterRow(const std::string& albumId, std::int64_t index) {
    return HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album(albumId), chapter(albumId, index), "");
  }
  // Stores a chapter row as an earlier session left it.
  void storeChapter(const std::string& albumId, std::int64_t index, const std::function<void(HXADBAlbumChaptersModel&)>& edit) {
    // The album row is made or found before the chapter row. A failing ASSERT_TRUE below returns
    // only from this helper, so the calling test carries on.
    HXADBAlbumModel::getOrCreateDBAlbumWithModel(album(albumId));
    auto row = chapterRow(albumId, index);
    edit(*row);
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*row));
  }
  void storeAlbum(const std::string& albumId, const std::function<void(HXADBAlbumModel&)>& edit) {
    auto row = HXADBAlbumModel::getOrCreateDBAlbumWithModel(album(albumId));
    edit(*row);
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*row));
  }

  // Created with the fixture, so each makeCore hands the same host to the new core, and its
  // recorded fields carry over across core resets.
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<HXAPlayerCore> core;
};

}  // namespace player_test
