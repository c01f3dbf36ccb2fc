#pragma once
// The display list: what a view tree shows at the current media time, flattened into drawing
// items in screen points. Building it needs no pixels, so tests can check placement, colours
// and text boxes directly; a renderer only has to draw the items in order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/color.h"
#include "plat/ui/controls.h"
#include "plat/ui/font.h"
#include "plat/ui/geometry.h"
#include "plat/ui/image.h"
#include "plat/ui/layer.h"
#include "plat/ui/view.h"

namespace plat::render {

using plat::ui::Color;
using plat::ui::Point;
using plat::ui::Rect;
using plat::ui::Size;
using plat::ui::Transform;

struct DisplayItem {
  enum class Kind {
    PushClip,   // clip to rect (rounded by radius at `corners`) or to `path` until the matching PopClip
    PopClip,
    PushGroup,  // draw what follows into a group, composited with `alpha` at the matching PopGroup;
                // with `colors`, also through their alpha laid out as a Gradient in rect, and
                // nothing outside rect (a gradient mask: a fade at the edges)
    PopGroup,
    Shadow,     // a soft shadow of the rounded rect or path
    Fill,       // rect (rounded) or path filled with `color`
    Stroke,     // rect (rounded) or path outlined with `color`, `lineWidth` (inside for borders)
    Gradient,   // linear gradient in rect: colors/locations from start to end (unit points)
    Image,      // image into rect; tinted with `color` when set (template images)
    Text,       // text run laid out in rect (the measured box of the text)
    Blur,       // what is drawn below rect (rounded) blurred by `blur` points, then `color` over it
  };
  Kind kind = Kind::Fill;
  // Item coordinates → screen points.
  Transform transform;
  Rect rect;
  double radius = 0;
  int corners = 15;  // bit 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right
  plat::ui::Path path;  // when not empty, used instead of rect/radius
  Color color;
  double lineWidth = 0;
  double alpha = 1;
  // Shadow and blur.
  Size offset;
  double blur = 0;
  // Gradient.
  std::vector<Color> colors;
  std::vector<double> locations;
  Point start, end;
  // Image.
  plat::ui::ImagePtr image;
  bool tinted = false;
  // Text.
  std::string text;
  plat::ui::Font font;
  plat::ui::TextAlignment alignment = plat::ui::TextAlignment::Left;
  int lines = 1;  // 0: any number of lines
  // A text in a subtree that changes with time alone (a running title): drawn from a raster of
  // the text that the renderer keeps from frame to frame, at the item's place in whole device
  // pixels, rather than shaped and rasterized anew each frame.
  bool keepsRaster = false;
  // The view the item comes from (for finders and tests; may be gone later).
  std::weak_ptr<plat::ui::View> view;

  // The item's rect in screen points (axis-aligned box of the transformed rect).
  Rect screenRect() const;
};

struct DisplayList {
  Size size;  // screen size in points
  std::vector<DisplayItem> items;

  // Items of a kind, in drawing order.
  std::vector<const DisplayItem*> ofKind(DisplayItem::Kind kind) const;
  // The first text run whose text equals `text`.
  const DisplayItem* textRun(const std::string& text) const;
};

// Where an image of `image` size lands in `bounds` under a content mode.
Rect imageRect(plat::ui::ContentMode mode, Size image, Rect bounds);

// Builds the list for a view tree (usually a window) at the context's current media time, with
// the runtime's text measurer. Hidden and fully transparent views are left out.
DisplayList buildDisplayList(const plat::ui::View& root);
// The list of every live window of the current context, back to front by window level.
DisplayList buildScreenDisplayList();

// Items [oldBegin, oldEnd) of one list replaced by items [newBegin, newEnd) of the next; every
// other item is the same in both, in the same order.
struct ListSplice {
  std::size_t oldBegin = 0, oldEnd = 0, newBegin = 0, newEnd = 0;
};

// The screen's list kept from frame to frame. A whole build (what buildScreenDisplayList makes)
// also notes where the subtree of every view lies in the list, with the transform its parent
// gave it, and which subtrees change with time alone (a layer with animations, an image view
// playing frames, the text input being edited, a layer showing live content such as a video).
// The next frame builds again only the subtrees of the views marked changed since
// (View::noteDrawnChange: their setters mark them) and those that change with time, in the
// context (transform, clips, groups) their ancestors gave them, and puts them in place of their
// old items: a new position on a player costs its labels and slider, whatever else the screen
// holds. A subtree whose only change with time is its live content's picture is not built
// again: a new picture of the same size takes the place of the old one in its image item (a
// video's frame costs one item, and the renderer redraws that item's box). A marked view inside
// another marked one is built with it; a view under one hidden at the last build costs nothing.
// The runtime's marks are taken by one list per context.
class ScreenFrames {
 public:
  ScreenFrames();
  ~ScreenFrames();
  ScreenFrames(const ScreenFrames&) = delete;
  ScreenFrames& operator=(const ScreenFrames&) = delete;

  // The screen now, built whole.
  const DisplayList& whole();
  // The screen now: the subtrees marked or changing with time since the last list are built
  // again and spliced in (none: the list stays as it was). Builds whole when there is no last
  // list, the windows changed, everything was marked (the theme) or the marks do not lead to
  // disjoint subtrees.
  const DisplayList& next();

  // The last list.
  const DisplayList& list() const;
  // How the last list came from the one before: by splices (spliced() true), or whole.
  bool spliced() const;
  const std::vector<ListSplice>& splices() const;
  // Views and items the last list's build went through (a whole build: every shown view).
  std::size_t viewsBuilt() const;
  std::size_t itemsBuilt() const;
  // Pictures of live content (a video's new frame) the last list took in place of the ones its
  // image items showed, each a splice of that one item: a subtree that changes with time only
  // by such a picture is not built again for it.
  std::size_t picturesReplaced() const;

  // The subtrees of the last list that change with time alone (a running text, a turning
  // cover): the view, or the view holding a free layer, with the items it drew.
  struct TimedPart {
    std::shared_ptr<plat::ui::View> view;
    // The free layer, when the part is one.
    std::shared_ptr<plat::ui::Layer> layer;
    bool freeLayer = false;
    std::size_t begin = 0, end = 0;
    // The transform its superview gave it, from its superview's points to the screen's.
    Transform parent;
  };
  std::vector<TimedPart> timedParts() const;
  // Whether the live windows are those the last list was built from.
  bool sameWindows() const;

  // Checks every spliced list against a whole build made at once after it; on a difference (a
  // setter that did not mark its view) the whole build is used, logged with the first item that
  // differs, and counted. Off by default: it costs a whole build, and on a running clock the two
  // builds see different times (tests on a virtual clock turn it on).
  void setVerify(bool verify);
  std::uint64_t mismatches() const;
  // What the last difference was: the first item that differs and the view it comes from.
  const std::string& lastMismatch() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::render

namespace plat::render {
// A hash of everything the list draws: equal lists give equal values, so a host redraws only
// when the screen changed.
std::uint64_t fingerprint(const DisplayList& list);
// The same for one item: equal items give equal values.
std::uint64_t fingerprint(const DisplayItem& item);
}  // namespace plat::render
