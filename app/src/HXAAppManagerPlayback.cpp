// The app manager's player controller and mini player, the play-history queries and the mini
// player's taps. They live here, with the launch code, because they use the player's classes.
#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALoginViewController.h"
#include "HXAPlayViewController.h"
#include "HXARequestTool.h"
#include "HXATabBarPlayView.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "plat/ui/window.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/models/models.h"

namespace {

// The mini player's delegate: every tap goes on to the app manager.
class TabBarPlayViewForwarder : public HXATabBarPlayViewDelegate {
 public:
  explicit TabBarPlayViewForwarder(std::weak_ptr<HXAAppManager> manager) : manager_(std::move(manager)) {}
  void tabBarPlayViewDidTapPlayPause(HXATabBarPlayView& v) override {
    if (auto m = manager_.lock()) m->tabBarPlayViewDidTapPlayPause(v);
  }
  void tabBarPlayViewDidTapFavorite(HXATabBarPlayView& v) override {
    if (auto m = manager_.lock()) m->tabBarPlayViewDidTapFavorite(v);
  }
  void tabBarPlayViewDidTapList(HXATabBarPlayView& v) override {
    if (auto m = manager_.lock()) m->tabBarPlayViewDidTapList(v);
  }
  void tabBarPlayViewDidTap(HXATabBarPlayView& v) override {
    if (auto m = manager_.lock()) m->tabBarPlayViewDidTap(v);
  }

 private:
  std::weak_ptr<HXAAppManager> manager_;
};

}  // namespace

std::shared_ptr<HXAPlayViewController> HXAAppManager::playViewController() {
  if (!playViewController_) playViewController_ = HXAPlayViewController::create();
  return playViewController_;
}

std::shared_ptr<HXATabBarPlayView> HXAAppManager::tabBarPlayView() {
  if (tabBarPlayView_) return tabBarPlayView_;
  tabBarPlayView_ = HXATabBarPlayView::create();
  auto forwarder = std::make_shared<TabBarPlayViewForwarder>(weakAs<HXAAppManager>());
  tabBarPlayViewDelegate_ = forwarder;
  tabBarPlayView_->setDelegate(forwarder);
  auto latest = findLatestDBAlbum();
  if (!latest.empty()) {
    const auto& album = latest.front();
    tabBarPlayView_->setAlbum(album);
    if (album->album_id) {
      if (auto chapter = HXADBAlbumModel::getLatestPlayedChapterByAlbumId(album->album_id))
        tabBarPlayView_->setChapter(chapter);
    }
  }
  return tabBarPlayView_;
}

bool HXAAppManager::checkHasPlayHistory() {
  auto rows = plat::store::ObjectStore::shared().find(
      HXADBAlbumChaptersModel::storeSchema(),
      {"where BG_played = 1 and BG_title is not null and BG_title != '' and BG_chapter_id != 0 limit 1", {}});
  return rows && !rows->empty();
}

std::vector<std::shared_ptr<HXADBAlbumModel>> HXAAppManager::findLatestDBAlbum() {
  // The played albums, newest first, read a few at a time: the first one with a played chapter
  // is nearly always among the first rows, and a big library need not be read whole at launch.
  constexpr std::int64_t kPage = 8;
  for (std::int64_t offset = 0;; offset += kPage) {
    auto rows = plat::store::ObjectStore::shared().findAs<HXADBAlbumModel>(
        {"where BG_played = 1 AND (BG_album_id IS NOT NULL and BG_album_id != '') order by BG_bg_updateTime desc, "
         "rowid limit ? offset ?",
         {kPage, offset}});
    if (!rows) return {};
    for (const auto& row : *rows) {
      auto chapter = HXADBAlbumModel::getLatestPlayedChapterByAlbumId(row->album_id);
      if (chapter && chapter->title && !chapter->title->empty() && chapter->chapter_id != 0) return {row};
    }
    if (static_cast<std::int64_t>(rows->size()) < kPage) return {};
  }
}

void HXAAppManager::tabBarPlayViewDidTapPlayPause(HXATabBarPlayView& /*view*/) {
  auto player = playViewController();
  if (!player->albumModel_s()) {
    tabBarPlayViewPushVC("play");
    return;
  }
  // Pauses or starts the engine, or restarts a chapter whose engine failed or was dropped; the
  // mini player shows the engine's state as the controller reports it. The player screen's ad
  // slot is not run from here: that screen is not in view.
  player->playAction();
}

void HXAAppManager::tabBarPlayViewDidTapFavorite(HXATabBarPlayView& view) {
  if (!getUserInfo()) {
    showMsg(localized("profile.please_login"));
    auto login = HXALoginViewController::create();
    login->setShowBackButton(true);
    auto current = getCurrentVC();
    if (auto nav = current ? current->navigationController() : nullptr) nav->pushViewController(login, true);
    return;
  }
  auto player = playViewController();
  std::shared_ptr<HXADBAlbumModel> album = player->dbAlbum();
  std::shared_ptr<HXADBAlbumChaptersModel> chapter = player->dbPlayChapter();
  // With a chapter loaded the heart acts on what the mini player shows: the player's rows.
  bool loaded = player->albumModel_s() && album && chapter;
  if (!loaded) {
    auto latest = findLatestDBAlbum();
    if (latest.empty()) {
      showMsg(localized("common.pls_choose_album_to_play"));
      return;
    }
    album = latest.front();
    if (!album->album_id) return;
    chapter = HXADBAlbumModel::getLatestPlayedChapterByAlbumId(album->album_id);
    if (!chapter) return;
  }
  bool target = !view.isFavorite();
  auto hud = HXAProgressHUD::showLottieHUDAddedToAnimated(plat::ui::Application::shared().keyWindow(), true);
  auto self = sharedAs<HXAAppManager>();
  std::weak_ptr<HXATabBarPlayView> weakView = std::static_pointer_cast<HXATabBarPlayView>(view.shared_from_this());
  HXARequestTool::issueFavoriteChapter(
      album->album_id.value_or(""), plat::Json(std::to_string(chapter->index)), target,
      [self, hud, target, loaded, player, chapter, weakView](const plat::Json&) {
        if (hud) hud->hideAnimated(true);
        if (loaded && player->dbPlayChapter() && player->dbPlayChapter()->chapter_id == chapter->chapter_id) {
          player->saveAlbumChapterFollow(target);
          player->core()->insertDataToView();
        } else {
          // The stored row read afresh gets the mark (the row read before the request may come
          // from a file a restore has replaced meanwhile).
          chapter->follow = target;
          HXADBAlbumChaptersModel::updateColumns(chapter->album_id.value_or(""), chapter->chapter_id,
                                                 [target](HXADBAlbumChaptersModel& row) { row.follow = target; });
        }
        if (auto v = weakView.lock()) v->setIsFavorite(target);
        self->showMsg(self->localized(target ? "common.favorite_success" : "common.unfavorite_success"));
      },
      [self, hud, target](const std::string&, const std::string&) {
        if (hud) hud->hideAnimated(true);
        self->showMsg(plat::str::fmt("%@%@", self->localized(target ? "common.favorite" : "common.unfavorite"),
                                     self->localized("common.failed")));
      });
}

void HXAAppManager::tabBarPlayViewDidTapList(HXATabBarPlayView& /*view*/) { tabBarPlayViewPushVC("list"); }

void HXAAppManager::tabBarPlayViewDidTap(HXATabBarPlayView& /*view*/) { tabBarPlayViewPushVC("cell"); }

void HXAAppManager::tabBarPlayViewPushVC(const std::string& kind) {
  auto current = getCurrentVC();
  auto player = playViewController();
  player->setShowListNow(kind == "list");
  auto push = [current, player] {
    player->setIsListPush(false);
    if (auto nav = current ? current->navigationController() : nullptr) nav->pushViewController(player, true);
  };
  if (player->albumModel_s()) {
    push();
    return;
  }
  auto latest = findLatestDBAlbum();
  if (!latest.empty() && latest.front()->album_id) {
    const auto& album = latest.front();
    if (auto chapter = HXADBAlbumModel::getLatestPlayedChapterByAlbumId(album->album_id)) {
      player->setIsListPush(false);
      player->play(album->toAlbumModel(), chapter->toChapterItemModel(), true);
      push();
      return;
    }
  }
  // Nothing opens, so the list is not asked for the next opening either.
  player->setShowListNow(false);
  showMsg(localized("common.pls_choose_album_to_play"));
}
