#pragma once
// The discover tab's root screen: the first two categories of the filter catalogue as two
// large cards in a vertical scroll view; a tap on a type opens the category album list on that
// category and type. The cards fill once a catalogue is available (at load, and again on every
// "filter_data_loaded"); a language change reads the catalogue again so the card titles change
// at once.
#include <memory>
#include <string>

#include "HXABaseViewController.h"
#include "HXATypeCategoryCardView.h"
#include "plat/ui/scroll_view.h"
#include "vexo/models/models.h"

class HXATypeViewController : public HXABaseViewController {
 public:
  static constexpr double kCardHeight = 280;
  static constexpr double kCardSideMargin = 20;
  static constexpr double kCardGap = 12;
  static constexpr std::int64_t kSpacerTag = 9999;

  static std::shared_ptr<HXATypeViewController> create() { return std::make_shared<HXATypeViewController>(); }
  std::string className() const override { return "HXATypeViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  plat::ui::InterfaceStyle overrideUserInterfaceStyle() const override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  void loadCachedData();
  void onFilterDataLoaded();
  void loadFilterData();
  void updateCardViews();
  // handleCategoryItemTapped:typeId:typeName: — pushes the category list (the name is unused).
  void handleCategoryItemTapped(const std::string& categoryId, const std::string& typeId, const std::string& typeName);

  const std::shared_ptr<HXAFilterModel>& filterModel() const { return filterModel_; }
  const std::shared_ptr<plat::ui::ScrollView>& scrollView() const { return scrollView_; }
  const plat::ui::ViewPtr& contentView() const { return contentView_; }
  const HXATypeCategoryCardViewPtr& novelCardView() const { return novelCardView_; }
  const HXATypeCategoryCardViewPtr& storytellingCardView() const { return storytellingCardView_; }

 private:
  void setupNavigation();
  void setupView();
  double tabBarHeight() const;

  std::shared_ptr<HXAFilterModel> filterModel_;
  std::shared_ptr<plat::ui::ScrollView> scrollView_;
  plat::ui::ViewPtr contentView_;
  HXATypeCategoryCardViewPtr novelCardView_, storytellingCardView_;
  plat::ui::ViewPtr spacer_;
};
