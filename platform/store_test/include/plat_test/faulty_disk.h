#pragma once
// A disk that fails SQLite's writes on demand, for tests of what the app does when the disk
// fills or fails under it. While the object lives, a file layer of its own stands in front of
// the default one (and is the default, so every connection opened meanwhile goes through it).
// Writes to the files it watches ("vexo.db" and its journals, unless told otherwise) pass until
// setFault makes them fail. A full disk fails with SQLITE_FULL every write that needs room (one
// that makes a file longer); what a file already holds can still be overwritten. An I/O error
// fails every write with SQLITE_IOERR_WRITE. A read-only disk (a file system remounted read-only
// under the app) answers as Linux does, and SQLite's own file layer with it: no file can be made
// (opening a journal fails with SQLITE_CANTOPEN, errno EROFS), a database file opened now is
// opened read-only, and a write or a removal fails (SQLITE_IOERR_WRITE, SQLITE_IOERR_DELETE,
// errno EROFS). Reads, syncs and truncations always pass. A connection opened before the object
// was made keeps the layer it had: make it before the app opens its database. One at a time.
#include <functional>
#include <string_view>

namespace plat_test {

class FaultyDisk {
 public:
  enum class Fault { None, Full, IoError, ReadOnly };
  // `watches` tells the files whose writes may fail by their path.
  explicit FaultyDisk(Fault fault = Fault::None, std::function<bool(std::string_view path)> watches = {});
  ~FaultyDisk();
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  void setFault(Fault fault);
  Fault fault() const;
  // Writes (and, read-only, the files it could not make or remove) failed so far.
  int failedWrites() const;

  struct State;

 private:
  State* state_ = nullptr;  // kept for the process (see the source)
};

}  // namespace plat_test
