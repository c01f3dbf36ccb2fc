#include "plat_test/faulty_disk.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace plat_test {

struct FaultyDisk::State {
  sqlite3_vfs* base = nullptr;
  sqlite3_vfs vfs{};
  std::function<bool(std::string_view)> watches;
  std::atomic<Fault> fault{Fault::None};
  std::atomic<int> failed{0};
  // Our methods for each kind of file of the base layer.
  std::map<const sqlite3_io_methods*, sqlite3_io_methods> ours;
};

namespace {

std::atomic<FaultyDisk::State*> current{nullptr};

// Connections opened through a layer may outlive it (a store closed after the test's disk has
// gone): the layers' states stay for the process, their faults off.
std::mutex& statesMu() {
  static std::mutex mu;
  return mu;
}
std::vector<std::unique_ptr<FaultyDisk::State>>& states() {
  static std::vector<std::unique_ptr<FaultyDisk::State>> kept;
  return kept;
}
// The layer and base methods behind each of our methods.
std::map<const sqlite3_io_methods*, std::pair<FaultyDisk::State*, const sqlite3_io_methods*>>& hooked() {
  static std::map<const sqlite3_io_methods*, std::pair<FaultyDisk::State*, const sqlite3_io_methods*>> map;
  return map;
}

int faultyWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  FaultyDisk::State* state = nullptr;
  const sqlite3_io_methods* base = nullptr;
  {
    std::lock_guard lock(statesMu());
    std::tie(state, base) = hooked().at(file->pMethods);
  }
  switch (state->fault.load()) {
    case FaultyDisk::Fault::Full: {
      // Blocks a file already has stay its own: only a write that needs new ones fails.
      sqlite3_int64 size = 0;
      if (base->xFileSize(file, &size) != SQLITE_OK || offset + amount > size) {
        ++state->failed;
        return SQLITE_FULL;
      }
      break;
    }
    case FaultyDisk::Fault::IoError: ++state->failed; return SQLITE_IOERR_WRITE;
    case FaultyDisk::Fault::ReadOnly:
      ++state->failed;
      errno = EROFS;
      return SQLITE_IOERR_WRITE;
    case FaultyDisk::Fault::None: break;
  }
  return base->xWrite(file, data, amount, offset);
}

int faultyOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* state = static_cast<FaultyDisk::State*>(vfs->pAppData);
  const std::string_view path = name ? name : "";
  const bool watched = !path.empty() && state->watches(path);
  if (watched && state->fault.load() == FaultyDisk::Fault::ReadOnly &&
      (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))) {
    if (!(flags & SQLITE_OPEN_MAIN_DB)) {
      // No journal (nor any other file) can be made or written.
      ++state->failed;
      file->pMethods = nullptr;
      errno = EROFS;
      return SQLITE_CANTOPEN;
    }
    // A database file is opened for reading only, as SQLite's own layer falls back to.
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  }
  const int rc = state->base->xOpen(state->base, name, file, flags, outFlags);
  if (rc != SQLITE_OK || !file->pMethods || !watched) return rc;
  std::lock_guard lock(statesMu());
  auto [it, made] = state->ours.try_emplace(file->pMethods, *file->pMethods);
  if (made) {
    it->second.xWrite = &faultyWrite;
    hooked()[&it->second] = {state, file->pMethods};
  }
  file->pMethods = &it->second;
  return rc;
}

int faultyDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  auto* state = static_cast<FaultyDisk::State*>(vfs->pAppData);
  if (name && state->fault.load() == FaultyDisk::Fault::ReadOnly && state->watches(name)) {
    ++state->failed;
    errno = EROFS;
    return SQLITE_IOERR_DELETE;
  }
  return state->base->xDelete(state->base, name, syncDir);
}

bool isLibraryFile(std::string_view path) {
  return path.ends_with("/vexo.db") || path.find("/vexo.db-") != std::string_view::npos;
}

}  // namespace

FaultyDisk::FaultyDisk(Fault fault, std::function<bool(std::string_view path)> watches) {
  {
    std::lock_guard lock(statesMu());
    states().push_back(std::make_unique<State>());
    state_ = states().back().get();
  }
  State* expected = nullptr;
  if (!current.compare_exchange_strong(expected, state_)) throw std::logic_error("one FaultyDisk at a time");
  state_->base = sqlite3_vfs_find(nullptr);
  state_->vfs = *state_->base;
  state_->vfs.zName = "plat-test-faulty-disk";
  state_->vfs.pAppData = state_;
  state_->vfs.xOpen = &faultyOpen;
  state_->vfs.xDelete = &faultyDelete;
  state_->watches = watches ? std::move(watches) : std::function<bool(std::string_view)>(isLibraryFile);
  state_->fault = fault;
  sqlite3_vfs_register(&state_->vfs, 1);
}

FaultyDisk::~FaultyDisk() {
  sqlite3_vfs_unregister(&state_->vfs);
  state_->fault = Fault::None;
  current = nullptr;
}

void FaultyDisk::setFault(Fault fault) { state_->fault = fault; }
FaultyDisk::Fault FaultyDisk::fault() const { return state_->fault.load(); }
int FaultyDisk::failedWrites() const { return state_->failed.load(); }

}  // namespace plat_test
