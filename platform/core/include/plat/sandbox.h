#pragma once
// The app's sandbox folders. On Linux they live under the XDG data and cache folders; the
// environment variable VEXO_HOME puts all of them below one folder (tests, demos).
#include <filesystem>

namespace plat {

class Sandbox {
 public:
  // Under root: Documents, Library, Library/Caches, Library/Preferences, tmp.
  static Sandbox underRoot(const std::filesystem::path& root);
  // VEXO_HOME when set, else the user's XDG folders.
  static Sandbox fromEnvironment();

  const std::filesystem::path& documents() const { return documents_; }
  const std::filesystem::path& library() const { return library_; }
  const std::filesystem::path& caches() const { return caches_; }
  const std::filesystem::path& temporary() const { return tmp_; }
  const std::filesystem::path& preferencesFile() const { return preferences_; }
  // Creates every folder (mode 0700); false when one cannot be made.
  bool createAll() const;

 private:
  std::filesystem::path documents_, library_, caches_, tmp_, preferences_;
};

}  // namespace plat
