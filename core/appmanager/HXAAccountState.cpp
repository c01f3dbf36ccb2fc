// Account and guest state, the device code and the preference JSON helpers.
#include "HXAAppManagerParts.h"

#include <mutex>
#include <string_view>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/strings.h"
#include "plat/tracking.h"

namespace {

plat::Preferences& prefs() { return plat::Context::current().preferences(); }

const char* const kZeroUuid = "00000000-0000-0000-0000-000000000000";

std::optional<plat::Json> parseBytes(const plat::Bytes& bytes) {
  // Parsed where it lies: a stored profile can be megabytes.
  plat::Json j = plat::parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (j.is_discarded()) return std::nullopt;
  return j;
}

plat::Bytes toBytes(const std::string& s) { return plat::Bytes(s.begin(), s.end()); }

// Where the serializer puts a value's text: straight into the bytes that are stored.
class BytesOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit BytesOutput(plat::Bytes& out) : out_(out) {}
  void write_character(char c) override { out_.push_back(static_cast<std::uint8_t>(c)); }
  void write_characters(const char* s, std::size_t length) override { out_.insert(out_.end(), s, s + length); }

 private:
  plat::Bytes& out_;
};

// A value's compact JSON text as bytes, written into a buffer sized for it up front: a stored
// profile can be megabytes, and a text grown by doubling, then copied into bytes, cost the main
// thread several copies of it.
plat::Bytes compactBytes(const plat::Json& value) {
  std::size_t estimate = 2;
  for (const auto& [key, member] : value.items())
    estimate += key.size() + 8 + (member.is_string() ? member.get_ref<const std::string&>().size() : 32);
  plat::Bytes out;
  out.reserve(estimate);
  nlohmann::detail::serializer<plat::Json> serializer(std::make_shared<BytesOutput>(out), ' ');
  serializer.dump(value, false, false, 0);
  return out;
}

// Whether the profile's JSON form can be written: every text is UTF-8 (the one thing a
// serialiser refuses). Checked in place, without making the form, on the saving thread, so that a
// profile that cannot be stored is refused there rather than by the writer later.
bool writableAsJson(const HXAUserProfile& profile) {
  for (const auto& field : HXAUserProfile::mapping().fields) {
    const auto value = field.get(profile);
    if (const auto* text = std::get_if<std::string>(&value); text && !plat::str::isValidUtf8(*text)) return false;
  }
  return true;
}

}  // namespace

void HXAPreferenceJson::save(const plat::Json& object, const std::string& key) {
  if (!object.is_object() && !object.is_array()) return;
  prefs().setData(key, toBytes(object.dump()));
  prefs().synchronize();
}

std::optional<plat::Json> HXAPreferenceJson::load(const std::string& key) {
  auto data = prefs().dataForKey(key);
  if (!data) return std::nullopt;
  return parseBytes(*data);
}

void HXAAccountState::saveAuthToken(const std::optional<std::string>& token) {
  if (!token || token->empty()) return;
  prefs().setString(kAuthToken, *token);
  prefs().synchronize();
}

std::optional<std::string> HXAAccountState::getAuthToken() const { return prefs().stringForKey(kAuthToken); }

void HXAAccountState::clearAuthToken() {
  prefs().remove(kAuthToken);
  prefs().synchronize();
}

void HXAAccountState::saveUserInfo(const std::shared_ptr<const HXAUserProfile>& profile) {
  if (!profile) return;
  // The profile is kept as given (a copy of its own, so a caller's later change reaches neither
  // the cache nor the file): its stored form reads back as the same profile, every field being
  // mapped both ways. Its text is made by the preferences' writer, off this thread: a profile of
  // megabytes (names and e-mails from the service) is serialised and encoded there, or at the
  // termination's flush.
  if (!writableAsJson(*profile)) return;  // store nothing, keep the last profile
  auto saved = std::make_shared<const HXAUserProfile>(*profile);
  {
    // The lock keeps the entry's version and this profile together.
    std::lock_guard lock(userInfoMutex_);
    userInfoVersion_ = prefs().setDeferredData(kUserInfo, [saved] {
      return compactBytes(vexo::models::jsonForm(*saved, HXAUserProfile::mapping()));
    });
    userInfo_ = saved;
  }
  prefs().synchronize();
}

std::shared_ptr<const HXAUserProfile> HXAAccountState::getUserInfo() const {
  std::lock_guard lock(userInfoMutex_);
  // The version is read before the value (in decodeUserInfo): a write in between leaves a newer
  // value under the older version, decoded again at the next read.
  const std::uint64_t version = prefs().version(kUserInfo);
  if (version != userInfoVersion_) {
    userInfo_ = version == 0 ? nullptr : decodeUserInfo();
    userInfoVersion_ = version;
  }
  return userInfo_;
}

std::shared_ptr<const HXAUserProfile> HXAAccountState::decodeUserInfo() const {
  ++userInfoDecodes_;
  auto j = HXAPreferenceJson::load(kUserInfo);
  if (!j || !j->is_object()) return nullptr;
  return HXAUserProfile::fromJson(*j);
}

std::uint64_t HXAAccountState::userInfoDecodes() const {
  std::lock_guard lock(userInfoMutex_);
  return userInfoDecodes_;
}

void HXAAccountState::clearUserInfo() {
  prefs().remove(kUserInfo);
  prefs().synchronize();
}

bool HXAAccountState::isLoggedIn() const {
  auto token = getAuthToken();
  return token && !token->empty() && getUserInfo() != nullptr;
}

void HXAAccountState::dropTokenWithoutProfile() {
  if (getAuthToken() && !getUserInfo()) clearAuthToken();
}

void HXAAccountState::logout() {
  clearAuthToken();
  clearUserInfo();
  setGuestMode(false);
  clearGuestUserInfo();
  if (userChanged_) userChanged_();
}

void HXAAccountState::savePersistUserId(const std::optional<std::string>& userId) {
  auto old = getPersistUserId();
  if (userId) {
    prefs().setString(kPersistUserId, *userId);
  } else {
    prefs().remove(kPersistUserId);
  }
  prefs().synchronize();
  if (old && old != userId && userChanged_) userChanged_();
}

std::optional<std::string> HXAAccountState::getPersistUserId() const { return prefs().stringForKey(kPersistUserId); }

std::string HXAAccountState::getShareId() const {
  auto profile = getUserInfo();
  return profile ? profile->share_code.value_or("") : "";
}

void HXAAccountState::setGuestMode(bool guest) {
  std::lock_guard lock(guestMutex_);
  isGuestMode_ = guest;
}

bool HXAAccountState::isGuestMode() const {
  std::lock_guard lock(guestMutex_);
  return isGuestMode_;
}

void HXAAccountState::saveGuestUserInfo(const std::shared_ptr<HXAUserProfile>& profile) {
  std::lock_guard lock(guestMutex_);
  guestUserInfo_ = profile;
}

std::shared_ptr<HXAUserProfile> HXAAccountState::getGuestUserInfo() const {
  std::lock_guard lock(guestMutex_);
  return isGuestMode_ ? guestUserInfo_ : nullptr;
}

void HXAAccountState::saveGuestAuthToken(const std::optional<std::string>& token) {
  std::lock_guard lock(guestMutex_);
  guestAuthToken_ = token;
}

std::optional<std::string> HXAAccountState::getGuestAuthToken() const {
  std::lock_guard lock(guestMutex_);
  return guestAuthToken_;
}

void HXAAccountState::clearGuestUserInfo() {
  std::lock_guard lock(guestMutex_);
  guestUserInfo_.reset();
  guestAuthToken_.reset();
}

std::string HXADeviceIdentity::getDeviceCode() {
  auto& tracking = plat::TrackingService::of(plat::Context::current());
  auto idfa = tracking.advertisingIdentifier();
  if (idfa && !idfa->empty() && *idfa != kZeroUuid) return *idfa;
  auto idfv = tracking.vendorIdentifier();
  if (idfv && !idfv->empty()) return *idfv;
  // Requests ask for the code on worker threads: one of them makes and stores the random code,
  // the others read it.
  static std::mutex fallbackMutex;
  std::lock_guard lock(fallbackMutex);
  auto stored = prefs().stringForKey(kDeviceCode);
  if (stored && !stored->empty()) return *stored;
  std::string code = plat::str::uuid();
  prefs().setString(kDeviceCode, code);
  prefs().synchronize();
  return code;
}
