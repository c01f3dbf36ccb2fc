#pragma once
// The alert and action-sheet builder: a configuration (header colour, title and content
// looks, corner radius, actions, text fields, a custom view) shown over the screen. A tapped
// action that closes the sheet closes it first and runs its handler once it is gone; an
// action that does not close runs at once and the sheet stays until close(). A tap on the dim
// background closes the sheet when asked.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/controller.h"

namespace plat::kits {

enum class AlertSheetStyle { Alert, ActionSheet };
enum class AlertSheetActionStyle { Default, Cancel, Destructive };

class AlertSheet : public plat::ui::ViewController {
 public:
  using Handler = std::function<void()>;
  struct Action {
    std::string title;
    AlertSheetActionStyle style = AlertSheetActionStyle::Default;
    Handler handler;
    bool closes = true;
    plat::ui::OptColor titleColor;
  };

  std::string className() const override { return "AlertSheet"; }
  static std::shared_ptr<AlertSheet> alert();
  static std::shared_ptr<AlertSheet> actionSheet();
  AlertSheetStyle style() const { return style_; }

  // Looks (recorded and applied to the views).
  plat::ui::OptColor headerColor() const { return headerColor_; }
  void setHeaderColor(plat::ui::OptColor c) { headerColor_ = c; }
  // None shows the empty text.
  void setTitle(std::optional<std::string> text, plat::ui::Color color = plat::ui::Color::black(),
                plat::ui::Font font = plat::ui::Font::bold(17));
  void setContent(std::optional<std::string> text, plat::ui::Color color = plat::ui::Color::gray(),
                  plat::ui::TextAlignment alignment = plat::ui::TextAlignment::Center,
                  plat::ui::Font font = plat::ui::Font::system(14));
  const std::string& titleText() const { return titleText_; }
  const std::string& contentText() const { return contentText_; }
  plat::ui::Color titleColor() const { return titleColor_; }
  plat::ui::Color contentColor() const { return contentColor_; }
  plat::ui::TextAlignment contentAlignment() const { return contentAlignment_; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r; }
  bool closesOnBackgroundTap() const { return closeOnBackground_; }
  void setClosesOnBackgroundTap(bool c) { closeOnBackground_ = c; }
  void setCustomView(plat::ui::ViewPtr v) { custom_ = std::move(v); }

  void addAction(Action action);
  void addAction(std::string title, AlertSheetActionStyle style, Handler handler) {
    addAction(Action{std::move(title), style, std::move(handler), true, std::nullopt});
  }
  const std::vector<Action>& actions() const { return actions_; }
  void addTextField(std::function<void(plat::ui::TextField&)> configure = nullptr);
  const std::vector<plat::ui::TextFieldPtr>& textFields() const { return fields_; }
  plat::ui::ButtonPtr buttonForAction(std::size_t i) const { return i < buttons_.size() ? buttons_[i] : nullptr; }
  const plat::ui::ViewPtr& panel() const { return panel_; }
  const plat::ui::ViewPtr& header() const { return header_; }
  // The content's label: as many lines as its text needs, but no more than leave the whole
  // sheet on the screen (a longer text ends in an ellipsis on the last line that fits).
  const plat::ui::LabelPtr& contentLabel() const { return contentLabel_; }

  // Presents over the controller's screen (animated).
  void show(const plat::ui::ViewControllerPtr& from);
  void close(std::function<void()> completion = nullptr);
  bool isClosing() const { return closing_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  // The separators above the action buttons, one per action.
  const std::vector<plat::ui::ViewPtr>& separators() const { return separators_; }

 private:
  void tapped(std::size_t i);
  // Colours of the action area after the appearance the sheet draws in.
  void applyAppearance();
  AlertSheetStyle style_ = AlertSheetStyle::Alert;
  plat::ui::OptColor headerColor_ = plat::ui::Color::whiteColor();
  std::string titleText_, contentText_;
  plat::ui::Color titleColor_ = plat::ui::Color::black(), contentColor_ = plat::ui::Color::gray();
  plat::ui::Font titleFont_ = plat::ui::Font::bold(17), contentFont_ = plat::ui::Font::system(14);
  plat::ui::TextAlignment contentAlignment_ = plat::ui::TextAlignment::Center;
  double cornerRadius_ = 12;
  bool closeOnBackground_ = false, closing_ = false;
  plat::ui::ViewPtr custom_, panel_, header_, dim_;
  plat::ui::LabelPtr titleLabel_, contentLabel_;
  std::vector<Action> actions_;
  std::vector<plat::ui::TextFieldPtr> fields_;
  std::vector<std::function<void(plat::ui::TextField&)>> fieldSetups_;
  std::vector<plat::ui::ButtonPtr> buttons_;
  std::vector<plat::ui::ViewPtr> separators_;
};
using AlertSheetPtr = std::shared_ptr<AlertSheet>;

}  // namespace plat::kits
