#pragma once
// Whether other windows cover the window whole. SDL reports a window unmapped or minimised, but
// not covered; the X server tells a client that asks for it (VisibilityChangeMask) when a window
// becomes fully covered and when it shows again. The request goes on SDL's own connection, so
// the answers wake the host's loop like any window event and arrive as SDL's window-system
// events (SDL_SYSWMEVENT).
#include <SDL.h>

#include <optional>

namespace plat::render {

// Asks the X server to report the window's covering, and SDL to pass the window system's events
// on; false where the window is not an X window. Call on the thread that runs SDL's events.
bool watchCovering(SDL_Window* window);
// What a window-system event says of the covering: true when the window is now covered whole,
// false when it shows in part or whole again; none for any other event.
std::optional<bool> coveredBy(const SDL_Event& event);

}  // namespace plat::render
