/*
 * Declares the settings root controller, which is also the mail composer's delegate. It owns a
 * scroll view with a content view, six card views, a spacer and the theme button, and exposes each
 * through a read-only accessor. Card parts are found by the small fixed tags, and each card or
 * button has a public action method.
 */
#pragma once
// The settings tab's root screen: six option cards (cache, version check, language, share,
// contact, privacy policy) under a bar with the theme toggle.
#include <memory>
#include <string>
#include <vector>

#include "HXABaseViewController.h"
#include "plat/mail.h"
#include "plat/ui/controls.h"
#include "plat/ui/scroll_view.h"

class HXASettingViewController : public HXABaseViewController, public plat::MailComposeViewControllerDelegate {
 public:
  // Kept well apart from the card part tags 1 to 4, so a lookup by tag cannot confuse the spacer
  // with a card's part.
  static constexpr std::int64_t kSpacerTag = 9999;
  // Tags of a card's parts.
  static constexpr std::int64_t kIconTag = 1, kTitleTag = 2, kSubtitleTag = 3, kArrowTag = 4;
  static constexpr double kThemeButtonPause = 0.5;

  // Always hands back a shared_ptr, so the controller only ever lives under shared ownership.
  static std::shared_ptr<HXASettingViewController> create() { return std::make_shared<HXASettingViewController>(); }
  std::string className() const override { return "HXASettingViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  plat::ui::InterfaceStyle overrideUserInterfaceStyle() const override;
  void updateLanguageText() override;
  void updateThemeColors() override;

  // Each accessor returns a reference to the owned member; it stays valid only while the
  // controller is alive.
  const std::shared_ptr<plat::ui::ScrollView>& scrollView() const { return scrollView_; }
  const plat::ui::ViewPtr& contentView() const { return contentView_; }
  const plat::ui::ViewPtr& cleanCacheCard() const { return cleanCacheCard_; }
  const plat::ui::ViewPtr& checkVersionCard() const { return checkVersionCard_; }
  const plat::ui::ViewPtr& changeLanguageCard() const { return changeLanguageCard_; }
  const plat::ui::ViewPtr& shareAppCard() const { return shareAppCard_; }
  const plat::ui::ViewPtr& callMeCard() const { return callMeCard_; }
  const plat::ui::ViewPtr& policyCard() const { return policyCard_; }
  const plat::ui::ButtonPtr& themeButton() const { return themeButton_; }
  // The cards in their order.
  std::vector<plat::ui::ViewPtr> cards() const;

  // Card actions.
  void optionCardTapped(const plat::ui::ViewPtr& card);
  void toggleTheme(const plat::ui::ButtonPtr& button);
  void cleanCache();
  void checkVersion();
  void changeLanguage();
  void shareApp();
  void callMe();
  void policy();
  void sendEmailAction();
  // Puts the contact address on the pasteboard and says so (mail cannot be sent).
  void copyContactAddress();
  void showCopySucceedAlert(const std::string& text);

  // mailComposeController:didFinishWithResult:error:
  void didFinishWithResult(plat::MailComposeViewController& controller, plat::MailComposeResult result,
                           const std::optional<std::string>& error) override;

  void updateScrollViewContentSize();

 private:
  void setupNavigation();
  void setupView();
  void setupOptionCards();
  plat::ui::ViewPtr createOptionCardView();
  void setupOptionCard(const plat::ui::ViewPtr& card, const std::string& title, const std::string& subtitle);
  void layoutCard(const plat::ui::ViewPtr& card);
  // Refreshing the text runs the whole card setup again, so setupOptionCards has to cope with
  // being called more than once.
  void updateOptionCardsText() { setupOptionCards(); }
  void updateOptionCardsTextColor();
  std::string contactAddress() const;

  std::shared_ptr<plat::ui::ScrollView> scrollView_;
  plat::ui::ViewPtr contentView_;
  // One view per card; cards() returns them in the order the cards appear.
  plat::ui::ViewPtr cleanCacheCard_, checkVersionCard_, changeLanguageCard_, shareAppCard_, callMeCard_, policyCard_;
  plat::ui::ViewPtr spacer_;
  plat::ui::ButtonPtr themeButton_;
};
