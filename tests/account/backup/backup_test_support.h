#pragma once
// The profile tab's backup and restore cards in the running app: logged in as the demo account
// on the profile tab, with a cloud container in a folder of the test's sandbox (none for the
// "no store" cases).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../profile/profile_test_support.h"
#include "plat/cloud_container.h"
#include "vexo/db/HXADatabaseManager.h"

namespace backup_test {

// A plain cloud folder that lets the test look at the app while the upload is being watched.
class WatchedCloudFolder : public plat::LocalFolderCloudContainer {
 public:
  using LocalFolderCloudContainer::LocalFolderCloudContainer;
  plat::CloudItemStatus status(const std::filesystem::path& item) override {
    if (onStatus) onStatus();
    return LocalFolderCloudContainer::status(item);
  }
  std::function<void()> onStatus;
};

class BackupCardsTest : public profile_test::ProfileTest {
 protected:
  // Before launch: the cloud store the app will find (a plain folder, as the app runs with).
  void useCloudFolder(bool available = true) {
    cloudRoot = platform().sandboxRoot() / "cloud";
    cloud = std::make_shared<WatchedCloudFolder>(available ? cloudRoot : std::filesystem::path());
    ctx().setService<plat::CloudContainer>(cloud);
  }
  std::filesystem::path backupsDir() const { return cloudRoot / "Documents" / "DatabaseBackups"; }
  std::vector<std::filesystem::path> backupFiles() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(backupsDir(), ec), end; !ec && it != end; it.increment(ec))
      files.push_back(it->path());
    return files;
  }
  // Logged in as demo (whose launch sync subscribes its albums), on the profile tab.
  std::shared_ptr<HXAUserViewController> openProfile(bool cloudAvailable = true) {
    useCloudFolder(cloudAvailable);
    auto s = launchOnProfile("demo", "demo1234");
    runUntilIdle();
    return s;
  }
  std::filesystem::path cloudRoot;
  std::shared_ptr<WatchedCloudFolder> cloud;
};

}  // namespace backup_test
