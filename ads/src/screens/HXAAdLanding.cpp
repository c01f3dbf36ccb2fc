/*
 * Opens an ad's landing URL as a web page, in-app only when the target equals kInternalTarget. An
 * empty URL opens nothing and returns false.
 */
#include "HXAAdLanding.h"

#include "HXAScreens.h"

namespace HXAAdLanding {

bool open(const std::string& landingUrl, const std::string& landingTarget,
          const std::shared_ptr<plat::ui::ViewController>& from) {
  if (landingUrl.empty()) return false;
  HXAScreens::current().webPage(landingUrl, kTitle, landingTarget == kInternalTarget, from);
  return true;
}

}  // namespace HXAAdLanding
