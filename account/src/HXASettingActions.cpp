/*
 * Holds plain helpers for the settings screen: filling in the share text, marking the current
 * language in a list, and choosing between composing mail and copying the address.
 */
#include "HXASettingActions.h"

#include "plat/json.h"
#include "plat/mail.h"
#include "plat/strings.h"

namespace setting_actions {

std::optional<std::string> shareText(const plat::Json& shareConfig, const std::string& shareId) {
  if (!shareConfig.is_object() || !shareConfig.contains("text") || !shareConfig["text"].is_string()) return std::nullopt;
  // Every "{share_id}" is replaced. A config without a string "text" gives nullopt.
  return plat::str::replaceAll(shareConfig["text"].get<std::string>(), "{share_id}", shareId);
}

std::vector<std::string> languageEntries(const std::vector<std::string>& names, std::int64_t current) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A current value outside the list marks no entry.
    out.push_back(static_cast<std::int64_t>(i) == current ? plat::str::fmt("✓ %@", names[i]) : names[i]);
  }
  return out;
}

ContactRoute contactRoute(bool canSendMail, const std::string& address) {
  return canSendMail && plat::MailComposeViewController::isSendableAddress(address) ? ContactRoute::Compose
                                                                                   : ContactRoute::Copy;
}

}  // namespace setting_actions
