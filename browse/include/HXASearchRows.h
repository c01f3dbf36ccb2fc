#pragma once
// The rows of the search screen's start page: the tag block of the history (HXATagView) and
// its table row, the card of one hot-ranking item with its rank badge, and the section header
// with a title and an optional delete button. The search screen makes them and passes them
// the theme; none of them observes notifications.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HXATopAlignedLabel.h"
#include "HXAWidgets.h"
#include "plat/json.h"
#include "plat/ui/controls.h"
#include "plat/ui/table_view.h"
#include "plat/ui/view.h"

class HXATagViewDelegate {
 public:
  virtual ~HXATagViewDelegate() = default;
  virtual void handleSelectTag(const std::string& /*title*/) {}
};

// Rounded tag buttons that wrap into lines: 10 pt margins and gaps, 33 pt high; the view's
// height follows (10 without tags, 53 for one line, 43 more per further line).
class HXATagView : public plat::ui::View {
 public:
  static constexpr double kMargin = 10, kTagHeight = 33, kExtraWidth = 35;
  static constexpr double kMeasureFontSize = 12, kTitleFontSize = 13;

  std::string className() const override { return "HXATagView"; }
  static std::shared_ptr<HXATagView> create(plat::ui::Rect frame = {});

  const std::vector<std::string>& arr() const { return arr_; }
  // Stores the tags and lays them out again.
  void setArr(std::vector<std::string> tags);
  void setDelegate(std::weak_ptr<HXATagViewDelegate> d) { delegate_ = std::move(d); }
  const std::vector<plat::ui::ButtonPtr>& tagButtons() const { return buttons_; }

  // The width of the text in the system font of that size.
  static double calculateString(const std::string& text, double fontSize);
  static void makeCornerRadius(double radius, const plat::ui::OptColor& borderColor, plat::ui::Layer& layer,
                               double borderWidth);
  void clickTo(const plat::ui::Button& tag);

 private:
  std::vector<std::string> arr_;
  std::vector<plat::ui::ButtonPtr> buttons_;
  std::weak_ptr<HXATagViewDelegate> delegate_;
};
using HXATagViewPtr = std::shared_ptr<HXATagView>;

// The history row: a clear cell whose tag view covers the whole content view.
class HXASearchTagTableViewCell : public HXABaseTableViewCell {
 public:
  std::string className() const override { return "HXASearchTagTableViewCell"; }
  // initWithStyle:reuseIdentifier:tags:
  static std::shared_ptr<HXASearchTagTableViewCell> create(plat::ui::TableViewCellStyle style,
                                                           const std::string& reuseIdentifier,
                                                           std::vector<std::string> tags);
  const std::vector<std::string>& searchTag() const { return searchTag_; }
  const HXATagViewPtr& tagView();
  void layoutSubviews() override;

 private:
  std::vector<std::string> searchTag_;
  HXATagViewPtr tagView_;
};

// One item of the hot ranking: rank badge, cover, title, author and status, info line.
class HXAHotSearchAlbumItemCell : public HXABaseTableViewCell {
 public:
  static constexpr double kRowHeight = 76;
  static constexpr const char* kOngoingHex = "#388D5A";
  static constexpr const char* kCompletedHex = "#5B96C5";

  std::string className() const override { return "HXAHotSearchAlbumItemCell"; }
  static std::shared_ptr<HXAHotSearchAlbumItemCell> create(
      plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::Default, std::string reuseIdentifier = {});
  void initWithStyle(plat::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;

  const plat::Json& itemData() const { return itemData_; }
  // Stores the item, applies the theme in force and shows it (a null item shows nothing).
  void setItemData(plat::Json item);
  std::int64_t rankNumber() const { return rankNumber_; }
  void setRankNumber(std::int64_t rank);
  // The badge colour of a rank: gold, silver, bronze, then the theme's grey.
  static plat::ui::Color rankColor(std::int64_t rank, bool dark);
  // Whether an item's "status" reads as ongoing (the number or text 1).
  static bool isOngoing(const plat::Json& item);
  // The info line: category, type (never "未分类"), episode count, joined with " · ".
  static std::string infoText(const plat::Json& item);

  double coverWidth() const { return coverWidth_; }
  double coverHeight() const { return coverHeight_; }
  const plat::ui::ViewPtr& cardBgView() const { return cardBgView_; }
  const plat::ui::LabelPtr& rankLabel() const { return rankLabel_; }
  const plat::ui::ImageViewPtr& coverImageView() const { return coverImageView_; }
  const HXATopAlignedLabelPtr& titleLabel() const { return titleLabel_; }
  const plat::ui::ViewPtr& infoContainer() const { return infoContainer_; }
  const plat::ui::LabelPtr& authorLabel() const { return authorLabel_; }
  const plat::ui::LabelPtr& statusLabel() const { return statusLabel_; }
  const plat::ui::LabelPtr& infoLabel() const { return infoLabel_; }

  void updateUI();
  void layoutSubviews() override;

 private:
  void applyTheme();
  void loadCover(const std::string& url);

  plat::Json itemData_;
  std::int64_t rankNumber_ = 0;
  double coverWidth_ = 45, coverHeight_ = 60;
  plat::ui::ViewPtr cardBgView_, infoContainer_;
  plat::ui::LabelPtr rankLabel_, authorLabel_, statusLabel_, infoLabel_;
  plat::ui::ImageViewPtr coverImageView_;
  HXATopAlignedLabelPtr titleLabel_;
};

// A section title at the left and, when asked for, the delete button at the right.
class HXASearchTableViewHeader : public plat::ui::TableViewHeaderFooterView {
 public:
  std::string className() const override { return "HXASearchTableViewHeader"; }
  static std::shared_ptr<HXASearchTableViewHeader> create(std::string reuseIdentifier = {});
  void initWithReuseIdentifier(const std::string& reuseIdentifier) override;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  bool useDelete() const { return useDelete_; }
  void setUseDelete(bool use);
  const HXALabelPtr& titleLabel() const { return titleLabel_; }
  const plat::ui::ButtonPtr& deleteBtn() const { return deleteBtn_; }
  void layoutSubviews() override;

 private:
  std::string title_;
  bool useDelete_ = false;
  HXALabelPtr titleLabel_;
  plat::ui::ButtonPtr deleteBtn_;
};
