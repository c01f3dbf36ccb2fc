/*
 * Tests for a UI kit's screens and controls: a title bar and pager that follow each other, a
 * navigation controller that gives each screen its own bar, alert and action sheets, a marquee
 * label, vector animations loaded from a bundle, rule-based frame layout, appearance inheritance
 * and the progress bar. Most tests build their own test platform and window, make the window key,
 * and run the loop until idle before acting. A robot then drives taps, swipes and time, and the
 * tests check the callbacks, logs and frames that result. Two tests use the shared Screen fixture
 * instead of their own platform.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kits_fixture.h"
#include "plat/kits/alert_sheet.h"
#include "plat/kits/frame_layout.h"
#include "plat/kits/marquee.h"
#include "plat/kits/nav_bar.h"
#include "plat/kits/paging.h"
#include "plat/kits/vector_animation.h"

using namespace plat::ui;
using namespace plat::kits;
using kits_fixture::Screen;

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// Records each lifecycle call into a log it shares with its siblings, prefixed by its name, so one
// vector shows the order of calls across all children.
class Child : public ViewController {
 public:
  Child(std::string n, Log log) : name(std::move(n)), log(std::move(log)) {}
  std::string name;
  Log log;
  void viewDidLoad() override { log->push_back(name + ".load"); }
  void viewWillAppear(bool) override { log->push_back(name + ".willAppear"); }
  void viewDidDisappear(bool) override { log->push_back(name + ".didDisappear"); }
};

// A home-like screen: a title bar over a pager; each follows the other.
class Home : public ViewController, public PageTitleViewDelegate, public PageContentViewDelegate {
 public:
  // Shared by all four children, so appearance order across pages can be compared in one list.
  Log log = std::make_shared<std::vector<std::string>>();
  std::vector<ViewControllerPtr> kids;
  PageTitleViewPtr titles;
  PageContentViewPtr pager;
  // selected gets every title-bar selection, including repeats of the current one; settled gets
  // each index the pager comes to rest on.
  std::vector<std::int64_t> selected, settled;
  std::vector<double> progress;
  // Creates the children here, not in the constructor, so the pager receives them only once the
  // view loads.
  void viewDidLoad() override {
    for (auto n : {"a", "b", "c", "d"}) kids.push_back(std::make_shared<Child>(n, log));
    // shared_from_this works only because the test owns Home through make_shared before the window
    // loads its view.
    auto self = std::static_pointer_cast<Home>(shared_from_this());
    PageTitleConfig cfg;
    cfg.equalWidths = true;
    cfg.titleGradientEffect = true;
    cfg.indicatorStyle = IndicatorStyle::Fixed;
    // The title bar sits at y 100 with height 36, so the pager starts right below it at 136. Both
    // views get Home as a weak_ptr delegate, so neither keeps Home alive.
    titles = PageTitleView::create({0, 100, 390, 36}, std::weak_ptr<PageTitleViewDelegate>(self), {"A", "B", "C", "D"}, cfg);
    pager = PageContentView::create({0, 136, 390, 600}, self, kids, std::weak_ptr<PageContentViewDelegate>(self));
    view()->addSubview(titles);
    view()->addSubview(pager);
  }
  // A title tap moves the pager; the pager's own scrolling reaches the title bar only through
  // pagerDidScroll.
  void titleBarDidSelect(PageTitleView&, std::int64_t i) override {
    selected.push_back(i);
    pager->setCurrentIndex(i);
  }
  // Passes the pager's progress between two indexes straight to the title bar, which moves its
  // indicator and blends title colours.
  void pagerDidScroll(PageContentView&, double p, std::int64_t from, std::int64_t to) override {
    progress.push_back(p);
    titles->setProgress(p, from, to);
  }
  void pagerDidSettle(PageContentView&, std::int64_t i) override { settled.push_back(i); }
};

using Strs = std::vector<std::string>;
using Ix = std::vector<std::int64_t>;

}  // namespace

TEST(Paging, TitleBarAndPagerLoadChildrenLazilyAndFollowEachOther) {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  auto window = Window::create();
  auto home = std::make_shared<Home>();
  window->setRootViewController(home);
  window->makeKeyAndVisible();
  p.runUntilIdle();
  // The first layout reports the selected title; only the first child loads.
  EXPECT_EQ(home->selected, (Ix{0}));
  EXPECT_EQ(*home->log, (Strs{"a.load", "a.willAppear"}));
  EXPECT_FALSE(home->kids[1]->isViewLoaded());

  home->log->clear();
  robot.tap(home->titles->titleButtons()[2]);
  EXPECT_EQ(home->selected, (Ix{0, 2}));
  // The old page's didDisappear comes before the new page loads when jumping by tap.
  EXPECT_EQ(*home->log, (Strs{"a.didDisappear", "c.load", "c.willAppear"}));
  EXPECT_EQ(home->pager->currentIndex(), 2);
  // The repeated tap adds a duplicate 2 to selected, so repeats are not filtered.
  robot.tap(home->titles->titleButtons()[2]);  // the selected title reports again
  EXPECT_EQ(home->selected, (Ix{0, 2, 2}));

  // A swipe to the next page: progress while moving, the title bar follows, one settle.
  home->log->clear();
  // From page 2 a single page forward lands on the last page, 3.
  plat_test::fling(robot, home->pager->scrollView(), 0, -150);
  EXPECT_EQ(home->settled, (Ix{3}));
  ASSERT_FALSE(home->progress.empty());
  EXPECT_NEAR(home->progress.back(), 1, 1e-6);
  EXPECT_EQ(home->titles->selectedIndex(), 3);
  // With the gradient effect on, the fully selected title ends at red.
  EXPECT_TRUE(home->titles->titleButtons()[3]->titleColorForState(ControlState::Normal)->near(Color::red()));
  // Four equal titles each take 390 / 4 = 97.5 points; the fourth spans 292.5 to 390, so the fixed
  // indicator's centre is 341.25.
  EXPECT_NEAR(home->titles->indicator()->frame().midX(), 390 * 3.5 / 4, 1e-6);
  // After a swipe the new page loads and appears before the old one disappears, which is the
  // reverse of the tap order above.
  EXPECT_EQ(*home->log, (Strs{"d.load", "d.willAppear", "c.didDisappear"}));

  home->titles->resetTitle("Downloads", 3);
  EXPECT_EQ(home->titles->titleButtons()[3]->currentTitle(), "Downloads");
}

namespace {
class Page : public NavBarViewController {
 public:
  // The title set here is what the page's own bar shows.
  explicit Page(std::string t) { setTitle(std::move(t)); }
  std::string className() const override { return "Page"; }
};
}  // namespace

TEST(NavBarKit, BarPerScreenBackSwipeAreaAndHistoryList) {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  auto window = Window::create();
  auto a = std::make_shared<Page>("Home");
  auto nav = NavBarNavigationController::create(a);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  p.runUntilIdle();
  // The controller hides its shared bar because each page draws its own.
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(a->navBar()->titleLabel()->text(), "Home");
  // The root page has nothing to go back to, so its back button is hidden.
  EXPECT_TRUE(a->navBar()->backButton()->isHidden());
  EXPECT_NEAR(a->navBar()->frame().height(), 47 + 44, 1e-9);

  auto b = std::make_shared<Page>("Album");
  nav->pushViewController(b, true);
  robot.settle();
  b->setNavBarBackgroundColor(Color::rgb255(0x46, 0x81, 0xF2));
  b->setNavBarItemSize(30);
  EXPECT_FALSE(b->navBar()->backButton()->isHidden());
  EXPECT_EQ(b->navBar()->backgroundColor(), Color::rgb255(0x46, 0x81, 0xF2));

  // The back swipe starts only within the left tenth.
  robot.swipeBack(0.15);
  robot.settle();
  // A swipe starting at 0.15 of the width is outside the tenth, so both screens remain.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  robot.swipeBack(0.05);
  robot.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  // Holding back lists the earlier screens; choosing one goes back to it.
  auto c = std::make_shared<Page>("Player");
  // b is pushed again after its earlier pop and reused as the middle screen, without animation.
  nav->pushViewController(b, false);
  nav->pushViewController(c, false);
  p.runUntilIdle();
  EXPECT_FALSE(c->showHistoryList());  // off by default
  c->setHistoryListEnabled(true);
  robot.longPress(c->navBar()->backButton(), 1.0);
  robot.settle();
  auto sheet = robot.alert();
  ASSERT_NE(sheet, nullptr);
  // Three actions, the first two being the earlier screens nearest first; the third is not checked
  // by title.
  ASSERT_EQ(sheet->actions().size(), 3u);
  EXPECT_EQ(sheet->actions()[0].title, "Album");
  EXPECT_EQ(sheet->actions()[1].title, "Home");
  // Choosing the root pops every screen above it in one step.
  EXPECT_TRUE(robot.tapAlertAction("Home"));
  robot.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST(AlertSheet, ClosingActionsCloseFirstOthersStayAndBackgroundTapCloses) {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  auto window = Window::create();
  auto root = ViewController::create();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  p.runUntilIdle();

  std::vector<std::string> events;
  auto a = AlertSheet::alert();
  a->setHeaderColor(Color::rgb255(0x2C, 0x2C, 0x2E));
  // A nullopt title leaves titleText empty rather than missing.
  a->setTitle(std::nullopt, Color::whiteColor());
  a->setContent("Body", Color::rgb255(0x99, 0x99, 0x99), TextAlignment::Left);
  // The fourth field is false, and tapping Stay leaves the alert presented, as the check after the
  // tap shows.
  a->addAction({"Stay", AlertSheetActionStyle::Default, [&] { events.push_back("stay"); }, false, std::nullopt});
  // The handler reads presentedViewController when it runs, so its text shows whether the sheet
  // was already dismissed.
  a->addAction("OK", AlertSheetActionStyle::Default,
               [&] { events.push_back(root->presentedViewController() ? "ok while shown" : "ok after close"); });
  a->show(root);
  robot.settle();
  EXPECT_EQ(root->presentedViewController(), a);
  EXPECT_EQ(a->titleText(), "");
  EXPECT_EQ(a->header()->backgroundColor(), Color::rgb255(0x2C, 0x2C, 0x2E));
  robot.tap(a->buttonForAction(0));
  EXPECT_EQ(events, (Strs{"stay"}));
  EXPECT_EQ(root->presentedViewController(), a);
  robot.tap(a->buttonForAction(1));
  robot.settle();
  // Records "ok after close": a closing action's handler runs only after the sheet is gone.
  EXPECT_EQ(events, (Strs{"stay", "ok after close"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);

  auto sheet = AlertSheet::actionSheet();
  sheet->setClosesOnBackgroundTap(true);
  sheet->addAction("Share", AlertSheetActionStyle::Default, [&] { events.push_back("share"); });
  sheet->show(root);
  robot.settle();
  // The point is on the background above the action sheet's panel, not on any action.
  robot.tap(Point{195, 100});
  robot.settle();
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(events.back(), "ok after close");  // closing by the background runs no action
}

// A sheet's content of any length keeps the whole sheet on the screen: the label takes the lines
// the rest leaves, laid out on what those lines can show; its last line ends in an ellipsis. A
// usual text is as high as it always was; the title and the actions stay where they were.
TEST(AlertSheet, ContentOfAnyLengthKeepsTheSheetOnTheScreen) {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  auto window = Window::create();
  auto root = ViewController::create();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  p.runUntilIdle();
  std::string megabyte;
  while (megabyte.size() < 1'000'000) megabyte += "第一章 A long description, told again. ";
  std::string lines;
  // 100,000 short lines, 500,000 bytes, to exercise line count rather than width.
  for (int i = 0; i < 100'000; ++i) lines += "line\n";
  struct Row {
    const char* name;
    std::string text;
    AlertSheetStyle style;
    // whole is true when the text should be laid out unchanged, with no truncation.
    bool whole;
  };
  const Row rows[] = {
      {"a usual text", "A usual description of an album, told in a few lines.", AlertSheetStyle::ActionSheet, true},
      {"a megabyte", megabyte, AlertSheetStyle::ActionSheet, false},
      {"a megabyte in an alert", megabyte, AlertSheetStyle::Alert, false},
      {"a hundred thousand lines", lines, AlertSheetStyle::ActionSheet, false},
  };
  // Line height of the content font, used to bound the label's height by its line count.
  const double lineHeight = Runtime::current().textMeasurer().lineHeight(Font::system(14));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto sheet = row.style == AlertSheetStyle::Alert ? AlertSheet::alert() : AlertSheet::actionSheet();
    sheet->setTitle("Details");
    sheet->setContent(row.text, Color::gray(), TextAlignment::Left);
    sheet->addAction("Close", AlertSheetActionStyle::Cancel, nullptr);
    sheet->show(root);
    robot.settle();
    const auto label = sheet->contentLabel();
    ASSERT_TRUE(label);
    const Rect panel = sheet->panel()->frame(), screen = window->bounds();
    EXPECT_GE(panel.minY(), 0);
    EXPECT_LE(panel.maxY(), screen.maxY());
    // The action at the panel's bottom, under the content.
    const auto close = sheet->buttonForAction(0);
    // In panel coordinates, the close button's bottom equals the panel's height, so it sits at the
    // very bottom.
    EXPECT_NEAR(close->frame().maxY(), panel.height(), 1e-9);
    EXPECT_GE(close->frame().minY(), label->frame().maxY());
    const int shown = label->numberOfLines();
    ASSERT_GT(shown, 1);
    // The label is never taller than its lines need.
    EXPECT_LE(label->frame().height(), std::ceil(lineHeight * shown) + 1e-9);
    const std::string& laidOut = label->laidOutText();
    EXPECT_EQ(laidOut == row.text, row.whole);
    if (row.whole) {
      // As high as the text's lines: as it was with any number of lines.
      EXPECT_EQ(label->frame().height(),
                Runtime::current().textMeasurer().boundingSize(row.text, Font::system(14), label->bounds().width(), 0).height);
    } else {
      // The lines' worth of characters and an ellipsis.
      EXPECT_LE(laidOut.size(), static_cast<std::size_t>(shown) * label->lineCharacters(label->bounds().width()) * 3 + 3);
      // The ellipsis "…" is three bytes in UTF-8, so it fills the last three bytes.
      EXPECT_EQ(laidOut.substr(laidOut.size() - 3), "…");
      // It fills the lines it has.
      EXPECT_NEAR(label->frame().height(), std::ceil(lineHeight * shown), 1);
    }
    // Closes and settles so the next row presents on a root with nothing presented.
    sheet->close();
    robot.settle();
  }
}

TEST(MarqueeLabel, ScrollsOnlyWhenWiderAndRestartsOnForeground) {
  Screen s;
  s.robot.launch(std::make_shared<ApplicationDelegate>());
  auto m = MarqueeLabel::create({0, 0, 100, 20});
  s.root->addSubview(m);
  m->setRestartsOnForeground(true);
  // Default speed is 30 points per second and fade length is 10.
  EXPECT_EQ(m->scrollSpeed(), 30);
  EXPECT_EQ(m->fadeLength(), 10);
  m->setText("short");
  // "short" fits in 100 points, so it does not scroll.
  EXPECT_FALSE(m->isScrolling());
  m->setText("a title much longer than the label");
  EXPECT_TRUE(m->isScrolling());
  s.robot.advance(1);
  // One second at speed 30 gives an offset of 30.
  EXPECT_NEAR(m->scrollOffset(), 30, 1e-3);
  s.robot.app().enterBackground();
  s.robot.advance(1);
  s.robot.app().enterForeground();
  // Because restartsOnForeground is set, returning to the foreground resets the offset to 0.
  EXPECT_NEAR(m->scrollOffset(), 0, 1e-3);
  m->pauseLabel();
  s.robot.advance(1);
  EXPECT_FALSE(m->isScrolling());
  // Pausing stops scrolling and keeps the offset where it was.
  EXPECT_NEAR(m->scrollOffset(), 0, 1e-3);
}

TEST(VectorAnimation, LoadsFromTheBundleWithItsFrameCount) {
  auto dir = plat_test::TestPlatform::makeTempDir("kits-bundle");
  {
    // Written before the platform is built, so the bundle already holds the file when it is
    // loaded.
    std::ofstream f(dir / "lottie_dot.json");
    // A minimal Lottie document: 30 frames per second, frames 0 to 60, 36 by 36 points.
    f << R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":36,"h":36,"nm":"dot","ddd":0,"assets":[],"layers":[)"
         R"({"ddd":0,"ind":1,"ty":4,"nm":"s","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
         R"("p":{"a":0,"k":[18,18,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,)"
         R"("shapes":[{"ty":"el","d":1,"s":{"a":0,"k":[10,10]},"p":{"a":0,"k":[0,0]},"nm":"e"},)"
         R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1,"nm":"f"}],"ip":0,"op":60,"st":0,"bm":0}]})";
  }
  {
    std::ofstream f(dir / "broken.json");
    f << "{not json";
  }
  plat_test::TestOptions o;
  o.bundleRoot = dir;
  // The platform's bundle root is the temp dir, so load looks up names there.
  plat_test::TestPlatform p(o);
  auto a = VectorAnimation::load("lottie_dot");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->totalFrame(), 60u);
  EXPECT_NEAR(a->frameRate(), 30, 1e-9);
  EXPECT_NEAR(a->duration(), 2, 1e-9);
  EXPECT_EQ(a->size(), (Size{36, 36}));
  EXPECT_EQ(VectorAnimation::load("missing"), nullptr);
  // A missing file and unparsable JSON both give nullptr rather than an error.
  EXPECT_EQ(VectorAnimation::load("broken"), nullptr);

  auto v = VectorAnimationView::create(a);
  v->setLoopAnimation(true);
  v->play();
  p.advance(2.5);
  EXPECT_TRUE(v->isAnimationPlaying());
  // 2.5 s at 30 fps is 75 frames; looping over 60 frames leaves frame 75 - 60 = 15.
  EXPECT_EQ(v->currentFrame(), 15u);
  std::filesystem::remove_all(dir);
}

TEST(FrameLayout, RulesEvaluateInOrderAgainstSuperviewSiblingsAndSafeArea) {
  Screen s;
  auto host = FrameLayoutView::create(s.window->bounds());
  s.root->addSubview(host);
  auto pill = View::create(), bar = View::create(), dot = View::create();
  for (auto& v : {pill, bar, dot}) host->addSubview(v);
  auto& fl = host->frameLayout();
  // The pill is 390 - 12 - 12 = 366 wide and starts 4 below the safe-area top of 47, at 51.
  fl.make(pill, [](FrameMaker& m) {
    m.top.equalToSafeArea(4);
    m.left.equalToSuperview(12);
    m.right.equalToSuperview(-12);
    m.height.equalTo(36);
  });
  // The bar's top is the pill's bottom plus 4: 51 + 36 + 4 = 91, which is 47 + 44. Its width is
  // half of 390, which is 195.
  fl.make(bar, [&](FrameMaker& m) {
    m.top.equalTo(pill, LayoutAttribute::Bottom, 4);
    m.left.equalToSuperview();
    m.width.equalToSuperview(0, 0.5);
    m.height.equalTo(36);
  });
  // The dot is centred: x = (390 - 50) / 2 = 170. The y of 397 means a superview height of 397 * 2
  // + 50 = 844.
  fl.make(dot, [](FrameMaker& m) {
    m.sizeEqualTo({50, 50});
    m.centerEqualToSuperview();
  });
  host->setNeedsLayout();
  host->layoutIfNeeded();
  EXPECT_TRUE(near(pill->frame(), Rect{12, 47 + 4, 366, 36}));
  EXPECT_TRUE(near(bar->frame(), Rect{0, 47 + 44, 195, 36}));
  EXPECT_TRUE(near(dot->frame(), Rect{170, 397, 50, 50}));

  // remake drops the pill's earlier rules. Insets of top 100, left 20, bottom 700 and right 20
  // give 390 - 40 = 350 wide and 844 - 100 - 700 = 44 high.
  fl.remake(pill, [](FrameMaker& m) { m.edgesEqualToSuperview({100, 20, 700, 20}); });
  host->setNeedsLayout();
  host->layoutIfNeeded();
  EXPECT_TRUE(near(pill->frame(), Rect{20, 100, 350, 44}));
  // The bar's rule is re-evaluated against the new pill: 100 + 44 + 4 = 148.
  EXPECT_TRUE(near(bar->frame(), Rect{0, 148, 195, 36}));  // follows its sibling
}

// The window's appearance reaches the toolkit's own controls: the alert's action area takes the
// header's colour in the dark, its separators and default action titles the dark variants, and
// labels and fields without a colour of their own draw light text on dark. Colours set by the
// app hold in either appearance.
TEST(AlertSheet, PanelFieldsAndLabelsFollowTheWindowAppearance) {
  const Color header = Color::rgb255(0x2C, 0x2C, 0x2E);
  struct Case {
    const char* name;
    InterfaceStyle style;
    Color panel, separator, action, text, placeholder;
  } cases[] = {
      {"unspecified", InterfaceStyle::Unspecified, Color::whiteColor(), system_colors::alertSeparator(false),
       Color::rgb255(0, 122, 255), Color::black(), system_colors::placeholder(false)},
      {"light", InterfaceStyle::Light, Color::whiteColor(), system_colors::alertSeparator(false),
       Color::rgb255(0, 122, 255), Color::black(), system_colors::placeholder(false)},
      {"dark", InterfaceStyle::Dark, header, system_colors::alertSeparator(true), Color::rgb255(10, 132, 255),
       Color::whiteColor(), system_colors::placeholder(true)},
  };
  // Each case builds a fresh platform and window so appearance does not leak between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform p;
    plat_test::Robot robot{p};
    auto window = Window::create();
    // Unspecified expects the same colours as light.
    window->setOverrideUserInterfaceStyle(c.style);
    auto root = ViewController::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    p.runUntilIdle();

    auto a = AlertSheet::alert();
    a->setHeaderColor(header);
    a->setTitle("Title", Color::red());
    a->addTextField([](TextField& f) { f.setPlaceholder("Password"); });
    a->addAction("Cancel", AlertSheetActionStyle::Cancel, nullptr);
    // The true field and explicit colour make this action's title keep its colour in every
    // appearance.
    a->addAction({"Mine", AlertSheetActionStyle::Default, nullptr, true, Color::rgb255(1, 2, 3)});
    a->show(root);
    robot.settle();
    EXPECT_EQ(a->header()->backgroundColor(), header) << "the header keeps its colour";
    EXPECT_TRUE(a->panel()->backgroundColor()->near(c.panel)) << "the action area";
    // Two separators; the second starts exactly where the second action's button does.
    ASSERT_EQ(a->separators().size(), 2u);
    EXPECT_TRUE(a->separators()[0]->backgroundColor()->near(c.separator));
    EXPECT_GT(a->separators()[0]->frame().height(), 0);
    EXPECT_EQ(a->separators()[1]->frame().minY(), a->buttonForAction(1)->frame().minY());
    EXPECT_TRUE(a->buttonForAction(0)->titleLabel()->textColor().near(c.action)) << "a default action title";
    EXPECT_TRUE(a->buttonForAction(1)->titleLabel()->textColor().near(Color::rgb255(1, 2, 3))) << "a title colour set";
    auto field = a->textFields().front();
    EXPECT_EQ(field->borderStyle(), TextBorderStyle::RoundedRect);
    EXPECT_TRUE(field->textColor().near(c.text));
    EXPECT_TRUE(field->drawnPlaceholderColor().near(c.placeholder));

    auto plain = Label::create();
    auto coloured = Label::create();
    coloured->setTextColor(Color::red());
    root->view()->addSubview(plain);
    root->view()->addSubview(coloured);
    // A label with no colour of its own takes the window's text colour once it is in the
    // hierarchy.
    EXPECT_TRUE(plain->textColor().near(c.text)) << "a label without a colour";
    EXPECT_TRUE(coloured->textColor().near(Color::red())) << "a label with its own colour";
    // A view that overrides its window's appearance wins for itself and below it.
    auto island = View::create();
    island->setOverrideUserInterfaceStyle(InterfaceStyle::Dark);
    auto inner = Label::create();
    island->addSubview(inner);
    root->view()->addSubview(island);
    // The inner label draws white even in a light window, because its parent forces dark.
    EXPECT_TRUE(inner->textColor().near(Color::whiteColor()));
  }
}

// The progress bar is a thin bar along the top of its frame, whatever the frame's height.
TEST(ProgressView, TheBarLiesAlongTheTopOfItsFrame) {
  plat_test::TestPlatform p;
  struct Case {
    double height, bar;
  } cases[] = {{20, ProgressView::kBarThickness}, {4, 4}, {2, 2}, {0, 0}};
  for (const auto& c : cases) {
    // Created 20 high and then reframed, so the bar follows later frame changes and not just the
    // initial one.
    auto v = ProgressView::create({15, 9, 300, 20});
    v->setFrame({15, 9, 300, c.height});
    const Rect bar = v->barRectForBounds(v->bounds());
    EXPECT_EQ(bar.origin, (Point{0, 0})) << c.height;
    EXPECT_EQ(bar.size, (Size{300, c.bar})) << c.height;
  }
  // Without a frame, a progress view is exactly one bar thick.
  EXPECT_EQ(ProgressView::create()->bounds().height(), ProgressView::kBarThickness);
}
