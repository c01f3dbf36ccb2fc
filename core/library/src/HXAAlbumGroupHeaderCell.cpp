/*
 * Draws the header row of an album group: cover, two-line title, author with an ongoing/completed
 * badge, expand chevron, play button and edit-mode checkbox. Taps go to a weakly held delegate
 * together with the album shown. Three transparent hit areas carry them: the cover button
 * (details), the wide middle button (expand) and the checkbox (header selection). Labels, the
 * chevron and the cover image take no touches, so taps fall through to those areas. In edit mode
 * play and detail taps are dropped, but expansion still works.
 */
#include "HXAAlbumGroupHeaderCell.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXARemoteImage.h"
#include "plat/context.h"
#include "plat/ui/gesture.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;

namespace {

ImagePtr templateSymbol(const char* name) {
  // Returns null when the system has no such symbol, so callers may end up setting a null image.
  auto symbol = Image::systemNamed(name);
  return symbol ? symbol->withRenderingMode(RenderingMode::Template) : nullptr;
}

}  // namespace

std::shared_ptr<HXAAlbumGroupHeaderCell> HXAAlbumGroupHeaderCell::create(TableViewCellStyle style,
                                                                         std::string reuseIdentifier) {
  auto cell = std::make_shared<HXAAlbumGroupHeaderCell>();
  // initWithStyle calls shared_from_this, which needs the cell to be owned by a shared_ptr first;
  // that is why init is a separate step after make_shared.
  cell->initWithStyle(style, reuseIdentifier);
  return cell;
}

void HXAAlbumGroupHeaderCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  // Every handler captures this weak pointer, because the subviews own the closures and a strong
  // capture would keep the cell alive through its own subviews.
  std::weak_ptr<HXAAlbumGroupHeaderCell> weak = std::static_pointer_cast<HXAAlbumGroupHeaderCell>(shared_from_this());

  checkboxView_ = View::create();
  checkboxView_->setAlpha(0);
  checkboxView_->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
    if (auto s = weak.lock()) s->checkboxTapped();
  }));
  contentView()->addSubview(checkboxView_);
  checkboxImage_ = ImageView::create(templateSymbol("circle"));
  checkboxImage_->setContentMode(ContentMode::ScaleAspectFit);
  checkboxView_->addSubview(checkboxImage_);

  container_ = View::create();
  container_->setBackgroundColor(Color::clear());
  contentView()->addSubview(container_);

  coverButton_ = Button::create(ButtonType::Custom);
  coverButton_->setBackgroundColor(Color::clear());
  // Opens the album page only outside edit mode; the check backs up the interaction switch in
  // setEditMode.
  coverButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    auto s = weak.lock();
    if (!s || s->isEditMode_) return;
    if (auto d = s->delegate_.lock()) d->albumGroupHeaderCellDidTapDetailButton(*s, s->album_);
  });
  container_->addSubview(coverButton_);

  coverImage_ = ImageView::create(Rect{});
  coverImage_->setContentMode(ContentMode::ScaleAspectFill);
  coverImage_->setClipsToBounds(true);
  coverImage_->layer().setCornerRadius(8);
  // Sits above the cover button, so it must ignore touches for taps to reach that button.
  coverImage_->setUserInteractionEnabled(false);
  container_->addSubview(coverImage_);

  middleButton_ = Button::create(ButtonType::Custom);
  middleButton_->setBackgroundColor(Color::clear());
  // No edit-mode check: this area expands or collapses the group in both modes.
  middleButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    auto s = weak.lock();
    if (!s) return;
    if (auto d = s->delegate_.lock()) d->albumGroupHeaderCellDidTapExpandButton(*s, s->album_);
  });
  container_->addSubview(middleButton_);

  title_ = Label::create();
  title_->setFont(Font::system(17, FontWeight::Semibold));
  title_->setNumberOfLines(2);
  title_->setUserInteractionEnabled(false);
  container_->addSubview(title_);

  holder_ = View::create();
  holder_->setUserInteractionEnabled(false);
  // Covers the whole container above the middle button; if it took touches it would swallow the
  // expand taps.
  container_->addSubview(holder_);
  author_ = Label::create();
  author_->setFont(Font::system(15));
  author_->setNumberOfLines(1);
  holder_->addSubview(author_);
  status_ = Label::create();
  status_->setFont(Font::system(12));
  status_->setTextAlignment(TextAlignment::Center);
  status_->setTextColor(Color::whiteColor());
  status_->layer().setCornerRadius(4);
  status_->setClipsToBounds(true);
  holder_->addSubview(status_);

  expandButton_ = Button::create(ButtonType::Custom);
  expandButton_->setImage(templateSymbol("chevron.down"));
  // Shows the state only; the middle button behind it takes the tap.
  expandButton_->setUserInteractionEnabled(false);
  container_->addSubview(expandButton_);

  playButton_ = Button::create(ButtonType::Custom);
  playButton_->setImage(templateSymbol("play.circle.fill"));
  // The symbol sits at its own size in the middle of the 52-point button; insets would shrink
  // it, as this toolkit insets the image's own rectangle.
  playButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    auto s = weak.lock();
    if (!s || s->isEditMode_) return;
    if (auto d = s->delegate_.lock()) d->albumGroupHeaderCellDidTapPlayButton(*s, s->album_);
  });
  container_->addSubview(playButton_);

  separator_ = View::create();
  contentView()->addSubview(separator_);

  updateThemeColors();
}

void HXAAlbumGroupHeaderCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  checkboxView_->setFrame({16, (b.height() - 24) / 2, 24, 24});
  checkboxImage_->setFrame(checkboxView_->bounds());
  const double left = isEditMode_ ? kEditShift : 0;
  container_->setFrame({left, 0, std::max(0.0, b.width() - left), b.height()});
  const Rect c = container_->bounds();
  // Example for a 375 x 84 container: the cover spans x 16 to 76 at y 12, play starts at x 311,
  // the chevron at x 271 and the text at x 88. The title is 271 - 12 - 88 = 171 wide and two font
  // lines high, rounded up.
  coverButton_->setFrame({12, 12, 68, 68});
  const Rect cover{16, (c.height() - 60) / 2, 60, 60};
  coverImage_->setFrame(cover);
  playButton_->setFrame({c.width() - 12 - 52, (c.height() - 52) / 2, 52, 52});
  expandButton_->setFrame({playButton_->frame().minX() - 8 - 32, (c.height() - 32) / 2, 32, 32});
  const double textLeft = cover.maxX() + 12;
  middleButton_->setFrame({textLeft, 0, std::max(0.0, playButton_->frame().minX() - textLeft), c.height()});
  const auto& m = Runtime::current().textMeasurer();
  const double titleHeight = std::ceil(2 * m.lineHeight(title_->font()));
  title_->setFrame({textLeft, 12, std::max(0.0, expandButton_->frame().minX() - 12 - textLeft), titleHeight});
  holder_->setFrame(c);
  // The author is as wide as its text, but it leaves 8 + 50 + 8 points before the chevron so the
  // badge always fits after it; in the example that caps the author at 117.
  const double authorWidth =
      std::min(m.width(author_->text(), author_->font()),
               std::max(0.0, expandButton_->frame().minX() - 8 - 50 - 8 - textLeft));
  // Bottom-aligned with the cover: y = 72 - 18 = 54 in the example.
  author_->setFrame({textLeft, cover.maxY() - 18, authorWidth, 18});
  status_->setFrame({author_->frame().maxX() + 8, author_->frame().minY(), 50, 18});
  separator_->setFrame({16, b.height() - 0.5, std::max(0.0, b.width() - 16), 0.5});
}

void HXAAlbumGroupHeaderCell::setAlbumModel(std::shared_ptr<HXADBAlbumModel> album) {
  album_ = std::move(album);
  // Each field falls back when the album or the value is missing: an empty URL and title, and the
  // localised unknown author.
  const std::string url = album_ && album_->cover_url ? *album_->cover_url : "";
  HXARemoteImage::load(coverImage_, url, Image::named("placeholder"), this);
  title_->setText(album_ && album_->title ? *album_->title : "");
  const std::string author = album_ && album_->author ? *album_->author : "";
  author_->setText(author.empty() ? HXALocalized("album.author_unknown") : author);
  // Only a status of exactly "1" counts as ongoing; any other value, or none, shows completed.
  const bool ongoing = album_ && album_->status && *album_->status == "1";
  status_->setText(HXALocalized(ongoing ? "album.status.ongoing" : "album.status.completed"));
  status_->setBackgroundColor(colorFromHexString(ongoing ? kOngoingHex : kCompletedHex));
  setNeedsLayout();
}

void HXAAlbumGroupHeaderCell::setIsExpanded(bool expanded) {
  isExpanded_ = expanded;
  std::weak_ptr<Button> weak = expandButton_;
  // Turns the chevron half a turn over 0.3 s; the weak pointer keeps the animation from holding
  // the button.
  View::animateWithDuration(0.3, [weak, expanded] {
    if (auto b = weak.lock()) b->setTransform(expanded ? Transform::rotation(std::numbers::pi) : Transform::identity());
  });
}

void HXAAlbumGroupHeaderCell::setEditMode(bool edit, bool animated) {
  (void)animated;
  isEditMode_ = edit;
  checkboxView_->setAlpha(edit ? 1 : 0);
  // In edit mode play stays visible but faded and takes no taps, and the cover stops opening
  // details.
  playButton_->setAlpha(edit ? 0.3 : 1);
  coverButton_->setUserInteractionEnabled(!edit);
  playButton_->setUserInteractionEnabled(!edit);
  // The transparent checkbox takes no taps outside edit mode.
  checkboxView_->setUserInteractionEnabled(edit);
  setNeedsLayout();
  layoutIfNeeded();
}

void HXAAlbumGroupHeaderCell::setIsHeaderSelected(bool selected) {
  isHeaderSelected_ = selected;
  updateCheckbox();
}

void HXAAlbumGroupHeaderCell::checkboxTapped() {
  if (!isEditMode_) return;
  // The delegate gets the value after the flip.
  setIsHeaderSelected(!isHeaderSelected_);
  if (auto d = delegate_.lock()) d->albumGroupHeaderCellDidTapCheckbox(*this, album_, isHeaderSelected_);
}

void HXAAlbumGroupHeaderCell::updateCheckbox() {
  checkboxImage_->setImage(templateSymbol(isHeaderSelected_ ? "checkmark.circle.fill" : "circle"));
  checkboxImage_->setTintColor(isHeaderSelected_ ? palette::kAccent.resolve() : palette::kInputPlaceholder.resolve());
}

void HXAAlbumGroupHeaderCell::updateThemeColors() {
  // The surface colour sets headers apart from the chapter rows, which use the page colour.
  const Color background = palette::kSurface.resolve();
  setBackgroundColor(background);
  contentView()->setBackgroundColor(background);
  title_->setTextColor(palette::kTextPrimary.resolve());
  author_->setTextColor(palette::kTextSecondary.resolve());
  separator_->setBackgroundColor(palette::kSeparator.resolve());
  expandButton_->setTintColor(palette::kTextSecondary.resolve());
  playButton_->setTintColor(palette::kAccent.resolve());
  updateCheckbox();
}
