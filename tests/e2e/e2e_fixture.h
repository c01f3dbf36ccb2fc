#pragma once
// The running app as a listener meets it: AppDelegate with the program's own platform services
// (HTTP client, image loader, reachability, libmpv with the null audio output, audio session,
// now playing, remote commands) against the stand-in service on loopback, a fresh home folder
// per test, the Robot acting through hit testing. libmpv plays in real time, so waits on audio
// use realUntil(); SIGTERM sent to the process ends the running app through its terminate
// event, as in the program, and relaunch() starts the next run on the same home folder.
#include <algorithm>
#include <csignal>
#include <memory>
#include <string>

#include <unistd.h>

#include "HXAAlbumViewController.h"
#include "HXAAppManager.h"
#include "HXAHomeContentPodcastViewController.h"
#include "HXALoginViewController.h"
#include "HXAPlayViewController.h"
#include "HXAPodcastRankLists.h"
#include "HXATabBarPlayView.h"
#include "VexoServices.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "plat/ui/ui.h"
#include "plat_test/scroll_robot.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"

namespace e2e_test {

class AppRoadTest : public vexo_test::AppServiceTest {
 public:
  static void SetUpTestSuite() {
    // Before the service's threads start, so that none of them takes the signal.
    watchTerminationSignals();
    AppServiceTest::SetUpTestSuite();
  }

 protected:
  // Audio plays this many times faster than real time (mpv's null output).
  static constexpr double kAudioSpeed = 2;

  void SetUp() override {
    AppServiceTest::SetUp();
    setServiceInstaller([](plat::Context& c) {
      vexo::ServiceOptions options;
      options.audioOutput = "null";
      options.mpvOptions.push_back({"ao-null-speed", std::to_string(kAudioSpeed)});
      options.mpris = false;         // the desktop's session bus is not the test's
      options.desktopAudio = false;  // nor its sound server and system bus
      vexo::installPlatformServices(c, options);
    });
  }

  static std::shared_ptr<HXAAppManager> manager() { return HXAAppManager::sharedInstance(); }
  std::shared_ptr<HXAPlayViewController> player() { return manager()->playViewController(); }
  std::shared_ptr<HXATabBarPlayView> mini() { return manager()->tabBarPlayView(); }
  std::shared_ptr<HXALoginViewController> loginScreen() const {
    return std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  }
  std::shared_ptr<HXAHomeContentPodcastViewController> feed() const {
    return std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
        robot().findController("HXAHomeContentPodcastViewController"));
  }
  std::shared_ptr<HXAAlbumViewController> albumPage() const {
    return std::dynamic_pointer_cast<HXAAlbumViewController>(robot().topController());
  }
  std::int64_t position() {
    auto core = player()->core();
    return core->currentEngine() ? core->currentEngine()->position() : -1;
  }

  // Puts the demo albums first in the feed's first list.
  void demoAlbumsFirst(std::vector<int> ids) {
    plat::Json list = plat::Json::array();
    for (int id : ids) list.push_back(id);
    service().control().setRankList("rank_recommend_novel", podcast_lists::kNovelListKeys[0], list);
  }

  // The home tab's feed, its first list shown, then a tap on the album's cell: the album page
  // on top (its chapters may still be loading), or none.
  std::shared_ptr<HXAAlbumViewController> tapAlbumInFeed(const std::string& albumId) {
    if (!robot().tapTab(0)) return nullptr;
    auto f = feed();
    if (!f || !waitFor([&] { return !f->tabVCs().empty() && !f->tabVCs()[0]->allData().empty(); })) return nullptr;
    auto tab = f->tabVCs()[0];
    const auto& data = tab->allData();
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i]->album_id != albumId) continue;
      auto ip = plat::ui::IndexPath::forItem(static_cast<std::int64_t>(i), 0);
      tab->collectionView()->scrollToItemAtIndexPath(ip, plat::ui::CollectionViewScrollPosition::CenteredVertically, false);
      tab->collectionView()->layoutIfNeeded();
      auto cell = tab->collectionView()->cellForItemAtIndexPath(ip);
      if (!cell || !robot().tap(cell)) return nullptr;
      robot().settle();
      return albumPage();
    }
    return nullptr;
  }
  // Waits until the page has its album and its chapter list has finished loading.
  bool pageLoaded(const std::shared_ptr<HXAAlbumViewController>& page) {
    return page && waitFor([&] { return page->model().album && !page->model().isLoadingChapters; });
  }
  // tapAlbumInFeed, then true once the page shows `rows` chapters.
  bool openFromFeed(const std::string& albumId, std::size_t rows) {
    auto page = tapAlbumInFeed(albumId);
    return pageLoaded(page) && waitFor([&] { return page->model().sortedchapters.size() == rows; });
  }

  // Taps a chapter's row on the album page (its text); the player is pushed.
  bool tapChapter(const std::shared_ptr<HXAAlbumViewController>& page, std::int64_t chapterIndex) {
    auto row = page->findRowIndexForChapterIndex(chapterIndex);
    if (!row) return false;
    auto ip = plat::ui::IndexPath::forRow(static_cast<std::int64_t>(*row), 0);
    page->tableView()->scrollToRowAtIndexPath(ip, plat::ui::TableViewScrollPosition::Middle, false);
    page->tableView()->layoutIfNeeded();
    auto cell = page->tableView()->cellForRowAtIndexPath(ip);
    if (!cell) return false;
    // The touch lands on the row's title inside the text box.
    robot().tap(cell->contentView()->viewWithTag(HXAAlbumViewController::kTextContainerTag));
    robot().settle();
    return robot().topController() == player();
  }

  // Drags the content down, finger by finger, until it rests at its top (no pull beyond it).
  void scrollToTop(const plat::ui::ScrollViewPtr& scroll) {
    for (int i = 0; i < 50; ++i) {
      double from = scroll->contentOffset().y + scroll->adjustedContentInset().top;
      if (from < 1) return;
      plat_test::dragScroll(robot(), scroll, std::min(from, 300.0));
      advance(0.5);
    }
  }

  // The row the player keeps for a chapter of an album (service numbering of chapter ids).
  static HXADBAlbumChaptersModel::Ptr chapterRow(const std::string& albumId, std::int64_t index) {
    auto rows = plat::store::ObjectStore::shared().findAs<HXADBAlbumChaptersModel>(
        {"where BG_album_id = ? and BG_chapter_id = ?", {albumId, std::stoll(albumId) * 1000 + index + 500}});
    return rows && !rows->empty() ? rows->front() : nullptr;
  }

  // SIGTERM to this process; the driver answers it with the terminate event.
  bool sendSigterm() {
    ::kill(::getpid(), SIGTERM);
    return realUntil([&] { return terminated(); }, 5);
  }
};

}  // namespace e2e_test
