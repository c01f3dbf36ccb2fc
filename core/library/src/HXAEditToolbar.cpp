/*
 * Bottom bar for edit mode, with a select-all toggle, a selected-count label and a delete button.
 * The owner pushes state in through setSelectedCount and setIsAllSelected, and taps go back out
 * through the weakly held delegate. show and hide slide the bar by its height plus the bottom
 * safe-area inset. A show counter lets a hide animation that ends after a later show leave the bar
 * visible.
 */
#include "HXAEditToolbar.h"

#include <algorithm>

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "plat/strings.h"

using namespace plat::ui;

// build calls shared_from_this, so it can only run once the object is owned by a shared_ptr, which
// is why make_shared comes first.
std::shared_ptr<HXAEditToolbar> HXAEditToolbar::create(Rect frame) {
  auto bar = std::make_shared<HXAEditToolbar>();
  bar->setFrame(frame);
  bar->build();
  return bar;
}

void HXAEditToolbar::build() {
  // Button actions capture a weak pointer, so the closures stored on the subviews do not keep the
  // bar alive.
  std::weak_ptr<HXAEditToolbar> weak = std::static_pointer_cast<HXAEditToolbar>(shared_from_this());
  separator_ = View::create();
  addSubview(separator_);

  selectAll_ = Button::create(ButtonType::Custom);
  selectAll_->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
  selectAll_->setTitle(HXALocalized("collection.select_all"));
  selectAll_->addAction(ControlEvent::TouchUpInside, [weak] {
    auto s = weak.lock();
    if (!s) return;
    // Sends the opposite of the current flag: select all when not everything is selected, deselect
    // all otherwise.
    if (auto d = s->delegate_.lock()) d->editToolbarDidTapSelectAll(!s->isAllSelected_);
  });
  addSubview(selectAll_);

  count_ = Label::create();
  count_->setFont(Font::system(15));
  count_->setTextAlignment(TextAlignment::Center);
  addSubview(count_);

  delete_ = Button::create(ButtonType::Custom);
  delete_->setTitle(HXALocalized("collection.delete"));
  delete_->titleLabel()->setFont(Font::system(15));
  delete_->setBackgroundColor(colorFromHexString(kDeleteHex));
  delete_->layer().setCornerRadius(20);
  delete_->addAction(ControlEvent::TouchUpInside, [weak] {
    auto s = weak.lock();
    // Taps are also ignored at a count of 0, on top of the button being disabled by refreshCount.
    if (!s || s->selectedCount_ == 0) return;
    if (auto d = s->delegate_.lock()) d->editToolbarDidTapDelete();
  });
  addSubview(delete_);

  count_->setText("");
  updateThemeColors();
  setNeedsLayout();
}

void HXAEditToolbar::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // The buttons are 36 high and centred vertically. The label fills the gap between them with 16
  // on each side, clamped at zero width. At a width of 375, select-all spans x 8 to 88, delete
  // spans 279 to 359, and the label starts at 104 with width 159.
  const double y = (b.height() - 36) / 2;
  separator_->setFrame({0, 0, b.width(), 0.5});
  selectAll_->setFrame({8, y, 80, 36});
  delete_->setFrame({b.width() - 16 - 80, y, 80, 36});
  const double left = selectAll_->frame().maxX() + 16;
  count_->setFrame({left, y, std::max(0.0, delete_->frame().minX() - 16 - left), 36});
}

void HXAEditToolbar::setSelectedCount(std::int64_t count) {
  selectedCount_ = count;
  refreshCount();
}

void HXAEditToolbar::refreshCount() {
  // Any count below 1, including negatives, empties the label and disables and dims delete.
  if (selectedCount_ < 1) {
    count_->setText("");
    delete_->setEnabled(false);
    delete_->setAlpha(0.5);
  } else {
    count_->setText(plat::str::fmt(HXALocalized("collection.selected_count"), static_cast<long long>(selectedCount_)));
    delete_->setEnabled(true);
    delete_->setAlpha(1);
  }
}

void HXAEditToolbar::setIsAllSelected(bool all) {
  isAllSelected_ = all;
  selectAll_->setTitle(HXALocalized(all ? "collection.deselect_all" : "collection.select_all"));
}

// Moves the bar fully below the bottom inset, its own height plus the inset.
double HXAEditToolbar::slideDistance() const { return safeAreaInsets().bottom + kHeight; }

void HXAEditToolbar::show(bool animated) {
  // Every show bumps the counter, even a non-animated one, so a pending hide completion sees the
  // change.
  ++shows_;
  setHidden(false);
  if (!animated) {
    setTransform(Transform::identity());
    return;
  }
  // The bar starts shifted down and eases up to its resting place.
  setTransform(Transform::translation(0, slideDistance()));
  std::weak_ptr<HXAEditToolbar> weak = std::static_pointer_cast<HXAEditToolbar>(shared_from_this());
  View::animateWithDuration(0.3, 0, 0.9, 0, AnimationOptions::CurveEaseOut, [weak] {
    if (auto s = weak.lock()) s->setTransform(Transform::identity());
  }, nullptr);
}

void HXAEditToolbar::hide(bool animated) {
  // Hides at once. The counter is left unchanged, so an earlier animated hide can still complete.
  if (!animated) {
    setHidden(true);
    setTransform(Transform::identity());
    return;
  }
  std::weak_ptr<HXAEditToolbar> weak = std::static_pointer_cast<HXAEditToolbar>(shared_from_this());
  const double distance = slideDistance();
  // A show while the slide runs (Done then Edit at once) wins: the completion then leaves the
  // bar as that show placed it.
  const std::uint64_t showsAtHide = shows_;
  View::animateWithDuration(0.3, 0, 0.9, 0, AnimationOptions::CurveEaseIn, [weak, distance] {
    if (auto s = weak.lock()) s->setTransform(Transform::translation(0, distance));
  }, [weak, showsAtHide](bool) {
    if (auto s = weak.lock()) {
      if (s->shows_ != showsAtHide) return;
      s->setHidden(true);
      s->setTransform(Transform::identity());
    }
  });
}

void HXAEditToolbar::updateThemeColors() {
  setBackgroundColor(palette::kSurface.resolve());
  separator_->setBackgroundColor(palette::kSeparator.resolve());
  selectAll_->setTitleColor(palette::kAccent.resolve());
  count_->setTextColor(palette::kTextSecondary.resolve());
  delete_->setTitleColor(Color::whiteColor());
}

// Titles are rebuilt from the stored flag and count, so a language change keeps the current
// selection state.
void HXAEditToolbar::updateLanguageText() {
  setIsAllSelected(isAllSelected_);
  delete_->setTitle(HXALocalized("collection.delete"));
  refreshCount();
}
