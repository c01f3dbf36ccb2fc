#pragma once
// What plays one ad video underneath the video player (video_player.h): libmpv in the app
// (mpv_video.h), a scripted fake in tests (fake_video.h). An output is made per player, opens one
// source and reports to its listener on the main loop only, never from inside one of its own
// calls. It is not the chapter engine and has nothing to do with the MediaEngineFactory.
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "plat/ui/image.h"

namespace plat {

class VideoOutputListener {
 public:
  virtual ~VideoOutputListener() = default;
  // Time runs: the first time after play(), and again when a stall is over.
  virtual void videoStarted() {}
  // The video reached its end; it stays on its last frame.
  virtual void videoEnded() {}
  // The source cannot be opened or decoded, or reading it broke off.
  virtual void videoFailed(const std::string& reason) { (void)reason; }
  // Playback waits for data.
  virtual void videoStalled() {}
  // currentFrame() changed.
  virtual void videoFrame() {}
};

class VideoOutput {
 public:
  virtual ~VideoOutput() = default;
  // An http(s) address or a local file path the player has already checked.
  virtual void open(const std::string& source) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seekToZero() = 0;
  virtual void setMuted(bool muted) = 0;
  // What the sound server lists the video's sound as (its media name); at once, and for the
  // source opened later.
  virtual void setTitle(const std::string& title) { (void)title; }
  // Whether time advances now (played, started, not paused, stalled or ended).
  virtual bool isRunning() const = 0;
  // Seconds from the start of the video.
  virtual double currentTime() const = 0;
  // The frame on show, or none before the first one.
  virtual ui::ImagePtr currentFrame() const = 0;
  // Stops for good; nothing is reported afterwards.
  virtual void close() = 0;
};
using VideoOutputPtr = std::shared_ptr<VideoOutput>;

// Counts an output as live from its making until it is closed or destroyed (whichever comes
// first); movable, released once.
class LiveOutputMark {
 public:
  LiveOutputMark() = default;
  explicit LiveOutputMark(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
    if (count_) ++*count_;
  }
  LiveOutputMark(const LiveOutputMark&) = delete;
  LiveOutputMark& operator=(const LiveOutputMark&) = delete;
  LiveOutputMark(LiveOutputMark&& o) noexcept : count_(std::exchange(o.count_, nullptr)) {}
  LiveOutputMark& operator=(LiveOutputMark&& o) noexcept {
    release();
    count_ = std::exchange(o.count_, nullptr);
    return *this;
  }
  ~LiveOutputMark() { release(); }
  void release() {
    if (auto c = std::exchange(count_, nullptr)) --*c;
  }

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

// A platform service of the Context: makes the output of each new video player, and counts the
// outputs that are live (made, and neither closed nor destroyed), so that a leaked player shows.
class VideoOutputFactory {
 public:
  virtual ~VideoOutputFactory() = default;
  virtual VideoOutputPtr makeOutput(std::weak_ptr<VideoOutputListener> listener) = 0;
  int liveCount() const { return live_->load(); }

 protected:
  // The mark a new output keeps while it is live.
  LiveOutputMark markLive() { return LiveOutputMark(live_); }

 private:
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace plat
