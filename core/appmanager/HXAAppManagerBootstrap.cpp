// The bootstrap configuration: rounds of mirror trials by scene, the stored copy, the copy into
// the configuration row and the warm-up of three API caches.
#include <map>

#include "vexo/config/HXAAppConfigStore.h"
#include "HXAAppManagerParts.h"
#include "net/HXABootstrapEnvelope.h"
#include "plat/log.h"
#include "plat/context.h"
#include "plat/json.h"

namespace {

plat::Preferences& prefs() { return plat::Context::current().preferences(); }
plat::Queue& mainQueue() { return plat::Context::current().dispatcher().main(); }

const char* const kTextMembers[] = {"name",         "email",          "ua", "cache_size", "sync_interval",
                                    "play_error_msg", "comment_voice_max_seconds"};
const char* const kObjectMembers[] = {"payload",          "cache_rules",      "urls",
                                      "share_config",     "reward",           "upgrade_popup",
                                      "rate_limit_popup", "play_limit_popup", "download_limit_popup",
                                      "popup_notices",    "chat_greetings"};

bool hasStoredCopy() { return prefs().has(HXABootstrapRounds::kHeadJsonCache); }

}  // namespace

HXABootstrapRounds::HXABootstrapRounds(HXAAppManagerLinks& links, std::vector<std::string> hosts,
                                       std::function<bool()> consentGiven)
    : links_(links), hosts_(std::move(hosts)), consentGiven_(std::move(consentGiven)) {}

std::string HXABootstrapRounds::headJsonURL(const std::string& host) { return host + "/1.1.1.json"; }

// A stored copy is applied first, so the configuration row is filled before any network answer
// arrives. A login with a callback is answered true at once and starts no round. A login without a
// callback, or with no stored copy, starts a round of 3 retries straight away. Every other scene
// waits 2 seconds and then allows 5 retries.
void HXABootstrapRounds::requestAppInfoWithSmartDelay(const std::string& scene, BoolCallback callback) {
  if (auto stored = HXAPreferenceJson::load(kHeadJsonCache)) {
    processHeadJsonData(*stored);
    if (scene == "login" && callback) {
      callback(true);
      return;
    }
  }
  if (scene == "login") {
    requestAppInfoWithRetry(0, 3, scene, std::move(callback));
    return;
  }
  // weak_from_this needs the object to be owned by a shared_ptr. The timer holds only a weak
  // pointer, so a pending delay never keeps the object alive.
  std::weak_ptr<HXABootstrapRounds> weak = weak_from_this();
  mainQueue().after(2, [weak, scene, callback] {
    if (auto self = weak.lock()) self->requestAppInfoWithRetry(0, 5, scene, callback);
  });
}

// Only one round runs at a time. A call that arrives while a round is under way is dropped, except
// for a login callback, which is queued.
void HXABootstrapRounds::requestAppInfoWithRetry(std::int64_t retry, std::int64_t maxRetries, const std::string& scene,
                                            BoolCallback callback) {
  if (isRequestingAppInfo_) {
    // A login action waits for its answer: it gets the outcome of the round under way.
    if (scene == "login" && callback) waitingLoginCallbacks_.push_back(std::move(callback));
    return;
  }
  isRequestingAppInfo_ = true;
  // Each round, including each retry, starts again at the first host in the list.
  currentHostIndex_ = 0;
  tryNextHostWithRetry(retry, maxRetries, scene, std::move(callback));
}

void HXABootstrapRounds::tryNextHostWithRetry(std::int64_t retry, std::int64_t maxRetries, const std::string& scene,
                                         BoolCallback callback) {
  std::weak_ptr<HXABootstrapRounds> weak = weak_from_this();
  // If there is no fetch seam, the code falls through as if every mirror had failed.
  if (currentHostIndex_ < static_cast<std::int64_t>(hosts_.size()) && links_.seams.fetch) {
    std::string url = headJsonURL(hosts_[static_cast<std::size_t>(currentHostIndex_)]);
    links_.seams.fetch(url, [weak, retry, maxRetries, scene, callback](const plat::Json& body, bool error) {
      auto self = weak.lock();
      if (!self) return;
      std::optional<plat::Json> document;
      // If there is no decrypt seam, every answer counts as a failure, so the next host is tried.
      if (!error && self->links_.seams.decryptHeadJson) document = self->links_.seams.decryptHeadJson(body);
      // A document that is not an object cannot fill the row: that mirror failed too.
      if (!document || !document->is_object()) {
        self->currentHostIndex_ += 1;
        self->tryNextHostWithRetry(retry, maxRetries, scene, callback);
        return;
      }
      // On success the copy is stored, applied and followed by a cache warm-up that nobody waits
      // for. Callbacks are only ever called for the login scene.
      self->hasSuccessfullyLoadedHeadJson_ = true;
      HXAPreferenceJson::save(*document, kHeadJsonCache);
      self->processHeadJsonData(*document);
      self->precacheAPIsWithCompletion(nullptr);
      if (scene == "login" && callback) callback(true);
      // The flag is cleared before the waiters are answered. A waiter that starts a new request
      // from its callback then begins a real round. Otherwise it would be queued behind a round
      // that is already over and never answered.
      self->isRequestingAppInfo_ = false;
      self->finishWaitingLoginCallbacks(true);
    });
    return;
  }
  // Every mirror failed.
  isRequestingAppInfo_ = false;
  // With no mirror reachable, the outcome reported is whether a stored copy exists.
  bool stored = hasStoredCopy();
  // retry counts up from 0, so maxRetries 3 allows 4 rounds in all: 0, 1, 2 and 3. Only the
  // failure at retry 3 answers the caller's own callback.
  if (retry >= maxRetries) {
    if (scene == "login" && callback) callback(stored);
    finishWaitingLoginCallbacks(stored);
    return;
  }
  // Queued waiters are answered after every failed round, but the caller's callback rides along to
  // the next retry.
  finishWaitingLoginCallbacks(stored);
  double delay = scene == "login" ? 1 : 10;
  mainQueue().after(delay, [weak, retry, maxRetries, scene, callback] {
    if (auto self = weak.lock()) self->requestAppInfoWithRetry(retry + 1, maxRetries, scene, callback);
  });
}

// The list is moved out before any callback runs, so callbacks that queue again land in a fresh
// list instead of the one being walked. clear() puts the moved-from vector into a known empty
// state.
void HXABootstrapRounds::finishWaitingLoginCallbacks(bool ok) {
  auto waiting = std::move(waitingLoginCallbacks_);
  waitingLoginCallbacks_.clear();
  for (auto& cb : waiting) cb(ok);
}

void HXABootstrapRounds::processHeadJsonData(const plat::Json& received) {
  // checkDocument yields a cleaned document plus the names of skipped members and dropped entries;
  // each is only logged.
  if (!received.is_object()) return;
  // Member by member: an odd member keeps its field's value, the others apply.
  auto checked = HXABootstrapEnvelope::checkDocument(received);
  for (const auto& name : checked.skipped) plat::log("bootstrap member \"" + name + "\" has the wrong type; kept the stored value");
  for (const auto& entry : checked.droppedEntries) plat::log("bootstrap entry \"" + entry + "\" left out: address empty or not accepted");
  const plat::Json& document = checked.document;
  std::map<std::string, plat::Json> fields;
  // Text members are copied as they are. An absent member leaves its field untouched.
  for (const char* m : kTextMembers)
    if (auto it = document.find(m); it != document.end()) fields[m] = *it;
  for (const char* m : kObjectMembers) {
    auto it = document.find(m);
    if (it == document.end()) continue;
    // For an object member, null clears the `_json` field, and any other value is stored as JSON
    // text indented by 2.
    plat::Json text(nullptr);
    try {
      if (!it->is_null()) text = it->dump(2);
    } catch (const std::exception&) {
      // not writable as text (bad UTF-8): the field is cleared as for a null member
    }
    fields[std::string(m) + "_json"] = text;
  }
  HXAAppConfigStore::setFields(fields);
}

void HXABootstrapRounds::precacheAPIsWithCompletion(std::function<void()> completion) {
  if (links_.seams.precache) {
    links_.seams.precache(std::move(completion));
  } else if (completion) {
    mainQueue().async(std::move(completion));
  }
}

// Only statuses 1 and 2 trigger a request.
void HXABootstrapRounds::networkStatusChanged(std::int64_t status) {
  if (status == 1 || status == 2) onNetworkBecameAvailable();
}

void HXABootstrapRounds::onNetworkBecameAvailable() {
  // Nothing starts without consent, after a success this session, during a running round, or while
  // any stored copy exists. Otherwise, after 1 second, a round with 5 retries and no callback
  // begins.
  if (!(consentGiven_ && consentGiven_()) || hasSuccessfullyLoadedHeadJson_ || isRequestingAppInfo_) return;
  if (hasStoredCopy()) return;
  std::weak_ptr<HXABootstrapRounds> weak = weak_from_this();
  mainQueue().after(1, [weak] {
    if (auto self = weak.lock()) self->requestAppInfoWithRetry(0, 5, "network", nullptr);
  });
}
