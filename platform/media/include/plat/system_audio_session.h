#pragma once
// The audio session on a Linux desktop: what the platform tells a player about its output.
//
// - Route changes come from the sound server through libpulse (which also speaks to PipeWire's
//   pulse server): the default sink and its active port are watched; when the output moves away
//   from headphones or a headset (the port's type or name, its availability, or the device's
//   form factor), the session posts the route change "old device unavailable"; any other change
//   of the output device posts "new device available".
// - Interruptions come from logind on the system bus: PrepareForSleep(true) posts an
//   interruption that began (and pauses the live engine, as every session does), false one that
//   ended.
//
// Either source that cannot be reached (no sound server, no system bus) stays silent; the session
// then behaves as the plain one. Notifications are posted on the main queue.
#include <memory>
#include <string>

#include "plat/audio_session.h"
#include "plat/dispatch.h"

namespace plat {

class SystemAudioSession final : public AudioSession {
 public:
  struct Options {
    bool watchRoutes = true;
    bool watchSleep = true;
    // The sound server to ask; empty: libpulse's own choice (PULSE_SERVER, the user's runtime
    // folder). No server is started for the app.
    std::string pulseServer;
    // The bus logind speaks on; empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS or its default).
    std::string systemBusAddress;
  };

  SystemAudioSession(Dispatcher& dispatcher, NotificationCenter& notifications, Options options);
  ~SystemAudioSession() override;
  SystemAudioSession(const SystemAudioSession&) = delete;
  SystemAudioSession& operator=(const SystemAudioSession&) = delete;

  // Whether the sound server answered and its default output was read; whether the sleep signal
  // is subscribed on the bus. Both are reached on threads of the session, so each may turn true
  // only a moment after the session is made.
  bool watchesRoutes() const;
  bool watchesSleep() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace plat
