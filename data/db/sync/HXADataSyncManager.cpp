#include "HXADataSyncManager.h"

#include <utility>
#include <vector>

#include "HXAApiKeyManager.h"
#include "HXARequestEnvironment.h"
#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/strings.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/models/models.h"

using plat::Json;
using plat::store::ObjectStore;
using plat::store::SqlValue;

namespace {

plat::Context& ctx() { return plat::Context::current(); }

// Runs fn on the main thread: at once when already there, else as the main queue's next task.
void onMain(std::function<void()> fn) {
  auto& d = ctx().dispatcher();
  if (d.isMainThread()) {
    fn();
  } else {
    d.main().async(std::move(fn));
  }
}

// A list item's value as text: a text as it is, a number in decimal; none for null and for
// values that are no scalar.
std::optional<std::string> valueText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) return plat::str::numberText(v.get<double>());
  if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
  return std::nullopt;
}

std::optional<std::string> memberText(const Json& item, const char* key) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find(key);
  if (it == item.end()) return std::nullopt;
  return valueText(*it);
}

std::string typeKey(const char* prefix, std::uint64_t type) { return prefix + std::to_string(type); }

// One step of the sequence (subscriptions or favourites): the list, one request chain per
// item, and the rows when every item has answered. Reports once, on the main thread.
class SyncStep : public std::enable_shared_from_this<SyncStep> {
 public:
  // `fromService`: every page of the list is asked of the service, whatever answer of it the
  // response cache holds.
  SyncStep(std::shared_ptr<HXADataSyncManager> manager, std::uint64_t type, bool fromService,
           std::function<void(bool ok)> report)
      : manager_(std::move(manager)), type_(type), fromService_(fromService), report_(std::move(report)) {}

  // On the sync queue.
  void start() {
    manager_->setSyncStatus(HXADataSyncManager::kStatusSyncing, type_);
    auto self = shared_from_this();
    HXADataSyncPager::Request list = isFavorites() ? &HXARequestTool::issueGetUserFavoriteList
                                                   : &HXARequestTool::issueGetUserSubscribeList;
    if (fromService_) {
      // The page's cache time stamp goes right before it is asked for, so the pipeline's rule
      // sends it to the service and no stored answer stands in for it.
      const auto apiKey = isFavorites() ? HXAApiKeyUserFavoriteList : HXAApiKeyUserSubscribeList;
      list = [apiKey, ask = std::move(list)](const Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                             HXAFailedBlock failed) {
        HXAApiKeyManager::invalidateCacheForApiKey(apiKey, params);
        ask(params, std::move(succeed), std::move(cache), std::move(failed));
      };
    }
    auto pager = std::make_shared<HXADataSyncPager>(list, [self](bool ok, std::vector<Json> items, const std::string& message) {
      self->listed(ok, std::move(items), message);
    });
    pager->start();
  }

 private:
  struct Item {
    std::string albumId;
    std::string chapterIdx;  // favourites only
  };
  struct Found {
    std::shared_ptr<HXAAlbumModel> album;
    std::shared_ptr<HXAAlbumChapterItemModel> chapter;  // favourites only
    std::int64_t timeMs = 0;
  };

  bool isFavorites() const { return type_ == HXADataSyncManager::kSyncTypeFavorites; }

  // Main thread.
  void listed(bool ok, std::vector<Json> list, const std::string& message) {
    if (!ok) return complete(false, message);
    std::vector<Item> items;
    for (const auto& entry : list) {
      auto album = memberText(entry, "album_id");
      if (!album) continue;
      if (!isFavorites()) {
        items.push_back({*album, {}});
        continue;
      }
      auto idx = memberText(entry, "chapter_idx");
      if (idx) items.push_back({*album, *idx});
    }
    if (items.empty()) return complete(true, std::nullopt);
    remaining_ = items.size();
    finished_.assign(items.size(), false);
    albumAnswered_.assign(items.size(), false);
    auto self = shared_from_this();
    ctx().dispatcher().global().async([self, items = std::move(items)] {
      for (std::size_t i = 0; i < items.size(); ++i) self->fetch(i, items[i]);
    });
  }

  // Any thread: the item's album, then (favourites) its chapter list; every answer is handled
  // on the main thread.
  void fetch(std::size_t i, const Item& item) {
    auto self = shared_from_this();
    HXAModelBlock<HXAAlbumModel> album = [self, i, item](std::shared_ptr<HXAAlbumModel> model) {
      onMain([self, i, item, model] { self->albumArrived(i, item, model); });
    };
    HXAFailedBlock failed = [self, i](const std::string&, const std::string&) {
      onMain([self, i] { self->finishItem(i); });
    };
    HXARequestTool::issueGetAlbumMeta(item.albumId, album, album, failed);
  }

  void albumArrived(std::size_t i, const Item& item, const std::shared_ptr<HXAAlbumModel>& model) {
    if (std::exchange(albumAnswered_[i], char{1})) return;
    if (!model) return finishItem(i);
    if (!isFavorites()) {
      found_.push_back({model, nullptr, ctx().clock().wallMs()});
      return finishItem(i);
    }
    auto self = shared_from_this();
    HXAModelBlock<HXAAlbumChapterModel> chapters = [self, i, item, model](std::shared_ptr<HXAAlbumChapterModel> list) {
      onMain([self, i, item, model, list] { self->chaptersArrived(i, item, model, list); });
    };
    HXAFailedBlock failed = [self, i](const std::string&, const std::string&) {
      onMain([self, i] { self->finishItem(i); });
    };
    HXARequestTool::issueGetAlbumChapters(item.albumId, chapters, chapters, failed);
  }

  void chaptersArrived(std::size_t i, const Item& item, const std::shared_ptr<HXAAlbumModel>& album,
                       const std::shared_ptr<HXAAlbumChapterModel>& list) {
    if (finished_[i]) return;
    if (list && list->chapters) {
      for (const auto& chapter : *list->chapters) {
        if (chapter && std::to_string(chapter->index) == item.chapterIdx) {
          found_.push_back({album, chapter, ctx().clock().wallMs()});
          break;
        }
      }
    }
    finishItem(i);
  }

  void finishItem(std::size_t i) {
    if (std::exchange(finished_[i], char{1})) return;
    if (--remaining_ == 0) {
      // Rows that could not be saved make a failed step: its time stamp stays, so the next
      // launch syncs again.
      if (saveRows()) complete(true, std::nullopt);
      else complete(false, std::string("rows not saved: ") + ObjectStore::shared().lastError());
    }
  }

  // The rows of every item found, each read afresh (or made as get-or-create makes it), marked
  // and saved in one transaction, all under the row-edit lock (so a restore's swap comes wholly
  // before or after). A row whose lookup fails in the database is skipped. True when every row
  // was saved.
  bool saveRows() {
    auto& store = ObjectStore::shared();
    std::lock_guard lock(HXADBAlbumChaptersModel::rowEditLock());
    std::vector<plat::store::RecordPtr> rows;
    bool complete = true;
    for (const auto& f : found_) {
      if (!f.album->album_id || f.album->album_id->empty()) continue;
      const std::string& albumId = *f.album->album_id;
      // As the session sees them: with the columns of writes the file could not take yet.
      auto stored = store.findByKeyAs<HXADBAlbumModel>({albumId});
      if (!stored) {
        complete = false;
        continue;
      }
      auto album = *stored ? *stored : HXADBAlbumModel::newRow(*f.album);
      if (!isFavorites()) {
        album->subscribe = true;
        album->subscribe_time = f.timeMs;
        rows.push_back(album);
        continue;
      }
      auto storedChapter = store.findByKeyAs<HXADBAlbumChaptersModel>({albumId, f.chapter->chapter_id});
      if (!storedChapter) {
        complete = false;
        continue;
      }
      HXADBAlbumChaptersModel::Ptr chapter = *storedChapter;
      if (!chapter) {
        chapter = HXADBAlbumChaptersModel::newRow(albumId, *f.chapter);
        chapter->play_url = std::string();
      }
      chapter->follow = true;
      rows.push_back(album);
      rows.push_back(chapter);
    }
    if (manager_->beforeRowsSavedForTesting) manager_->beforeRowsSavedForTesting();
    if (rows.empty() || store.saveOrUpdate(rows)) return complete;
    // The transaction failed as a whole: each row on its own, so one bad row costs only itself.
    plat::log("❌ 同步数据批量保存失败，逐条保存: " + store.lastError());
    for (auto& row : rows) {
      if (store.saveOrUpdate(*row)) continue;
      plat::log("❌ 同步数据保存失败: " + store.lastError());
      complete = false;
    }
    return complete;
  }

  void complete(bool ok, const std::optional<std::string>& message) {
    manager_->setSyncStatus(ok ? HXADataSyncManager::kStatusDone : HXADataSyncManager::kStatusFailed, type_);
    if (ok) manager_->updateSyncTimestamp(type_);
    else plat::log(plat::str::fmt("❌ 同步类型 %lu 失败: %@", static_cast<unsigned long>(type_), message.value_or("")));
    if (auto report = std::exchange(report_, nullptr)) report(ok);
  }

  std::shared_ptr<HXADataSyncManager> manager_;
  std::uint64_t type_;
  bool fromService_ = false;
  std::function<void(bool ok)> report_;
  std::size_t remaining_ = 0;
  std::vector<char> finished_;
  std::vector<char> albumAnswered_;
  std::vector<Found> found_;
};

}  // namespace

HXADataSyncPager::HXADataSyncPager(Request request, Done done) : request_(std::move(request)), done_(std::move(done)) {}

void HXADataSyncPager::start() { requestPage(1); }

void HXADataSyncPager::requestPage(std::int64_t page) {
  auto self = shared_from_this();
  auto handled = std::make_shared<bool>(false);
  HXAJsonBlock answer = [self, page, handled](const Json& a) {
    onMain([self, page, handled, a] {
      if (std::exchange(*handled, true)) return;
      self->onAnswer(page, a);
    });
  };
  HXAFailedBlock failed = [self, handled](const std::string& message, const std::string&) {
    onMain([self, handled, message] {
      if (std::exchange(*handled, true)) return;
      self->finish(false, message);
    });
  };
  request_(Json{{"page", page}, {"size", HXADataSyncManager::kPageSize}}, answer, answer, failed);
}

void HXADataSyncPager::onAnswer(std::int64_t page, const Json& answer) {
  const Json* items = nullptr;
  if (answer.is_object()) {
    auto it = answer.find("items");
    if (it != answer.end() && it->is_array()) items = &*it;
  }
  if (!items || items->empty()) return finish(true, std::string());
  for (const auto& item : *items) items_.push_back(item);
  if (page >= HXADataSyncManager::kMaxPages) {
    plat::log(plat::str::fmt("❌ 同步列表超过 %ld 页，停止分页", static_cast<long>(HXADataSyncManager::kMaxPages)));
    return finish(false, plat::str::fmt("列表超过 %ld 页", static_cast<long>(HXADataSyncManager::kMaxPages)));
  }
  requestPage(page + 1);
}

void HXADataSyncPager::finish(bool ok, const std::string& message) {
  auto done = std::exchange(done_, nullptr);
  if (done) done(ok, std::move(items_), message);
}

std::shared_ptr<HXADataSyncManager> HXADataSyncManager::sharedInstance() {
  return plat::Context::current().shared<HXADataSyncManager>();
}

plat::Queue& HXADataSyncManager::syncQueue() const {
  return plat::Context::current().dispatcher().serial(kQueueLabel);
}

std::int64_t HXADataSyncManager::launchCacheMinutes(const Json& cacheRules) {
  if (!cacheRules.is_object()) return kDefaultLaunchMinutes;
  auto it = cacheRules.find("chapter_list_minutes");
  if (it == cacheRules.end()) return kDefaultLaunchMinutes;
  if (it->is_number_integer() || it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) return plat::str::integerValue(it->get<std::string>());
  return kDefaultLaunchMinutes;
}

void HXADataSyncManager::syncOnAppLaunchIfNeeded(Completion completion) {
  auto app = HXARequestEnvironment::current();
  if (!app->isLoggedIn()) {
    if (completion) completion(true, kSyncTypeSubscriptions, std::string("未登录"));
    return;
  }
  const std::int64_t minutes = launchCacheMinutes(app->getConfig("cache_rules"));
  if (needsSync(kSyncTypeSubscriptions, minutes) || needsSync(kSyncTypeFavorites, minutes)) {
    forceSyncAll(std::move(completion));
    return;
  }
  if (completion) completion(true, kSyncTypeSubscriptions, std::nullopt);
}

void HXADataSyncManager::syncAfterLogin(Completion completion) { forceSyncAll(std::move(completion)); }

void HXADataSyncManager::forceSyncAll(Completion completion) {
  runSequence(false, [completion = std::move(completion)](bool) {
    if (completion) completion(true, kSyncTypeSubscriptions, std::nullopt);
  });
}

void HXADataSyncManager::syncListsFromAccount(std::function<void(bool listsBack)> done) {
  clearAllSyncTimestamps();
  if (!HXARequestEnvironment::current()->isLoggedIn()) {
    if (done) onMain([done] { done(false); });
    return;
  }
  runSequence(true, std::move(done));
}

void HXADataSyncManager::runSequence(bool fromService, std::function<void(bool bothSynced)> finished) {
  auto self = sharedAs<HXADataSyncManager>();
  enqueue([self, fromService, finished = std::move(finished)](std::function<void()> done) {
    // Subscriptions, then favourites (each started on the sync queue), then the announcement.
    auto finish = [finished, done](bool bothSynced) {
      ctx().notifications().post(kSyncStateDidCompleteNotification);
      if (finished) finished(bothSynced);
      done();
    };
    auto favourites = [self, fromService, finish](bool subscriptionsOk) {
      self->syncQueue().async([self, fromService, finish, subscriptionsOk] {
        std::make_shared<SyncStep>(self, kSyncTypeFavorites, fromService, [finish, subscriptionsOk](bool ok) {
          onMain([finish, both = subscriptionsOk && ok] { finish(both); });
        })->start();
      });
    };
    std::make_shared<SyncStep>(self, kSyncTypeSubscriptions, fromService, favourites)->start();
  });
}

// Jobs run one after another on the sync queue: a job ends when it calls `done`, and only then
// does the next one start. The queue itself never blocks while a step waits for its answers.
void HXADataSyncManager::enqueue(Job job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  if (!jobRunning_) startNextLocked();
}

void HXADataSyncManager::startNextLocked() {
  if (jobs_.empty()) {
    jobRunning_ = false;
    return;
  }
  jobRunning_ = true;
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  auto self = sharedAs<HXADataSyncManager>();
  syncQueue().async([self, job = std::move(job)] {
    job([self] {
      std::lock_guard lock(self->mu_);
      self->startNextLocked();
    });
  });
}

void HXADataSyncManager::clearLocalAlbumAndChapterData() {
  enqueue([](std::function<void()> done) {
    auto& store = ObjectStore::shared();
    // Under the row-edit lock, as every other writer of these rows: no read-modify-write that
    // read a row before the clearing saves its old marks back after it.
    std::unique_lock rows(HXADBAlbumChaptersModel::rowEditLock());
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
    // A list answer of the previous user that arrived after the switch may have been cached
    // meanwhile: the next sync asks the service again.
    rows.unlock();
    HXAApiKeyManager::clearCacheTimestampsForApiKey(HXAApiKeyUserSubscribeList);
    HXAApiKeyManager::clearCacheTimestampsForApiKey(HXAApiKeyUserFavoriteList);
    // The library lists reload on the sync's announcement: after a clearing that no sync
    // follows (a guest login) they would otherwise keep showing the previous user's marks.
    onMain([done] {
      ctx().notifications().post(kSyncStateDidCompleteNotification);
      done();
    });
  });
}

bool HXADataSyncManager::needsSync(std::uint64_t syncType, std::int64_t cacheMinutes) {
  auto last = getLastSyncTime(syncType);
  if (!last) return true;
  return ctx().clock().wallSeconds() - *last > static_cast<double>(cacheMinutes) * 60.0;
}

std::optional<double> HXADataSyncManager::getLastSyncTime(std::uint64_t syncType) {
  auto& prefs = ctx().preferences();
  const auto key = typeKey(kTimestampKeyPrefix, syncType);
  if (!prefs.has(key)) return std::nullopt;
  return prefs.doubleForKey(key);
}

void HXADataSyncManager::updateSyncTimestamp(std::uint64_t syncType) {
  auto& prefs = ctx().preferences();
  prefs.setDouble(typeKey(kTimestampKeyPrefix, syncType), ctx().clock().wallSeconds());
  prefs.synchronize();
}

std::int64_t HXADataSyncManager::getSyncStatus(std::uint64_t syncType) {
  std::lock_guard lock(mu_);
  auto it = syncStatusMap_.find(syncType);
  return it == syncStatusMap_.end() ? 0 : it->second;
}

void HXADataSyncManager::setSyncStatus(std::int64_t status, std::uint64_t syncType) {
  {
    std::lock_guard lock(mu_);
    syncStatusMap_[syncType] = status;
  }
  auto& prefs = ctx().preferences();
  prefs.setInteger(typeKey(kStatusKeyPrefix, syncType), status);
  prefs.synchronize();
}

void HXADataSyncManager::clearAllSyncTimestamps() {
  auto& prefs = ctx().preferences();
  for (std::uint64_t type : {kSyncTypeSubscriptions, kSyncTypeFavorites, kSyncTypePlayHistory}) {
    prefs.remove(typeKey(kTimestampKeyPrefix, type));
    prefs.remove(typeKey(kStatusKeyPrefix, type));
  }
  prefs.synchronize();
  std::lock_guard lock(mu_);
  syncStatusMap_.clear();
}

void HXADataSyncManager::uploadGuestPlayHistory(Completion completion) {
  if (completion) completion(true, kSyncTypePlayHistory, std::nullopt);
}
