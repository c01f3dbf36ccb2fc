#pragma once
// The frame-layout helper: rules for a view's edges, centres and sizes relative to its
// superview, a sibling or the superview's safe area, kept in a FrameLayout and evaluated in
// declaration order (a FrameLayoutView does it in its layoutSubviews). make adds rules for a
// view; remake replaces them. Per axis the frame follows from the rules given (two edges; an
// edge and a size; a centre and a size); what is not given keeps the current value.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plat/ui/view.h"

namespace plat::kits {

enum class LayoutAttribute { Left, Right, Top, Bottom, CenterX, CenterY, Width, Height };

class FrameMaker;

// One attribute of the view being laid out.
class LayoutEdge {
 public:
  LayoutEdge(FrameMaker* maker, LayoutAttribute attr) : maker_(maker), attr_(attr) {}
  // The same attribute of the superview, plus an offset (a size: times the multiplier).
  void equalToSuperview(double offset = 0, double multiplier = 1);
  // The same attribute of the superview's safe area, plus an offset.
  void equalToSafeArea(double offset = 0);
  // An attribute of a sibling (or of the superview when the view is it), plus an offset.
  void equalTo(const plat::ui::ViewPtr& view, LayoutAttribute attr, double offset = 0, double multiplier = 1);
  // A fixed value (sizes; positions in the superview's coordinates).
  void equalTo(double constant);

 private:
  FrameMaker* maker_;
  LayoutAttribute attr_;
};

struct LayoutRule {
  LayoutAttribute attr;
  enum class Source { Constant, Superview, SafeArea, View } source = Source::Constant;
  std::weak_ptr<plat::ui::View> view;
  LayoutAttribute otherAttr = LayoutAttribute::Left;
  double offset = 0, multiplier = 1;
};

class FrameMaker {
 public:
  LayoutEdge left{this, LayoutAttribute::Left}, right{this, LayoutAttribute::Right}, top{this, LayoutAttribute::Top},
      bottom{this, LayoutAttribute::Bottom}, centerX{this, LayoutAttribute::CenterX}, centerY{this, LayoutAttribute::CenterY},
      width{this, LayoutAttribute::Width}, height{this, LayoutAttribute::Height};
  // All four edges on the superview's, inset.
  void edgesEqualToSuperview(plat::ui::EdgeInsets insets = {});
  void sizeEqualTo(plat::ui::Size s);
  void centerEqualToSuperview();
  std::vector<LayoutRule> rules;
};

class FrameLayout {
 public:
  void make(const plat::ui::ViewPtr& view, const std::function<void(FrameMaker&)>& fn);
  void remake(const plat::ui::ViewPtr& view, const std::function<void(FrameMaker&)>& fn);
  // Sets each view's frame from its rules, in the order the views were first made.
  void apply() const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<plat::ui::View> view;
    std::vector<LayoutRule> rules;
  };
  std::vector<Entry> entries_;
};

// A container that applies its frame layout at each layout pass.
class FrameLayoutView : public plat::ui::View {
 public:
  std::string className() const override { return "FrameLayoutView"; }
  static std::shared_ptr<FrameLayoutView> create(plat::ui::Rect frame = {});
  FrameLayout& frameLayout() { return layout_; }
  void layoutSubviews() override { layout_.apply(); }

 private:
  FrameLayout layout_;
};

}  // namespace plat::kits
