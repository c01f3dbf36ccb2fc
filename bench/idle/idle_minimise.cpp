/*
 * Unmaps each top-level window titled "vexo" on the default display, through an Xlib connection
 * opened once and kept for later calls; it returns quietly if the display or the tree query fails.
 */
#include "idle_minimise.h"

#include <X11/Xlib.h>

#include <cstring>

void minimise() {
  static Display* manager = XOpenDisplay(nullptr);
  if (!manager) return;
  // The program's window: the top-level window named as the app names it.
  Window root = DefaultRootWindow(manager), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(manager, root, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(manager, children[i], &name) && name) {
      const bool ours = std::strcmp(name, "vexo") == 0;
      XFree(name);
      if (ours) XUnmapWindow(manager, children[i]);
    }
  }
  if (children) XFree(children);
  XFlush(manager);
}
