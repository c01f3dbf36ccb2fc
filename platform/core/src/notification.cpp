/*
 * Delivers named notifications to observers. An observer matches by name (empty matches any) and
 * by object (null matches any), and one added with an owner is dropped once its owner has expired.
 * post copies the matching entries under the lock and calls each outside it. Before each call it
 * checks the entry is still registered and keeps the owner alive for the call. A handler whose
 * queue is not the current one is queued on it instead. Posts are counted per name.
 */
#include "plat/notification.h"

#include <algorithm>

#include "plat/dispatch.h"
#include "plat/json.h"

namespace plat {

const Json& Notification::info(const std::string& key) const {
  // One shared null is returned for a missing key, so the reference stays valid after the call.
  static const Json kNull;  // immutable
  if (!userInfo || !userInfo->is_object()) return kNull;
  auto it = userInfo->find(key);
  return it == userInfo->end() ? kNull : *it;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object, Queue* queue,
                                                          NotificationHandler handler) {
  std::lock_guard lock(mu_);
  // Tokens come from a counter, so each observer added to this center gets a new one.
  Token t = next_++;
  entries_.push_back(Entry{t, std::move(name), object, queue, false, nullptr, {},
                           std::make_shared<NotificationHandler>(std::move(handler))});
  return t;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::weak_ptr<const void>& owner, std::string name,
                                                          const void* object, NotificationHandler handler) {
  std::lock_guard lock(mu_);
  Token t = next_++;
  auto locked = owner.lock();
  // The owner's address is taken now for removeObserverOwner; it is null if the owner has already
  // expired. Owned observers have no queue, so they run on the posting thread.
  entries_.push_back(Entry{t, std::move(name), object, nullptr, true, locked.get(), owner,
                           std::make_shared<NotificationHandler>(std::move(handler))});
  return t;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

// An empty name removes every observation of this owner. Entries added without an owner are never
// touched.
void NotificationCenter::removeObserverOwner(const void* owner, const std::string& name) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) {
    return e.owned && e.ownerAddress == owner && (name.empty() || e.name == name);
  });
}

void NotificationCenter::post(const std::string& name, const void* object, const Json& userInfo) {
  // The userInfo is copied into a shared value so that handlers run later on a queue can hold it.
  post(name, object, std::make_shared<const Json>(userInfo));
}

void NotificationCenter::post(const std::string& name, const void* object, std::shared_ptr<const Json> userInfo) {
  std::vector<Entry> matching;
  {
    std::lock_guard lock(mu_);
    // Counted even when no observer matches.
    ++posts_[name];
    // Owners that are gone no longer observe anything.
    std::erase_if(entries_, [](const Entry& e) { return e.owned && e.owner.expired(); });
    for (const auto& e : entries_) {
      if (!e.name.empty() && e.name != name) continue;
      if (e.object && e.object != object) continue;
      // Entries are copied so that handlers run without the lock and may add or remove observers.
      matching.push_back(e);
    }
  }
  Notification n{name, object, std::move(userInfo)};
  for (const auto& e : matching) {
    {
      // An observer removed by an earlier handler of this post is not called.
      std::lock_guard lock(mu_);
      // An entry removed by an earlier handler of this post is skipped.
      bool still = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.token == e.token; });
      if (!still) continue;
    }
    std::shared_ptr<const void> keep;
    if (e.owned) {
      // keep holds the owner alive during the handler; an owner that has expired since the match
      // is skipped.
      keep = e.owner.lock();
      if (!keep) continue;
    }
    // The queued call holds copies of the handler and the notification. It runs even if the
    // observer is removed before the queue reaches it.
    if (e.queue && !e.queue->isCurrent()) {
      auto handler = e.handler;
      e.queue->async([handler, n] { (*handler)(n); });
    } else {
      (*e.handler)(n);
    }
  }
}

std::size_t NotificationCenter::postCount(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = posts_.find(name);
  return it == posts_.end() ? 0 : it->second;
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    // Owned entries whose owner has expired are not counted, though they stay in the list until
    // the next post.
    return (name.empty() || e.name == name) && !(e.owned && e.owner.expired());
  }));
}

}  // namespace plat
