/*
 * Builds the rows of the search screen. A wrapping tag cloud of history keywords reports taps to a
 * weak delegate. A card cell shows one hot-ranking album from loose JSON: rank badge, cover,
 * title, people, status and info line. A section header has an optional delete button. The JSON
 * fields are read through textOf, so strings, numbers and booleans all display as text. Every view
 * is built in code, and frames are set by hand in layoutSubviews.
 */
#include "HXASearchRows.h"

#include <cmath>

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXARemoteImage.h"
#include "HXAThemeManager.h"
#include "HXAUIHelpers.h"
#include "plat/context.h"
#include "plat/strings.h"
#include "plat/ui/image.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;
using plat::Json;

namespace {

bool isDark() { return HXAThemeManager::sharedManager()->isDarkMode(); }
double screenWidth() { return plat::Context::current().profile().width; }

// A present member as text: strings as they are, numbers as the platform prints them.
std::optional<std::string> textOf(const Json& item, const char* key) {
  if (!item.is_object()) return std::nullopt;
  auto v = item.find(key);
  if (v == item.end() || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  if (v->is_number()) return plat::str::numberText(v->get<double>());
  // Booleans become "1" and "0", so a true "status" reads as ongoing in isOngoing.
  if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  // The separator is added only once the output is non-empty, so leading empty parts vanish
  // without a separator: {"", "b"} gives "b", and {"a", "b"} with " · " gives "a · b".
  for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

}  // namespace

// HXATagView ------------------------------------------------------------------------------------------

std::shared_ptr<HXATagView> HXATagView::create(Rect frame) {
  auto v = std::make_shared<HXATagView>();
  v->setFrame(frame);
  return v;
}

// The measurement uses the screen width as its limit, so a title wider than the screen reports at
// most that width.
double HXATagView::calculateString(const std::string& text, double fontSize) {
  const auto& measurer = Runtime::current().textMeasurer();
  return measurer.boundingSize(text, Font::system(fontSize), screenWidth(), 0).width;
}

void HXATagView::makeCornerRadius(double radius, const OptColor& borderColor, Layer& layer, double borderWidth) {
  layer.setCornerRadius(radius);
  layer.setMasksToBounds(true);
  layer.setBorderColor(borderColor);
  layer.setBorderWidth(borderWidth);
}

// Rebuilds the whole cloud from scratch on each call and resizes the view's height to fit the rows
// it produced.
void HXATagView::setArr(std::vector<std::string> tags) {
  arr_ = std::move(tags);
  while (!subviews().empty()) subviews().back()->removeFromSuperview();
  buttons_.clear();
  const double width = screenWidth();
  const bool dark = isDark();
  // The action closures hold this view and each button weakly, so the buttons' own actions never
  // keep them alive.
  std::weak_ptr<HXATagView> weak = std::static_pointer_cast<HXATagView>(shared_from_this());
  Rect previous;
  for (const auto& title : arr_) {
    const double w = calculateString(title, kMeasureFontSize) + kExtraWidth;
    Rect frame{kMargin, kMargin, w, kTagHeight};
    if (!buttons_.empty()) {
      // The next tag stays on the row when it fits with a margin after it; otherwise it starts a
      // new row at the left, below the previous tag. For example, with kMargin 10 on a 375-wide
      // screen, a previous tag ending at x 300 and a 60-wide tag give 380, which exceeds 375 and
      // wraps. The first tag never wraps, and a tag wider than the screen still overflows its own
      // row.
      if (previous.maxX() + kMargin + w + kMargin > width) {
        frame = {kMargin, previous.maxY() + kMargin, w, kTagHeight};
      } else {
        frame = {previous.maxX() + kMargin, previous.minY(), w, kTagHeight};
      }
    }
    auto tag = Button::create(ButtonType::Custom);
    tag->setFrame(frame);
    tag->setTitle(title);
    tag->titleLabel()->setFont(Font::system(kTitleFontSize));
    tag->setBackgroundColor(palette::kSurface.color(dark));
    tag->setTitleColor(palette::kTextPrimary.color(dark));
    makeCornerRadius(14, Color::clear(), tag->layer(), 0.3);
    std::weak_ptr<Button> weakTag = tag;
    tag->addAction(ControlEvent::TouchUpInside, [weak, weakTag] {
      auto self = weak.lock();
      auto b = weakTag.lock();
      if (self && b) self->clickTo(*b);
    });
    addSubview(tag);
    buttons_.push_back(tag);
    previous = frame;
  }
  Rect f = frame();
  // The height is the bottom of the last row plus one margin; an empty list leaves a margin-high
  // strip.
  f.size.height = buttons_.empty() ? kMargin : previous.maxY() + kMargin;
  setFrame(f);
}

void HXATagView::clickTo(const Button& tag) {
  // A button without a title reports an empty string; nothing is sent once the delegate is gone.
  if (auto d = delegate_.lock()) d->handleSelectTag(tag.currentTitle().value_or(""));
}

// HXASearchTagTableViewCell ---------------------------------------------------------------------------

std::shared_ptr<HXASearchTagTableViewCell> HXASearchTagTableViewCell::create(TableViewCellStyle style,
                                                                             const std::string& reuseIdentifier,
                                                                             std::vector<std::string> tags) {
  auto cell = std::make_shared<HXASearchTagTableViewCell>();
  cell->initWithStyle(style, reuseIdentifier);
  // The tags are stored before tagView() is first built, so setArr lays them out right away.
  cell->searchTag_ = std::move(tags);
  cell->setBackgroundColor(Color::clear());
  cell->contentView()->setBackgroundColor(Color::clear());
  cell->tagView()->setArr(cell->searchTag_);
  cell->contentView()->addSubview(cell->tagView());
  return cell;
}

const HXATagViewPtr& HXASearchTagTableViewCell::tagView() {
  if (!tagView_) {
    // Built lazily at full screen width; the placeholder y of 100 is replaced by layoutSubviews.
    tagView_ = HXATagView::create({0, 100, screenWidth(), 0});
    tagView_->setBackgroundColor(Color::clear());
  }
  return tagView_;
}

void HXASearchTagTableViewCell::layoutSubviews() {
  HXABaseTableViewCell::layoutSubviews();
  // The cloud is stretched to the content bounds, so the row's height must come from elsewhere,
  // such as a separate measuring tag view.
  tagView()->setFrame(contentView()->bounds());
}

// HXAHotSearchAlbumItemCell ---------------------------------------------------------------------------

std::shared_ptr<HXAHotSearchAlbumItemCell> HXAHotSearchAlbumItemCell::create(TableViewCellStyle style,
                                                                             std::string reuseIdentifier) {
  auto cell = std::make_shared<HXAHotSearchAlbumItemCell>();
  cell->initWithStyle(style, reuseIdentifier);
  return cell;
}

void HXAHotSearchAlbumItemCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
  HXABaseTableViewCell::initWithStyle(style, reuseIdentifier);
  // The cover size is used both for the cover frame in layoutSubviews and for the placeholder
  // image in loadCover.
  coverWidth_ = 45;
  coverHeight_ = 60;
  setBackgroundColor(Color::clear());
  contentView()->setBackgroundColor(Color::clear());

  cardBgView_ = View::create();
  cardBgView_->layer().setCornerRadius(8);
  // Clipping is off so the shadow can spread outside the card's rounded edge.
  cardBgView_->setClipsToBounds(false);
  cardBgView_->layer().setShadowColor(Color::black());
  cardBgView_->layer().setShadowOffset({0, 2});
  cardBgView_->layer().setShadowRadius(8);
  cardBgView_->layer().setShadowOpacity(0.06);
  contentView()->addSubview(cardBgView_);

  rankLabel_ = Label::create();
  rankLabel_->setFont(Font::bold(12));
  rankLabel_->setTextAlignment(TextAlignment::Center);
  rankLabel_->setTextColor(Color::whiteColor());
  rankLabel_->layer().setCornerRadius(8);
  rankLabel_->setClipsToBounds(true);
  cardBgView_->addSubview(rankLabel_);

  coverImageView_ = ImageView::create();
  coverImageView_->setContentMode(ContentMode::ScaleAspectFill);
  coverImageView_->setClipsToBounds(true);
  coverImageView_->layer().setCornerRadius(6);
  coverImageView_->setBackgroundColor(palette::kCoverPlaceholder.resolve());
  cardBgView_->addSubview(coverImageView_);

  titleLabel_ = HXATopAlignedLabel::create();
  titleLabel_->setFont(Font::system(15));
  titleLabel_->setNumberOfLines(1);
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
  titleLabel_->setVerticalAlignment(HXATopAlignedLabel::kTop);
  cardBgView_->addSubview(titleLabel_);

  infoContainer_ = View::create();
  infoContainer_->setBackgroundColor(Color::clear());
  cardBgView_->addSubview(infoContainer_);

  authorLabel_ = Label::create();
  authorLabel_->setFont(Font::system(13));
  authorLabel_->setNumberOfLines(1);
  authorLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
  infoContainer_->addSubview(authorLabel_);

  statusLabel_ = Label::create();
  statusLabel_->setFont(Font::system(12));
  statusLabel_->setTextAlignment(TextAlignment::Right);
  statusLabel_->setNumberOfLines(1);
  statusLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
  infoContainer_->addSubview(statusLabel_);

  infoLabel_ = Label::create();
  infoLabel_->setFont(Font::system(12));
  infoLabel_->setNumberOfLines(1);
  cardBgView_->addSubview(infoLabel_);

  applyTheme();
  // Rank 0 takes the default badge colour until setRankNumber supplies a real rank.
  rankLabel_->setBackgroundColor(rankColor(0, isDark()));
}

void HXAHotSearchAlbumItemCell::applyTheme() {
  const bool dark = isDark();
  cardBgView_->setBackgroundColor(palette::kSurface.color(dark));
  titleLabel_->setTextColor(palette::kTextPrimary.color(dark));
  authorLabel_->setTextColor(palette::kTextSecondary.color(dark));
  infoLabel_->setTextColor(palette::kInputPlaceholder.color(dark));
}

// Ranks 1 to 3 get fixed colours that are the same in both themes; every other rank, including 0,
// uses the theme's secondary text colour.
Color HXAHotSearchAlbumItemCell::rankColor(std::int64_t rank, bool dark) {
  switch (rank) {
    case 1: return Color::rgba(1.0, 0.84, 0.0);
    case 2: return Color::rgba(0.75, 0.75, 0.75);
    case 3: return Color::rgba(0.8, 0.5, 0.2);
    default: return palette::kTextSecondary.color(dark);
  }
}

bool HXAHotSearchAlbumItemCell::isOngoing(const Json& item) {
  auto status = textOf(item, "status");
  // Only a status whose integer value is 1 counts as ongoing; a missing status reads as completed.
  return status && plat::str::integerValue(*status) == 1;
}

std::string HXAHotSearchAlbumItemCell::infoText(const Json& item) {
  std::vector<std::string> parts;
  if (auto cat = textOf(item, "cat"); cat && !cat->empty()) parts.push_back(*cat);
  // An empty type, or one equal to the literal on this line, is left out.
  if (auto type = textOf(item, "type"); type && !type->empty() && *type != "未分类") parts.push_back(*type);
  // A present count is always shown, even 0, with the localized episode suffix appended. For
  // example, cat "Drama" and count 12 give "Drama · 12" followed by that suffix.
  if (auto count = textOf(item, "count")) parts.push_back(*count + HXALocalized("album.episodes"));
  return joined(parts, " \u00B7 ");
}

void HXAHotSearchAlbumItemCell::setItemData(Json item) {
  itemData_ = std::move(item);
  // The theme is reapplied on every new item, so a reused row picks up the theme now in force.
  applyTheme();
  updateUI();
}

void HXAHotSearchAlbumItemCell::setRankNumber(std::int64_t rank) {
  rankNumber_ = rank;
  rankLabel_->setText(std::to_string(rank));
  rankLabel_->setBackgroundColor(rankColor(rank, isDark()));
  // The text colour is reset because it is the same for all ranks, whatever an earlier use of the
  // row set.
  rankLabel_->setTextColor(Color::whiteColor());
}

void HXAHotSearchAlbumItemCell::updateUI() {
  // A null item leaves the row showing whatever it held before.
  if (itemData_.is_null()) return;
  titleLabel_->setText(textOf(itemData_, "title").value_or(""));

  std::vector<std::string> people;
  // Author and narrator are each labelled and joined by four spaces; a missing one is dropped
  // along with its label.
  if (auto author = textOf(itemData_, "author")) people.push_back(HXALocalized("album.author") + ": " + *author);
  if (auto teller = textOf(itemData_, "teller")) people.push_back(HXALocalized("album.narrator") + ": " + *teller);
  authorLabel_->setText(joined(people, "    "));

  const bool ongoing = isOngoing(itemData_);
  statusLabel_->setText(HXALocalized(ongoing ? "album.status.ongoing" : "album.status.completed"));
  // Ongoing and completed albums each use a fixed hex colour, whatever the theme.
  statusLabel_->setTextColor(colorFromHexString(ongoing ? kOngoingHex : kCompletedHex));

  // Without a "cover_url" the placeholder, and a load still pending for the item this reused row
  // showed before is cancelled, so that item's cover never lands here.
  loadCover(textOf(itemData_, "cover_url").value_or(""));

  infoLabel_->setText(infoText(itemData_));
  setNeedsLayout();
}

void HXAHotSearchAlbumItemCell::loadCover(const std::string& url) {
  auto placeholder = ImageHelper::imageWithColor(palette::kCoverPlaceholder.resolve(), {coverWidth_, coverHeight_});
  // An empty address shows the placeholder and cancels this row's earlier load.
  HXARemoteImage::load(coverImageView_, url, std::move(placeholder), this);
}

void HXAHotSearchAlbumItemCell::layoutSubviews() {
  HXABaseTableViewCell::layoutSubviews();
  const Rect content = contentView()->bounds();
  // With 375-wide content, the card spans x 8 to 367. The badge sits at 8 to 24, the cover at 32
  // to 77 and 8 to 68 down, and the text starts at 85 with width 266. The info line sits at y 52
  // to 68, and the author and status container at y 32 to 50.
  cardBgView_->setFrame({8, 0, std::max(0.0, content.width() - 16), content.height()});
  const double cardWidth = cardBgView_->bounds().width();
  rankLabel_->setFrame({8, 8, 16, 16});
  coverImageView_->setFrame({rankLabel_->frame().maxX() + 8, 8, coverWidth_, coverHeight_});
  const double textLeft = coverImageView_->frame().maxX() + 8;
  const double textWidth = std::max(0.0, cardWidth - 8 - textLeft);
  const double titleHeight = std::ceil(Runtime::current().textMeasurer().lineHeight(titleLabel_->font()));
  titleLabel_->setFrame({textLeft, 8, textWidth, titleHeight});
  // The info line's bottom edge matches the cover's bottom edge, and the container sits 2 points
  // above it.
  infoLabel_->setFrame({textLeft, coverImageView_->frame().maxY() - 16, textWidth, 16});
  infoContainer_->setFrame({textLeft, infoLabel_->frame().minY() - 2 - 18, textWidth, 18});
  const double containerWidth = infoContainer_->bounds().width();
  statusLabel_->setFrame({containerWidth - 50, 0, 50, 18});
  // The status takes the last 50 points of the container, and the author gets the rest less an
  // 8-point gap.
  authorLabel_->setFrame({0, 0, std::max(0.0, containerWidth - 50 - 8), 18});
}

// HXASearchTableViewHeader ----------------------------------------------------------------------------

std::shared_ptr<HXASearchTableViewHeader> HXASearchTableViewHeader::create(std::string reuseIdentifier) {
  auto header = std::make_shared<HXASearchTableViewHeader>();
  header->initWithReuseIdentifier(reuseIdentifier);
  return header;
}

void HXASearchTableViewHeader::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  TableViewHeaderFooterView::initWithReuseIdentifier(reuseIdentifier);
  // The label is created at size 16 and then switched to the bold face of the same size.
  titleLabel_ = HXALabel::setLabelWithFontSize(16, TextAlignment::Left, palette::kTextPrimary.resolve());
  titleLabel_->setFont(Font::bold(16));
  contentView()->addSubview(titleLabel_);
  deleteBtn_ = Button::create(ButtonType::Custom);
  deleteBtn_->setImage(Image::named("search_delete"));
  // The delete button starts hidden and appears only through setUseDelete.
  deleteBtn_->setHidden(true);
  contentView()->addSubview(deleteBtn_);
}

void HXASearchTableViewHeader::setTitle(std::string title) {
  title_ = std::move(title);
  titleLabel_->setText(title_);
}

void HXASearchTableViewHeader::setUseDelete(bool use) {
  useDelete_ = use;
  deleteBtn_->setHidden(!use);
}

void HXASearchTableViewHeader::layoutSubviews() {
  TableViewHeaderFooterView::layoutSubviews();
  const Rect b = contentView()->bounds();
  titleLabel_->setFrame({10, 0, 200, b.height()});
  // The delete button is 40 wide, 15 points in from the right edge and inset 5 points at the top
  // and bottom.
  deleteBtn_->setFrame({b.width() - 15 - 40, 5, 40, std::max(0.0, b.height() - 10)});
}
