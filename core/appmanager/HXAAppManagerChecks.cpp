// The version check and the usage-limit popups.
#include <algorithm>

#include "HXAAppManagerParts.h"
#include "HXALocalizationManager.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/strings.h"

namespace {

// Each dot-separated piece goes through integerValue, and trailing zeros are dropped, so "1.2.0"
// gives [1,2], the same as "1.2".
std::vector<std::int64_t> versionComponents(const std::string& v) {
  std::vector<std::int64_t> parts;
  for (const auto& p : plat::str::split(v, ".")) parts.push_back(plat::str::integerValue(p));
  while (!parts.empty() && parts.back() == 0) parts.pop_back();
  return parts;
}

}  // namespace

// ---- version check ----

bool HXAVersionCheck::isVersionNewer(const std::string& store, const std::string& running) {
  // Components are compared left to right, with missing ones counting as 0. "1.10" against "1.9"
  // stops at 10 > 9 and returns true. Equal versions return false.
  auto a = versionComponents(store);
  auto b = versionComponents(running);
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t x = i < a.size() ? a[i] : 0;
    std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

// An unforced check runs at most once per object. A forced check always runs and leaves the flag
// alone. Neither path shows a message when the version is current.
void HXAVersionCheck::checkVersion(bool force) {
  if (!force) {
    if (isCheckedVersion_) return;
    isCheckedVersion_ = true;
  }
  checkVersionWithShowMsg(false);
}

void HXAVersionCheck::checkVersionWithShowMsg(bool showMsg) {
  auto& ctx = plat::Context::current();
  std::string running = ctx.bundle().shortVersion();
  auto lookup = ctx.settings().string(plat::Settings::kStoreLookupUrl);
  std::string appId = ctx.settings().string(plat::Settings::kAppStoreId).value_or("");
  // Without a lookup address or a fetch seam nothing happens. A missing store id becomes an empty
  // id.
  if (!lookup || lookup->empty() || !links_.seams.fetch) return;
  // The id is added as a new query: "L" becomes "L?id=7" and "L?c=x" becomes "L?c=x&id=7".
  std::string url = *lookup + (lookup->find('?') == std::string::npos ? "?" : "&") + "id=" + plat::str::percentEncode(appId, true);
  std::weak_ptr<HXAVersionCheck> weak = weak_from_this();
  links_.seams.fetch(url, [weak, showMsg, running, appId](const plat::Json& body, bool error) {
    auto self = weak.lock();
    if (!self || error) return;  // a failed lookup shows nothing
    // Only the first result counts, and it must be an object holding a string "version".
    // Otherwise, "no new version" is shown only when showMsg is true.
    const plat::Json* first = nullptr;
    if (body.is_object()) {
      auto results = body.find("results");
      if (results != body.end() && results->is_array() && !results->empty() && results->front().is_object())
        first = &results->front();
    }
    const plat::Json* version = nullptr;
    if (first) {
      auto v = first->find("version");
      if (v != first->end() && v->is_string()) version = &*v;
    }
    if (!version) {
      if (showMsg) self->links_.showMsg(HXALocalized("common.no_available_new_version"));
      return;
    }
    // When the store version is newer, an alert shows the release notes (empty if absent) with
    // cancel and confirm. Confirm opens the store page through a weak pointer.
    if (isVersionNewer(version->get<std::string>(), running)) {
      std::string notes;
      auto n = first->find("releaseNotes");
      if (n != first->end() && n->is_string()) notes = n->get<std::string>();
      HXAAppManagerUI::Alert alert;
      alert.title = HXALocalized("common.new_version");
      alert.message = notes;
      alert.actions.push_back({HXALocalized("common.cancel"), true, nullptr});
      alert.actions.push_back({HXALocalized("common.confirm"), false, [weak, appId] {
                                 if (auto s = weak.lock()) s->openAppStoreWithAppId(appId);
                               }});
      self->links_.showAlert(alert);
    } else if (showMsg) {
      self->links_.showMsg(HXALocalized("common.u_are_latest_version"));
    }
  });
}

void HXAVersionCheck::openAppStoreWithAppId(const std::string& appId) {
  auto& settings = plat::Context::current().settings();
  // An empty setting gives an empty address. A "%@" is filled with appId through fmt.
  auto build = [&](const char* key) -> std::string {
    std::string base = settings.string(key).value_or("");
    if (base.empty()) return "";
    // A "%@" in the address takes the store identifier; otherwise the address is complete.
    if (base.find("%@") != std::string::npos) return plat::str::fmt(base, appId);
    return base;
  };
  std::string storeUrl = build(plat::Settings::kStorePageUrl);
  std::string webUrl = build(plat::Settings::kStoreWebUrl);
  const auto& ui = links_.ui;
  if (!ui) return;
  // The store page is used only when the UI reports that it can open it. Otherwise the web address
  // is used, and nothing opens when both are empty or there is no UI.
  if (!storeUrl.empty() && ui->canOpenURL(storeUrl)) ui->openURL(storeUrl);
  else if (!webUrl.empty()) ui->openURL(webUrl);
}

// ---- usage limits ----

bool HXAUsageLimits::isPlayLimit(const std::string& code, const std::string& message) {
  // Code "498" alone is enough. Code "429" counts only when the message contains one of two fixed
  // words.
  if (code == "498") return true;
  return code == "429" && (message.find("播放") != std::string::npos || message.find("收听") != std::string::npos);
}

bool HXAUsageLimits::isDownloadLimit(const std::string& code, const std::string& message) {
  // Same rule for downloads: "499" alone, or "429" with a fixed word in the message.
  if (code == "499") return true;
  return code == "429" && message.find("下载") != std::string::npos;
}

// The result tells the caller that a popup was shown, so it can skip its own error display. False
// means nothing was shown.
bool HXAUsageLimits::checkPlayLimit(const std::string& code, const std::string& message) {
  if (!isPlayLimit(code, message)) return false;
  showPlayLimitPopup(message);
  return true;
}

bool HXAUsageLimits::checkDownloadLimit(const std::string& code, const std::string& message) {
  if (!isDownloadLimit(code, message)) return false;
  showDownloadLimitPopup(message);
  return true;
}

void HXAUsageLimits::showPlayLimitPopup(const std::string& message) { showLimitPopup("play_limit_popup", message); }

void HXAUsageLimits::showDownloadLimitPopup(const std::string& message) {
  showLimitPopup("download_limit_popup", message);
}

void HXAUsageLimits::showLimitPopup(const std::string& configKey, const std::string& message) {
  // Without a getter, or when the configuration is not an object, only the plain message is shown.
  plat::Json config = getConfig_ ? getConfig_(configKey) : plat::Json();
  if (!config.is_object()) {
    links_.showMsg(message);
    return;
  }
  // Any member that is missing or not a string falls back. The title takes a fixed text, and the
  // message takes the caller's message.
  auto text = [&](const char* key, const std::string& fallback) {
    auto it = config.find(key);
    return it != config.end() && it->is_string() ? it->get<std::string>() : fallback;
  };
  HXAAppManagerUI::Alert alert;
  alert.darkModeStyle = false;
  alert.cornerRadius = 0;
  alert.title = text("title", "提示");
  alert.message = text("message", message);
  auto buttons = config.find("buttons");
  bool hadButtons = buttons != config.end() && buttons->is_array() && !buttons->empty();
  if (hadButtons) {
    std::weak_ptr<HXAUsageLimits> weak = weak_from_this();
    // Entries that are not objects, or that lack a non-empty string label, are skipped. A button
    // without a url only closes the alert.
    for (const auto& b : *buttons) {
      if (!b.is_object()) continue;
      auto label = b.find("label");
      if (label == b.end() || !label->is_string() || label->get<std::string>().empty()) continue;
      std::string url;
      if (auto u = b.find("url"); u != b.end() && u->is_string()) url = u->get<std::string>();
      std::function<void()> handler;
      if (!url.empty())
        handler = [weak, url] {
          if (auto s = weak.lock())
            if (s->links_.ui) s->links_.ui->openURL(url);
        };
      alert.actions.push_back({label->get<std::string>(), false, handler});
    }
  }
  // Without any usable button the popup still needs a way to close.
  if (alert.actions.empty()) alert.actions.push_back({"确定", false, nullptr});
  links_.showAlert(alert);
}
