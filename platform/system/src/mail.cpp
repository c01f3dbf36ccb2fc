/*
 * Shows a mail compose screen that passes the message to an external mail program through the
 * context's ProcessLauncher, then reports the outcome to its delegate. viewDidAppear builds the
 * argument list from the recipients, subject and body and starts the program. watchHandOver then
 * polls the child on the main dispatcher until the child ends or enough checks have passed.
 * handedOver_ stops a repeated appearance from starting a second program, and finished_ makes sure
 * the delegate hears only one result.
 */
#include "plat/mail.h"

#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/process.h"

namespace plat {

std::shared_ptr<MailComposeViewController> MailComposeViewController::create() {
  return std::make_shared<MailComposeViewController>();
}

bool MailComposeViewController::canSendMail() {
  // This only asks whether the launcher can find kMailProgram. The base ProcessLauncher always
  // answers false, so the result depends on which launcher the context holds.
  return ProcessLauncher::of(Context::current()).hasProgram(kMailProgram);
}

bool MailComposeViewController::isSendableAddress(const std::string& address) {
  const auto at = address.find('@');
  // Rejects these cases: empty text, a leading '-' that could be read as an option on the command
  // line, no '@', an empty local part or domain, and a second '@'. For example, "a@b" passes
  // because at = 1 and 2 < 3, while "a@" fails because at + 1 equals the size.
  if (address.empty() || address.front() == '-' || at == std::string::npos || at == 0 || at + 1 >= address.size() ||
      address.find('@', at + 1) != std::string::npos) {
    return false;
  }
  static constexpr std::string_view kLocalExtra = ".!#$%&'*+/=^_`{|}~-";
  // Characters before '@' must be letters, digits or one of kLocalExtra. Characters after it may
  // only be letters, digits, '.' or '-'. The '@' itself has i == at, so neither branch checks it.
  for (std::size_t i = 0; i < address.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (i < at) {
      if (!alnum && kLocalExtra.find(static_cast<char>(c)) == std::string_view::npos) return false;
    } else if (i > at) {
      if (!alnum && c != '.' && c != '-') return false;
    }
  }
  return true;
}

std::optional<std::vector<std::string>> MailComposeViewController::commandLine() const {
  std::vector<std::string> recipients;
  // Invalid recipients are dropped quietly instead of failing the whole message. If none remain,
  // the caller gets nullopt and nothing is launched.
  for (const auto& r : to_)
    if (isSendableAddress(r)) recipients.push_back(r);
  if (recipients.empty()) return std::nullopt;
  // The arguments come out as the program, then the optional --subject and --body pairs, then the
  // recipients. For example: {kMailProgram, "--subject", "Hi", "a@b"}.
  std::vector<std::string> argv{kMailProgram};
  if (!subject_.empty()) {
    argv.push_back("--subject");
    argv.push_back(subject_);
  }
  if (!body_.empty()) {
    argv.push_back("--body");
    argv.push_back(body_);
  }
  for (auto& r : recipients) argv.push_back(std::move(r));
  return argv;
}

void MailComposeViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  view()->setBackgroundColor(ui::Color::whiteColor());
}

void MailComposeViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  if (handedOver_) return;
  // The flag is set before anything is launched, so a failed start is not retried on a later
  // appearance either.
  handedOver_ = true;
  auto argv = commandLine();
  // A missing argument list skips the launch and passes a null child. The first check turns that
  // null child into a Failed result.
  auto child = argv ? ProcessLauncher::of(Context::current()).start(*argv) : nullptr;
  watchHandOver(child, 0);
}

void MailComposeViewController::watchHandOver(std::shared_ptr<ChildProcess> child, int checks) {
  // The looks hold only a weak reference, so they stop quietly once the controller is released.
  // shared_from_this needs the controller to be owned by a shared_ptr, which create provides.
  std::weak_ptr<MailComposeViewController> weak = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
  // The first look comes on the next turn, the later ones every kHandOverCheckInterval.
  auto look = [weak, child, checks] {
    auto self = weak.lock();
    if (!self || self->finished_) return;
    if (!child) {
      self->finishWithResult(MailComposeResult::Failed, "the mail client could not be started");
      return;
    }
    if (child->hasEnded()) {
      // xdg-email ends with a status other than 0 when no mail client takes the message
      // (3: no program for mail is set up): nothing was handed over.
      auto status = child->exitStatus();
      if (status == 0) {
        self->finishWithResult(MailComposeResult::Sent);
      } else {
        self->finishWithResult(MailComposeResult::Failed,
                               "the mail client did not take the message (" +
                                   (status ? "exit status " + std::to_string(*status) : std::string("ended by a signal")) +
                                   ")");
      }
      return;
    }
    // A mail client that stays in the foreground keeps the hand-over running: it has the message.
    if (checks + 1 >= kHandOverChecks) {
      self->finishWithResult(MailComposeResult::Sent);
      return;
    }
    // Each rescheduled look captures child again, which keeps the process object alive between
    // checks.
    self->watchHandOver(child, checks + 1);
  };
  auto& main = Context::current().dispatcher().main();
  if (checks == 0) {
    main.async(std::move(look));
  } else {
    main.after(kHandOverCheckInterval, std::move(look));
  }
}

void MailComposeViewController::finishWithResult(MailComposeResult result, const std::optional<std::string>& error) {
  // The first result wins. Later calls, including looks still waiting in the queue, return here
  // without effect.
  if (finished_) return;
  finished_ = true;
  auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
  // Without a live delegate the result is still marked finished but goes nowhere.
  if (auto d = delegate_.lock()) d->didFinishWithResult(*self, result, error);
}

}  // namespace plat
