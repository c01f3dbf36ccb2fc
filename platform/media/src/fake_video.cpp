/*
 * A scripted video output for tests that plays by timers on the dispatcher's main queue instead of
 * decoding. The factory hands each new output a live mark and keeps every output it makes. Each
 * output takes its script for the opened source: a start latency, an outcome of start, stall, fail
 * or never start, a duration, and optionally a solid-colour frame. Time is kept as base_ plus the
 * clock's elapsed time while running. Listener calls are queued through post() and dropped once
 * the output is closed.
 */
#include "plat/fake_video.h"

#include "plat/ui/image.h"

namespace plat {

// The live mark is held until close() or destruction, whichever comes first.
FakeVideoOutput::FakeVideoOutput(Dispatcher& d, std::weak_ptr<VideoOutputListener> listener,
                                 const FakeVideoOutputs& outputs, LiveOutputMark live)
    : d_(d), listener_(std::move(listener)), outputs_(outputs), live_(std::move(live)) {}

FakeVideoOutput::~FakeVideoOutput() {
  startTask_.cancel();
  endTask_.cancel();
  stallTask_.cancel();
}

template <class F>
void FakeVideoOutput::post(F f) {
  // shared_from_this requires ownership by a shared pointer, which makeOutput provides.
  std::weak_ptr<FakeVideoOutput> weak = shared_from_this();
  d_.main().async([weak, f]() {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    if (auto l = self->listener_.lock()) f(*l);
  });
}

void FakeVideoOutput::open(const std::string& source) {
  source_ = source;
  script_ = outputs_.scriptFor(source);
  calls_.push_back("open");
  // The only frame is a solid image in the script's poster colour and size, and only when the
  // script asks for a picture.
  frame_ = script_.picture ? ui::Image::withColor(script_.poster, script_.size) : nullptr;
}

// Ignored when closed, failed or already playing. After the end it only records the wish to play,
// so a later seekToZero() restarts. A paused video resumes at once; the first play waits
// startLatency and then acts on the script's outcome.
void FakeVideoOutput::play() {
  calls_.push_back("play");
  if (closed_ || failed_ || playing_) return;
  playing_ = true;
  if (ended_) return;
  if (started_) {
    start();
    return;
  }
  // A start already pending is not scheduled twice.
  if (startTask_.valid() && !startTask_.cancelled()) return;
  std::weak_ptr<FakeVideoOutput> weak = shared_from_this();
  startTask_ = d_.main().after(script_.startLatency, [weak] {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    self->startTask_ = Cancel();
    switch (self->script_.outcome) {
      case FakeVideoScript::Outcome::NeverStart:
        return;
      case FakeVideoScript::Outcome::Fail:
        self->emitFail();
        return;
      case FakeVideoScript::Outcome::Start:
      case FakeVideoScript::Outcome::Stall:
        if (self->playing_) self->start();
        return;
    }
  });
}

// The first start also reports a frame. The end timer runs for the rest of the duration: duration
// 10 and base 4 end after 6 seconds. The stall timer is set only for a stall script not yet past
// stallAfter.
void FakeVideoOutput::start() {
  if (running_ || ended_ || failed_ || closed_) return;
  const bool first = !started_;
  started_ = true;
  running_ = true;
  baseMs_ = d_.clock().steadyMs();
  post([](VideoOutputListener& l) { l.videoStarted(); });
  if (first) post([](VideoOutputListener& l) { l.videoFrame(); });
  std::weak_ptr<FakeVideoOutput> weak = shared_from_this();
  endTask_.cancel();
  endTask_ = d_.main().after(std::max(0.0, script_.duration - base_), [weak] {
    if (auto self = weak.lock()) self->emitEnd();
  });
  if (script_.outcome == FakeVideoScript::Outcome::Stall && base_ < script_.stallAfter) {
    stallTask_.cancel();
    stallTask_ = d_.main().after(script_.stallAfter - base_, [weak] {
      if (auto self = weak.lock()) self->emitStall();
    });
  }
}

// With keepTime, the time run so far is folded into base_; without it, the caller sets base_
// itself.
void FakeVideoOutput::stop(bool keepTime) {
  if (running_ && keepTime) base_ += static_cast<double>(d_.clock().steadyMs() - baseMs_) / 1000.0;
  running_ = false;
  endTask_.cancel();
  stallTask_.cancel();
}

void FakeVideoOutput::pause() {
  calls_.push_back("pause");
  playing_ = false;
  startTask_.cancel();
  stop(true);
}

// Restarts at once if it was running, or if a play is pending after a stall or the end.
void FakeVideoOutput::seekToZero() {
  calls_.push_back("seek0");
  const bool wasRunning = running_;
  stop(false);
  base_ = 0;
  ended_ = false;
  if (wasRunning || (playing_ && started_)) start();
}

// Capped at the script's duration.
double FakeVideoOutput::currentTime() const {
  double t = base_;
  if (running_) t += static_cast<double>(d_.clock().steadyMs() - baseMs_) / 1000.0;
  return std::min(t, script_.duration);
}

// Once closed, posts already queued are dropped, and the live count drops now rather than at
// destruction.
void FakeVideoOutput::close() {
  if (closed_) return;
  calls_.push_back("close");
  stop(true);
  startTask_.cancel();
  closed_ = true;
  live_.release();
}

// Test hook: starts at once, skipping the start latency.
void FakeVideoOutput::emitStart() {
  if (closed_ || failed_) return;
  playing_ = true;
  startTask_.cancel();
  start();
}

void FakeVideoOutput::emitEnd() {
  if (closed_ || failed_ || ended_) return;
  if (running_) base_ += static_cast<double>(d_.clock().steadyMs() - baseMs_) / 1000.0;
  // The end time is always the script's duration, whatever the clock says.
  base_ = script_.duration;
  stop(false);
  ended_ = true;
  post([](VideoOutputListener& l) { l.videoEnded(); });
}

void FakeVideoOutput::emitFail(const std::string& reason) {
  if (closed_ || failed_) return;
  stop(true);
  startTask_.cancel();
  failed_ = true;
  post([reason](VideoOutputListener& l) { l.videoFailed(reason); });
}

// playing_ stays set, so play() does nothing until a seekToZero() or emitStart() runs.
void FakeVideoOutput::emitStall() {
  if (closed_ || failed_) return;
  stop(true);
  post([](VideoOutputListener& l) { l.videoStalled(); });
}

// Every output made is kept, so forSource() can find the most recent output for a source.
VideoOutputPtr FakeVideoOutputs::makeOutput(std::weak_ptr<VideoOutputListener> listener) {
  auto out = std::make_shared<FakeVideoOutput>(d_, std::move(listener), *this, markLive());
  outputs_.push_back(out);
  return out;
}

FakeVideoScript FakeVideoOutputs::scriptFor(const std::string& source) const {
  auto it = scripts_.find(source);
  return it == scripts_.end() ? default_ : it->second;
}

std::shared_ptr<FakeVideoOutput> FakeVideoOutputs::forSource(const std::string& source) const {
  for (auto it = outputs_.rbegin(); it != outputs_.rend(); ++it)
    if ((*it)->source() == source) return *it;
  return nullptr;
}

}  // namespace plat
