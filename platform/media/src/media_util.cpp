/*
 * Helpers for the media layer that share no state: naming cache files by a hash of their URL,
 * telling network sources from local paths, decoding file URLs, clamping rate and volume, sizing
 * the cache and trimming it oldest first, and building a callback that pauses the live engine.
 */
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "plat/media_engine.h"
#include "plat/strings.h"

namespace plat::media {

namespace fs = std::filesystem;

// Empty when either argument is empty; otherwise the name is the SHA-256 digest of the URL in
// str::hex form plus ".mka", so one URL always maps to one file in dir.
std::string cacheFilePathIn(const std::string& dir, const std::string& url) {
  if (url.empty() || dir.empty()) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(url.data()), url.size());
  std::string name = str::hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return (fs::path(dir) / (name + ".mka")).string();
}

bool isNetworkSource(const std::string& source) {
  auto colon = source.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme = source.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme != "file";
}

std::string localPathOf(const std::string& source) {
  constexpr std::string_view prefix = "file://";
  if (source.compare(0, prefix.size(), prefix) != 0) return source;
  std::string rest = source.substr(prefix.size());
  // Percent-decoding: file URLs made from paths escape spaces and other characters.
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      auto bytes = str::unhex(rest.substr(i + 1, 2));
      if (bytes && bytes->size() == 1) {
        out += (*bytes)[0];
        i += 2;
        continue;
      }
    }
    out += rest[i];
  }
  return out;
}

double clampRate(double rate) {
  if (!(rate == rate)) return 1.0;
  return std::clamp(rate, 0.5, 3.0);
}

double clampVolume(double linear) {
  if (!(linear == linear)) return 1.0;
  return std::clamp(linear, 0.0, 2.0);
}

std::int64_t cacheCapBytes(std::int64_t maxSizeMB) {
  // Zero or negative means the 100 MB default; 250 gives 250 × 1,048,576 = 262,144,000 bytes.
  if (maxSizeMB <= 0) maxSizeMB = 100;
  return maxSizeMB * 1024 * 1024;
}

void enforceCacheCap(const std::string& dir, std::int64_t capBytes, const std::string& keep) {
  struct Entry {
    fs::path path;
    fs::file_time_type mtime;
    std::uintmax_t size;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  std::int64_t total = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    Entry entry{it->path(), it->last_write_time(e2), it->file_size(e2)};
    if (e2) continue;
    total += static_cast<std::int64_t>(entry.size);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.mtime < b.mtime; });
  // Oldest modification time goes first until the total fits; keep is skipped, and a file that
  // fails to be removed still counts toward the total.
  for (const auto& e : entries) {
    if (total <= capBytes) break;
    if (!keep.empty() && e.path == fs::path(keep)) continue;
    std::error_code e3;
    if (fs::remove(e.path, e3)) total -= static_cast<std::int64_t>(e.size);
  }
}

std::function<void()> pauseLiveEngine(std::weak_ptr<MediaEngineFactory> factory) {
  return [factory = std::move(factory)] {
    if (auto f = factory.lock()) {
      if (auto engine = f->liveEngine()) engine->pause();
    }
  };
}

}  // namespace plat::media
