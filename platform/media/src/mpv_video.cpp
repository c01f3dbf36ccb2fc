// Video outputs on libmpv with the software render API.
//
// Threading: an instance is made and initialised on a worker and handed to the main loop, which
// alone uses its handle from then on. mpv's wakeup callback only posts a task to the main queue
// (once until it has run), which drains mpv's events there. The render context's update callback
// posts the frame's render to a serial worker queue instead: scaling and converting the picture
// is no work for the main loop, which gets the finished frame. The render context is used under
// a lock its closing takes too, so no render runs past it. Every listener call runs on the main
// loop.
#include "plat/mpv_video.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "mpv_common.h"
#include "plat/hls_relay.h"
#include "plat/ui/image.h"

namespace plat {

namespace {

enum PropId : std::uint64_t { kCoreIdle = 1, kPausedForCache, kEofReached };

// Lives until after the mpv handle is destroyed: mpv may call back until then.
struct Wakes {
  mpv::Wake events;
};

// The render context of one output and what its frames are rendered into, shared by the output
// (on the main loop) and the render tasks (on a serial worker queue). `render` is the task the
// update callback posts, once until it has run.
struct FrameSource {
  std::mutex mu;
  mpv_handle* h = nullptr;
  mpv_render_context* rc = nullptr;
  int maxWidth = 0;
  std::vector<std::uint8_t> scratch;
  std::atomic<bool> pending{false};
  Queue* queue = nullptr;
  std::function<void()> render;
};

void onFrameUpdate(void* p) {
  auto* s = static_cast<FrameSource*>(p);
  if (s->pending.exchange(true)) return;
  s->queue->async(s->render);
}

// The frame mpv has ready, scaled to at most `maxWidth` and as straight RGBA; none when there is
// no new frame. On the render queue, under the source's lock.
ui::ImagePtr renderFrame(FrameSource& s) {
  if (!s.rc) return nullptr;
  const std::uint64_t flags = mpv_render_context_update(s.rc);
  if (!(flags & MPV_RENDER_UPDATE_FRAME)) return nullptr;
  std::int64_t dw = 0, dh = 0;
  mpv_get_property(s.h, "dwidth", MPV_FORMAT_INT64, &dw);
  mpv_get_property(s.h, "dheight", MPV_FORMAT_INT64, &dh);
  if (dw <= 0 || dh <= 0) return nullptr;
  int w = static_cast<int>(dw), h = static_cast<int>(dh);
  if (s.maxWidth > 0 && w > s.maxWidth) {
    h = std::max(1, static_cast<int>(static_cast<std::int64_t>(h) * s.maxWidth / w));
    w = s.maxWidth;
  }
  int size[2] = {w, h};
  std::size_t stride = (static_cast<std::size_t>(w) * 4 + 63) / 64 * 64;
  s.scratch.assign(stride * static_cast<std::size_t>(h), 0);
  char format[] = "rgb0";
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, s.scratch.data()},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_render(s.rc, params) < 0) return nullptr;
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = s.scratch.data() + stride * static_cast<std::size_t>(y);
    std::uint8_t* dst = rgba->data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
      src += 4, dst += 4;
    }
  }
  return ui::Image::withPixels(w, h, std::move(rgba));
}

// An mpv instance made off the main loop: the handle with its options set and initialised, and
// its software render context; or why it could not be made.
struct Made {
  mpv_handle* h = nullptr;
  mpv_render_context* rc = nullptr;
  std::string failure;

  void free() {
    if (rc) mpv_render_context_free(std::exchange(rc, nullptr));
    if (h) mpv_terminate_destroy(std::exchange(h, nullptr));
  }
};

Made makeInstance(const MpvVideoOptions& options, bool muted) {
  Made made;
  made.h = mpv_create();
  if (!made.h) {
    made.failure = "mpv_create";
    return made;
  }
  auto opt = [&made](const char* name, const std::string& value) { mpv_set_option_string(made.h, name, value.c_str()); };
  mpv::setCommonOptions(made.h, options.audioOutput);
  opt("terminal", "no");
  opt("msg-level", "all=no");
  opt("vo", "libmpv");
  opt("hwdec", "no");
  opt("osd-level", "0");
  opt("sub-auto", "no");
  opt("network-timeout", "5");
  opt("mute", muted ? "yes" : "no");
  for (const auto& [k, v] : options.extraOptions) opt(k.c_str(), v);
  // libavformat reads every source: mpv's own playlist reader would open each line of a local
  // file that lists others as a file or address of its own.
  opt("demuxer", "lavf");
  if (mpv_initialize(made.h) < 0) {
    made.free();
    made.failure = "mpv_initialize";
    return made;
  }
  char api[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api}, {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_create(&made.rc, made.h, params) < 0) made.rc = nullptr;
  return made;
}

class MpvVideoOutput final : public VideoOutput, public std::enable_shared_from_this<MpvVideoOutput> {
 public:
  MpvVideoOutput(Dispatcher& d, const MpvVideoOptions& options, std::weak_ptr<VideoOutputListener> listener,
                 LiveOutputMark live)
      : d_(d), options_(options), listener_(std::move(listener)), live_(std::move(live)) {}
  ~MpvVideoOutput() override { freeHandle(); }

  // The instance is made and initialised on a worker: that loads libmpv and the libraries it
  // needs at the first video and starts mpv's threads, work the main loop should not wait for
  // (a banner page would stall the carousel). The main loop then wires the callbacks and loads
  // the source; play, pause and mute asked for in between are applied there.
  void open(const std::string& source) override {
    if (h_ || opening_ || closed_ || failed_) return;
    opening_ = true;
    loading_ = d_.beginExternal();
    std::weak_ptr<MpvVideoOutput> weak = weak_from_this();
    Dispatcher* d = &d_;
    d_.global().async([weak, d, source, options = options_, muted = muted_] {
      auto made = std::make_shared<Made>(makeInstance(options, muted));
      d->main().async([weak, made, source] {
        auto self = weak.lock();
        if (!self || self->closed_) return made->free();
        self->start(*made, source);
      });
    });
  }

  void play() override {
    playing_ = true;
    if (!h_ || closed_ || failed_) return;
    if (ended_) return;
    setFlag("pause", false);
  }
  void pause() override {
    playing_ = false;
    if (!h_ || closed_) return;
    setFlag("pause", true);
    running_ = false;
  }

  void seekToZero() override {
    if (!h_ || closed_ || failed_) return;
    ended_ = false;
    if (loaded_) {
      const char* argv[] = {"seek", "0", "absolute+exact", nullptr};
      mpv_command(h_, argv);
    }
    // At its end mpv pauses by itself; playing on needs the flag again.
    if (playing_) setFlag("pause", false);
  }

  void setMuted(bool muted) override {
    muted_ = muted;
    if (h_) setFlag("mute", muted);
  }

  void setTitle(const std::string& title) override {
    title_ = title;
    if (h_ && !title_.empty()) mpv_set_property_string(h_, "title", title_.c_str());
  }

  bool isRunning() const override { return running_; }

  double currentTime() const override {
    if (!h_ || !loaded_) return 0;
    double t = 0;
    if (mpv_get_property(h_, "time-pos", MPV_FORMAT_DOUBLE, &t) < 0) return 0;
    return std::max(0.0, t);
  }

  ui::ImagePtr currentFrame() const override { return frame_; }

  void close() override {
    closed_ = true;
    running_ = false;
    loading_.reset();
    freeHandle();
    live_.release();
  }

 private:
  // On the main loop, with the instance made on the worker: callbacks, observed properties, the
  // state asked for meanwhile, and the load.
  void start(Made& made, const std::string& source) {
    opening_ = false;
    if (!made.h) return failLater(made.failure);
    h_ = std::exchange(made.h, nullptr);
    frames_ = std::make_shared<FrameSource>();
    frames_->h = h_;
    frames_->rc = std::exchange(made.rc, nullptr);
    frames_->maxWidth = options_.maxFrameWidth;
    frames_->queue = &d_.serial("mpv.video.frames");

    wake_ = std::make_shared<Wakes>();
    wake_->events.dispatcher = &d_;
    std::weak_ptr<MpvVideoOutput> weak = weak_from_this();
    wake_->events.drain = [weak] {
      auto self = weak.lock();
      if (!self || !self->wake_) return;
      self->wake_->events.pending.store(false);
      self->drain();
    };
    // A frame is rendered on the render queue, then handed to the main loop.
    std::weak_ptr<FrameSource> frameSource = frames_;
    Dispatcher* d = &d_;
    frames_->render = [frameSource, weak, d] {
      auto s = frameSource.lock();
      if (!s) return;
      s->pending.store(false);
      ui::ImagePtr frame;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        frame = renderFrame(*s);
      }
      if (!frame) return;
      d->main().async([weak, frame] {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        self->frame_ = frame;
        if (auto l = self->listener_.lock()) l->videoFrame();
      });
    };
    if (frames_->rc) mpv_render_context_set_update_callback(frames_->rc, onFrameUpdate, frames_.get());

    mpv_observe_property(h_, kCoreIdle, "core-idle", MPV_FORMAT_FLAG);
    mpv_observe_property(h_, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(h_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(h_, mpv::onWake, &wake_->events);

    setFlag("mute", muted_);
    if (!title_.empty()) mpv_set_property_string(h_, "title", title_.c_str());
    // A streamed playlist (or an offline package) reaches this point only as the address of the
    // player's relay, which serves the list the player wrote from the checked entries and the
    // files it names: libmpv reaches nothing else (every connection goes to the relay as its
    // proxy), and does not reload the list either.
    mpv::setVideoSourceProtocols(h_, source, media::HlsRelay::originOf(source), mpv::kNoLiveReload);
    const char* argv[] = {"loadfile", source.c_str(), "replace", nullptr};
    if (mpv_command(h_, argv) < 0) return failLater("loadfile");
    if (playing_) setFlag("pause", false);
  }

  void setFlag(const char* name, bool on) {
    int v = on ? 1 : 0;
    mpv_set_property(h_, name, MPV_FORMAT_FLAG, &v);
  }

  template <class F>
  void post(F f) {
    std::weak_ptr<MpvVideoOutput> weak = weak_from_this();
    d_.main().async([weak, f]() {
      auto self = weak.lock();
      if (!self || self->closed_) return;
      if (auto l = self->listener_.lock()) f(*l);
    });
  }

  void failLater(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    running_ = false;
    loading_.reset();
    post([reason](VideoOutputListener& l) { l.videoFailed(reason); });
  }

  void drain() {
    if (!h_ || closed_) return;
    auto keep = shared_from_this();
    while (h_ && !closed_) {
      mpv_event* ev = mpv_wait_event(h_, 0);
      if (ev->event_id == MPV_EVENT_NONE) break;
      handle(*ev);
    }
  }

  void handle(const mpv_event& ev) {
    switch (ev.event_id) {
      case MPV_EVENT_FILE_LOADED:
        loaded_ = true;
        loading_.reset();
        break;
      case MPV_EVENT_END_FILE: {
        auto* ef = static_cast<mpv_event_end_file*>(ev.data);
        if (ef->reason == MPV_END_FILE_REASON_ERROR) failLater(mpv_error_string(ef->error));
        else if (ef->reason == MPV_END_FILE_REASON_EOF && loaded_) reachEnd();
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE: {
        auto* p = static_cast<mpv_event_property*>(ev.data);
        const bool on = p->format == MPV_FORMAT_FLAG && p->data && *static_cast<int*>(p->data);
        onProperty(ev.reply_userdata, on);
        break;
      }
      default:
        break;
    }
  }

  void onProperty(std::uint64_t id, bool on) {
    switch (id) {
      case kCoreIdle:
        if (!on && playing_ && loaded_ && !ended_ && !failed_ && !running_) {
          running_ = true;
          post([](VideoOutputListener& l) { l.videoStarted(); });
        }
        break;
      case kPausedForCache:
        if (on && running_) {
          running_ = false;
          post([](VideoOutputListener& l) { l.videoStalled(); });
        }
        break;
      case kEofReached:
        if (on && loaded_) reachEnd();
        break;
      default:
        break;
    }
  }

  void reachEnd() {
    if (ended_ || failed_) return;
    ended_ = true;
    running_ = false;
    loading_.reset();
    post([](VideoOutputListener& l) { l.videoEnded(); });
  }

  void freeHandle() {
    if (frames_) {
      // Waits for a render under way; none starts after.
      std::lock_guard<std::mutex> lock(frames_->mu);
      if (frames_->rc) {
        mpv_render_context_set_update_callback(frames_->rc, nullptr, nullptr);
        mpv_render_context_free(frames_->rc);
        frames_->rc = nullptr;
      }
      frames_->h = nullptr;
    }
    if (h_) {
      mpv_set_wakeup_callback(h_, nullptr, nullptr);
      mpv_terminate_destroy(h_);
      h_ = nullptr;
    }
    wake_.reset();
  }

  Dispatcher& d_;
  MpvVideoOptions options_;
  std::weak_ptr<VideoOutputListener> listener_;
  mpv_handle* h_ = nullptr;
  std::shared_ptr<Wakes> wake_;
  std::shared_ptr<FrameSource> frames_;
  ui::ImagePtr frame_;
  std::string title_;
  bool opening_ = false, muted_ = false, playing_ = false, running_ = false, loaded_ = false, ended_ = false, failed_ = false,
       closed_ = false;
  // Held from the load until the file is open (or fails): only then does the simulated
  // dispatcher wait for this video. Playing, frames and the end come as posted work that the
  // loop runs whenever it turns; a video that does not progress never holds the loop.
  std::optional<ExternalOp> loading_;
  LiveOutputMark live_;
};

}  // namespace

VideoOutputPtr MpvVideoOutputs::makeOutput(std::weak_ptr<VideoOutputListener> listener) {
  ++created_;
  return std::make_shared<MpvVideoOutput>(d_, options_, std::move(listener), markLive());
}

}  // namespace plat
