#pragma once
// Video outputs for tests on the virtual clock. Each output plays by a script chosen by its
// source (or the default script): after play() it starts, never starts, fails or starts and
// later stalls, and a started video ends at its duration. The test may also report any event
// itself. Until a frame exists the output shows its poster, a solid colour of the video's size.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plat/dispatch.h"
#include "plat/ui/color.h"
#include "plat/video_output.h"

namespace plat {

struct FakeVideoScript {
  enum class Outcome { Start, NeverStart, Fail, Stall };
  Outcome outcome = Outcome::Start;
  double startLatency = 0.1;  // virtual seconds from play() to the start (or the failure)
  double duration = 5;        // seconds of video
  double stallAfter = 1;      // Stall: seconds of playing before the stall
  ui::Color poster = ui::Color::rgba(0.2, 0.4, 0.8);
  ui::Size size{320, 180};
  // false: no frame ever shows, not even the poster, while time runs as scripted (a stream
  // whose picture cannot be decoded).
  bool picture = true;
};

class FakeVideoOutputs;

class FakeVideoOutput final : public VideoOutput, public std::enable_shared_from_this<FakeVideoOutput> {
 public:
  FakeVideoOutput(Dispatcher& d, std::weak_ptr<VideoOutputListener> listener, const FakeVideoOutputs& outputs,
                  LiveOutputMark live = {});
  ~FakeVideoOutput() override;

  void open(const std::string& source) override;
  void play() override;
  void pause() override;
  void seekToZero() override;
  void setMuted(bool muted) override { muted_ = muted; calls_.push_back(muted ? "mute" : "unmute"); }
  void setTitle(const std::string& title) override { title_ = title; }
  bool isRunning() const override { return running_; }
  double currentTime() const override;
  ui::ImagePtr currentFrame() const override { return frame_; }
  void close() override;

  // Test aids.
  const std::string& source() const { return source_; }
  const std::string& title() const { return title_; }
  bool isMuted() const { return muted_; }
  bool isClosed() const { return closed_; }
  bool hasEnded() const { return ended_; }
  const std::vector<std::string>& calls() const { return calls_; }
  const FakeVideoScript& script() const { return script_; }
  // Reports, delivered on the main loop as a real output would.
  void emitStart();
  void emitEnd();
  void emitFail(const std::string& reason = "scripted failure");
  void emitStall();

 private:
  void start();
  void stop(bool keepTime);
  template <class F>
  void post(F f);

  Dispatcher& d_;
  std::weak_ptr<VideoOutputListener> listener_;
  const FakeVideoOutputs& outputs_;
  FakeVideoScript script_;
  std::string source_;
  std::string title_;
  std::vector<std::string> calls_;
  ui::ImagePtr frame_;
  bool muted_ = false, running_ = false, playing_ = false, started_ = false, ended_ = false, failed_ = false,
       closed_ = false;
  double base_ = 0;          // seconds played before the clock last started
  std::int64_t baseMs_ = 0;  // steady time when it last started
  Cancel startTask_, endTask_, stallTask_;
  LiveOutputMark live_;
};

class FakeVideoOutputs final : public VideoOutputFactory {
 public:
  explicit FakeVideoOutputs(Dispatcher& d) : d_(d) {}
  VideoOutputPtr makeOutput(std::weak_ptr<VideoOutputListener> listener) override;

  // The script of a source (by its exact text) and of every other source.
  void script(const std::string& source, FakeVideoScript s) { scripts_[source] = s; }
  void setDefaultScript(FakeVideoScript s) { default_ = s; }
  FakeVideoScript scriptFor(const std::string& source) const;

  // Every output made so far, oldest first (the list keeps them: an output counts as live in
  // liveCount() until it is closed, however long the list holds it).
  const std::vector<std::shared_ptr<FakeVideoOutput>>& outputs() const { return outputs_; }
  std::shared_ptr<FakeVideoOutput> last() const { return outputs_.empty() ? nullptr : outputs_.back(); }
  // The newest output of a source.
  std::shared_ptr<FakeVideoOutput> forSource(const std::string& source) const;

 private:
  Dispatcher& d_;
  std::map<std::string, FakeVideoScript> scripts_;
  FakeVideoScript default_;
  std::vector<std::shared_ptr<FakeVideoOutput>> outputs_;
};

}  // namespace plat
