/*
 * Queues notices and shows them one at a time, and only while no hold is open. Each hold() counts
 * up, and its Hold counts down once, on end() or on destruction. A shown notice frees the gate by
 * calling the closed callback it is given, and a show that returns false frees it at once.
 */
#include "HXANoticeGate.h"

#include <utility>

#include "plat/context.h"

HXANoticeGate::Hold::~Hold() { end(); }

void HXANoticeGate::Hold::end() {
  if (ended_) return;
  ended_ = true;
  if (auto gate = gate_.lock()) gate->release();
}

std::shared_ptr<HXANoticeGate::Hold> HXANoticeGate::hold() {
  ++holds_;
  return std::shared_ptr<Hold>(new Hold(weak_from_this()));
}

void HXANoticeGate::post(Show show) {
  waiting_.push_back(std::move(show));
  showIfFree();
}

void HXANoticeGate::release() {
  if (holds_ > 0) --holds_;
  if (holds_ > 0 || waiting_.empty() || showing_ || scheduled_) return;
  // Not from inside the splash's close (or a destructor): the screens under it are settled on
  // the next turn.
  auto* ctx = plat::Context::currentOrNull();
  // With no current context nothing is scheduled, and the waiting notices stay queued until a
  // later post.
  if (!ctx) return;
  scheduled_ = true;
  std::weak_ptr<HXANoticeGate> weak = weak_from_this();
  ctx->dispatcher().main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->scheduled_ = false;
    self->showIfFree();
  });
}

void HXANoticeGate::showIfFree() {
  while (holds_ == 0 && !showing_ && !waiting_.empty()) {
    auto show = std::move(waiting_.front());
    waiting_.pop_front();
    showing_ = true;
    std::weak_ptr<HXANoticeGate> weak = weak_from_this();
    // Because of done, closed acts only on its first call, so a second call cannot free the gate
    // while a later notice is showing.
    auto closed = [weak, done = std::make_shared<bool>(false)] {
      auto self = weak.lock();
      if (!self || *done) return;
      *done = true;
      self->showing_ = false;
      self->showIfFree();
    };
    if (!show(closed)) showing_ = false;
  }
}
