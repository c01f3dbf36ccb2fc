/*
 * Opens web addresses with an external program. isOpenableAddress accepts only http or https URLs
 * that have a host and contain no spaces or control characters. openURL spawns kOpenProgram with
 * the URL. installAsOpenHandler sends the application's open requests through a new opener built
 * on the context's launcher, and the context must outlive the application's handler.
 */
#include "plat/url_opener.h"

#include "plat/context.h"
#include "plat/net/url_policy.h"
#include "plat/process.h"
#include "plat/strings.h"
#include "plat/ui/window.h"

namespace plat {

bool SystemOpener::isOpenableAddress(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = str::lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  // "scheme://host…" with a host; the origin is empty for anything else.
  return !net::originOf(url).empty();
}

bool SystemOpener::openURL(const std::string& url) {
  if (!isOpenableAddress(url)) return false;
  return launcher_.spawn({kOpenProgram, url});
}

void SystemOpener::installAsOpenHandler(ui::Application& app, Context& ctx) {
  Context* context = &ctx;
  app.setOpenURLHandler([context](const std::string& url) {
    SystemOpener opener(ProcessLauncher::of(*context));
    return opener.openURL(url);
  });
}

}  // namespace plat
