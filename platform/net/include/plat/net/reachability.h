#pragma once
// Network reachability of the device: the current status, a change notification on the main
// queue and one change block. The system state is read from the network interfaces; tests set
// the status themselves (which stops reading the system).
#include <functional>
#include <mutex>

#include "plat/dispatch.h"

namespace plat {
class Context;
}

namespace plat::net {

// Posted on the main queue when the status changes; user info {"status": ReachabilityStatus}.
inline constexpr const char* kReachabilityDidChangeNotification = "plat.net.reachability.change";
inline constexpr const char* kReachabilityStatusKey = "status";

// Values of the change notification.
enum class ReachabilityStatus : int { Unknown = -1, NotReachable = 0, ViaWWAN = 1, ViaWiFi = 2 };

class Reachability {
 public:
  explicit Reachability(Context& ctx);
  ~Reachability();

  ReachabilityStatus status() const;
  bool isReachable() const;
  bool isReachableViaWWAN() const;
  bool isReachableViaWiFi() const;

  // Reads the system state now and then every `interval` seconds on the main loop.
  void startMonitoring(double interval = 2.0);
  void stopMonitoring();
  bool isMonitoring() const;

  // Sets the status (tests); a change posts the notification and calls the block. From then on
  // the system state is no longer read (startMonitoring does nothing), so the set value stays.
  void setStatus(ReachabilityStatus status);

  // One block at a time, called on the main queue with each new status.
  void setStatusChangeBlock(std::function<void(ReachabilityStatus)> block);

  // The system state: a wireless interface that is up with an address counts as Wi-Fi, a
  // "wwan" one as cellular, any other up interface (wired) as Wi-Fi; none as not reachable.
  static ReachabilityStatus systemStatus();

 private:
  void apply(ReachabilityStatus status);

  Context& ctx_;
  mutable std::mutex mu_;
  ReachabilityStatus status_ = ReachabilityStatus::Unknown;
  bool manual_ = false;
  TimerPtr timer_;
  std::function<void(ReachabilityStatus)> block_;
};

// The context's monitor, made on first use (not started).
Reachability& reachability(Context& ctx);

}  // namespace plat::net
