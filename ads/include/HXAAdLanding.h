#pragma once
// Opens an ad's landing address under the title "详情": in the in-app web page when the target is
// "internal", otherwise handed to the system. An empty address opens nothing.
#include <memory>
#include <string>

#include "plat/ui/controller.h"

namespace HXAAdLanding {

inline constexpr const char* kTitle = "详情";
inline constexpr const char* kInternalTarget = "internal";

// Whether anything was opened.
bool open(const std::string& landingUrl, const std::string& landingTarget,
          const std::shared_ptr<plat::ui::ViewController>& from);

}  // namespace HXAAdLanding
