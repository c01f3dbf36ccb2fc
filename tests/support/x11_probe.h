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
}  // namespace x11_probe
