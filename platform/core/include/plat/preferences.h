#pragma once
// Typed key-value preferences kept in one JSON file. Safe from any thread. Reads follow the
// platform's coercions: an absent integer is 0, an absent bool is false, a number read as text is
// its decimal text.
//
// A change is in memory at once and every read sees it. The file follows as a desktop store's
// does: given a writer queue (the app's preferences have one), it is written from a snapshot on
// that queue, at most once per write interval (1 s) however many changes come, and always
// atomically (a new file with mode 0600 renamed over the old one), so a kill at any moment leaves
// the old file or the new one, never a mix, and loses at most the changes of the last interval.
// flush() writes synchronously and durably; the preferences flush once more when they go.
// Without a writer queue (tools, tests of the store) every change writes the file at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"

namespace plat {

using Bytes = std::vector<std::uint8_t>;
class Clock;
class Queue;

class Preferences {
 public:
  // Every change writes the file before it returns.
  explicit Preferences(std::filesystem::path file);
  // Changes are written on `writer` (a serial queue), coalesced to one write per `interval`
  // seconds of `clock`. Both must outlive the preferences.
  Preferences(std::filesystem::path file, Queue& writer, Clock& clock, double interval = 1.0);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  void setInteger(const std::string& key, std::int64_t value);
  void setDouble(const std::string& key, double value);
  void setBool(const std::string& key, bool value);
  void setString(const std::string& key, const std::string& value);
  // Returns the entry's version after the write (see version()).
  std::uint64_t setData(const std::string& key, const Bytes& value);
  // A data value whose bytes `make` produces later: on the writer queue when the file is next
  // written, or at the first read of the key if that comes first (flush() makes it on the calling
  // thread). For a value of megabytes whose encoding must not hold the thread that changes it;
  // `make` must be safe to run on another thread and must own what it reads. A maker that throws
  // leaves the key without a value. Returns the entry's version, as setData does.
  std::uint64_t setDeferredData(const std::string& key, std::function<Bytes()> make);
  // Arrays, dictionaries or any JSON value.
  void setObject(const std::string& key, const Json& value);
  void remove(const std::string& key);
  // The same as setObject (a null value removes the key): the file takes it with the next write.
  // Kept for callers that batch their changes and synchronize once.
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
  // The stored value itself, shared and never changed (a change stores a new one): for a reader
  // of a large value that must not copy it.
  std::shared_ptr<const Json> sharedObjectForKey(const std::string& key) const;
  std::vector<std::string> allKeys() const;
  // The version of the key's entry: 0 while the key is absent, else a number that changes each
  // time the entry takes another value (a set, a staged change, a removal then a set) and that no
  // other entry of any preferences in this process ever had. A reader that keeps something made
  // from a value (a decoded profile) compares it to tell, without reading the value, whether
  // that value is still the stored one. Read it before the value: a change in between then shows
  // as a newer version at the next look, never as an older value taken for the current one.
  std::uint64_t version(const std::string& key) const;

  // Hands every change made so far to the file. With a writer queue this is the coalesced write
  // every change already asks for (it never blocks); without one it is flush(). False when the
  // last write of the file failed (the values stay in memory and the writer tries again).
  bool synchronize();
  // Writes every change on the calling thread and makes the file durable (fsync of the file and
  // its folder); for the app's termination. True on success.
  bool flush();
  const std::filesystem::path& file() const;
  // Called on the writing thread after each write of the whole file, with its size in bytes
  // (tests and benchmarks count the writes, their bytes and their threads). It runs while the
  // file is being written, so it must not use the preferences.
  void setWriteObserver(std::function<void(std::size_t bytes)> observer);

 private:
  struct State;
  std::uint64_t store(const std::string& key, Json value);
  std::shared_ptr<State> state_;
};

}  // namespace plat
