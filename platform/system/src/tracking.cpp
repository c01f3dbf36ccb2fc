/*
 * Keeps the app's tracking authorization status, saved in a file in the sandbox library, and hands
 * out advertising and vendor identifiers that depend on it. requestAuthorization queues
 * completions while one prompt is outstanding. finish stores the answer, writes it to disk and
 * schedules each queued completion on the main dispatcher. One mutex guards the status, counters
 * and providers, and it is released before any prompt or completion runs.
 */
#include "plat/tracking.h"

#include <sodium.h>

#include <fstream>

#include "plat/context.h"
#include "plat/log.h"
#include "plat/strings.h"

namespace plat {

namespace {

// The app's own id, mixed with the machine id so that the vendor identifier differs from the
// machine id and from other programs' ids.
constexpr unsigned char kAppId[16] = {0x5e, 0x0a, 0x71, 0x3c, 0x9b, 0x42, 0x4d, 0x18,
                                      0xa6, 0x2f, 0xc1, 0x07, 0x88, 0xd3, 0x6e, 0x95};

std::optional<TrackingAuthorizationStatus> readState(const std::filesystem::path& file) {
  std::ifstream in(file);
  int v = -1;
  // Only the values 1 to 3 are accepted. If the file is missing, unreadable or out of range,
  // status_ keeps the value it was initialised with.
  if (!(in >> v) || v < 1 || v > 3) return std::nullopt;
  return static_cast<TrackingAuthorizationStatus>(v);
}

void writeState(const std::filesystem::path& file, TrackingAuthorizationStatus status) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The value is written to a sibling .tmp file and renamed over the target, so the file holds
  // either the old value or the whole new one. The inner scope closes the stream before the
  // rename.
  auto tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << static_cast<int>(status) << '\n';
    if (!out) {
      log("⚠️ 无法保存跟踪授权状态");
      return;
    }
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) log("⚠️ 无法保存跟踪授权状态");
}

}  // namespace

TrackingService& TrackingService::of(Context& ctx) {
  if (auto s = ctx.service<TrackingService>()) return *s;
  auto s = std::make_shared<TrackingService>(ctx, ctx.sandbox().library() / "tracking-authorization");
  ctx.setService(s);
  return *s;
}

TrackingService::TrackingService(Context& ctx, std::filesystem::path stateFile)
    : ctx_(ctx), stateFile_(std::move(stateFile)) {
  if (auto s = readState(stateFile_)) status_ = *s;
}

TrackingAuthorizationStatus TrackingService::authorizationStatus() const {
  std::lock_guard lock(mu_);
  return status_;
}

void TrackingService::requestAuthorization(Completion completion) {
  std::unique_lock lock(mu_);
  ++requests_;
  // A status that is already settled is still answered asynchronously on the main dispatcher,
  // after the lock has been released.
  if (status_ != TrackingAuthorizationStatus::NotDetermined) {
    auto status = status_;
    lock.unlock();
    if (completion) ctx_.dispatcher().main().async([completion, status] { completion(status); });
    return;
  }
  if (completion) waiting_.push_back(std::move(completion));
  // A request made while a prompt is outstanding only joins waiting_. So prompts_ counts the
  // prompts shown, while requests_ counts every call.
  if (asking_) return;
  asking_ = true;
  ++prompts_;
  Prompt prompt = prompt_;
  lock.unlock();
  // answer captures this, so the service must outlive the prompt's reply. Because finish takes the
  // lock, the reply may come from any thread.
  Completion answer = [this](TrackingAuthorizationStatus status) { finish(status); };
  if (prompt) {
    prompt(answer);
  } else {
    // With no prompt installed, the request is answered Denied on a later turn of the main loop.
    ctx_.dispatcher().main().async([answer] { answer(TrackingAuthorizationStatus::Denied); });
  }
}

void TrackingService::finish(TrackingAuthorizationStatus status) {
  std::vector<Completion> waiting;
  {
    std::lock_guard lock(mu_);
    if (!asking_) return;  // answered already
    asking_ = false;
    status_ = status;
    waiting.swap(waiting_);
  }
  // NotDetermined is kept in memory but never written, so the file always holds the last settled
  // answer.
  if (status != TrackingAuthorizationStatus::NotDetermined) writeState(stateFile_, status);
  for (auto& c : waiting) ctx_.dispatcher().main().async([c, status] { c(status); });
}

int TrackingService::requestCount() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int TrackingService::promptCount() const {
  std::lock_guard lock(mu_);
  return prompts_;
}

void TrackingService::setPrompt(Prompt prompt) {
  std::lock_guard lock(mu_);
  prompt_ = std::move(prompt);
}

std::optional<std::string> TrackingService::advertisingIdentifier() const {
  IdentifierProvider provider;
  TrackingAuthorizationStatus status;
  {
    std::lock_guard lock(mu_);
    provider = adProvider_;
    status = status_;
  }
  if (!provider) return std::nullopt;
  // Without authorization the provider is never called and kZeroIdentifier is returned instead.
  // With no provider at all, the result is nullopt.
  if (status != TrackingAuthorizationStatus::Authorized) return std::string(kZeroIdentifier);
  return provider();
}

void TrackingService::setAdvertisingIdentifierProvider(IdentifierProvider provider) {
  std::lock_guard lock(mu_);
  adProvider_ = std::move(provider);
}

std::optional<std::string> TrackingService::vendorIdentifier() const {
  {
    std::lock_guard lock(mu_);
    // After any call to setVendorIdentifier, its value wins, even when that value is nullopt.
    if (vendorOverridden_) return vendorOverride_;
  }
  return appSpecificMachineId("/etc/machine-id");
}

void TrackingService::setVendorIdentifier(std::optional<std::string> identifier) {
  std::lock_guard lock(mu_);
  vendorOverridden_ = true;
  vendorOverride_ = std::move(identifier);
}

std::optional<std::string> TrackingService::appSpecificMachineId(const std::filesystem::path& machineIdFile) {
  std::ifstream in(machineIdFile);
  std::string text;
  // The file must hold 32 hex characters that decode to 16 bytes; anything else gives nullopt.
  if (!(in >> text) || text.size() != 32) return std::nullopt;
  auto raw = str::unhex(text);
  if (!raw || raw->size() != 16) return std::nullopt;
  if (sodium_init() < 0) return std::nullopt;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  // An HMAC-SHA256 keyed with the machine id over kAppId. The result is stable for this machine
  // and app, and knowing it does not give the machine id back.
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(raw->data()), raw->size());
  crypto_auth_hmacsha256_update(&st, kAppId, sizeof kAppId);
  crypto_auth_hmacsha256_final(&st, mac);
  // Sets the version nibble to 4 and the variant bits to binary 10, so the first 16 bytes read as
  // a version 4 UUID.
  mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);
  mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);
  std::string h = str::hex(std::string_view(reinterpret_cast<const char*>(mac), 16), true);
  // Splits the 32 hex characters 8-4-4-4-12 into the usual dashed form.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20, 12);
}

}  // namespace plat
