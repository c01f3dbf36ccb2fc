/*
 * Tracks network reachability by polling the system's interface list on a dispatcher timer, plus
 * one check queued on the main queue when monitoring starts. Each change goes through apply, which
 * stores it under mu_ and then, on the main queue, calls the registered block and posts a
 * notification. After setStatus pins a status by hand, startMonitoring does nothing.
 * reachability() gives one shared instance per context.
 */
#include "plat/net/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <string>

#include "plat/context.h"
#include "plat/json.h"

namespace plat::net {

Reachability::Reachability(Context& ctx) : ctx_(ctx) {}

Reachability::~Reachability() {
  // The timer's callback captures this, so the timer is invalidated before the object goes away.
  if (timer_) timer_->invalidate();
}

ReachabilityStatus Reachability::status() const {
  std::lock_guard lock(mu_);
  return status_;
}
bool Reachability::isReachable() const {
  auto s = status();
  return s == ReachabilityStatus::ViaWWAN || s == ReachabilityStatus::ViaWiFi;
}
bool Reachability::isReachableViaWWAN() const { return status() == ReachabilityStatus::ViaWWAN; }
bool Reachability::isReachableViaWiFi() const { return status() == ReachabilityStatus::ViaWiFi; }

void Reachability::startMonitoring(double interval) {
  std::lock_guard lock(mu_);
  // A second start does nothing, and so does any start after setStatus has set manual_.
  if (timer_ || manual_) return;
  timer_ = ctx_.dispatcher().timer(interval, true, [this] { apply(systemStatus()); });
  // Checks once soon after starting, and skips the check if monitoring was stopped before it runs.
  ctx_.dispatcher().main().async([this] {
    if (isMonitoring()) apply(systemStatus());
  });
}

void Reachability::stopMonitoring() {
  std::lock_guard lock(mu_);
  if (timer_) timer_->invalidate();
  timer_.reset();
}

bool Reachability::isMonitoring() const {
  std::lock_guard lock(mu_);
  return timer_ != nullptr;
}

void Reachability::setStatus(ReachabilityStatus status) {
  // Polling stops first so that a later timer tick cannot overwrite the status set here.
  stopMonitoring();
  {
    std::lock_guard lock(mu_);
    manual_ = true;
  }
  apply(status);
}

void Reachability::setStatusChangeBlock(std::function<void(ReachabilityStatus)> block) {
  std::lock_guard lock(mu_);
  block_ = std::move(block);
}

void Reachability::apply(ReachabilityStatus status) {
  {
    std::lock_guard lock(mu_);
    // An unchanged status returns here, so repeated ticks with the same result raise no
    // notification.
    if (status_ == status) return;
    status_ = status;
  }
  auto notify = [this, status] {
    std::function<void(ReachabilityStatus)> block;
    {
      std::lock_guard lock(mu_);
      // The block is copied under the lock and run only after the lock is released.
      block = block_;
    }
    if (block) block(status);
    ctx_.notifications().post(kReachabilityDidChangeNotification, this,
                              Json{{kReachabilityStatusKey, static_cast<int>(status)}});
  };
  // Listeners are called on the main queue: directly when already on it, queued otherwise.
  if (ctx_.dispatcher().main().isCurrent()) {
    notify();
  } else {
    ctx_.dispatcher().main().async(notify);
  }
}

ReachabilityStatus Reachability::systemStatus() {
  ifaddrs* list = nullptr;
  // A failure to read the interface list gives Unknown, not NotReachable.
  if (getifaddrs(&list) != 0) return ReachabilityStatus::Unknown;
  ReachabilityStatus best = ReachabilityStatus::NotReachable;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING) || (a->ifa_flags & IFF_LOOPBACK))
      continue;
    if (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6) continue;
    const std::string name = a->ifa_name;
    // Any usable interface not named wwan… wins: with en0 and wwan0 both up the result is ViaWiFi,
    // whatever their order in the list.
    if (name.rfind("wwan", 0) == 0) {
      if (best == ReachabilityStatus::NotReachable) best = ReachabilityStatus::ViaWWAN;
    } else {
      best = ReachabilityStatus::ViaWiFi;
    }
  }
  freeifaddrs(list);
  return best;
}

namespace {
struct ReachabilityGuard {
  std::mutex mu;
};
}  // namespace

Reachability& reachability(Context& ctx) {
  // Checked once without the lock, then again under the per-context guard so that two first
  // callers cannot both create and register an instance.
  if (auto r = ctx.service<Reachability>()) return *r;
  auto& guard = ctx.state<ReachabilityGuard>();
  std::lock_guard lock(guard.mu);
  if (auto r = ctx.service<Reachability>()) return *r;
  auto made = std::make_shared<Reachability>(ctx);
  ctx.setService<Reachability>(made);
  return *made;
}

}  // namespace plat::net
