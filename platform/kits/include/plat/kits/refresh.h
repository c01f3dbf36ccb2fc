#pragma once
// Pull-to-refresh header and load-more footer for scroll views (tables, collections). Each
// lives as a subview of its scroll view and watches it: the header follows the pull above the
// top (idle → pulling past its height → refreshing on release, with the content held below
// it), the automatic footer starts loading when the user scrolls to the end of the content.
// One callback per refresh. Install with setHeader/setFooter; removable and re-installable.
//
// The kit's own state titles are worded in its titles language (setTitlesLanguage), which the
// app keeps equal to its own; titles an owner sets stay as set.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/scroll_view.h"

namespace plat::kits {

enum class RefreshState { Idle, Pulling, Refreshing, NoMoreData };

class RefreshComponent : public plat::ui::View, public plat::ui::ScrollViewObserver {
 public:
  using Callback = std::function<void()>;
  std::string className() const override { return "RefreshComponent"; }

  RefreshState state() const { return state_; }
  bool isRefreshing() const { return state_ == RefreshState::Refreshing; }
  // Runs once each time a refresh begins (on the next turn of the main queue).
  void setRefreshingBlock(Callback cb) { callback_ = std::move(cb); }
  // A target held weakly and its action (the action does not run once the target is gone).
  void setRefreshingTarget(const std::shared_ptr<plat::Object>& target, Callback action);
  virtual void beginRefreshing() = 0;
  virtual void endRefreshing() = 0;

  // Texts of the state label per state; the label shows the current state's text. A title set
  // here replaces the kit's own for that state, in every language.
  void setTitle(std::string title, RefreshState state);
  std::string titleForState(RefreshState state) const;
  const plat::ui::LabelPtr& stateLabel() const { return stateLabel_; }
  const std::shared_ptr<plat::ui::ActivityIndicator>& loadingView() const { return loading_; }
  std::shared_ptr<plat::ui::ScrollView> scrollView() const { return scroll_.lock(); }
  // How many refreshes began (tests).
  int refreshCount() const { return refreshes_; }
  // Installation (setHeader / setFooter use these).
  virtual void attach(const std::shared_ptr<plat::ui::ScrollView>& sv);
  virtual void detach();
  // The kit's own titles in the titles language, for the states whose owner set none (the
  // kit calls it when the language changes).
  void applyKitTitles();

 protected:
  RefreshComponent();
  void build();
  void setState(RefreshState s);
  virtual void stateChanged() {}
  // The kit's own title of a state in a language ("" for a state it does not title).
  virtual std::string kitTitle(RefreshState state, const std::string& language) const = 0;
  void fire();

  std::weak_ptr<plat::ui::ScrollView> scroll_;
  RefreshState state_ = RefreshState::Idle;
  plat::ui::LabelPtr stateLabel_;
  std::shared_ptr<plat::ui::ActivityIndicator> loading_;
  std::map<RefreshState, std::string> titles_;
  std::set<RefreshState> ownerTitles_;  // states whose title the owner set
  Callback callback_;
  std::optional<std::weak_ptr<plat::Object>> target_;
  int refreshes_ = 0;
};

// The standard header: arrow, state title, last-update time, spinner.
class RefreshHeader : public RefreshComponent {
 public:
  static constexpr double kHeight = 54;
  std::string className() const override { return "RefreshHeader"; }
  // headerWithRefreshingBlock:
  static std::shared_ptr<RefreshHeader> create(Callback callback = nullptr);
  // headerWithRefreshingTarget:refreshingAction:
  static std::shared_ptr<RefreshHeader> create(const std::shared_ptr<plat::Object>& target, Callback action);

  void beginRefreshing() override;
  void endRefreshing() override;
  // The share of the header's height pulled into view (0 at rest, 1 at the threshold).
  double pullingPercent() const { return percent_; }
  bool automaticallyChangeAlpha() const { return autoAlpha_; }
  void setAutomaticallyChangeAlpha(bool a);
  const plat::ui::ImageViewPtr& arrowView() const { return arrow_; }
  const plat::ui::LabelPtr& lastUpdatedTimeLabel() const { return timeLabel_; }
  void layoutSubviews() override;

  void scrollViewDidChangeOffset(plat::ui::ScrollView&) override;
  void scrollViewWillEndDragging(plat::ui::ScrollView&) override;
  void scrollViewDidChangeBounds(plat::ui::ScrollView&) override { setNeedsLayout(); }

 protected:
  void stateChanged() override;
  std::string kitTitle(RefreshState state, const std::string& language) const override;
  // The set-up create() gives a new header; subclasses made by their own factory call it first.
  void prepareHeader(Callback callback);

 private:
  plat::ui::ImageViewPtr arrow_;
  plat::ui::LabelPtr timeLabel_;
  double percent_ = 0, insetTop_ = 0;
  bool autoAlpha_ = false;
};

// The automatic footer: loads when the content end shows during a user scroll, or when the
// mouse wheel goes on down at the end (once each time the end is reached); no-more-data stops
// it until reset. Hidden, it takes no room and never triggers.
class RefreshFooter : public RefreshComponent {
 public:
  static constexpr double kHeight = 44;
  std::string className() const override { return "RefreshFooter"; }
  // footerWithRefreshingBlock:
  static std::shared_ptr<RefreshFooter> create(Callback callback = nullptr);
  static std::shared_ptr<RefreshFooter> create(const std::shared_ptr<plat::Object>& target, Callback action);

  void beginRefreshing() override;
  void endRefreshing() override;
  void endRefreshingWithNoMoreData();
  void resetNoMoreData();
  void setHidden(bool h) override;
  void layoutSubviews() override;

  void scrollViewDidChangeOffset(plat::ui::ScrollView&) override;
  void scrollViewDidChangeContentSize(plat::ui::ScrollView&) override;
  void scrollViewWillEndDragging(plat::ui::ScrollView&) override;
  bool scrollViewWheelDidGoPastEdge(plat::ui::ScrollView&, plat::ui::Point past) override;

 // Installation: the footer's room below the content (kit use).
  void place();
  void reserve(bool on);

 protected:
  std::string kitTitle(RefreshState state, const std::string& language) const override;
  // The set-up create() gives a new footer; subclasses made by their own factory call it first.
  void prepareFooter(Callback callback);

 private:
  bool reserved_ = false;
  // The wheel has asked for more at this reach of the end; cleared once the content leaves it.
  bool wheelSpent_ = false;
};

// The language of the kit's own titles in the current context: "zh-Hans", "zh-Hant" or "en"
// (English stands for any other). A context starts with the process locale's; a change
// re-titles every live header and footer of the context at once.
void setTitlesLanguage(const std::string& language);
std::string titlesLanguage();

// Installs a header or footer on the scroll view (replacing its previous one); none removes.
void setHeader(const std::shared_ptr<plat::ui::ScrollView>& scroll, const std::shared_ptr<RefreshHeader>& header);
void setFooter(const std::shared_ptr<plat::ui::ScrollView>& scroll, const std::shared_ptr<RefreshFooter>& footer);
std::shared_ptr<RefreshHeader> header(const std::shared_ptr<plat::ui::ScrollView>& scroll);
std::shared_ptr<RefreshFooter> footer(const std::shared_ptr<plat::ui::ScrollView>& scroll);

}  // namespace plat::kits
