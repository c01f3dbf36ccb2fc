#pragma once
// The analytics and crash-reporting kit. It keeps everything on the device: it records its
// start (app key, channel), its logging switch and the crash callback whose text a crash or
// freeze report would carry, and sends nothing. It starts at most once per process.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace plat {

class Context;

class AnalyticsKit {
 public:
  using CrashCallback = std::function<std::string()>;

  // The context's kit, installed on first use.
  static AnalyticsKit& of(Context& ctx);

  // Starts the kit. Refused (false, and logged) when it has already started or the app key is
  // empty.
  bool start(const std::string& appKey, const std::optional<std::string>& channel);
  bool isStarted() const;
  // Starts that were accepted (0 or 1) and refused.
  int startCount() const;
  int refusedStartCount() const;
  std::string appKey() const;
  std::optional<std::string> channel() const;

  void setLogEnabled(bool enabled);
  bool logEnabled() const;

  void setCrashCallback(CrashCallback callback);
  // The text a crash or freeze report carries: the callback's answer, empty without one.
  std::string crashReportText() const;

 private:
  mutable std::mutex mu_;
  bool started_ = false;
  int starts_ = 0;
  int refused_ = 0;
  std::string appKey_;
  std::optional<std::string> channel_;
  bool logEnabled_ = true;
  CrashCallback crashCallback_;
};

}  // namespace plat
