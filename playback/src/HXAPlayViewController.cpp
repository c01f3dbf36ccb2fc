#include "HXAPlayViewController.h"

#include "HXAAppManager.h"
#include "HXAScreens.h"
#include "HXATabBarPlayView.h"
#include "HXAThemeManager.h"
#include "plat/context.h"
#include "plat/kits/alert_sheet.h"
#include "plat/ui/ui.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/models/models.h"

std::shared_ptr<HXAPlayViewController> HXAPlayViewController::create() {
  auto controller = std::make_shared<HXAPlayViewController>();
  controller->core_ = HXAPlayerCore::create(controller, controller.get());
  controller->view();
  // The player covers the whole screen: its control bar must not sit under the tab bar.
  controller->setHidesBottomBarWhenPushed(true);
  return controller;
}

HXAPlayViewController::HXAPlayViewController() = default;
HXAPlayViewController::~HXAPlayViewController() = default;

void HXAPlayViewController::setupPlayView() {
  if (playView_) return;
  playView_ = BHPlayView::initWithFrame(view()->bounds());
  playView_->setDelegate(sharedAs<HXAPlayViewController>());
  view()->addSubview(playView_);
  // What the core reported before the view existed: the rows, the times, the buffered share and
  // the transport state. A fresh view already shows the empty and stopped values.
  if (core_->dbAlbum() || core_->dbPlayChapter()) playView_->setAlbumModel(core_->dbAlbum(), core_->dbPlayChapter());
  if (core_->duration() > 0) playView_->setTotalTime(static_cast<double>(core_->duration()));
  if (core_->currentPosition() > 0) playView_->setCurrentTime(static_cast<double>(core_->currentPosition()));
  if (core_->loadProgress() > 0) playView_->setLoad_progress(core_->loadProgress());
  if (core_->isPlaying()) playView_->setIsPlay(true);
  if (core_->isLoading()) playView_->setIsLoad(true);
  if (isBuffering_) playView_->setIsBuffering(true);
}

const std::shared_ptr<BHPlayView>& HXAPlayViewController::playView() {
  setupPlayView();
  return playView_;
}

void HXAPlayViewController::play(const std::shared_ptr<HXAAlbumModel>& album,
                                 const std::shared_ptr<HXAAlbumChapterItemModel>& chapter, bool isHistoryPlay) {
  // A started chapter is about to be shown: the view follows it from the start.
  setupPlayView();
  core_->play(album, chapter, isHistoryPlay);
}

std::shared_ptr<HXATabBarPlayView> HXAPlayViewController::tabBarPlayView() {
  if (!tabBarPlayView_) tabBarPlayView_ = HXAAppManager::sharedInstance()->tabBarPlayView();
  return tabBarPlayView_;
}

// ---- appearance ----

void HXAPlayViewController::viewDidLoad() { HXABaseViewController::viewDidLoad(); }

void HXAPlayViewController::viewWillAppear(bool animated) {
  setupPlayView();
  HXABaseViewController::viewWillAppear(animated);
  // The view draws its own top bar.
  setNavBarHidden(true);
  tabBarPlayView()->setHidden(true);
  showControlVC_ = false;
  // The side buttons follow a language chosen while the player was away, all of them alike.
  playView()->updateLanguageText();
}

void HXAPlayViewController::viewDidAppear(bool animated) {
  HXABaseViewController::viewDidAppear(animated);
  tabBarPlayView()->setHidden(true);
  core_->loadDBAlbum();
  adControl();
  showListIfAsked();
}

void HXAPlayViewController::viewDidDisappear(bool animated) {
  HXABaseViewController::viewDidDisappear(animated);
  if (!showControlVC_ && tabBarPlayView()->superview()) tabBarPlayView()->setHidden(false);
  // A pre-roll ends with the screen that shows it: its sound would go on with nothing on screen
  // to skip or close it. Coming back into view runs the slot again. The one exception is the
  // in-app landing page a tap on the ad pushed over this screen: the ad goes on under it.
  if (!playView_ || !playView_->customAdView()) return;
  auto page = playView_->customAdLandingPage();
  auto nav = navigationController();
  if (page && nav && nav->topViewController() == page) {
    keepAdUnderLandingPage(page);
  } else {
    playView_->removeCustomAd();
  }
}

void HXAPlayViewController::keepAdUnderLandingPage(const plat::ui::ViewControllerPtr& page) {
  // The ad ends as soon as any other screen comes into view: this one again (whose slot then
  // runs), or whatever replaced or covered the landing page. Screens announce their appearance
  // as themselves (the base controller).
  auto& center = plat::Context::current().notifications();
  center.removeObserverOwner(this, kViewControllerDidAppearNotification);
  const void* pageId = std::dynamic_pointer_cast<HXABaseViewController>(page).get();
  std::weak_ptr<plat::ui::View> ad = playView_->customAdView();
  std::weak_ptr<HXAPlayViewController> weak = sharedAs<HXAPlayViewController>();
  center.addObserver(sharedAs<HXAPlayViewController>(), kViewControllerDidAppearNotification, nullptr,
                     [weak, ad, pageId](const plat::Notification& n) {
                       if (pageId && n.object == pageId) return;
                       auto self = weak.lock();
                       if (!self) return;
                       plat::Context::current().notifications().removeObserverOwner(
                           self.get(), kViewControllerDidAppearNotification);
                       auto shown = ad.lock();
                       if (shown && self->playView_ && self->playView_->customAdView() == shown)
                         self->playView_->removeCustomAd();
                     });
}

void HXAPlayViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  if (playView_) playView_->updateThemeColors();
  // An open chapter sheet redraws its rows in the new theme.
  if (auto sheet = chapterSheet(); sheet && sheet->isViewLoaded()) {
    chapterListDark_ = HXAThemeManager::sharedManager()->isDarkMode();
    if (auto table = std::dynamic_pointer_cast<plat::ui::TableView>(sheet->view()->viewWithTag(kChapterListTag)))
      table->reloadData();
  }
}

void HXAPlayViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  if (!playView_) return;
  playView_->updateLanguageText();
  // The reminder names the running option; its text is made again from the option.
  if (playView_->isSleepReminderShown() && sleepVC_ && sleepVC_->timer()->isRunning())
    playView_->showSleepReminder(sleepVC_->timer()->startedText(sleepVC_->timer()->sleepModel()));
}

// ---- the view's actions ----

void HXAPlayViewController::navBack(const plat::ObjectPtr& /*sender*/) {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void HXAPlayViewController::play(const plat::ObjectPtr& /*sender*/) {
  // Only a resume runs the ad slot: not a pause, nor the restart of a chapter whose engine
  // failed or was stopped by the sleep timer.
  const bool resumes = !core_->isNetWorkError() && !core_->isPlaying();
  core_->playAction();
  if (resumes) adControl();
}

void HXAPlayViewController::next(const plat::ObjectPtr& /*sender*/) {
  core_->playerNext();
  adControl();
}

void HXAPlayViewController::last(const plat::ObjectPtr& /*sender*/) {
  core_->playerLast();
  adControl();
}

void HXAPlayViewController::addTime(const plat::ObjectPtr& /*sender*/) {
  core_->addTime();
  adControl();
}

void HXAPlayViewController::removeTime(const plat::ObjectPtr& /*sender*/) {
  core_->removeTime();
  adControl();
}

// ---- what the core reports ----

// Without a view yet, the state stays with the core until the view is built.
void HXAPlayViewController::coreSetIsLoad(bool loading) {
  if (playView_) playView_->setIsLoad(loading);
}
void HXAPlayViewController::coreSetIsPlay(bool playing) {
  if (playView_) playView_->setIsPlay(playing);
}
void HXAPlayViewController::coreSetIsBuffering(bool buffering) {
  isBuffering_ = buffering;
  if (playView_) playView_->setIsBuffering(buffering);
}
void HXAPlayViewController::coreSetTotalTime(double ms) {
  if (playView_) playView_->setTotalTime(ms);
}
void HXAPlayViewController::coreSetCurrentTime(double ms) {
  if (playView_) playView_->setCurrentTime(ms);
}
void HXAPlayViewController::coreSetLoadProgress(double progress) {
  if (playView_) playView_->setLoad_progress(progress);
}

void HXAPlayViewController::coreShowRows(const std::shared_ptr<HXADBAlbumModel>& album,
                                         const std::shared_ptr<HXADBAlbumChaptersModel>& chapter) {
  if (playView_) playView_->setAlbumModel(album, chapter);
}

// A view not built yet shows no reminder, and is built without one.
void HXAPlayViewController::coreHideSleepReminder() {
  if (playView_) playView_->hideSleepReminder();
}

void HXAPlayViewController::coreMiniSetRows(const std::shared_ptr<HXADBAlbumModel>& album,
                                            const std::shared_ptr<HXADBAlbumChaptersModel>& chapter) {
  auto mini = tabBarPlayView();
  mini->setAlbum(album);
  mini->setChapter(chapter);
}

void HXAPlayViewController::coreMiniSetIsFavorite(bool favorite) { tabBarPlayView()->setIsFavorite(favorite); }
void HXAPlayViewController::coreMiniSetIsPlaying(bool playing) { tabBarPlayView()->setIsPlaying(playing); }
void HXAPlayViewController::coreShowMsg(const std::string& text) { showMsg(text); }
void HXAPlayViewController::coreCheckVersion(bool showMsg) {
  HXAAppManager::sharedInstance()->checkVersionWithShowMsg(showMsg);
}

void HXAPlayViewController::coreEnsureTabBarPlayViewVisible() {
  HXAScreens::current().placeMiniPlayer("play");
}

std::optional<int> HXAPlayViewController::coreSleepPartType() {
  if (!sleepVC_) return std::nullopt;
  // A re-prepare that only lands a slider seek in the cache file is not a new episode.
  if (core_->isSeekPrepare()) return 0;
  return static_cast<int>(sleepVC_->getCurrentSleepPartType());
}
