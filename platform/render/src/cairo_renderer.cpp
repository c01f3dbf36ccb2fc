#include "plat/render/cairo_renderer.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pixman.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "pango_text.h"
#include "plat/context.h"
#include "plat/lazy_library.h"
#include "plat/memory.h"
#include "plat/log.h"

namespace plat::render {

using Kind = DisplayItem::Kind;

namespace {

// One decoded bundle image: a pixel surface (PNG) or a vector handle (SVG).
struct Decoded {
  cairo_surface_t* surface = nullptr;
  RsvgHandle* svg = nullptr;
  double width = 0, height = 0;  // intrinsic size in the image's own units
  // Copies of the picture at the pixel sizes it is drawn at, when drawing it there means more
  // than copying pixels: a vector document, or a picture of many more pixels than it covers (a
  // cover drawn at a fifth of its size, turning under the mini player). Such a copy is made
  // once, with the good filter, and drawn nearly one to one each frame. The newest few sizes.
  struct Sized {
    int width = 0, height = 0;
    cairo_surface_t* surface = nullptr;
  };
  std::vector<Sized> sized;
  static constexpr std::size_t kSizes = 4;
  ~Decoded() {
    if (surface) cairo_surface_destroy(surface);
    if (svg) g_object_unref(svg);
    for (auto& s : sized) cairo_surface_destroy(s.surface);
  }
};

void roundedRectPath(cairo_t* cr, Rect r, double radius, int corners) {
  radius = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
  if (radius <= 0 || corners == 0) {
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    return;
  }
  auto rad = [&](int bit) { return (corners & bit) ? radius : 0.0; };
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  cairo_new_sub_path(cr);
  double tl = rad(1), tr = rad(2), bl = rad(4), br = rad(8);
  cairo_arc(cr, x1 - tr, y0 + tr, tr, -M_PI / 2, 0);
  cairo_arc(cr, x1 - br, y1 - br, br, 0, M_PI / 2);
  cairo_arc(cr, x0 + bl, y1 - bl, bl, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + tl, y0 + tl, tl, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void pathOf(cairo_t* cr, const plat::ui::Path& p) {
  using PK = plat::ui::Path::Kind;
  switch (p.kind) {
    case PK::None:
      break;
    case PK::Rect:
      cairo_rectangle(cr, p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height());
      break;
    case PK::RoundedRect:
      roundedRectPath(cr, p.rect, p.radius, p.corners);
      break;
    case PK::Ellipse:
      if (p.rect.width() > 0 && p.rect.height() > 0) {
        cairo_save(cr);
        cairo_translate(cr, p.rect.midX(), p.rect.midY());
        cairo_scale(cr, p.rect.width() / 2, p.rect.height() / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
      }
      break;
    case PK::Polygon:
      for (std::size_t i = 0; i < p.points.size(); ++i) {
        if (i == 0) cairo_move_to(cr, p.points[i].x, p.points[i].y);
        else cairo_line_to(cr, p.points[i].x, p.points[i].y);
      }
      cairo_close_path(cr);
      break;
  }
}

void shapeOf(cairo_t* cr, const DisplayItem& item) {
  cairo_new_path(cr);
  if (!item.path.isEmpty()) pathOf(cr, item.path);
  else roundedRectPath(cr, item.rect, item.radius, item.corners);
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// A box in device pixels; empty until something is added, or without bounds.
struct PixelBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  bool unbounded = false;
  void add(double x, double y) {
    if (!any) {
      x0 = x1 = x, y0 = y1 = y, any = true;
      return;
    }
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  void add(const PixelBox& o) {
    unbounded = unbounded || o.unbounded;
    if (!o.any) return;
    add(o.x0, o.y0);
    add(o.x1, o.y1);
  }
};

// The item's shape (or rect) grown by `grow` points on every side, through the item's transform
// and the scale, in device pixels.
PixelBox shapeBox(const DisplayItem& item, double scale, double grow) {
  PixelBox box;
  const Rect shape = item.path.isEmpty() ? item.rect : item.path.bounds();
  const Transform& t = item.transform;
  if (item.path.isEmpty() && item.radius > 0 && item.corners == 15 && std::fabs(t.a - t.d) < 1e-9 &&
      std::fabs(t.b + t.c) < 1e-9) {
    // A rounded rectangle turned and scaled evenly: its edge stays within the radius of the
    // rectangle inside its corner arcs, so its box is that rectangle's grown by the radius (a
    // turning disc keeps the same box).
    const double r = std::min({item.radius, shape.width() / 2, shape.height() / 2});
    const double length = std::hypot(t.a, t.b);
    const Rect inner = shape.insetBy(r, r);
    for (Point corner : {Point{inner.minX(), inner.minY()}, Point{inner.maxX(), inner.minY()},
                         Point{inner.minX(), inner.maxY()}, Point{inner.maxX(), inner.maxY()}}) {
      Point d = t.apply(corner);
      if (!std::isfinite(d.x) || !std::isfinite(d.y)) box.unbounded = true;
      box.add(d.x * scale, d.y * scale);
    }
    const double out = (r + grow) * length * scale;
    box.x0 -= out, box.y0 -= out, box.x1 += out, box.y1 += out;
    return box;
  }
  double x0 = shape.minX(), y0 = shape.minY(), x1 = shape.maxX(), y1 = shape.maxY();
  for (const auto& q : item.path.points) x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  x0 -= grow, y0 -= grow, x1 += grow, y1 += grow;
  for (Point corner : {Point{x0, y0}, Point{x1, y0}, Point{x0, y1}, Point{x1, y1}}) {
    Point d = item.transform.apply(corner);
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) box.unbounded = true;
    box.add(d.x * scale, d.y * scale);
  }
  return box;
}

// Where an item can put pixels, in device pixels, with room to spare: its shape grown by what
// strokes, shadows and text may add.
PixelBox itemBox(const DisplayItem& item, double scale) {
  double grow = 1;
  switch (item.kind) {
    case Kind::PushGroup:
      // A gradient mask shows nothing outside its rect: the box bounds the group's.
      if (!item.colors.empty()) return shapeBox(item, scale, grow);
      return {};
    case Kind::PushClip:
    case Kind::PopClip:
    case Kind::PopGroup:
      return {};  // they draw nothing themselves
    case Kind::Stroke:
      grow += 10 * item.lineWidth;  // miter joins reach past half the width
      break;
    case Kind::Shadow:
      grow += item.blur + std::fabs(item.offset.width) + std::fabs(item.offset.height);
      break;
    case Kind::Text:  // clipped to its box grown by a point
      grow += 2;
      break;
    case Kind::Fill:
    case Kind::Gradient:
    case Kind::Image:  // clipped to its rect
    case Kind::Blur:
      break;
  }
  return shapeBox(item, scale, grow);
}

bool intersects(const PixelBox& a, const PixelBox& b) {
  if (a.unbounded || b.unbounded) return true;
  return a.any && b.any && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The part of `a` inside the clip box `clip`: empty when they do not meet.
PixelBox intersection(const PixelBox& a, const PixelBox& clip) {
  if (clip.unbounded) return a;
  if (a.unbounded) return clip;
  PixelBox out;
  if (!intersects(a, clip)) return out;
  out.add(std::max(a.x0, clip.x0), std::max(a.y0, clip.y0));
  out.add(std::min(a.x1, clip.x1), std::min(a.y1, clip.y1));
  return out;
}

// For each PushGroup, the box of everything drawn until its PopGroup, from each item's box, within
// the group's own box when it has one (a gradient mask's rect).
std::vector<PixelBox> groupBoxes(const std::vector<Kind>& kinds, const std::vector<PixelBox>& items) {
  std::vector<PixelBox> boxes(kinds.size());
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == Kind::PushGroup) {
      open.push_back(i);
    } else if (kinds[i] == Kind::PopGroup) {
      if (open.empty()) continue;
      std::size_t at = open.back();
      open.pop_back();
      if (items[at].any || items[at].unbounded) boxes[at] = intersection(boxes[at], items[at]);
      if (!open.empty()) boxes[open.back()].add(boxes[at]);
    } else if (!open.empty()) {
      boxes[open.back()].add(items[i]);
    }
  }
  return boxes;
}

// The pixels a change reaches: a few boxes, kept apart while they lie apart, so that a turning
// cover at the bottom and a sliding banner at the top redraw their own boxes and not the screen
// between them. Boxes that meet, or whose joint box wastes little, are joined.
struct Damage {
  static constexpr std::size_t kMaxBoxes = 4;
  std::vector<PixelBox> boxes;
  bool unbounded = false;

  static double area(const PixelBox& b) { return b.any ? (b.x1 - b.x0) * (b.y1 - b.y0) : 0; }
  static PixelBox joined(const PixelBox& a, const PixelBox& b) {
    PixelBox j = a;
    j.add(b);
    return j;
  }
  // Two boxes are drawn as one when their joint box is not much more than the two apart.
  static bool join(const PixelBox& a, const PixelBox& b) {
    return intersects(a, b) || area(joined(a, b)) <= 1.25 * (area(a) + area(b)) + 1024;
  }

  void add(const PixelBox& b) {
    if (b.unbounded) unbounded = true;
    if (unbounded || !b.any) return;
    PixelBox box = b;
    // Joined boxes grow: join again until none of the others meets the box.
    for (bool again = true; again;) {
      again = false;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!join(boxes[i], box)) continue;
        box.add(boxes[i]);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
        again = true;
        break;
      }
    }
    boxes.push_back(box);
    // Too many: the two whose joint box adds least are joined.
    while (boxes.size() > kMaxBoxes) {
      std::size_t bi = 0, bj = 1;
      double best = -1;
      for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
          const double waste = area(joined(boxes[i], boxes[j])) - area(boxes[i]) - area(boxes[j]);
          if (best < 0 || waste < best) best = waste, bi = i, bj = j;
        }
      boxes[bi].add(boxes[bj]);
      boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(bj));
    }
  }
  void add(const Damage& d) {
    unbounded = unbounded || d.unbounded;
    for (const auto& b : d.boxes) add(b);
  }
  bool meets(const PixelBox& b) const {
    if (unbounded || b.unbounded) return true;
    return std::any_of(boxes.begin(), boxes.end(), [&b](const PixelBox& d) { return intersects(d, b); });
  }
  // Whether one of the boxes holds all of `b`.
  bool holds(const PixelBox& b) const {
    if (unbounded) return true;
    return std::any_of(boxes.begin(), boxes.end(), [&b](const PixelBox& d) {
      return b.x0 >= d.x0 && b.y0 >= d.y0 && b.x1 <= d.x1 && b.y1 <= d.y1;
    });
  }
  bool any() const { return unbounded || !boxes.empty(); }
};

// What one list draws: each item's fingerprint, the box its own drawing can touch, each group's
// box, and the box a change of the item reaches (its drawing, a clip's whole shape, a group's
// whole box). Kept for the list on the surface to tell which pixels the next list changes.
struct Drawn {
  Size size;
  std::vector<std::uint64_t> hashes;
  std::vector<PixelBox> items, groups, boxes;
  std::vector<Kind> kinds;
  bool hasBlur = false, hasFade = false;
  // For each blur, and each group faded through a gradient, drawn straight on the frame (in no
  // group): a key of the item and of everything drawn before it that can reach its box; 0 for
  // other items. Equal keys blur (or lie over) the same pixels, so the blurred copy of one frame
  // (the backdrop of a faded group) serves the next.
  std::vector<std::uint64_t> blurKeys;
};

// A group faded through a gradient (a running title's edges): its item carries the gradient's
// box.
bool fadeGroup(const Drawn& d, std::size_t i) { return d.kinds[i] == Kind::PushGroup && d.items[i].any; }

// The key of the blur (or faded group) at `at` over `box`: its own fingerprint and, in order,
// those of the items before it that can put pixels in the box, with the clips and groups that
// hold them.
std::uint64_t blurKey(const Drawn& d, std::size_t at, const PixelBox& box) {
  std::uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 1099511628211ULL;
  };
  mix(d.hashes[at]);
  // Whether each open clip or group reaches the box; what a clip away from it holds draws
  // nothing there.
  std::vector<bool> open;
  for (std::size_t i = 0; i < at; ++i) {
    switch (d.kinds[i]) {
      case Kind::PushClip:
      case Kind::PushGroup: {
        const bool reaches = (open.empty() || open.back()) && intersects(d.boxes[i], box);
        open.push_back(reaches);
        if (reaches) mix(d.hashes[i]);
        break;
      }
      case Kind::PopClip:
      case Kind::PopGroup:
        if (!open.empty()) {
          if (open.back()) mix(static_cast<std::uint64_t>(d.kinds[i]) + 1);
          open.pop_back();
        }
        break;
      default:
        if ((open.empty() || open.back()) && intersects(d.items[i], box)) mix(d.hashes[i]);
        break;
    }
  }
  return h == 0 ? 1 : h;
}

// The description of items [from, to) of the list, a balanced run drawn inside the clip box
// `clip` (none: no clip open there). Its blur keys are left to keyBlurs.
Drawn describeItems(const DisplayList& list, std::size_t from, std::size_t to, double scale,
                    const std::optional<PixelBox>& clip) {
  Drawn d;
  d.size = list.size;
  const std::size_t n = to - from;
  d.hashes.reserve(n), d.items.reserve(n), d.boxes.reserve(n), d.kinds.reserve(n);
  for (std::size_t i = from; i < to; ++i) {
    d.items.push_back(itemBox(list.items[i], scale));
    d.kinds.push_back(list.items[i].kind);
  }
  d.groups = groupBoxes(d.kinds, d.items);
  // The clips open at each item, as one box: what an item draws changes no pixel outside it
  // (a turning cover clipped to its disc changes only the disc's box).
  std::vector<PixelBox> clips;
  if (clip) clips.push_back(*clip);
  auto clipped = [&clips](const PixelBox& b) { return clips.empty() ? b : intersection(b, clips.back()); };
  // A group with a gradient mask shows nothing outside its rect: it clips what it holds too.
  std::vector<bool> maskClips;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& item = list.items[from + k];
    d.hashes.push_back(fingerprint(item));
    d.hasBlur = d.hasBlur || item.kind == Kind::Blur;
    d.hasFade = d.hasFade || (item.kind == Kind::PushGroup && !item.colors.empty());
    switch (item.kind) {
      case Kind::PushClip:
        d.boxes.push_back(clipped(shapeBox(item, scale, 1)));
        clips.push_back(d.boxes.back());
        break;
      case Kind::PopClip:
        d.boxes.push_back({});
        if (!clips.empty()) clips.pop_back();
        break;
      case Kind::PushGroup:
        d.boxes.push_back(d.groups[k]);
        maskClips.push_back(d.items[k].any);
        if (maskClips.back()) clips.push_back(clipped(d.items[k]));
        break;
      case Kind::PopGroup:
        d.boxes.push_back({});
        if (!maskClips.empty()) {
          if (maskClips.back() && !clips.empty()) clips.pop_back();
          maskClips.pop_back();
        }
        break;
      case Kind::Blur:
        // Whole: the blur reads every pixel below its box (see damageBetween).
        d.boxes.push_back(d.items[k]);
        break;
      default:
        d.boxes.push_back(clipped(d.items[k]));
        break;
    }
  }
  return d;
}

// The keys of the blurs and faded groups drawn straight on the frame; `again` says which ones to
// work out anew (the others keep theirs).
void keyBlurs(Drawn& d, const std::function<bool(std::size_t)>& again) {
  const std::size_t n = d.kinds.size();
  if (!d.hasBlur && !d.hasFade) {
    d.blurKeys.clear();
    return;
  }
  d.blurKeys.resize(n, 0);
  long groups = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (d.kinds[i] == Kind::PushGroup) ++groups;
    if (d.kinds[i] == Kind::PopGroup) --groups;
    // A blur reads what lies under its box; a faded group keeps what lies under its gradient's.
    const bool blur = d.kinds[i] == Kind::Blur && groups == 0, fade = fadeGroup(d, i) && groups == 1;
    const PixelBox& box = fade ? d.items[i] : d.boxes[i];
    if ((blur || fade) && !box.unbounded && box.any) {
      if (again(i)) d.blurKeys[i] = blurKey(d, i, box);
    } else {
      d.blurKeys[i] = 0;
    }
  }
}

Drawn describe(const DisplayList& list, double scale) {
  Drawn d = describeItems(list, 0, list.items.size(), scale, std::nullopt);
  keyBlurs(d, [](std::size_t) { return true; });
  return d;
}

// Net clip and group depth of items [from, to): balanced when it never drops below zero and
// ends at zero, so what follows is drawn under the same clips and groups either way.
bool balanced(const std::vector<Kind>& kinds, std::size_t from, std::size_t to) {
  long depth = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (kinds[i] == Kind::PushClip || kinds[i] == Kind::PushGroup) ++depth;
    if (kinds[i] == Kind::PopClip || kinds[i] == Kind::PopGroup) --depth;
    if (depth < 0) return false;
  }
  return depth == 0;
}

std::optional<Damage> overBlurs(const Drawn& now, Damage damage, const std::function<bool(std::uint64_t)>& kept);

// The pixels that drawing `now` over a surface showing `before` can change: the boxes of the
// items that differ, before and after. Lists of the same shape are compared item by item;
// otherwise the common start and end are kept when the differing middle is balanced on both
// sides. Nullopt: the whole surface.
// A blur whose blurred copy the renderer keeps (`kept` says which keys) needs no redraw of
// its whole box: only the changed pixels are put back from the copy.
std::optional<Damage> damageBetween(const Drawn& before, const Drawn& now, const std::function<bool(std::uint64_t)>& kept) {
  if (before.size.width != now.size.width || before.size.height != now.size.height) return std::nullopt;
  Damage damage;
  const std::size_t n0 = before.hashes.size(), n1 = now.hashes.size();
  if (n0 == n1 && before.kinds == now.kinds) {
    for (std::size_t i = 0; i < n1; ++i) {
      if (before.hashes[i] == now.hashes[i]) continue;
      damage.add(before.boxes[i]);
      damage.add(now.boxes[i]);
    }
  } else {
    std::size_t head = 0;
    while (head < n0 && head < n1 && before.hashes[head] == now.hashes[head]) ++head;
    std::size_t tail = 0;
    while (tail < n0 - head && tail < n1 - head && before.hashes[n0 - 1 - tail] == now.hashes[n1 - 1 - tail]) ++tail;
    if (!balanced(before.kinds, head, n0 - tail) || !balanced(now.kinds, head, n1 - tail)) return std::nullopt;
    for (std::size_t i = head; i < n0 - tail; ++i) damage.add(before.boxes[i]);
    for (std::size_t i = head; i < n1 - tail; ++i) damage.add(now.boxes[i]);
  }
  return overBlurs(now, damage, kept);
}

// The damage grown by the blurs it meets: a blur shows what lies under its whole box, so one
// that meets a change is redrawn whole (unless its blurred copy is kept). Nullopt: the whole
// surface.
std::optional<Damage> overBlurs(const Drawn& now, Damage damage, const std::function<bool(std::uint64_t)>& kept) {
  if (damage.unbounded) return std::nullopt;
  const std::size_t n1 = now.kinds.size();
  for (bool grown = now.hasBlur; grown;) {
    grown = false;
    for (std::size_t i = 0; i < n1; ++i) {
      if (now.kinds[i] != Kind::Blur || !damage.meets(now.boxes[i])) continue;
      if (!now.blurKeys.empty() && now.blurKeys[i] != 0 && kept(now.blurKeys[i])) continue;
      if (damage.holds(now.boxes[i])) continue;
      damage.add(now.boxes[i]);
      grown = true;
    }
  }
  if (damage.unbounded) return std::nullopt;
  return damage;
}

// A frame surface on memory of its own: a phone-sized frame at scale 3 is about 12 MB, and
// touching it page by page costs about three thousand page faults on the first frame. Memory
// mapped in huge-page sized blocks and offered for huge pages takes a handful instead; it is
// zeroed (a clear frame) and unmapped with the surface.
cairo_user_data_key_t frameMemoryKey;

struct FrameMemory {
  void* base = nullptr;
  std::size_t size = 0;
};

// A pixman image over an image surface's pixels (no copy): for drawing straight through pixman.
pixman_image_t* pixmanOver(cairo_surface_t* s, pixman_format_code_t f) {
  return pixman_image_create_bits(f, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                                  reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s)),
                                  cairo_image_surface_get_stride(s));
}

cairo_surface_t* createFrameSurface(int w, int h) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
  if (stride <= 0 || bytes < kHuge) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
  // One block more than needed, so that the pixels can start on a huge-page boundary.
  void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  auto* start = static_cast<unsigned char*>(raw);
  auto* aligned = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1));
  if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
  if (auto* end = start + size + kHuge; aligned + size < end) munmap(aligned + size, static_cast<std::size_t>(end - (aligned + size)));
#ifdef MADV_HUGEPAGE
  madvise(aligned, size, MADV_HUGEPAGE);
#endif
  cairo_surface_t* s = cairo_image_surface_create_for_data(aligned, CAIRO_FORMAT_ARGB32, w, h, stride);
  auto* memory = new FrameMemory{aligned, size};
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &frameMemoryKey, memory, [](void* data) {
        auto* m = static_cast<FrameMemory*>(data);
        munmap(m->base, m->size);
        delete m;
      }) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    munmap(aligned, size);
    delete memory;
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  return s;
}

}  // namespace

struct CairoRenderer::Impl {
  double scale = 1;
  Color background = Color::black();
  cairo_surface_t* surface = nullptr;
  // What the surface shows (for update()).
  std::optional<Drawn> drawn;
  PangoFontMap* fontMap = nullptr;
  std::map<std::string, std::unique_ptr<Decoded>> images;
  // Blurred copies of the blurs on the frame, by blur key (Drawn::blurKeys), in frame pixels
  // from (x, y); the background they were drawn over with them.
  struct BlurCopy {
    cairo_surface_t* surface = nullptr;
    int x = 0, y = 0;
    Color background;
    ~BlurCopy() {
      if (surface) cairo_surface_destroy(surface);
    }
  };
  std::map<std::uint64_t, std::unique_ptr<BlurCopy>> blurCopies;
  bool keeps(std::uint64_t key) const {
    auto it = blurCopies.find(key);
    return it != blurCopies.end() && it->second->background == background;
  }
  // What lies under each faded group on the frame (all that is drawn before it in its box), by
  // the group's key (Drawn::blurKeys), in frame pixels from (x, y): a change inside the group (a
  // title running sideways) is drawn over that copy, without drawing again what lies under it
  // (a blurred cover, a gradient).
  std::map<std::uint64_t, std::unique_ptr<BlurCopy>> backdrops;
  const BlurCopy* backdrop(std::uint64_t key) const {
    auto it = backdrops.find(key);
    return it != backdrops.end() && it->second->background == background ? it->second.get() : nullptr;
  }
  // Copies the frame's pixels in `box` as the backdrop of `key`.
  void keepBackdrop(std::uint64_t key, const PixelBox& box) {
    const int fw = cairo_image_surface_get_width(surface), fh = cairo_image_surface_get_height(surface);
    const int x0 = std::clamp(static_cast<int>(std::floor(box.x0)), 0, fw);
    const int y0 = std::clamp(static_cast<int>(std::floor(box.y0)), 0, fh);
    const int x1 = std::clamp(static_cast<int>(std::ceil(box.x1)), 0, fw);
    const int y1 = std::clamp(static_cast<int>(std::ceil(box.y1)), 0, fh);
    if (x1 <= x0 || y1 <= y0) return;
    cairo_surface_flush(surface);
    auto copy = std::make_unique<BlurCopy>();
    copy->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
    unsigned char* dst = cairo_image_surface_get_data(copy->surface);
    const int dstStride = cairo_image_surface_get_stride(copy->surface);
    const unsigned char* src = cairo_image_surface_get_data(surface);
    const int srcStride = cairo_image_surface_get_stride(surface);
    for (int y = y0; y < y1; ++y)
      std::memcpy(dst + static_cast<std::ptrdiff_t>(y - y0) * dstStride, src + static_cast<std::ptrdiff_t>(y) * srcStride + x0 * 4,
                  static_cast<std::size_t>(x1 - x0) * 4);
    cairo_surface_mark_dirty(copy->surface);
    copy->x = x0, copy->y = y0;
    copy->background = background;
    backdrops[key] = std::move(copy);
  }

  // Draws the list, as `d` describes it, over the surface (made or remade at the list's size):
  // all of it, or only inside `only`.
  void draw(const DisplayList& list, const Drawn& d, const std::vector<PixelRect>* only);
  // Draws the items of the list from `from` on with `cr` as it is set (the clips open there are
  // set first), only where `only` says when given. `onFrame`: `cr` draws on the frame itself (a
  // faded group drawn whole keeps its backdrop, a blur its copy); otherwise on a surface of its
  // own, which keeps nothing.
  void drawItems(cairo_t* cr, const DisplayList& list, const Drawn& d, const std::vector<PixelRect>* only,
                 std::size_t from, bool onFrame);
  // Draws the list (described by `drawn`) where `damage` says (nullopt: all of it).
  PixelRect redrawDamage(const DisplayList& list, const std::optional<Damage>& damage);
  // The boxes the last update redrew (their joint box is what it returned).
  std::vector<PixelRect> redrawn;
  // Boxes the next update redraws whatever the lists say (CairoRenderer::invalidate).
  std::vector<PixelBox> pending;
  void addPending(Damage& damage) {
    for (const PixelBox& b : pending) damage.add(b);
    pending.clear();
  }

  ~Impl() {
    dropLayouts();
    if (textContext) g_object_unref(textContext);
    if (surface) cairo_surface_destroy(surface);
    if (fontMap) g_object_unref(fontMap);
  }

  Decoded* decode(const std::string& path) {
    if (auto it = images.find(path); it != images.end()) return it->second.get();
    auto d = std::make_unique<Decoded>();
    bool svg = path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
    if (svg) {
      GError* error = nullptr;
      d->svg = rsvg_handle_new_from_file(path.c_str(), &error);
      if (error) g_error_free(error);
      if (d->svg) {
        gdouble w = 0, h = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(d->svg, &w, &h)) {
          RsvgRectangle ink{}, logical{};
          rsvg_handle_get_geometry_for_element(d->svg, nullptr, &ink, &logical, nullptr);
          w = logical.width, h = logical.height;
        }
        d->width = w, d->height = h;
      }
    } else {
      cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        d->surface = s;
        d->width = cairo_image_surface_get_width(s);
        d->height = cairo_image_surface_get_height(s);
      } else {
        cairo_surface_destroy(s);
      }
    }
    if (!d->svg && !d->surface) plat::log("image cannot be decoded: " + path);
    return images.emplace(path, std::move(d)).first->second.get();
  }

  void applyTransform(cairo_t* cr, const Transform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_identity_matrix(cr);
    cairo_scale(cr, scale, scale);
    cairo_transform(cr, &m);
  }

  // A surface of an image that carries its pixels, kept while the pixel buffer lives.
  struct PixelSurface {
    std::weak_ptr<const std::vector<std::uint8_t>> owner;
    std::unique_ptr<Decoded> decoded;
  };
  std::map<const void*, PixelSurface> pixelSurfaces;

  Decoded* decodePixels(const plat::ui::Image& image) {
    for (auto it = pixelSurfaces.begin(); it != pixelSurfaces.end();) {
      it = it->second.owner.expired() ? pixelSurfaces.erase(it) : std::next(it);
    }
    const auto& px = image.pixels();
    if (auto it = pixelSurfaces.find(px.get()); it != pixelSurfaces.end()) return it->second.decoded.get();
    const int w = image.pixelWidth(), h = image.pixelHeight();
    auto d = std::make_unique<Decoded>();
    d->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(d->surface) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(d->surface);
      unsigned char* dst = cairo_image_surface_get_data(d->surface);
      const int stride = cairo_image_surface_get_stride(d->surface);
      const std::uint8_t* src = px->data();
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x, src += 4) {
          const std::uint32_t a = src[3];
          auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
          row[x] = (a << 24) | (pre(src[0]) << 16) | (pre(src[1]) << 8) | pre(src[2]);
        }
      }
      cairo_surface_mark_dirty(d->surface);
      d->width = w, d->height = h;
    }
    auto* out = d.get();
    pixelSurfaces[px.get()] = PixelSurface{px, std::move(d)};
    return out;
  }

  // The copy of the picture at the pixel size the item covers on the device, made now when
  // missing; none when the picture is drawn near its own size (a plain copy of its pixels
  // already) or the item is not drawn at an even scale.
  static constexpr double kMaxSizedPixels = 1024 * 1024;
  cairo_surface_t* sizedCopy(cairo_t* cr, const DisplayItem& item, Decoded& d) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The lengths the item's sides take on the device, whatever it is turned by.
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    const double dw = item.rect.width() * sx, dh = item.rect.height() * sy;
    if (!(dw >= 1 && dh >= 1) || dw * dh > kMaxSizedPixels) return nullptr;
    // A bitmap drawn at more than three quarters of its pixels is drawn as it is.
    if (!d.svg && d.width <= dw * 4 / 3 && d.height <= dh * 4 / 3) return nullptr;
    const int w = std::max(1, static_cast<int>(std::lround(dw))), h = std::max(1, static_cast<int>(std::lround(dh)));
    for (auto& s : d.sized)
      if (s.width == w && s.height == h) return s.surface;
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(copy);
      return nullptr;
    }
    cairo_t* c = cairo_create(copy);
    cairo_scale(c, w / d.width, h / d.height);
    if (d.svg) {
      RsvgRectangle viewport{0, 0, d.width, d.height};
      rsvg_handle_render_document(d.svg, c, &viewport, nullptr);
    } else {
      cairo_set_source_surface(c, d.surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
      cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
      cairo_paint(c);
    }
    cairo_destroy(c);
    cairo_surface_flush(copy);
    if (d.sized.size() >= Decoded::kSizes) {
      cairo_surface_destroy(d.sized.front().surface);
      d.sized.erase(d.sized.begin());
    }
    d.sized.push_back({w, h, copy});
    return copy;
  }

  void drawImage(cairo_t* cr, const DisplayItem& item) {
    if (!item.image || item.rect.isEmpty()) return;
    if (item.image->path().empty() && !item.image->pixels()) return;
    Decoded* d = item.image->pixels() ? decodePixels(*item.image) : decode(item.image->path());
    if ((!d->svg && !d->surface) || d->width <= 0 || d->height <= 0) return;
    if (item.tinted) {
      // The group that takes the shape is sized by the clip: bounded to the image's pixels,
      // rounded out to whole device pixels so that the clip itself changes none, it is not a
      // screen-sized surface per icon.
      double xs[4] = {item.rect.minX(), item.rect.maxX(), item.rect.minX(), item.rect.maxX()};
      double ys[4] = {item.rect.minY(), item.rect.minY(), item.rect.maxY(), item.rect.maxY()};
      for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
      const double x0 = std::floor(*std::min_element(xs, xs + 4)) - 1, x1 = std::ceil(*std::max_element(xs, xs + 4)) + 1;
      const double y0 = std::floor(*std::min_element(ys, ys + 4)) - 1, y1 = std::ceil(*std::max_element(ys, ys + 4)) + 1;
      cairo_matrix_t userToDevice;
      cairo_get_matrix(cr, &userToDevice);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
      cairo_clip(cr);
      cairo_set_matrix(cr, &userToDevice);
      cairo_push_group(cr);
    }
    cairo_save(cr);
    cairo_rectangle(cr, item.rect.x(), item.rect.y(), item.rect.width(), item.rect.height());
    cairo_clip(cr);
    if (cairo_surface_t* copy = sizedCopy(cr, item, *d)) {
      // Nearly one to one: the bilinear filter over the copy's own pixels.
      cairo_translate(cr, item.rect.x(), item.rect.y());
      cairo_scale(cr, item.rect.width() / cairo_image_surface_get_width(copy),
                  item.rect.height() / cairo_image_surface_get_height(copy));
      cairo_set_source_surface(cr, copy, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint(cr);
    } else if (d->svg) {
      RsvgRectangle viewport{item.rect.x(), item.rect.y(), item.rect.width(), item.rect.height()};
      // The document keeps its aspect inside the viewport; stretch it to fill like a bitmap.
      cairo_translate(cr, item.rect.x(), item.rect.y());
      cairo_scale(cr, item.rect.width() / d->width, item.rect.height() / d->height);
      viewport = {0, 0, d->width, d->height};
      rsvg_handle_render_document(d->svg, cr, &viewport, nullptr);
    } else {
      cairo_translate(cr, item.rect.x(), item.rect.y());
      cairo_scale(cr, item.rect.width() / d->width, item.rect.height() / d->height);
      cairo_set_source_surface(cr, d->surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      // A small picture scaled up (a creative, a video frame) keeps its colour to its edges.
      if (item.image->pixels()) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint(cr);
    }
    cairo_restore(cr);
    if (item.tinted) {
      cairo_pattern_t* shape = cairo_pop_group(cr);
      setColor(cr, item.color);
      cairo_mask(cr, shape);
      cairo_pattern_destroy(shape);
      cairo_restore(cr);
    }
  }

  // Layouts of the texts drawn lately, by text, font, width, lines and alignment: a text that
  // moves (a running title) is drawn anew every frame, and shaping it is the dear part. They
  // belong to `textContext`. Bounded: dropped when full.
  PangoContext* textContext = nullptr;
  std::map<std::string, PangoLayout*> layouts;
  void dropLayouts() {
    for (auto& [key, layout] : layouts) g_object_unref(layout);
    layouts.clear();
  }
  // Single lines were already fitted by the toolkit; the width only bounds wrapping/ellipsis.
  static double layoutWidth(const DisplayItem& item) {
    return item.lines == 1 ? item.rect.width() + 0.5 : item.rect.width();
  }
  static std::string layoutKey(const DisplayItem& item) {
    const double width = layoutWidth(item);
    std::string key;
    const int weight = static_cast<int>(item.font.weight), align = static_cast<int>(item.alignment);
    for (const void* part : {static_cast<const void*>(&item.font.size), static_cast<const void*>(&width)})
      key.append(static_cast<const char*>(part), sizeof(double));
    for (const int* part : {&weight, &align, &item.lines}) key.append(reinterpret_cast<const char*>(part), sizeof(int));
    key += item.text;
    return key;
  }
  PangoLayout* layoutFor(const DisplayItem& item) {
    if (!textContext) {
      textContext = pango_font_map_create_context(fontMap);
      detail::configureContext(textContext);
    }
    const double width = layoutWidth(item);
    std::string key = layoutKey(item);
    if (auto it = layouts.find(key); it != layouts.end()) return it->second;
    if (layouts.size() >= 256) dropLayouts();
    PangoLayout* layout = detail::makeLayout(textContext, item.text, item.font, width, item.lines, item.alignment);
    if (item.lines == 1) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    layouts.emplace(std::move(key), layout);
    return layout;
  }

  // The text in its box grown by a point (what a text draws), on `cr` as it is set.
  void showText(cairo_t* cr, const DisplayItem& item) {
    PangoLayout* layout = layoutFor(item);
    cairo_save(cr);
    cairo_rectangle(cr, item.rect.x() - 1, item.rect.y() - 1, item.rect.width() + 2, item.rect.height() + 2);
    cairo_clip(cr);
    cairo_move_to(cr, item.rect.x(), item.rect.y());
    setColor(cr, item.color);
    // The layout stays in user space (the context's identity matrix, as the measurer's) rather
    // than taking the drawing transform: pango shapes at the size in points either way, so the
    // glyph positions are the same, and the fonts and metrics the measurer already loaded serve
    // the frame instead of a second set matched at the pixel scale. Cairo rasterizes the glyphs
    // for the drawing transform, with the surface's font options merged, as before.
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }

  // Surfaces made once and drawn again frame after frame, by a key of what they hold: the one
  // drawn longest ago goes when there are too many, and those not drawn for a while go.
  struct KeptSurfaces {
    struct Entry {
      cairo_surface_t* surface = nullptr;
      std::uint64_t lastDraw = 0;
      ~Entry() {
        if (surface) cairo_surface_destroy(surface);
      }
    };
    std::map<std::string, std::unique_ptr<Entry>> entries;
    std::size_t capacity = 0;

    // The surface under `key`, made by `make` when missing; drawn in draw `now`.
    cairo_surface_t* get(const std::string& key, std::uint64_t now, const std::function<cairo_surface_t*()>& make) {
      auto& slot = entries[key];
      if (!slot) {
        if (entries.size() > capacity) {
          auto oldest = entries.end();
          for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second && (oldest == entries.end() || it->second->lastDraw < oldest->second->lastDraw)) oldest = it;
          if (oldest != entries.end()) entries.erase(oldest);
        }
        slot = std::make_unique<Entry>();
        slot->surface = make();
      }
      slot->lastDraw = now;
      return slot->surface;
    }
    void dropUnusedSince(std::uint64_t draw) {
      for (auto it = entries.begin(); it != entries.end();)
        it = it->second->lastDraw < draw ? entries.erase(it) : std::next(it);
    }
  };
  std::uint64_t draws = 0;
  // Kept surfaces not drawn in this many draws go.
  static constexpr std::uint64_t kKeptDraws = 600;
  static constexpr double kMaxRasterPixels = 1 << 20;

  // Rasters of the texts that keep them (a running title, moved every frame): the text in its
  // box grown by a point, drawn once per text, font, box size, colour and scale, and copied to
  // the item's place in whole device pixels each frame.
  KeptSurfaces textRasters{{}, 32};
  std::size_t textRastersMade = 0;

  // The raster of the item's text under the device matrix `m` (upright: scaled, not turned).
  cairo_surface_t* textRaster(const DisplayItem& item, const cairo_matrix_t& m) {
    std::string key = layoutKey(item);
    for (double v : {item.rect.height(), m.xx, m.yy, item.color.r, item.color.g, item.color.b, item.color.a})
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
    return textRasters.get(key, draws, [&] {
      const int w = static_cast<int>(std::ceil((item.rect.width() + 2) * m.xx)) + 1;
      const int h = static_cast<int>(std::ceil((item.rect.height() + 2) * m.yy)) + 1;
      cairo_surface_t* raster = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* c = cairo_create(raster);
      // The box's corner (a point out from the text's rect) at the raster's origin.
      cairo_scale(c, m.xx, m.yy);
      cairo_translate(c, 1 - item.rect.x(), 1 - item.rect.y());
      showText(c, item);
      cairo_destroy(c);
      cairo_surface_flush(raster);
      ++textRastersMade;
      return raster;
    });
  }

  // Draws `src` (placed at device pixel (sx, sy)) onto the frame with `op`, through `mask` (A8
  // at (mx, my)) when one is given, straight through pixman: only when the target is the frame
  // itself, the matrix is the identity and the clip is whole-pixel rectangles; false leaves the
  // drawing to cairo. A running title's frames draw this way: for a box this small, cairo's
  // general compositor (its clip and extents work) costs several times the pixels' own.
  bool compositeDirect(cairo_t* cr, cairo_surface_t* src, int sx, int sy, cairo_surface_t* mask, int mx, int my,
                       pixman_op_t op) const {
    if (cairo_get_group_target(cr) != surface || cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) return false;
    if (cairo_image_surface_get_format(src) != CAIRO_FORMAT_ARGB32) return false;
    if (mask && cairo_image_surface_get_format(mask) != CAIRO_FORMAT_A8) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != 0 || m.y0 != 0) return false;
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    const bool whole = clip->status == CAIRO_STATUS_SUCCESS &&
                       std::all_of(clip->rectangles, clip->rectangles + clip->num_rectangles, [](const cairo_rectangle_t& r) {
                         return r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                                r.height == std::floor(r.height);
                       });
    const int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
    // SOURCE replaces every clipped pixel, also those the source does not reach: only a source
    // over all of the clip is drawn here.
    const bool covered =
        whole && (op != PIXMAN_OP_SRC ||
                  std::all_of(clip->rectangles, clip->rectangles + clip->num_rectangles, [&](const cairo_rectangle_t& r) {
                    return r.x >= sx && r.y >= sy && r.x + r.width <= sx + sw && r.y + r.height <= sy + sh;
                  }));
    if (!covered) {
      cairo_rectangle_list_destroy(clip);
      return false;
    }
    const int fw = cairo_image_surface_get_width(surface), fh = cairo_image_surface_get_height(surface);
    cairo_surface_flush(surface);
    pixman_image_t* to = pixmanOver(surface, PIXMAN_a8r8g8b8);
    pixman_image_t* from = pixmanOver(src, PIXMAN_a8r8g8b8);
    pixman_image_t* through = mask ? pixmanOver(mask, PIXMAN_a8) : nullptr;
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      // The clip, within the frame and the source (and the mask: outside it nothing shows).
      int x0 = std::max({static_cast<int>(r.x), 0, sx}), y0 = std::max({static_cast<int>(r.y), 0, sy});
      int x1 = std::min({static_cast<int>(r.x + r.width), fw, sx + sw});
      int y1 = std::min({static_cast<int>(r.y + r.height), fh, sy + sh});
      if (mask) {
        x0 = std::max(x0, mx), y0 = std::max(y0, my);
        x1 = std::min(x1, mx + cairo_image_surface_get_width(mask));
        y1 = std::min(y1, my + cairo_image_surface_get_height(mask));
      }
      if (x1 <= x0 || y1 <= y0) continue;
      pixman_image_composite32(op, from, through, to, x0 - sx, y0 - sy, x0 - mx, y0 - my, x0, y0, x1 - x0, y1 - y0);
      cairo_surface_mark_dirty_rectangle(surface, x0, y0, x1 - x0, y1 - y0);
    }
    if (through) pixman_image_unref(through);
    pixman_image_unref(from);
    pixman_image_unref(to);
    cairo_rectangle_list_destroy(clip);
    return true;
  }

  void drawText(cairo_t* cr, const DisplayItem& item) {
    if (item.rect.width() <= 0) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Upright (scaled, not turned) and of a bounded size: a long page of text sliding in is
    // drawn as it is.
    const double pixels = (item.rect.width() + 2) * m.xx * (item.rect.height() + 2) * m.yy;
    if (item.keepsRaster && m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0 && pixels <= kMaxRasterPixels) {
      cairo_surface_t* raster = textRaster(item, m);
      double x = item.rect.x() - 1, y = item.rect.y() - 1;
      cairo_user_to_device(cr, &x, &y);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      const int rx = static_cast<int>(std::lround(x)), ry = static_cast<int>(std::lround(y));
      if (compositeDirect(cr, raster, rx, ry, fadeMask.surface, fadeMask.x, fadeMask.y, PIXMAN_OP_OVER)) {
        cairo_restore(cr);
        return;
      }
      cairo_set_source_surface(cr, raster, rx, ry);
      if (fadeMask.surface) {
        cairo_mask_surface(cr, fadeMask.surface, fadeMask.x, fadeMask.y);
      } else {
        cairo_paint(cr);
      }
      cairo_restore(cr);
      return;
    }
    showText(cr, item);
  }

  // The kept mask of the faded group whose texts are drawn through it one by one (see
  // drawsThroughMask); none outside such a group.
  struct FadeMask {
    cairo_surface_t* surface = nullptr;
    int x = 0, y = 0;
    // The group's clips are in the mask (it covers nothing outside them): they are not set on
    // the frame, so the texts are drawn under whole-pixel clips only.
    bool clipsInMask = false;
  } fadeMask;

  // The device boxes of the clips of the group between `begin` and `end` when they all come
  // before its first text, each an upright rectangle (so each holds every text): such clips can
  // go into the group's mask. None otherwise.
  std::optional<std::vector<PixelBox>> leadingClips(const DisplayList& list, std::size_t begin, std::size_t end) const {
    std::vector<PixelBox> clips;
    bool text = false;
    for (std::size_t i = begin + 1; i < end; ++i) {
      const DisplayItem& item = list.items[i];
      if (item.kind == Kind::Text) text = true;
      if (item.kind != Kind::PushClip) continue;
      const Transform& t = item.transform;
      if (text || !item.path.isEmpty() || (item.radius > 0 && item.corners != 0) || t.b != 0 || t.c != 0 || t.a <= 0 ||
          t.d <= 0)
        return std::nullopt;
      PixelBox box;
      box.add((t.a * item.rect.minX() + t.tx) * scale, (t.d * item.rect.minY() + t.ty) * scale);
      box.add((t.a * item.rect.maxX() + t.tx) * scale, (t.d * item.rect.maxY() + t.ty) * scale);
      clips.push_back(box);
    }
    return clips;
  }

  // Whether each item between a faded group's start at `begin` and its end at `end` is a clip
  // or a text drawn from its kept raster, and no two texts share a pixel: the group then looks
  // the same drawn text by text through its mask, without a surface of its own to draw into
  // and mask again (a running title is such a group, drawn every frame).
  bool drawsThroughMask(const DisplayList& list, const std::vector<PixelBox>& boxes, std::size_t begin,
                        std::size_t end) const {
    std::vector<const PixelBox*> texts;
    for (std::size_t i = begin + 1; i < end; ++i) {
      const DisplayItem& item = list.items[i];
      if (item.kind == Kind::PushClip || item.kind == Kind::PopClip) continue;
      if (item.kind != Kind::Text || !item.keepsRaster || item.rect.width() <= 0) return false;
      const Transform& t = item.transform;
      if (t.b != 0 || t.c != 0 || t.a <= 0 || t.d <= 0) return false;
      if ((item.rect.width() + 2) * t.a * scale * (item.rect.height() + 2) * t.d * scale > kMaxRasterPixels) return false;
      const PixelBox& box = boxes[i];
      for (const PixelBox* other : texts)
        if (box.x0 < other->x1 && other->x0 < box.x1 && box.y0 < other->y1 && other->y0 < box.y1) return false;
      texts.push_back(&box);
    }
    return true;
  }

  // Blurs what the target holds below the item's box (three box-blur passes approach a
  // Gaussian), puts it back inside the item's shape, and lays the tint over it.
  // `key` (0: none) names the blur's copy kept from an earlier frame; `whole` says that all the
  // pixels below its box were drawn in this pass, so a copy made now may be kept.
  void drawBlur(cairo_t* cr, const DisplayItem& item, std::uint64_t key, bool whole) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
    // Only a blur drawn on the frame itself is kept: a group's surface is sized by its clip.
    if (target != surface) key = 0;
    cairo_surface_flush(target);
    double offX = 0, offY = 0;
    cairo_surface_get_device_offset(target, &offX, &offY);
    int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    Rect box = item.screenRect();
    int x0 = std::max(0, static_cast<int>(std::floor(box.minX() * scale + offX)));
    int y0 = std::max(0, static_cast<int>(std::floor(box.minY() * scale + offY)));
    int x1 = std::min(tw, static_cast<int>(std::ceil(box.maxX() * scale + offX)));
    int y1 = std::min(th, static_cast<int>(std::ceil(box.maxY() * scale + offY)));
    const BlurCopy* kept = key != 0 && keeps(key) ? blurCopies[key].get() : nullptr;
    if (kept || (x1 > x0 && y1 > y0)) {
      cairo_surface_t* copy = nullptr;
      if (kept) {
        copy = cairo_surface_reference(kept->surface);
        x0 = kept->x, y0 = kept->y;
      } else {
        int w = x1 - x0, h = y1 - y0;
        copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        unsigned char* dst = cairo_image_surface_get_data(copy);
        int dstStride = cairo_image_surface_get_stride(copy);
        const unsigned char* src = cairo_image_surface_get_data(target);
        int srcStride = cairo_image_surface_get_stride(target);
        for (int y = 0; y < h; ++y) std::memcpy(dst + y * dstStride, src + (y0 + y) * srcStride + x0 * 4, static_cast<std::size_t>(w) * 4);
        int radius = std::max(1, static_cast<int>(std::lround(item.blur * scale / 3)));
        for (int pass = 0; pass < 3; ++pass) {
          boxBlur(dst, w, h, dstStride, radius, true);
          boxBlur(dst, w, h, dstStride, radius, false);
        }
        cairo_surface_mark_dirty(copy);
        if (key != 0 && whole) {
          auto entry = std::make_unique<BlurCopy>();
          entry->surface = cairo_surface_reference(copy);
          entry->x = x0, entry->y = y0;
          entry->background = background;
          blurCopies[key] = std::move(entry);
        }
      }
      cairo_save(cr);
      applyTransform(cr, item.transform);
      shapeOf(cr, item);
      cairo_clip(cr);
      cairo_identity_matrix(cr);
      cairo_set_source_surface(cr, copy, x0 - offX, y0 - offY);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(copy);
    }
    applyTransform(cr, item.transform);
    shapeOf(cr, item);
    setColor(cr, item.color);
    cairo_fill(cr);
  }

  // One running-sum box blur along rows (horizontal) or columns, edges repeated.
  static void boxBlur(unsigned char* data, int w, int h, int stride, int radius, bool horizontal) {
    int lines = horizontal ? h : w, length = horizontal ? w : h;
    std::vector<unsigned char> line(static_cast<std::size_t>(length) * 4);
    double span = 2.0 * radius + 1;
    for (int l = 0; l < lines; ++l) {
      auto at = [&](int i) { return horizontal ? data + l * stride + i * 4 : data + i * stride + l * 4; };
      for (int i = 0; i < length; ++i) std::memcpy(&line[static_cast<std::size_t>(i) * 4], at(i), 4);
      int sum[4] = {0, 0, 0, 0};
      for (int k = -radius; k <= radius; ++k) {
        int i = std::clamp(k, 0, length - 1);
        for (int c = 0; c < 4; ++c) sum[c] += line[static_cast<std::size_t>(i) * 4 + c];
      }
      for (int i = 0; i < length; ++i) {
        unsigned char* p = at(i);
        for (int c = 0; c < 4; ++c) p[c] = static_cast<unsigned char>(std::lround(sum[c] / span));
        int out = std::clamp(i - radius, 0, length - 1), in = std::clamp(i + radius + 1, 0, length - 1);
        for (int c = 0; c < 4; ++c)
          sum[c] += line[static_cast<std::size_t>(in) * 4 + c] - line[static_cast<std::size_t>(out) * 4 + c];
      }
    }
  }

  void drawShadow(cairo_t* cr, const DisplayItem& item) {
    // A soft edge from a few widening, fading copies of the shape.
    const int steps = 4;
    cairo_save(cr);
    cairo_translate(cr, item.offset.width, item.offset.height);
    for (int i = steps; i >= 0; --i) {
      double spread = item.blur * i / steps;
      DisplayItem grown = item;
      grown.rect = item.rect.insetBy(-spread, -spread);
      grown.radius = item.radius + spread;
      shapeOf(cr, item.path.isEmpty() ? grown : item);
      setColor(cr, item.color.withAlpha(item.color.a / (steps + 1)));
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }

  // The alpha of faded groups' gradients, drawn once per geometry and stops and kept: a running
  // title is faded through the same mask every frame.
  KeptSurfaces masks{{}, 16};

  // The kept mask of the item's gradient under the device matrix `m` (upright), with its
  // origin at whole device pixels (x, y); none when too big to keep.
  cairo_surface_t* keptMask(const DisplayItem& item, const cairo_matrix_t& m, int& x, int& y,
                            const std::vector<PixelBox>& clips = {}) {
    const Rect& r = item.rect;
    const double x0 = m.xx * r.minX() + m.x0, y0 = m.yy * r.minY() + m.y0;
    const double x1 = m.xx * r.maxX() + m.x0, y1 = m.yy * r.maxY() + m.y0;
    x = static_cast<int>(std::floor(x0)), y = static_cast<int>(std::floor(y0));
    const int w = static_cast<int>(std::ceil(x1)) - x, h = static_cast<int>(std::ceil(y1)) - y;
    if (w <= 0 || h <= 0 || static_cast<double>(w) * h > kMaxRasterPixels) return nullptr;
    std::string key;
    auto put = [&key](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (double v : {x0 - x, y0 - y, x1 - x, y1 - y, item.start.x, item.start.y, item.end.x, item.end.y, item.alpha})
      put(v);
    for (const Color& c : item.colors) put(c.a);
    for (double l : item.locations) put(l);
    for (const PixelBox& b : clips)
      for (double v : {b.x0 - x, b.y0 - y, b.x1 - x, b.y1 - y}) put(v);
    return masks.get(key, draws, [&] {
      cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      cairo_t* c = cairo_create(mask);
      for (const PixelBox& b : clips) {
        cairo_rectangle(c, b.x0 - x, b.y0 - y, b.x1 - b.x0, b.y1 - b.y0);
        cairo_clip(c);
      }
      cairo_matrix_t at = m;
      at.x0 -= x, at.y0 -= y;
      cairo_set_matrix(c, &at);
      paintGradientAlpha(c, item);
      cairo_destroy(c);
      cairo_surface_flush(mask);
      return mask;
    });
  }

  // The item's gradient with its colours' alpha times the item's, over the item's rect, with the
  // rect as the clip of `cr`.
  static cairo_pattern_t* clipToGradient(cairo_t* cr, const DisplayItem& item) {
    const Rect& r = item.rect;
    cairo_pattern_t* p = cairo_pattern_create_linear(r.x() + item.start.x * r.width(), r.y() + item.start.y * r.height(),
                                                     r.x() + item.end.x * r.width(), r.y() + item.end.y * r.height());
    addStops(p, item, item.alpha);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr);
    return p;
  }

  // The gradient's alpha (times the item's) inside its rect, painted with `cr` as it is set.
  static void paintGradientAlpha(cairo_t* cr, const DisplayItem& item) {
    cairo_pattern_t* p = clipToGradient(cr, item);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
  }

  // Paints the source through the alpha of the item's gradient (times its alpha), inside its
  // rect only.
  void maskWithGradient(cairo_t* cr, const DisplayItem& item) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    int x = 0, y = 0;
    if (m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
      if (cairo_surface_t* mask = keptMask(item, m, x, y)) {
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, mask, x, y);
        return;
      }
    }
    cairo_pattern_t* p = clipToGradient(cr, item);
    cairo_mask(cr, p);
    cairo_pattern_destroy(p);
  }

  // The item's colours at its locations (evenly spread without them), alpha times `alpha`.
  static void addStops(cairo_pattern_t* p, const DisplayItem& item, double alpha) {
    std::size_t n = item.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
      double at = i < item.locations.size() ? item.locations[i] : (n == 1 ? 0.0 : static_cast<double>(i) / (n - 1));
      const Color& c = item.colors[i];
      cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, c.a * alpha);
    }
  }

  void drawGradient(cairo_t* cr, const DisplayItem& item) {
    const Rect& r = item.rect;
    cairo_pattern_t* p = cairo_pattern_create_linear(r.x() + item.start.x * r.width(), r.y() + item.start.y * r.height(),
                                                     r.x() + item.end.x * r.width(), r.y() + item.end.y * r.height());
    addStops(p, item, 1);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
};

CairoRenderer::CairoRenderer(double scale) : impl_(std::make_unique<Impl>()) {
  impl_->scale = scale > 0 ? scale : 1;
  impl_->fontMap = detail::sharedFontMap();
}

CairoRenderer::~CairoRenderer() = default;
CairoRenderer::CairoRenderer(CairoRenderer&&) noexcept = default;
CairoRenderer& CairoRenderer::operator=(CairoRenderer&&) noexcept = default;

double CairoRenderer::scale() const { return impl_->scale; }
void CairoRenderer::setBackground(Color c) { impl_->background = c; }

void CairoRenderer::render(const DisplayList& list) {
  auto& im = *impl_;
  Drawn now = describe(list, im.scale);
  im.pending.clear();
  im.draw(list, now, nullptr);
  im.drawn = std::move(now);
  im.redrawn = {{0, 0, pixelWidth(), pixelHeight()}};
}

const std::vector<PixelRect>& CairoRenderer::lastRedrawn() const { return impl_->redrawn; }

struct SlidingFrames::Impl {
  // The renderer's surface and what each frame is made of, each held here.
  cairo_surface_t* frame = nullptr;
  cairo_surface_t* backdrop = nullptr;
  cairo_surface_t* mask = nullptr;
  // What the list draws over the group in its box (a sheet's dim), on clear pixels from the
  // box's corner; none when nothing lies over it.
  cairo_surface_t* over = nullptr;
  PixelRect box;
  int maskX = 0, maskY = 0;
  struct Text {
    cairo_surface_t* raster = nullptr;
    double x = 0, y = 0;  // the raster's corner in device pixels, as the list had it
  };
  std::vector<Text> texts;

  ~Impl() {
    for (const Text& t : texts) cairo_surface_destroy(t.raster);
    for (cairo_surface_t* s : {frame, backdrop, mask, over})
      if (s) cairo_surface_destroy(s);
  }
};

SlidingFrames::SlidingFrames(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SlidingFrames::~SlidingFrames() = default;
PixelRect SlidingFrames::box() const { return impl_->box; }

void SlidingFrames::draw(double dx, double dy) {
  auto& im = *impl_;
  const PixelRect& b = im.box;
  cairo_surface_flush(im.frame);
  pixman_image_t* to = pixmanOver(im.frame, PIXMAN_a8r8g8b8);
  pixman_image_t* under = pixmanOver(im.backdrop, PIXMAN_a8r8g8b8);
  pixman_image_t* through = im.mask ? pixmanOver(im.mask, PIXMAN_a8) : nullptr;
  // What lies under the group, then each text through the fade, all inside the box.
  pixman_image_composite32(PIXMAN_OP_SRC, under, nullptr, to, 0, 0, 0, 0, b.x, b.y, b.width, b.height);
  for (const auto& t : im.texts) {
    const int x = static_cast<int>(std::lround(t.x + dx)), y = static_cast<int>(std::lround(t.y + dy));
    int x0 = std::max(b.x, x), y0 = std::max(b.y, y);
    int x1 = std::min(b.x + b.width, x + cairo_image_surface_get_width(t.raster));
    int y1 = std::min(b.y + b.height, y + cairo_image_surface_get_height(t.raster));
    if (im.mask) {
      x0 = std::max(x0, im.maskX), y0 = std::max(y0, im.maskY);
      x1 = std::min(x1, im.maskX + cairo_image_surface_get_width(im.mask));
      y1 = std::min(y1, im.maskY + cairo_image_surface_get_height(im.mask));
    }
    if (x1 <= x0 || y1 <= y0) continue;
    pixman_image_t* from = pixmanOver(t.raster, PIXMAN_a8r8g8b8);
    pixman_image_composite32(PIXMAN_OP_OVER, from, through, to, x0 - x, y0 - y, x0 - im.maskX, y0 - im.maskY, x0, y0,
                             x1 - x0, y1 - y0);
    pixman_image_unref(from);
  }
  if (im.over) {
    // What lies over the group, composed once, goes over the frame as the list drew it there.
    pixman_image_t* over = pixmanOver(im.over, PIXMAN_a8r8g8b8);
    pixman_image_composite32(PIXMAN_OP_OVER, over, nullptr, to, 0, 0, 0, 0, b.x, b.y, b.width, b.height);
    pixman_image_unref(over);
  }
  if (through) pixman_image_unref(through);
  pixman_image_unref(under);
  pixman_image_unref(to);
  cairo_surface_mark_dirty_rectangle(im.frame, b.x, b.y, b.width, b.height);
}

std::unique_ptr<SlidingFrames> CairoRenderer::slidingFrames(const DisplayList& list, std::size_t begin, std::size_t end) {
  auto& im = *impl_;
  if (!im.surface || !im.drawn || im.drawn->kinds.size() != list.items.size() || begin >= end || end > list.items.size())
    return nullptr;
  const Drawn& d = *im.drawn;
  // The group open around the items.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t group = none;
  long depth = 0;
  for (std::size_t i = begin; i-- > 0 && group == none;) {
    const Kind k = d.kinds[i];
    if (k == Kind::PopClip || k == Kind::PopGroup) {
      ++depth;
    } else if (k == Kind::PushClip || k == Kind::PushGroup) {
      if (depth > 0) {
        --depth;
      } else if (k == Kind::PushGroup) {
        group = i;
      }
    }
  }
  if (group == none || !fadeGroup(d, group) || group >= d.blurKeys.size() || d.blurKeys[group] == 0) return nullptr;
  const Impl::BlurCopy* under = im.backdrop(d.blurKeys[group]);
  if (!under) return nullptr;
  std::size_t groupEnd = group;
  depth = 0;
  for (; groupEnd < d.kinds.size(); ++groupEnd) {
    const Kind k = d.kinds[groupEnd];
    if (k == Kind::PushClip || k == Kind::PushGroup) ++depth;
    if ((k == Kind::PopClip || k == Kind::PopGroup) && --depth == 0) break;
  }
  if (groupEnd >= d.kinds.size() || !im.drawsThroughMask(list, d.boxes, group, groupEnd)) return nullptr;
  const DisplayItem& fade = list.items[group];
  if (fade.colors.empty()) return nullptr;
  // Nothing in the group but clips and these texts.
  for (std::size_t i = group + 1; i < groupEnd; ++i)
    if ((i < begin || i >= end) && d.kinds[i] != Kind::PushClip && d.kinds[i] != Kind::PopClip) return nullptr;
  auto frames = std::make_unique<SlidingFrames::Impl>();
  const int cw = cairo_image_surface_get_width(under->surface), ch = cairo_image_surface_get_height(under->surface);
  const int bx0 = std::max(0, under->x), by0 = std::max(0, under->y);
  const int bx1 = std::min(pixelWidth(), under->x + cw), by1 = std::min(pixelHeight(), under->y + ch);
  // The backdrop covers the box from its own corner.
  if (bx1 <= bx0 || by1 <= by0 || bx0 != under->x || by0 != under->y) return nullptr;
  frames->box = {bx0, by0, bx1 - bx0, by1 - by0};
  // What the list draws after the group in its box lies over every frame the same: it is drawn
  // once on clear pixels and laid over each frame. Drawn over the frame in turn or laid over it
  // at once, items that only add paint over what is there give the same pixels; a blur reads
  // what lies under it, so none may reach the box.
  PixelBox box;
  box.add(bx0, by0);
  box.add(bx1, by1);
  bool covered = false;
  for (std::size_t i = groupEnd + 1; i < d.kinds.size(); ++i) {
    const Kind k = d.kinds[i];
    if (k == Kind::PushClip || k == Kind::PopClip || k == Kind::PushGroup || k == Kind::PopGroup) continue;
    if (!d.items[i].unbounded && !intersects(d.items[i], box)) continue;
    if (k == Kind::Blur) return nullptr;
    covered = true;
  }
  auto device = [&](const Transform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, im.scale * t.a, im.scale * t.b, im.scale * t.c, im.scale * t.d, im.scale * t.tx,
                      im.scale * t.ty);
    return m;
  };
  const cairo_matrix_t fm = device(fade.transform);
  if (fm.xy != 0 || fm.yx != 0 || fm.xx <= 0 || fm.yy <= 0) return nullptr;
  const auto clips = im.leadingClips(list, group, groupEnd);
  if (!clips) return nullptr;
  cairo_surface_t* mask = im.keptMask(fade, fm, frames->maskX, frames->maskY, *clips);
  if (!mask) return nullptr;
  frames->mask = cairo_surface_reference(mask);
  for (std::size_t i = begin; i < end; ++i) {
    if (d.kinds[i] != Kind::Text) continue;
    const DisplayItem& item = list.items[i];
    const cairo_matrix_t m = device(item.transform);
    cairo_surface_t* raster = im.textRaster(item, m);
    if (!raster || cairo_surface_status(raster) != CAIRO_STATUS_SUCCESS) return nullptr;
    double x = item.rect.x() - 1, y = item.rect.y() - 1;
    cairo_matrix_transform_point(&m, &x, &y);
    frames->texts.push_back({cairo_surface_reference(raster), x, y});
  }
  if (frames->texts.empty()) return nullptr;
  if (covered) {
    cairo_surface_t* over = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bx1 - bx0, by1 - by0);
    if (cairo_surface_status(over) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(over);
      return nullptr;
    }
    // Frame pixels, from the box's corner.
    cairo_surface_set_device_offset(over, -bx0, -by0);
    cairo_t* cr = cairo_create(over);
    cairo_rectangle(cr, bx0, by0, bx1 - bx0, by1 - by0);
    cairo_clip(cr);
    const std::vector<PixelRect> only{frames->box};
    im.drawItems(cr, list, d, &only, groupEnd + 1, false);
    cairo_destroy(cr);
    cairo_surface_flush(over);
    cairo_surface_set_device_offset(over, 0, 0);
    frames->over = over;
  }
  frames->frame = cairo_surface_reference(im.surface);
  frames->backdrop = cairo_surface_reference(under->surface);
  return std::unique_ptr<SlidingFrames>(new SlidingFrames(std::move(frames)));
}

void CairoRenderer::invalidate(const PixelRect& box) {
  if (box.empty()) return;
  PixelBox b;
  b.add(box.x, box.y);
  b.add(box.x + box.width, box.y + box.height);
  impl_->pending.push_back(b);
}
std::size_t CairoRenderer::textRastersMade() const { return impl_->textRastersMade; }

PixelRect CairoRenderer::update(const DisplayList& list) {
  auto& im = *impl_;
  Drawn now = describe(list, im.scale);
  std::optional<Damage> damage;
  if (im.surface && im.drawn) damage = damageBetween(*im.drawn, now, [&im](std::uint64_t key) { return im.keeps(key); });
  if (damage) im.addPending(*damage);
  im.pending.clear();
  im.drawn = std::move(now);
  return im.redrawDamage(list, damage);
}

PixelRect CairoRenderer::update(const DisplayList& list, const std::vector<ListSplice>& splices) {
  auto& im = *impl_;
  if (!im.surface || !im.drawn || im.drawn->size.width != list.size.width ||
      im.drawn->size.height != list.size.height)
    return update(list);
  Drawn& d = *im.drawn;
  // The splices must lead from the list drawn to this one.
  std::size_t count = d.kinds.size(), last = 0;
  for (const auto& s : splices) {
    if (s.oldBegin < last || s.oldEnd < s.oldBegin || s.oldEnd > d.kinds.size() || s.newEnd < s.newBegin)
      return update(list);
    last = s.oldEnd;
    count = count - (s.oldEnd - s.oldBegin) + (s.newEnd - s.newBegin);
  }
  if (count != list.items.size()) return update(list);

  Damage damage;
  bool groupsMoved = false;
  // From the last splice back, so that the items before each are still where they were.
  for (auto it = splices.rbegin(); it != splices.rend(); ++it) {
    const ListSplice& s = *it;
    // The innermost clip and whether a group is open where the splice starts: the items before
    // it are the same in both lists.
    std::optional<PixelBox> clip;
    bool inGroup = false;
    long clips = 0, groups = 0;
    for (std::size_t i = s.oldBegin; i-- > 0 && (!clip || !inGroup);) {
      switch (d.kinds[i]) {
        case Kind::PopClip: ++clips; break;
        case Kind::PushClip:
          if (clips == 0 && !clip) clip = d.boxes[i];
          if (clips > 0) --clips;
          break;
        case Kind::PopGroup: ++groups; break;
        case Kind::PushGroup:
          if (groups == 0) {
            inGroup = true;
            // A masked group open around the splice clips it (when no clip inside it does).
            if (clips == 0 && !clip && fadeGroup(d, i)) clip = d.items[i];
          }
          if (groups > 0) --groups;
          break;
        default: break;
      }
    }
    groupsMoved = groupsMoved || inGroup;
    Drawn part = describeItems(list, s.newBegin, s.newEnd, im.scale, clip);
    const std::size_t oldCount = s.oldEnd - s.oldBegin, newCount = part.kinds.size();
    const auto from = static_cast<std::ptrdiff_t>(s.oldBegin), to = static_cast<std::ptrdiff_t>(s.oldEnd);
    if (oldCount == newCount && std::equal(part.kinds.begin(), part.kinds.end(), d.kinds.begin() + from)) {
      for (std::size_t k = 0; k < newCount; ++k) {
        if (d.hashes[s.oldBegin + k] == part.hashes[k]) continue;
        damage.add(d.boxes[s.oldBegin + k]);
        damage.add(part.boxes[k]);
      }
    } else {
      for (std::size_t i = s.oldBegin; i < s.oldEnd; ++i) damage.add(d.boxes[i]);
      for (const auto& b : part.boxes) damage.add(b);
    }
    auto replace = [from, to](auto& into, auto& with) {
      into.erase(into.begin() + from, into.begin() + to);
      into.insert(into.begin() + from, std::make_move_iterator(with.begin()), std::make_move_iterator(with.end()));
    };
    if (oldCount == newCount) {
      std::copy(part.hashes.begin(), part.hashes.end(), d.hashes.begin() + from);
      std::copy(part.items.begin(), part.items.end(), d.items.begin() + from);
      std::copy(part.groups.begin(), part.groups.end(), d.groups.begin() + from);
      std::copy(part.boxes.begin(), part.boxes.end(), d.boxes.begin() + from);
      std::copy(part.kinds.begin(), part.kinds.end(), d.kinds.begin() + from);
      if (!d.blurKeys.empty()) std::fill(d.blurKeys.begin() + from, d.blurKeys.begin() + to, 0);
    } else {
      replace(d.hashes, part.hashes);
      replace(d.items, part.items);
      replace(d.groups, part.groups);
      replace(d.boxes, part.boxes);
      replace(d.kinds, part.kinds);
      if (!d.blurKeys.empty()) {
        std::vector<std::uint64_t> none(newCount, 0);
        replace(d.blurKeys, none);
      }
    }
  }
  // A group around a splice takes a new box from what it now holds.
  if (groupsMoved) {
    d.groups = groupBoxes(d.kinds, d.items);
    for (std::size_t i = 0; i < d.kinds.size(); ++i)
      if (d.kinds[i] == Kind::PushGroup) d.boxes[i] = d.groups[i];
  }
  d.hasBlur = std::find(d.kinds.begin(), d.kinds.end(), Kind::Blur) != d.kinds.end();
  d.hasFade = false;
  for (std::size_t i = 0; i < d.kinds.size() && !d.hasFade; ++i) d.hasFade = fadeGroup(d, i);
  // A blur keeps its key unless a change reaches its box (or the groups it may sit in moved).
  keyBlurs(d, [&](std::size_t i) {
    return groupsMoved || d.blurKeys[i] == 0 || damage.meets(fadeGroup(d, i) ? d.items[i] : d.boxes[i]);
  });
  im.addPending(damage);
  const auto grown = overBlurs(d, damage, [&im](std::uint64_t key) { return im.keeps(key); });
  return im.redrawDamage(list, grown);
}

PixelRect CairoRenderer::Impl::redrawDamage(const DisplayList& list, const std::optional<Damage>& damage) {
  auto& im = *this;
  const int w = std::max(1, static_cast<int>(std::lround(list.size.width * im.scale)));
  const int h = std::max(1, static_cast<int>(std::lround(list.size.height * im.scale)));
  im.redrawn.clear();
  // A surface made anew (at first, or at a new size) is drawn whole.
  const bool fresh = !im.surface || cairo_image_surface_get_width(im.surface) != w ||
                     cairo_image_surface_get_height(im.surface) != h;
  if (!damage || fresh) {
    im.redrawn.push_back({0, 0, w, h});
  } else {
    for (const PixelBox& b : damage->boxes) {
      // Whole pixels, within the surface.
      const int x0 = std::clamp(static_cast<int>(std::floor(b.x0)), 0, w);
      const int y0 = std::clamp(static_cast<int>(std::floor(b.y0)), 0, h);
      const int x1 = std::clamp(static_cast<int>(std::ceil(b.x1)), 0, w);
      const int y1 = std::clamp(static_cast<int>(std::ceil(b.y1)), 0, h);
      const PixelRect r{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
      if (!r.empty()) im.redrawn.push_back(r);
    }
  }
  if (im.redrawn.empty()) return {};
  im.draw(list, *im.drawn, damage && !fresh ? &im.redrawn : nullptr);
  PixelBox joint;
  for (const PixelRect& r : im.redrawn) {
    joint.add(r.x, r.y);
    joint.add(r.x + r.width, r.y + r.height);
  }
  return {static_cast<int>(joint.x0), static_cast<int>(joint.y0), static_cast<int>(joint.x1 - joint.x0),
          static_cast<int>(joint.y1 - joint.y0)};
}

void CairoRenderer::Impl::draw(const DisplayList& list, const Drawn& d, const std::vector<PixelRect>* only) {
  auto& im = *this;
  int w = std::max(1, static_cast<int>(std::lround(list.size.width * im.scale)));
  int h = std::max(1, static_cast<int>(std::lround(list.size.height * im.scale)));
  if (!im.surface || cairo_image_surface_get_width(im.surface) != w || cairo_image_surface_get_height(im.surface) != h) {
    if (im.surface) cairo_surface_destroy(im.surface);
    im.surface = createFrameSurface(w, h);
    im.blurCopies.clear();
    im.backdrops.clear();
    only = nullptr;
  }
  ++im.draws;
  if (im.draws > kKeptDraws) {
    im.textRasters.dropUnusedSince(im.draws - kKeptDraws);
    im.masks.dropUnusedSince(im.draws - kKeptDraws);
  }
  im.fadeMask = {};
  cairo_t* cr = cairo_create(im.surface);
  // A partial redraw: everything is clipped to the changed boxes.
  if (only) {
    for (const PixelRect& r : *only) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
  }
  // A change wholly inside a faded group whose backdrop is kept is drawn from the group on,
  // over that copy: what lies under the group is not drawn again.
  std::size_t from = 0;
  const BlurCopy* under = nullptr;
  if (only && !d.blurKeys.empty()) {
    for (std::size_t i = 0; i < d.kinds.size() && !under; ++i) {
      if (d.blurKeys[i] == 0 || !fadeGroup(d, i)) continue;
      const BlurCopy* copy = im.backdrop(d.blurKeys[i]);
      if (!copy) continue;
      const int cw = cairo_image_surface_get_width(copy->surface), ch = cairo_image_surface_get_height(copy->surface);
      const bool inside = std::all_of(only->begin(), only->end(), [&](const PixelRect& r) {
        return r.x >= copy->x && r.y >= copy->y && r.x + r.width <= copy->x + cw && r.y + r.height <= copy->y + ch;
      });
      if (inside) from = i, under = copy;
    }
  }
  if (!under || !im.compositeDirect(cr, under->surface, under->x, under->y, nullptr, 0, 0, PIXMAN_OP_SRC)) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (under) {
      cairo_set_source_surface(cr, under->surface, under->x, under->y);
    } else {
      setColor(cr, im.background);
    }
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  im.drawItems(cr, list, d, only, from, true);
  cairo_destroy(cr);
  cairo_surface_flush(im.surface);
  // Copies of blurs and backdrops no longer on the frame go.
  for (auto* copies : {&im.blurCopies, &im.backdrops}) {
    for (auto it = copies->begin(); it != copies->end();) {
      const bool shown = std::find(d.blurKeys.begin(), d.blurKeys.end(), it->first) != d.blurKeys.end();
      it = shown ? std::next(it) : copies->erase(it);
    }
  }
  // A frame is drawn: the launch's library opens held back (plat/lazy_library.h) may go, and
  // the heap's launch reserve (plat/memory.h) ends.
  plat::releaseLibraryOpens();
  plat::endLaunchHeap();
}

void CairoRenderer::Impl::drawItems(cairo_t* cr, const DisplayList& list, const Drawn& d,
                                    const std::vector<PixelRect>* only, std::size_t from, bool onFrame) {
  auto& im = *this;
  const int w = std::max(1, static_cast<int>(std::lround(list.size.width * im.scale)));
  const int h = std::max(1, static_cast<int>(std::lround(list.size.height * im.scale)));
  im.fadeMask = {};
  // Items that cannot reach the boxes drawn are not drawn at all.
  Damage limit;
  if (only) {
    for (const PixelRect& r : *only) {
      PixelBox b;
      b.add(r.x, r.y);
      b.add(r.x + r.width, r.y + r.height);
      limit.boxes.push_back(b);
    }
  }
  auto skip = [&](std::size_t index) { return only && !limit.meets(d.items[index]); };
  // The index of the PopClip or PopGroup that closes the clip or group opened at `index`.
  auto endOf = [&](std::size_t index) {
    long depth = 0;
    std::size_t end = index;
    for (; end < list.items.size(); ++end) {
      const Kind k = d.kinds[end];
      if (k == Kind::PushClip || k == Kind::PushGroup) ++depth;
      if ((k == Kind::PopClip || k == Kind::PopGroup) && --depth == 0) break;
    }
    return end;
  };
  // Whether the pass draws every pixel of the box.
  auto drawsAllOf = [&](const PixelBox& box) {
    if (!only) return true;
    return std::any_of(only->begin(), only->end(), [&](const PixelRect& r) {
      return std::max(box.x0, 0.0) >= r.x && std::max(box.y0, 0.0) >= r.y &&
             std::min(box.x1, static_cast<double>(w)) <= r.x + r.width &&
             std::min(box.y1, static_cast<double>(h)) <= r.y + r.height;
    });
  };

  // The PushGroup items of the open groups.
  std::vector<const DisplayItem*> groups;

  for (std::size_t index = 0; index < list.items.size(); ++index) {
    const auto& item = list.items[index];
    if (index < from) {
      // Under the group drawn over its backdrop: only the clips that hold the group are set;
      // what ends before it is in the copy.
      if (item.kind == Kind::PushClip || item.kind == Kind::PushGroup) {
        if (const std::size_t end = endOf(index); end < from) {
          index = end;
          continue;
        }
      } else if (item.kind != Kind::PopClip && item.kind != Kind::PopGroup) {
        continue;
      }
    }
    switch (item.kind) {
      case Kind::Shadow:
      case Kind::Fill:
      case Kind::Stroke:
      case Kind::Gradient:
      case Kind::Image:
      case Kind::Text:
      case Kind::Blur:
        if (skip(index)) continue;
        break;
      case Kind::PushClip:
      case Kind::PushGroup:
        // A clip or a group away from the changed box draws nothing there: on past its end.
        if (only && !limit.meets(d.boxes[index])) {
          if (const std::size_t end = endOf(index); end < list.items.size()) {
            index = end;
            continue;
          }
        }
        break;
      default:
        break;
    }
    switch (item.kind) {
      case Kind::PushClip:
        cairo_save(cr);
        if (im.fadeMask.clipsInMask) break;
        im.applyTransform(cr, item.transform);
        shapeOf(cr, item);
        cairo_clip(cr);
        break;
      case Kind::PopClip:
        cairo_restore(cr);
        break;
      case Kind::PushGroup: {
        // The group's surface is sized by the clip: bounded, on whole device pixels, to what the
        // group draws, it is not the size of the screen (or the enclosing clip) for every faded
        // view. Nothing is drawn outside that box, so no pixel changes.
        const PixelBox& box = d.groups[index];
        // A faded group drawn over all of its box keeps what lies under it for the next change
        // inside it.
        if (const std::uint64_t key = onFrame && index < d.blurKeys.size() ? d.blurKeys[index] : 0;
            key != 0 && fadeGroup(d, index) && !im.backdrop(key) && drawsAllOf(d.items[index]))
          im.keepBackdrop(key, d.items[index]);
        cairo_save(cr);
        if (!box.unbounded) {
          cairo_identity_matrix(cr);
          if (box.any) {
            const double x0 = std::floor(box.x0) - 1, y0 = std::floor(box.y0) - 1;
            cairo_rectangle(cr, x0, y0, std::ceil(box.x1) + 1 - x0, std::ceil(box.y1) + 1 - y0);
          } else {
            cairo_rectangle(cr, 0, 0, 0, 0);
          }
          cairo_clip(cr);
        }
        if (!item.colors.empty() && !im.fadeMask.surface && im.drawsThroughMask(list, d.boxes, index, endOf(index))) {
          im.applyTransform(cr, item.transform);
          cairo_matrix_t m;
          cairo_get_matrix(cr, &m);
          int x = 0, y = 0;
          if (m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
            const auto clips = im.leadingClips(list, index, endOf(index));
            if (cairo_surface_t* mask = im.keptMask(item, m, x, y, clips ? *clips : std::vector<PixelBox>{})) {
              im.fadeMask = {mask, x, y, clips.has_value()};
              groups.push_back(nullptr);
              break;
            }
          }
        }
        cairo_push_group(cr);
        groups.push_back(&item);
        break;
      }
      case Kind::PopGroup: {
        if (groups.empty()) break;
        if (!groups.back()) {
          // Its texts went through the mask as they were drawn.
          groups.pop_back();
          im.fadeMask = {};
          cairo_restore(cr);
          break;
        }
        const DisplayItem& group = *groups.back();
        groups.pop_back();
        cairo_pop_group_to_source(cr);
        if (group.colors.empty()) {
          cairo_identity_matrix(cr);
          cairo_paint_with_alpha(cr, group.alpha);
        } else {
          im.applyTransform(cr, group.transform);
          im.maskWithGradient(cr, group);
        }
        cairo_restore(cr);
        break;
      }
      case Kind::Shadow:
        im.applyTransform(cr, item.transform);
        im.drawShadow(cr, item);
        break;
      case Kind::Fill:
        im.applyTransform(cr, item.transform);
        shapeOf(cr, item);
        setColor(cr, item.color);
        cairo_fill(cr);
        break;
      case Kind::Stroke:
        im.applyTransform(cr, item.transform);
        if (item.path.isEmpty()) {
          // Borders lie inside the bounds: stroke twice the width, clipped to the shape.
          cairo_save(cr);
          shapeOf(cr, item);
          cairo_clip_preserve(cr);
          cairo_set_line_width(cr, item.lineWidth * 2);
          setColor(cr, item.color);
          cairo_stroke(cr);
          cairo_restore(cr);
        } else {
          shapeOf(cr, item);
          cairo_set_line_width(cr, item.lineWidth);
          setColor(cr, item.color);
          cairo_stroke(cr);
        }
        break;
      case Kind::Gradient:
        im.applyTransform(cr, item.transform);
        im.drawGradient(cr, item);
        break;
      case Kind::Image:
        im.applyTransform(cr, item.transform);
        im.drawImage(cr, item);
        break;
      case Kind::Text:
        im.applyTransform(cr, item.transform);
        im.drawText(cr, item);
        break;
      case Kind::Blur: {
        const std::uint64_t key = !onFrame || d.blurKeys.empty() ? 0 : d.blurKeys[index];
        // Within the frame: what lies past its edges is never drawn.
        im.drawBlur(cr, item, key, onFrame && drawsAllOf(d.boxes[index]));
        break;
      }
    }
  }
  im.fadeMask = {};
}

bool CairoRenderer::writePng(const std::filesystem::path& path) const {
  if (!impl_->surface) return false;
  auto status = cairo_surface_write_to_png(impl_->surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    plat::log("screenshot not written to " + path.string() + ": " + cairo_status_to_string(status));
    return false;
  }
  return true;
}

int CairoRenderer::pixelWidth() const { return impl_->surface ? cairo_image_surface_get_width(impl_->surface) : 0; }
int CairoRenderer::pixelHeight() const { return impl_->surface ? cairo_image_surface_get_height(impl_->surface) : 0; }
const std::uint8_t* CairoRenderer::data() const { return impl_->surface ? cairo_image_surface_get_data(impl_->surface) : nullptr; }
int CairoRenderer::stride() const { return impl_->surface ? cairo_image_surface_get_stride(impl_->surface) : 0; }

Color CairoRenderer::pixel(int x, int y) const {
  if (!impl_->surface || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clear();
  auto* row = reinterpret_cast<const std::uint32_t*>(data() + static_cast<std::ptrdiff_t>(y) * stride());
  std::uint32_t p = row[x];
  double a = ((p >> 24) & 0xFF) / 255.0;
  if (a <= 0) return Color::clear();
  auto ch = [&](int shift) { return ((p >> shift) & 0xFF) / 255.0 / a; };
  return {std::min(1.0, ch(16)), std::min(1.0, ch(8)), std::min(1.0, ch(0)), a};
}

bool writeScreenshot(const std::filesystem::path& path) {
  auto& ctx = plat::Context::current();
  CairoRenderer renderer(ctx.profile().scale);
  renderer.render(buildScreenDisplayList());
  return renderer.writePng(path);
}

}  // namespace plat::render
