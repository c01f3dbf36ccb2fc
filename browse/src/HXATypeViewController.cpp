/*
 * Shows the category home page: two category cards stacked in a vertical scroll view, filled from
 * the app manager's filter model. The model is read from cache at load, and read again on the main
 * queue whenever kFilterDataLoaded is posted. The first category fills the upper card and the
 * second the lower one. Tapping an item on either card pushes a type list for that category and
 * type, sharing this page's model. Theme and language changes recolour the cards and refill them.
 */
#include "HXATypeViewController.h"

#include "HXAAppManager.h"
#include "HXAPalette.h"
#include "HXALocalizationManager.h"
#include "HXAScreens.h"
#include "HXATypeListViewController.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/ui/window.h"

using namespace plat::ui;

void HXATypeViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  setupNavigation();
  setupView();
  // Runs after setupView so the cards exist when cached data fills them.
  loadCachedData();
  std::weak_ptr<HXATypeViewController> weak = sharedAs<HXATypeViewController>();
  // The observer block holds the controller weakly, so a released page ignores the notification.
  plat::Context::current().notifications().addObserver(shared_from_this(), HXAAppManager::kFilterDataLoaded, nullptr,
                                                       [weak](const plat::Notification&) {
                                                         if (auto self = weak.lock()) self->onFilterDataLoaded();
                                                       });
  // Applies the current theme once the views exist.
  updateThemeColors();
}

void HXATypeViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  HXAScreens::current().setMiniPlayerHidden(false);
}

InterfaceStyle HXATypeViewController::overrideUserInterfaceStyle() const {
  return HXAThemeManager::sharedManager()->isDarkMode() ? InterfaceStyle::Dark : InterfaceStyle::Light;
}

void HXATypeViewController::setupNavigation() { setTitle(HXALocalized("category.title")); }

void HXATypeViewController::setupView() {
  scrollView_ = ScrollView::create();
  scrollView_->setBackgroundColor(Color::clear());
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setAlwaysBounceVertical(true);
  view()->addSubview(scrollView_);
  contentView_ = View::create();
  contentView_->setBackgroundColor(Color::clear());
  scrollView_->addSubview(contentView_);

  std::weak_ptr<HXATypeViewController> weak = sharedAs<HXATypeViewController>();
  // One handler serves both cards; the tapped card passes its category and type ids.
  auto tapped = [weak](const std::string& categoryId, const std::string& typeId, const std::string& typeName) {
    if (auto self = weak.lock()) self->handleCategoryItemTapped(categoryId, typeId, typeName);
  };
  novelCardView_ = HXATypeCategoryCardView::create();
  novelCardView_->setItemTappedBlock(tapped);
  storytellingCardView_ = HXATypeCategoryCardView::create();
  storytellingCardView_->setItemTappedBlock(tapped);
  contentView_->addSubview(novelCardView_);
  contentView_->addSubview(storytellingCardView_);

  spacer_ = View::create();
  spacer_->setBackgroundColor(Color::clear());
  spacer_->setTag(kSpacerTag);
  contentView_->addSubview(spacer_);
  // The navigation bar lies above the scrolling content.
  view()->bringSubviewToFront(navBar());
}

// Zero when there is no tab bar controller or its bar is hidden, so the layout then leaves no room
// for a bar.
double HXATypeViewController::tabBarHeight() const {
  auto tabs = tabBarController();
  if (!tabs || tabs->tabBar()->isHidden()) return 0;
  return tabs->tabBar()->frame().height();
}

void HXATypeViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  if (!scrollView_) return;
  const double top = metrics::contentTop();
  const double tabBar = tabBarHeight();
  const Rect b = view()->bounds();
  const double screenWidth = plat::Context::current().profile().width;
  scrollView_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
  scrollView_->setContentInset({});
  // Content height is fixed rather than measured from the cards. The spacer under the second card
  // takes the tab bar height plus 62, so the last card can scroll clear of the bar.
  const double contentHeight = tabBar + 645 + 62;
  contentView_->setFrame({0, 0, screenWidth, contentHeight});
  const double cardWidth = screenWidth - 2 * kCardSideMargin;
  novelCardView_->setFrame({kCardSideMargin, kCardGap, cardWidth, kCardHeight});
  storytellingCardView_->setFrame(
      {kCardSideMargin, novelCardView_->frame().maxY() + kCardGap, cardWidth, kCardHeight});
  spacer_->setFrame({0, storytellingCardView_->frame().maxY() + 20, screenWidth, tabBar + 62});
  scrollView_->setContentSize({screenWidth, contentHeight});
}

void HXATypeViewController::loadCachedData() {
  filterModel_ = HXAAppManager::sharedInstance()->getFilterModel();
  if (filterModel_) loadFilterData();
}

void HXATypeViewController::onFilterDataLoaded() {
  std::weak_ptr<HXATypeViewController> weak = sharedAs<HXATypeViewController>();
  // Re-reads the model and refills the cards on the main queue.
  plat::Context::current().dispatcher().main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->filterModel_ = HXAAppManager::sharedInstance()->getFilterModel();
    self->loadFilterData();
  });
}

void HXATypeViewController::loadFilterData() { updateCardViews(); }

void HXATypeViewController::updateCardViews() {
  // Leaves both cards as they are when there is no model or no category.
  if (!filterModel_ || !filterModel_->categories || filterModel_->categories->empty()) return;
  const auto& categories = *filterModel_->categories;
  novelCardView_->setCategoryModel(categories[0]);
  // A catalogue with one category leaves the second card as it was.
  if (categories.size() >= 2) storytellingCardView_->setCategoryModel(categories[1]);
}

void HXATypeViewController::handleCategoryItemTapped(const std::string& categoryId, const std::string& typeId,
                                                     const std::string& typeName) {
  (void)typeName;
  // filterModel_ may be null here; the list screen then falls back to the app manager's model in
  // completeChoices.
  auto list = HXATypeListViewController::initWithModel(filterModel_, categoryId, typeId);
  if (auto nav = navigationController()) nav->pushViewController(list, true);
}

void HXATypeViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  // The base controller is still updated before the view loads; only the views are skipped.
  if (!isViewLoaded()) return;
  view()->setBackgroundColor(palette::kPage.resolve());
  if (!scrollView_) return;
  scrollView_->setBackgroundColor(Color::clear());
  contentView_->setBackgroundColor(Color::clear());
  novelCardView_->updateThemeColors();
  storytellingCardView_->updateThemeColors();
}

void HXATypeViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  setTitle(HXALocalized("category.title"));
  // The category names are localised when the catalogue is read: read it again so the card
  // titles follow the new language at once.
  if (auto fresh = HXAAppManager::sharedInstance()->getFilterModel()) filterModel_ = fresh;
  updateCardViews();
}
