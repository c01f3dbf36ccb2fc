#pragma once
// The mail composer. On this desktop the message is handed to the user's mail client through
// xdg-email (started without a shell); the composer can send when that program is found.
// xdg-email tells nothing about what the user then does, so once the hand-over is done the
// composer reports Sent and its owner dismisses it. The hand-over failed (Failed) when nothing
// could be started or xdg-email ended with a status other than 0 (it does when no mail client
// is set up); one still running after a few seconds has given the message to a mail client.
//
// Recipients must be plain addresses (local@domain): anything that could be read as an option
// (a leading "-") or as a mailto: address with parameters (which could, for example, attach
// local files) is refused, as is any white space.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/controller.h"

namespace plat {

class ChildProcess;

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  // mailComposeController:didFinishWithResult:error:
  virtual void didFinishWithResult(MailComposeViewController&, MailComposeResult, const std::optional<std::string>&) {}
};

class MailComposeViewController : public ui::ViewController {
 public:
  static constexpr const char* kMailProgram = "xdg-email";

  std::string className() const override { return "MFMailComposeViewController"; }
  static std::shared_ptr<MailComposeViewController> create();

  // canSendMail: the context's launcher finds xdg-email.
  static bool canSendMail();
  static bool isSendableAddress(const std::string& address);

  void setToRecipients(std::vector<std::string> recipients) { to_ = std::move(recipients); }
  const std::vector<std::string>& toRecipients() const { return to_; }
  void setSubject(std::string subject) { subject_ = std::move(subject); }
  const std::string& subject() const { return subject_; }
  void setMessageBody(std::string body, bool isHTML) {
    body_ = std::move(body);
    isHTML_ = isHTML;
  }
  const std::string& messageBody() const { return body_; }
  void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> d) { delegate_ = std::move(d); }

  // The program and arguments the hand-over runs; none when no recipient is sendable.
  std::optional<std::vector<std::string>> commandLine() const;

  void viewDidLoad() override;
  // The first appearance hands the message over and reports the result once xdg-email has
  // ended (looking on the next turn, then every kHandOverCheckInterval seconds).
  void viewDidAppear(bool animated) override;
  static constexpr double kHandOverCheckInterval = 0.1;
  static constexpr int kHandOverChecks = 50;
  // Reports a result to the delegate (once).
  void finishWithResult(MailComposeResult result, const std::optional<std::string>& error = std::nullopt);
  bool isFinished() const { return finished_; }

 private:
  void watchHandOver(std::shared_ptr<ChildProcess> child, int checks);
  std::vector<std::string> to_;
  std::string subject_;
  std::string body_;
  bool isHTML_ = false;
  bool handedOver_ = false;
  bool finished_ = false;
  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
};

}  // namespace plat
