#pragma once
// The ad video player: plays one video (an http(s) address, a file of the ad video cache or an
// offline package) with play, pause, seek to zero, its rate, current time and muted state; a
// player layer draws its current frame, and a full-screen player view controller shows it
// without controls.
//
// It is not the chapter engine: it never goes through the MediaEngineFactory, so a chapter keeps
// playing while a video shows. Its output comes from the context's VideoOutputFactory (libmpv in
// the app, a scripted fake in tests); without one a video never starts.
//
// Only these sources are opened: http(s) addresses the platform's address check allows, files
// below the caches folder's "HXAVideoCache", and offline packages (directories ending ".movpkg"
// in a library folder whose name begins "com.apple.UserManagedAssets."), played from the first
// playlist inside. Anything else fails at once, like a video that cannot be read.
//
// A streamed HLS playlist is fetched through the platform's HTTP client before any output is
// made, and must pass the limits of an offline package (plat::net::fetchMediaPlaylist: a small
// body, a bounded number of segments, its end marker, http(s) segment addresses, no segment
// that is itself a playlist). The output never fetches that list or its segments itself (a host
// could serve it a different list, or a segment without end): while an output is open, the
// player's stream relay (a server of its own on 127.0.0.1, plat/hls_relay.h) serves it a list
// the player wrote from the checked entries, and each segment, downloaded by the relay through
// the HTTP client with a body of at most the package limit's per-segment share, and refused when
// it is a further list of addresses. An offline package plays through a relay as well, from its
// own files, so the output never opens a local file other than a plain video file of the ad
// video cache. A playlist that does not pass fails like a video that cannot be read, without an
// output ever made.
//
// Each player has its own output (a decoder with threads of its own) only while it is needed:
// from its making until its video ends or fails, or the player is destroyed. An ended video
// keeps its last frame and its end time; after seekToZero() the next play() opens a new output
// that plays it again.
//
// Notifications, posted on the main loop with the player's item as their object:
//   kPlayerItemDidPlayToEndTimeNotification        the video reached its end (it stays on its
//                                                  last frame; the rate becomes 0)
//   kPlayerItemFailedToPlayToEndTimeNotification   the source could not be opened or read
//   kPlayerItemPlaybackStalledNotification         playback waits for data
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/hls_relay.h"
#include "plat/object.h"
#include "plat/player_item.h"
#include "plat/ui/controller.h"
#include "plat/ui/layer.h"
#include "plat/video_output.h"

namespace plat {

class Context;
namespace net {
class HttpTask;
struct HlsPlaylist;
}

inline constexpr const char* kPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* kPlayerItemFailedToPlayToEndTimeNotification =
    "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr const char* kPlayerItemPlaybackStalledNotification = "AVPlayerItemPlaybackStalledNotification";

namespace video {
// The file a player opens for a source: the source itself for an address or a plain file (a
// "file://" address becomes its path), the first playlist (".m3u8", by name) inside a package;
// none when the source is not one the player may open.
std::optional<std::string> playableSource(Context& ctx, const std::string& source);
// An http(s) address of an HLS playlist (".m3u8" anywhere in it): the player fetches it itself
// first and plays it only within the limits of an offline package (see below).
bool isStreamedPlaylist(const std::string& source);
// The name prefix of the temporary files of a streamed video (the segments its relay has
// downloaded and not yet served); a file left by an app that ended while a video played goes at
// the ads manager's next start.
inline constexpr const char* kStreamedPlaylistFilePrefix = media::HlsRelay::kFilePrefix;
}  // namespace video

class VideoPlayer : public plat::Object {
 public:
  ~VideoPlayer() override;
  std::string className() const override { return "VideoPlayer"; }

  // playerWithPlayerItem: — plays the item's source; the item is the object of the
  // notifications.
  static std::shared_ptr<VideoPlayer> playerWithPlayerItem(const media::PlayerItemPtr& item);
  // A player for a source (see above); `item` is the object of its notifications (the player
  // itself when none is given) and lives as long as the player.
  static std::shared_ptr<VideoPlayer> playerWithSource(const std::string& source,
                                                        std::shared_ptr<const void> item = nullptr);
  // The item it plays, when it was made with one.
  const media::PlayerItemPtr& currentItem() const { return currentItem_; }

  // The object of the notifications.
  const void* notificationObject() const;
  const std::string& source() const { return source_; }

  void play();
  void pause();
  // Back to the first frame; a video that had ended can play again (on a new output).
  void seekToZero();
  // 1 while the video runs; 0 before it has started, paused, stalled, ended or failed.
  double rate() const;
  // Seconds from the start.
  double currentTime() const;
  bool isMuted() const { return muted_; }
  void setMuted(bool muted);
  // What the sound server lists the video's sound as; kept for the outputs opened later.
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  // The frame on show (none before the first).
  ui::ImagePtr currentFrame() const;
  bool hasEnded() const { return ended_; }
  bool hasFailed() const { return failed_; }
  // Whether an output is open now.
  bool hasOutput() const { return output_ != nullptr; }

  // Called with every new frame (the layers showing the player redraw).
  void setFrameHandler(std::function<void()> handler) { frameHandler_ = std::move(handler); }

 private:
  class Relay;
  friend class Relay;
  void started();
  void ended();
  void failed(const std::string& reason);
  void stalled();
  void frame();
  void post(const char* name);
  void openOutput();
  void closeOutput();
  void checkPlaylist();

  std::string source_;
  std::string playable_;  // what the output opens
  ui::ImagePtr lastFrame_;
  double closedAt_ = 0;
  std::shared_ptr<const void> item_;
  media::PlayerItemPtr currentItem_;
  std::shared_ptr<Relay> relay_;
  VideoOutputPtr output_;
  std::string title_;
  bool muted_ = false;
  bool wantsPlay_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool checking_ = false;  // a streamed playlist is being fetched and checked
  // A streamed playlist that passed its check, or an offline package's, as the list the relay
  // serves, the files it names and the bound of each.
  std::shared_ptr<const net::HlsPlaylist> relayPlaylist_;
  std::vector<media::HlsRelay::File> relayFiles_;
  std::int64_t relayFileLimit_ = 0;
  std::unique_ptr<media::HlsRelay> streamRelay_;  // serves the output while it is open
  std::shared_ptr<std::shared_ptr<net::HttpTask>> checkRequest_;
  std::function<void()> frameHandler_;
};
using VideoPlayerPtr = std::shared_ptr<VideoPlayer>;

enum class VideoGravity { ResizeAspect, ResizeAspectFill, Resize };

// Draws a player's current frame into its bounds by the gravity (black bars come from the
// layer's background colour). Without a frame it shows its poster image, if any.
class PlayerLayer : public ui::Layer {
 public:
  std::string className() const override { return "PlayerLayer"; }
  static std::shared_ptr<PlayerLayer> playerLayerWithPlayer(VideoPlayerPtr player);

  const VideoPlayerPtr& player() const { return player_; }
  void setPlayer(VideoPlayerPtr player) { changeDrawn(player_, std::move(player)); }
  VideoGravity videoGravity() const { return gravity_; }
  void setVideoGravity(VideoGravity g) { changeDrawn(gravity_, g); }
  const ui::ImagePtr& posterImage() const { return poster_; }
  void setPosterImage(ui::ImagePtr poster) { changeDrawn(poster_, std::move(poster)); }

  ui::ImagePtr contentsImage() const override;
  // The player's frames come as it plays.
  bool drawsLiveContent() const override { return player_ != nullptr; }
  ui::ContentsGravity contentsGravity() const override;

 private:
  VideoPlayerPtr player_;
  VideoGravity gravity_ = VideoGravity::ResizeAspect;
  ui::ImagePtr poster_;
};
using PlayerLayerPtr = std::shared_ptr<PlayerLayer>;

// A full-screen player view: a black view whose player layer fills it. It has no playback
// controls of its own (showsPlaybackControls is kept for callers and draws nothing).
class PlayerViewController : public ui::ViewController {
 public:
  std::string className() const override { return "PlayerViewController"; }
  static std::shared_ptr<PlayerViewController> create() { return std::make_shared<PlayerViewController>(); }

  void loadView() override;
  void viewDidLayoutSubviews() override;

  const VideoPlayerPtr& player() const { return player_; }
  void setPlayer(VideoPlayerPtr player);
  bool showsPlaybackControls() const { return showsControls_; }
  void setShowsPlaybackControls(bool shows) { showsControls_ = shows; }
  VideoGravity videoGravity() const { return gravity_; }
  void setVideoGravity(VideoGravity g);
  const PlayerLayerPtr& playerLayer() const { return layer_; }

 private:
  VideoPlayerPtr player_;
  bool showsControls_ = true;
  VideoGravity gravity_ = VideoGravity::ResizeAspect;
  PlayerLayerPtr layer_;
};

}  // namespace plat
