// vexo entry point: hands the platform's application loop the delegate AppDelegate. The loop
// opens a window when a display is present and runs headless otherwise (see plat/render/
// app_main.h for --screenshot, --after, --headless and --zoom); closing the window or SIGTERM
// ends it with the application's terminate event.
#include <memory>

#include "AppDelegate.h"
#include "plat/audio_session.h"
#include "plat/context.h"
#include "plat/media_engine.h"
#include "plat/net/http_client.h"
#include "plat/net/image_loader.h"
#include "plat/net/reachability.h"
#include "plat/now_playing.h"
#include "plat/process.h"
#include "plat/render/app_main.h"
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

namespace {

// The real platform services: HTTP client, image loader, reachability, the media engine with
// its audio session (an interruption pauses the live engine), the ad videos' outputs (each video
// its own libmpv instance, apart from the chapter engine), now playing and remote commands and,
// when a session bus is there, the MPRIS service that shows them on the desktop; desktop
// programs started without a shell, through which the application opens http and https
// addresses in the system's browser (xdg-open) and hands mail to the mail client (xdg-email).
void installServices(plat::Context& ctx) {
  plat::net::httpClient(ctx);
  ctx.setService<plat::ProcessLauncher>(std::make_shared<plat::PosixProcessLauncher>());
  plat::SystemOpener::installAsOpenHandler(plat::ui::Runtime::of(ctx).application(), ctx);
  plat::net::imageLoader(ctx);
  plat::net::reachability(ctx);

  auto session = std::make_shared<plat::AudioSession>(ctx.notifications());
  auto nowPlaying = std::make_shared<plat::NowPlayingInfoCenter>();
  auto remote = std::make_shared<plat::RemoteCommandCenter>();
#ifdef VEXO_HAVE_MPV
  std::shared_ptr<plat::MediaEngineFactory> engines = plat::MpvEngineFactory::create(ctx.dispatcher());
  ctx.setService<plat::MediaEngineFactory>(engines);
  session->setInterruptionPause(plat::media::pauseLiveEngine(engines));
  ctx.setService<plat::VideoOutputFactory>(plat::MpvVideoOutputs::create(ctx.dispatcher()));
#endif
  ctx.setService<plat::AudioSession>(session);
  ctx.setService<plat::NowPlayingInfoCenter>(nowPlaying);
  ctx.setService<plat::RemoteCommandCenter>(remote);
#ifdef VEXO_HAVE_MPRIS
  plat::MprisService::Options mpris;
  mpris.artworkDir = ctx.sandbox().caches().string();
  // Kept as a service so that it lives as long as the context.
  if (auto service = plat::MprisService::start(ctx.dispatcher(), nowPlaying, remote, mpris)) {
    ctx.setService<plat::MprisService>(std::shared_ptr<plat::MprisService>(std::move(service)));
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  plat::render::AppSetup setup;
  setup.title = "vexo";
  setup.installServices = installServices;
  setup.makeDelegate = [](plat::Context&) -> std::shared_ptr<plat::ui::ApplicationDelegate> { return AppDelegate::create(); };
  return plat::render::runApp(argc, argv, setup);
}
