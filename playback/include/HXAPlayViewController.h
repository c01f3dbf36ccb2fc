#pragma once
// The one player of the app: the full-screen playing screen and, at the same time, the owner of
// the media engine, of the current album and chapter and of the rows playback is recorded in.
// The app manager makes it on first request and keeps it for the life of the process; every
// screen that plays asks for this same controller, starts a chapter on it and pushes it.
//
// The playback logic (engine, rows, sources, events, positions, transport, remote commands and
// the audio session) lives in HXAPlayerCore, which this controller owns and forwards to; the
// core reports view state, toasts and shell calls back through HXAPlayerCoreHost.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BHPlayView.h"
#include "HXABaseViewController.h"
#include "HXAPlayControlViewController.h"
#include "HXAPlayerCore.h"
#include "HXASleepViewController.h"
#include "plat/kits/alert_sheet.h"
#include "plat/media_engine.h"
#include "plat/ui/table_view.h"

class HXAAlbumModel;
class HXAAlbumChapterItemModel;
class HXADBAlbumModel;
class HXADBAlbumChaptersModel;
class HXATabBarPlayView;

class HXAPlayViewController : public HXABaseViewController,
                              public BHPlayViewDelegate,
                              public HXAPlayerCoreHost,
                              public HXASleepViewControllerDelegate,
                              public HXAPlayControlViewControllerDelegate,
                              public plat::ui::TableViewDataSource,
                              public plat::ui::TableViewDelegate {
 public:
  // The chapter-list sheet's table and its cells.
  static constexpr std::int64_t kChapterListTag = 9999;
  static constexpr const char* kChapterListCell = "ChapterListCell";
  static constexpr std::int64_t kCoverTag = 2001, kDimTag = 2006, kPlayButtonTag = 2007, kTitleTag = 2002,
                                kDurationTag = 2003, kSeparatorTag = 2005;
  // The sheet opens at the top and scrolls to the current chapter this long after.
  static constexpr double kChapterListScrollDelay = 0.3;
  // Posted after the favourite button changed the current chapter's favourite state.
  static constexpr const char* kCollectNotification = "player_collect";

  // Posted when a prepared chapter is recorded as played; object = the controller, userInfo
  // "album_id" (text) and "indexRow" (the row handed in by setListIndexRow).
  static constexpr const char* kChapterPlayNotification = HXAPlayerCore::kChapterPlayNotification;

  // Makes the controller with its engine, audio session and remote commands; the screen's
  // view is built when first used (playView).
  static std::shared_ptr<HXAPlayViewController> create();
  HXAPlayViewController();
  ~HXAPlayViewController() override;
  std::string className() const override { return "HXAPlayViewController"; }

  // ---- what other screens call ----
  // Starts a chapter (a resume at the stored position when isHistoryPlay). The caller pushes
  // the controller afterwards.
  void play(const std::shared_ptr<HXAAlbumModel>& album, const std::shared_ptr<HXAAlbumChapterItemModel>& chapter,
            bool isHistoryPlay);
  // Opened from the album page's chapter list (the list button goes back to the page).
  void setIsListPush(bool listPush) { isListPush_ = listPush; }
  bool isListPush() const { return isListPush_; }
  // The row echoed as "indexRow" in the chapter-play notification.
  void setListIndexRow(int row) { core_->setListIndexRow(row); }
  int listIndexRow() const { return core_->listIndexRow(); }
  // Open the chapter list 0.3 s after the screen next appears.
  void setShowListNow(bool show) { showListNow_ = show; }
  bool showListNow() const { return showListNow_; }
  // A settings or sleep-timer screen is pushed over the player: the mini player stays hidden.
  void setShowControlVC(bool show) { showControlVC_ = show; }
  bool showControlVC() const { return showControlVC_; }

  // The current album (none before the first chapter), its id and the chapter's index.
  std::shared_ptr<HXAAlbumModel> albumModel_s() const { return core_->album(); }
  std::string album_id_s() const { return core_->album_id_s(); }
  std::int64_t playIndex_s() const { return core_->playIndex_s(); }
  // Whether the current chapter was started from the play history (resumes at its position).
  bool isHistoryPlay() const { return core_->isHistoryPlay(); }
  bool getIsPlaying() const { return core_->isPlaying(); }
  // The engine, made with all its settings when there is none.
  plat::MediaEnginePtr player() { return core_->player(); }

  // Transport.
  void playAction() { core_->playAction(); }
  void playerPause() { core_->playerPause(); }
  void playerResume() { core_->playerResume(); }
  void playerNext() { core_->playerNext(); }
  void playerLast() { core_->playerLast(); }
  void playerSeek(std::int64_t ms) { core_->playerSeek(ms); }

  // Saves the current album and chapter rows (termination).
  void saveDbAlbumAndChapter() { core_->saveDbAlbumAndChapter(); }
  // Re-reads the album row and applies its volume, rate, intro and outro (no row before a play).
  void loadDBAlbum() { core_->loadDBAlbum(); }
  // Prepares the engine with an empty source, so that it exists with all its settings.
  void playTest() { core_->playTest(); }
  // The download folder (Documents/"dche"), made when missing.
  std::string createDownloadCachePath() { return core_->createDownloadCachePath(); }
  std::string createPlayerCachePath() { return core_->createPlayerCachePath(); }
  // Removes the engine's cache folder (pausing and marking a retry while playing) or the
  // download folder.
  void cleanPlayCache() { core_->cleanPlayCache(); }
  void cleanDownloadCache() { core_->cleanDownloadCache(); }

  // Favourite state of the current chapter (row, mini player).
  void saveAlbumChapterFollow(bool follow) { core_->saveAlbumChapterFollow(follow); }
  // The chapter list of the current album, loaded when `then` needs it.
  void loadAllChaptersIfNeed(std::function<void()> then) { core_->loadAllChaptersIfNeed(std::move(then)); }
  const std::vector<std::shared_ptr<HXAAlbumChapterItemModel>>* allChapters() const { return core_->allChapters(); }
  std::shared_ptr<HXADBAlbumModel> dbAlbum() const { return core_->dbAlbum(); }
  std::shared_ptr<HXADBAlbumChaptersModel> dbPlayChapter() const { return core_->dbPlayChapter(); }

  // ---- the view and the logic ----
  // The screen's view, built at its first use (the screen shown, a chapter started, or this
  // call): a launch with a play history makes the player for the mini player without building
  // its full screen. A view built later takes the player's state from the core.
  const std::shared_ptr<BHPlayView>& playView();
  bool isPlayViewBuilt() const { return playView_ != nullptr; }
  // The mini player (the app manager's), fetched on first use and kept.
  std::shared_ptr<HXATabBarPlayView> tabBarPlayView();
  const std::shared_ptr<HXAPlayerCore>& core() const { return core_; }

  // Screen appearance.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void updateThemeColors() override;
  // The side buttons and a shown sleep reminder in the new language.
  void updateLanguageText() override;

  // ---- BHPlayViewDelegate ----
  void navBack(const plat::ObjectPtr& sender) override;
  void play(const plat::ObjectPtr& sender) override;
  void next(const plat::ObjectPtr& sender) override;
  void last(const plat::ObjectPtr& sender) override;
  void sliderTouchDown(double value) override { core_->sliderTouchDown(value); }
  void sliderTouchUp(double value) override { core_->sliderTouchUp(value); }
  void sliderProgressChange(double value) override { (void)value; }
  void addTime(const plat::ObjectPtr& sender) override;
  void removeTime(const plat::ObjectPtr& sender) override;

  // ---- favourite, share, chapter list, settings and sleep timer ----
  void collect(const plat::ObjectPtr& sender) override;
  void shareMore(const plat::ObjectPtr& sender) override;
  void list(const plat::ObjectPtr& sender) override;
  void navMore(const plat::ObjectPtr& sender) override;
  void clock(const plat::ObjectPtr& sender) override;
  void checkAd();
  void seeVideoAdDone();
  void controlAction();
  void sleepAction();
  // The play-settings screen (made once, given the current album row at every access) and the
  // sleep-timer screen (made once).
  const std::shared_ptr<HXAPlayControlViewController>& controlVC();
  const std::shared_ptr<HXASleepViewController>& sleepVC();
  bool hasSleepVC() const { return sleepVC_ != nullptr; }
  std::int64_t controlType() const { return controlType_; }
  // The ad slot, run when the screen has come into view and after its play button resumes and
  // its next, previous and ±15 s buttons; nothing while the screen is not in view.
  void adControl();
  // The chapter-list sheet (the one on screen, when open).
  void showChapterListActionSheet();
  void scrollChapterListToCurrentChapter(const std::shared_ptr<plat::ui::TableView>& table);
  std::shared_ptr<plat::kits::AlertSheet> chapterSheet() const { return chapterSheet_.lock(); }
  void chapterListPlayButtonClicked(const plat::ui::ButtonPtr& button);
  void showAlbumVC();
  void tabBarPlayViewPushVC();
  void requestAd();
  void loadVideoAd() {}
  // Opens the chapter list when the screen was asked to (setShowListNow), 0.3 s after it appeared.
  void showListIfAsked();

  // HXAPlayControlViewControllerDelegate
  void selectSpeed(double speed) override;
  void selectVolume(double volume) override;
  void saveConfig() override;
  // HXASleepViewControllerDelegate
  void timeDone() override;
  void sleepTimerDidStart(const std::string& text) override;
  void sleepTimerDidCancel() override;
  // The chapter-list table (any other table has no rows).
  std::int64_t numberOfRowsInSection(plat::ui::TableView& table, std::int64_t section) override;
  plat::ui::TableViewCellPtr cellForRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath indexPath) override;

  // ---- HXAPlayerCoreHost ----
  void coreSetIsLoad(bool loading) override;
  void coreSetIsPlay(bool playing) override;
  void coreSetIsBuffering(bool buffering) override;
  void coreSetTotalTime(double ms) override;
  void coreSetCurrentTime(double ms) override;
  void coreSetLoadProgress(double progress) override;
  void coreShowRows(const std::shared_ptr<HXADBAlbumModel>& album,
                    const std::shared_ptr<HXADBAlbumChaptersModel>& chapter) override;
  void coreHideSleepReminder() override;
  void coreMiniSetRows(const std::shared_ptr<HXADBAlbumModel>& album,
                       const std::shared_ptr<HXADBAlbumChaptersModel>& chapter) override;
  void coreMiniSetIsFavorite(bool favorite) override;
  void coreMiniSetIsPlaying(bool playing) override;
  void coreShowMsg(const std::string& text) override;
  void coreCheckVersion(bool showMsg) override;
  void coreEnsureTabBarPlayViewVisible() override;
  std::optional<int> coreSleepPartType() override;

 private:
  // Lets the pre-roll in the slot go on while its landing page covers this screen.
  void keepAdUnderLandingPage(const plat::ui::ViewControllerPtr& page);
  // Builds the screen's view once and brings it to the core's state.
  void setupPlayView();

  std::shared_ptr<HXAPlayerCore> core_;
  std::shared_ptr<BHPlayView> playView_;
  // The last buffering state the core reported (the core keeps the others), for a view built
  // after it.
  bool isBuffering_ = false;
  std::shared_ptr<HXATabBarPlayView> tabBarPlayView_;
  bool isListPush_ = false;
  bool showListNow_ = false;
  bool showControlVC_ = false;
  std::int64_t controlType_ = 0;
  std::shared_ptr<HXAPlayControlViewController> controlVC_;
  std::shared_ptr<HXASleepViewController> sleepVC_;
  // The open sheet; it lives while presented and goes with its dismissal.
  std::weak_ptr<plat::kits::AlertSheet> chapterSheet_;
  // The theme the sheet's rows are drawn in: read when it opens and when the theme changes.
  bool chapterListDark_ = false;
  // The cover every row of the sheet shows, once one row has loaded it: its address and image.
  std::pair<std::string, plat::ui::ImagePtr> chapterListCover_;
  // The sheet's rows: those made for (or handed to) the newest sheet's table, and those of an
  // earlier sheet whose table is gone, which the next table takes before it makes new ones.
  std::weak_ptr<plat::ui::TableView> chapterListTable_;
  std::vector<plat::ui::TableViewCellPtr> chapterListRows_, chapterListSpareRows_;
};
