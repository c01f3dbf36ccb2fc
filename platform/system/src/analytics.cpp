/*
 * A per-context analytics kit: of() keeps one shared instance as a context service. start()
 * accepts only the first call with a non-empty key, keeps its key and channel, and counts accepted
 * and refused starts apart. Every accessor reads under mu_. crashReportText copies the callback
 * under the lock and calls it after releasing it, so the callback may use the kit again without
 * deadlocking.
 */
#include "plat/analytics.h"

#include "plat/context.h"
#include "plat/log.h"

namespace plat {

AnalyticsKit& AnalyticsKit::of(Context& ctx) {
  if (auto kit = ctx.service<AnalyticsKit>()) return *kit;
  auto kit = std::make_shared<AnalyticsKit>();
  ctx.setService(kit);
  return *kit;
}

bool AnalyticsKit::start(const std::string& appKey, const std::optional<std::string>& channel) {
  std::unique_lock lock(mu_);
  if (started_ || appKey.empty()) {
    ++refused_;
    // Taken while still locked; it picks the warning, which is logged only after the lock is
    // released.
    bool again = started_;
    lock.unlock();
    log(again ? "⚠️ 统计已启动，忽略重复启动" : "⚠️ 统计 AppKey 为空，未启动");
    return false;
  }
  started_ = true;
  ++starts_;
  appKey_ = appKey;
  channel_ = channel;
  return true;
}

bool AnalyticsKit::isStarted() const {
  std::lock_guard lock(mu_);
  return started_;
}

int AnalyticsKit::startCount() const {
  std::lock_guard lock(mu_);
  return starts_;
}

int AnalyticsKit::refusedStartCount() const {
  std::lock_guard lock(mu_);
  return refused_;
}

std::string AnalyticsKit::appKey() const {
  std::lock_guard lock(mu_);
  return appKey_;
}

std::optional<std::string> AnalyticsKit::channel() const {
  std::lock_guard lock(mu_);
  return channel_;
}

void AnalyticsKit::setLogEnabled(bool enabled) {
  std::lock_guard lock(mu_);
  logEnabled_ = enabled;
}

bool AnalyticsKit::logEnabled() const {
  std::lock_guard lock(mu_);
  return logEnabled_;
}

void AnalyticsKit::setCrashCallback(CrashCallback callback) {
  std::lock_guard lock(mu_);
  crashCallback_ = std::move(callback);
}

std::string AnalyticsKit::crashReportText() const {
  CrashCallback cb;
  {
    std::lock_guard lock(mu_);
    cb = crashCallback_;
  }
  return cb ? cb() : std::string();
}

}  // namespace plat
