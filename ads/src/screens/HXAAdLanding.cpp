#include "HXAAdLanding.h"

#include "HXAWebViewController.h"

namespace HXAAdLanding {

bool open(const std::string& landingUrl, const std::string& landingTarget,
          const std::shared_ptr<plat::ui::ViewController>& from) {
  if (landingUrl.empty()) return false;
  HXAWebViewController::openURL(landingUrl, kTitle, landingTarget == kInternalTarget, from);
  return true;
}

}  // namespace HXAAdLanding
