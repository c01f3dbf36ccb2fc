#pragma once
// Alerts and action sheets, presented over the screen; every action closes the sheet first and
// runs its handler once the sheet is gone. Toasts (pass touches through, own life) and the busy
// overlay (swallows touches) are the hooks the app's HUD helpers wrap.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/dispatch.h"
#include "plat/ui/controller.h"

namespace plat::ui {

enum class AlertStyle { Alert, ActionSheet };
enum class AlertActionStyle { Default, Cancel, Destructive };

class AlertController;

struct AlertAction {
  std::string title;
  AlertActionStyle style = AlertActionStyle::Default;
  std::function<void(const AlertAction&)> handler;
  bool enabled = true;
};

class AlertController : public ViewController {
 public:
  std::string className() const override { return "AlertController"; }
  // alertControllerWithTitle:message:preferredStyle:
  static std::shared_ptr<AlertController> create(std::optional<std::string> title, std::optional<std::string> message,
                                                 AlertStyle style = AlertStyle::Alert);

  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  AlertStyle preferredStyle() const { return style_; }
  void addAction(AlertAction action);
  const std::vector<AlertAction>& actions() const { return actions_; }
  void addTextField(std::function<void(TextField&)> configure = nullptr);
  const std::vector<TextFieldPtr>& textFields() const { return fields_; }
  // The button that runs action i (a tap on it closes the alert, then runs the handler).
  ButtonPtr buttonForAction(std::size_t i) const;
  // Closes without running any handler.
  void close(std::function<void()> completion = nullptr);

  void loadView() override;

 private:
  void tapped(std::size_t i);
  std::optional<std::string> title_, message_;
  AlertStyle style_ = AlertStyle::Alert;
  std::vector<AlertAction> actions_;
  std::vector<TextFieldPtr> fields_;
  std::vector<ButtonPtr> buttons_;
  bool closing_ = false;
};
using AlertControllerPtr = std::shared_ptr<AlertController>;

// A text toast over a view; touches pass through. It fades in when shown, and after its
// duration (or at hide()) fades out and is then removed; the fades take as long as the progress
// HUD's.
class Toast : public View {
 public:
  static constexpr double kFadeDuration = 0.3;
  std::string className() const override { return "Toast"; }
  static std::shared_ptr<Toast> show(const ViewPtr& host, std::string text, double duration = 2.0);
  const std::string& text() const { return text_; }
  std::string visibleText() const override { return text_; }
  // Seconds until it starts to fade out (0 once it does).
  double remainingLife() const;
  // Fades out, then leaves its view; nothing when it is already fading out.
  void hide();
  bool isHiding() const { return hiding_; }

 private:
  std::string text_;
  double endsAt_ = 0;
  bool hiding_ = false;
  plat::Cancel timer_;
};

// A busy overlay over a whole view; it takes the touches meant for that view.
class BusyOverlay : public View {
 public:
  std::string className() const override { return "BusyOverlay"; }
  static std::shared_ptr<BusyOverlay> show(const ViewPtr& host, std::string text = {});
  // Hides the overlay shown last on the view; false when there is none.
  static bool hideLast(const ViewPtr& host);
  const std::string& text() const { return text_; }
  std::string visibleText() const override { return text_; }
  void hide();

 private:
  std::string text_;
};

}  // namespace plat::ui
