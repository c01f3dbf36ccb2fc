#pragma once
// Tracking authorisation and the device identifiers. The authorisation is asked once per
// installation: until then the status is "not determined", afterwards it is the user's answer,
// kept in the sandbox. The advertising identifier exists only where a provider for it is
// installed (none on Linux); without authorisation it reads as all zeros. The vendor identifier
// is an app-specific form of the machine id.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class Context;

enum class TrackingAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class TrackingService {
 public:
  using Completion = std::function<void(TrackingAuthorizationStatus)>;
  // Shows the question and calls answer (once, on the main queue) with the user's choice.
  using Prompt = std::function<void(Completion answer)>;
  using IdentifierProvider = std::function<std::string()>;

  static constexpr const char* kZeroIdentifier = "00000000-0000-0000-0000-000000000000";

  // The context's service, installed on first use over the context's sandbox and main queue.
  static TrackingService& of(Context& ctx);
  TrackingService(Context& ctx, std::filesystem::path stateFile);

  TrackingAuthorizationStatus authorizationStatus() const;
  // The first request of the installation asks the prompt; every request's completion runs on
  // the main queue with the status once it is known. A second request while the question is
  // open waits for the same answer.
  void requestAuthorization(Completion completion);
  int requestCount() const;
  int promptCount() const;
  // Who answers the question. The default declines: this desktop has no system prompt.
  void setPrompt(Prompt prompt);

  // None without a provider (the case on Linux); all zeros unless tracking is authorised.
  std::optional<std::string> advertisingIdentifier() const;
  void setAdvertisingIdentifierProvider(IdentifierProvider provider);

  // The app-specific machine id as an upper-case UUID text, or an override set for tests
  // (an override of none means "unavailable").
  std::optional<std::string> vendorIdentifier() const;
  void setVendorIdentifier(std::optional<std::string> identifier);

  // The app-specific id derived from a machine-id file ("/etc/machine-id": 32 hex digits):
  // HMAC-SHA256 keyed by the machine id over the app's id, cut to 16 bytes and shaped as a
  // version-4 UUID. None when the file is missing or malformed.
  static std::optional<std::string> appSpecificMachineId(const std::filesystem::path& machineIdFile);

 private:
  void finish(TrackingAuthorizationStatus status);

  Context& ctx_;
  std::filesystem::path stateFile_;
  mutable std::mutex mu_;
  TrackingAuthorizationStatus status_ = TrackingAuthorizationStatus::NotDetermined;
  bool asking_ = false;
  int requests_ = 0;
  int prompts_ = 0;
  std::vector<Completion> waiting_;
  Prompt prompt_;
  IdentifierProvider adProvider_;
  bool vendorOverridden_ = false;
  std::optional<std::string> vendorOverride_;
};

}  // namespace plat
