#pragma once
// The album page: a header (blurred cover, cover, title, subscribe button, four action buttons,
// the information block with the synopsis) above the album's chapter list, with skeleton
// placeholders while the service answers. Opened with an album id by the cards, rows, search,
// the lists and the player; plays chapters through the one player controller, subscribes,
// filters and downloads. Its state and decisions live in HXAAlbumPageModel.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "HXAAlbumPageModel.h"
#include "HXABaseViewController.h"
#include "plat/kits/alert_sheet.h"
#include "plat/notification.h"
#include "plat/ui/table_view.h"

class HXAAlbumChapterCell;

// A row button that carries the row's chapter and row number (the play and download buttons).
class HXAAlbumRowButton : public plat::ui::Button {
 public:
  std::string className() const override { return "HXAAlbumRowButton"; }
  static std::shared_ptr<HXAAlbumRowButton> create() { return std::make_shared<HXAAlbumRowButton>(); }
  std::shared_ptr<HXAAlbumChapterItemModel> chapter;
  std::optional<std::int64_t> indexRow;
};

class HXAAlbumViewController : public HXABaseViewController,
                               public plat::ui::TableViewDataSource,
                               public plat::ui::TableViewDelegate {
 public:
  // View tags of a chapter row.
  enum RowTag : std::int64_t {
    kTextContainerTag = 1000, kCoverTag = 1001, kTitleTag = 1002, kLengthTag = 1003, kDownloadButtonTag = 1004,
    kSeparatorTag = 1005, kCoverShadeTag = 1006, kPlayButtonTag = 1007, kDownloadAreaTag = 1008, kClockTag = 1009,
  };
  // Placeholder tags of a skeleton row (2005 is its separator).
  static constexpr std::int64_t kSkeletonFirstTag = 2001;
  static constexpr double kRowHeight = 72;
  static constexpr int kSkeletonRows = 10;
  // Reuse identifiers of the chapter and skeleton rows.
  static constexpr const char* kChapterCellId = "ChapterCell";
  static constexpr const char* kSkeletonCellId = "SkeletonCell";
  static constexpr const char* kChapterPlayNotification = "player_chapter_play";

  // initWithAlbumId:
  static std::shared_ptr<HXAAlbumViewController> initWithAlbumId(const std::string& albumId);
  explicit HXAAlbumViewController(std::string albumId) : model_(std::move(albumId)) {}
  std::string className() const override { return "HXAAlbumViewController"; }

  const std::string& album_id_s() const { return model_.album_id; }
  // Stored only; nothing reads it back.
  void setJump_index(long index) { jump_index_ = index; }
  long jump_index() const { return jump_index_; }
  // Scrolls the row of that chapter index to the top (animated); nothing for a negative index
  // or one that no row shows.
  void jumpTo(long index);

  // Screen hooks.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  // Table.
  std::int64_t numberOfRowsInSection(plat::ui::TableView&, std::int64_t section) override;
  plat::ui::TableViewCellPtr cellForRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath) override {
    return kRowHeight;
  }
  bool shouldHighlightRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath indexPath) override;
  void scrollViewDidScroll(plat::ui::ScrollView& scrollView) override;

  // State (tests read it; the page's views draw from it).
  const HXAAlbumPageModel& model() const { return model_; }
  const plat::ui::TableViewPtr& tableView() const { return tableView_; }
  const plat::ui::ViewPtr& floatingHeaderView() const { return floatingHeaderView_; }
  const plat::ui::ViewPtr& infoHeaderView() const { return infoHeaderView_; }
  const plat::ui::ViewPtr& navBarBackgroundView() const { return navBarBackgroundView_; }
  const plat::ui::LabelPtr& navTitleLabel() const { return navTitleLabel_; }
  const plat::ui::ButtonPtr& backBtn() const { return backBtn_; }
  plat::ui::ButtonPtr subscribeBtn() const { return subscribeBtn_.lock(); }
  plat::ui::ButtonPtr sortButton() const { return sortButton_.lock(); }
  // The info block's height of the current header form.
  double infoHeight() const { return infoHeight_; }

  // Actions (the views' targets).
  void backAction();
  void subscribeAction();
  void actionButtonClicked(const plat::ui::ButtonPtr& button);
  void showDetailAction();
  void showSelectEpisodesAction();
  void toggleSortAction();
  void feedback();
  void playButtonClicked(const std::shared_ptr<HXAAlbumRowButton>& button);
  void downloadButtonClicked(const std::shared_ptr<HXAAlbumRowButton>& button);
  // The reward sheet; nothing opens it.
  void showRewardAction();

  // List.
  void updateChaptersSortWithBatchLoading(bool batchLoading, bool scrollToLast);
  void updateChaptersSort(bool) { updateChaptersSortWithBatchLoading(false, false); }
  void scrollToLastPlayedChapter();
  std::optional<std::size_t> findRowIndexForChapterIndex(std::int64_t chapterIndex) const {
    return model_.findRowIndexForChapterIndex(chapterIndex);
  }
  void reloadCellAtRow(std::int64_t row);

 private:
  // Building and loading.
  void setupUI();
  void setupHeaderView();
  void installHeaderContainer(double infoHeight);
  void fixTableHeaderViewLayout();
  void loadData();
  void loadAlbumChapters();
  void loadAlbumSubscribeStatus();
  void updateHeaderView();
  void showSkeletonHeader();
  plat::ui::TableViewCellPtr skeletonCellForTableView(plat::ui::TableView& table, plat::ui::IndexPath indexPath);
  static void addShimmerAnimation(const plat::ui::ViewPtr& view);
  plat::ui::LabelPtr createInfoLabel(const std::string& text, plat::ui::Rect frame, plat::ui::TextAlignment alignment);
  void applyThemeToChrome();
  void retitleSubscribeButton();
  void retitleSortButton();
  double statusBarHeight() const;

  // Rows.
  void configureChapterCell(HXAAlbumChapterCell& cell, std::size_t row);
  void updateChapterPlayed(const plat::Notification& note);
  void playChapter(const std::shared_ptr<HXAAlbumChapterItemModel>& chapter, std::int64_t row);
  // The album for playing or downloading; none (after toasting why, when known) without one.
  std::shared_ptr<HXAAlbumModel> albumForActionOrExplain();
  void showList(HXAAlbumPageModel::Chapters chapters);

  // Filter sheet.
  plat::ui::ViewPtr createOptionView(const std::string& titles, std::int64_t tag);
  void optionButtonClicked(const plat::ui::ButtonPtr& button);
  void restoreFilterButtonStates(const plat::ui::ViewPtr& content);
  void showAlertDialog(const std::string& message);

  // Downloads.
  void pushLogin();
  void resetDownloadButton(const std::shared_ptr<HXAAlbumRowButton>& button);

  HXAAlbumPageModel model_;
  long jump_index_ = 0;
  double navHeight_ = HXAAlbumPageModel::kNavHeight;
  double topContentHeight_ = HXAAlbumPageModel::kTopContentHeight;
  double infoHeight_ = 400;

  plat::ui::TableViewPtr tableView_;
  plat::ui::ViewPtr floatingHeaderView_, infoHeaderView_, navBarBackgroundView_;
  plat::ui::ButtonPtr backBtn_;
  plat::ui::LabelPtr navTitleLabel_;
  std::weak_ptr<plat::ui::Button> subscribeBtn_, sortButton_;
  std::shared_ptr<plat::kits::AlertSheet> filterSheet_;
};
