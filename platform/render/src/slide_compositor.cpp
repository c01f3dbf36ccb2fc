/*
 * Runs a thread that redraws moving text parts into the renderer's pixels and sends each part's
 * changed box to an X11 window over an Xlib connection of its own. open() checks that the SDL
 * window is X11 with an 8-8-8 RGB visual of depth 24 or 32, opens a second connection by the
 * display's name and builds an XImage over the renderer's memory. start() hands parts and timing
 * to run() under mu_. stop() waits until run() clears job_ and then takes the parts back. The
 * destructor sets quit_ and joins; running_ is kept by the main thread outside the mutex.
 */
#include "slide_compositor.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <cmath>
#include <type_traits>

#include "plat/lazy_library.h"

namespace plat::render {

namespace {

// Xlib, opened at the first window (SDL opens the same library for its own connection).
struct Xlib {
  decltype(&::XOpenDisplay) openDisplay = nullptr;
  decltype(&::XCloseDisplay) closeDisplay = nullptr;
  decltype(&::XGetWindowAttributes) windowAttributes = nullptr;
  decltype(&::XCreateGC) createGC = nullptr;
  decltype(&::XFreeGC) freeGC = nullptr;
  decltype(&::XInitImage) initImage = nullptr;
  decltype(&::XPutImage) putImage = nullptr;
  decltype(&::XFlush) flush = nullptr;
  decltype(&::XSync) sync = nullptr;

  // The symbols are resolved once, in a function-local static; the result is nullptr unless all
  // nine were found, so callers test one pointer instead of each.
  static const Xlib* get() {
    static const Xlib lib = [] {
      // Static so the library stays loaded after the lambda returns; otherwise the resolved
      // pointers could dangle.
      static plat::LazyLibrary library{"libX11.so.6", "libX11.so"};
      Xlib x;
      x.openDisplay = library.symbol<std::remove_pointer_t<decltype(x.openDisplay)>>("XOpenDisplay");
      x.closeDisplay = library.symbol<std::remove_pointer_t<decltype(x.closeDisplay)>>("XCloseDisplay");
      x.windowAttributes = library.symbol<std::remove_pointer_t<decltype(x.windowAttributes)>>("XGetWindowAttributes");
      x.createGC = library.symbol<std::remove_pointer_t<decltype(x.createGC)>>("XCreateGC");
      x.freeGC = library.symbol<std::remove_pointer_t<decltype(x.freeGC)>>("XFreeGC");
      x.initImage = library.symbol<std::remove_pointer_t<decltype(x.initImage)>>("XInitImage");
      x.putImage = library.symbol<std::remove_pointer_t<decltype(x.putImage)>>("XPutImage");
      x.flush = library.symbol<std::remove_pointer_t<decltype(x.flush)>>("XFlush");
      x.sync = library.symbol<std::remove_pointer_t<decltype(x.sync)>>("XSync");
      return x;
    }();
    const bool complete = lib.openDisplay && lib.closeDisplay && lib.windowAttributes && lib.createGC && lib.freeGC &&
                          lib.initImage && lib.putImage && lib.flush && lib.sync;
    return complete ? &lib : nullptr;
  }
};

}  // namespace

// The thread's own connection, window id, GC and an image header that points into the renderer's
// memory.
struct SlideCompositor::X {
  const Xlib* lib = nullptr;
  Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  int depth = 0;
  XImage image{};

  // The GC is freed before its connection closes because it belongs to that display. When open()
  // failed before lib was set, gc and display are both still null, so lib is never dereferenced.
  ~X() {
    if (gc) lib->freeGC(display, gc);
    if (display) lib->closeDisplay(display);
  }

  // The renderer's surface as an image of the window's pixels (the same 32-bit layout).
  bool describe(const CairoRenderer& renderer) {
    image = XImage{};
    image.width = renderer.pixelWidth();
    image.height = renderer.pixelHeight();
    image.format = ZPixmap;
    // The image borrows the renderer's buffer without copying, so what frames draw there is what
    // putImage sends; the const_cast only satisfies XImage's char* field.
    image.data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(renderer.data()));
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bytes_per_line = renderer.stride();
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0x00FF00;
    image.blue_mask = 0x0000FF;
    // XInitImage fills the image's function table from these fields and returns 0 when it rejects
    // them.
    return image.data && lib->initImage(&image) != 0;
  }
};

std::unique_ptr<SlideCompositor> SlideCompositor::open(SDL_Window* window, const CairoRenderer& renderer) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // SDL_VERSION must fill info.version first, or SDL_GetWindowWMInfo refuses the query.
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  auto x = std::make_unique<X>();
  x->lib = Xlib::get();
  if (!x->lib) return nullptr;
  // The display SDL opened, by its name; a connection of our own to it.
  x->display = x->lib->openDisplay(DisplayString(info.info.x11.display));
  if (!x->display) return nullptr;
  x->window = info.info.x11.window;
  XWindowAttributes attributes{};
  // The visual is required because its colour masks are checked next.
  if (!x->lib->windowAttributes(x->display, x->window, &attributes) || !attributes.visual) return nullptr;
  // Pixels of the renderer's layout: 8 bits each of red, green and blue in a 32-bit word.
  if ((attributes.depth != 24 && attributes.depth != 32) || attributes.visual->red_mask != 0xFF0000 ||
      attributes.visual->green_mask != 0x00FF00 || attributes.visual->blue_mask != 0x0000FF)
    return nullptr;
  // The image takes the window's depth so that XPutImage's depth matches the drawable.
  x->depth = attributes.depth;
  x->gc = x->lib->createGC(x->display, x->window, 0, nullptr);
  if (!x->gc || !x->describe(renderer)) return nullptr;
  // Built with new because the constructor is private and make_unique cannot reach it.
  return std::unique_ptr<SlideCompositor>(new SlideCompositor(std::move(x)));
}

// The thread starts at once and sleeps on cv_ until job_ or quit_ is set.
SlideCompositor::SlideCompositor(std::unique_ptr<X> x) : x_(std::move(x)) { thread_ = std::thread([this] { run(); }); }

SlideCompositor::~SlideCompositor() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock so that the waiting predicate cannot miss it between its check and its
    // sleep.
    quit_ = true;
  }
  cv_.notify_all();
  // A running job also checks quit_ and leaves its loop after XSync, so join does not wait for
  // stop().
  if (thread_.joinable()) thread_.join();
}

std::uint64_t SlideCompositor::frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

void SlideCompositor::start(std::vector<Part> parts, double interval, double mediaNow, const CairoRenderer& renderer) {
  // Described again because the renderer's size, stride or buffer may have changed since open(). A
  // second start while running, or one with no parts, does nothing.
  if (running_ || parts.empty() || !x_->describe(renderer)) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    parts_ = std::move(parts);
    interval_ = interval;
    media0_ = mediaNow;
    // Media time is then media0_ plus the steady seconds since steady0_: with mediaNow 12.0, half
    // a second later it is 12.5.
    steady0_ = std::chrono::steady_clock::now();
    job_ = true;
    stopAsked_ = false;
  }
  running_ = true;
  cv_.notify_all();
}

void SlideCompositor::stop(std::vector<PixelRect>& boxes) {
  if (!running_) return;
  std::vector<Part> parts;
  {
    std::unique_lock<std::mutex> lock(mu_);
    stopAsked_ = true;
    cv_.notify_all();
    // job_ turns false only after run() has synced the connection, so every frame sent is on the
    // server when this returns.
    cv_.wait(lock, [this] { return !job_; });
    parts = std::move(parts_);
    parts_.clear();
  }
  running_ = false;
  // Boxes are appended; the caller's existing entries stay.
  for (const Part& p : parts) boxes.push_back(p.frames->box());
  // The parts (the renderer's pixels they hold) go here, on the main thread.
}

void SlideCompositor::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return job_ || quit_; });
    if (quit_) return;
    // Where each part's texts were last drawn (whole device pixels): a frame that would not
    // move any is not drawn.
    std::vector<std::pair<long, long>> at(parts_.size(), {LONG_MIN, LONG_MIN});
    auto due = std::chrono::steady_clock::now();
    while (!stopAsked_ && !quit_) {
      const auto now = std::chrono::steady_clock::now();
      const double media = media0_ + std::chrono::duration<double>(now - steady0_).count();
      // The lock is released while drawing so that frames() and stop() are not blocked. parts_ is
      // read without it; the main thread replaces it only in start() (while not running) and in
      // stop() (after job_ clears).
      lock.unlock();
      bool sent = false;
      for (std::size_t i = 0; i < parts_.size(); ++i) {
        Part& p = parts_[i];
        const double local = p.rate * media + p.offset;
        const auto v = p.animation.valueAt(local, p.model);
        if (!v || v->size() < 2) continue;
        // Example: built (10,0), animation value (14,2), a=d=2, b=c=0 gives mx=4, my=2 and dx=8,
        // dy=4 device pixels.
        const double mx = (*v)[0] - p.built.x, my = (*v)[1] - p.built.y;
        const double dx = p.a * mx + p.c * my, dy = p.b * mx + p.d * my;
        const std::pair<long, long> whole{std::lround(dx), std::lround(dy)};
        // Offsets such as 8.3 and 7.8 both round to 8, so no frame is drawn when nothing would
        // move by a whole pixel.
        if (whole == at[i]) continue;
        at[i] = whole;
        p.frames->draw(dx, dy);
        const PixelRect box = p.frames->box();
        // Source and destination coordinates are the same because the image covers the window's
        // whole surface.
        x_->lib->putImage(x_->display, x_->window, x_->gc, &x_->image, box.x, box.y, box.x, box.y,
                          static_cast<unsigned>(box.width), static_cast<unsigned>(box.height));
        sent = true;
      }
      // One flush per tick covers every part sent in it.
      if (sent) x_->lib->flush(x_->display);
      lock.lock();
      if (sent) ++frames_;
      // Advancing from the previous due time keeps a fixed cadence. After falling behind, the next
      // tick is set one interval after now, so missed ticks are not run back to back.
      due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(interval_));
      if (due < now) due = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(interval_));
      // Returns early when stop or quit is asked, instead of sleeping out the interval.
      cv_.wait_until(lock, due, [this] { return stopAsked_ || quit_; });
    }
    // The server has every frame before the main thread draws over them through SDL.
    lock.unlock();
    x_->lib->sync(x_->display, False);
    lock.lock();
    // Both flags are cleared before the notify, so stop() wakes to a finished job and the next
    // start() begins clean.
    job_ = false;
    stopAsked_ = false;
    cv_.notify_all();
  }
}

}  // namespace plat::render
