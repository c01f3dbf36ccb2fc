#include "VexoServices.h"

#include <memory>

#include "plat/audio_session.h"
#include "plat/media_engine.h"
#include "plat/net/http_client.h"
#include "plat/net/image_loader.h"
#include "plat/net/reachability.h"
#include "plat/now_playing.h"
#include "plat/process.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"
#include "plat/url_opener.h"
#ifdef VEXO_HAVE_MPV
#include "plat/mpv_engine.h"
#include "plat/mpv_video.h"
#endif
#ifdef VEXO_HAVE_MPRIS
#include "plat/mpris.h"
#endif
#ifdef VEXO_HAVE_SYSTEM_AUDIO
#include "plat/system_audio_session.h"
#endif

namespace vexo {

void installPlatformServices(plat::Context& ctx, const ServiceOptions& options) {
  plat::net::httpClient(ctx);
  // Desktop programs started without a shell, through which the application opens http and
  // https addresses in the system's browser (xdg-open) and hands mail to the mail client
  // (xdg-email).
  ctx.setService<plat::ProcessLauncher>(std::make_shared<plat::PosixProcessLauncher>());
  plat::SystemOpener::installAsOpenHandler(plat::ui::Runtime::of(ctx).application(), ctx);
  plat::net::imageLoader(ctx);
  plat::net::reachability(ctx);

  std::shared_ptr<plat::AudioSession> session;
#ifdef VEXO_HAVE_SYSTEM_AUDIO
  // Headphones unplugged and the machine going to sleep reach the player from the desktop.
  if (options.desktopAudio) {
    session = std::make_shared<plat::SystemAudioSession>(ctx.dispatcher(), ctx.notifications(),
                                                         plat::SystemAudioSession::Options{});
  }
#endif
  if (!session) session = std::make_shared<plat::AudioSession>(ctx.notifications());
  auto nowPlaying = std::make_shared<plat::NowPlayingInfoCenter>();
  auto remote = std::make_shared<plat::RemoteCommandCenter>();
#ifdef VEXO_HAVE_MPV
  plat::MpvOptions mpv;
  if (!options.audioOutput.empty()) mpv.audioOutput = options.audioOutput;
  mpv.extraOptions = options.mpvOptions;
  std::shared_ptr<plat::MediaEngineFactory> engines = plat::MpvEngineFactory::create(ctx.dispatcher(), mpv);
  ctx.setService<plat::MediaEngineFactory>(engines);
  session->setInterruptionPause(plat::media::pauseLiveEngine(engines));
  // The ad videos' outputs: each video its own libmpv instance, apart from the chapter engine.
  plat::MpvVideoOptions video;
  if (!options.audioOutput.empty()) video.audioOutput = options.audioOutput;
  ctx.setService<plat::VideoOutputFactory>(plat::MpvVideoOutputs::create(ctx.dispatcher(), video));
#endif
  ctx.setService<plat::AudioSession>(session);
  ctx.setService<plat::NowPlayingInfoCenter>(nowPlaying);
  ctx.setService<plat::RemoteCommandCenter>(remote);
#ifdef VEXO_HAVE_MPRIS
  if (options.mpris) {
    plat::MprisService::Options mpris;
    mpris.artworkDir = ctx.sandbox().caches().string();
    // Kept as a service so that it lives as long as the context.
    if (auto service = plat::MprisService::start(ctx.dispatcher(), nowPlaying, remote, mpris)) {
      ctx.setService<plat::MprisService>(std::shared_ptr<plat::MprisService>(std::move(service)));
    }
  }
#else
  (void)options;
#endif
}

}  // namespace vexo
