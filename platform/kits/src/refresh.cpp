/*
 * Implements a pull-to-refresh header and a load-more footer that sit inside a scroll view, watch
 * its offset and drag events, and move between Idle, Pulling, Refreshing and NoMoreData. When a
 * refresh begins, the owner's callback runs on the main queue. Each context keeps a titles
 * language and a weak list of every built component, and changing the language re-titles the
 * living components without touching titles the owner set. The header enlarges the top inset while
 * it refreshes, and the footer reserves bottom inset while it is shown. setHeader and setFooter
 * keep one kit of each kind by detaching whatever findKit finds among the scroll view's subviews.
 */
#include "plat/kits/refresh.h"

#include <algorithm>
#include <vector>

#include "plat/context.h"
#include "plat/locale.h"
#include "plat/ui/runtime.h"

namespace plat::kits {

using namespace plat::ui;

namespace {

// The titles language of a context and its live headers and footers, on a window or not (a
// list below the top of a navigation stack shows the new titles when it comes back).
struct RefreshTitles {
  // Unset until it is first read or set; titlesLanguage then fills it from the process locale.
  std::optional<std::string> language;
  // Weak, so the list never keeps a component alive; expired entries are pruned on every language
  // change and every build.
  std::vector<std::weak_ptr<RefreshComponent>> live;
};

// The state belongs to the current context, so separate contexts keep separate languages and
// lists.
RefreshTitles& titlesState() { return plat::Context::current().state<RefreshTitles>(); }

// Collapses any language to one of the three that have kit titles: "fr" or "zh" becomes "en",
// while "zh-Hant" stays as it is.
std::string knownLanguage(const std::string& language) {
  return language == "zh-Hans" || language == "zh-Hant" ? language : "en";
}

}  // namespace

void setTitlesLanguage(const std::string& language) {
  auto& state = titlesState();
  const std::string known = knownLanguage(language);
  // The comparison runs after normalising, so switching between two unsupported languages (both
  // "en") re-titles nothing.
  if (state.language == known) return;
  state.language = known;
  std::erase_if(state.live, [](const auto& weak) { return weak.expired(); });
  // A copy: re-titling runs view code.
  std::vector<std::shared_ptr<RefreshComponent>> components;
  // Locking into strong pointers keeps each component alive through its own applyKitTitles, even
  // if that view code releases it.
  for (const auto& weak : state.live)
    if (auto c = weak.lock()) components.push_back(std::move(c));
  for (const auto& c : components) c->applyKitTitles();
}

std::string titlesLanguage() {
  auto& state = titlesState();
  // Resolved lazily on first read, so a context that never calls setTitlesLanguage still follows
  // its process locale.
  if (!state.language) state.language = knownLanguage(plat::languageForLocale(plat::processLocale()));
  return *state.language;
}

// Component ------------------------------------------------------------------------------------------

RefreshComponent::RefreshComponent() { setBackgroundColor(Color::clear()); }

// Refills titles_ from kitTitle for every state except those the owner set through setTitle. An
// empty kit title, such as the header's NoMoreData, leaves the existing entry in place. The label
// is then refreshed for the current state.
void RefreshComponent::applyKitTitles() {
  const std::string language = titlesLanguage();
  for (RefreshState s :
       {RefreshState::Idle, RefreshState::Pulling, RefreshState::Refreshing, RefreshState::NoMoreData}) {
    if (ownerTitles_.count(s)) continue;
    std::string title = kitTitle(s, language);
    if (!title.empty()) titles_[s] = std::move(title);
  }
  if (stateLabel_) stateLabel_->setText(titleForState(state_));
  setNeedsLayout();
}

// Registers the component for re-titling and creates the shared label and indicator. Both
// subclasses call this first from their prepare step, and because it uses shared_from_this, the
// object must already be owned by a shared_ptr.
void RefreshComponent::build() {
  auto& live = titlesState().live;
  std::erase_if(live, [](const auto& weak) { return weak.expired(); });
  live.push_back(std::static_pointer_cast<RefreshComponent>(shared_from_this()));
  stateLabel_ = Label::create();
  stateLabel_->setFont(Font::bold(14));
  stateLabel_->setTextColor(Color::rgb255(90, 90, 90));
  stateLabel_->setTextAlignment(TextAlignment::Center);
  loading_ = ActivityIndicator::create(ActivityIndicatorStyle::Gray);
  addSubview(stateLabel_);
  addSubview(loading_);
  setAutoresizingMask(Autoresizing::FlexibleWidth);
}

// The target is only consulted in fire: once target_ reports expired, the callback is skipped.
void RefreshComponent::setRefreshingTarget(const std::shared_ptr<plat::Object>& target, Callback action) {
  target_ = target;
  callback_ = std::move(action);
}

// Marking the state as owner-titled stops later language changes from overwriting this title.
void RefreshComponent::setTitle(std::string title, RefreshState state) {
  ownerTitles_.insert(state);
  titles_[state] = std::move(title);
  if (state == state_ && stateLabel_) stateLabel_->setText(titles_[state]);
}

std::string RefreshComponent::titleForState(RefreshState state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::string() : it->second;
}

// Updates the label and indicator, then runs the subclass hook, then requests layout. Layout comes
// last because the header positions its arrow from the label's current text width.
void RefreshComponent::setState(RefreshState s) {
  state_ = s;
  if (stateLabel_) stateLabel_->setText(titleForState(s));
  if (loading_) {
    if (s == RefreshState::Refreshing) loading_->startAnimating();
    else loading_->stopAnimating();
  }
  stateChanged();
  setNeedsLayout();
}

// The callback is deferred to a later main-queue turn, so it runs after the state and inset
// changes have finished. The weak capture means a component released in the meantime is not
// called.
void RefreshComponent::fire() {
  ++refreshes_;
  std::weak_ptr<RefreshComponent> weak = std::static_pointer_cast<RefreshComponent>(shared_from_this());
  plat::Context::current().dispatcher().main().async([weak] {
    auto self = weak.lock();
    if (!self || !self->callback_) return;
    if (self->target_ && self->target_->expired()) return;
    // The callback is copied before the call, so it may replace callback_ without destroying the
    // function that is running.
    auto cb = self->callback_;
    cb();
  });
}

// findKit searches the scroll view's subviews, so adding the component here is what makes it
// discoverable.
void RefreshComponent::attach(const std::shared_ptr<ScrollView>& sv) {
  scroll_ = sv;
  sv->addSubview(std::static_pointer_cast<View>(shared_from_this()));
  sv->addObserver(std::dynamic_pointer_cast<ScrollViewObserver>(shared_from_this()));
}

// On a component that was never attached, scroll_ is empty and only removeFromSuperview runs.
void RefreshComponent::detach() {
  if (auto sv = scroll_.lock()) sv->removeObserver(this);
  removeFromSuperview();
  scroll_.reset();
}

// Header -----------------------------------------------------------------------------------------------

std::shared_ptr<RefreshHeader> RefreshHeader::create(Callback callback) {
  // make_shared must come before prepareHeader because build relies on shared_from_this.
  auto h = std::make_shared<RefreshHeader>();
  h->prepareHeader(std::move(callback));
  return h;
}

void RefreshHeader::prepareHeader(Callback callback) {
  build();
  arrow_ = ImageView::create();
  timeLabel_ = Label::create();
  timeLabel_->setFont(Font::bold(14));
  addSubview(arrow_);
  addSubview(timeLabel_);
  applyKitTitles();
  callback_ = std::move(callback);
  // The frame sits kHeight above the top of the content; the width is filled in at layout.
  setFrame({0, -kHeight, 0, kHeight});
}

std::shared_ptr<RefreshHeader> RefreshHeader::create(const std::shared_ptr<plat::Object>& target, Callback action) {
  // Created with no callback; the target variant supplies its own through setRefreshingTarget.
  auto h = create(nullptr);
  h->setRefreshingTarget(target, std::move(action));
  return h;
}

void RefreshHeader::setAutomaticallyChangeAlpha(bool a) {
  autoAlpha_ = a;
  // The alpha follows the pull fraction, clamped to the range 0 to 1, and is left alone while
  // refreshing.
  if (a && !isRefreshing()) setAlpha(std::clamp(percent_, 0.0, 1.0));
}

void RefreshHeader::layoutSubviews() {
  if (auto sv = scrollView()) setFrame({0, -kHeight, sv->bounds().width(), kHeight});
  Rect b = bounds();
  bool timeShown = timeLabel_ && !timeLabel_->isHidden();
  // The state label takes the top half when the time label is visible, and the full height
  // otherwise.
  stateLabel_->setFrame({0, 0, b.width(), timeShown ? b.height() / 2 : b.height()});
  if (timeShown) timeLabel_->setFrame({0, b.height() / 2, b.width(), b.height() / 2});
  double textWidth = Runtime::current().textMeasurer().width(stateLabel_->text(), stateLabel_->font());
  // The arrow and indicator sit 20 points left of the centred text. For example, with a width of
  // 320 and text 120 wide, x = 160 - 60 - 20 = 80, the arrow spans 65 to 80, and the indicator is
  // centred at 72.5.
  double x = b.width() / 2 - textWidth / 2 - 20;
  arrow_->setFrame({x - 15, b.height() / 2 - 20, 15, 40});
  arrow_->setHidden(state_ == RefreshState::Refreshing);
  loading_->setCenter({x - 7.5, b.height() / 2});
}

// An unknown language falls back to English. The header has no NoMoreData title, so it returns an
// empty string.
std::string RefreshHeader::kitTitle(RefreshState state, const std::string& language) const {
  struct Titles {
    const char *idle, *pulling, *refreshing;
  };
  static const std::map<std::string, Titles> kTitles = {
      {"zh-Hans", {"下拉可以刷新", "松开立即刷新", "正在为您刷新"}},
      {"zh-Hant", {"下拉可以重新整理", "鬆開立即重新整理", "正在為您重新整理"}},
      {"en", {"Pull down to refresh", "Release to refresh", "Refreshing..."}},
  };
  auto it = kTitles.find(language);
  const Titles& t = it == kTitles.end() ? kTitles.at("en") : it->second;
  switch (state) {
    case RefreshState::Idle: return t.idle;
    case RefreshState::Pulling: return t.pulling;
    case RefreshState::Refreshing: return t.refreshing;
    case RefreshState::NoMoreData: return "";
  }
  return "";
}

void RefreshHeader::stateChanged() {
  // The arrow points down while idle and up once pulled far enough.
  arrow_->setTransform(state_ == RefreshState::Pulling ? Transform::rotation(3.14159265358979323846) : Transform{});
}

void RefreshHeader::scrollViewDidChangeOffset(ScrollView& sv) {
  // While refreshing, the top inset includes kHeight, so returning early keeps the enlarged inset
  // from being recorded as insetTop_.
  if (state_ == RefreshState::Refreshing) return;
  insetTop_ = sv.contentInset().top;
  // pulled is the distance past the resting top. With an inset of 64 and an offset y of -134,
  // pulled is 70.
  double pulled = -(sv.contentOffset().y + insetTop_);
  percent_ = std::max(0.0, pulled / kHeight);
  if (autoAlpha_) setAlpha(std::clamp(percent_, 0.0, 1.0));
  // The alpha tracks every offset change, but state only flips during a drag, so a bounce-back
  // never toggles between Idle and Pulling.
  if (!sv.isDragging()) return;
  if (state_ == RefreshState::Idle && pulled > kHeight) setState(RefreshState::Pulling);
  else if (state_ == RefreshState::Pulling && pulled <= kHeight) setState(RefreshState::Idle);
}

void RefreshHeader::scrollViewWillEndDragging(ScrollView&) {
  if (state_ == RefreshState::Pulling) beginRefreshing();
}

// The resting inset is recorded before it is enlarged. The self reference keeps the header alive
// through setState and the inset changes, both of which run view code.
void RefreshHeader::beginRefreshing() {
  if (state_ == RefreshState::Refreshing) return;
  auto sv = scrollView();
  auto self = shared_from_this();
  if (sv) insetTop_ = sv->contentInset().top;
  setState(RefreshState::Refreshing);
  setAlpha(1);
  if (sv) {
    EdgeInsets in = sv->contentInset();
    // Read before the inset changes; only a refresh started by code, with nothing moving, scrolls
    // the content.
    bool atRest = !sv->isDragging() && !sv->isMoving();
    in.top = insetTop_ + kHeight;
    sv->setContentInset(in);
    // Started by code: the content moves down to show the header.
    if (atRest) sv->setContentOffset({sv->contentOffset().x, -in.top}, true);
  }
  fire();
}

// Takes kHeight back off the current top inset, clamped at 0. For example, 118 while refreshing
// becomes 64 afterwards.
void RefreshHeader::endRefreshing() {
  if (state_ != RefreshState::Refreshing) return;
  auto self = shared_from_this();
  setState(RefreshState::Idle);
  percent_ = 0;
  if (autoAlpha_) setAlpha(0);
  auto sv = scrollView();
  if (!sv) return;
  EdgeInsets in = sv->contentInset();
  double held = in.top;
  in.top = std::max(0.0, held - kHeight);
  sv->setContentInset(in);
  // Scrolls back only when the content sits above its new resting position and the user is not
  // dragging.
  if (sv->contentOffset().y < -in.top && !sv->isDragging()) sv->setContentOffset({sv->contentOffset().x, -in.top}, true);
}

// Footer -------------------------------------------------------------------------------------------------

std::shared_ptr<RefreshFooter> RefreshFooter::create(Callback callback) {
  auto f = std::make_shared<RefreshFooter>();
  f->prepareFooter(std::move(callback));
  return f;
}

void RefreshFooter::prepareFooter(Callback callback) {
  build();
  applyKitTitles();
  callback_ = std::move(callback);
  // Only the height is meaningful here; place sets the position and width.
  setFrame({0, 0, 0, kHeight});
}

std::shared_ptr<RefreshFooter> RefreshFooter::create(const std::shared_ptr<plat::Object>& target, Callback action) {
  auto f = create(nullptr);
  f->setRefreshingTarget(target, std::move(action));
  return f;
}

std::string RefreshFooter::kitTitle(RefreshState state, const std::string& language) const {
  struct Titles {
    const char *idle, *pulling, *loading, *noMoreData;
  };
  static const std::map<std::string, Titles> kTitles = {
      {"zh-Hans", {"上拉加载更多", "松开加载更多", "正在加载更多", "已经加载全部"}},
      {"zh-Hant", {"上拉載入更多", "鬆開載入更多", "正在載入更多", "已經載入全部"}},
      {"en", {"Pull up to load more", "Release to load more", "Loading more...", "No more data"}},
  };
  auto it = kTitles.find(language);
  const Titles& t = it == kTitles.end() ? kTitles.at("en") : it->second;
  switch (state) {
    case RefreshState::Idle: return t.idle;
    case RefreshState::Pulling: return t.pulling;
    case RefreshState::Refreshing: return t.loading;
    case RefreshState::NoMoreData: return t.noMoreData;
  }
  return "";
}

// The footer sits directly below the content, at y = contentSize height, across the full width.
void RefreshFooter::place() {
  if (auto sv = scrollView()) setFrame({0, sv->contentSize().height, sv->bounds().width(), kHeight});
}

// reserved_ stops kHeight from being added or removed twice. Without a scroll view nothing is
// recorded, which is why setFooter calls this again after attaching.
void RefreshFooter::reserve(bool on) {
  auto sv = scrollView();
  if (!sv || on == reserved_) return;
  reserved_ = on;
  EdgeInsets in = sv->contentInset();
  in.bottom = std::max(0.0, in.bottom + (on ? kHeight : -kHeight));
  sv->setContentInset(in);
}

void RefreshFooter::setHidden(bool h) {
  bool was = isHidden();
  View::setHidden(h);
  // Only a real change of visibility moves the inset: showing reserves the space and hiding gives
  // it back.
  if (was != h) reserve(!h);
}

void RefreshFooter::layoutSubviews() {
  place();
  Rect b = bounds();
  stateLabel_->setFrame(b);
  double textWidth = Runtime::current().textMeasurer().width(stateLabel_->text(), stateLabel_->font());
  loading_->setCenter({b.width() / 2 - textWidth / 2 - 20, b.height() / 2});
}

// Growing or shrinking content moves the footer to the new end.
void RefreshFooter::scrollViewDidChangeContentSize(ScrollView&) {
  place();
  setNeedsLayout();
}

void RefreshFooter::scrollViewDidChangeOffset(ScrollView& sv) {
  // Leaving the bottom edge by more than half a point re-arms the wheel trigger.
  if (sv.contentOffset().y < sv.maxContentOffset().y - 0.5) wheelSpent_ = false;
  if (state_ != RefreshState::Idle || isHidden() || sv.contentSize().height <= 0) return;
  if (!sv.isDragging() && !sv.isDecelerating()) return;
  // fills keeps lists shorter than the view out of this path; those lists load when a drag ends
  // instead.
  bool fills = sv.contentInset().top + sv.contentSize().height > sv.bounds().height();
  if (!fills) return;
  if (sv.contentOffset().y >= sv.maxContentOffset().y - 0.5) beginRefreshing();
}

void RefreshFooter::scrollViewWillEndDragging(ScrollView& sv) {
  if (state_ != RefreshState::Idle || isHidden() || sv.contentSize().height <= 0) return;
  bool fills = sv.contentInset().top + sv.contentSize().height > sv.bounds().height();
  // Content shorter than the view: pulling it up is asking for more.
  if (!fills && sv.contentOffset().y > -sv.contentInset().top + 0.5) beginRefreshing();
}

bool RefreshFooter::scrollViewWheelDidGoPastEdge(ScrollView& sv, Point past) {
  // Returns true, consuming the wheel, whenever the footer is visible, the motion is downward and
  // there is content, even if no load starts.
  if (isHidden() || past.y <= 0 || sv.contentSize().height <= 0) return false;
  // The list's end takes the wheel whatever the footer's state; it loads once per reach.
  if (!wheelSpent_ && state_ == RefreshState::Idle) {
    wheelSpent_ = true;
    beginRefreshing();
  }
  return true;
}

void RefreshFooter::beginRefreshing() {
  // NoMoreData blocks further loads until resetNoMoreData is called.
  if (state_ == RefreshState::Refreshing || state_ == RefreshState::NoMoreData) return;
  setState(RefreshState::Refreshing);
  fire();
}

void RefreshFooter::endRefreshing() {
  // Only leaves Refreshing, so a NoMoreData state set during a load is kept.
  if (state_ == RefreshState::Refreshing) setState(RefreshState::Idle);
}

// Applies from any state, including mid-refresh, and also stops the indicator.
void RefreshFooter::endRefreshingWithNoMoreData() { setState(RefreshState::NoMoreData); }

void RefreshFooter::resetNoMoreData() {
  if (state_ == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

// Installation ---------------------------------------------------------------------------------------------

namespace {
// Returns the first subview of type T, or null when there is none or the scroll view is null.
template <class T>
std::shared_ptr<T> findKit(const std::shared_ptr<ScrollView>& scroll) {
  if (!scroll) return nullptr;
  for (auto& v : scroll->subviews()) {
    if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
  }
  return nullptr;
}
}  // namespace

void setHeader(const std::shared_ptr<ScrollView>& scroll, const std::shared_ptr<RefreshHeader>& h) {
  if (!scroll) return;
  // Installing the same header again does nothing. The old header ends refreshing first, so its
  // extra top inset is given back before it is detached.
  if (auto old = findKit<RefreshHeader>(scroll)) {
    if (old == h) return;
    old->endRefreshing();
    old->detach();
  }
  if (!h) return;
  // Detaching first takes the new header off any scroll view it was on before.
  h->detach();
  h->attach(scroll);
  h->setNeedsLayout();
}

void setFooter(const std::shared_ptr<ScrollView>& scroll, const std::shared_ptr<RefreshFooter>& f) {
  if (!scroll) return;
  // The old footer gives back its bottom inset before it is detached.
  if (auto old = findKit<RefreshFooter>(scroll)) {
    if (old == f) return;
    old->reserve(false);
    old->detach();
  }
  if (!f) return;
  f->detach();
  f->attach(scroll);
  // The new footer reserves space only when visible, then moves below the current content.
  f->reserve(!f->isHidden());
  f->place();
}

std::shared_ptr<RefreshHeader> header(const std::shared_ptr<ScrollView>& scroll) { return findKit<RefreshHeader>(scroll); }
std::shared_ptr<RefreshFooter> footer(const std::shared_ptr<ScrollView>& scroll) { return findKit<RefreshFooter>(scroll); }

}  // namespace plat::kits
