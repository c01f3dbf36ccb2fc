#pragma once
// librsvg, which draws the bundle's vector images, is opened by name (src/rsvg_library.cpp)
// rather than linked: it and the thirty libraries it needs (GIO, GdkPixbuf, libxml2, ICU) took
// about a tenth of a launch to load before main ran.

namespace plat::render {

// Opens librsvg now, on the calling thread (the app's start does so on a thread of its own
// while the launch reads its settings and database); the first image drawn waits for it.
void openVectorImageLibrary();

}  // namespace plat::render
