#include "HXADataSyncManager.h"

#include <vector>

#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/log.h"
#include "plat/strings.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"

using plat::store::ObjectStore;
using plat::store::SqlValue;

std::shared_ptr<HXADataSyncManager> HXADataSyncManager::sharedInstance() {
  return plat::Context::current().shared<HXADataSyncManager>();
}

plat::Queue& HXADataSyncManager::syncQueue() const {
  return plat::Context::current().dispatcher().serial(kQueueLabel);
}

void HXADataSyncManager::syncOnAppLaunchIfNeeded(Completion completion) { (void)completion; }

void HXADataSyncManager::syncAfterLogin(Completion completion) {
  syncQueue().async([completion = std::move(completion)] {
    plat::Context::current().dispatcher().main().async([completion] {
      plat::Context::current().notifications().post(kSyncStateDidCompleteNotification);
      if (completion) completion(true, kSyncTypeSubscriptions, std::nullopt);
    });
  });
}

void HXADataSyncManager::clearLocalAlbumAndChapterData() {
  syncQueue().async([] {
    auto& store = ObjectStore::shared();
    const SqlValue emptyPool =
        ObjectStore::columnValue(HXADBAlbumModel::storeSchema(), "downloaded_pool", std::vector<std::int64_t>{});
    const std::string album = HXADBAlbumModel::storeSchema().table;
    const std::string chapter = HXADBAlbumChaptersModel::storeSchema().table;
    // A table that does not exist yet has no marks to clear.
    if (store.tableExists(album) &&
        !store.execute("UPDATE " + album + " SET BG_subscribe=?, BG_downloaded_pool=?", {std::int64_t{0}, emptyPool})) {
      plat::log(plat::str::fmt("❌ 清除专辑本地标记失败: %@", store.lastError()));
    }
    if (store.tableExists(chapter) &&
        !store.execute("UPDATE " + chapter + " SET BG_follow=?, BG_download=?, BG_download_path=?",
                       {std::int64_t{0}, std::int64_t{0}, std::string()})) {
      plat::log(plat::str::fmt("❌ 清除章节本地标记失败: %@", store.lastError()));
    }
  });
}
