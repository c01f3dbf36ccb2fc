/*
 * Writes log lines to a sink that can be set, or to stderr when there is none. Lines can also be
 * kept in memory and read back.
 */
#include "plat/log.h"

#include <iostream>

#include "plat/context.h"

namespace plat {

void Log::line(const std::string& text) {
  // The sink is copied under the lock and called outside it, so a sink that logs again or replaces
  // the sink does not deadlock.
  Sink sink;
  {
    std::lock_guard lock(mu_);
    if (capture_) lines_.push_back(text);
    sink = sink_;
  }
  if (sink) {
    sink(text);
  } else {
    std::cerr << text << '\n';
  }
}

void Log::setSink(Sink sink) {
  std::lock_guard lock(mu_);
  sink_ = std::move(sink);
}

void Log::setCapture(bool capture) {
  std::lock_guard lock(mu_);
  capture_ = capture;
}

std::vector<std::string> Log::captured() const {
  std::lock_guard lock(mu_);
  return lines_;
}

void log(const std::string& text) {
  // With no context installed, the line goes to stderr and is not captured.
  if (auto* ctx = Context::currentOrNull()) {
    ctx->log().line(text);
  } else {
    std::cerr << text << '\n';
  }
}

}  // namespace plat
