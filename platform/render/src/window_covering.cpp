/*
 * Adds VisibilityChangeMask to the events SDL's own X connection selects for a window and reads
 * covered or uncovered back from SDL's window-system events. The Xlib entry points come from
 * libX11 once, and watchCovering fails when any of them is missing.
 */
#include "window_covering.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <type_traits>

#include "plat/lazy_library.h"

namespace plat::render {

namespace {

// The Xlib calls made on SDL's connection (SDL opens the same library for it).
struct Xlib {
  decltype(&::XGetWindowAttributes) windowAttributes = nullptr;
  decltype(&::XSelectInput) selectInput = nullptr;
  decltype(&::XFlush) flush = nullptr;

  static const Xlib* get() {
    static const Xlib lib = [] {
      static plat::LazyLibrary library{"libX11.so.6", "libX11.so"};
      Xlib x;
      x.windowAttributes = library.symbol<std::remove_pointer_t<decltype(x.windowAttributes)>>("XGetWindowAttributes");
      x.selectInput = library.symbol<std::remove_pointer_t<decltype(x.selectInput)>>("XSelectInput");
      x.flush = library.symbol<std::remove_pointer_t<decltype(x.flush)>>("XFlush");
      return x;
    }();
    return lib.windowAttributes && lib.selectInput && lib.flush ? &lib : nullptr;
  }
};

}  // namespace

bool watchCovering(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  const Xlib* x = Xlib::get();
  if (!x) return false;
  Display* display = info.info.x11.display;
  XWindowAttributes attributes{};
  if (!x->windowAttributes(display, info.info.x11.window, &attributes)) return false;
  // The events SDL asked for, and the covering.
  x->selectInput(display, info.info.x11.window, attributes.your_event_mask | VisibilityChangeMask);
  // Flushed so the request reaches the server now rather than with SDL's next request.
  x->flush(display);
  // SDL drops SDL_SYSWMEVENT unless it is enabled, so without this no VisibilityNotify would reach
  // coveredBy.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
}

std::optional<bool> coveredBy(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& e = event.syswm.msg->msg.x11.event;
  if (e.type != VisibilityNotify) return std::nullopt;
  // Partly obscured and unobscured states both give false.
  return e.xvisibility.state == VisibilityFullyObscured;
}

}  // namespace plat::render
