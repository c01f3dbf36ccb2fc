// The backup and restore cards of the profile tab: the availability check, two confirmations
// for each direction, the progress HUD over the page while the cloud backup manager works, and
// the result (a toast, or after a restore the alert whose button rebuilds the root tab bar).
#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAUserViewController.h"
#include "HXAiCloudBackupManager.h"
#include "plat/context.h"
#include "plat/strings.h"
#include "vexo/db/HXADatabaseManager.h"

using plat::kits::AlertSheetActionStyle;

namespace {

using Weak = std::weak_ptr<HXAUserViewController>;

// An alert of the two-step confirmations: cancel does nothing more, confirm runs `next`.
void confirm(HXAUserViewController& screen, const std::string& title, const std::string& content,
             std::function<void()> next) {
  auto alert = HXAAlert::alertWithDarkMode(title, content);
  alert->setCornerRadius(12);
  alert->addAction(HXALocalized("common.cancel"), AlertSheetActionStyle::Cancel, nullptr);
  alert->addAction(HXALocalized("common.confirm"), AlertSheetActionStyle::Default, std::move(next));
  alert->show(screen.sharedAs<plat::ui::ViewController>());
}

// Runs on the main queue with the screen, if it is still there.
std::function<void(bool, const std::string&)> onMain(Weak weak,
                                                     std::function<void(HXAUserViewController&, bool, const std::string&)> body) {
  return [weak, body](bool ok, const std::string& message) {
    plat::Context::current().dispatcher().main().async([weak, body, ok, message] {
      if (auto s = weak.lock()) body(*s, ok, message);
    });
  };
}

void startBackup(const Weak& weak) {
  auto s = weak.lock();
  if (!s) return;
  s->profileFlowShowProgress(HXALocalized("backup.uploading"));
  HXAiCloudBackupManager::sharedManager()->backupDatabaseToICloud(
      onMain(weak, [](HXAUserViewController& screen, bool, const std::string& message) {
        // Success and failure differ only in their messages.
        screen.profileFlowHideLoading();
        screen.showMsg(message);
      }));
}

void startRestore(const Weak& weak) {
  auto s = weak.lock();
  if (!s) return;
  s->profileFlowShowProgress(HXALocalized("restore.downloading"));
  HXAiCloudBackupManager::sharedManager()->restoreDatabaseFromICloud(
      onMain(weak, [](HXAUserViewController& screen, bool ok, const std::string& message) {
        screen.profileFlowHideLoading();
        if (!ok) {
          screen.showMsg(message);
          return;
        }
        auto alert = HXAAlert::alertWithDarkMode(HXALocalized("restore.title"), HXALocalized("restore.success"));
        alert->setCornerRadius(12);
        alert->addAction(HXALocalized("common.confirm"), AlertSheetActionStyle::Default,
                         [] { HXAAppManager::sharedInstance()->resetRootViewController(); });
        alert->show(screen.sharedAs<plat::ui::ViewController>());
      }));
}

}  // namespace

void HXAUserViewController::backupAction() {
  if (!HXAiCloudBackupManager::sharedManager()->isICloudAvailable()) {
    showMsg(HXALocalized("backup.icloud_unavailable"));
    return;
  }
  const std::string size = HXADatabaseManager::sharedManager()->getDatabaseFileSize();
  Weak weak = sharedAs<HXAUserViewController>();
  confirm(*this, HXALocalized("backup.security_info_title"),
          plat::str::fmt(HXALocalized("backup.security_info_message"), size), [weak] {
            auto s = weak.lock();
            if (!s) return;
            confirm(*s, HXALocalized("backup.title"), HXALocalized("backup.confirm_icloud"), [weak] { startBackup(weak); });
          });
}

void HXAUserViewController::restoreAction() {
  if (!HXAiCloudBackupManager::sharedManager()->isICloudAvailable()) {
    showMsg(HXALocalized("restore.icloud_unavailable"));
    return;
  }
  Weak weak = sharedAs<HXAUserViewController>();
  confirm(*this, HXALocalized("restore.security_info_title"), HXALocalized("restore.security_info_message"), [weak] {
    auto s = weak.lock();
    if (!s) return;
    confirm(*s, HXALocalized("restore.final_confirm_title"), HXALocalized("restore.final_confirm_message"),
            [weak] { startRestore(weak); });
  });
}
