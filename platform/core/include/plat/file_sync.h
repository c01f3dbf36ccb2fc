#pragma once
// Forcing a file that is already written to the disk.
#include <filesystem>

namespace plat {

// fsync of the file and of its folder (so that the rename that put it there lasts too): what
// was written to it survives a power cut. True when the file's data reached the disk. It waits
// for the disk, so callers on a user-facing thread hand it to a worker.
bool syncFileToDisk(const std::filesystem::path& file);

}  // namespace plat
