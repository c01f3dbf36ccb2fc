#pragma once
// Draws a display list with cairo (text through pango) into an image surface at a pixel
// scale, and writes it as PNG. Bundle images are decoded from PNG or SVG (librsvg) on first
// use and kept; an image that cannot be read draws nothing.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "plat/render/display_list.h"

namespace plat::render {

// A box of whole device pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// The frames of a running text drawn without its list: a group faded at its sides, holding
// only texts from kept rasters that move together, over the kept copy of what lies under it
// (see CairoRenderer::slidingFrames). It holds its own references to the pixels it uses.
class SlidingFrames {
 public:
  ~SlidingFrames();
  SlidingFrames(const SlidingFrames&) = delete;
  SlidingFrames& operator=(const SlidingFrames&) = delete;
  // The device pixels each frame redraws.
  PixelRect box() const;
  // Draws the frame with the texts moved by (dx, dy) device pixels from where the list had them,
  // into the renderer's surface. Safe on another thread while nothing else uses the renderer.
  void draw(double dx, double dy);

 private:
  friend class CairoRenderer;
  struct Impl;
  explicit SlidingFrames(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class CairoRenderer {
 public:
  // scale: pixels per point (the device profile's scale for screenshots).
  explicit CairoRenderer(double scale);
  ~CairoRenderer();
  CairoRenderer(const CairoRenderer&) = delete;
  CairoRenderer& operator=(const CairoRenderer&) = delete;
  CairoRenderer(CairoRenderer&&) noexcept;
  CairoRenderer& operator=(CairoRenderer&&) noexcept;

  double scale() const;
  // Colour under everything (the platform shows black where no window draws).
  void setBackground(Color c);

  // Draws the list on a fresh surface of list.size × scale pixels.
  void render(const DisplayList& list);
  // Brings the surface from the last list drawn to this one, redrawing only the pixels the
  // difference can reach (the whole surface when the change is not simple, or at first).
  // Returns the box redrawn; empty when the list draws what the surface shows.
  PixelRect update(const DisplayList& list);
  // The same for a list that differs from the last one drawn only by `splices` (in order, as
  // ScreenFrames gives them): what is known of the items kept is kept, only the spliced ones
  // are looked at again.
  PixelRect update(const DisplayList& list, const std::vector<ListSplice>& splices);
  // The items begin…end of the list last drawn, when they are the texts of a group faded at its
  // sides that draws them from kept rasters over its kept backdrop, with nothing else in the
  // group and nothing drawn over it: their frames moved can be drawn without the list. None
  // otherwise.
  std::unique_ptr<SlidingFrames> slidingFrames(const DisplayList& list, std::size_t begin, std::size_t end);
  // The next update redraws `box` as well (pixels drawn here by other means meanwhile).
  void invalidate(const PixelRect& box);
  // The boxes the last render or update redrew, apart (their joint box is what update
  // returned): changes far from each other (a turning cover, a sliding banner) redraw a box each
  // rather than the screen between them. Empty when nothing was redrawn.
  const std::vector<PixelRect>& lastRedrawn() const;
  // Rasters of texts that keep them (DisplayItem::keepsRaster) made so far: a text running
  // sideways is rasterized once, then copied at each frame's offset.
  std::size_t textRastersMade() const;
  // Writes the last rendered surface; false (and a log line) when it cannot be written.
  bool writePng(const std::filesystem::path& path) const;

  int pixelWidth() const;
  int pixelHeight() const;
  // Pixel colour (straight alpha) at a pixel position; clear outside the surface.
  Color pixel(int x, int y) const;
  // Raw surface: 32-bit premultiplied ARGB in native byte order, `stride` bytes per row.
  const std::uint8_t* data() const;
  int stride() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Renders the current screen of the context (every window) to a PNG at the profile's scale.
bool writeScreenshot(const std::filesystem::path& path);

}  // namespace plat::render
