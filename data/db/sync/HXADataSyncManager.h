#pragma once
// The data sync between the local database and the server's lists, on its own serial queue
// "com.hxa.datasync". So far: the launch entry (which does not sync yet), the after-login
// sequence (which only announces its end), and the clearing of the per-user marks when
// another user logs in.
//
// The clearing runs on the same serial queue as the sync sequences, so it comes after any
// sequence that is still running (whose row writes it would otherwise race) and before the
// next one: the old user's marks cannot reappear after it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plat/object.h"

namespace plat {
class Queue;
}

class HXADataSyncManager : public plat::Object {
 public:
  // Sync types.
  static constexpr std::uint64_t kSyncTypeSubscriptions = 1;
  static constexpr std::uint64_t kSyncTypeFavorites = 2;
  static constexpr std::uint64_t kSyncTypePlayHistory = 3;
  static constexpr const char* kQueueLabel = "com.hxa.datasync";
  static constexpr const char* kSyncStateDidCompleteNotification = "HXADataSyncStateDidComleteNotification";

  // Called on the main thread: success, sync type, message (none when there is nothing to say).
  using Completion = std::function<void(bool success, std::uint64_t syncType, const std::optional<std::string>& message)>;

  static std::shared_ptr<HXADataSyncManager> sharedInstance();
  static std::shared_ptr<HXADataSyncManager> create() { return std::make_shared<HXADataSyncManager>(); }
  std::string className() const override { return "HXADataSyncManager"; }

  // The serial queue every sequence and the clearing run on.
  plat::Queue& syncQueue() const;

  // Decides at launch whether a sync is due and runs it. No sync runs yet, so the completion
  // is not called.
  void syncOnAppLaunchIfNeeded(Completion completion);
  // Returns at once. On the sync queue: the sequence (nothing to fetch yet), then on the main
  // thread "HXADataSyncStateDidComleteNotification" and the completion (YES, 1, none).
  void syncAfterLogin(Completion completion);
  // Returns at once. On the sync queue: every album row loses its subscription and its
  // downloaded pool, every chapter row its favourite and download marks and file path. Play
  // history, positions and player settings stay; downloaded files stay on disk.
  void clearLocalAlbumAndChapterData();
};
