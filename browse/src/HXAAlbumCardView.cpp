/*
 * Builds and fills one album card in one of two styles. Grid puts the cover at the top left, a
 * title of up to three lines and the status to its right, and the people and info rows under the
 * cover. List puts every row to the right of the cover, with a one-line title, the status
 * right-aligned beside the people row, and a separate shadowed background view. build creates each
 * subview once, layoutSubviews places them for the style, and setAlbumModel or updateUI puts the
 * model's text and cover into them. Edit mode and selection drive a dimming mask and a checkbox
 * above the content, and updateThemeColors re-reads the palette.
 */
#include "HXAAlbumCardView.h"

#include <cmath>
#include <vector>

#include "HXAPalette.h"
#include "HXAAlbumGridContentView.h"
#include "HXAAlbumListContentView.h"
#include "HXALocalizationManager.h"
#include "HXARemoteImage.h"
#include "HXAUIHelpers.h"
#include "plat/context.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;

namespace {

// Puts the separator only between neighbours, never at the ends; an empty list gives an empty
// string, and {"a","b"} with ", " gives "a, b".
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// An unset optional yields a function-local static empty string, so the returned reference stays
// valid after the call.
const std::string& textOr(const std::optional<std::string>& v) {
  static const std::string empty;
  return v ? *v : empty;
}

}  // namespace

// Construction is two-step: build runs only after make_shared, so the view is already shared-owned
// when its subviews are made.
std::shared_ptr<HXAAlbumGridContentView> HXAAlbumGridContentView::create(Rect frame) {
  auto v = std::make_shared<HXAAlbumGridContentView>();
  v->build(frame);
  return v;
}

std::shared_ptr<HXAAlbumListContentView> HXAAlbumListContentView::create(Rect frame) {
  auto v = std::make_shared<HXAAlbumListContentView>();
  v->build(frame);
  return v;
}

HXAAlbumCardView::HXAAlbumCardView(Style style) : style_(style) {}

// A load still under way when the card goes only finds its cover gone (the loader holds the
// cover weakly); the context may already be shutting down here, so the card does not reach it.
HXAAlbumCardView::~HXAAlbumCardView() = default;

void HXAAlbumCardView::build(Rect frame) {
  setFrame(frame);
  const bool grid = style_ == Style::Grid;
  // Cover size per style, 60x80 for grid and 45x60 for list; layoutSubviews and the placeholder in
  // loadCover both read these fields.
  coverWidth_ = grid ? 60 : 45;
  coverHeight_ = grid ? 80 : 60;

  // Grid cards round and clip themselves. List cards stay clear and draw a rounded, shadowed
  // cardBg_ that leaves clipping off, so the shadow outside its bounds stays visible.
  if (grid) {
    layer().setCornerRadius(8);
    setClipsToBounds(true);
  } else {
    setBackgroundColor(Color::clear());
    cardBg_ = View::create();
    cardBg_->layer().setCornerRadius(8);
    cardBg_->layer().setShadowColor(Color::black());
    cardBg_->layer().setShadowOffset({0, 2});
    cardBg_->layer().setShadowRadius(8);
    cardBg_->layer().setShadowOpacity(0.06);
    cardBg_->setClipsToBounds(false);
    addSubview(cardBg_);
  }
  // Every content subview below goes onto the view surface() returns, which is why layoutSubviews
  // measures surface().bounds() rather than this view's bounds.
  View& on = surface();

  cover_ = ImageView::create(Rect{});
  cover_->setContentMode(ContentMode::ScaleAspectFill);
  cover_->setClipsToBounds(true);
  cover_->layer().setCornerRadius(6);
  on.addSubview(cover_);

  badge_ = View::create();
  badge_->setBackgroundColor(Color::rgba(1.0, 0.23, 0.19, 1.0));
  badge_->layer().setCornerRadius(6);
  badge_->setClipsToBounds(true);
  badge_->layer().setBorderWidth(2);
  // The badge stays hidden until setShowUpdateBadge(true).
  badge_->setHidden(true);
  on.addSubview(badge_);

  title_ = HXATopAlignedLabel::create();
  title_->setFont(Font::system(15));
  title_->setNumberOfLines(grid ? 3 : 1);
  title_->setLineBreakMode(LineBreakMode::TruncateTail);
  on.addSubview(title_);

  infoContainer_ = View::create();
  infoContainer_->setBackgroundColor(Color::clear());
  on.addSubview(infoContainer_);

  author_ = Label::create();
  author_->setFont(Font::system(13));
  author_->setNumberOfLines(1);
  author_->setLineBreakMode(LineBreakMode::TruncateTail);
  infoContainer_->addSubview(author_);

  status_ = Label::create();
  status_->setFont(Font::system(12));
  status_->setNumberOfLines(1);
  status_->setLineBreakMode(LineBreakMode::TruncateTail);
  // In grid style the status sits on the surface under the title. In list style it joins
  // infoContainer_ beside the author, right-aligned, and layout gives it the container's last 50
  // points.
  if (grid) {
    on.addSubview(status_);
  } else {
    status_->setTextAlignment(TextAlignment::Right);
    infoContainer_->addSubview(status_);
  }

  info_ = Label::create();
  info_->setFont(Font::system(12));
  info_->setNumberOfLines(1);
  on.addSubview(info_);

  // The mask starts hidden and takes no touches, so it never blocks the card beneath;
  // setIsEditMode shows it.
  editMask_ = View::create();
  editMask_->setBackgroundColor(Color::black().withAlpha(0.5));
  editMask_->layer().setCornerRadius(8);
  editMask_->setClipsToBounds(true);
  editMask_->setHidden(true);
  editMask_->setUserInteractionEnabled(false);
  on.addSubview(editMask_);

  checkbox_ = ImageView::create(Image::named("icon_checkbox_unselected"));
  checkbox_->setContentMode(ContentMode::ScaleAspectFit);
  checkbox_->setHidden(true);
  checkbox_->setUserInteractionEnabled(false);
  on.addSubview(checkbox_);

  // Colours are applied only after every subview exists, since updateThemeColors touches each of
  // them.
  updateThemeColors();
}

void HXAAlbumCardView::layoutSubviews() {
  const bool grid = style_ == Style::Grid;
  // cardBg_ exists only in list style and always spans the whole card.
  if (cardBg_) cardBg_->setFrame(bounds());
  const Rect b = surface().bounds();
  const double w = b.width();
  // The grid title height is ceil(3 * lineHeight) so three lines of its font fit; the list title
  // gets one line.
  const double lineHeight = Runtime::current().textMeasurer().lineHeight(title_->font());
  if (grid) {
    // Grid trace for a 200-point-wide surface: the cover is 60x80 at (12,12), so left is 80 and
    // the title width is 108. The status sits at y 74, flush with the cover's bottom. The people
    // row is at y 100 and 176 wide, and the info row at y 122.
    Rect cover{12, 12, coverWidth_, coverHeight_};
    cover_->setFrame(cover);
    // x is cover.x - 8, so the badge overhangs the cover's left edge by 8 points.
    badge_->setFrame({cover.x() + 4 - 12, 8, 12, 12});
    const double left = cover.maxX() + 8;
    title_->setFrame({left, 12, w - 12 - left, std::ceil(3 * lineHeight)});
    status_->setFrame({left, cover.maxY() - 18, w - 12 - left, 18});
    infoContainer_->setFrame({12, cover.maxY() + 8, w - 24, 18});
    author_->setFrame(infoContainer_->bounds());
    info_->setFrame({12, infoContainer_->frame().maxY() + 4, w - 24, 16});
  } else {
    // List trace for a 300-point-wide surface: the cover is 45x60 at (8,8), left is 61 and the row
    // width is 231. The info row sits at y 52 and the container 20 points above it at y 32. Status
    // takes the container's last 50 points and the author the remaining 173.
    Rect cover{8, 8, coverWidth_, coverHeight_};
    cover_->setFrame(cover);
    badge_->setFrame({cover.x() + 4 - 12, 4, 12, 12});
    const double left = cover.maxX() + 8;
    const double width = w - 8 - left;
    title_->setFrame({left, 8, width, std::ceil(lineHeight)});
    info_->setFrame({left, cover.maxY() - 16, width, 16});
    infoContainer_->setFrame({left, info_->frame().minY() - 2 - 18, width, 18});
    const double cw = infoContainer_->bounds().width();
    status_->setFrame({cw - 50, 0, 50, 18});
    // The clamp keeps the author width at zero when the row is narrower than 58 points.
    author_->setFrame({0, 0, std::max(0.0, cw - 50 - 8), 18});
  }
  // The mask covers the whole surface and the 40x40 checkbox is centred on it.
  editMask_->setFrame(b);
  checkbox_->setFrame({b.midX() - 20, b.midY() - 20, 40, 40});
}

void HXAAlbumCardView::setAlbumModel(std::shared_ptr<HXAAlbumModel> album) {
  albumModel_ = std::move(album);
  updateUI();
}

void HXAAlbumCardView::updateUI() {
  // With no model every text is cleared, HXARemoteImage::cancel is called for this card and the
  // image is dropped, so a reused card shows nothing of its previous album.
  if (!albumModel_) {
    title_->setText("");
    author_->setText("");
    status_->setText("");
    info_->setText("");
    HXARemoteImage::cancel(this);
    cover_->setImage(nullptr);
    return;
  }
  const HXAAlbumModel& a = *albumModel_;
  title_->setText(textOr(a.title));

  std::vector<std::string> people;
  // Author and narrator each appear only when set, with localized labels. Grid joins them with two
  // spaces, list with four.
  if (a.author) people.push_back(HXALocalized("album.author") + ": " + *a.author);
  if (a.teller) people.push_back(HXALocalized("album.narrator") + ": " + *a.teller);
  author_->setText(joined(people, style_ == Style::Grid ? "  " : "    "));

  // Only a status of exactly "1" counts as ongoing; any other value, or none, shows as completed.
  status_->setText(HXALocalized(a.status && *a.status == "1" ? "album.status.ongoing" : "album.status.completed"));
  status_->setTextColor(statusColor());

  loadCover();

  std::vector<std::string> info;
  if (!textOr(a.cat).empty()) info.push_back(*a.cat);
  // The type is left out when it is empty or equals one fixed placeholder name. For example cat
  // "A", type "B" and count "12" give "A · B · 12" followed by the localized episodes suffix.
  if (!textOr(a.type).empty() && *a.type != "未分类") info.push_back(*a.type);
  if (!textOr(a.count).empty()) info.push_back(*a.count + HXALocalized("album.episodes"));
  info_->setText(joined(info, " \u00B7 "));

  // Layout is forced now so the frames match the new text within this call.
  setNeedsLayout();
  layoutIfNeeded();
}

void HXAAlbumCardView::loadCover() {
  // The placeholder is sized to the cover and filled with the placeholder colour. albumModel_ is
  // dereferenced without a check, which holds because updateUI calls this only after its null
  // return.
  auto placeholder = ImageHelper::imageWithColor(palette::kCoverPlaceholder.resolve(), {coverWidth_, coverHeight_});
  HXARemoteImage::load(cover_, textOr(albumModel_->cover_url), std::move(placeholder), this);
}

Color HXAAlbumCardView::statusColor() const {
  // With no model, or any status other than "1", the completed colour is used.
  const bool ongoing = albumModel_ && albumModel_->status && *albumModel_->status == "1";
  return colorFromHexString(ongoing ? kStatusOngoingHex : kStatusCompletedHex);
}

void HXAAlbumCardView::setShowUpdateBadge(bool show) {
  showUpdateBadge_ = show;
  badge_->setHidden(!show);
}

void HXAAlbumCardView::setIsEditMode(bool edit) {
  // A repeated call with the same value returns early, so a running fade is not restarted.
  if (edit == isEditMode_) return;
  isEditMode_ = edit;
  updateEditModeUI();
}

void HXAAlbumCardView::updateEditModeUI() {
  View& on = surface();
  // The animation blocks hold weak pointers, so a pending fade does not keep the mask and checkbox
  // alive.
  std::weak_ptr<View> mask = editMask_;
  std::weak_ptr<View> box = checkbox_;
  if (isEditMode_) {
    editMask_->setHidden(false);
    checkbox_->setHidden(false);
    // Both views are unhidden and brought to the front before the fade-in, so they show above
    // content added later.
    on.bringSubviewToFront(editMask_);
    on.bringSubviewToFront(checkbox_);
    editMask_->layer().removeAllAnimations();
    checkbox_->layer().removeAllAnimations();
    View::animateWithDuration(kEditFadeDuration, [mask, box] {
      if (auto m = mask.lock()) m->setAlpha(1);
      if (auto b = box.lock()) b->setAlpha(1);
    });
  } else {
    editMask_->layer().removeAllAnimations();
    checkbox_->layer().removeAllAnimations();
    View::animateWithDuration(
        kEditFadeDuration,
        [mask, box] {
          if (auto m = mask.lock()) m->setAlpha(0);
          if (auto b = box.lock()) b->setAlpha(0);
        },
        [mask, box](bool finished) {
          // An interrupted fade-out, one that reports not finished, skips hiding. This keeps views
          // that edit mode has just shown again from being hidden.
          if (!finished) return;
          if (auto m = mask.lock()) m->setHidden(true);
          if (auto b = box.lock()) b->setHidden(true);
        });
  }
}

void HXAAlbumCardView::setIsSelected(bool selected) {
  // There is no equality check, so every call swaps the checkbox image.
  isSelected_ = selected;
  updateCheckboxState();
}

void HXAAlbumCardView::updateCheckboxState() {
  checkbox_->setImage(Image::named(isSelected_ ? "icon_checkbox_selected" : "icon_checkbox_unselected"));
}

void HXAAlbumCardView::updateThemeColors() {
  const Color card = palette::kSurface.resolve();
  // List cards colour cardBg_ and grid cards colour themselves. The badge border takes the same
  // card colour, so its ring matches the card behind it.
  if (cardBg_) {
    cardBg_->setBackgroundColor(card);
  } else {
    setBackgroundColor(card);
  }
  title_->setTextColor(palette::kTextPrimary.resolve());
  author_->setTextColor(palette::kTextSecondary.resolve());
  info_->setTextColor(palette::kInputPlaceholder.resolve());
  status_->setTextColor(statusColor());
  cover_->setBackgroundColor(palette::kCoverPlaceholder.resolve());
  badge_->layer().setBorderColor(card);
}
