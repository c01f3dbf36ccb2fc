/*
 * Builds the header strip shown above library lists. It holds a one-line description on the left,
 * an Edit/Done button on the right and, for type 0 only, a grid/list toggle just left of the
 * button. Taps go to a weakly held delegate. The edit width is measured from the button's current
 * image and title, and is remeasured on every edit-state change. layoutSubviews places the button
 * and toggle from that width, while the description's right-hand reserve is fixed once in build.
 * The type also picks the description text key.
 */
#include "HXACollectionHeaderView.h"

#include <algorithm>

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;

namespace {

ImagePtr templateNamed(const char* name) {
  auto image = Image::named(name);
  // Template mode lets the button's tint recolour the icon; a missing asset yields nullptr.
  return image ? image->withRenderingMode(RenderingMode::Template) : nullptr;
}

// The edit button: image and title side by side against the button's right edge, so the
// title ends where the button ends whatever its width. The image's right inset keeps it that
// far left of the title; the title's left inset only narrows the room it may take.
class HXAEditButton : public Button {
 public:
  std::string className() const override { return "HXAEditButton"; }
  Rect imageRectForContentRect(Rect content) const override {
    const Size is = imageSize();
    const Rect area = content.inset(imageEdgeInsets());
    // Puts the image directly left of the title. For example, with content 60 wide, a right image
    // inset of 4, a 24 pt title and a 16 pt image, the area ends at 56 and x = 56 − 24 − 16 = 16,
    // leaving a 4 pt gap before the title at 36.
    const double x = area.maxX() - titleSize(content).width - is.width;
    return {x, area.midY() - is.height / 2, is.width, is.height};
  }
  Rect titleRectForContentRect(Rect content) const override {
    const Size ts = titleSize(content);
    const Rect area = content.inset(titleEdgeInsets());
    return {area.maxX() - ts.width, area.midY() - ts.height / 2, ts.width, ts.height};
  }

 private:
  Size imageSize() const { return currentImage() ? currentImage()->size() : Size{}; }
  // The title's own size, narrowed to the room its area leaves beside the image.
  Size titleSize(Rect content) const {
    if (titleLabel()->isHidden()) return {};
    // Sizing against an empty size gives the title's natural width. That width is then capped to
    // its inset area less the image width, never below 0.
    Size ts = titleLabel()->sizeThatFits({});
    ts.width = std::min(ts.width, std::max(0.0, content.inset(titleEdgeInsets()).width() - imageSize().width));
    return ts;
  }
};

}  // namespace

std::shared_ptr<HXACollectionHeaderView> HXACollectionHeaderView::create(Rect frame, std::int64_t type) {
  auto header = std::make_shared<HXACollectionHeaderView>();
  header->setFrame(frame);
  header->type_ = type;
  header->build();
  return header;
}

double HXACollectionHeaderView::editButtonWidth(double imageWidth, double titleWidth) {
  // Adds the image width plus a 4 pt gap (20 pt when there is no image), the title width and 8 pt
  // of padding. For example, a 16 pt image and a 30 pt title give 20 + 30 + 8 = 58.
  const double a = imageWidth > 0 ? imageWidth + 4 : 20;
  return a + titleWidth + 8;
}

double HXACollectionHeaderView::currentEditWidth() const {
  const auto image = editButton_->currentImage();
  const double imageWidth = image ? image->size().width : 0;
  // Uses the same 12 pt system font that build sets on the title label, so the measurement matches
  // the drawn text.
  const double titleWidth =
      Runtime::current().textMeasurer().width(editButton_->currentTitle().value_or(""), Font::system(12));
  return editButtonWidth(imageWidth, titleWidth);
}

void HXACollectionHeaderView::build() {
  std::weak_ptr<HXACollectionHeaderView> weak = std::static_pointer_cast<HXACollectionHeaderView>(shared_from_this());
  editButton_ = std::make_shared<HXAEditButton>();
  editButton_->titleLabel()->setFont(Font::system(12));
  editButton_->setTitle(HXALocalized("collection.edit"));
  editButton_->setImage(templateNamed("icon_edit"));
  editButton_->setImage(templateNamed("icon_edit_active"), ControlState::Selected);
  // Content against the right edge: the image 4 pt left of the title.
  editButton_->setImageEdgeInsets({0, 0, 0, 4});
  editButton_->setTitleEdgeInsets({0, 4, 0, 0});
  editButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    auto s = weak.lock();
    if (!s) return;
    if (auto d = s->delegate_.lock()) d->collectionHeaderViewDidTapEditButton();
  });
  addSubview(editButton_);
  // Measured only after the title and image are set, since both feed the width.
  editWidth_ = currentEditWidth();

  if (type_ == 0) {
    toggle_ = Button::create(ButtonType::Custom);
    toggle_->setImage(templateNamed("album_grid"));
    toggle_->addAction(ControlEvent::TouchUpInside, [weak] {
      auto s = weak.lock();
      if (!s) return;
      // The flag and icon are flipped before the delegate is told, so the delegate and
      // isGridLayout() both see the new layout.
      s->updateLayoutToggleButton(!s->isGridLayout_);
      if (auto d = s->delegate_.lock()) d->collectionHeaderViewDidTapLayoutToggleButton(s->isGridLayout_);
    });
    addSubview(toggle_);
  }

  description_ = Label::create();
  description_->setFont(Font::system(14));
  description_->setNumberOfLines(1);
  description_->setText(getDescriptionText());
  addSubview(description_);
  // Reserves the edit width plus 64 pt when the toggle exists (16 margin + 32 toggle + 8 gap + 8
  // gap), or 24 pt otherwise (16 + 8), leaving an 8 pt gap before the nearest control.
  descriptionInset_ = editWidth_ + (type_ == 0 ? 64 : 24);

  updateThemeColors();
  setNeedsLayout();
}

void HXACollectionHeaderView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // The edit button sits 16 pt from the right edge and is 32 pt tall, centred vertically; the
  // toggle goes 8 pt to its left.
  editButton_->setFrame({b.width() - 16 - editWidth_, (b.height() - 32) / 2, editWidth_, 32});
  if (toggle_) toggle_->setFrame({editButton_->frame().minX() - 8 - 32, (b.height() - 32) / 2, 32, 32});
  // The width clamps at 0 when the bounds are narrower than the reserve.
  description_->setFrame({16, (b.height() - 20) / 2, std::max(0.0, b.width() - 16 - descriptionInset_), 20});
}

void HXACollectionHeaderView::setHasData(bool hasData) {
  hasData_ = hasData;
  // Without data both controls hide and only the description stays.
  editButton_->setHidden(!hasData);
  if (toggle_) toggle_->setHidden(!hasData);
}

void HXACollectionHeaderView::updateEditButtonState(bool editing) {
  isEditMode_ = editing;
  editButton_->setSelected(editing);
  editButton_->setTitle(HXALocalized(editing ? "collection.done" : "collection.edit"));
  // "Done" and "Edit" can differ in width, so the button is remeasured and laid out at once.
  editWidth_ = currentEditWidth();
  setNeedsLayout();
  layoutIfNeeded();
}

void HXACollectionHeaderView::updateLayoutToggleButton(bool grid) {
  isGridLayout_ = grid;
  if (toggle_) toggle_->setImage(templateNamed(grid ? "album_grid" : "album_list"));
}

void HXACollectionHeaderView::updateThemeColors() {
  setBackgroundColor(palette::kPage.resolve());
  description_->setTextColor(palette::kTextSecondary.resolve());
  editButton_->setTitleColor(palette::kTextPrimary.resolve(), ControlState::Normal);
  editButton_->setTitleColor(palette::kAccent.resolve(), ControlState::Selected);
  if (toggle_) toggle_->setTintColor(palette::kTextSecondary.resolve());
}

void HXACollectionHeaderView::updateLanguageText() {
  description_->setText(getDescriptionText());
  editButton_->setTitle(HXALocalized(isEditMode_ ? "collection.done" : "collection.edit"));
}

std::string HXACollectionHeaderView::getDescriptionText() const {
  switch (type_) {
    case 0: return HXALocalized("subscribe.description");
    case 1: return HXALocalized("favorite.description");
    case 2: return HXALocalized("download.description");
    // Any type other than 0, 1 or 2 gets an empty description.
    default: return "";
  }
}
