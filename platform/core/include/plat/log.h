#pragma once
// Console logging. Lines go to stderr unless a sink captures them (tests).
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class Log {
 public:
  using Sink = std::function<void(const std::string&)>;
  void line(const std::string& text);
  void setSink(Sink sink);
  // Capturing for tests: every line is also kept.
  void setCapture(bool capture);
  std::vector<std::string> captured() const;

 private:
  mutable std::mutex mu_;
  Sink sink_;
  bool capture_ = false;
  std::vector<std::string> lines_;
};

// Logs through the current context, or to stderr when none is installed.
void log(const std::string& text);

}  // namespace plat
