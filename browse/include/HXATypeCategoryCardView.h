#pragma once
// The discover tab's category card: a rounded panel with a diagonal gradient, the category's
// name and a sideways grid of its types, five rows high, each tile numbered. A tile tap reports
// the category id, the type id and the type name through itemTappedBlock. The owner lays the
// card out and calls updateThemeColors on a theme change.
#include <functional>
#include <memory>
#include <string>

#include "HXAHorizontalGridLayout.h"
#include "plat/ui/collection_view.h"
#include "plat/ui/controls.h"
#include "vexo/models/models.h"

class HXATypeCategoryCardView : public plat::ui::View,
                                public plat::ui::CollectionViewDataSource,
                                public plat::ui::CollectionViewDelegate {
 public:
  using ItemTappedBlock =
      std::function<void(const std::string& categoryId, const std::string& typeId, const std::string& typeName)>;
  static constexpr const char* kTypeCellIdentifier = "TypeCell";

  std::string className() const override { return "HXATypeCategoryCardView"; }
  // initWithFrame: builds the views, then applies the theme.
  static std::shared_ptr<HXATypeCategoryCardView> create(plat::ui::Rect frame = {});

  // Shows the category (title, gradient by category, its types) and reloads the grid.
  void setCategoryModel(std::shared_ptr<HXAFilterCategoryModel> category);
  const std::shared_ptr<HXAFilterCategoryModel>& categoryModel() const { return categoryModel_; }
  void setItemTappedBlock(ItemTappedBlock block) { itemTappedBlock_ = std::move(block); }
  void updateThemeColors();
  // Whether the category takes the first look: a name holding "小说" or the id "novel_id".
  static bool isNovelCategory(const HXAFilterCategoryModel& category);

  const plat::ui::ViewPtr& cardView() const { return cardView_; }
  const std::shared_ptr<plat::ui::GradientLayer>& gradientLayer() const { return gradient_; }
  const plat::ui::LabelPtr& titleLabel() const { return titleLabel_; }
  const plat::ui::CollectionViewPtr& collectionView() const { return collectionView_; }
  const std::shared_ptr<HXAHorizontalGridLayout>& customLayout() const { return layout_; }

  void layoutSubviews() override;

  // Collection data source and delegate.
  std::int64_t numberOfSectionsInCollectionView(plat::ui::CollectionView&) override { return 1; }
  std::int64_t numberOfItemsInSection(plat::ui::CollectionView&, std::int64_t section) override;
  plat::ui::CollectionViewCellPtr cellForItemAtIndexPath(plat::ui::CollectionView& cv, plat::ui::IndexPath ip) override;
  void didSelectItemAtIndexPath(plat::ui::CollectionView& cv, plat::ui::IndexPath ip) override;

 private:
  void setupViews();
  void updateGradientForCategory();
  const std::vector<std::shared_ptr<HXASimpleKVModel>>* types() const;

  std::shared_ptr<HXAFilterCategoryModel> categoryModel_;
  ItemTappedBlock itemTappedBlock_;
  plat::ui::ViewPtr cardView_;
  std::shared_ptr<plat::ui::GradientLayer> gradient_;
  plat::ui::LabelPtr titleLabel_;
  plat::ui::CollectionViewPtr collectionView_;
  std::shared_ptr<HXAHorizontalGridLayout> layout_;
};
using HXATypeCategoryCardViewPtr = std::shared_ptr<HXATypeCategoryCardView>;
