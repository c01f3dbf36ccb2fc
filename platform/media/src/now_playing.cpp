/*
 * Keeps the now-playing info and playback state, and tells registered observers after each change.
 * RemoteCommandCenter routes each incoming command event to the handlers registered for that
 * command. It first checks a per-command enabled flag and a global receiving switch. It also tells
 * its own observers when the receiving switch flips. Observers and targets are removed by the
 * token handed out when they were added.
 */
#include "plat/now_playing.h"

#include <algorithm>

namespace plat {

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<NowPlayingInfo> info) {
  info_ = std::move(info);
  ++infoUpdates_;
  // Observers run on every call, even when the value is unchanged, and the counter is already
  // raised when they run.
  changed();
}

void NowPlayingInfoCenter::setPlaybackState(NowPlayingPlaybackState state) {
  state_ = state;
  ++stateUpdates_;
  changed();
}

NowPlayingInfoCenter::Token NowPlayingInfoCenter::addObserver(std::function<void()> observer) {
  auto token = next_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void NowPlayingInfoCenter::removeObserver(Token token) { observers_.erase(token); }

void NowPlayingInfoCenter::changed() {
  // Copied: an observer may remove itself.
  auto observers = observers_;
  for (auto& [token, fn] : observers) {
    // A callback removed by an earlier callback in the same pass is skipped, and one added during
    // the pass waits for the next change.
    if (observers_.count(token)) fn();
  }
}

RemoteCommandCenter::Token RemoteCommandCenter::addTarget(RemoteCommand command, RemoteCommandHandler handler) {
  auto token = next_++;
  targets_[command].push_back(Target{token, std::move(handler)});
  return token;
}

void RemoteCommandCenter::removeTarget(RemoteCommand command, Token token) {
  // Subscripting creates an empty list for an unseen command, which hasTargets still reports as
  // having none.
  auto& list = targets_[command];
  list.erase(std::remove_if(list.begin(), list.end(), [token](const Target& t) { return t.token == token; }), list.end());
}

void RemoteCommandCenter::removeTargets(RemoteCommand command) { targets_.erase(command); }

// Stored inverted, so a command never set reads as enabled in isEnabled.
void RemoteCommandCenter::setEnabled(RemoteCommand command, bool enabled) { disabled_[command] = !enabled; }

bool RemoteCommandCenter::isEnabled(RemoteCommand command) const {
  auto it = disabled_.find(command);
  return it == disabled_.end() || !it->second;
}

bool RemoteCommandCenter::hasTargets(RemoteCommand command) const {
  auto it = targets_.find(command);
  return it != targets_.end() && !it->second.empty();
}

void RemoteCommandCenter::setReceiving(bool receiving) {
  // Setting the same value again notifies nobody.
  if (receiving_ == receiving) return;
  receiving_ = receiving;
  // Copied: an observer may remove itself.
  auto observers = observers_;
  for (auto& [token, fn] : observers) {
    if (observers_.count(token)) fn();
  }
}

RemoteCommandCenter::Token RemoteCommandCenter::addObserver(std::function<void()> observer) {
  auto token = next_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void RemoteCommandCenter::removeObserver(Token token) { observers_.erase(token); }

RemoteCommandStatus RemoteCommandCenter::send(const RemoteCommandEvent& event) {
  // A disabled command fails with CommandFailed before receiving or targets are looked at; the
  // other two cases give NoSuchContent.
  if (!isEnabled(event.command)) return RemoteCommandStatus::CommandFailed;
  if (!receiving_) return RemoteCommandStatus::NoSuchContent;
  auto it = targets_.find(event.command);
  if (it == targets_.end() || it->second.empty()) return RemoteCommandStatus::NoSuchContent;
  auto targets = it->second;  // a handler may add or remove targets
  RemoteCommandStatus status = RemoteCommandStatus::Success;
  // Every handler runs, and only the last one's status is returned: handlers answering Success
  // then CommandFailed give CommandFailed.
  for (auto& t : targets) status = t.handler(event);
  return status;
}

}  // namespace plat
