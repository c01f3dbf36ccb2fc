#pragma once
// The feedback form: a type, a message of at most 500 UTF-16 units and a contact, sent to the
// service. Opened from the album page with that album's id and name. After a successful send
// the button stays disabled until the form closes, so one form sends once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXABaseViewController.h"
#include "HXAFeedbackForm.h"
#include "HXAWidgets.h"
#include "plat/json_fwd.h"
#include "plat/ui/controls.h"
#include "plat/ui/scroll_view.h"

class HXAFeedBackViewController : public HXABaseViewController,
                                  public plat::ui::TextViewDelegate,
                                  public plat::ui::TextFieldDelegate {
 public:
  static constexpr double kPopDelay = 1.5;

  static std::shared_ptr<HXAFeedBackViewController> create() { return std::make_shared<HXAFeedBackViewController>(); }
  std::string className() const override { return "HXAFeedBackViewController"; }

  // Set by the opener before the view loads.
  void setAlbumId(const std::string& albumId) { albumId_ = albumId; }
  void setAlbumName(const std::string& albumName) { albumName_ = albumName; }
  std::string albumId() const { return albumId_.value_or(""); }
  std::string albumName() const { return albumName_.value_or(""); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void updateThemeColors() override;

  // Views (made by setupUI).
  const std::shared_ptr<plat::ui::ScrollView>& scrollView() const { return scrollView_; }
  const plat::ui::ViewPtr& typeContainerView() const { return typeContainerView_; }
  const std::vector<plat::ui::ButtonPtr>& typeButtons() const { return typeButtons_; }
  const plat::ui::LabelPtr& albumNameLabel() const { return albumNameLabel_; }
  const HXATextViewPtr& messageTextView() const { return messageTextView_; }
  const plat::ui::LabelPtr& charCountLabel() const { return charCountLabel_; }
  const plat::ui::TextFieldPtr& contactTextField() const { return contactTextField_; }
  const plat::ui::ViewPtr& emailBannerView() const { return emailBannerView_; }
  const plat::ui::ButtonPtr& submitButton() const { return submitButton_; }
  std::int64_t selectedTypeId() const { return selectedTypeId_; }
  const std::vector<feedback_form::FeedbackType>& feedbackTypes() const { return feedbackTypes_; }
  // The top of the message title (126 without an album row, 192 with one).
  double messageTitleTop() const { return messageTitleTop_; }

  void dismissKeyboard();
  void typeButtonTapped(const plat::ui::ButtonPtr& button);
  void submitFeedback();
  void loadFeedbackTypes();
  void layoutTypeButtons();
  static void applyTypeStyle(const plat::ui::ButtonPtr& button, bool selected);

  // Text view and field delegates.
  bool shouldChangeTextInRange(plat::ui::TextView&, plat::ui::TextRange range, const std::string& text) override;
  void textViewDidChange(plat::ui::TextView&) override;
  bool textFieldShouldReturn(plat::ui::TextField&) override;

 private:
  void setupUI();
  plat::ui::LabelPtr sectionLabel(const std::string& text);
  plat::ui::LabelPtr fieldTitle(const std::string& text, double y, double width);
  plat::ui::LabelPtr infoLabel(const std::string& text, plat::ui::Rect frame);
  void setupEmailBanner(double& y, double width);
  void takeTypes(const plat::Json& answer);

  std::optional<std::string> albumId_;
  std::optional<std::string> albumName_;
  std::vector<feedback_form::FeedbackType> feedbackTypes_;
  std::int64_t selectedTypeId_ = -1;
  std::vector<plat::ui::ButtonPtr> typeButtons_;
  std::shared_ptr<plat::ui::ScrollView> scrollView_;
  plat::ui::ViewPtr contentView_;
  plat::ui::LabelPtr typeSectionLabel_;
  plat::ui::ViewPtr typeContainerView_;
  plat::ui::LabelPtr contentSectionLabel_;
  plat::ui::LabelPtr albumNameLabel_;
  HXATextViewPtr messageTextView_;
  plat::ui::LabelPtr charCountLabel_;
  plat::ui::TextFieldPtr contactTextField_;
  plat::ui::ViewPtr emailBannerView_;
  plat::ui::ButtonPtr submitButton_;
  double messageTitleTop_ = 0;
  bool sent_ = false;
};
