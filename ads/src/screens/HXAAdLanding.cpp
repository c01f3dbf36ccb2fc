#include "HXAAdLanding.h"

#if __has_include("HXAWebViewController.h")
#include "HXAWebViewController.h"
#define VEXO_HAVE_WEB_PAGE 1
#else
#include "plat/ui/window.h"
#endif

namespace HXAAdLanding {

bool open(const std::string& landingUrl, const std::string& landingTarget,
          const std::shared_ptr<plat::ui::ViewController>& from) {
  if (landingUrl.empty()) return false;
#ifdef VEXO_HAVE_WEB_PAGE
  HXAWebViewController::openURL(landingUrl, kTitle, landingTarget == kInternalTarget, from);
#else
  (void)landingTarget;
  (void)from;
  plat::ui::Application::shared().openURL(landingUrl);
#endif
  return true;
}

}  // namespace HXAAdLanding
