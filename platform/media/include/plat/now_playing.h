#pragma once
// Now-playing information (what a lock screen or a desktop media applet shows) and the remote
// commands that come back from there. Both centres are plain in-memory state that the player
// fills; the MPRIS service (plat_mpris) publishes them on D-Bus, tests read and fire them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// An image for the artwork: encoded bytes (PNG or JPEG), or a plain colour when empty.
struct ArtworkImage {
  std::string encoded;
  std::uint32_t plainColor = 0xE7EEF8;  // 0xRRGGBB
  double width = 0;
  double height = 0;
};

// Artwork of given bounds whose image is produced on request (for the size the shell asks).
struct NowPlayingArtwork {
  double width = 0;
  double height = 0;
  std::function<ArtworkImage(double width, double height)> imageForSize;
};

struct NowPlayingInfo {
  std::optional<std::string> title;                    // MPMediaItemPropertyTitle
  std::optional<std::string> artist;                   // MPMediaItemPropertyArtist
  std::shared_ptr<const NowPlayingArtwork> artwork;    // MPMediaItemPropertyArtwork
  std::optional<double> playbackDuration;              // seconds
  std::optional<double> elapsedPlaybackTime;           // seconds
  std::optional<double> playbackRate;                  // MPNowPlayingInfoPropertyPlaybackRate
};

enum class NowPlayingPlaybackState { Unknown = 0, Playing = 1, Paused = 2, Stopped = 3, Interrupted = 4 };

class NowPlayingInfoCenter {
 public:
  using Token = std::uint64_t;
  virtual ~NowPlayingInfoCenter() = default;

  void setNowPlayingInfo(std::optional<NowPlayingInfo> info);
  const std::optional<NowPlayingInfo>& nowPlayingInfo() const { return info_; }
  void setPlaybackState(NowPlayingPlaybackState state);
  NowPlayingPlaybackState playbackState() const { return state_; }

  // Called on the setting thread (main) after every change.
  Token addObserver(std::function<void()> observer);
  void removeObserver(Token token);

  // Test aids.
  int infoUpdateCount() const { return infoUpdates_; }
  int stateUpdateCount() const { return stateUpdates_; }

 private:
  void changed();
  std::optional<NowPlayingInfo> info_;
  NowPlayingPlaybackState state_ = NowPlayingPlaybackState::Unknown;
  std::map<Token, std::function<void()>> observers_;
  Token next_ = 1;
  int infoUpdates_ = 0;
  int stateUpdates_ = 0;
};
using FakeNowPlaying = NowPlayingInfoCenter;

// SeekBy: a jump of positionTime seconds (negative: back) from where playback is (a desktop's
// relative seek).
enum class RemoteCommand { Play, Pause, TogglePlayPause, NextTrack, PreviousTrack, ChangePlaybackPosition, SeekBy };

enum class RemoteCommandStatus { Success = 0, NoSuchContent = 100, NoActionableNowPlayingItem = 110, CommandFailed = 200 };

struct RemoteCommandEvent {
  RemoteCommand command = RemoteCommand::Play;
  double positionTime = 0;  // seconds, for ChangePlaybackPosition and SeekBy
};

using RemoteCommandHandler = std::function<RemoteCommandStatus(const RemoteCommandEvent&)>;

class RemoteCommandCenter {
 public:
  using Token = std::uint64_t;
  virtual ~RemoteCommandCenter() = default;

  Token addTarget(RemoteCommand command, RemoteCommandHandler handler);
  void removeTarget(RemoteCommand command, Token token);
  void removeTargets(RemoteCommand command);
  // Commands are enabled until disabled.
  void setEnabled(RemoteCommand command, bool enabled);
  bool isEnabled(RemoteCommand command) const;
  bool hasTargets(RemoteCommand command) const;

  // Whether the app takes remote-control events: yes until it ends them. While it does not, no
  // command reaches a target (send() answers NoSuchContent) and a desktop's player controls say
  // they take no commands.
  void beginReceivingRemoteControlEvents() { setReceiving(true); }
  void endReceivingRemoteControlEvents() { setReceiving(false); }
  bool isReceivingRemoteControlEvents() const { return receiving_; }
  // Called on the setting thread (main) after the reception changes.
  Token addObserver(std::function<void()> observer);
  void removeObserver(Token token);

  // Delivers a command (on the main loop): every target of the command runs in order; the answer
  // is the last target's, CommandFailed when the command is disabled, NoSuchContent without targets
  // or while the app takes no remote-control events.
  RemoteCommandStatus send(const RemoteCommandEvent& event);

 private:
  void setReceiving(bool receiving);
  struct Target {
    Token token;
    RemoteCommandHandler handler;
  };
  std::map<RemoteCommand, std::vector<Target>> targets_;
  std::map<RemoteCommand, bool> disabled_;
  bool receiving_ = true;
  std::map<Token, std::function<void()>> observers_;
  Token next_ = 1;
};

// Test driver: fire a command as a lock screen or headset would, and see what was sent.
class FakeRemoteCommands final : public RemoteCommandCenter {
 public:
  RemoteCommandStatus fire(RemoteCommand command, double positionTime = 0) {
    return send(RemoteCommandEvent{command, positionTime});
  }
};

}  // namespace plat
