#pragma once
// The data sync between the local database and the server's lists. Only the launch entry exists
// so far; it does not run a sync yet.
#include <functional>
#include <memory>
#include <string>

#include "plat/object.h"

class HXADataSyncManager : public plat::Object {
 public:
  using Completion = std::function<void(bool success, const std::string& message)>;

  static std::shared_ptr<HXADataSyncManager> sharedManager();
  static std::shared_ptr<HXADataSyncManager> create() { return std::make_shared<HXADataSyncManager>(); }
  std::string className() const override { return "HXADataSyncManager"; }

  // Decides at launch whether a sync is due and runs it. No sync runs yet, so the completion
  // is not called.
  void syncOnAppLaunchIfNeeded(Completion completion);
};
