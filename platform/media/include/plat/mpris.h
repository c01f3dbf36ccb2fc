#pragma once
// Publishes the now-playing centre as an MPRIS 2 player on the D-Bus session bus and turns the
// bus's player calls into remote commands. The bus runs on a thread of its own; commands are
// posted to the main queue, the published state is a snapshot the main thread refreshes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plat/dispatch.h"
#include "plat/now_playing.h"

namespace plat {

// Where a Seek by offsetUs from positionUs lands: the sum saturates instead of overflowing
// (a caller may send any 64-bit offset), then is clamped to [0, lengthUs].
std::int64_t mprisSeekTarget(std::int64_t positionUs, std::int64_t offsetUs, std::optional<std::int64_t> lengthUs);

class MprisService {
 public:
  struct Options {
    std::string busAddress;                             // empty: the user's session bus
    std::string busName = "org.mpris.MediaPlayer2.vexo";
    std::string identity = "vexo";
    std::string artworkDir;                             // where the artwork PNG is written
  };

  // Nothing (nullptr) when no bus can be reached or the name is taken.
  static std::unique_ptr<MprisService> start(Dispatcher& dispatcher, std::shared_ptr<NowPlayingInfoCenter> nowPlaying,
                                             std::shared_ptr<RemoteCommandCenter> remote, Options options);
  ~MprisService();
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  // The current track's object path (from the title and artist).
  std::string trackId() const;

  struct Impl;

 private:
  explicit MprisService(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace plat
