#pragma once
// The toolkit is main-thread only. Debug builds check it at the entry points that change views
// and controllers (adding and removing views, frames, visibility, layout requests, loading a
// controller's view, presenting, navigation, the window's root): a call from another thread
// prints where it came from and aborts. Release builds check nothing.
namespace plat::ui {

// Aborts (after a message naming `where`) when a context is installed and the caller is not on
// its main thread.
void assertMainThread(const char* where);

}  // namespace plat::ui

#ifndef NDEBUG
#define PLAT_UI_ASSERT_MAIN() ::plat::ui::assertMainThread(__func__)
#else
#define PLAT_UI_ASSERT_MAIN() ((void)0)
#endif
