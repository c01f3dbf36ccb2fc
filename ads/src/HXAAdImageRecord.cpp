/*
 * Remembers image creatives that should not be fetched again for a while. Failures of the network
 * or of this machine are held for the session only; answers that were no creative are held until
 * kLifetimeMs passes; refusals for room are held just as long, but only for the configuration they
 * were made under. The stored part is read from preferences at the first query or record. After
 * any change it is written back once per main-queue turn.
 */
#include "HXAAdImageRecord.h"

#include <algorithm>

#include "HXAApiKeyManager.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"

using plat::Json;
namespace net = plat::net;

// No error and a cancellation both give Nothing, so nothing is recorded. A no-room response gives
// NoRoom, the listed transport codes give SessionFailure, and every other error gives DayFailure.
HXAAdImageRecord::Outcome HXAAdImageRecord::outcomeOf(const std::optional<net::NetError>& error) {
  if (!error) return Outcome::Nothing;
  if (error->domain == net::kResponseErrorDomain && error->code == net::kResponseNoRoom) return Outcome::NoRoom;
  if (error->domain == net::kURLErrorDomain) {
    switch (error->code) {
      case net::kURLErrorCancelled:
        return Outcome::Nothing;
      // The network itself (or this machine) failed: the answer may come another time.
      case net::kURLErrorUnknown:
      case net::kURLErrorTimedOut:
      case net::kURLErrorCannotFindHost:
      case net::kURLErrorCannotConnectToHost:
      case net::kURLErrorNetworkConnectionLost:
      case net::kURLErrorNotConnectedToInternet:
      case net::kURLErrorSecureConnectionFailed:
      case net::kURLErrorCannotCreateFile:
      case net::kURLErrorCannotWriteToFile:
        return Outcome::SessionFailure;
      default:
        break;
    }
  }
  // The host answered, and what it answered is no creative to show: an error status, no image,
  // one that does not decode, one too large, a refused address.
  return Outcome::DayFailure;
}

// The key is the URL's stable hash as decimal text, so the stored entries hold no URLs.
std::string HXAAdImageRecord::nameOf(const std::string& url) { return std::to_string(HXAApiKeyManager::stableHash(url)); }

bool HXAAdImageRecord::expired(std::int64_t atMs, std::int64_t nowMs) {
  // A time ahead of the clock (the clock was set back) says nothing of the entry's age.
  const std::int64_t age = nowMs - atMs;
  // An age of exactly kLifetimeMs already counts as expired. For example, atMs 1000 with nowMs 500
  // gives an age of -500, which is also expired.
  return age < 0 || age >= kLifetimeMs;
}

// Recording a name that is already present only refreshes its time. Past kMaxRemembered, the entry
// with the smallest time goes, found by a linear scan for each removal.
void HXAAdImageRecord::remember(std::map<std::string, std::int64_t>& entries, const std::string& name,
                                std::int64_t nowMs) {
  entries[name] = nowMs;
  while (entries.size() > kMaxRemembered) {
    auto oldest = std::min_element(entries.begin(), entries.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    entries.erase(oldest);
  }
}

void HXAAdImageRecord::load(std::int64_t nowMs) {
  // The record loads only once, even when the stored value is missing or malformed. Entries that
  // are not integers, or that have expired, are skipped.
  if (loaded_) return;
  loaded_ = true;
  auto stored = plat::Context::current().preferences().objectForKey(kPreferencesKey);
  if (!stored || !stored->is_object()) return;
  auto read = [nowMs](const Json& from, std::map<std::string, std::int64_t>& into) {
    if (!from.is_object()) return;
    for (auto it = from.begin(); it != from.end(); ++it)
      if (it.value().is_number_integer() && !expired(it.value().get<std::int64_t>(), nowMs))
        into[it.key()] = it.value().get<std::int64_t>();
  };
  if (auto failed = stored->find("failed"); failed != stored->end()) read(*failed, failed_);
  if (auto room = stored->find("room"); room != stored->end() && room->is_object()) {
    if (auto c = room->find("configuration"); c != room->end() && c->is_string()) roomConfiguration_ = c->get<std::string>();
    if (auto creatives = room->find("creatives"); creatives != room->end()) read(*creatives, noRoom_);
  }
}

// An empty URL is never refused. A session failure or a lasting failure refuses the URL under any
// configuration; a no-room entry refuses it only when the configuration matches the recorded one.
bool HXAAdImageRecord::refused(const std::string& url, const std::string& configuration, std::int64_t nowMs) {
  if (url.empty()) return false;
  load(nowMs);
  const std::string name = nameOf(url);
  if (sessionFailures_.count(name)) return true;
  if (auto it = failed_.find(name); it != failed_.end() && !expired(it->second, nowMs)) return true;
  if (configuration != roomConfiguration_) return false;
  auto it = noRoom_.find(name);
  return it != noRoom_.end() && !expired(it->second, nowMs);
}

void HXAAdImageRecord::record(const std::string& url, const std::optional<net::NetError>& error,
                              const std::string& configuration, std::int64_t nowMs) {
  if (url.empty()) return;
  const Outcome outcome = outcomeOf(error);
  // Ignored outcomes return before load, so a cancellation never reads the preferences.
  if (outcome == Outcome::Nothing) return;
  load(nowMs);
  const std::string name = nameOf(url);
  switch (outcome) {
    case Outcome::SessionFailure:
      sessionFailures_.insert(name);
      // Session failures are never written, so they last only as long as this record.
      return;
    case Outcome::DayFailure:
      remember(failed_, name, nowMs);
      break;
    case Outcome::NoRoom:
      // Refusals for room hold for the configuration they were made under only.
      if (configuration != roomConfiguration_) {
        noRoom_.clear();
        roomConfiguration_ = configuration;
      }
      remember(noRoom_, name, nowMs);
      break;
    case Outcome::Nothing:
      return;
  }
  scheduleWrite();
}

void HXAAdImageRecord::scheduleWrite() {
  // Many records made in one turn share a single write; write clears the flag again.
  if (writeScheduled_) return;
  writeScheduled_ = true;
  // The record is the context's state: a write left when the context ends writes nothing.
  plat::Context::current().dispatcher().main().async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->write();
  });
}

void HXAAdImageRecord::write() {
  writeScheduled_ = false;
  auto& ctx = plat::Context::current();
  const std::int64_t now = ctx.clock().wallMs();
  // Expired entries are dropped from the stored copy at write time, though they can stay in memory
  // until eviction or reload.
  auto fresh = [now](const std::map<std::string, std::int64_t>& entries) {
    Json out = Json::object();
    for (const auto& [name, at] : entries)
      if (!expired(at, now)) out[name] = at;
    return out;
  };
  Json value{{"failed", fresh(failed_)},
             {"room", Json{{"configuration", roomConfiguration_}, {"creatives", fresh(noRoom_)}}}};
  ctx.preferences().setObject(kPreferencesKey, value);
}
