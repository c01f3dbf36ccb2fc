#pragma once
// The default notification centre: synchronous posts on the posting thread, observers called
// in registration order, filtered by name and, optionally, by the posting object.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/json_fwd.h"

namespace plat {

class Queue;

struct Notification {
  std::string name;
  const void* object = nullptr;             // identity of the sender, compared by address
  std::shared_ptr<const Json> userInfo;     // empty when the poster gave none
  // Member of userInfo or null JSON when absent.
  const Json& info(const std::string& key) const;
};

using NotificationHandler = std::function<void(const Notification&)>;

class NotificationCenter {
 public:
  using Token = std::uint64_t;

  // Block observer, kept until removed. With a queue the block runs there (at once when the
  // poster already runs on that queue).
  Token addObserver(std::string name, const void* object, Queue* queue, NotificationHandler handler);
  // Observer owned by an object: held weakly, skipped once the owner is gone, and removed
  // together by removeObserver(owner). An empty name observes every notification.
  Token addObserver(const std::weak_ptr<const void>& owner, std::string name, const void* object, NotificationHandler handler);
  template <class T>
  Token addObserver(const std::shared_ptr<T>& owner, std::string name, const void* object, NotificationHandler handler) {
    return addObserver(std::weak_ptr<const void>(std::static_pointer_cast<const void>(owner)), std::move(name), object,
                       std::move(handler));
  }

  void removeObserver(Token token);
  // Removes every observation registered for this owner (optionally only for one name).
  void removeObserverOwner(const void* owner, const std::string& name = {});

  void post(const std::string& name, const void* object = nullptr, std::shared_ptr<const Json> userInfo = nullptr);
  void post(const std::string& name, const void* object, const Json& userInfo);

  // Test aids.
  std::size_t postCount(const std::string& name) const;
  std::size_t observerCount(const std::string& name = {}) const;

 private:
  struct Entry {
    Token token;
    std::string name;
    const void* object;
    Queue* queue;
    bool owned;
    const void* ownerAddress;
    std::weak_ptr<const void> owner;
    std::shared_ptr<NotificationHandler> handler;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  Token next_ = 1;
  std::map<std::string, std::size_t> posts_;
};

}  // namespace plat
