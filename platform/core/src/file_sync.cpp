/*
 * Forces a file's contents and then its folder's entry to the disk.
 */
#include "plat/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace plat {

bool syncFileToDisk(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  // The folder is synced so that the file's name reaches the disk too. Its outcome is ignored:
  // only the file's own fsync sets the result.
  const auto dir = file.parent_path();
  if (!dir.empty()) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return ok;
}

}  // namespace plat
