#include "plat/render/display_list.h"

#include <algorithm>
#include <cmath>

#include "plat/context.h"
#include "plat/log.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"
#include "plat/ui/window_scale.h"

namespace plat::render {

using plat::ui::ContentMode;
using plat::ui::Layer;
using plat::ui::TextAlignment;
using plat::ui::View;
using Kind = DisplayItem::Kind;

Rect DisplayItem::screenRect() const {
  Rect r = path.isEmpty() ? rect : path.bounds();
  Point pts[4] = {transform.apply({r.minX(), r.minY()}), transform.apply({r.maxX(), r.minY()}),
                  transform.apply({r.minX(), r.maxY()}), transform.apply({r.maxX(), r.maxY()})};
  double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
  for (auto& p : pts) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<const DisplayItem*> DisplayList::ofKind(DisplayItem::Kind kind) const {
  std::vector<const DisplayItem*> out;
  for (auto& i : items)
    if (i.kind == kind) out.push_back(&i);
  return out;
}

const DisplayItem* DisplayList::textRun(const std::string& text) const {
  for (auto& i : items)
    if (i.kind == Kind::Text && i.text == text) return &i;
  return nullptr;
}

Rect imageRect(ContentMode mode, Size img, Rect b) {
  if (img.width <= 0 || img.height <= 0) return b;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      double sx = b.width() / img.width, sy = b.height() / img.height;
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      double w = img.width * s, h = img.height * s;
      return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    }
    case ContentMode::Center:
      return {b.midX() - img.width / 2, b.midY() - img.height / 2, img.width, img.height};
    case ContentMode::Top:
      return {b.midX() - img.width / 2, b.minY(), img.width, img.height};
    case ContentMode::Bottom:
      return {b.midX() - img.width / 2, b.maxY() - img.height, img.width, img.height};
    case ContentMode::Left:
      return {b.minX(), b.midY() - img.height / 2, img.width, img.height};
    case ContentMode::Right:
      return {b.maxX() - img.width, b.midY() - img.height / 2, img.width, img.height};
  }
  return b;
}

namespace {

constexpr double kInvisible = 0.01;

const Color kSystemGreen = Color::rgb255(52, 199, 89);
const Color kTrackGray = Color::rgb255(229, 229, 234);
// The rounded-rectangle field's corner radius.
const double kRoundedFieldRadius = 5;

// A visual-effect view blurs what lies below it by this many points and lays its style's tint
// over the result.
constexpr double kBlurRadius = 20;
Color blurTint(plat::ui::BlurStyle style) {
  using plat::ui::BlurStyle;
  switch (style) {
    case BlurStyle::ExtraLight:
      return Color::whiteColor().withAlpha(0.8);
    case BlurStyle::Light:
    case BlurStyle::SystemMaterialLight:
      return Color::whiteColor().withAlpha(0.6);
    case BlurStyle::Dark:
    case BlurStyle::SystemMaterialDark:
      return Color::rgb255(28, 28, 30).withAlpha(0.72);
    case BlurStyle::Regular:
    case BlurStyle::Prominent:
    case BlurStyle::SystemMaterial:
      break;
  }
  return Color::rgb255(242, 242, 247).withAlpha(0.7);
}

// A length in points rounded to whole device pixels of the window.
double pixelStep(double points) {
  const double scale = plat::ui::mainWindowScale();
  return scale > 0 ? std::round(points * scale) / scale : points;
}

// Where in a list the subtree of a view lies (every view the build went through has one, a
// hidden one an empty one), or that of a free layer whose drawing changes with time alone, and
// the transform its parent gave it: enough to build that subtree again on its own. Regions are
// kept in the order the build went through the tree, so a subtree's regions follow its own.
struct Region {
  const View* view = nullptr;  // the view, or the view that holds the free layer
  std::uint64_t serial = 0;    // that view's (tells it from a later one at its address)
  // For a subtree that changes with time: that view, and the free layer when it is one.
  std::weak_ptr<const plat::Object> alive;
  std::weak_ptr<Layer> layer;
  Transform parent;
  std::size_t begin = 0, end = 0;  // its items
  std::size_t next = 0;            // the first region after its subtree's
  // What it draws changes with time alone (and it is not inside another such subtree).
  bool timed = false, freeLayer = false;
  // A timed subtree whose only change with time is the picture of its layer's live content (a
  // video's frames): nothing in it animates. `content` is where the picture's image item lies,
  // counted from `begin` (none: it drew no picture).
  bool liveOnly = false;
  std::size_t content = static_cast<std::size_t>(-1);
};

// Whether what a view draws can change while no code runs: its layer animates, it plays image
// frames, or it is the text input being edited (its caret blinks).
bool changesWithTime(const View& v, const plat::ui::Responder* focused) {
  if (v.layer().hasAnimations() || v.layer().drawsLiveContent()) return true;
  if (focused && static_cast<const plat::ui::Responder*>(&v) == focused) return true;
  auto* iv = dynamic_cast<const plat::ui::ImageView*>(&v);
  return iv && iv->isAnimating();
}

class Builder {
 public:
  Builder(DisplayList& out, const plat::ui::TextMeasurer& m, std::vector<Region>* regions = nullptr)
      : out_(out), m_(m), regions_(regions) {
    if (regions_) focused_ = plat::ui::Runtime::current().firstResponder().get();
  }

  std::size_t viewsVisited() const { return views_; }

  void view(const View& v, const Transform& parent) {
    ++views_;
    // Texts inside a layer that moves with time alone keep their raster, in a whole build as in
    // a spliced one (the two must give the same items).
    const bool moving = v.layer().hasAnimations() || v.layer().drawsLiveContent();
    if (regions_ && timed_ > 0 && changesWithTime(v, focused_)) ++timedInside_;
    moving_ += moving;
    viewTree(v, parent);
    moving_ -= moving;
  }

  void viewTree(const View& v, const Transform& parent) {
    if (!regions_) {
      viewBody(v, parent);
      return;
    }
    // Every view's region is noted; of the subtrees that change with time, the outermost (those
    // inside are built with them).
    const std::size_t at = regions_->size();
    const bool timed = timed_ == 0 && changesWithTime(v, focused_);
    {
      Region r;
      r.view = &v;
      r.serial = v.serial();
      if (timed) r.alive = v.weak_from_this();
      r.parent = parent;
      r.begin = out_.items.size();
      r.timed = timed;
      regions_->push_back(std::move(r));
    }
    if (timed) beginTimed(v.layer(), !liveOnly(v));
    timed_ += timed;
    viewBody(v, parent);
    timed_ -= timed;
    Region& r = (*regions_)[at];
    r.end = out_.items.size();
    r.next = regions_->size();
    if (timed) endTimed(r);
  }

  // A free layer of `owner` on its own, under the transform its parent layer gave it.
  void freeLayerOf(const View& owner, const Layer& layer, const Transform& parent) {
    view_ = viewPtr(owner);
    freeLayer(layer, parent);
  }

  // Whether a view changes with time only by its layer's live content.
  bool liveOnly(const View& v) const {
    if (!v.layer().drawsLiveContent() || v.layer().hasAnimations()) return false;
    if (focused_ && static_cast<const plat::ui::Responder*>(&v) == focused_) return false;
    auto* iv = dynamic_cast<const plat::ui::ImageView*>(&v);
    return !(iv && iv->isAnimating());
  }

 private:
  static std::shared_ptr<View> viewPtr(const View& v) {
    return std::const_pointer_cast<View>(std::static_pointer_cast<const View>(v.shared_from_this()));
  }

  // A timed subtree starts: whether it may change with time only by the picture of its layer's
  // live content is known at its end (nothing inside it changes with time).
  void beginTimed(const Layer& layer, bool animates) {
    live_ = animates ? nullptr : &layer;
    liveItem_ = static_cast<std::size_t>(-1);
    timedInside_ = 0;
  }
  void endTimed(Region& r) {
    r.liveOnly = live_ && timedInside_ == 0;
    if (r.liveOnly && liveItem_ != static_cast<std::size_t>(-1)) r.content = liveItem_ - r.begin;
    live_ = nullptr;
  }

  void viewBody(const View& v, const Transform& parent) {
    const Layer& layer = v.layer();
    if (v.isHidden()) return;
    double alpha = layer.presentationOpacity();
    if (alpha < kInvisible) return;

    Rect frame = layer.presentationFrame();
    Rect bounds = plat::ui::animRect(layer.presentationValue("bounds"));
    Transform t = presentationTransform(layer);
    Size size = t.isIdentity() ? frame.size : bounds.size;
    Point center = frame.center();
    // Bounds coordinates → parent coordinates: around the centre, through the transform.
    Transform m = Transform::translation(-bounds.x() - size.width / 2, -bounds.y() - size.height / 2)
                      .concat(t)
                      .concat(Transform::translation(center.x, center.y))
                      .concat(parent);
    Rect local{bounds.x(), bounds.y(), size.width, size.height};

    auto self = viewPtr(v);
    view_ = self;
    bool group = alpha < 1 - 1e-9;
    if (group) push(Kind::PushGroup, m, local).alpha = alpha;
    const Mask masked = pushMask(layer, m, local);

    layerBackground(layer, m, local);
    // Clipping to the bounds covers the view's own content too (an aspect-filled image).
    bool clip = layer.masksToBounds();
    if (clip) clipRect(m, local, layer.cornerRadius(), layer.maskedCorners());
    layerOwnContent(layer, m, local);
    view_ = self;
    viewContent(v, m, local);

    for (auto& sub : layer.sublayers()) freeLayer(*sub, m);
    for (auto& sub : v.subviews()) view(*sub, m);
    view_ = self;
    if (clip) push(Kind::PopClip, m, local);
    border(layer, m, local);

    popMask(masked, m, local);
    if (group) push(Kind::PopGroup, m, local);
  }

  // What a mask pushed: nothing, a clip, or a gradient group with a clip inside it.
  enum class Mask { None, Clip, Gradient };

  static Transform presentationTransform(const Layer& layer) {
    Transform t = plat::ui::animTransform(layer.presentationValue("transform"));
    // A running rotation animation changes only the angle.
    double rot = layer.presentationRotation();
    double model = t.rotationAngle();
    if (std::fabs(rot - model) > 1e-9) t = Transform::rotation(rot - model).concat(t);
    return t;
  }

  DisplayItem& push(Kind kind, const Transform& m, Rect r) {
    DisplayItem item;
    item.kind = kind;
    item.transform = m;
    item.rect = r;
    item.view = view_;
    out_.items.push_back(std::move(item));
    return out_.items.back();
  }

  void clipRect(const Transform& m, Rect r, double radius, int corners) {
    auto& c = push(Kind::PushClip, m, r);
    c.radius = radius;
    c.corners = corners;
  }

  void freeLayer(const Layer& layer, const Transform& parent) {
    const bool moving = layer.hasAnimations() || layer.drawsLiveContent();
    if (regions_ && timed_ > 0 && moving) ++timedInside_;
    moving_ += moving;
    freeLayerTree(layer, parent);
    moving_ -= moving;
  }

  void freeLayerTree(const Layer& layer, const Transform& parent) {
    if (!regions_ || timed_ > 0 || !(layer.hasAnimations() || layer.drawsLiveContent())) {
      freeLayerBody(layer, parent);
      return;
    }
    const std::size_t at = regions_->size();
    {
      auto owner = view_.lock();
      Region r;
      r.view = owner.get();
      r.serial = owner ? owner->serial() : 0;
      r.alive = owner;
      r.layer = std::static_pointer_cast<Layer>(std::const_pointer_cast<plat::Object>(layer.shared_from_this()));
      r.freeLayer = true;
      r.parent = parent;
      r.begin = out_.items.size();
      r.timed = true;
      regions_->push_back(std::move(r));
    }
    beginTimed(layer, layer.hasAnimations() || !layer.drawsLiveContent());
    ++timed_;
    freeLayerBody(layer, parent);
    --timed_;
    Region& r = (*regions_)[at];
    r.end = out_.items.size();
    r.next = regions_->size();
    endTimed(r);
  }

  void freeLayerBody(const Layer& layer, const Transform& parent) {
    if (layer.isHidden()) return;
    double alpha = layer.presentationOpacity();
    if (alpha < kInvisible) return;
    Rect frame = layer.presentationFrame();
    Transform t = presentationTransform(layer);
    Transform m = Transform::translation(-frame.width() / 2, -frame.height() / 2)
                      .concat(t)
                      .concat(Transform::translation(frame.midX(), frame.midY()))
                      .concat(parent);
    Rect local{0, 0, frame.width(), frame.height()};
    bool group = alpha < 1 - 1e-9;
    if (group) push(Kind::PushGroup, m, local).alpha = alpha;
    const Mask masked = pushMask(layer, m, local);
    layerBackground(layer, m, local);
    layerOwnContent(layer, m, local);
    bool clip = layer.masksToBounds();
    if (clip) clipRect(m, local, layer.cornerRadius(), layer.maskedCorners());
    for (auto& sub : layer.sublayers()) freeLayer(*sub, m);
    if (clip) push(Kind::PopClip, m, local);
    border(layer, m, local);
    popMask(masked, m, local);
    if (group) push(Kind::PopGroup, m, local);
  }

  // A mask layer clips to its path (shape layers) or to its rounded frame; a gradient mask lets
  // what the layer draws show through its colours' alpha, clipped to its frame (the clip bounds
  // what a change inside can redraw).
  Mask pushMask(const Layer& layer, const Transform& m, Rect) {
    auto& mask = layer.mask();
    if (!mask) return Mask::None;
    Rect mf = mask->frame();
    Transform mm = Transform::translation(mf.x(), mf.y()).concat(m);
    if (auto* g = dynamic_cast<const plat::ui::GradientLayer*>(mask.get()); g && !g->colors.empty()) {
      auto& fade = push(Kind::PushGroup, mm, {0, 0, mf.width(), mf.height()});
      fade.colors = g->colors;
      fade.locations = g->locations;
      fade.start = g->startPoint;
      fade.end = g->endPoint;
      clipRect(mm, {0, 0, mf.width(), mf.height()}, 0, 15);
      return Mask::Gradient;
    }
    if (auto* shape = dynamic_cast<const plat::ui::ShapeLayer*>(mask.get()); shape && !shape->path.isEmpty()) {
      auto& c = push(Kind::PushClip, mm, shape->path.bounds());
      c.path = shape->path;
    } else {
      clipRect(mm, {0, 0, mf.width(), mf.height()}, mask->cornerRadius(), mask->maskedCorners());
    }
    return Mask::Clip;
  }

  void popMask(Mask mask, const Transform& m, Rect r) {
    if (mask == Mask::None) return;
    push(Kind::PopClip, m, r);
    if (mask == Mask::Gradient) push(Kind::PopGroup, m, r);
  }

  void layerBackground(const Layer& layer, const Transform& m, Rect r) {
    Color bg = plat::ui::animColor(layer.presentationValue("backgroundColor"));
    if (layer.shadowOpacity() > 0) {
      const auto& sp = layer.shadowPath();
      if (!sp.isEmpty() || bg.a > 0) {
        auto& s = push(Kind::Shadow, m, r);
        s.path = sp;
        s.radius = layer.cornerRadius();
        s.corners = layer.maskedCorners();
        Color c = layer.shadowColor().value_or(Color::black());
        s.color = c.withAlpha(c.a * layer.shadowOpacity());
        s.offset = layer.shadowOffset();
        s.blur = layer.shadowRadius();
      }
    }
    if (bg.a > 0) {
      auto& f = push(Kind::Fill, m, r);
      f.color = bg;
      f.radius = layer.cornerRadius();
      f.corners = layer.maskedCorners();
    }
  }

  void border(const Layer& layer, const Transform& m, Rect r) {
    if (layer.borderWidth() <= 0) return;
    Color c = layer.borderColor().value_or(Color::black());
    if (c.a <= 0) return;
    auto& s = push(Kind::Stroke, m, r);
    s.color = c;
    s.lineWidth = layer.borderWidth();
    s.radius = layer.cornerRadius();
    s.corners = layer.maskedCorners();
  }

  void layerOwnContent(const Layer& layer, const Transform& m, Rect r) {
    if (auto contents = layer.contentsImage()) {
      ContentMode mode = ContentMode::ScaleToFill;
      switch (layer.contentsGravity()) {
        case plat::ui::ContentsGravity::Resize:
          break;
        case plat::ui::ContentsGravity::ResizeAspect:
          mode = ContentMode::ScaleAspectFit;
          break;
        case plat::ui::ContentsGravity::ResizeAspectFill:
          mode = ContentMode::ScaleAspectFill;
          break;
      }
      clipRect(m, r, layer.cornerRadius(), layer.maskedCorners());
      const std::size_t at = out_.items.size();
      image(contents, m, imageRect(mode, contents->size(), r), std::nullopt);
      if (&layer == live_ && out_.items.size() == at + 1 && out_.items[at].kind == Kind::Image) liveItem_ = at;
      push(Kind::PopClip, m, r);
    }
    if (auto* g = dynamic_cast<const plat::ui::GradientLayer*>(&layer)) {
      if (g->colors.empty()) return;
      bool rounded = g->cornerRadius() > 0;
      if (rounded) clipRect(m, r, g->cornerRadius(), g->maskedCorners());
      auto& item = push(Kind::Gradient, m, r);
      item.colors = g->colors;
      item.locations = g->locations;
      item.start = g->startPoint;
      item.end = g->endPoint;
      if (rounded) push(Kind::PopClip, m, r);
    } else if (auto* s = dynamic_cast<const plat::ui::ShapeLayer*>(&layer)) {
      if (s->path.isEmpty()) return;
      if (s->fillColor && s->fillColor->a > 0) {
        auto& f = push(Kind::Fill, m, s->path.bounds());
        f.path = s->path;
        f.color = *s->fillColor;
      }
      if (s->strokeColor && s->strokeColor->a > 0 && s->lineWidth > 0) {
        auto& st = push(Kind::Stroke, m, s->path.bounds());
        st.path = s->path;
        st.color = *s->strokeColor;
        st.lineWidth = s->lineWidth;
      }
    } else if (!layer.view()) {
      // Custom free layers draw into a recording context.
      auto& mutableLayer = const_cast<Layer&>(layer);
      commands(mutableLayer.display(), m, nullptr);
    }
  }

  void image(const plat::ui::ImagePtr& img, const Transform& m, Rect r, std::optional<Color> tint) {
    if (!img) return;
    if (img->solidColor()) {
      if (img->solidColor()->a <= 0) return;
      push(Kind::Fill, m, r).color = *img->solidColor();
      return;
    }
    auto& item = push(Kind::Image, m, r);
    item.image = img;
    if (tint && img->renderingMode() == plat::ui::RenderingMode::Template) {
      item.tinted = true;
      item.color = *tint;
    }
  }

  // The box a text takes in `rect`: wrapped to its width (unless single-line), aligned
  // horizontally, and centred vertically for labels.
  Rect textBox(const std::string& text, const plat::ui::Font& font, Rect rect, int lines, TextAlignment align,
               bool centreVertically) const {
    Size s = m_.boundingSize(text, font, lines == 1 ? 0 : rect.width(), lines);
    double w = std::min(s.width, rect.width()), h = std::min(s.height, rect.height());
    double x = rect.x();
    if (align == TextAlignment::Center) x = rect.x() + (rect.width() - w) / 2;
    if (align == TextAlignment::Right) x = rect.maxX() - w;
    double y = centreVertically ? rect.y() + (rect.height() - h) / 2 : rect.y();
    return {x, y, w, h};
  }

  void text(const std::string& t, const plat::ui::Font& font, Color color, Rect box, const Transform& m,
            TextAlignment align, int lines) {
    if (t.empty() || color.a <= 0) return;
    auto& item = push(Kind::Text, m, box);
    item.text = t;
    item.font = font;
    item.color = color;
    item.alignment = align;
    item.lines = lines;
    item.keepsRaster = moving_ > 0;
  }

  void commands(const std::vector<plat::ui::DrawCommand>& cmds, const Transform& view, const plat::ui::Label* label) {
    for (auto& c : cmds) {
      const Transform m = c.transform.isIdentity() ? view : c.transform.concat(view);
      if (c.op == "text") {
        auto font = c.font.value_or(plat::ui::Font::system(17));
        Color color = c.color.value_or(Color::black());
        if (label) {
          int lines = label->numberOfLines();
          TextAlignment align = label->textAlignment();
          text(c.text, font, color, textBox(c.text, font, c.rect, lines, align, true), m, align, lines);
        } else {
          text(c.text, font, color, textBox(c.text, font, c.rect, 0, TextAlignment::Left, false), m,
               TextAlignment::Left, 0);
        }
      } else if (c.op == "fill") {
        if (c.color && c.color->a > 0) push(Kind::Fill, m, c.rect).color = *c.color;
      } else if (c.op == "stroke") {
        auto& s = push(Kind::Stroke, m, c.rect);
        s.color = c.color.value_or(Color::black());
        s.lineWidth = 1;
      } else if (c.op == "image") {
        image(c.image, m, c.rect, c.color);
      }
    }
  }

  void viewContent(const View& cv, const Transform& m, Rect b) {
    auto& v = const_cast<View&>(cv);
    using namespace plat::ui;
    if (auto* bv = dynamic_cast<BlurView*>(&v)) {
      if (!bv->style()) return;
      auto& item = push(Kind::Blur, m, b);
      item.radius = v.layer().cornerRadius();
      item.corners = v.layer().maskedCorners();
      item.blur = kBlurRadius;
      item.color = blurTint(*bv->style());
      return;
    }
    if (auto* iv = dynamic_cast<ImageView*>(&v)) {
      auto img = iv->displayedImage();
      if (img) image(img, m, imageRect(iv->contentMode(), img->size(), b), iv->tintColor());
      return;
    }
    if (auto* btn = dynamic_cast<Button*>(&v)) {
      auto bgImage = btn->currentBackgroundImage();
      if (bgImage) image(bgImage, m, btn->backgroundRectForBounds(b), btn->tintColor());
      return;
    }
    if (auto* label = dynamic_cast<Label*>(&v)) {
      commands(v.display(), m, label);
      return;
    }
    if (auto* field = dynamic_cast<TextField*>(&v)) {
      if (field->borderStyle() == plat::ui::TextBorderStyle::RoundedRect) {
        // The rounded-rectangle field draws its own surface and hairline border.
        const bool dark = field->drawsDark();
        auto& surface = push(Kind::Fill, m, b);
        surface.color = plat::ui::system_colors::fieldSurface(dark);
        surface.radius = kRoundedFieldRadius;
        auto& edge = push(Kind::Stroke, m, b);
        edge.color = plat::ui::system_colors::fieldBorder(dark);
        edge.lineWidth = 0.5;
        edge.radius = kRoundedFieldRadius;
      }
      Rect r = field->editingRect();
      bool empty = field->text().empty();
      // A text longer than the field is drawn as far as it shows (the field keeps its layout).
      const std::string t = empty ? field->placeholder() : field->drawnText();
      Color c = empty ? field->drawnPlaceholderColor() : field->textColor();
      // The selection lies under the text, the caret over it, both in the field's tint.
      const Color tint = field->tintColor();
      for (const Rect& sel : field->selectionRects())
        push(Kind::Fill, m, sel).color = tint.withAlpha(tint.a * TextInput::kSelectionAlpha);
      Rect box = empty ? textBox(t, field->font(), r, 1, field->textAlignment(), true) : field->textBox();
      text(t, field->font(), c, box, m, field->textAlignment(), 1);
      if (auto caret = field->caretRect(); caret && field->caretBlinkShows()) push(Kind::Fill, m, *caret).color = tint;
      return;
    }
    if (auto* tv = dynamic_cast<TextView*>(&v)) {
      // What a subclass draws itself (a placeholder while empty), then the text.
      commands(v.display(), m, nullptr);
      Rect r = tv->editingRect();
      const Color tint = tv->tintColor();
      for (const Rect& sel : tv->selectionRects())
        push(Kind::Fill, m, sel).color = tint.withAlpha(tint.a * TextInput::kSelectionAlpha);
      const std::string shown = tv->drawnText();
      text(shown, tv->font(), tv->textColor(), textBox(shown, tv->font(), r, 0, TextAlignment::Left, false), m,
           TextAlignment::Left, 0);
      if (auto caret = tv->caretRect(); caret && tv->caretBlinkShows()) push(Kind::Fill, m, *caret).color = tint;
      return;
    }
    if (auto* sw = dynamic_cast<Switch*>(&v)) {
      Rect track{b.x(), b.y(), 51, 31};
      auto& f = push(Kind::Fill, m, track);
      f.color = sw->isOn() ? sw->onTintColor().value_or(kSystemGreen) : kTrackGray;
      f.radius = 15.5;
      double x = sw->isOn() ? track.maxX() - 29 : track.x() + 2;
      auto& thumb = push(Kind::Fill, m, {x, track.y() + 2, 27, 27});
      thumb.color = sw->thumbTintColor().value_or(Color::whiteColor());
      thumb.radius = 13.5;
      return;
    }
    if (auto* sl = dynamic_cast<Slider*>(&v)) {
      Rect track = sl->trackRectForBounds(b);
      Rect thumb = sl->thumbRectForBounds(b, track, sl->value());
      // The thumb moves in whole device pixels: a value that creeps on (a chapter's position)
      // draws anew only once the thumb has moved visibly.
      thumb.origin.x = track.x() + pixelStep(thumb.x() - track.x());
      auto& maxPart = push(Kind::Fill, m, track);
      maxPart.color = sl->maximumTrackTintColor().value_or(kTrackGray);
      maxPart.radius = track.height() / 2;
      Rect filled = track;
      filled.size.width = std::max(0.0, thumb.midX() - track.x());
      auto& minPart = push(Kind::Fill, m, filled);
      minPart.color = sl->minimumTrackTintColor().value_or(sl->tintColor());
      minPart.radius = track.height() / 2;
      if (auto img = sl->thumbImageForState(sl->state())) {
        image(img, m, imageRect(ContentMode::Center, img->size(), thumb), std::nullopt);
      } else {
        // The white knob with a soft shadow and a faint edge, so it shows on a light page.
        const double radius = std::min(thumb.width(), thumb.height()) / 2;
        auto& shade = push(Kind::Shadow, m, thumb);
        shade.radius = radius;
        shade.color = Color::black().withAlpha(0.15);
        shade.offset = {0, 2};
        shade.blur = 3;
        auto& t = push(Kind::Fill, m, thumb);
        t.color = Color::whiteColor();
        t.radius = radius;
        auto& edge = push(Kind::Stroke, m, thumb);
        edge.color = Color::black().withAlpha(0.08);
        edge.lineWidth = 0.5;
        edge.radius = radius;
      }
      return;
    }
    if (auto* pv = dynamic_cast<ProgressView*>(&v)) {
      const Rect bar = pv->barRectForBounds(b);
      auto& track = push(Kind::Fill, m, bar);
      track.color = pv->trackTintColor().value_or(kTrackGray);
      track.radius = bar.height() / 2;
      Rect done = bar;
      done.size.width = pixelStep(bar.width() * pv->progress());
      auto& filled = push(Kind::Fill, m, done);
      filled.color = pv->progressTintColor().value_or(pv->tintColor());
      filled.radius = bar.height() / 2;
      return;
    }
    if (auto* ai = dynamic_cast<ActivityIndicator*>(&v)) {
      // Eight spokes around the centre, fading clockwise.
      double r = std::min(b.width(), b.height()) / 2;
      Color c = ai->color().value_or(Color::gray());
      for (int i = 0; i < 8; ++i) {
        Transform spoke = Transform::rotation(i * M_PI / 4).concat(Transform::translation(b.midX(), b.midY())).concat(m);
        auto& f = push(Kind::Fill, spoke, {-r * 0.12, -r, r * 0.24, r * 0.5});
        f.color = c.withAlpha(c.a * (0.3 + 0.7 * i / 7.0));
        f.radius = r * 0.12;
      }
      return;
    }
    commands(v.display(), m, nullptr);
  }

  DisplayList& out_;
  const plat::ui::TextMeasurer& m_;
  std::weak_ptr<View> view_;
  std::vector<Region>* regions_ = nullptr;
  const plat::ui::Responder* focused_ = nullptr;
  int timed_ = 0;
  // The layer of the timed subtree being built when it draws live content and does not
  // animate; where its picture went; and how many parts inside that subtree change with time.
  const Layer* live_ = nullptr;
  std::size_t liveItem_ = static_cast<std::size_t>(-1);
  std::size_t timedInside_ = 0;
  int moving_ = 0;  // layers that move with time around the view being built
  std::size_t views_ = 0;
};

// Every live window, back to front by window level, into `out`; the views built are counted.
// The live windows back to front.
std::vector<std::shared_ptr<plat::ui::Window>> screenWindows() {
  auto windows = plat::ui::Runtime::current().liveWindows();
  std::stable_sort(windows.begin(), windows.end(),
                   [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
  return windows;
}

std::size_t buildScreen(DisplayList& out, std::vector<Region>* regions) {
  auto& ctx = plat::Context::current();
  out.size = {ctx.profile().width, ctx.profile().height};
  auto windows = screenWindows();
  Builder builder(out, plat::ui::Runtime::current().textMeasurer(), regions);
  for (auto& w : windows) builder.view(*w, Transform::identity());
  return builder.viewsVisited();
}

}  // namespace

DisplayList buildDisplayList(const View& root) {
  DisplayList out;
  out.size = root.bounds().size;
  Builder(out, plat::ui::Runtime::current().textMeasurer()).view(root, Transform::identity());
  return out;
}

DisplayList buildScreenDisplayList() {
  DisplayList out;
  buildScreen(out, nullptr);
  return out;
}

struct ScreenFrames::Impl {
  DisplayList list;
  bool built = false, spliced = false;
  std::vector<ListSplice> splices;
  std::vector<Region> regions;
  // The windows the last list was built from, back to front.
  std::vector<std::weak_ptr<plat::ui::Window>> windows;
  std::size_t views = 0, items = 0, pictures = 0;
  bool verify = false;
  std::uint64_t mismatches = 0;
  std::string mismatch;

  void whole() {
    // What was marked is in this build.
    plat::ui::Runtime::current().takeDrawnChanges();
    list.items.clear();
    regions.clear();
    splices.clear();
    views = buildScreen(list, &regions);
    items = list.items.size();
    pictures = 0;
    windows.clear();
    for (auto& w : screenWindows()) windows.push_back(w);
    built = true;
    spliced = false;
  }

  bool sameWindows() const {
    auto now = screenWindows();
    if (now.size() != windows.size()) return false;
    for (std::size_t i = 0; i < now.size(); ++i)
      if (windows[i].lock() != now[i]) return false;
    return true;
  }

  // A subtree to build again: a view's, or a free layer's of the view.
  struct Root {
    std::shared_ptr<View> view;
    std::shared_ptr<Layer> layer;
    std::size_t region = static_cast<std::size_t>(-1);
  };

  // A live content's new picture put in place of the one its image item shows: the region
  // (of the last list) and the picture.
  struct Swap {
    std::size_t region = 0;
    plat::ui::ImagePtr picture;
  };

  // Whether a timed subtree that changes only by its live content's picture needs no build:
  // it still neither animates nor holds anything that does, and its picture is the one the list
  // shows (nothing to do) or a new one of the same size, which `swap` then takes (the items
  // stay as they are but for that picture).
  bool unbuilt(std::size_t i, const View& v, const std::shared_ptr<Layer>& free, std::optional<Swap>& swap) const {
    const Region& r = regions[i];
    if (!r.liveOnly) return false;
    const Layer& layer = free ? *free : v.layer();
    if (!layer.drawsLiveContent() || layer.hasAnimations()) return false;
    if (!free) {
      auto* iv = dynamic_cast<const plat::ui::ImageView*>(&v);
      if ((iv && iv->isAnimating()) || static_cast<const plat::ui::Responder*>(&v) == plat::ui::Runtime::current().firstResponder().get())
        return false;
    }
    auto picture = layer.contentsImage();
    const plat::ui::ImagePtr* shown = r.content == static_cast<std::size_t>(-1) ? nullptr : &list.items[r.begin + r.content].image;
    if (!shown) return !picture;
    if (picture == *shown) return true;
    // Another size lands elsewhere in the layer; a solid colour is drawn as a fill.
    if (!picture || picture->solidColor() || !*shown || picture->size() != (*shown)->size()) return false;
    swap = Swap{i, std::move(picture)};
    return true;
  }

  // The subtrees to build again: those of the views marked and those that change with time,
  // less those inside another and those not on screen (under a view hidden at the last build
  // and not shown since, or on no window). A live content that only shows a new picture is not
  // built: it goes to `swaps`. False when a noted subtree is gone.
  bool rootsFor(std::vector<std::weak_ptr<View>> marked, std::vector<Root>& roots, std::vector<Swap>& swaps) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    for (auto& w : marked)
      if (auto v = w.lock()) roots.push_back({std::move(v), nullptr, none});
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const Region& r = regions[i];
      if (!r.timed) continue;
      auto v = std::static_pointer_cast<View>(std::const_pointer_cast<plat::Object>(r.alive.lock()));
      if (!v) return false;
      std::shared_ptr<Layer> layer = r.layer.lock();
      if (r.freeLayer && !layer) return false;
      std::optional<Swap> swap;
      if (unbuilt(i, *v, layer, swap)) {
        if (swap) swaps.push_back(std::move(*swap));
      } else {
        roots.push_back({std::move(v), std::move(layer), i});
      }
      i = r.next - 1;
    }
    if (roots.empty()) return true;
    // Views built again whole (a free layer's root does not cover its view's subtree).
    std::vector<const View*> whole;
    for (auto& r : roots)
      if (!r.layer) whole.push_back(r.view.get());
    std::sort(whole.begin(), whole.end());
    auto covered = [&](const View* v) { return std::binary_search(whole.begin(), whole.end(), v); };
    std::vector<Root> kept;
    for (auto& r : roots) {
      // Inside a subtree built again, or on no window: nothing of its own to build.
      bool drop = r.layer && covered(r.view.get());
      std::shared_ptr<View> top = r.view;
      for (auto p = r.view->superview(); p && !drop; p = p->superview()) {
        drop = covered(p.get());
        top = p;
      }
      if (drop || !top->asWindow()) continue;
      kept.push_back(std::move(r));
    }
    // Where each lies in the last list; a view without a region was not built (it was hidden
    // with an ancestor that is still hidden, or has come since with an ancestor marked).
    std::vector<std::pair<const View*, std::size_t>> wanted;
    for (std::size_t k = 0; k < kept.size(); ++k)
      if (!kept[k].layer) wanted.push_back({kept[k].view.get(), k});
    std::sort(wanted.begin(), wanted.end());
    for (std::size_t i = 0; i < regions.size() && !wanted.empty(); ++i) {
      const Region& r = regions[i];
      if (r.freeLayer) continue;
      auto it = std::lower_bound(wanted.begin(), wanted.end(), std::pair{r.view, std::size_t{0}});
      for (; it != wanted.end() && it->first == r.view; ++it)
        if (kept[it->second].view->serial() == r.serial) kept[it->second].region = i;
    }
    roots.clear();
    for (auto& r : kept)
      if (r.region != none) roots.push_back(std::move(r));
    std::sort(roots.begin(), roots.end(), [](const Root& a, const Root& b) { return a.region < b.region; });
    roots.erase(std::unique(roots.begin(), roots.end(), [](const Root& a, const Root& b) { return a.region == b.region; }),
                roots.end());
    // Disjoint, or the tree changed in a way the marks do not tell: build whole.
    for (std::size_t k = 1; k < roots.size(); ++k)
      if (roots[k].region < regions[roots[k - 1].region].next) return false;
    // A new picture inside a subtree built again comes with it.
    std::erase_if(swaps, [&](const Swap& s) {
      auto it = std::upper_bound(roots.begin(), roots.end(), s.region, [](std::size_t i, const Root& r) { return i < r.region; });
      return it != roots.begin() && s.region < regions[std::prev(it)->region].next;
    });
    return true;
  }

  // Builds each subtree marked or changing with time again and puts its items in place of the
  // old ones; false (the list untouched) when that cannot be done in parts.
  bool splice(std::vector<std::weak_ptr<View>> marked) {
    std::vector<Root> roots;
    std::vector<Swap> swaps;
    if (!rootsFor(std::move(marked), roots, swaps)) return false;
    if (roots.empty()) {
      // Nothing to build: the regions stay as they are.
      splices.clear();
      for (const Swap& s : swaps) {
        const std::size_t item = regions[s.region].begin + regions[s.region].content;
        list.items[item].image = s.picture;
        splices.push_back({item, item + 1, item, item + 1});
      }
      views = items = 0;
      pictures = swaps.size();
      spliced = true;
      return true;
    }
    struct Rebuilt {
      DisplayList part;
      std::vector<Region> regions;
    };
    std::vector<Rebuilt> parts(roots.size());
    const auto& measurer = plat::ui::Runtime::current().textMeasurer();
    std::size_t viewCount = 0, itemCount = 0;
    bool sameSizes = true;
    for (std::size_t k = 0; k < roots.size(); ++k) {
      const Region& r = regions[roots[k].region];
      Builder b(parts[k].part, measurer, &parts[k].regions);
      if (roots[k].layer) {
        b.freeLayerOf(*roots[k].view, *roots[k].layer, r.parent);
      } else {
        b.view(*roots[k].view, r.parent);
      }
      viewCount += b.viewsVisited();
      itemCount += parts[k].part.items.size();
      sameSizes = sameSizes && parts[k].part.items.size() == r.end - r.begin;
    }
    // The regions: those kept shift by what the subtrees before them (and, for the end of an
    // ancestor, inside them) grew or shrank; each subtree's new regions replace its old ones.
    const std::size_t n = roots.size();
    std::vector<std::size_t> at(n);
    std::vector<std::ptrdiff_t> itemShift(n + 1, 0), regionShift(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const Region& r = regions[roots[k].region];
      at[k] = roots[k].region;
      itemShift[k + 1] = itemShift[k] + static_cast<std::ptrdiff_t>(parts[k].part.items.size()) -
                         static_cast<std::ptrdiff_t>(r.end - r.begin);
      regionShift[k + 1] = regionShift[k] + static_cast<std::ptrdiff_t>(parts[k].regions.size()) -
                           static_cast<std::ptrdiff_t>(r.next - roots[k].region);
    }
    // How many subtrees start before region index i.
    auto before = [&](std::size_t i) {
      return static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), i) - at.begin());
    };
    auto shifted = [](std::size_t x, std::ptrdiff_t d) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) + d); };
    splices.clear();
    // Subtrees of the same shape as before (a turning cover, a label's new text): their regions
    // are written over the old ones, the others stay where they are.
    bool sameShape = sameSizes;
    for (std::size_t j = 0; j < n && sameShape; ++j) sameShape = parts[j].regions.size() == regions[at[j]].next - at[j];
    if (sameShape) {
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t first = at[j], begin = regions[first].begin, end = regions[first].end;
        for (std::size_t q = 0; q < parts[j].regions.size(); ++q) {
          Region& r = parts[j].regions[q];
          r.begin += begin, r.end += begin, r.next += first;
          regions[first + q] = std::move(r);
        }
        splices.push_back({begin, end, begin, begin + parts[j].part.items.size()});
      }
    }
    std::vector<Region> next;
    if (!sameShape) next.reserve(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(regions.size()) + regionShift[n]));
    std::size_t k = 0;
    for (std::size_t i = 0; i < regions.size() && !sameShape;) {
      if (k < n && i == at[k]) {
        const Region& old = regions[i];
        const std::size_t first = next.size(), begin = shifted(old.begin, itemShift[k]);
        for (auto& r : parts[k].regions) {
          r.begin += begin, r.end += begin, r.next += first;
          next.push_back(std::move(r));
        }
        splices.push_back({old.begin, old.end, begin, begin + parts[k].part.items.size()});
        i = old.next;
        ++k;
        continue;
      }
      Region r = regions[i];
      const std::size_t inside = before(r.next);
      r.begin = shifted(r.begin, itemShift[k]);
      r.end = shifted(r.end, itemShift[inside]);
      r.next = shifted(r.next, regionShift[inside]);
      next.push_back(std::move(r));
      ++i;
    }
    if (!sameShape) regions = std::move(next);
    // The items.
    if (sameSizes) {
      for (std::size_t j = 0; j < n; ++j)
        std::move(parts[j].part.items.begin(), parts[j].part.items.end(),
                  list.items.begin() + static_cast<std::ptrdiff_t>(splices[j].oldBegin));
    } else {
      std::vector<DisplayItem> items;
      items.reserve(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(list.items.size()) + itemShift[n]));
      std::size_t from = 0;
      for (std::size_t j = 0; j < n; ++j) {
        std::move(list.items.begin() + static_cast<std::ptrdiff_t>(from),
                  list.items.begin() + static_cast<std::ptrdiff_t>(splices[j].oldBegin), std::back_inserter(items));
        std::move(parts[j].part.items.begin(), parts[j].part.items.end(), std::back_inserter(items));
        from = splices[j].oldEnd;
      }
      std::move(list.items.begin() + static_cast<std::ptrdiff_t>(from), list.items.end(), std::back_inserter(items));
      list.items = std::move(items);
    }
    // The new pictures, each in place of its item where the subtrees before it left it.
    std::size_t k2 = 0;
    for (const Swap& s : swaps) {
      while (k2 < n && at[k2] < s.region) ++k2;
      const std::size_t region = shifted(s.region, regionShift[k2]);
      const std::size_t item = regions[region].begin + regions[region].content;
      const std::size_t old = shifted(item, -itemShift[k2]);
      list.items[item].image = s.picture;
      splices.push_back({old, old + 1, item, item + 1});
    }
    if (!swaps.empty())
      std::sort(splices.begin(), splices.end(), [](const ListSplice& a, const ListSplice& b) { return a.oldBegin < b.oldBegin; });
    views = viewCount;
    items = itemCount;
    pictures = swaps.size();
    spliced = true;
    return true;
  }

  void next() {
    auto& ctx = plat::Context::current();
    auto changes = plat::ui::Runtime::current().takeDrawnChanges();
    if (!built || changes.everything || list.size != Size{ctx.profile().width, ctx.profile().height} || !sameWindows() ||
        !splice(std::move(changes.views))) {
      whole();
      return;
    }
    if (!verify) return;
    const DisplayList check = buildScreenDisplayList();
    if (fingerprint(check) == fingerprint(list)) return;
    ++mismatches;
    std::string where;
    for (std::size_t i = 0; i < std::max(check.items.size(), list.items.size()); ++i) {
      const bool inCheck = i < check.items.size(), inList = i < list.items.size();
      if (inCheck && inList && fingerprint(check.items[i]) == fingerprint(list.items[i])) continue;
      auto v = inCheck ? check.items[i].view.lock() : nullptr;
      where = " (item " + std::to_string(i) + " of " + std::to_string(check.items.size()) + ", from " +
              (v ? v->className() : std::string("?")) + (v && !v->accessibilityIdentifier().empty() ? " " + v->accessibilityIdentifier() : "") +
              (inCheck && !check.items[i].text.empty() ? " \"" + check.items[i].text + "\"" : "") + ")";
      break;
    }
    mismatch = "a frame built in parts differs from the whole build" + where;
    plat::log("display list: " + mismatch + "; using the whole build");
    whole();
  }
};

ScreenFrames::ScreenFrames() : impl_(std::make_unique<Impl>()) {}
ScreenFrames::~ScreenFrames() = default;

const DisplayList& ScreenFrames::whole() {
  impl_->whole();
  return impl_->list;
}

const DisplayList& ScreenFrames::next() {
  impl_->next();
  return impl_->list;
}

const DisplayList& ScreenFrames::list() const { return impl_->list; }
bool ScreenFrames::spliced() const { return impl_->spliced; }
const std::vector<ListSplice>& ScreenFrames::splices() const { return impl_->splices; }
std::size_t ScreenFrames::viewsBuilt() const { return impl_->views; }
std::size_t ScreenFrames::itemsBuilt() const { return impl_->items; }
std::size_t ScreenFrames::picturesReplaced() const { return impl_->pictures; }
std::vector<ScreenFrames::TimedPart> ScreenFrames::timedParts() const {
  std::vector<TimedPart> parts;
  for (const Region& r : impl_->regions) {
    if (!r.timed) continue;
    auto v = std::static_pointer_cast<View>(std::const_pointer_cast<plat::Object>(r.alive.lock()));
    auto layer = r.layer.lock();
    if (v && (layer || !r.freeLayer)) parts.push_back({std::move(v), std::move(layer), r.freeLayer, r.begin, r.end, r.parent});
  }
  return parts;
}

bool ScreenFrames::sameWindows() const { return impl_->built && impl_->sameWindows(); }

void ScreenFrames::setVerify(bool verify) { impl_->verify = verify; }
std::uint64_t ScreenFrames::mismatches() const { return impl_->mismatches; }
const std::string& ScreenFrames::lastMismatch() const { return impl_->mismatch; }

}  // namespace plat::render

namespace plat::render {

namespace {
struct Fnv {
  std::uint64_t h = 1469598103934665603ULL;
  void bytes(const void* p, std::size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  }
  void num(double d) { bytes(&d, sizeof d); }
  void rect(const Rect& r) { num(r.x()), num(r.y()), num(r.width()), num(r.height()); }
  void color(const Color& c) { num(c.r), num(c.g), num(c.b), num(c.a); }
};
}  // namespace

std::uint64_t fingerprint(const DisplayItem& i) {
  Fnv f;
  int k = static_cast<int>(i.kind);
  f.bytes(&k, sizeof k);
  const Transform& t = i.transform;
  f.num(t.a), f.num(t.b), f.num(t.c), f.num(t.d), f.num(t.tx), f.num(t.ty);
  f.rect(i.rect);
  f.num(i.radius), f.num(i.lineWidth), f.num(i.alpha), f.num(i.blur);
  f.num(i.offset.width), f.num(i.offset.height);
  f.bytes(&i.corners, sizeof i.corners);
  f.color(i.color);
  int pk = static_cast<int>(i.path.kind);
  f.bytes(&pk, sizeof pk);
  f.rect(i.path.rect);
  f.num(i.path.radius);
  f.bytes(&i.path.corners, sizeof i.path.corners);
  for (auto& p : i.path.points) f.num(p.x), f.num(p.y);
  for (auto& c : i.colors) f.color(c);
  for (double l : i.locations) f.num(l);
  f.num(i.start.x), f.num(i.start.y), f.num(i.end.x), f.num(i.end.y);
  const void* img = i.image.get();
  f.bytes(&img, sizeof img);
  f.bytes(&i.tinted, sizeof i.tinted);
  f.bytes(i.text.data(), i.text.size());
  f.num(i.font.size);
  int weight = static_cast<int>(i.font.weight), align = static_cast<int>(i.alignment);
  f.bytes(&weight, sizeof weight);
  f.bytes(&align, sizeof align);
  f.bytes(&i.lines, sizeof i.lines);
  f.bytes(&i.keepsRaster, sizeof i.keepsRaster);
  return f.h;
}

std::uint64_t fingerprint(const DisplayList& list) {
  Fnv f;
  f.num(list.size.width), f.num(list.size.height);
  for (auto& i : list.items) {
    const std::uint64_t h = fingerprint(i);
    f.bytes(&h, sizeof h);
  }
  return f.h;
}

}  // namespace plat::render
