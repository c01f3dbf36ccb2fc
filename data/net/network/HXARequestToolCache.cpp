/*
 * Measures, formats and clears the request tool's caches. Network sizes add the image loader's
 * disk store to QVNetwork's HTTP cache, while the play and download sizes walk the "pche" and
 * "dche" folders under the documents folder. fileSizeWithInterge turns each byte count into
 * display text. cleanNetworkCache clears both stores, then runs the registered timestamp hook or,
 * with none set, removes the "api_cache_timestamp_" preferences itself; the hook lives in
 * per-context state behind a mutex.
 */
#include "HXARequestToolCache.h"

#include <cstdio>
#include <filesystem>

#include "QVNetwork.h"
#include "plat/context.h"
#include "plat/net/image_loader.h"
#include "plat/strings.h"

namespace fs = std::filesystem;

namespace {

struct RequestToolCacheState {
  std::mutex mu;
  std::function<void()> clearTimestamps;
};

RequestToolCacheState& state() { return plat::Context::current().state<RequestToolCacheState>(); }

// Sets exists and returns a file's size, or for a folder the sum of its regular files found
// recursively, skipping unreadable subfolders. A size error counts as 0, and an iteration error
// ends the walk with the total so far.
std::int64_t sizeOf(const fs::path& path, bool& exists) {
  std::error_code ec;
  exists = fs::exists(path, ec);
  if (!exists) return 0;
  if (!fs::is_directory(path, ec)) {
    auto n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
  }
  std::int64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code fe;
    if (it->is_regular_file(fe)) {
      auto n = it->file_size(fe);
      if (!fe) total += static_cast<std::int64_t>(n);
    }
  }
  return total;
}

}  // namespace

void HXARequestToolCache::setClearAllCacheTimestampsHook(std::function<void()> hook) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.clearTimestamps = std::move(hook);
}

void HXARequestToolCache::cleanNetworkCache() {
  auto& ctx = plat::Context::current();
  plat::net::imageLoader(ctx).clearDisk();
  QVNetwork::removeAllHttpCache();
  std::function<void()> hook;
  {
    auto& s = state();
    std::lock_guard lock(s.mu);
    hook = s.clearTimestamps;
  }
  // A set hook replaces the preference sweep entirely.
  if (hook) {
    hook();
    return;
  }
  auto& prefs = ctx.preferences();
  for (const auto& key : prefs.allKeys())
    if (plat::str::startsWith(key, "api_cache_timestamp_")) prefs.remove(key);
  // Flushes the removals to storage.
  prefs.synchronize();
}

std::string HXARequestToolCache::getNetworkCacheSize() {
  auto& ctx = plat::Context::current();
  const auto bytes = plat::net::imageLoader(ctx).totalDiskSize() + QVNetwork::getAllHttpCacheSize();
  return fileSizeWithInterge(bytes);
}

std::string HXARequestToolCache::folderSizeText(const std::string& path) {
  bool exists = false;
  const auto bytes = sizeOf(path, exists);
  return fileSizeWithInterge(exists ? bytes : 0);
}

std::string HXARequestToolCache::getPlayCacheSize() {
  return folderSizeText((plat::Context::current().sandbox().documents() / "pche").string());
}

std::string HXARequestToolCache::getDownloadCacheSize() {
  return folderSizeText((plat::Context::current().sandbox().documents() / "dche").string());
}

std::string HXARequestToolCache::fileSizeWithInterge(std::int64_t size) {
  char buf[64];
  // Thresholds are binary: 1024, 1048576 and 1073741824. Example: 1536 gives "1.5 KB", and
  // 157286400 gives "150 MB", since values above 100 drop the decimal.
  if (size == 0) return "无缓存";
  // The divisions are done in single precision, as the texts were designed with.
  if (size >= 1073741824) {
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(static_cast<float>(size) / 1073741824.0f));
  } else if (size >= 1048576) {
    const float v = static_cast<float>(size) / 1048576.0f;
    std::snprintf(buf, sizeof buf, v > 100 ? "%.0f MB" : "%.1f MB", static_cast<double>(v));
  } else if (size < 1024) {
    std::snprintf(buf, sizeof buf, "%ld B", static_cast<long>(size));
  } else {
    const float v = static_cast<float>(size) / 1024.0f;
    std::snprintf(buf, sizeof buf, v > 100 ? "%.0f KB" : "%.1f KB", static_cast<double>(v));
  }
  return buf;
}
