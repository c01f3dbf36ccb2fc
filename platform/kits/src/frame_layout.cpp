/*
 * Records layout rules for each view and turns them into frames. A closure given to make or remake
 * fills a FrameMaker, whose edges each push a LayoutRule: target attribute, source, optional other
 * view, source attribute, offset and multiplier. make adds these after the view's earlier rules
 * and remake replaces them. apply then resolves each entry's rules against the view's current
 * superview and sets its frame one axis at a time.
 */
#include "plat/kits/frame_layout.h"

#include <algorithm>

namespace plat::kits {

using namespace plat::ui;

// The source attribute is the edge's own, and apply uses the multiplier only when this edge is a
// width or height.
void LayoutEdge::equalToSuperview(double offset, double multiplier) {
  maker_->rules.push_back({attr_, LayoutRule::Source::Superview, {}, attr_, offset, multiplier});
}

void LayoutEdge::equalToSafeArea(double offset) {
  maker_->rules.push_back({attr_, LayoutRule::Source::SafeArea, {}, attr_, offset, 1});
}

void LayoutEdge::equalTo(const ViewPtr& view, LayoutAttribute attr, double offset, double multiplier) {
  maker_->rules.push_back({attr_, LayoutRule::Source::View, view, attr, offset, multiplier});
}

void LayoutEdge::equalTo(double constant) {
  maker_->rules.push_back({attr_, LayoutRule::Source::Constant, {}, attr_, constant, 1});
}

// Right and bottom are matched to the superview's far edges, so their insets are negated: an inset
// of 10 in a 300-wide superview puts the right edge at 290.
void FrameMaker::edgesEqualToSuperview(EdgeInsets i) {
  left.equalToSuperview(i.left);
  right.equalToSuperview(-i.right);
  top.equalToSuperview(i.top);
  bottom.equalToSuperview(-i.bottom);
}

void FrameMaker::sizeEqualTo(Size s) {
  width.equalTo(s.width);
  height.equalTo(s.height);
}

void FrameMaker::centerEqualToSuperview() {
  centerX.equalToSuperview();
  centerY.equalToSuperview();
}

// A null view is ignored. A view already held gets the new rules after its old ones, and apply
// keeps the last value for each attribute, so a later rule for the same edge wins.
void FrameLayout::make(const ViewPtr& view, const std::function<void(FrameMaker&)>& fn) {
  if (!view) return;
  FrameMaker m;
  if (fn) fn(m);
  for (auto& e : entries_) {
    if (e.view.lock() == view) {
      e.rules.insert(e.rules.end(), m.rules.begin(), m.rules.end());
      return;
    }
  }
  entries_.push_back({view, std::move(m.rules)});
}

void FrameLayout::remake(const ViewPtr& view, const std::function<void(FrameMaker&)>& fn) {
  if (!view) return;
  FrameMaker m;
  if (fn) fn(m);
  for (auto& e : entries_) {
    if (e.view.lock() == view) {
      e.rules = std::move(m.rules);
      return;
    }
  }
  entries_.push_back({view, std::move(m.rules)});
}

namespace {
double valueOf(const Rect& r, LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left: return r.x();
    case LayoutAttribute::Right: return r.maxX();
    case LayoutAttribute::Top: return r.y();
    case LayoutAttribute::Bottom: return r.maxY();
    case LayoutAttribute::CenterX: return r.midX();
    case LayoutAttribute::CenterY: return r.midY();
    case LayoutAttribute::Width: return r.width();
    case LayoutAttribute::Height: return r.height();
  }
  return 0;
}

bool isSize(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }
}  // namespace

void FrameLayout::apply() const {
  for (auto& e : entries_) {
    auto v = e.view.lock();
    auto sv = v ? v->superview() : nullptr;
    // A view that is gone or not in a superview keeps its frame.
    if (!sv) continue;
    // Rectangles of the anchors in the superview's coordinates (its bounds start at 0, 0).
    Rect superRect{0, 0, sv->bounds().width(), sv->bounds().height()};
    EdgeInsets sa = sv->safeAreaInsets();
    Rect safe = superRect.inset(sa);
    // There is one slot per attribute, indexed by its enum value. The solve calls read slots 0, 1,
    // 4 and 6 as the horizontal low edge, high edge, middle and size, and slots 2, 3, 5 and 7 as
    // the vertical ones.
    std::optional<double> val[8];
    for (auto& r : e.rules) {
      double x = 0;
      switch (r.source) {
        case LayoutRule::Source::Constant:
          x = r.offset;
          break;
        case LayoutRule::Source::Superview:
          // Only width and height rules are scaled: a width equal to the superview's with
          // multiplier 0.5 in a 300-wide superview gives 150.
          x = valueOf(superRect, r.otherAttr) * (isSize(r.attr) ? r.multiplier : 1) + r.offset;
          break;
        case LayoutRule::Source::SafeArea:
          x = valueOf(safe, r.otherAttr) + r.offset;
          break;
        case LayoutRule::Source::View: {
          auto o = r.view.lock();
          // A rule whose other view is gone is skipped, and its slot stays unset.
          if (!o) continue;
          Rect f = o == sv ? superRect : sv->convertRectFrom(o->bounds(), o.get());
          x = valueOf(f, r.otherAttr) * (isSize(r.attr) ? r.multiplier : 1) + r.offset;
          break;
        }
      }
      val[static_cast<int>(r.attr)] = x;
    }
    Rect cur = v->frame();
    // Solves one axis. With no rules the current position and size stay, and an explicit size wins
    // over the span between both edges.
    auto solve = [](std::optional<double> lo, std::optional<double> hi, std::optional<double> mid,
                    std::optional<double> size, double curPos, double curSize) {
      double s = curSize, p = curPos;
      if (size) s = std::max(0.0, *size);
      if (lo && hi) {
        p = *lo;
        if (!size) s = std::max(0.0, *hi - *lo);
      } else if (lo) {
        p = *lo;
      } else if (hi) {
        // With only the far edge set, the near one is derived: right 290 and width 100 give x 190.
        p = *hi - s;
      } else if (mid) {
        p = *mid - s / 2;
      }
      // A near edge and a middle with no far edge or size fix the size: left 10 and centerX 60
      // give width 100, and the middle then plays no part in the position.
      if (lo && !hi && mid && !size) s = std::max(0.0, 2 * (*mid - *lo));
      return std::pair<double, double>{p, s};
    };
    auto [x, w] = solve(val[0], val[1], val[4], val[6], cur.x(), cur.width());
    auto [y, h] = solve(val[2], val[3], val[5], val[7], cur.y(), cur.height());
    v->setFrame({x, y, w, h});
  }
}

std::shared_ptr<FrameLayoutView> FrameLayoutView::create(Rect frame) {
  auto v = std::make_shared<FrameLayoutView>();
  v->setFrame(frame);
  return v;
}

}  // namespace plat::kits
