#include "HXADataSyncManager.h"

#include "plat/context.h"

std::shared_ptr<HXADataSyncManager> HXADataSyncManager::sharedManager() {
  return plat::Context::current().shared<HXADataSyncManager>();
}

void HXADataSyncManager::syncOnAppLaunchIfNeeded(Completion completion) { (void)completion; }
