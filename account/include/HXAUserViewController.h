#pragma once
// The profile tab's root screen: a scrolling page with the user card (avatar, name, following
// and follower counts, e-mail, phone, gender, edit button) and up to six option cards (play
// history, change password, back up, restore, delete account, log out), and a share button in
// the navigation bar. What it shows follows the login state: a logged-in user sees the stored
// profile and every card, a guest the guest name and the history card, anybody else no card.
//
// The steps behind the buttons (the request chains, the checks, the timed hand-over to the
// login screen) live in HXAProfileFlow; the screen builds the views and sheets, reads the
// fields and shows what the flow tells it. The backup and restore cards run backupAction and
// restoreAction, which have a source file of their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXABaseViewController.h"
#include "HXAProfileFlow.h"
#include "plat/kits/alert_sheet.h"
#include "plat/kits/frame_layout.h"
#include "plat/ui/ui.h"

class HXAUserViewController : public HXABaseViewController, public HXAProfileFlowDelegate {
 public:
  // The clear view below the last card that keeps the page clear of the mini player.
  static constexpr std::int64_t kBottomSpacerTag = 9999;

  static std::shared_ptr<HXAUserViewController> create() { return std::make_shared<HXAUserViewController>(); }
  std::string className() const override { return "HXAUserViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  plat::ui::InterfaceStyle overrideUserInterfaceStyle() const override;
  void updateLanguageText() override;
  void updateThemeColors() override;

  // ---- the page ----
  void setupNavigation();
  void setupView();
  void setupUserInfoCard();
  void setupOptionCards();
  std::shared_ptr<plat::kits::FrameLayoutView> createOptionCardView();
  // Reads the login state and fills the page (display state, texts, cards, avatar).
  void loadUserData();
  // How many times the page has been filled (tests count them).
  std::uint64_t fills() const { return fills_; }
  void updateScrollViewContentSize();
  void updateOptionCardsText();
  void updateOptionCardsTextColor();
  void onLoginSuccess();
  // Runs the action of the card the tap landed on (by the card view).
  void optionCardTapped(const plat::ui::ViewPtr& card);
  void shareButtonClicked();
  // Toast "profile.please_login" and a pushed login screen with a back button.
  void showLoginPrompt();

  // ---- the edit sheet ----
  void editButtonClicked();
  plat::ui::ButtonPtr createGenderButtonForAlert(const std::string& title, std::int64_t tag);
  void resetGenderButtonForAlert(const plat::ui::ButtonPtr& button);
  // Runs the selection callback the button carries; nothing when it carries none.
  void handleGenderButtonTap(const plat::ui::ButtonPtr& button);
  void updateUserInfoWithUsername(const std::string& username, const std::string& email, const std::string& phone,
                                  std::int64_t gender);
  void refreshUserProfile();

  // ---- the option cards ----
  void playHistoryAction();
  void changePasswordAction();
  void performChangePassword(const std::string& oldPassword, const std::string& newPassword);
  void logoutAction();
  // A new login screen (no back button) in a new navigation stack becomes the window's root.
  void switchToLoginViewController();
  void deleteAccountAction();
  void showDeleteAccountPasswordConfirmation();
  void performDeleteAccount(const std::string& password);
  // The cloud backup and restore of the local database (HXAUserViewController_backup.cpp).
  void backupAction();
  void restoreAction();

  // HXAProfileFlowDelegate
  void profileFlowShowLoading() override;
  void profileFlowHideLoading() override;
  void profileFlowShowProgress(const std::string& label) override;
  void profileFlowShowMessage(const std::string& text) override;
  void profileFlowProfileDidChange() override { loadUserData(); }
  void profileFlowWillLogOut() override;
  void profileFlowSetAcceptsTaps(bool accepts) override;
  void profileFlowSwitchToLogin() override { switchToLoginViewController(); }

  // ---- views (made when the view loads) ----
  const std::shared_ptr<HXAProfileFlow>& flow() const { return flow_; }
  const HXAProfileContent& content() const { return content_; }
  const plat::ui::ScrollViewPtr& scrollView() const { return scrollView_; }
  const plat::ui::ViewPtr& contentView() const { return contentView_; }
  const plat::ui::ViewPtr& userInfoCard() const { return userInfoCard_; }
  const plat::ui::ImageViewPtr& avatarImageView() const { return avatarImageView_; }
  const plat::ui::LabelPtr& usernameLabel() const { return usernameLabel_; }
  const plat::ui::ButtonPtr& editButton() const { return editButton_; }
  const plat::ui::ButtonPtr& shareButton() const { return shareButton_; }
  const plat::ui::LabelPtr& followCountLabel() const { return followCountLabel_; }
  const plat::ui::LabelPtr& fansCountLabel() const { return fansCountLabel_; }
  const plat::ui::ViewPtr& dividerLine1() const { return dividerLine1_; }
  const plat::ui::LabelPtr& emailLabel() const { return emailLabel_; }
  const plat::ui::LabelPtr& phoneLabel() const { return phoneLabel_; }
  const plat::ui::LabelPtr& genderLabel() const { return genderLabel_; }
  const plat::ui::ViewPtr& bottomSpacer() const { return bottomSpacer_; }
  // The six option cards in their fixed order (HXAProfileFlow::optionCards()).
  const std::vector<std::shared_ptr<plat::kits::FrameLayoutView>>& optionCards() const { return optionCards_; }
  // The card of that title key, or none.
  std::shared_ptr<plat::kits::FrameLayoutView> optionCard(const std::string& titleKey) const;
  // The emoji and title labels of a card (none before its contents are built).
  static plat::ui::LabelPtr emojiLabelOf(const plat::ui::ViewPtr& card);
  static plat::ui::LabelPtr titleLabelOf(const plat::ui::ViewPtr& card);

  // ---- the open edit sheet's form (none while no sheet is open) ----
  struct EditForm {
    std::shared_ptr<plat::ui::TextField> nameField, emailField, phoneField;
    std::vector<plat::ui::ButtonPtr> genderButtons;  // male (1), female (2), unknown (0)
    std::int64_t gender = 0;
    // The profile the fields were filled from: a field still holding its text is sent back as
    // it was, an edited one trimmed.
    std::shared_ptr<const HXAUserProfile> start;
  };
  const std::shared_ptr<EditForm>& editForm() const { return editForm_; }

 private:
  void buildOptionCardContents(const std::shared_ptr<plat::kits::FrameLayoutView>& card, const std::string& titleKey);
  void layoutPage();
  double bottomBarHeight() const;
  // A done toolbar of that width whose button makes the field give up the keyboard.
  static std::shared_ptr<plat::ui::Toolbar> doneToolbar(double width,
                                                        const std::weak_ptr<plat::ui::TextField>& field);
  std::shared_ptr<plat::ui::TextField> makeSheetField(const plat::ui::ViewPtr& container, double y, double width,
                                                      const std::string& placeholderKey);
  void applyGenderSelectedLook(const plat::ui::ButtonPtr& button);

  std::shared_ptr<HXAProfileFlow> flow_;
  HXAProfileContent content_;
  // What the load filled the page from, kept until the appearance that follows it or the end of
  // the load's turn, whichever comes first.
  std::optional<HXAProfileContent::Sources> filledAtLoad_;
  std::uint64_t fills_ = 0;
  plat::ui::ScrollViewPtr scrollView_;
  plat::ui::ViewPtr contentView_, userInfoCard_, dividerLine1_, bottomSpacer_;
  plat::ui::ImageViewPtr avatarImageView_;
  plat::ui::LabelPtr usernameLabel_, followCountLabel_, fansCountLabel_, emailLabel_, phoneLabel_, genderLabel_;
  plat::ui::ButtonPtr editButton_, shareButton_;
  std::vector<std::shared_ptr<plat::kits::FrameLayoutView>> optionCards_;
  std::shared_ptr<EditForm> editForm_;
  std::string avatarURL_;
};
