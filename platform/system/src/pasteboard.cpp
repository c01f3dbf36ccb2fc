/*
 * Keeps one text clipboard per Context, created the first time it is asked for. A mutex guards the
 * text and a change counter. The counter goes up on every setString, even when the text is the
 * same.
 */
#include "plat/pasteboard.h"

#include <memory>

#include "plat/context.h"

namespace plat {

Pasteboard& Pasteboard::general(Context& ctx) {
  if (auto existing = ctx.service<Pasteboard>()) return *existing;
  auto made = std::make_shared<Pasteboard>();
  ctx.setService<Pasteboard>(made);
  return *made;
}

Pasteboard& Pasteboard::general() { return general(Context::current()); }

std::optional<std::string> Pasteboard::string() const {
  std::lock_guard lock(mu_);
  return text_;
}

void Pasteboard::setString(const std::string& text) {
  std::lock_guard lock(mu_);
  text_ = text;
  ++changes_;
}

int Pasteboard::changeCount() const {
  std::lock_guard lock(mu_);
  return changes_;
}

}  // namespace plat
