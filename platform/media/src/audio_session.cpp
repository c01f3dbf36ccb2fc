/*
 * Stores the session's category and activation exactly as given and reports success each time.
 * Each post method sends one notification whose object is this session and whose payload holds its
 * single value under the matching key.
 */
#include "plat/audio_session.h"

#include "plat/json.h"

namespace plat {

bool AudioSession::setCategory(AudioSessionCategory category) {
  category_ = category;
  return true;
}

bool AudioSession::setActive(bool active) {
  active_ = active;
  return true;
}

void AudioSession::postRouteChange(int reason) {
  notifications_.post(kAudioSessionRouteChangeNotification, this, Json{{kAudioSessionRouteChangeReasonKey, reason}});
}

void AudioSession::postInterruption(int type) {
  notifications_.post(kAudioSessionInterruptionNotification, this, Json{{kAudioSessionInterruptionTypeKey, type}});
  // Only a began interruption runs the pause hook, and only after its notification has been
  // posted.
  if (type == interruption_type::kBegan && interruptionPause_) interruptionPause_();
}

void AudioSession::postSecondaryHint(int type) {
  notifications_.post(kAudioSessionSilenceSecondaryAudioHintNotification, this,
                      Json{{kAudioSessionSilenceSecondaryAudioHintTypeKey, type}});
}

}  // namespace plat
