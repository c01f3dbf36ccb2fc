/*
 * Tests the view toolkit on a TestPlatform: layout passes collected to the end of a main-queue
 * turn and walked parent first, autoresizing, tree order, tags and point conversion, safe areas,
 * hit testing, fixed text metrics with label truncation and scaling, and bundle images.
 * CountingView writes its name into a shared vector on each layoutSubviews, so a test can compare
 * both the count and the sequence of layouts. Tests call runUntilIdle to let a pending layout pass
 * run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

using namespace plat::ui;

namespace {

class CountingView : public View {
 public:
  // The vector is not owned and must outlive the view's layouts; when it is null, only the layouts
  // counter records anything.
  std::vector<std::string>* order = nullptr;
  std::string name;
  int layouts = 0;
  void layoutSubviews() override {
    ++layouts;
    if (order) order->push_back(name);
  }
};

// The frame is set before the view joins any tree.
std::shared_ptr<CountingView> counting(std::string name, std::vector<std::string>* order, Rect f) {
  auto v = std::make_shared<CountingView>();
  v->name = std::move(name);
  v->order = order;
  v->setFrame(f);
  return v;
}

}  // namespace

TEST(ViewLayout, SetNeedsLayoutIsCoalescedToTheEndOfTheTurnParentsFirst) {
  plat_test::TestPlatform p;
  std::vector<std::string> order;
  auto w = Window::create();
  auto parent = counting("parent", &order, {0, 0, 100, 100});
  auto child = counting("child", &order, {0, 0, 50, 50});
  parent->addSubview(child);
  w->addSubview(parent);
  w->makeKeyAndVisible();
  // The first pass after the window is shown lays out both views, and clearing the vector leaves
  // only what the later marks cause.
  p.runUntilIdle();
  order.clear();

  // The child is marked twice and the parent once inside one handler. Each view must be laid out
  // once, after the handler returns, with the parent first even though the child was marked first.
  p.ctx().dispatcher().main().async([&] {
    child->setNeedsLayout();
    parent->setNeedsLayout();
    child->setNeedsLayout();
    EXPECT_TRUE(order.empty());  // nothing laid out inside the handler
  });
  p.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"parent", "child"}));

  order.clear();
  parent->setNeedsLayout();
  // This pass runs synchronously, so the following runUntilIdle finds nothing marked and the
  // vector keeps a single entry.
  parent->layoutIfNeeded();  // at once
  EXPECT_EQ(order, (std::vector<std::string>{"parent"}));
  p.runUntilIdle();
  EXPECT_EQ(order.size(), 1u);
}

TEST(ViewLayout, APassWalksOnlyMarkedSubtreesAndMarksMadeDuringItWaitForTheNext) {
  plat_test::TestPlatform p;
  std::vector<std::string> order;
  auto w = Window::create();
  auto left = counting("left", &order, {0, 0, 100, 100});
  auto right = counting("right", &order, {0, 0, 100, 100});
  auto deep = counting("deep", &order, {0, 0, 50, 50});
  auto leaf = counting("leaf", &order, {0, 0, 10, 10});
  w->addSubview(left);
  w->addSubview(right);
  right->addSubview(deep);
  deep->addSubview(leaf);
  w->makeKeyAndVisible();
  p.runUntilIdle();
  // The first pass goes depth first in subview order: left, then right and its branch down to
  // leaf.
  EXPECT_EQ(order, (std::vector<std::string>{"left", "right", "deep", "leaf"}));

  // A mark deep down is found from the window; its clean ancestors are not laid out.
  order.clear();
  leaf->setNeedsLayout();
  p.runUntilIdle();
  EXPECT_EQ(order, std::vector<std::string>{"leaf"});

  // A subtree moved with a pending layout below it is laid out in its new place.
  order.clear();
  auto moved = counting("moved", &order, {0, 0, 10, 10});
  moved->layoutIfNeeded();
  // Moved has already been laid out alone and again under leaf, so after the clear only the mark
  // made below is pending.
  leaf->addSubview(moved);
  p.runUntilIdle();
  order.clear();
  moved->setNeedsLayout();
  moved->removeFromSuperview();
  // Removing moved from leaf and adding it to left lays out both of those superviews. Moved keeps
  // its mark and comes right after its new parent, left; leaf comes later because right's branch
  // follows left's.
  left->addSubview(moved);
  p.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"left", "moved", "leaf"}));  // both parents change

  // A layout that marks a view the pass has already left (or a view below itself) gets it laid
  // out: the one below in the same pass, the other in the next.
  struct Marking : CountingView {
    std::vector<ViewPtr> mark;
    void layoutSubviews() override {
      CountingView::layoutSubviews();
      // std::exchange empties the list, so each entry is marked only during the next layout.
      for (auto& v : std::exchange(mark, {})) v->setNeedsLayout();
    }
  };
  auto marking = std::make_shared<Marking>();
  marking->name = "marking";
  marking->order = &order;
  auto under = counting("under", &order, {0, 0, 10, 10});
  marking->addSubview(under);
  right->addSubview(marking);
  p.runUntilIdle();
  order.clear();
  // Right's branch visits deep (and leaf) before marking, and left comes before right. So left and
  // leaf have already been passed when marking lays out, while under is still ahead of it.
  marking->mark = {left, leaf, under};
  marking->setNeedsLayout();
  // layoutIfNeeded is called twice, instead of runUntilIdle, so that the two passes can be seen
  // apart.
  w->layoutIfNeeded();
  EXPECT_EQ(order, (std::vector<std::string>{"marking", "under"}));
  w->layoutIfNeeded();
  EXPECT_EQ(order, (std::vector<std::string>{"marking", "under", "left", "leaf"}));
}

TEST(ViewLayout, SizeChangesLayOutAndAutoresizeSubviews) {
  plat_test::TestPlatform p;
  auto parent = counting("p", nullptr, {0, 0, 100, 100});
  auto fill = View::create({10, 10, 80, 80});
  // Width grows by 100 (100 to 200) and height by 50 (100 to 150), so fill becomes 80+100 by
  // 80+50, which is 180 by 130. Pinned's left margin takes the whole 100, so its x goes from 80 to
  // 180 and its size stays the same.
  fill->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  auto pinned = View::create({80, 0, 20, 20});
  pinned->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
  parent->addSubview(fill);
  parent->addSubview(pinned);
  parent->layoutIfNeeded();
  // The pass before this clears the marks left by the addSubview calls, so this count is taken
  // from a clean state.
  int before = parent->layouts;
  // Subviews resize inside setFrame itself, as the checks below show before any pass has run.
  parent->setFrame({0, 0, 200, 150});
  EXPECT_TRUE(near(fill->frame(), {10, 10, 180, 130}));
  EXPECT_TRUE(near(pinned->frame(), {180, 0, 20, 20}));
  parent->setFrame({5, 5, 200, 150});  // a move alone needs no layout
  parent->layoutIfNeeded();
  // The one extra layout comes from the size change; the move to (5, 5) adds none.
  EXPECT_EQ(parent->layouts, before + 1);
}

TEST(ViewTree, OrderTagsAndConversion) {
  plat_test::TestPlatform p;
  auto root = View::create({0, 0, 300, 300});
  auto a = View::create({10, 20, 100, 100});
  auto b = View::create({0, 0, 10, 10});
  auto c = View::create({5, 5, 10, 10});
  a->setTag(7);
  c->setTag(7);
  root->addSubview(a);
  root->addSubview(b);
  a->addSubview(c);
  // Both a and its child c carry tag 7, and a is reached before c.
  EXPECT_EQ(root->viewWithTag(7), a);  // depth-first, the first found wins
  // A view's own tag is checked before its subviews, and root's tag was never set.
  EXPECT_EQ(root->viewWithTag(0), root);  // self first
  root->bringSubviewToFront(a);
  EXPECT_EQ(root->subviews().back(), a);
  // The index 5 is past the two subviews, so b is placed last.
  root->insertSubview(b, 5);
  EXPECT_EQ(root->subviews().back(), b);
  EXPECT_EQ(c->superview(), a);
  // (1, 1) in c moves by c's origin (5, 5) and then by a's origin (10, 20), giving (16, 26) in
  // root.
  Point q = c->convertPointTo({1, 1}, root.get());
  EXPECT_DOUBLE_EQ(q.x, 16);
  EXPECT_DOUBLE_EQ(q.y, 26);
  Point back = c->convertPointFrom(q, root.get());
  EXPECT_DOUBLE_EQ(back.x, 1);
  // Moving a view to another superview takes it out of the old one.
  b->addSubview(c);
  EXPECT_TRUE(a->subviews().empty());
  c->removeFromSuperview();
  EXPECT_EQ(c->superview(), nullptr);
}

TEST(ViewTree, SafeAreaFromTheDeviceProfile) {
  for (auto [profile, top, bottom] : {std::tuple{plat::DeviceProfile::notchedPhone(), 47.0, 34.0},
                                      std::tuple{plat::DeviceProfile::plainPhone(), 20.0, 0.0}}) {
    plat_test::TestOptions o;
    o.profile = profile;
    plat_test::TestPlatform p(o);
    auto w = Window::create();
    EXPECT_DOUBLE_EQ(w->bounds().width(), profile.width);
    auto full = View::create(w->bounds());
    // Lower starts 100 points down, below either profile's top inset (47 or 20), so its top inset
    // is 0.
    auto lower = View::create({0, 100, profile.width, profile.height - 100});
    w->addSubview(full);
    w->addSubview(lower);
    EXPECT_DOUBLE_EQ(full->safeAreaInsets().top, top);
    EXPECT_DOUBLE_EQ(full->safeAreaInsets().bottom, bottom);
    EXPECT_DOUBLE_EQ(lower->safeAreaInsets().top, 0);
  }
}

TEST(HitTesting, SkipsHiddenTransparentNonInteractiveAndOutsideViews) {
  plat_test::TestPlatform p;
  struct Row {
    const char* name;
    std::function<void(View& top)> change;
    bool topIsHit;
  };
  // The alpha rows place the cut-off between 0.009 and 0.01: a view at 0.01 is still hit.
  const std::vector<Row> rows = {
      {"plain", [](View&) {}, true},
      {"hidden", [](View& v) { v.setHidden(true); }, false},
      {"alpha 0.009", [](View& v) { v.setAlpha(0.009); }, false},
      {"alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true},
      {"interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto w = Window::create();
    w->makeKeyAndVisible();
    auto bottom = View::create({0, 0, 100, 100});
    auto top = View::create({0, 0, 100, 100});
    w->addSubview(bottom);
    // Top is added last, so it is in front; when it is skipped the hit falls through to bottom.
    w->addSubview(top);
    r.change(*top);
    EXPECT_EQ(w->hitTest({50, 50}), r.topIsHit ? top : bottom);
  }

  // A subview reaching out of a clipping parent is not hit outside the parent; a label on top
  // of a button lets the button take the tap.
  auto w = Window::create();
  w->makeKeyAndVisible();
  auto clip = View::create({0, 0, 50, 50});
  clip->setClipsToBounds(true);
  auto out = View::create({0, 0, 100, 100});
  clip->addSubview(out);
  w->addSubview(clip);
  EXPECT_EQ(w->hitTest({25, 25}), out);
  // (75, 75) lies inside out's frame but outside the clipping 50 by 50 parent, so no subview takes
  // it and the window is returned.
  EXPECT_EQ(w->hitTest({75, 75}), w);
  auto button = Button::create(Rect{200, 200, 80, 40});
  auto label = Label::create({200, 200, 80, 40});
  w->addSubview(button);
  // The label is added after the button and covers it exactly.
  w->addSubview(label);
  EXPECT_EQ(w->hitTest({240, 220}), button);
  // A hidden ancestor hides the whole branch.
  clip->setHidden(true);
  EXPECT_EQ(w->hitTest({25, 25}), w);
}

TEST(Text, FixedMetricsMeasureAsciiAndCjk) {
  plat_test::TestPlatform p;
  FixedTextMeasurer m;
  Font f = Font::system(10);
  // ASCII characters measure 5 points each at size 10, and each CJK character measures 10.
  EXPECT_DOUBLE_EQ(m.width("abcd", f), 20);
  EXPECT_DOUBLE_EQ(m.width("中文", f), 20);
  // The line height is 12 at size 10, so the three wrapped lines below measure 36 and two lines
  // measure 24; the width reported is the 25-point wrap width.
  EXPECT_DOUBLE_EQ(m.lineHeight(f), 12);
  // Wrapped at 25 points: "abcde" per line → 3 lines for 12 characters, capped by lines.
  EXPECT_EQ(m.boundingSize("abcdefghijkl", f, 25, 0), (Size{25, 36}));
  EXPECT_EQ(m.boundingSize("abcdefghijkl", f, 25, 2), (Size{25, 24}));

  auto l = Label::create({0, 0, 40, 20});
  l->setFont(f);
  l->setText("abcdefghij");  // 50 points wide
  EXPECT_EQ(l->displayedText(), "abcdef…");  // 30 + 10 for the ellipsis
  l->setAdjustsFontSizeToFitWidth(true);
  l->setMinimumScaleFactor(0.5);
  // Fitting 50 points of text into 40 needs a factor of 0.8, giving size 8, which the 0.5 minimum
  // allows; a 0.9 minimum holds the size at 9.
  EXPECT_DOUBLE_EQ(l->effectiveFont().size, 8);
  l->setMinimumScaleFactor(0.9);
  EXPECT_DOUBLE_EQ(l->effectiveFont().size, 9);
  auto cmds = l->display();
  ASSERT_EQ(cmds.size(), 1u);
  // The single draw command covers the whole label bounds.
  EXPECT_EQ(cmds[0].rect, (Rect{0, 0, 40, 20}));
}

TEST(Images, NamedImagesComeFromTheBundleAndMissingOnesAreEmpty) {
  auto bundle = plat_test::TestPlatform::makeTempDir("vexo-bundle");
  std::filesystem::create_directories(bundle / "images");
  {
    // A PNG header with IHDR 60×90 is enough for the size.
    std::ofstream out(bundle / "images" / "icon@3x.png", std::ios::binary);
    const unsigned char h[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0,    0,   0,   60,  0,    0,    0,    90};
    out.write(reinterpret_cast<const char*>(h), sizeof h);
  }
  {
    plat_test::TestOptions o;
    o.bundleRoot = bundle;
    // The platform lives in this block, so it is gone before remove_all runs at the end.
    plat_test::TestPlatform p(o);
    auto img = Image::named("icon");
    ASSERT_TRUE(img);
    // The size in points is the pixel size divided by the @3x scale: 60/3 = 20 and 90/3 = 30.
    EXPECT_EQ(img->size(), (Size{20, 30}));
    EXPECT_DOUBLE_EQ(img->scale(), 3);
    EXPECT_EQ(Image::named("missing"), nullptr);
    // A name with a parent-directory step returns null, even though this path would lead to the
    // same file.
    EXPECT_EQ(Image::named("../images/icon"), nullptr);
    auto iv = ImageView::create(Image::named("missing"));
    // An ImageView made from a null image gets an empty frame.
    EXPECT_EQ(iv->frame(), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(img->withRenderingMode(RenderingMode::Template)->renderingMode(), RenderingMode::Template);
    ASSERT_TRUE(Image::systemNamed("lock.circle"));
    EXPECT_TRUE(Image::systemNamed("lock.circle")->isSymbol());
    EXPECT_EQ(Image::systemNamed("no.such.symbol"), nullptr);
  }
  std::filesystem::remove_all(bundle);
}
