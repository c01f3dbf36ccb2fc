/*
 * Wraps the few Xlib calls the window tests need behind an opaque void* connection, so callers
 * never include Xlib. Windows are found by name with a depth-first walk from the root window.
 * Pixels are read from the root at the window point's screen position. Mapping, unmapping,
 * covering and uncovering each end with XSync, so the server has acted before the call returns.
 */
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>

namespace x11_probe {

namespace {
// Checks the window's own name before its children, so the first match in depth-first order wins;
// a failed tree query counts as no match.
Window find(Display* d, Window w, const std::string& name) {
  char* wn = nullptr;
  if (XFetchName(d, w, &wn) && wn) {
    bool match = name == wn;
    XFree(wn);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find(d, children[i], name);
  if (children) XFree(children);
  return found;
}
// Reads of a window that is not mapped yet fail; the default handler would end the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

void* open(const std::string& display) {
  // Xlib's error handler is process-wide, so once open has run, failed requests on any connection
  // no longer end the process.
  XSetErrorHandler(ignoreErrors);
  return XOpenDisplay(display.c_str());
}
void close(void* d) {
  if (d) XCloseDisplay(static_cast<Display*>(d));
}

unsigned long findWindow(void* d, const std::string& name) {
  auto* dpy = static_cast<Display*>(d);
  return find(dpy, DefaultRootWindow(dpy), name);
}

long pixel(void* d, unsigned long w, int x, int y) {
  auto* dpy = static_cast<Display*>(d);
  // Read the screen under the window's point: the root is always viewable.
  Window root = DefaultRootWindow(dpy), child;
  int rx = 0, ry = 0;
  // A failed translation gives -1, the same as an unreadable image.
  if (!XTranslateCoordinates(dpy, w, root, x, y, &rx, &ry, &child)) return -1;
  XImage* img = XGetImage(dpy, root, rx, ry, 1, 1, AllPlanes, ZPixmap);
  if (!img) return -1;
  // Only the low 24 bits are kept: a pixel value of 0xFF123456 reads as 0x123456.
  long p = static_cast<long>(XGetPixel(img, 0, 0) & 0xFFFFFF);
  XDestroyImage(img);
  return p;
}

void setMapped(void* d, unsigned long w, bool mapped) {
  auto* dpy = static_cast<Display*>(d);
  if (mapped) {
    XMapWindow(dpy, w);
  } else {
    XUnmapWindow(dpy, w);
  }
  XSync(dpy, False);
}

unsigned long coverScreen(void* d) {
  auto* dpy = static_cast<Display*>(d);
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes a{};
  // Placed by no window manager, drawn in the screen's black.
  a.override_redirect = True;
  a.background_pixel = BlackPixel(dpy, screen);
  Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(DisplayWidth(dpy, screen)),
                           static_cast<unsigned>(DisplayHeight(dpy, screen)), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  if (!w) return 0;
  XMapRaised(dpy, w);
  XSync(dpy, False);
  return w;
}

void uncover(void* d, unsigned long cover) {
  auto* dpy = static_cast<Display*>(d);
  if (cover) XDestroyWindow(dpy, cover);
  XSync(dpy, False);
}

bool servedBy(const std::string& display, long pid) {
  // For ":123" this reads /tmp/.X123-lock; a missing file or one whose first number is not `pid`
  // gives false.
  if (display.size() < 2 || display[0] != ':') return false;
  std::ifstream lock("/tmp/.X" + display.substr(1) + "-lock");
  long owner = 0;
  return lock >> owner && owner == pid;
}

}  // namespace x11_probe
