#pragma once
// The record of image creatives not to be fetched again for now: those whose answer failed (an
// error status, an answer that is no image or does not decode, one refused for its size) are
// remembered for a day, across launches; those whose fetch failed for the network itself (no
// connection, a timeout) for the session only; and those the ads' share of the image disk cache
// had no room for, for as long as the configuration names the same creatives but no longer than
// a day. Main thread only. The record lives in the preferences under kPreferencesKey:
// {"failed": {creative: when}, "room": {"configuration": fingerprint, "creatives": {creative:
// when}}}, a creative named by the decimal stable hash of its URL and a time in milliseconds
// since 1970; the changes of one main-loop turn reach the preferences in one write.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "plat/net/error.h"

class HXAAdImageRecord : public std::enable_shared_from_this<HXAAdImageRecord> {
 public:
  static constexpr const char* kPreferencesKey = "HXA_AdImageRecord";
  static constexpr std::int64_t kLifetimeMs = 24LL * 60 * 60 * 1000;
  // Creatives remembered of each kind (failed, refused for room); past it the oldest go.
  static constexpr std::size_t kMaxRemembered = 2000;

  // What the end of a load tells of its creative.
  enum class Outcome { Nothing, SessionFailure, DayFailure, NoRoom };
  static Outcome outcomeOf(const std::optional<plat::net::NetError>& error);

  // Whether the creative is not to be fetched now, under the configuration of that fingerprint.
  bool refused(const std::string& url, const std::string& configuration, std::int64_t nowMs);
  // Records the end of a fetch or load of the creative (nothing for a success or a cancel).
  void record(const std::string& url, const std::optional<plat::net::NetError>& error,
              const std::string& configuration, std::int64_t nowMs);

 private:
  static std::string nameOf(const std::string& url);
  static bool expired(std::int64_t atMs, std::int64_t nowMs);
  static void remember(std::map<std::string, std::int64_t>& entries, const std::string& name, std::int64_t nowMs);
  void load(std::int64_t nowMs);
  void scheduleWrite();
  void write();

  bool loaded_ = false;
  bool writeScheduled_ = false;
  std::set<std::string> sessionFailures_;
  std::map<std::string, std::int64_t> failed_;
  std::string roomConfiguration_;
  std::map<std::string, std::int64_t> noRoom_;
};
