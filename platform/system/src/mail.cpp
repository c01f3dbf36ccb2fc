#include "plat/mail.h"

#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/process.h"

namespace plat {

std::shared_ptr<MailComposeViewController> MailComposeViewController::create() {
  return std::make_shared<MailComposeViewController>();
}

bool MailComposeViewController::canSendMail() {
  return ProcessLauncher::of(Context::current()).hasProgram(kMailProgram);
}

bool MailComposeViewController::isSendableAddress(const std::string& address) {
  const auto at = address.find('@');
  if (address.empty() || address.front() == '-' || at == std::string::npos || at == 0 || at + 1 >= address.size() ||
      address.find('@', at + 1) != std::string::npos) {
    return false;
  }
  static constexpr std::string_view kLocalExtra = ".!#$%&'*+/=^_`{|}~-";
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
  for (const auto& r : to_)
    if (isSendableAddress(r)) recipients.push_back(r);
  if (recipients.empty()) return std::nullopt;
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
  handedOver_ = true;
  auto argv = commandLine();
  const bool started = argv && ProcessLauncher::of(Context::current()).spawn(*argv);
  std::weak_ptr<MailComposeViewController> weak = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
  Context::current().dispatcher().main().async([weak, started] {
    if (auto self = weak.lock())
      self->finishWithResult(started ? MailComposeResult::Sent : MailComposeResult::Failed,
                             started ? std::nullopt : std::optional<std::string>("the mail client could not be started"));
  });
}

void MailComposeViewController::finishWithResult(MailComposeResult result, const std::optional<std::string>& error) {
  if (finished_) return;
  finished_ = true;
  auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
  if (auto d = delegate_.lock()) d->didFinishWithResult(*self, result, error);
}

}  // namespace plat
