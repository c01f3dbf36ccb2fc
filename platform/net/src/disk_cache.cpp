/*
 * Stores values as files in one folder, each named by md5Hex of its key, with JSON encoded as
 * CBOR, and evicts the least recently used files once the bytes on disk pass a limit. DiskCache
 * forwards to a shared Files object that holds the mutex, the limit and a running byte count.
 * Async operations capture that shared_ptr, so it outlives the DiskCache while work is still
 * queued on the serial queue. A write goes to a ".tmp" file that is then renamed over the entry,
 * and counts and trims skip ".tmp" files. The running count starts unknown, trimLocked scans the
 * folder to set it, and later writes and removals adjust it.
 */
#include "plat/net/disk_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/net/util.h"

namespace plat::net {

namespace fs = std::filesystem;

namespace {
// Encoding recurses once per level: a value nested deeper than any reader lets through is
// not stored (none).
std::optional<std::string> encodeJson(const Json& value) {
  if (jsonDepth(value) > kMaxJsonDepth) return std::nullopt;
  auto bytes = Json::to_cbor(value);
  return std::string(bytes.begin(), bytes.end());
}
std::shared_ptr<const Json> decodeJson(const std::string& bytes) {
  // With exceptions off, malformed bytes give a discarded value, which is returned as null rather
  // than thrown.
  Json v = Json::from_cbor(bytes, true, false);
  if (v.is_discarded()) return nullptr;
  return std::make_shared<const Json>(std::move(v));
}
// What a file takes on disk: its blocks, never less than its size. A small file takes a whole
// block (often 4 KiB) however few bytes it holds, so a cache of many small entries counted by
// their sizes would take many times its limit.
std::int64_t diskBytes(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // st_blocks counts 512-byte units. A 100-byte file in one 4 KiB block gives max(8*512, 100) =
  // 4096. A file with fewer blocks than bytes counts its size. A failed stat counts 0.
  return std::max<std::int64_t>(static_cast<std::int64_t>(st.st_blocks) * 512, static_cast<std::int64_t>(st.st_size));
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

struct DiskCache::Files {
  const fs::path folder;
  std::mutex mu;  // serialises every file access
  std::int64_t costLimit = 0;
  // Bytes held, once a scan has counted them; kept up to date by this cache's own writes and
  // removals, so that a write under the limit costs no scan of the folder.
  std::optional<std::int64_t> held;

  explicit Files(fs::path f) : folder(std::move(f)) {}

  std::int64_t sizeOf(const fs::path& path) const { return diskBytes(path); }

  fs::path pathForKey(const std::string& key) const { return folder / md5Hex(key); }

  void writeLocked(const std::string& key, const std::string& bytes) {
    std::error_code ec;
    // The folder is recreated on every write and any error is ignored here; a failure then shows
    // when the ofstream fails to open.
    fs::create_directories(folder, ec);
    const auto path = pathForKey(key);
    auto tmp = path;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) return;
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        out.close();
        fs::remove(tmp, ec);
        return;
      }
    }
    // The size of the file about to be replaced is measured before the rename, so held grows only
    // by the difference: replacing a 4096-byte entry with an 8192-byte one adds 4096.
    const std::int64_t before = held ? sizeOf(path) : 0;
    fs::rename(tmp, path, ec);
    if (ec) {
      fs::remove(tmp, ec);
      return;
    }
    if (held) *held += sizeOf(path) - before;
    trimLocked();
  }

  // Past the limit, the least recently used entries go (a write or a read is a use: both set
  // the file's time) until the rest fits.
  void trimLocked() {
    // A limit of zero or less turns trimming off. When held is unknown, a full scan runs.
    if (costLimit <= 0 || (held && *held <= costLimit)) return;
    struct Entry {
      fs::path path;
      fs::file_time_type time;
      std::int64_t size;
    };
    std::vector<Entry> entries;
    std::int64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (!e.is_regular_file(ec) || e.path().extension() == ".tmp") continue;
      const auto size = diskBytes(e.path());
      entries.push_back({e.path(), e.last_write_time(ec), size});
      total += size;
    }
    // The scanned total replaces held, which corrects any drift from files changed outside this
    // cache.
    held = total;
    if (total <= costLimit) return;
    // Sorted oldest first. read refreshes the time only while a limit is set.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const auto& e : entries) {
      if (total <= costLimit) break;
      // A file that fails to be removed leaves total unchanged, so the loop moves on to the next
      // oldest file.
      if (fs::remove(e.path, ec)) total -= e.size;
    }
    held = total;
  }

  void removeLocked(const fs::path& path) {
    const std::int64_t size = held ? sizeOf(path) : 0;
    std::error_code ec;
    if (fs::remove(path, ec) && held) *held -= size;
  }

  std::optional<std::string> read(const std::string& key) {
    std::lock_guard lock(mu);
    const auto path = pathForKey(key);
    auto bytes = readFile(path);
    // The time is refreshed only when a limit exists, because only trimLocked reads it.
    if (bytes && costLimit > 0) {
      std::error_code ec;
      fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    }
    return bytes;
  }
};

DiskCache::DiskCache(fs::path folder, Dispatcher& dispatcher, std::int64_t costLimit)
    : files_(std::make_shared<Files>(std::move(folder))),
      dispatcher_(dispatcher),
      queue_(dispatcher.serial("plat.net.diskcache." + files_->folder.filename().string())) {
  std::error_code ec;
  fs::create_directories(files_->folder, ec);
  if (costLimit > 0) {
    // What a run before this one left past the limit is evicted on the cache's queue, not by
    // the caller making the cache.
    files_->costLimit = costLimit;
    queue_.async([files = files_] {
      std::lock_guard lock(files->mu);
      files->trimLocked();
    });
  }
}

const fs::path& DiskCache::folder() const { return files_->folder; }

fs::path DiskCache::pathForKey(const std::string& key) const { return files_->pathForKey(key); }

void DiskCache::setObject(const std::string& key, const Json& value) {
  // Null values are not stored, and any existing entry for the key is left in place.
  if (value.is_null()) return;
  // This overload encodes on the caller's thread. The shared_ptr overload encodes on the cache's
  // queue instead.
  if (auto bytes = encodeJson(value)) setData(key, std::move(*bytes));
}

void DiskCache::setObject(const std::string& key, std::shared_ptr<const Json> value) {
  if (!value || value->is_null()) return;
  queue_.async([files = files_, key, value = std::move(value)] {
    const auto bytes = encodeJson(*value);
    if (!bytes) return;
    std::lock_guard lock(files->mu);
    files->writeLocked(key, *bytes);
  });
}

void DiskCache::setData(const std::string& key, std::string bytes) {
  queue_.async([files = files_, key, bytes = std::move(bytes)] {
    std::lock_guard lock(files->mu);
    files->writeLocked(key, bytes);
  });
}

void DiskCache::setObjectSync(const std::string& key, const Json& value) {
  if (value.is_null()) return;
  if (auto bytes = encodeJson(value)) setDataSync(key, *bytes);
}

// This write runs at once under the mutex. An earlier setData for the same key that is still
// queued will land after it and overwrite it.
void DiskCache::setDataSync(const std::string& key, const std::string& bytes) {
  std::lock_guard lock(files_->mu);
  files_->writeLocked(key, bytes);
}

void DiskCache::objectForKey(const std::string& key, std::function<void(std::shared_ptr<const Json>)> done,
                             Queue* deliver, std::function<bool(const Json&)> accept) {
  // Results are delivered on the dispatcher's main queue unless another queue is given.
  Queue* target = deliver ? deliver : &dispatcher_.main();
  queue_.async([files = files_, key, done = std::move(done), target, accept = std::move(accept)] {
    auto bytes = files->read(key);
    auto value = bytes ? decodeJson(*bytes) : nullptr;
    // A value that accept rejects is delivered as null, the same as a missing or undecodable
    // entry.
    if (value && accept && !accept(*value)) value.reset();
    // done is called on every lookup, including a miss, which delivers null.
    target->async([done, value] {
      if (done) done(value);
    });
  });
}

std::shared_ptr<const Json> DiskCache::objectForKeySync(const std::string& key) const {
  auto bytes = dataForKey(key);
  if (!bytes) return nullptr;
  return decodeJson(*bytes);
}

// Reads on the caller's thread, taking the mutex and refreshing the file's time like an async
// read.
std::optional<std::string> DiskCache::dataForKey(const std::string& key) const { return files_->read(key); }

bool DiskCache::containsKey(const std::string& key) const {
  std::lock_guard lock(files_->mu);
  std::error_code ec;
  // Unlike read, this check leaves the file's time unchanged, so it does not count as a use.
  return fs::is_regular_file(files_->pathForKey(key), ec);
}

void DiskCache::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(files_->mu);
  files_->removeLocked(files_->pathForKey(key));
}

void DiskCache::removeAllObjects() {
  std::lock_guard lock(files_->mu);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(files_->folder, ec)) fs::remove_all(e.path(), ec);
  // Every entry is removed, .tmp files included. held becomes unknown until the next trim scans
  // again.
  files_->held.reset();
}

void DiskCache::removeAllExcept(const std::vector<std::string>& keys) {
  std::set<std::string> kept;
  // Keys are turned into file names so they can be compared with directory entries.
  for (const auto& key : keys) kept.insert(files_->pathForKey(key).filename().string());
  std::lock_guard lock(files_->mu);
  std::error_code ec;
  // Paths are collected first and removed after the scan, so the directory is not changed while it
  // is being iterated.
  std::vector<fs::path> gone;
  for (const auto& e : fs::directory_iterator(files_->folder, ec))
    if (e.is_regular_file(ec) && e.path().extension() != ".tmp" && !kept.count(e.path().filename().string()))
      gone.push_back(e.path());
  for (const auto& path : gone) files_->removeLocked(path);
}

std::int64_t DiskCache::totalCost() const {
  std::lock_guard lock(files_->mu);
  std::int64_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(files_->folder, ec))
    if (e.is_regular_file(ec) && e.path().extension() != ".tmp") total += diskBytes(e.path());
  return total;
}

std::int64_t DiskCache::totalCount() const {
  std::lock_guard lock(files_->mu);
  std::int64_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(files_->folder, ec))
    if (e.is_regular_file(ec) && e.path().extension() != ".tmp") ++n;
  return n;
}

void DiskCache::setCostLimit(std::int64_t bytes) {
  std::lock_guard lock(files_->mu);
  files_->costLimit = bytes;
  // A lower limit trims right away on the caller's thread. A limit of zero or less turns eviction
  // off.
  files_->trimLocked();
}

std::int64_t DiskCache::costLimit() const {
  std::lock_guard lock(files_->mu);
  return files_->costLimit;
}

}  // namespace plat::net
