#include "plat/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/log.h"
#include "plat/strings.h"

namespace plat {

namespace {
constexpr const char* kDataTag = "$data";

// Entry versions, shared by every preferences object so that none is ever given twice.
std::atomic<std::uint64_t> nextVersion{1};

bool isData(const Json& v) { return v.is_object() && v.size() == 1 && v.contains(kDataTag) && v[kDataTag].is_string(); }

bool writeAll(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Renames a preferences file that cannot be read to "<file>.unreadable-<yyyyMMdd_HHmmss>" (with
// "-2", "-3"... when taken) and logs where it went. When it cannot be renamed, no write can
// replace it either: writes go through a new file in the same folder.
void keepUnreadableFile(const std::filesystem::path& file) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  const std::string base = file.string() + ".unreadable-" + stamp;
  std::filesystem::path kept = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(kept, ec); ++n) kept = base + "-" + std::to_string(n);
  std::filesystem::rename(file, kept, ec);
  if (ec) {
    log("⚠️ 偏好设置文件无法读取，也无法另存（" + ec.message() + "）: " + file.string());
    return;
  }
  log("⚠️ 偏好设置文件无法读取，原文件已保留在 " + kept.string() + "，使用空设置");
}
}  // namespace

Preferences::Preferences(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<Json>(Json::object())), loadedVersion_(nextVersion++) {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream ss;
  if (in) ss << in.rdbuf();
  Json parsed = in && !in.bad() ? parseJson(ss.str()) : Json();
  if (parsed.is_object()) {
    *values_ = std::move(parsed);
    return;
  }
  // The first write would replace the file: what it holds (login, consent, counters) is kept
  // under another name for whoever can mend it.
  keepUnreadableFile(file_);
}

Preferences::~Preferences() {
  std::lock_guard lock(mu_);
  writeLocked(true);
  if (replaced_ >= 0) ::close(replaced_);
}

void Preferences::changedLocked(const std::string& key) { versions_[key] = nextVersion++; }

std::uint64_t Preferences::store(const std::string& key, Json value) {
  std::lock_guard lock(mu_);
  // The same value again (of the same type) changes nothing to write.
  if (auto it = values_->find(key); it == values_->end() || it->type() != value.type() || *it != value) {
    (*values_)[key] = std::move(value);
    changedLocked(key);
    durable_ = false;
    writeLocked(false);
  }
  auto v = versions_.find(key);
  return v != versions_.end() ? v->second : loadedVersion_;
}

std::uint64_t Preferences::version(const std::string& key) const {
  std::lock_guard lock(mu_);
  if (!values_->contains(key)) return 0;
  auto v = versions_.find(key);
  return v != versions_.end() ? v->second : loadedVersion_;
}

void Preferences::setInteger(const std::string& key, std::int64_t value) { store(key, value); }
void Preferences::setDouble(const std::string& key, double value) { store(key, value); }
void Preferences::setBool(const std::string& key, bool value) { store(key, value); }
void Preferences::setString(const std::string& key, const std::string& value) { store(key, value); }
std::uint64_t Preferences::setData(const std::string& key, const Bytes& value) {
  return store(key, Json{{kDataTag, str::base64Encode(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()))}});
}
void Preferences::setObject(const std::string& key, const Json& value) {
  if (value.is_null()) {
    remove(key);
    return;
  }
  store(key, value);
}

void Preferences::stageObject(const std::string& key, const Json& value) {
  std::lock_guard lock(mu_);
  if (value.is_null()) {
    if (values_->erase(key) == 0) return;
  } else {
    if (auto it = values_->find(key); it != values_->end() && it->type() == value.type() && *it == value) return;
    (*values_)[key] = value;
  }
  changedLocked(key);
  durable_ = false;
}

void Preferences::setWriteObserver(std::function<void(std::size_t bytes)> observer) {
  std::lock_guard lock(mu_);
  writeObserver_ = std::move(observer);
}

void Preferences::remove(const std::string& key) {
  std::lock_guard lock(mu_);
  if (values_->erase(key) == 0) return;
  changedLocked(key);
  durable_ = false;
  writeLocked(false);
}

bool Preferences::has(const std::string& key) const {
  std::lock_guard lock(mu_);
  return values_->contains(key);
}

std::optional<Json> Preferences::objectForKey(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = values_->find(key);
  if (it == values_->end()) return std::nullopt;
  return *it;
}

std::int64_t Preferences::integerForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) return static_cast<std::int64_t>(v->get<std::uint64_t>());
  if (v->is_number_float()) {
    double d = v->get<double>();
    return std::isfinite(d) ? static_cast<std::int64_t>(d) : 0;
  }
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) return str::integerValue(v->get<std::string>());
  return 0;
}

double Preferences::doubleForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (v->is_number()) return v->get<double>();
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) return str::doubleValue(v->get<std::string>());
  return 0;
}

bool Preferences::boolForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return str::boolValue(v->get<std::string>());
  return false;
}

std::optional<std::string> Preferences::stringForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
  if (v->is_number_float()) return str::numberText(v->get<double>());
  return std::nullopt;
}

std::optional<Bytes> Preferences::dataForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return std::nullopt;
  if (isData(*v)) {
    auto raw = str::base64Decode((*v)[kDataTag].get<std::string>());
    if (!raw) return std::nullopt;
    return Bytes(raw->begin(), raw->end());
  }
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    return Bytes(s.begin(), s.end());
  }
  return std::nullopt;
}

std::optional<Json> Preferences::arrayForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v || !v->is_array()) return std::nullopt;
  return v;
}

std::optional<Json> Preferences::dictionaryForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v || !v->is_object() || isData(*v)) return std::nullopt;
  return v;
}

std::vector<std::string> Preferences::allKeys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> keys;
  for (auto it = values_->begin(); it != values_->end(); ++it) keys.push_back(it.key());
  return keys;
}

bool Preferences::synchronize() {
  std::lock_guard lock(mu_);
  // Nothing changed since the last synced write: the file already holds every value.
  if (durable_) return true;
  durable_ = writeLocked(true);
  return durable_;
}

// Writes the whole file next to its final place and renames it over the old one, so a crash
// at any moment leaves either the old or the new file, never a half-written one.
bool Preferences::writeLocked(bool durable) {
  std::error_code ec;
  auto dir = file_.parent_path();
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
  }
  auto tmp = file_;
  tmp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log("❌ 偏好设置写入失败: " + tmp.string());
    return false;
  }
  ::fchmod(fd, 0600);
  const std::string text = values_->dump(1, '\t');
  bool ok = writeAll(fd, text);
  if (ok && durable) ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  // The version being replaced stays open until the next write: its blocks are freed when its
  // last descriptor goes, and on a file system that discards freed blocks at once that waits for
  // the device (milliseconds), which the launch's one write then does not.
  int replaced = ok ? ::open(file_.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (!ok || ::rename(tmp.c_str(), file_.c_str()) != 0) {
    if (replaced >= 0) ::close(replaced);
    ::unlink(tmp.c_str());
    log("❌ 偏好设置写入失败: " + file_.string());
    return false;
  }
  if (replaced_ >= 0) ::close(replaced_);
  replaced_ = replaced;
  if (writeObserver_) writeObserver_(text.size());
  if (durable && !dir.empty()) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return true;
}

}  // namespace plat
