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

// Where in a list the subtree of a view (or a free layer) whose drawing changes with time alone
// lies, and the transform its parent gave it: enough to build that subtree again on its own.
struct TimedRegion {
  std::weak_ptr<View> view;     // the view, or the view that holds the free layer
  std::weak_ptr<Layer> layer;   // the free layer, when it is one
  bool freeLayer = false;
  Transform parent;
  std::size_t begin = 0, end = 0;
};

// Whether what a view draws can change while no code runs: its layer animates, or it plays
// image frames.
bool changesWithTime(const View& v) {
  if (v.layer().hasAnimations()) return true;
  auto* iv = dynamic_cast<const plat::ui::ImageView*>(&v);
  return iv && iv->isAnimating();
}

class Builder {
 public:
  Builder(DisplayList& out, const plat::ui::TextMeasurer& m, std::vector<TimedRegion>* regions = nullptr)
      : out_(out), m_(m), regions_(regions) {}

  std::size_t viewsVisited() const { return views_; }

  void view(const View& v, const Transform& parent) {
    ++views_;
    // The outermost subtrees that change with time are noted (those inside are built with them).
    if (!regions_ || timed_ > 0 || !changesWithTime(v)) {
      viewBody(v, parent);
      return;
    }
    const std::size_t begin = out_.items.size();
    ++timed_;
    viewBody(v, parent);
    --timed_;
    regions_->push_back({viewPtr(v), {}, false, parent, begin, out_.items.size()});
  }

  // A free layer of `owner` on its own, under the transform its parent layer gave it.
  void freeLayerOf(const View& owner, const Layer& layer, const Transform& parent) {
    view_ = viewPtr(owner);
    freeLayer(layer, parent);
  }

 private:
  static std::shared_ptr<View> viewPtr(const View& v) {
    return std::const_pointer_cast<View>(std::static_pointer_cast<const View>(v.shared_from_this()));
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
    if (!regions_ || timed_ > 0 || !layer.hasAnimations()) {
      freeLayerBody(layer, parent);
      return;
    }
    const std::size_t begin = out_.items.size();
    const std::weak_ptr<View> owner = view_;
    ++timed_;
    freeLayerBody(layer, parent);
    --timed_;
    auto self = std::static_pointer_cast<Layer>(std::const_pointer_cast<plat::Object>(layer.shared_from_this()));
    regions_->push_back({owner, self, true, parent, begin, out_.items.size()});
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
      image(contents, m, imageRect(mode, contents->size(), r), std::nullopt);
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
    item.keepsRaster = timed_ > 0;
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
      text(tv->text(), tv->font(), tv->textColor(), textBox(tv->text(), tv->font(), r, 0, TextAlignment::Left, false),
           m, TextAlignment::Left, 0);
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
  std::vector<TimedRegion>* regions_ = nullptr;
  int timed_ = 0;
  std::size_t views_ = 0;
};

// Every live window, back to front by window level, into `out`; the views built are counted.
std::size_t buildScreen(DisplayList& out, std::vector<TimedRegion>* regions) {
  auto& ctx = plat::Context::current();
  out.size = {ctx.profile().width, ctx.profile().height};
  auto windows = plat::ui::Runtime::current().liveWindows();
  std::stable_sort(windows.begin(), windows.end(),
                   [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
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
  std::vector<TimedRegion> regions;
  std::size_t views = 0, items = 0;
  bool verify = false;
  std::uint64_t mismatches = 0;

  void whole() {
    list.items.clear();
    regions.clear();
    splices.clear();
    views = buildScreen(list, &regions);
    items = list.items.size();
    built = true;
    spliced = false;
  }

  // Builds each noted subtree again and puts its items in place of the old ones; false (the
  // list untouched) when a noted view or layer is gone.
  bool splice() {
    struct Rebuilt {
      DisplayList part;
      std::vector<TimedRegion> regions;
    };
    std::vector<Rebuilt> parts(regions.size());
    const auto& measurer = plat::ui::Runtime::current().textMeasurer();
    std::size_t viewCount = 0;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const TimedRegion& r = regions[i];
      auto v = r.view.lock();
      if (!v) return false;
      Builder b(parts[i].part, measurer, &parts[i].regions);
      if (!r.freeLayer) {
        b.view(*v, r.parent);
      } else {
        auto layer = r.layer.lock();
        if (!layer) return false;
        b.freeLayerOf(*v, *layer, r.parent);
      }
      viewCount += b.viewsVisited();
    }
    // In order, shifting each region by what the ones before it grew or shrank.
    std::vector<TimedRegion> next;
    splices.clear();
    items = 0;
    std::ptrdiff_t shift = 0;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const TimedRegion& r = regions[i];
      auto& fresh = parts[i].part.items;
      const auto at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.begin) + shift);
      const std::size_t oldCount = r.end - r.begin, newCount = fresh.size();
      auto first = list.items.begin() + static_cast<std::ptrdiff_t>(at);
      if (oldCount == newCount) {
        std::move(fresh.begin(), fresh.end(), first);
      } else {
        first = list.items.erase(first, first + static_cast<std::ptrdiff_t>(oldCount));
        list.items.insert(first, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
      }
      splices.push_back({r.begin, r.end, at, at + newCount});
      for (auto inner : parts[i].regions) {
        inner.begin += at, inner.end += at;
        next.push_back(std::move(inner));
      }
      items += newCount;
      shift += static_cast<std::ptrdiff_t>(newCount) - static_cast<std::ptrdiff_t>(oldCount);
    }
    regions = std::move(next);
    views = viewCount;
    spliced = true;
    return true;
  }
};

ScreenFrames::ScreenFrames() : impl_(std::make_unique<Impl>()) {}
ScreenFrames::~ScreenFrames() = default;

const DisplayList& ScreenFrames::whole() {
  impl_->whole();
  return impl_->list;
}

const DisplayList& ScreenFrames::timeMoved() {
  auto& im = *impl_;
  if (!im.built || !im.splice()) {
    im.whole();
    return im.list;
  }
  if (im.verify) {
    const DisplayList check = buildScreenDisplayList();
    if (fingerprint(check) != fingerprint(im.list)) {
      ++im.mismatches;
      plat::log("display list: a frame built in parts differs from the whole build; using the whole build");
      im.whole();
    }
  }
  return im.list;
}

const DisplayList& ScreenFrames::list() const { return impl_->list; }
bool ScreenFrames::spliced() const { return impl_->spliced; }
const std::vector<ListSplice>& ScreenFrames::splices() const { return impl_->splices; }
std::size_t ScreenFrames::viewsBuilt() const { return impl_->views; }
std::size_t ScreenFrames::itemsBuilt() const { return impl_->items; }
void ScreenFrames::setVerify(bool verify) { impl_->verify = verify; }
std::uint64_t ScreenFrames::mismatches() const { return impl_->mismatches; }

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
