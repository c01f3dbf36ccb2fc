#pragma once
// Every media fake, installed as the context's services in one call (for the player's tests).
#include <memory>

#include "plat/audio_session.h"
#include "plat/context.h"
#include "plat/fake_engine.h"
#include "plat/now_playing.h"

namespace plat {

struct FakeMedia {
  std::shared_ptr<FakeEngineFactory> engines;
  std::shared_ptr<FakeAudioSession> session;
  std::shared_ptr<FakeNowPlaying> nowPlaying;
  std::shared_ptr<FakeRemoteCommands> remote;

  // Installs the fakes as MediaEngineFactory, AudioSession, NowPlayingInfoCenter and
  // RemoteCommandCenter; an interruption that begins pauses the live engine, as on Linux.
  static FakeMedia install(Context& ctx) {
    FakeMedia m;
    m.engines = FakeEngineFactory::create(ctx.dispatcher());
    m.session = std::make_shared<FakeAudioSession>(ctx.notifications());
    m.session->setInterruptionPause(media::pauseLiveEngine(m.engines));
    m.nowPlaying = std::make_shared<FakeNowPlaying>();
    m.remote = std::make_shared<FakeRemoteCommands>();
    ctx.setService<MediaEngineFactory>(m.engines);
    ctx.setService<AudioSession>(m.session);
    ctx.setService<NowPlayingInfoCenter>(m.nowPlaying);
    ctx.setService<RemoteCommandCenter>(m.remote);
    return m;
  }
};

}  // namespace plat
