#include "plat/system_audio_session.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>


#ifdef VEXO_HAVE_PULSE
#include <pulse/pulseaudio.h>
#endif
#ifdef VEXO_HAVE_SDBUS
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#endif

namespace plat {

namespace {

bool containsNoCase(const char* text, const char* word) {
  if (!text) return false;
  std::string t(text);
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t.find(word) != std::string::npos;
}

}  // namespace

struct SystemAudioSession::Impl : std::enable_shared_from_this<SystemAudioSession::Impl> {
  Impl(Dispatcher& dispatcher, Options options) : d(dispatcher), opt(std::move(options)) {}

  Dispatcher& d;
  Options opt;
  // Main thread only; cleared when the session goes, so late posts do nothing.
  SystemAudioSession* owner = nullptr;
  std::atomic<bool> routesReady{false};
  std::atomic<bool> sleepReady{false};

  // Posts to the main queue: a route change or an interruption of the session.
  void postRoute(int reason) {
    std::weak_ptr<Impl> weak = weak_from_this();
    d.main().async([weak, reason] {
      auto self = weak.lock();
      if (self && self->owner) self->owner->postRouteChange(reason);
    });
  }
  void postInterruption(int type) {
    std::weak_ptr<Impl> weak = weak_from_this();
    d.main().async([weak, type] {
      auto self = weak.lock();
      if (self && self->owner) self->owner->postInterruption(type);
    });
  }

  // ---- the sound server ----
#ifdef VEXO_HAVE_PULSE
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // Opens libpulse and connects, off the thread that makes the session (the main thread at
  // launch); joined before the connection is taken down.
  std::thread pulseStarter;
  // On the pulse thread: the output last seen.
  bool haveRoute = false;
  std::string routeKey;
  bool onHeadphones = false;

  bool startPulse() {
    loop = pa_threaded_mainloop_new();
    if (!loop) return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "vexo");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "vexo");
    context = pa_context_new_with_proplist(api, "vexo", props);
    pa_proplist_free(props);
    if (!context) return false;
    pa_context_set_state_callback(context, &Impl::onState, this);
    pa_context_set_subscribe_callback(context, &Impl::onSubscription, this);
    // The app never starts a sound server of its own.
    if (pa_context_connect(context, opt.pulseServer.empty() ? nullptr : opt.pulseServer.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
      return false;
    }
    return pa_threaded_mainloop_start(loop) >= 0;
  }

  void stopPulse() {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    if (loop) {
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
    }
  }

  static void onState(pa_context* c, void* u) {
    auto* self = static_cast<Impl*>(u);
    if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
    pa_operation_unref(pa_context_subscribe(
        c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr));
    self->readOutput();
  }

  static void onSubscription(pa_context*, pa_subscription_event_type_t, uint32_t, void* u) {
    static_cast<Impl*>(u)->readOutput();
  }

  // The server's default sink, then that sink's description.
  void readOutput() {
    if (auto* op = pa_context_get_server_info(context, &Impl::onServerInfo, this)) pa_operation_unref(op);
  }

  static void onServerInfo(pa_context* c, const pa_server_info* info, void* u) {
    if (!info || !info->default_sink_name) return;
    if (auto* op = pa_context_get_sink_info_by_name(c, info->default_sink_name, &Impl::onSinkInfo, u)) {
      pa_operation_unref(op);
    }
  }

  static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* u) {
    if (eol || !info) return;
    static_cast<Impl*>(u)->sawOutput(*info);
  }

  // Headphones or a headset: by the active port's type or name, else the device's form factor;
  // a port that reports itself unplugged is none.
  static bool isHeadphones(const pa_sink_info& info) {
    const pa_sink_port_info* port = info.active_port;
    if (port && port->available == PA_PORT_AVAILABLE_NO) return false;
    if (port && (port->type == PA_DEVICE_PORT_TYPE_HEADPHONES || port->type == PA_DEVICE_PORT_TYPE_HEADSET)) return true;
    if (port && (containsNoCase(port->name, "headphone") || containsNoCase(port->name, "headset"))) return true;
    const char* form = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR) : nullptr;
    return form && (std::strcmp(form, "headphone") == 0 || std::strcmp(form, "headset") == 0);
  }

  void sawOutput(const pa_sink_info& info) {
    const pa_sink_port_info* port = info.active_port;
    std::string key = std::string(info.name ? info.name : "") + "\n" + (port && port->name ? port->name : "") + "\n" +
                      std::to_string(port ? port->available : 0);
    const bool headphones = isHeadphones(info);
    if (!haveRoute) {
      haveRoute = true;
      routeKey = std::move(key);
      onHeadphones = headphones;
      routesReady = true;
      return;
    }
    if (key == routeKey) return;
    const bool lost = onHeadphones && !headphones;
    routeKey = std::move(key);
    onHeadphones = headphones;
    postRoute(lost ? route_change_reason::kOldDeviceUnavailable : route_change_reason::kNewDeviceAvailable);
  }
#endif

  // ---- logind ----
#ifdef VEXO_HAVE_SDBUS
  std::thread busThread;
  int wakeFd = -1;
  std::atomic<bool> quit{false};

  bool startSleepWatch() {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) return false;
    // The bus is opened and the signal subscribed on the bus thread: the session's maker (the
    // main thread at launch) does not wait for logind's bus. A bus that cannot be reached ends
    // the thread, and the session stays silent.
    busThread = std::thread([this] { runBus(); });
    return true;
  }

  void stopSleepWatch() {
    quit = true;
    if (wakeFd >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
    }
    if (busThread.joinable()) busThread.join();
    if (wakeFd >= 0) close(wakeFd);
    wakeFd = -1;
  }

  static int onPrepareForSleep(sd_bus_message* m, void* u, sd_bus_error*) {
    int sleeping = 0;
    if (sd_bus_message_read(m, "b", &sleeping) < 0) return 0;
    static_cast<Impl*>(u)->postInterruption(sleeping ? interruption_type::kBegan : interruption_type::kEnded);
    return 0;
  }

  void runBus() {
    sd_bus* bus = nullptr;
    int r;
    if (opt.systemBusAddress.empty()) {
      r = sd_bus_open_system(&bus);
    } else {
      r = sd_bus_new(&bus);
      if (r >= 0) r = sd_bus_set_address(bus, opt.systemBusAddress.c_str());
      if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
      if (r >= 0) r = sd_bus_start(bus);
    }
    sd_bus_slot* slot = nullptr;
    if (r >= 0) {
      r = sd_bus_match_signal(bus, &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager", "PrepareForSleep", &Impl::onPrepareForSleep, this);
    }
    sleepReady = r >= 0;
    while (r >= 0 && !quit.load()) {
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0) break;
      pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wakeFd, POLLIN, 0}};
      poll(fds, 2, 1000);
    }
    sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
  }
#endif
};

SystemAudioSession::SystemAudioSession(Dispatcher& dispatcher, NotificationCenter& notifications, Options options)
    : AudioSession(notifications), impl_(std::make_shared<Impl>(dispatcher, std::move(options))) {
  impl_->owner = this;
#ifdef VEXO_HAVE_PULSE
  // A source that cannot be reached is dropped quietly: the session is then the plain one. The
  // output is reported from the sound server's thread in any case, so the connection is made on
  // a thread of its own and the launch does not wait for the library or the server.
  if (impl_->opt.watchRoutes) {
    Impl* impl = impl_.get();
    impl_->pulseStarter = std::thread([impl] {
      if (!impl->startPulse()) impl->stopPulse();
    });
  }
#endif
#ifdef VEXO_HAVE_SDBUS
  if (impl_->opt.watchSleep && !impl_->startSleepWatch()) impl_->stopSleepWatch();
#endif
}

SystemAudioSession::~SystemAudioSession() {
  impl_->owner = nullptr;
#ifdef VEXO_HAVE_PULSE
  if (impl_->pulseStarter.joinable()) impl_->pulseStarter.join();
  impl_->stopPulse();
#endif
#ifdef VEXO_HAVE_SDBUS
  impl_->stopSleepWatch();
#endif
}

bool SystemAudioSession::watchesRoutes() const { return impl_->routesReady.load(); }
bool SystemAudioSession::watchesSleep() const { return impl_->sleepReady.load(); }

}  // namespace plat
