#pragma once
// What the settings tab decides, without views: the share text, the language sheet's entries
// and the way the contact entry reaches the service.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"

namespace setting_actions {

// The configuration's "share_config" "text" with every "{share_id}" replaced by the share
// code ("" without one); none when there is no such dictionary or it holds no text.
std::optional<std::string> shareText(const plat::Json& shareConfig, const std::string& shareId);

// The language names in position order; the one at `current` written "✓ %@".
std::vector<std::string> languageEntries(const std::vector<std::string>& names, std::int64_t current);

enum class ContactRoute { Compose, Copy };
// The composer when mail can be sent to the address, else the address is copied.
ContactRoute contactRoute(bool canSendMail, const std::string& address);

}  // namespace setting_actions
