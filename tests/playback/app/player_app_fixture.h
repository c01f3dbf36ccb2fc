#pragma once
// The app against the stand-in service with a listening history in its database, for the
// player's screens: a demo user logged in, album "102" (chapters of 90 s) with chapter 1 played
// to 30 s, and the media services (the fake engine, or libmpv with the null audio output).
#include <memory>
#include <string>

#include "HXAAppManager.h"
#include "HXAPlayViewController.h"
#include "HXATabBarPlayView.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/media_fakes.h"
#include "plat/mpv_engine.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"

namespace player_app_test {

class PlayerAppTest : public vexo_test::AppServiceTest {
 protected:
  static constexpr const char* kAlbum = "102";

  void SetUp() override {
    AppServiceTest::SetUp();
    setConsent(true);
    storeBootstrapDocument();
    service().control().setChapterAudio(kAlbum, 90, 8000);
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->checkAndMigrateDatabase();
  }

  static std::shared_ptr<HXAAlbumModel> album(const std::string& id, const std::string& title) {
    auto a = std::make_shared<HXAAlbumModel>();
    a->album_id = id;
    a->title = title;
    a->cover_url = service().baseUrl() + "/img/cover_" + id + ".png";
    return a;
  }
  // A chapter as the service lists it.
  static std::shared_ptr<HXAAlbumChapterItemModel> chapter(const std::string& albumId, std::int64_t index) {
    auto c = std::make_shared<HXAAlbumChapterItemModel>();
    c->chapter_id = std::stoll(albumId) * 1000 + index + 500;
    c->index = index;
    c->title = "第" + std::to_string(index) + "集";
    return c;
  }
  // A played chapter as an earlier session left it (the album row saved after it).
  void storePlayed(const std::string& albumId, const std::string& title, std::int64_t index, std::int64_t cTime,
                   std::int64_t playTime = 0) {
    auto a = album(albumId, title);
    auto row = HXADBAlbumModel::getOrCreateDBAlbumWithModel(a);
    ASSERT_TRUE(row);
    auto c = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(a, chapter(albumId, index), "");
    ASSERT_TRUE(c);
    c->played = true;
    c->c_time = cTime;
    if (playTime) c->play_time = playTime;
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*c));
    row->played = true;
    row->played_pool = std::vector<std::int64_t>{index};
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*row));
  }
  void storeHistory() { storePlayed(kAlbum, "山海异闻录", 1, 30000); }

  // Media services before launch: the fake engine (sources of 90 s for the album's chapters) or
  // libmpv with the null output running `speed` times faster than real time.
  void installFakeMedia() {
    media = plat::FakeMedia::install(ctx());
    for (std::int64_t i = 1; i <= 12; ++i) {
      plat::FakeSource s;
      s.durationMs = 90000;
      media.engines->addSource(mediaUrl(kAlbum, i), s);
    }
  }
  void installMpv(double speed) {
    media = plat::FakeMedia::install(ctx());
    plat::MpvOptions options;
    options.audioOutput = "null";
    options.extraOptions.push_back({"ao-null-speed", std::to_string(speed)});
    ctx().setService<plat::MediaEngineFactory>(plat::MpvEngineFactory::create(ctx().dispatcher(), options));
  }
  std::string mediaUrl(const std::string& albumId, std::int64_t index) {
    return service().baseUrl() + "/media/" + albumId + "/" + std::to_string(index) + ".wav";
  }

  // Launches logged in and with the configuration's addresses in place.
  void start(bool loggedIn = true) {
    if (loggedIn) logInAs("demo", "demo1234");
    launch();
    HXAAppManager::sharedInstance()->processHeadJsonData(service().control().document());
    runUntilIdle();
  }
  std::shared_ptr<HXAPlayViewController> player() { return HXAAppManager::sharedInstance()->playViewController(); }
  std::shared_ptr<HXATabBarPlayView> mini() { return HXAAppManager::sharedInstance()->tabBarPlayView(); }
  std::shared_ptr<plat::FakeEngine> fakeEngine() { return media.engines->current(); }

  // Plays a chapter through the player (as a screen that plays does) on the fake engine.
  void playOnFake(const std::string& albumId, std::int64_t index, bool history = false) {
    player()->play(album(albumId, "山海异闻录"), chapter(albumId, index), history);
    ASSERT_TRUE(advanceUntil([&] { return player()->getIsPlaying(); }, 5)) << "chapter " << index << " does not play";
  }
  HXADBAlbumChaptersModel::Ptr storedChapter(const std::string& albumId, std::int64_t index) {
    auto rows = plat::store::ObjectStore::shared().findAs<HXADBAlbumChaptersModel>(
        {"where BG_album_id = ? and BG_chapter_id = ?", {albumId, std::stoll(albumId) * 1000 + index + 500}});
    return rows && !rows->empty() ? rows->front() : nullptr;
  }

  plat::FakeMedia media;
};

}  // namespace player_app_test
