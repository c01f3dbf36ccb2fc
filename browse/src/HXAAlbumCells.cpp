/*
 * Three cells, each hosting one album card that fills its content: a grid and a list cell for
 * collection views, and a list cell for table views. Each creates its card once at init and frames
 * it in layoutSubviews after the base layout. On reuse each calls clearCardForReuse after the base
 * class resets. Cell backgrounds stay clear so the card is the visible surface, and the grid cell
 * draws the shadow on its own layer.
 */
#include "HXAAlbumGridCollectionCell.h"
#include "HXAAlbumListCollectionCell.h"
#include "HXAAlbumListTableViewCell.h"

using namespace plat::ui;

// HXAAlbumGridCollectionCell ------------------------------------------------------------------------

void HXAAlbumGridCollectionCell::initWithFrame(Rect frame) {
  CollectionViewCell::initWithFrame(frame);
  contentView()->setBackgroundColor(Color::clear());
  layer().setShadowColor(Color::black());
  layer().setShadowOffset({0, 2});
  layer().setShadowRadius(8);
  layer().setShadowOpacity(0.06);
  // Masking is off so the shadow drawn outside the cell's bounds is not cut away.
  layer().setMasksToBounds(false);
  card_ = HXAAlbumGridContentView::create();
  contentView()->addSubview(card_);
}

void HXAAlbumGridCollectionCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  card_->setFrame(contentView()->bounds());
}

void HXAAlbumGridCollectionCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  clearCardForReuse();
}

// HXAAlbumListCollectionCell ------------------------------------------------------------------------

void HXAAlbumListCollectionCell::initWithFrame(Rect frame) {
  CollectionViewCell::initWithFrame(frame);
  contentView()->setBackgroundColor(Color::clear());
  card_ = HXAAlbumListContentView::create();
  contentView()->addSubview(card_);
}

void HXAAlbumListCollectionCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  card_->setFrame(contentView()->bounds());
}

void HXAAlbumListCollectionCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  clearCardForReuse();
}

// HXAAlbumListTableViewCell -------------------------------------------------------------------------

std::shared_ptr<HXAAlbumListTableViewCell> HXAAlbumListTableViewCell::create(TableViewCellStyle style,
                                                                             std::string reuseIdentifier) {
  auto cell = std::make_shared<HXAAlbumListTableViewCell>();
  cell->initWithStyle(style, reuseIdentifier);
  return cell;
}

void HXAAlbumListTableViewCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle(style, reuseIdentifier);
  setBackgroundColor(Color::clear());
  contentView()->setBackgroundColor(Color::clear());
  // With no selection style, a tap does not paint the table's highlight over the card.
  setSelectionStyle(TableViewCellSelectionStyle::None);
  card_ = HXAAlbumListContentView::create();
  contentView()->addSubview(card_);
}

void HXAAlbumListTableViewCell::updateThemeColors() {
  // The content background is set back to clear before the host's theme update, so the table shows
  // through the side insets.
  contentView()->setBackgroundColor(Color::clear());
  HXAAlbumCardHost::updateThemeColors();
}

void HXAAlbumListTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  // The card spans the full height and is narrowed by kSideInset on both sides: its width is the
  // content width minus 2 * kSideInset.
  card_->setFrame({kSideInset, 0, b.width() - 2 * kSideInset, b.height()});
}

void HXAAlbumListTableViewCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  clearCardForReuse();
}
