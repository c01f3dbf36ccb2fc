/*
 * One category card: a rounded panel with a diagonal gradient, the category name as title, and a
 * horizontally scrolling grid of the category's types, five rows per column. The card is the
 * grid's own data source and delegate and reads types straight from categoryModel_, so
 * setCategoryModel and theme updates reload the grid. Each cell is rebuilt as a number label and a
 * name label. A tap hands the category id, type id and type name to itemTappedBlock_.
 */
#include "HXATypeCategoryCardView.h"

#include "HXAPalette.h"

using namespace plat::ui;

std::shared_ptr<HXATypeCategoryCardView> HXATypeCategoryCardView::create(Rect frame) {
  auto card = std::make_shared<HXATypeCategoryCardView>();
  card->setFrame(frame);
  // setupViews runs only once the card is owned by a shared pointer, since it gives the grid weak
  // references to the card itself.
  card->setupViews();
  card->updateThemeColors();
  return card;
}

void HXATypeCategoryCardView::setupViews() {
  cardView_ = View::create();
  cardView_->layer().setCornerRadius(16);
  cardView_->setClipsToBounds(true);
  addSubview(cardView_);

  gradient_ = GradientLayer::create();
  gradient_->setCornerRadius(16);
  gradient_->startPoint = {0, 0};
  gradient_->endPoint = {1, 1};
  // Inserting at index 0 keeps the gradient behind the title and the grid.
  cardView_->layer().insertSublayer(gradient_, 0);

  titleLabel_ = Label::create();
  titleLabel_->setFont(Font::system(22, FontWeight::Semibold));
  titleLabel_->setNumberOfLines(1);
  cardView_->addSubview(titleLabel_);

  layout_ = HXAHorizontalGridLayout::create();
  layout_->setRowsPerPage(5);
  collectionView_ = CollectionView::create({}, layout_);
  collectionView_->setBackgroundColor(Color::clear());
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->setPagingEnabled(false);
  collectionView_->setContentInset({});
  auto self = sharedAs<HXATypeCategoryCardView>();
  // The grid holds the card only weakly, so the card and its grid do not keep each other alive.
  collectionView_->setDelegate(std::weak_ptr<CollectionViewDelegate>(self));
  collectionView_->setDataSource(std::weak_ptr<CollectionViewDataSource>(self));
  collectionView_->registerClass<CollectionViewCell>(kTypeCellIdentifier);
  cardView_->addSubview(collectionView_);
  setNeedsLayout();
}

void HXATypeCategoryCardView::layoutSubviews() {
  cardView_->setFrame(bounds());
  const Rect panel = cardView_->bounds();
  gradient_->setFrame(panel);
  titleLabel_->setFrame({20, 20, std::max(0.0, panel.width() - 40), 32});
  const double top = titleLabel_->frame().maxY() + 16;
  // The grid starts 16 points below the title at y 68 and ends 20 points above the bottom; a
  // 280-high card gives a grid 192 high.
  collectionView_->setFrame({0, top, panel.width(), std::max(0.0, panel.height() - 20 - top)});
}

bool HXATypeCategoryCardView::isNovelCategory(const HXAFilterCategoryModel& category) {
  // A category counts as the novel one when its name contains one fixed word or its id equals one
  // fixed id. This only picks the gradient tint.
  return (category.name && category.name->find("小说") != std::string::npos) ||
         (category._id && *category._id == "novel_id");
}

void HXATypeCategoryCardView::setCategoryModel(std::shared_ptr<HXAFilterCategoryModel> category) {
  categoryModel_ = std::move(category);
  // With no model or no name the title is empty.
  titleLabel_->setText(categoryModel_ && categoryModel_->name ? *categoryModel_->name : "");
  updateGradientForCategory();
  collectionView_->reloadData();
}

void HXATypeCategoryCardView::updateGradientForCategory() {
  // With no model the gradient keeps its current colours.
  if (!categoryModel_) return;
  const bool novel = isNovelCategory(*categoryModel_);
  const bool dark = HXAThemeManager::sharedManager()->isDarkMode();
  // The start colour is picked by novel versus other category and by dark versus light theme.
  const char* start = novel ? (dark ? "#1A3A4A" : "#E1F5FE") : (dark ? "#4A3A1A" : "#FFF3E0");
  // From the category's tint to the theme's surface colour.
  gradient_->colors = {colorFromHexString(start), palette::kSurface.color(dark)};
  gradient_->setNeedsDisplay();
}

void HXATypeCategoryCardView::updateThemeColors() {
  titleLabel_->setTextColor(palette::kTextPrimary.resolve());
  updateGradientForCategory();
  collectionView_->reloadData();
}

const std::vector<std::shared_ptr<HXASimpleKVModel>>* HXATypeCategoryCardView::types() const {
  // Points into the model's own vector and is null when there is no model or no type list; it is
  // valid only while categoryModel_ stays unchanged.
  return categoryModel_ && categoryModel_->types ? &*categoryModel_->types : nullptr;
}

std::int64_t HXATypeCategoryCardView::numberOfItemsInSection(CollectionView&, std::int64_t) {
  auto* t = types();
  return t ? static_cast<std::int64_t>(t->size()) : 0;
}

CollectionViewCellPtr HXATypeCategoryCardView::cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) {
  auto cell = cv.dequeueReusableCellWithReuseIdentifier(kTypeCellIdentifier, ip);
  auto& content = *cell->contentView();
  while (!content.subviews().empty()) content.subviews().back()->removeFromSuperview();
  const auto* t = types();
  // An out-of-range index or a null type gives an empty name, but the number still shows.
  const auto& type = t && ip.item() < static_cast<std::int64_t>(t->size()) ? (*t)[ip.item()] : nullptr;
  // The tile's size from the layout: a reused or new cell may not have its frame yet.
  auto attributes = cv.layoutAttributesForItemAtIndexPath(ip);
  const Rect b = attributes ? Rect{{0, 0}, attributes->frame.size} : content.bounds();

  // Both labels are 20 high and centred vertically; in a 50-high tile they sit at y 15. The number
  // fills x 12 to 36, and the name runs from x 44 to 12 points short of the right edge.
  auto number = Label::create({12, (b.height() - 20) / 2, 24, 20});
  number->setFont(Font::system(12));
  number->setTextColor(palette::kInputPlaceholder.resolve());
  // Numbering is 1-based.
  number->setText(std::to_string(ip.item() + 1));
  number->setTextAlignment(TextAlignment::Center);
  content.addSubview(number);

  auto name = Label::create({44, (b.height() - 20) / 2, std::max(0.0, b.width() - 44 - 12), 20});
  name->setFont(Font::system(17));
  name->setTextColor(palette::kTextPrimary.resolve());
  name->setNumberOfLines(1);
  name->setText(type && type->name ? *type->name : "");
  content.addSubview(name);
  return cell;
}

void HXATypeCategoryCardView::didSelectItemAtIndexPath(CollectionView& cv, IndexPath ip) {
  // The tile is deselected at once so it does not stay highlighted.
  cv.deselectItemAtIndexPath(ip, false);
  const auto* t = types();
  // A tap is ignored when it is out of range or no handler is set.
  if (!t || ip.item() >= static_cast<std::int64_t>(t->size()) || !itemTappedBlock_) return;
  const auto& type = (*t)[ip.item()];
  // Missing ids and names are passed as empty strings.
  itemTappedBlock_(categoryModel_->_id.value_or(""), type && type->_id ? *type->_id : "",
                   type && type->name ? *type->name : "");
}
