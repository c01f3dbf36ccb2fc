#pragma once
// Typed key-value preferences kept in one JSON file, written atomically (temporary file, then
// rename) with mode 0600. Safe from any thread. Reads follow the platform's coercions: an absent
// integer is 0, an absent bool is false, a number read as text is its decimal text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/json_fwd.h"

namespace plat {

using Bytes = std::vector<std::uint8_t>;

class Preferences {
 public:
  explicit Preferences(std::filesystem::path file);
  ~Preferences();

  void setInteger(const std::string& key, std::int64_t value);
  void setDouble(const std::string& key, double value);
  void setBool(const std::string& key, bool value);
  void setString(const std::string& key, const std::string& value);
  // Returns the entry's version after the write (see version()).
  std::uint64_t setData(const std::string& key, const Bytes& value);
  // Arrays, dictionaries or any JSON value.
  void setObject(const std::string& key, const Json& value);
  void remove(const std::string& key);
  // Changes the value in memory only: the file takes it at the next write (any change above, or
  // synchronize). For a caller that batches its changes and then synchronizes once, off the
  // main thread, instead of rewriting the whole file for each.
  void stageObject(const std::string& key, const Json& value);

  bool has(const std::string& key) const;
  std::int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<Bytes> dataForKey(const std::string& key) const;
  std::optional<Json> arrayForKey(const std::string& key) const;
  std::optional<Json> dictionaryForKey(const std::string& key) const;
  std::optional<Json> objectForKey(const std::string& key) const;
  std::vector<std::string> allKeys() const;
  // The version of the key's entry: 0 while the key is absent, else a number that changes each
  // time the entry takes another value (a set, a staged change, a removal then a set) and that no
  // other entry of any preferences in this process ever had. A reader that keeps something made
  // from a value (a decoded profile) compares it to tell, without reading the value, whether
  // that value is still the stored one. Read it before the value: a change in between then shows
  // as a newer version at the next look, never as an older value taken for the current one.
  std::uint64_t version(const std::string& key) const;

  // Makes every write durable (fsync of the file and its folder). True on success.
  bool synchronize();
  const std::filesystem::path& file() const { return file_; }
  // Called on the writing thread after each write of the whole file, with its size in bytes
  // (tests and benchmarks count the writes, their bytes and their threads). It runs under the
  // preferences' lock, so it must not use them.
  void setWriteObserver(std::function<void(std::size_t bytes)> observer);

 private:
  std::uint64_t store(const std::string& key, Json value);
  void changedLocked(const std::string& key);
  bool writeLocked(bool durable);

  std::filesystem::path file_;
  mutable std::mutex mu_;
  std::unique_ptr<Json> values_;
  bool durable_ = false;  // the file holds values_ and has been synced since they last changed
  int replaced_ = -1;     // the version the last write replaced, open until the next write
  std::function<void(std::size_t)> writeObserver_;
  // The versions of the entries changed since the file was read; the others have loadedVersion_.
  std::unordered_map<std::string, std::uint64_t> versions_;
  std::uint64_t loadedVersion_ = 0;
};

}  // namespace plat
