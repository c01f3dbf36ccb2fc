// SDL2 opened when the first window opens: the program does not link it, so a headless run
// (screenshots, tests, benchmarks) loads neither SDL nor the display, audio and input libraries
// it needs. The SDL functions the desktop host calls are defined here under their own names and
// forward to SDL's. Without the library, SDL_InitSubSystem fails and the host runs headless.
#include <SDL.h>
#include <SDL_syswm.h>

#include "plat/lazy_library.h"

#ifndef VEXO_SDL_SONAME
#define VEXO_SDL_SONAME "libSDL2-2.0.so.0"
#endif

namespace {

PLAT_LAZY_LIBRARY(libsdl, VEXO_SDL_SONAME, "libSDL2.so")

}  // namespace

extern "C" {

PLAT_LAZY_FUNCTION(libsdl, int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
PLAT_LAZY_PROCEDURE(libsdl, SDL_Quit, (void), ())
PLAT_LAZY_FUNCTION(libsdl, const char*, SDL_GetError, (void), (), "SDL2 could not be loaded")
PLAT_LAZY_FUNCTION(libsdl, SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
PLAT_LAZY_FUNCTION(libsdl, SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
                   (title, x, y, w, h, flags), nullptr)
PLAT_LAZY_PROCEDURE(libsdl, SDL_DestroyWindow, (SDL_Window * window), (window))
PLAT_LAZY_FUNCTION(libsdl, SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window), nullptr)
PLAT_LAZY_FUNCTION(libsdl, int, SDL_UpdateWindowSurface, (SDL_Window * window), (window), -1)
PLAT_LAZY_FUNCTION(libsdl, int, SDL_UpdateWindowSurfaceRects, (SDL_Window * window, const SDL_Rect* rects, int numrects),
                   (window, rects, numrects), -1)
PLAT_LAZY_FUNCTION(libsdl, SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom,
                   (void* pixels, int width, int height, int depth, int pitch, Uint32 format),
                   (pixels, width, height, depth, pitch, format), nullptr)
PLAT_LAZY_PROCEDURE(libsdl, SDL_FreeSurface, (SDL_Surface * surface), (surface))
PLAT_LAZY_FUNCTION(libsdl, int, SDL_SetSurfaceBlendMode, (SDL_Surface * surface, SDL_BlendMode mode), (surface, mode), -1)
PLAT_LAZY_FUNCTION(libsdl, int, SDL_UpperBlit, (SDL_Surface * src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect),
                   (src, srcrect, dst, dstrect), -1)
PLAT_LAZY_FUNCTION(libsdl, int, SDL_PollEvent, (SDL_Event * event), (event), 0)
PLAT_LAZY_FUNCTION(libsdl, int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout), 0)
PLAT_LAZY_FUNCTION(libsdl, int, SDL_PushEvent, (SDL_Event * event), (event), -1)
PLAT_LAZY_FUNCTION(libsdl, Uint32, SDL_RegisterEvents, (int numevents), (numevents), static_cast<Uint32>(-1))
PLAT_LAZY_FUNCTION(libsdl, Uint8, SDL_EventState, (Uint32 type, int state), (type, state), 0)
PLAT_LAZY_FUNCTION(libsdl, Uint32, SDL_GetMouseState, (int* x, int* y), (x, y), 0)
PLAT_LAZY_FUNCTION(libsdl, SDL_Keymod, SDL_GetModState, (void), (), KMOD_NONE)
PLAT_LAZY_PROCEDURE(libsdl, SDL_StartTextInput, (void), ())
PLAT_LAZY_FUNCTION(libsdl, SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info),
                   SDL_FALSE)
PLAT_LAZY_FUNCTION(libsdl, SDL_bool, SDL_HasClipboardText, (void), (), SDL_FALSE)
PLAT_LAZY_FUNCTION(libsdl, char*, SDL_GetClipboardText, (void), (), nullptr)
PLAT_LAZY_FUNCTION(libsdl, int, SDL_SetClipboardText, (const char* text), (text), -1)
PLAT_LAZY_PROCEDURE(libsdl, SDL_free, (void* mem), (mem))

}  // extern "C"
