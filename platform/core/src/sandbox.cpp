/*
 * Works out the per-user directory layout (documents, library, caches, temporary files and the
 * preferences file), either all under one root named by VEXO_HOME or spread over the XDG data,
 * cache and config directories with their usual defaults. createAll then makes those directories
 * with owner-only permissions.
 */
#include "plat/sandbox.h"

#include <sys/stat.h>

#include <cstdlib>

namespace plat {

namespace {
std::filesystem::path envPath(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and one set to an empty string both give an empty path, which callers treat
  // as absent.
  return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}
std::filesystem::path homeDir() {
  auto h = envPath("HOME");
  // Without HOME, the XDG defaults end up under the system temporary directory.
  return h.empty() ? std::filesystem::temp_directory_path() : h;
}
}  // namespace

Sandbox Sandbox::underRoot(const std::filesystem::path& root) {
  Sandbox s;
  s.documents_ = root / "Documents";
  s.library_ = root / "Library";
  s.caches_ = root / "Library" / "Caches";
  s.tmp_ = root / "tmp";
  s.preferences_ = root / "Library" / "Preferences" / "preferences.json";
  return s;
}

Sandbox Sandbox::fromEnvironment() {
  if (auto root = envPath("VEXO_HOME"); !root.empty()) return underRoot(root);
  auto data = envPath("XDG_DATA_HOME");
  if (data.empty()) data = homeDir() / ".local" / "share";
  auto cache = envPath("XDG_CACHE_HOME");
  if (cache.empty()) cache = homeDir() / ".cache";
  auto config = envPath("XDG_CONFIG_HOME");
  if (config.empty()) config = homeDir() / ".config";
  Sandbox s;
  s.documents_ = data / "vexo" / "Documents";
  s.library_ = data / "vexo" / "Library";
  s.caches_ = cache / "vexo";
  s.tmp_ = cache / "vexo" / "tmp";
  s.preferences_ = config / "vexo" / "preferences.json";
  return s;
}

bool Sandbox::createAll() const {
  bool ok = true;
  // For preferences only the parent directory is created, because the last component is a file.
  for (const auto& p : {documents_, library_, caches_, tmp_, preferences_.parent_path()}) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec || !std::filesystem::is_directory(p)) {
      ok = false;
      continue;
    }
    ::chmod(p.c_str(), 0700);
  }
  return ok;
}

}  // namespace plat
