#pragma once
// A key-value cache on disk: one file per key (named by the key's hash) in its own folder.
// JSON values are stored in a binary form; raw data as it is. Writes made with set… run
// asynchronously on the cache's serial queue and are never awaited; reads through
// objectForKey deliver on the main queue. All file access is serialised by the cache.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"

namespace plat {
class Dispatcher;
class Queue;
}  // namespace plat

namespace plat::net {

class DiskCache {
 public:
  // `costLimit` as setCostLimit, but what the folder holds past it is evicted on the cache's
  // queue rather than at once.
  DiskCache(std::filesystem::path folder, Dispatcher& dispatcher, std::int64_t costLimit = 0);

  const std::filesystem::path& folder() const;

  // Asynchronous writes (nil values are not stored).
  void setObject(const std::string& key, const Json& value);
  // The same for a value that stays unchanged: it is encoded on the cache's queue, so a caller on
  // the main thread does not pay for encoding a large answer.
  void setObject(const std::string& key, std::shared_ptr<const Json> value);
  void setData(const std::string& key, std::string bytes);
  // Synchronous variants, any thread.
  void setObjectSync(const std::string& key, const Json& value);
  void setDataSync(const std::string& key, const std::string& bytes);

  // Reads the entry away from the main thread and delivers it (or an empty pointer) on `deliver`
  // (the main queue when null). `accept`, when given, runs on the reading thread; an entry it
  // refuses is delivered as a miss.
  void objectForKey(const std::string& key, std::function<void(std::shared_ptr<const Json>)> done,
                    Queue* deliver = nullptr, std::function<bool(const Json&)> accept = {});
  std::shared_ptr<const Json> objectForKeySync(const std::string& key) const;
  std::optional<std::string> dataForKey(const std::string& key) const;
  bool containsKey(const std::string& key) const;

  void removeObjectForKey(const std::string& key);
  void removeAllObjects();
  // Removes every entry but those of `keys` (synchronous, any thread).
  void removeAllExcept(const std::vector<std::string>& keys);

  std::int64_t totalCost() const;   // bytes held on disk: the entries' blocks, each at least its size
  std::int64_t totalCount() const;  // entries held on disk
  // Bytes the cache may hold on disk, counted as totalCost (0 or less: no limit). Past it, the
  // least recently used entries are evicted: a write and, under a limit, a read count as a use.
  void setCostLimit(std::int64_t bytes);
  std::int64_t costLimit() const;

  std::filesystem::path pathForKey(const std::string& key) const;

 private:
  // The folder and its lock, shared with the work queued on the cache's queue: a cache that ends
  // while writes or reads are still queued (at the app's end, or after a version switch) leaves
  // them a valid place to run; the writes still reach the disk.
  struct Files;

  std::shared_ptr<Files> files_;
  Dispatcher& dispatcher_;
  Queue& queue_;
};

}  // namespace plat::net
