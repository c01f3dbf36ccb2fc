#pragma once
// The cache size and clean operations of HXARequestTool. HXARequestTool (the request pipeline)
// derives from this class, so they are called as HXARequestTool::cleanNetworkCache() and so on.
#include <cstdint>
#include <functional>
#include <string>

class HXARequestToolCache {
 public:
  // Removes the image loader's disk data, every stored HTTP response and every API cache
  // timestamp (through the hook below).
  static void cleanNetworkCache();
  // Size text of the image loader's disk bytes plus the response cache's bytes.
  static std::string getNetworkCacheSize();
  // Size texts of the folders "pche" and "dche" in the documents folder.
  static std::string getPlayCacheSize();
  static std::string getDownloadCacheSize();
  // "无缓存", "%ld B", "%.1f KB"/"%.0f KB", "%.1f MB"/"%.0f MB" or "%.1f GB".
  static std::string fileSizeWithInterge(std::int64_t size);
  // Size text of a file or folder (recursive); "无缓存" when nothing is there.
  static std::string folderSizeText(const std::string& path);

  // The API catalogue's clearAllCacheTimestamps, which cleanNetworkCache calls last. The request
  // pipeline sets it; until then the "api_cache_timestamp_" preference entries are removed here.
  static void setClearAllCacheTimestampsHook(std::function<void()> hook);
};
