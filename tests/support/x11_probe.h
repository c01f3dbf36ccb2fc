#pragma once
// A few Xlib reads for the window tests, kept apart because Xlib's macros clash with gtest.
#include <string>

namespace x11_probe {
// Connection to a display, or none.
void* open(const std::string& display);
void close(void* display);
// The first window with that name (0: none).
unsigned long findWindow(void* display, const std::string& name);
// Pixel of a window as 0xRRGGBB, or -1 when it cannot be read.
long pixel(void* display, unsigned long window, int x, int y);
// Unmaps or maps the window again from this connection (as a window manager minimising and
// restoring it does); waits until the server has done it.
void setMapped(void* display, unsigned long window, bool mapped);
// A window of this connection over the whole screen, on top of every other (none: 0); gone
// again with uncover. Both wait until the server has done it.
unsigned long coverScreen(void* display);
void uncover(void* display, unsigned long cover);
// Whether the X server of the display (":N") is the process `pid`, by the lock file the server
// writes. Tests pick a free number and start a server on it; two tests that picked the same
// number at once would otherwise both use the one server that got it.
bool servedBy(const std::string& display, long pid);
}  // namespace x11_probe
