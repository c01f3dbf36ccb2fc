#include "plat/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "plat/clock.h"
#include "plat/dispatch.h"
#include "plat/file_sync.h"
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

namespace {
// A value made when first needed: by the writer as it writes the file, or by the first reader.
// Its maker runs once; whoever comes while it runs waits for it.
class DeferredValue {
 public:
  explicit DeferredValue(std::function<Json()> make) : make_(std::move(make)) {}
  std::shared_ptr<const Json> get() {
    std::call_once(once_, [this] {
      try {
        made_ = std::make_shared<const Json>(make_());
      } catch (const std::exception& e) {
        log(std::string("❌ 偏好设置的值无法生成: ") + e.what());
        made_ = std::make_shared<const Json>();
      }
      make_ = nullptr;  // what the maker holds goes with it
    });
    return made_;
  }

 private:
  std::once_flag once_;
  std::function<Json()> make_;
  std::shared_ptr<const Json> made_;
};

// An entry: its value, or the maker of a value not made yet. A made value that is null stands
// for no value (its maker failed).
struct Slot {
  std::shared_ptr<const Json> value;
  std::shared_ptr<DeferredValue> deferred;
  std::shared_ptr<const Json> get() const {
    if (!deferred) return value;
    auto made = deferred->get();
    return made->is_null() ? nullptr : made;
  }
};
}  // namespace

struct Preferences::State {
  std::filesystem::path file;
  Queue* writer = nullptr;  // null: every change writes at once
  Clock* clock = nullptr;
  std::int64_t intervalUs = 1'000'000;

  mutable std::mutex mu;  // everything below but what writeMu guards
  std::map<std::string, Slot> values;
  // The versions of the entries changed since the file was read; the others have loadedVersion.
  std::unordered_map<std::string, std::uint64_t> versions;
  std::uint64_t loadedVersion = 0;
  std::uint64_t generation = 0;         // counts the changes since the file was read
  std::uint64_t writtenGeneration = 0;  // the generation the file holds
  std::uint64_t durableGeneration = 0;  // ... and has been synced to the disk
  bool scheduled = false;               // a write waits on the writer queue
  bool lastWriteFailed = false;
  std::int64_t lastWriteUs = INT64_MIN;
  std::int64_t retryUs = 0;             // the wait before the next try after failed writes
  std::function<void(std::size_t)> writeObserver;

  std::mutex writeMu;  // one write of the file at a time, each from a newer snapshot
  int replaced = -1;   // the version the last write replaced, open until the next write

  using Snapshot = std::vector<std::pair<std::string, Slot>>;

  Snapshot snapshotLocked() const {
    Snapshot snap;
    snap.reserve(values.size());
    for (const auto& [k, v] : values) snap.emplace_back(k, v);
    return snap;
  }

  void changedLocked(const std::string& key) {
    versions[key] = nextVersion++;
    ++generation;
  }

  // Asks for the write that takes the changes made so far; called with mu held.
  void requestWriteLocked(const std::shared_ptr<State>& self) {
    if (!writer || scheduled) return;
    scheduled = true;
    const std::int64_t now = clock->steadyUs();
    std::int64_t due = lastWriteUs == INT64_MIN ? now : lastWriteUs + std::max(intervalUs, retryUs);
    const double delay = due > now ? static_cast<double>(due - now) / 1e6 : 0.0;
    std::weak_ptr<State> weak = self;
    writer->after(delay, [weak] {
      if (auto s = weak.lock()) s->writeScheduled(s);
    });
  }

  // The writer queue's write: one snapshot of every value, written and renamed into place.
  void writeScheduled(const std::shared_ptr<State>& self) {
    std::lock_guard w(writeMu);
    Snapshot snap;
    std::uint64_t gen;
    {
      std::lock_guard lock(mu);
      scheduled = false;
      if (writtenGeneration == generation && !lastWriteFailed) return;
      snap = snapshotLocked();
      gen = generation;
      if (clock) lastWriteUs = clock->steadyUs();
    }
    const bool ok = writeFile(snap, false);
    std::lock_guard lock(mu);
    finishedLocked(ok, gen, false);
    if (!ok) {
      // The file keeps its last version and every value stays here: try again later, waiting
      // longer after each failure (a full disk is not written to every second).
      retryUs = std::min<std::int64_t>(std::max(retryUs * 2, intervalUs * 2), 60'000'000);
      requestWriteLocked(self);
    } else if (writtenGeneration != generation) {
      requestWriteLocked(self);  // changes made while the file was written
    }
  }

  void finishedLocked(bool ok, std::uint64_t gen, bool durable) {
    lastWriteFailed = !ok;
    if (!ok) return;
    retryUs = 0;
    writtenGeneration = std::max(writtenGeneration, gen);
    if (durable) durableGeneration = std::max(durableGeneration, gen);
  }

  bool flush() {
    std::lock_guard w(writeMu);
    Snapshot snap;
    std::uint64_t gen;
    bool written;
    {
      std::lock_guard lock(mu);
      gen = generation;
      if (durableGeneration == gen && !lastWriteFailed) return true;
      written = writtenGeneration == gen && !lastWriteFailed;
      if (!written) snap = snapshotLocked();
    }
    // The file already holds every value: it only has to reach the disk.
    const bool ok = written ? syncFileToDisk(file) : writeFile(snap, true);
    std::lock_guard lock(mu);
    finishedLocked(ok, gen, true);
    return ok;
  }

  // Writes the whole file next to its final place and renames it over the old one, so a crash
  // at any moment leaves either the old or the new file, never a half-written one. Called with
  // writeMu held, never mu.
  bool writeFile(const Snapshot& snap, bool durable) {
    std::string text;
    try {
      Json all = Json::object();
      for (const auto& [k, slot] : snap) {
        // A deferred value is made here, on the writing thread, if no reader made it first.
        if (auto v = slot.get()) all[k] = *v;
      }
      text = all.dump(1, '\t', false, Json::error_handler_t::replace);
    } catch (const std::exception& e) {
      log(std::string("❌ 偏好设置无法写出: ") + e.what());
      return false;
    }
    std::error_code ec;
    auto dir = file.parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    auto tmp = file;
    tmp += ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      log("❌ 偏好设置写入失败: " + tmp.string());
      return false;
    }
    ::fchmod(fd, 0600);
    bool ok = writeAll(fd, text);
    if (ok && durable) ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // The version being replaced stays open until the next write: its blocks are freed when its
    // last descriptor goes, and on a file system that discards freed blocks at once that waits for
    // the device (milliseconds), which the write then does not.
    int old = ok ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
      if (old >= 0) ::close(old);
      ::unlink(tmp.c_str());
      log("❌ 偏好设置写入失败: " + file.string());
      return false;
    }
    if (replaced >= 0) ::close(replaced);
    replaced = old;
    std::function<void(std::size_t)> observer;
    {
      std::lock_guard lock(mu);
      observer = writeObserver;
    }
    if (observer) observer(text.size());
    if (durable && !dir.empty()) {
      int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
      }
    }
    return true;
  }

  ~State() {
    if (replaced >= 0) ::close(replaced);
  }
};

namespace {
void loadInto(const std::filesystem::path& file, std::map<std::string, Slot>& values) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  if (in) ss << in.rdbuf();
  Json parsed = in && !in.bad() ? parseJson(ss.str()) : Json();
  if (parsed.is_object()) {
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
      values.emplace(it.key(), Slot{std::make_shared<const Json>(std::move(it.value())), nullptr});
    return;
  }
  // The first write would replace the file: what it holds (login, consent, counters) is kept
  // under another name for whoever can mend it.
  keepUnreadableFile(file);
}
}  // namespace

Preferences::Preferences(std::filesystem::path file) : state_(std::make_shared<State>()) {
  state_->file = std::move(file);
  state_->loadedVersion = nextVersion++;
  loadInto(state_->file, state_->values);
}

Preferences::Preferences(std::filesystem::path file, Queue& writer, Clock& clock, double interval)
    : Preferences(std::move(file)) {
  state_->writer = &writer;
  state_->clock = &clock;
  state_->intervalUs = static_cast<std::int64_t>(interval * 1e6);
}

Preferences::~Preferences() {
  // A write already waiting on the writer queue finds no preferences and does nothing; this last
  // one takes every change.
  state_->flush();
}

const std::filesystem::path& Preferences::file() const { return state_->file; }

std::uint64_t Preferences::store(const std::string& key, Json value) {
  auto& s = *state_;
  bool writeNow = false;
  std::uint64_t version;
  {
    std::lock_guard lock(s.mu);
    // The same value again (of the same type) changes nothing to write.
    auto it = s.values.find(key);
    if (it == s.values.end() || it->second.deferred || it->second.value->type() != value.type() ||
        *it->second.value != value) {
      s.values[key] = Slot{std::make_shared<const Json>(std::move(value)), nullptr};
      s.changedLocked(key);
      writeNow = !s.writer;
      s.requestWriteLocked(state_);
    }
    auto v = s.versions.find(key);
    version = v != s.versions.end() ? v->second : s.loadedVersion;
  }
  if (writeNow) s.writeScheduled(state_);
  return version;
}

std::uint64_t Preferences::setDeferredData(const std::string& key, std::function<Bytes()> make) {
  auto& s = *state_;
  auto deferred = std::make_shared<DeferredValue>([make = std::move(make)]() -> Json {
    const Bytes value = make();
    Json tagged = Json::object();
    tagged[kDataTag] = str::base64Encode(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    return tagged;
  });
  bool writeNow = false;
  std::uint64_t version;
  {
    std::lock_guard lock(s.mu);
    s.values[key] = Slot{nullptr, std::move(deferred)};
    s.changedLocked(key);
    writeNow = !s.writer;
    s.requestWriteLocked(state_);
    version = s.versions[key];
  }
  if (writeNow) s.writeScheduled(state_);
  return version;
}

std::uint64_t Preferences::version(const std::string& key) const {
  std::lock_guard lock(state_->mu);
  if (!state_->values.contains(key)) return 0;
  auto v = state_->versions.find(key);
  return v != state_->versions.end() ? v->second : state_->loadedVersion;
}

void Preferences::setInteger(const std::string& key, std::int64_t value) { store(key, value); }
void Preferences::setDouble(const std::string& key, double value) { store(key, value); }
void Preferences::setBool(const std::string& key, bool value) { store(key, value); }
void Preferences::setString(const std::string& key, const std::string& value) { store(key, value); }
std::uint64_t Preferences::setData(const std::string& key, const Bytes& value) {
  // Built in place: the encoded text is moved into the value, not copied (a stored profile can be
  // megabytes).
  Json tagged = Json::object();
  tagged[kDataTag] = str::base64Encode(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  return store(key, std::move(tagged));
}
void Preferences::setObject(const std::string& key, const Json& value) {
  if (value.is_null()) {
    remove(key);
    return;
  }
  store(key, value);
}

void Preferences::stageObject(const std::string& key, const Json& value) { setObject(key, value); }

void Preferences::setWriteObserver(std::function<void(std::size_t bytes)> observer) {
  std::lock_guard lock(state_->mu);
  state_->writeObserver = std::move(observer);
}

void Preferences::remove(const std::string& key) {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.values.erase(key) == 0) return;
    s.changedLocked(key);
    s.requestWriteLocked(state_);
    if (s.writer) return;
  }
  s.writeScheduled(state_);
}

bool Preferences::has(const std::string& key) const {
  std::lock_guard lock(state_->mu);
  return state_->values.contains(key);
}

std::shared_ptr<const Json> Preferences::sharedObjectForKey(const std::string& key) const {
  Slot slot;
  {
    std::lock_guard lock(state_->mu);
    auto it = state_->values.find(key);
    if (it == state_->values.end()) return nullptr;
    slot = it->second;
  }
  return slot.get();  // a deferred value is made outside the lock
}

std::optional<Json> Preferences::objectForKey(const std::string& key) const {
  auto v = sharedObjectForKey(key);
  if (!v) return std::nullopt;
  return *v;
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
  std::lock_guard lock(state_->mu);
  std::vector<std::string> keys;
  keys.reserve(state_->values.size());
  for (const auto& [k, v] : state_->values) keys.push_back(k);
  return keys;
}

bool Preferences::synchronize() {
  if (!state_->writer) return state_->flush();
  std::lock_guard lock(state_->mu);
  state_->requestWriteLocked(state_);
  return !state_->lastWriteFailed;
}

bool Preferences::flush() { return state_->flush(); }

}  // namespace plat
