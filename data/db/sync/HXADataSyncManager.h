#pragma once
// The data sync between the server's lists and the local database, on its own serial queue
// "com.hxa.datasync": after a login (and at launch when the last sync is older than the
// chapter-list cache rule) every subscribed album gets its row with `subscribe` set and every
// favourite chapter its album and chapter rows with `follow` set. It only adds marks. When
// another user logs in, the clearing drops every per-user mark.
//
// How a sequence runs: the sequences and the clearing are jobs that run one after another on
// the queue, each starting when the one before has ended. A sequence starts the subscriptions
// step on the queue; when it reports, the favourites step (again from the queue); when that
// reports, on the main thread, "HXADataSyncStateDidComleteNotification" and the completion
// (YES, 1, none) whatever the steps' results. The queue is never blocked while a step waits for
// its answers, so a step whose requests never end holds back only the jobs after it. A step pages through its list (pages of 100, at most kMaxPages), asks for
// each item's album (and, for a favourite, its chapter list) from a global queue, and counts
// each item once on the main thread at its first answer. Every callback is brought to the main
// thread before it counts (the pipeline's early failures run on the calling queue), so no
// finish is lost. The step's rows are looked up and saved on the main thread in one
// transaction when the step reports, each as get-or-create would make it; a step whose rows
// could not all be saved ends as failed and keeps its old time stamp.
//
// The clearing is a job of the same line as the sequences, so it comes after any sequence that
// is still running (whose row writes it would otherwise race) and before the next one:
// the old user's marks cannot reappear after it. It also forgets when the per-user lists were
// cached, so the next sync asks the service for the new user's lists.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <vector>

#include "HXARequestTool.h"
#include "plat/json_fwd.h"
#include "plat/object.h"

namespace plat {
class Queue;
}

// Pages through one of the user's lists: page p from 1, 100 to a page ({"page", "size"}), the
// next page while the answer is a dictionary whose "items" is a non-empty array; any other
// answer ends it with the items so far, a failure with the failure's message. A list that
// still has items at page kMaxPages ends as a failure. Each page counts its first answer only
// (fresh or cached), always on the main thread; `done` runs there once.
class HXADataSyncPager : public std::enable_shared_from_this<HXADataSyncPager> {
 public:
  using Request = std::function<void(const plat::Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                     HXAFailedBlock failed)>;
  using Done = std::function<void(bool ok, std::vector<plat::Json> items, const std::string& message)>;
  HXADataSyncPager(Request request, Done done);
  // Asks for page 1 from the calling queue; later pages are asked for from the main thread.
  void start();

 private:
  void requestPage(std::int64_t page);
  void onAnswer(std::int64_t page, const plat::Json& answer);
  void finish(bool ok, const std::string& message);

  Request request_;
  Done done_;
  std::vector<plat::Json> items_;
};

class HXADataSyncManager : public plat::Object {
 public:
  // Sync types.
  static constexpr std::uint64_t kSyncTypeSubscriptions = 1;
  static constexpr std::uint64_t kSyncTypeFavorites = 2;
  static constexpr std::uint64_t kSyncTypePlayHistory = 3;
  // Statuses (0: none set in this process).
  static constexpr std::int64_t kStatusSyncing = 1;
  static constexpr std::int64_t kStatusDone = 2;
  static constexpr std::int64_t kStatusFailed = 3;

  static constexpr const char* kQueueLabel = "com.hxa.datasync";
  static constexpr const char* kSyncStateDidCompleteNotification = "HXADataSyncStateDidComleteNotification";
  static constexpr const char* kStatusKeyPrefix = "HXADataSync_Status_";
  static constexpr const char* kTimestampKeyPrefix = "HXADataSync_Timestamp_";
  static constexpr std::int64_t kPageSize = 100;
  // A list that still has items after this many pages ends the step as failed.
  static constexpr std::int64_t kMaxPages = 1000;
  static constexpr std::int64_t kDefaultLaunchMinutes = 1440;

  // Called on the main thread: success, sync type, message (none when there is nothing to say).
  using Completion = std::function<void(bool success, std::uint64_t syncType, const std::optional<std::string>& message)>;

  static std::shared_ptr<HXADataSyncManager> sharedInstance();
  static std::shared_ptr<HXADataSyncManager> create() { return std::make_shared<HXADataSyncManager>(); }
  std::string className() const override { return "HXADataSyncManager"; }

  // The serial queue every sequence and the clearing run on.
  plat::Queue& syncQueue() const;

  // Not logged in: completion (YES, 1, "未登录"). Otherwise, when the subscriptions or the
  // favourites were last synced longer ago than the launch minutes (or never), the sequence
  // with the completion; else completion (YES, 1, none).
  void syncOnAppLaunchIfNeeded(Completion completion);
  // Return at once; the sequence runs on the sync queue.
  void syncAfterLogin(Completion completion);
  void forceSyncAll(Completion completion);
  // After the database file was replaced by a new one: the sync time stamps go and, when logged
  // in, the sequence runs with every page of both lists asked of the service (no stored answer
  // stands in for the account's lists). `done` is called on the main thread with whether both
  // lists came back (false at once when not logged in).
  void syncListsFromAccount(std::function<void(bool listsBack)> done);
  // Returns at once. On the sync queue, under the row-edit lock: every album row loses its
  // subscription and its downloaded pool, every chapter row its favourite and download marks
  // and file path. Play history, positions and player settings stay; downloaded files stay on
  // disk. Then, on the main thread, "HXADataSyncStateDidComleteNotification", so that the
  // library lists reload without the previous user's marks.
  void clearLocalAlbumAndChapterData();

  // Test aid: called on the main thread while a step holds the row-edit lock, after it has read
  // its rows and before it saves them.
  std::function<void()> beforeRowsSavedForTesting;

  // YES when the type's time stamp is missing or older than minutes × 60 s.
  bool needsSync(std::uint64_t syncType, std::int64_t cacheMinutes);
  // Seconds since 1970 of the type's last successful sync.
  std::optional<double> getLastSyncTime(std::uint64_t syncType);
  void updateSyncTimestamp(std::uint64_t syncType);
  std::int64_t getSyncStatus(std::uint64_t syncType);
  void setSyncStatus(std::int64_t status, std::uint64_t syncType);
  // Removes both preference entries of types 1 to 3 and empties the status map.
  void clearAllSyncTimestamps();
  // Reports (YES, 3, none) at once.
  void uploadGuestPlayHistory(Completion completion);

  // The launch rule's minutes from the configuration's "cache_rules": its
  // "chapter_list_minutes" read as an integer (a number, or a text's integer value), else 1440.
  static std::int64_t launchCacheMinutes(const plat::Json& cacheRules);

 private:
  using Job = std::function<void(std::function<void()> done)>;
  // `fromService`: see syncListsFromAccount. `finished` gets whether both steps succeeded.
  void runSequence(bool fromService, std::function<void(bool bothSynced)> finished);
  void enqueue(Job job);
  void startNextLocked();

  std::mutex mu_;
  std::map<std::uint64_t, std::int64_t> syncStatusMap_;
  std::deque<Job> jobs_;
  bool jobRunning_ = false;
};
