#pragma once
// The audio session: category and activation, and the notifications the player observes on the
// context's notification centre (route change with its reason, interruption began/ended with
// the session as object, the secondary-audio hint). On Linux no system service silences the app
// during an interruption, so the session pauses the live engine itself (setInterruptionPause).
#include <functional>
#include <string>
#include <vector>

#include "plat/notification.h"

namespace plat {

inline constexpr const char* kAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr const char* kAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
inline constexpr const char* kAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr const char* kAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline constexpr const char* kAudioSessionSilenceSecondaryAudioHintNotification =
    "AVAudioSessionSilenceSecondaryAudioHintNotification";
inline constexpr const char* kAudioSessionSilenceSecondaryAudioHintTypeKey = "AVAudioSessionSilenceSecondaryAudioHintTypeKey";

enum class AudioSessionCategory { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };

// Reasons of a route change (the value under kAudioSessionRouteChangeReasonKey).
namespace route_change_reason {
constexpr int kUnknown = 0;
constexpr int kNewDeviceAvailable = 1;
constexpr int kOldDeviceUnavailable = 2;  // e.g. headphones pulled out
constexpr int kCategoryChange = 3;
constexpr int kOverride = 4;
constexpr int kWakeFromSleep = 6;
constexpr int kNoSuitableRouteForCategory = 7;
constexpr int kRouteConfigurationChange = 8;
}  // namespace route_change_reason

namespace interruption_type {
constexpr int kEnded = 0;
constexpr int kBegan = 1;
}  // namespace interruption_type

namespace secondary_audio_hint {
constexpr int kEnd = 0;
constexpr int kBegin = 1;
}  // namespace secondary_audio_hint

class AudioSession {
 public:
  explicit AudioSession(NotificationCenter& notifications) : notifications_(notifications) {}
  virtual ~AudioSession() = default;

  // Both answer false on failure; the app ignores the answer.
  bool setCategory(AudioSessionCategory category);
  bool setActive(bool active);
  AudioSessionCategory category() const { return category_; }
  bool isActive() const { return active_; }

  // Called after an interruption-began notification has been posted (the player's engine pause).
  void setInterruptionPause(std::function<void()> pause) { interruptionPause_ = std::move(pause); }

 protected:
  void postRouteChange(int reason);
  void postInterruption(int type);
  void postSecondaryHint(int type);

  NotificationCenter& notifications_;
  AudioSessionCategory category_ = AudioSessionCategory::SoloAmbient;
  bool active_ = false;
  std::function<void()> interruptionPause_;
};

// Test driver: route changes, interruptions and hints on demand; category and activation recorded.
class FakeAudioSession final : public AudioSession {
 public:
  using AudioSession::AudioSession;
  void simulateRouteChange(int reason) { postRouteChange(reason); }
  void simulateInterruption(int type) { postInterruption(type); }
  void simulateSecondaryHint(int type) { postSecondaryHint(type); }
};

}  // namespace plat
