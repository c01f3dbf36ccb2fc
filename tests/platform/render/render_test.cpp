// Display list and cairo renderer on a small screen: colours, rounded corners, borders,
// clipping, alpha, images from PNG and SVG, text boxes (fixed metrics and pango) and colour emoji.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/render/view_text_dump.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

using namespace plat::ui;
using plat::render::CairoRenderer;
using plat::render::DisplayItem;
using plat::render::DisplayList;

namespace {

// A bundle with a 10×10 PNG in (0, 128, 255) and a 20×20 SVG in magenta.
std::filesystem::path makeBundle() {
  auto root = plat_test::TestPlatform::makeTempDir("vexo-render-bundle");
  std::filesystem::create_directories(root / "images");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 128 / 255.0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, (root / "images" / "swatch.png").c_str());
  cairo_surface_destroy(s);
  std::ofstream(root / "images" / "badge.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
         "<rect width=\"20\" height=\"20\" fill=\"#FF00FF\"/></svg>";
  return root;
}

struct Scene {
  std::filesystem::path bundle = makeBundle();
  plat_test::TestPlatform p{[this] {
    plat_test::TestOptions o;
    o.bundleRoot = bundle;
    return o;
  }()};
  WindowPtr window = Window::create();
  ViewPtr rounded, bordered, clipper, faded;
  LabelPtr english, chinese;
  ImageViewPtr png, svg, missing, filled;

  Scene() {
    window->setBackgroundColor(Color::whiteColor());
    rounded = View::create({20, 100, 100, 60});
    rounded->setBackgroundColor(Color::red());
    rounded->layer().setCornerRadius(16);
    bordered = View::create({140, 100, 60, 60});
    bordered->setBackgroundColor(Color::blue());
    bordered->layer().setBorderWidth(4);
    bordered->layer().setBorderColor(Color::rgb255(0, 200, 0));
    clipper = View::create({220, 100, 50, 50});
    clipper->setClipsToBounds(true);
    auto overflow = View::create({25, 25, 100, 100});
    overflow->setBackgroundColor(Color::black());
    clipper->addSubview(overflow);
    faded = View::create({290, 100, 50, 50});
    faded->setBackgroundColor(Color::black());
    faded->setAlpha(0.5);

    english = Label::create({20, 200, 200, 40});
    english->setText("Hello");
    english->setFont(Font::system(20));
    english->setTextAlignment(TextAlignment::Center);
    chinese = Label::create({20, 260, 200, 40});
    chinese->setText("你好世界");
    chinese->setFont(Font::system(20));
    chinese->setTextColor(Color::rgb255(200, 0, 0));

    png = ImageView::create(Rect{20, 320, 40, 40});
    png->setImage(Image::named("swatch"));
    svg = ImageView::create(Rect{80, 320, 40, 40});
    svg->setImage(Image::named("badge"));
    missing = ImageView::create(Rect{140, 320, 40, 40});
    missing->setImage(Image::named("no_such_image"));
    // The square swatch filling a wide view overflows it above and below: the view clips it.
    filled = ImageView::create(Rect{200, 320, 40, 20});
    filled->setContentMode(ContentMode::ScaleAspectFill);
    filled->setClipsToBounds(true);
    filled->setImage(Image::named("swatch"));

    for (auto& v : std::vector<ViewPtr>{rounded, bordered, clipper, faded, english, chinese, png, svg, missing, filled})
      window->addSubview(v);
    window->makeKeyAndVisible();
    p.runUntilIdle();
  }
  ~Scene() { std::filesystem::remove_all(bundle); }

  // Renders at the profile's scale (3) and reads the pixel under a point.
  CairoRenderer render(const DisplayList& list) {
    CairoRenderer r(p.ctx().profile().scale);
    r.render(list);
    return r;
  }
};

Color at(const CairoRenderer& r, double x, double y) {
  return r.pixel(static_cast<int>(x * r.scale()), static_cast<int>(y * r.scale()));
}

// The box of pixels that differ from white inside a region (in points), or an empty rect.
Rect inkBox(const CairoRenderer& r, Rect region) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  double s = r.scale();
  for (int y = static_cast<int>(region.minY() * s); y < static_cast<int>(region.maxY() * s); ++y)
    for (int x = static_cast<int>(region.minX() * s); x < static_cast<int>(region.maxX() * s); ++x) {
      if (r.pixel(x, y).near(Color::whiteColor(), 0.1)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (x1 < 0) return {};
  return {x0 / s, y0 / s, (x1 + 1 - x0) / s, (y1 + 1 - y0) / s};
}

// A round clip of `frame` holding a picture that turns (half red, half blue, so that turning
// shows); `turning` is set to the picture.
ViewPtr turningDisc(Rect frame, ViewPtr& turning) {
  auto disc = View::create(frame);
  disc->layer().setCornerRadius(frame.width() / 2);
  disc->setClipsToBounds(true);
  turning = View::create({0, 0, frame.width(), frame.height()});
  turning->setBackgroundColor(Color::red());
  auto half = View::create({0, 0, frame.width(), frame.height() / 2});
  half->setBackgroundColor(Color::blue());
  turning->addSubview(half);
  disc->addSubview(turning);
  return disc;
}

// Rows of pixels in which two surfaces of the same size differ.
int differingRows(const CairoRenderer& a, const CairoRenderer& b) {
  int differing = 0;
  for (int y = 0; y < b.pixelHeight(); ++y) {
    differing += std::memcmp(a.data() + static_cast<std::ptrdiff_t>(y) * a.stride(),
                             b.data() + static_cast<std::ptrdiff_t>(y) * b.stride(),
                             static_cast<std::size_t>(b.pixelWidth()) * 4) != 0;
  }
  return differing;
}

}  // namespace

TEST(RenderScene, PixelsShowColoursCornersBordersClippingAlphaAndImages) {
  Scene s;
  auto r = s.render(plat::render::buildDisplayList(*s.window));
  EXPECT_EQ(r.pixelWidth(), 390 * 3);
  EXPECT_EQ(r.pixelHeight(), 844 * 3);
  struct Case {
    const char* what;
    double x, y;
    Color expected;
    double tolerance;
  } cases[] = {
      {"rounded rect inside", 70, 130, Color::red(), 0.01},
      {"rounded corner cut away", 21, 101, Color::whiteColor(), 0.01},
      {"square corner of bordered view is border", 141, 101, Color::rgb255(0, 200, 0), 0.01},
      {"bordered view inside", 170, 130, Color::blue(), 0.01},
      {"clipped child inside parent", 260, 140, Color::black(), 0.01},
      {"clipped child outside parent", 280, 160, Color::whiteColor(), 0.01},
      {"half-transparent black over white", 315, 125, Color::white(0.5), 0.02},
      {"PNG image scaled into its view", 40, 340, Color::rgb255(0, 128, 255), 0.02},
      {"SVG image scaled into its view", 100, 340, Color::rgb255(255, 0, 255), 0.02},
      {"missing image draws nothing", 160, 340, Color::whiteColor(), 0.01},
      {"aspect-filled image inside its view", 220, 330, Color::rgb255(0, 128, 255), 0.02},
      {"aspect-filled image clipped above its clipping view", 220, 315, Color::whiteColor(), 0.01},
      {"aspect-filled image clipped below its clipping view", 220, 345, Color::whiteColor(), 0.01},
  };
  for (auto& c : cases) {
    Color got = at(r, c.x, c.y);
    EXPECT_TRUE(got.near(c.expected, c.tolerance))
        << c.what << ": got " << got.r << "," << got.g << "," << got.b << "," << got.a;
  }
  auto out = plat_test::TestPlatform::makeTempDir("vexo-render-png") / "scene.png";
  ASSERT_TRUE(r.writePng(out));
  EXPECT_GT(std::filesystem::file_size(out), 1000u);
  std::filesystem::remove_all(out.parent_path());
}

TEST(RenderScene, TextRunsAreMeasuredAlignedAndDrawnInsideTheirBoxes) {
  Scene s;
  auto list = plat::render::buildDisplayList(*s.window);
  // Fixed metrics: 0.5·size per ASCII character, 1·size per CJK character, 1.2·size lines;
  // labels centre their text vertically.
  const DisplayItem* en = list.textRun("Hello");
  const DisplayItem* zh = list.textRun("你好世界");
  ASSERT_TRUE(en && zh);
  EXPECT_TRUE(near(en->screenRect(), Rect{95, 208, 50, 24}));
  EXPECT_TRUE(near(zh->screenRect(), Rect{20, 268, 80, 24}));
  EXPECT_TRUE(zh->color.near(Color::rgb255(200, 0, 0)));

  // Drawn glyphs stay inside the run's box (with pango's own metrics installed the box is
  // the real one).
  plat::render::installPangoTextMeasurer(Runtime::current());
  list = plat::render::buildDisplayList(*s.window);
  zh = list.textRun("你好世界");
  en = list.textRun("Hello");
  ASSERT_TRUE(en && zh);
  Rect zhBox = zh->screenRect();
  EXPECT_GT(zhBox.width(), 70);
  EXPECT_LT(zhBox.width(), 90);
  auto r = s.render(list);
  Rect zhInk = inkBox(r, Rect{20, 260, 200, 40});
  ASSERT_FALSE(zhInk.isEmpty()) << "no Chinese glyphs drawn (fonts-noto-cjk missing?)";
  EXPECT_TRUE(near(zhBox.insetBy(-1, -1).intersection(zhInk), zhInk))
      << "ink " << zhInk.x() << "," << zhInk.y() << " " << zhInk.width() << "x" << zhInk.height();
  EXPECT_GT(zhInk.width(), zhBox.width() * 0.8);
  Rect enInk = inkBox(r, Rect{20, 200, 200, 40});
  ASSERT_FALSE(enInk.isEmpty());
  EXPECT_TRUE(near(en->screenRect().insetBy(-1, -1).intersection(enInk), enInk));
  // The text colour is the label's.
  bool red = false;
  for (double x = zhInk.minX(); x < zhInk.maxX() && !red; x += 0.34)
    for (double y = zhInk.minY(); y < zhInk.maxY() && !red; y += 0.34) red = at(r, x, y).near(Color::rgb255(200, 0, 0), 0.05);
  EXPECT_TRUE(red);
}

TEST(RenderScene, EmojiAreDrawnInColour) {
  Scene s;
  plat::render::installPangoTextMeasurer(Runtime::current());
  auto emoji = Label::create({20, 400, 200, 40});
  emoji->setText("\U0001F510\U0001F310");  // a locked padlock with a key and a globe
  emoji->setFont(Font::system(24));
  emoji->setTextColor(Color::black());
  s.window->addSubview(emoji);
  s.p.runUntilIdle();
  auto r = s.render(plat::render::buildDisplayList(*s.window));
  const Rect ink = inkBox(r, Rect{20, 400, 200, 40});
  ASSERT_FALSE(ink.isEmpty()) << "no emoji drawn";
  // A missing glyph is a box in the text colour (black); the emoji font draws colour pictures.
  int coloured = 0;
  for (double x = ink.minX(); x < ink.maxX(); x += 0.34)
    for (double y = ink.minY(); y < ink.maxY(); y += 0.34) {
      const Color c = at(r, x, y);
      coloured += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 0.3;
    }
  EXPECT_GT(coloured, 100) << "emoji drawn without colour (fonts-noto-color-emoji missing?)";
  EXPECT_GT(ink.width(), 40);
}

TEST(DisplayList, ImageContentModesPlaceTheImage) {
  Rect b{10, 20, 100, 50};
  Size img{20, 10};
  struct Case {
    ContentMode mode;
    Rect expected;
  } cases[] = {
      {ContentMode::ScaleToFill, {10, 20, 100, 50}},     {ContentMode::ScaleAspectFit, {10, 20, 100, 50}},
      {ContentMode::Center, {50, 40, 20, 10}},           {ContentMode::Top, {50, 20, 20, 10}},
      {ContentMode::Bottom, {50, 60, 20, 10}},           {ContentMode::Left, {10, 40, 20, 10}},
      {ContentMode::Right, {90, 40, 20, 10}},
  };
  for (auto& c : cases) EXPECT_TRUE(near(plat::render::imageRect(c.mode, img, b), c.expected)) << int(c.mode);
  // A tall image: fit leaves bars left and right, fill overflows top and bottom.
  EXPECT_TRUE(near(plat::render::imageRect(ContentMode::ScaleAspectFit, {10, 20}, b), Rect{47.5, 20, 25, 50}));
  EXPECT_TRUE(near(plat::render::imageRect(ContentMode::ScaleAspectFill, {10, 20}, b), Rect{10, -55, 100, 200}));
}

TEST(DisplayList, FollowsTransformsScrolledBoundsHiddenViewsAndAnimationsOnMediaTime) {
  plat_test::TestPlatform p;
  auto window = Window::create();
  auto parent = View::create({100, 100, 200, 200});
  parent->setBounds({0, 50, 200, 200});  // scrolled down by 50
  auto child = View::create({10, 60, 40, 20});
  child->setBackgroundColor(Color::red());
  parent->addSubview(child);
  auto turned = View::create({0, 400, 40, 20});
  turned->setBackgroundColor(Color::blue());
  turned->setTransform(Transform::rotation(M_PI / 2));
  auto hidden = View::create({0, 0, 10, 10});
  hidden->setBackgroundColor(Color::black());
  hidden->setHidden(true);
  auto fading = View::create({0, 600, 10, 10});
  fading->setBackgroundColor(Color::black());
  fading->setAlpha(0);
  for (auto& v : {parent, turned, hidden, fading}) window->addSubview(v);
  window->makeKeyAndVisible();
  p.runUntilIdle();
  View::animateWithDuration(1.0, [&] { fading->setAlpha(1); });
  p.advance(0.5);

  auto list = plat::render::buildDisplayList(*window);
  auto fills = list.ofKind(DisplayItem::Kind::Fill);
  auto fillOf = [&](const ViewPtr& v) -> const DisplayItem* {
    for (auto* f : fills)
      if (f->view.lock() == v) return f;
    return nullptr;
  };
  ASSERT_TRUE(fillOf(child));
  EXPECT_TRUE(near(fillOf(child)->screenRect(), Rect{110, 110, 40, 20}));
  ASSERT_TRUE(fillOf(turned));
  EXPECT_TRUE(near(fillOf(turned)->screenRect(), Rect{10, 390, 20, 40}, 1e-6));
  EXPECT_EQ(fillOf(hidden), nullptr);
  // Half way through a linear fade from 0 to 1.
  const DisplayItem* group = nullptr;
  for (auto* g : list.ofKind(DisplayItem::Kind::PushGroup))
    if (g->view.lock() == fading) group = g;
  ASSERT_TRUE(group);
  EXPECT_GT(group->alpha, 0.2);
  EXPECT_LT(group->alpha, 0.8);
  // The same tree gives the same fingerprint; a change gives another.
  auto fp = plat::render::fingerprint(list);
  EXPECT_EQ(fp, plat::render::fingerprint(plat::render::buildDisplayList(*window)));
  child->setBackgroundColor(Color::blue());
  EXPECT_NE(fp, plat::render::fingerprint(plat::render::buildDisplayList(*window)));
}

TEST(DisplayList, AnEditedTextFieldDrawsItsCaretAndItsClearButton) {
  plat_test::TestPlatform p;  // fixed metrics: 0.5 × size per ASCII character, lines 1.2 × size
  auto window = Window::create();
  auto field = TextField::create({20, 100, 300, 40});
  field->setFont(Font::system(20));
  field->setClearButtonMode(1);
  field->setTintColor(Color::gray());
  auto other = TextField::create({20, 200, 300, 40});
  for (auto& v : {field, other}) window->addSubview(v);
  window->makeKeyAndVisible();
  p.runUntilIdle();
  auto caretOf = [&]() -> std::optional<Rect> {
    auto list = plat::render::buildDisplayList(*window);
    for (auto* f : list.ofKind(DisplayItem::Kind::Fill))
      if (f->view.lock() == field && f->color == Color::gray()) return f->screenRect();
    return std::nullopt;
  };
  auto clearShown = [&] {
    auto list = plat::render::buildDisplayList(*window);
    for (auto* t : list.ofKind(DisplayItem::Kind::Text))
      if (t->text == "\u2715") return true;
    return false;
  };
  struct Step {
    std::string typed;
    bool editing;
    std::optional<Rect> caret;
    bool clear;
  };
  // Where typing starts while the placeholder shows, then after the text, a line high; none
  // and no clear button once editing ends.
  const Step steps[] = {
      {"", true, Rect{22, 108, 2, 24}, false},
      {"abc", true, Rect{22 + 30 + 1, 108, 2, 24}, true},
      {"abc", false, std::nullopt, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed + (step.editing ? " editing" : ""));
    field->setText(step.typed);
    if (step.editing) {
      field->becomeFirstResponder();
    } else {
      other->becomeFirstResponder();
    }
    p.runUntilIdle();
    auto caret = caretOf();
    ASSERT_EQ(caret.has_value(), step.caret.has_value());
    if (caret) EXPECT_TRUE(near(*caret, *step.caret)) << caret->x() << "," << caret->y();
    EXPECT_EQ(clearShown(), step.clear);
  }
}

TEST(BundleImages, EveryAppImageDecodesAndDraws) {
  plat_test::TestPlatform p;  // the app's own bundle
  auto dir = p.ctx().bundle().root() / "images";
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  auto window = Window::create();
  window->setBackgroundColor(Color::rgb255(0, 255, 0));  // a colour no icon uses
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto iv = ImageView::create(Rect{10 + 60.0 * (i % 6), 60 + 60.0 * (i / 6), 50, 50});
    iv->setContentMode(ContentMode::ScaleAspectFit);
    iv->setImage(Image::named(names[i]));
    window->addSubview(iv);
  }
  window->makeKeyAndVisible();
  p.runUntilIdle();
  CairoRenderer r(2);
  r.render(plat::render::buildDisplayList(*window));
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto img = Image::named(names[i]);
    ASSERT_TRUE(img) << names[i];
    EXPECT_GT(img->size().width, 0) << names[i];
    int drawn = 0;
    for (double y = 0; y < 50; y += 1)
      for (double x = 0; x < 50; x += 1)
        drawn += !at(r, 10 + 60.0 * (i % 6) + x, 60 + 60.0 * (i / 6) + y).near(Color::rgb255(0, 255, 0), 0.02);
    EXPECT_GT(drawn, 10) << names[i] << " draws nothing";
  }
  if (const char* out = std::getenv("VEXO_RENDER_ICON_SHEET")) r.writePng(out);
}

TEST(RenderScene, GradientLayersShapeMasksAndTemplateTints) {
  Scene s;
  auto host = View::create({20, 400, 100, 100});
  auto gradient = GradientLayer::create();
  gradient->setFrame({0, 0, 100, 100});
  gradient->colors = {Color::red(), Color::blue()};
  host->layer().addSublayer(gradient);
  auto masked = View::create({140, 400, 100, 100});
  masked->setBackgroundColor(Color::black());
  auto mask = ShapeLayer::create();
  mask->setFrame({0, 0, 100, 100});
  mask->path = Path::ellipse({0, 0, 100, 100});
  masked->layer().setMask(mask);
  auto tinted = ImageView::create(Rect{260, 400, 40, 40});
  tinted->setImage(Image::named("badge")->withRenderingMode(RenderingMode::Template));
  tinted->setTintColor(Color::rgb255(0, 160, 0));
  for (auto& v : std::vector<ViewPtr>{host, masked, tinted}) s.window->addSubview(v);
  s.p.runUntilIdle();

  auto r = s.render(plat::render::buildDisplayList(*s.window));
  Color top = at(r, 70, 401), bottom = at(r, 70, 499), middle = at(r, 70, 450);
  EXPECT_GT(top.r, 0.95);
  EXPECT_GT(bottom.b, 0.95);
  EXPECT_NEAR(middle.r, 0.5, 0.05);
  EXPECT_TRUE(at(r, 190, 450).near(Color::black(), 0.01));
  EXPECT_TRUE(at(r, 142, 402).near(Color::whiteColor(), 0.01)) << "outside the elliptic mask";
  EXPECT_TRUE(at(r, 280, 420).near(Color::rgb255(0, 160, 0), 0.02)) << "template image in the tint colour";
}

// A picture of many more pixels than the view it fills (a cover drawn small, turning under the
// mini player) shows its halves where its turn puts them.
TEST(RenderScene, APictureDrawnSmallAndTurnedKeepsItsHalvesInPlace) {
  Scene s;
  // 300 × 300, red at the left, blue at the right.
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(300 * 300 * 4);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      std::uint8_t* p = rgba->data() + (static_cast<std::size_t>(y) * 300 + x) * 4;
      p[0] = x < 150 ? 255 : 0, p[1] = 0, p[2] = x < 150 ? 0 : 255, p[3] = 255;
    }
  auto picture = Image::withPixels(300, 300, rgba);
  struct Case {
    double angle;
    Point red, blue;  // points inside the 30 × 30 view at (300, 400)
  } cases[] = {
      {0, {305, 415}, {325, 415}},
      {M_PI / 2, {315, 405}, {315, 425}},
      {M_PI, {325, 415}, {305, 415}},
  };
  auto view = ImageView::create(Rect{300, 400, 30, 30});
  view->setImage(picture);
  s.window->addSubview(view);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    view->setTransform(Transform::rotation(c.angle));
    s.p.runUntilIdle();
    auto r = s.render(plat::render::buildDisplayList(*s.window));
    EXPECT_TRUE(at(r, c.red.x, c.red.y).near(Color::red(), 0.05));
    EXPECT_TRUE(at(r, c.blue.x, c.blue.y).near(Color::blue(), 0.05));
  }
}

TEST(RenderScene, VisualEffectViewsBlurWhatLiesBelowUnderTheirTint) {
  Scene s;
  // A hard red / blue edge at x = 150 under a light and a dark blur, rounded.
  auto red = View::create({100, 560, 50, 100});
  red->setBackgroundColor(Color::red());
  auto blue = View::create({150, 560, 50, 100});
  blue->setBackgroundColor(Color::blue());
  auto light = BlurView::create(BlurStyle::Light);
  light->setFrame({100, 560, 100, 50});
  light->layer().setCornerRadius(10);
  light->setClipsToBounds(true);
  auto dark = BlurView::create(BlurStyle::Dark);
  dark->setFrame({100, 610, 100, 50});
  auto none = BlurView::create(std::nullopt);
  none->setFrame({0, 560, 60, 60});
  for (auto& v : std::vector<ViewPtr>{red, blue, light, dark, none}) s.window->addSubview(v);
  s.p.runUntilIdle();
  auto list = plat::render::buildDisplayList(*s.window);
  EXPECT_EQ(list.ofKind(plat::render::DisplayItem::Kind::Blur).size(), 2u) << "a view without a style draws nothing";

  auto r = s.render(list);
  // At the edge the colours mix; away from it each side keeps its hue, washed by the tint.
  Color edgeLight = at(r, 150, 585), redSide = at(r, 110, 585), blueSide = at(r, 190, 585);
  EXPECT_GT(edgeLight.r, edgeLight.g + 0.05);
  EXPECT_GT(edgeLight.b, edgeLight.g + 0.05) << "the edge is blurred";
  EXPECT_GT(redSide.r, redSide.b + 0.2);
  EXPECT_GT(blueSide.b, blueSide.r + 0.2);
  EXPECT_GT(redSide.g, 0.4) << "light tint";
  Color darkSide = at(r, 110, 640);
  EXPECT_LT(darkSide.r + darkSide.g + darkSide.b, 1.0) << "dark tint";
  // Outside the light blur's rounded corner the red below shows unblurred.
  EXPECT_TRUE(at(r, 100.5, 560.5).near(Color::red(), 0.05));
}

// Faded views and template images are drawn through groups bounded to what they draw: content
// past the view's own bounds and shadows still show, and edges on half pixels blend exactly as
// the same shapes drawn without a group.
TEST(RenderScene, FadedAndTintedGroupsKeepOverflowShadowsAndEdges) {
  Scene s;
  auto faded = View::create({20.5, 400.5, 40, 40});
  faded->setBackgroundColor(Color::black());
  faded->setAlpha(0.5);
  auto shadowed = View::create({300, 400, 40, 30});
  shadowed->setBackgroundColor(Color::black());
  shadowed->setAlpha(0.5);
  shadowed->layer().setShadowColor(Color::black());
  shadowed->layer().setShadowOpacity(1);
  shadowed->layer().setShadowOffset({0, 12});
  shadowed->layer().setShadowRadius(4);
  auto overflow = View::create({80, 0, 20, 20});  // right of its faded parent, outside its bounds
  overflow->setBackgroundColor(Color::blue());
  faded->addSubview(overflow);
  auto plain = View::create({220.5, 400.5, 40, 40});
  plain->setBackgroundColor(Color::black());
  auto tinted = ImageView::create(Rect{20.5, 480.5, 40, 40});
  tinted->setImage(Image::named("badge")->withRenderingMode(RenderingMode::Template));
  tinted->setTintColor(Color::rgb255(0, 160, 0));
  auto filled = View::create({220.5, 480.5, 40, 40});
  filled->setBackgroundColor(Color::rgb255(0, 160, 0));
  for (auto& v : std::vector<ViewPtr>{faded, shadowed, plain, tinted, filled}) s.window->addSubview(v);
  s.p.runUntilIdle();

  auto r = s.render(plat::render::buildDisplayList(*s.window));
  EXPECT_TRUE(at(r, 40, 420).near(Color::white(0.5), 0.02)) << "faded view";
  EXPECT_TRUE(at(r, 110, 410).near(Color{0.5, 0.5, 1, 1}, 0.02)) << "faded child outside its parent";
  EXPECT_LT(at(r, 320, 438).r, 0.97) << "faded view's shadow below it";
  // Pixel columns and rows cut in half by the shapes' edges (x 20.5 and y 400.5 at scale 3 end
  // half way into a pixel); the shapes 200 points to the right are drawn without a group.
  const int s3 = static_cast<int>(r.scale());
  const int shift = 200 * s3;
  for (int y : {401 * s3 + 1, 420 * s3, 439 * s3}) {
    for (int x : {61, 62, 181, 182}) {
      const Color fadedPx = r.pixel(x, y), plainPx = r.pixel(x + shift, y);
      EXPECT_NEAR(fadedPx.r, 1 - 0.5 * (1 - plainPx.r), 2.0 / 255) << "faded edge at " << x << "," << y;
    }
  }
  for (int y : {481 * s3 + 1, 500 * s3, 519 * s3}) {
    for (int x : {61, 62, 181, 182}) {
      const Color tintedPx = r.pixel(x, y), filledPx = r.pixel(x + shift, y);
      EXPECT_TRUE(tintedPx.near(filledPx, 1.0 / 255)) << "tinted edge at " << x << "," << y;
    }
  }
  for (int x : {70, 100, 120}) {
    const int y = 1201;  // the row halved by the top edges (400.5 points)
    EXPECT_NEAR(r.pixel(x, y).r, 1 - 0.5 * (1 - r.pixel(x + shift, y).r), 2.0 / 255) << "faded top edge at " << x;
  }
}

// A frame brought up to date from the last one redraws only what changed, and ends exactly as the
// same list drawn afresh: moves, recolours, text, views shown and hidden, faded groups, clipped
// scrolling, shadows and blurs over a change, a row faded through a gradient (over what it kept
// of what lies under it, and once that changed); changes far apart redraw a box each. A change drawn over a blur, and a view turning
// inside a clip, redraw no more than their own box (the clip's).
TEST(RenderUpdate, RedrawsOnlyTheChangedBoxAndEndsAsAFreshFrame) {
  Scene s;
  auto shadowed = View::create({20, 420, 60, 40});
  shadowed->setBackgroundColor(Color::blue());
  shadowed->layer().setShadowColor(Color::black());
  shadowed->layer().setShadowOpacity(0.6);
  shadowed->layer().setShadowOffset({0, 6});
  shadowed->layer().setShadowRadius(5);
  auto under = View::create({120, 420, 30, 30});
  under->setBackgroundColor(Color::red());
  auto blur = BlurView::create(BlurStyle::Light);
  blur->setFrame({100, 410, 120, 60});
  auto scroll = ScrollView::create({250, 400, 100, 100});
  scroll->setContentSize({100, 300});
  auto inside = View::create({10, 150, 80, 40});
  inside->setBackgroundColor(Color::rgb255(0, 160, 0));
  scroll->addSubview(inside);
  auto extra = View::create({300, 600, 30, 30});
  extra->setBackgroundColor(Color::red());
  auto over = View::create({130, 425, 20, 20});
  over->setBackgroundColor(Color::rgb255(0, 160, 0));
  ViewPtr turning;
  auto disc = turningDisc({20, 500, 45, 45}, turning);
  // A row faded at its sides through a gradient mask (a running title), over a view.
  auto belowFade = View::create({200, 560, 60, 30});
  belowFade->setBackgroundColor(Color::rgb255(250, 200, 0));
  auto fadedRow = View::create({180, 560, 140, 30});
  auto fadeMask = GradientLayer::create();
  fadeMask->colors = {Color::clear(), Color::black(), Color::black(), Color::clear()};
  fadeMask->locations = {0, 0.2, 0.8, 1};
  fadeMask->startPoint = {0, 0.5};
  fadeMask->endPoint = {1, 0.5};
  fadeMask->setFrame({0, 0, 140, 30});
  fadedRow->layer().setMask(fadeMask);
  auto inFade = View::create({10, 5, 200, 20});
  inFade->setBackgroundColor(Color::blue());
  fadedRow->addSubview(inFade);
  auto far = View::create({300, 740, 40, 40});
  far->setBackgroundColor(Color::red());
  for (auto& v : std::vector<ViewPtr>{shadowed, under, blur, over, scroll, disc, belowFade, fadedRow, far})
    s.window->addSubview(v);
  s.p.runUntilIdle();

  enum class Expect { Nothing, Part, Whole };
  struct Case {
    const char* what;
    std::function<void()> change;
    Expect expect;
    Rect mustCover;  // points the redrawn box must hold (when it is a part)
    Rect within{};   // points the redrawn box must stay inside (when not empty)
    std::size_t boxes = 1;  // boxes redrawn apart (when it is a part)
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, Expect::Nothing, {}},
      {"a view moves", [&] { s.rounded->setFrame({30, 110, 100, 60}); }, Expect::Part, {20, 100, 110, 70}},
      {"a colour changes", [&] { s.bordered->setBackgroundColor(Color::rgb255(250, 200, 0)); }, Expect::Part,
       {140, 100, 60, 60}},
      {"a text changes", [&] { s.english->setText("Hi"); }, Expect::Part, {100, 210, 20, 20}},
      {"a view appears", [&] { s.window->addSubview(extra); }, Expect::Part, {300, 600, 30, 30}},
      {"a view hides", [&] { s.png->setHidden(true); }, Expect::Part, {20, 320, 40, 40}},
      {"a faded view's alpha changes", [&] { s.faded->setAlpha(0.2); }, Expect::Part, {290, 100, 50, 50}},
      {"a clipped scroll view scrolls", [&] { scroll->setContentOffset({0, 120}, false); }, Expect::Part,
       {250, 400, 100, 100}},
      {"a shadowed view moves", [&] { shadowed->setFrame({20, 440, 60, 40}); }, Expect::Part, {15, 415, 70, 75}},
      {"a view under a blur changes", [&] { under->setBackgroundColor(Color::blue()); }, Expect::Part,
       {100, 410, 120, 60}},
      {"a view over a blur changes", [&] { over->setBackgroundColor(Color::rgb255(250, 200, 0)); }, Expect::Part,
       {130, 425, 20, 20}, {128, 423, 24, 24}},
      {"a view over a blur changes again", [&] { over->setFrame({132, 427, 20, 20}); }, Expect::Part,
       {130, 425, 22, 22}, {128, 423, 26, 26}},
      {"a view turns inside a round clip", [&] { turning->setTransform(Transform::rotation(0.4)); }, Expect::Part,
       {20, 500, 45, 45}, {18, 498, 49, 49}},
      {"it turns on", [&] { turning->setTransform(Transform::rotation(0.9)); }, Expect::Part, {20, 500, 45, 45},
       {18, 498, 49, 49}},
      {"what a faded row holds moves", [&] { inFade->setFrame({-20, 5, 200, 20}); }, Expect::Part, {180, 565, 140, 20},
       {178, 558, 144, 34}},
      {"it moves again", [&] { inFade->setFrame({-50, 5, 200, 20}); }, Expect::Part, {180, 565, 140, 20},
       {178, 558, 144, 34}},
      {"what lies under the faded row changes", [&] { belowFade->setBackgroundColor(Color::red()); }, Expect::Part,
       {200, 560, 60, 30}},
      {"what the faded row holds moves over the change", [&] { inFade->setFrame({-70, 5, 200, 20}); }, Expect::Part,
       {180, 565, 140, 20}, {178, 558, 144, 34}},
      // A turning cover at the bottom while a banner slides at the top: a box each, not the screen
      // between them; side by side, one box.
      {"two views far apart change",
       [&] {
         s.rounded->setBackgroundColor(Color::blue());
         far->setBackgroundColor(Color::rgb255(0, 160, 0));
       },
       Expect::Part, {30, 110, 310, 670}, {}, 2},
      {"two views side by side change",
       [&] {
         s.rounded->setBackgroundColor(Color::red());
         s.bordered->setBackgroundColor(Color::red());
       },
       Expect::Part, {30, 100, 170, 70}},
      {"the window's colour changes", [&] { s.window->setBackgroundColor(Color::black()); }, Expect::Whole, {}},
  };

  const double scale = s.p.ctx().profile().scale;
  CairoRenderer live(scale);
  live.render(plat::render::buildDisplayList(*s.window));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    s.p.runUntilIdle();
    const auto list = plat::render::buildDisplayList(*s.window);
    const plat::render::PixelRect box = live.update(list);
    CairoRenderer fresh(scale);
    fresh.render(list);
    ASSERT_EQ(live.pixelWidth(), fresh.pixelWidth());
    ASSERT_EQ(live.pixelHeight(), fresh.pixelHeight());
    EXPECT_EQ(differingRows(live, fresh), 0) << "rows that differ from the frame drawn afresh";
    const bool whole = box.x == 0 && box.y == 0 && box.width == fresh.pixelWidth() && box.height == fresh.pixelHeight();
    switch (c.expect) {
      case Expect::Nothing:
        EXPECT_TRUE(box.empty());
        break;
      case Expect::Whole:
        EXPECT_TRUE(whole);
        break;
      case Expect::Part: {
        EXPECT_FALSE(box.empty());
        EXPECT_EQ(live.lastRedrawn().size(), c.boxes);
        double area = 0;
        for (const auto& r : live.lastRedrawn()) area += static_cast<double>(r.width) * r.height;
        EXPECT_LT(area, 0.25 * fresh.pixelWidth() * fresh.pixelHeight()) << "a small change redraws a small box";
        const Rect& m = c.mustCover;
        EXPECT_LE(box.x, m.minX() * scale);
        EXPECT_LE(box.y, m.minY() * scale);
        EXPECT_GE(box.x + box.width, m.maxX() * scale);
        EXPECT_GE(box.y + box.height, m.maxY() * scale);
        if (const Rect& w = c.within; !w.isEmpty()) {
          EXPECT_GE(box.x, w.minX() * scale);
          EXPECT_GE(box.y, w.minY() * scale);
          EXPECT_LE(box.x + box.width, w.maxX() * scale);
          EXPECT_LE(box.y + box.height, w.maxY() * scale);
        }
        break;
      }
    }
  }
}

// A cover turns in a faded bar over a blur, beside a long list, a view fading in and a spinner
// under a hidden view: a frame that only time moved builds the turning and fading views alone
// (as many with 10 rows on screen as with 200), gives the list a whole build gives, and the
// renderer fed the splices shows what a fresh frame shows, also once the fade has ended.
TEST(ScreenFrames, AFrameThatOnlyTimeMovedBuildsWhatAnimatesAndEqualsAWholeBuild) {
  std::vector<std::vector<std::size_t>> counts;
  for (const int rows : {10, 200}) {
    SCOPED_TRACE(rows);
    plat_test::TestPlatform p;
    auto window = Window::create();
    window->setBackgroundColor(Color::whiteColor());
    auto list = ScrollView::create({0, 0, 375, 600});
    for (int i = 0; i < rows; ++i) {
      auto row = Label::create({10, 40.0 * i, 300, 40});
      row->setText("Chapter " + std::to_string(i));
      list->addSubview(row);
    }
    list->setContentSize({375, 40.0 * rows});
    auto blur = BlurView::create(BlurStyle::Light);
    blur->setFrame({0, 560, 375, 80});
    auto bar = View::create({0, 580, 375, 60});
    bar->setAlpha(0.9);
    ViewPtr cover;
    bar->addSubview(turningDisc({10, 5, 50, 50}, cover));
    auto fading = View::create({100, 650, 40, 40});
    fading->setBackgroundColor(Color::black());
    auto hidden = View::create({200, 650, 40, 40});
    hidden->setHidden(true);
    auto spinner = View::create({0, 0, 20, 20});
    spinner->setBackgroundColor(Color::red());
    hidden->addSubview(spinner);
    for (auto& v : std::vector<ViewPtr>{list, blur, bar, fading, hidden}) window->addSubview(v);
    window->makeKeyAndVisible();
    p.runUntilIdle();

    Animation turn;
    turn.keyPath = "transform.rotation.z";
    turn.from = AnimValue{0.0};
    turn.to = AnimValue{2 * M_PI};
    turn.duration = 20;
    turn.repeatCount = kRepeatForever;
    cover->layer().addAnimation(turn, "turn");
    spinner->layer().addAnimation(turn, "turn");
    Animation fade;
    fade.keyPath = "opacity";
    fade.from = AnimValue{0.0};
    fade.to = AnimValue{1.0};
    fade.duration = 0.25;
    fading->layer().addAnimation(fade, "fade");

    plat::render::ScreenFrames frames;
    frames.setVerify(true);
    const auto& whole = frames.whole();
    EXPECT_GT(frames.viewsBuilt(), static_cast<std::size_t>(rows));
    CairoRenderer live(1);
    live.render(whole);
    std::vector<std::size_t> built;
    for (int tick = 0; tick < 5; ++tick) {
      SCOPED_TRACE(tick);
      p.advance(0.1);
      const auto& now = frames.next();
      EXPECT_TRUE(frames.spliced());
      built.push_back(frames.viewsBuilt());
      built.push_back(frames.itemsBuilt());
      EXPECT_LE(frames.viewsBuilt(), 3u);
      const plat::render::PixelRect box = live.update(now, frames.splices());
      EXPECT_FALSE(box.empty());
      CairoRenderer fresh(1);
      fresh.render(now);
      EXPECT_EQ(differingRows(live, fresh), 0) << "rows that differ from the frame drawn afresh";
    }
    EXPECT_FALSE(fading->layer().hasAnimations()) << "the fade has ended";
    EXPECT_EQ(frames.mismatches(), 0u);
    counts.push_back(built);
  }
  EXPECT_EQ(counts[0], counts[1]) << "what a frame builds does not grow with the rows on screen";
}

// The caret of a field holding a long text blinks: each turn redraws the caret's box, no more,
// and the field hands the renderer only the part of its text that can show.
TEST(RenderUpdate, TheCaretBlinkRedrawsOnlyTheCaret) {
  plat_test::TestPlatform p;  // fixed metrics: 0.5 × size per ASCII character, lines 1.2 × size
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  auto field = TextField::create({20, 100, 300, 40});
  field->setTintColor(Color::blue());
  window->addSubview(field);
  window->makeKeyAndVisible();
  std::string text;
  while (text.size() < 200 * 1024) text += "abc 中文😀 ";
  field->setText(text);
  field->becomeFirstResponder();
  field->select(3, 3);
  p.runUntilIdle();
  ASSERT_TRUE(field->caretRect());
  const Rect caret = field->convertRectTo(*field->caretRect(), nullptr);
  const double scale = p.ctx().profile().scale;
  CairoRenderer live(scale);
  auto list = plat::render::buildDisplayList(*window);
  live.render(list);
  for (auto* t : list.ofKind(DisplayItem::Kind::Text)) EXPECT_LT(t->text.size(), 200u) << "the whole text is drawn";

  for (const bool shown : {false, true, false}) {
    SCOPED_TRACE(shown ? "shown again" : "hidden");
    p.advance(TextInput::kCaretBlinkInterval);
    EXPECT_EQ(field->caretBlinkShows(), shown);
    const plat::render::PixelRect box = live.update(plat::render::buildDisplayList(*window));
    // The caret's box, grown by the point the renderer allows any item.
    EXPECT_FALSE(box.empty());
    EXPECT_GE(box.x, std::floor((caret.x() - 1.5) * scale));
    EXPECT_LE(box.x + box.width, std::ceil((caret.maxX() + 1.5) * scale));
    EXPECT_GE(box.y, std::floor((caret.y() - 1.5) * scale));
    EXPECT_LE(box.y + box.height, std::ceil((caret.maxY() + 1.5) * scale));
  }
  // A move shows it at once.
  field->select(4, 4);
  EXPECT_TRUE(field->caretBlinkShows());
}

// The window's text dump shows a secure field as it is drawn: dots, never the text.
TEST(ViewTextDump, ASecureFieldIsWrittenMasked) {
  plat_test::TestPlatform p;
  auto window = Window::create();
  auto plain = TextField::create({20, 100, 300, 40});
  auto secure = TextField::create({20, 200, 300, 40});
  secure->setSecureTextEntry(true);
  for (auto& f : {plain, secure}) window->addSubview(f);
  window->makeKeyAndVisible();
  plain->setText("demo");
  secure->setText("pässwörd1");
  p.runUntilIdle();
  const std::string dump = plat::render::visibleTexts(*window);
  EXPECT_NE(dump.find("\tTextField\t-\tdemo\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\tTextField\t-\t\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("pässwörd1"), std::string::npos) << dump;
}

namespace {

// A screen-high table of rows, each cell made by the table.
class TableRows : public TableViewDataSource {
 public:
  std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return 200; }
  TableViewCellPtr cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    auto c = t.dequeueReusableCellWithIdentifier("Row", ip);
    c->textLabel()->setText("Chapter " + std::to_string(ip.row));
    return c;
  }
};

}  // namespace

// One change on a screen holding a full table: the next frame builds only the view that changed
// (a cell's label: the label alone, not the table), spliced into the last list as a whole build
// would give it, and the renderer redraws only its box. A view that marks itself under a hidden
// parent costs nothing.
TEST(ScreenFrames, AChangedViewIsBuiltAloneAndRedrawnInItsBox) {
  plat_test::TestPlatform p;
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  auto rows = std::make_shared<TableRows>();
  auto table = TableView::create({0, 0, 375, 600});
  table->registerClass<TableViewCell>("Row");
  table->setDataSource(rows);
  window->addSubview(table);
  auto hidden = View::create({0, 600, 375, 40});
  hidden->setHidden(true);
  auto inside = Label::create({10, 0, 200, 40});
  inside->setText("under a hidden view");
  hidden->addSubview(inside);
  window->addSubview(hidden);
  window->makeKeyAndVisible();
  table->reloadData();
  p.runUntilIdle();
  auto cell = table->cellForRowAtIndexPath({0, 5});
  ASSERT_TRUE(cell);
  const LabelPtr label = cell->textLabel();

  plat::render::ScreenFrames frames;
  frames.setVerify(true);
  CairoRenderer live(1);
  live.render(frames.whole());
  const std::size_t screenViews = frames.viewsBuilt();
  EXPECT_GT(screenViews, 20u);
  struct Case {
    const char* what;
    std::function<void()> change;
    ViewPtr changed;  // the view whose subtree alone is built (none: nothing is)
  };
  const Case cases[] = {
      {"a cell's label text", [&] { label->setText("Chapter 5, played"); }, label},
      {"a cell's label colour", [&] { label->setTextColor(Color::red()); }, label},
      {"the same text again", [&] { label->setText("Chapter 5, played"); }, nullptr},
      {"a label under a hidden view", [&] { inside->setText("still hidden"); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    p.runUntilIdle();
    const auto& now = frames.next();
    ASSERT_TRUE(frames.spliced()) << "built in parts";
    const plat::render::PixelRect box = live.update(now, frames.splices());
    if (!c.changed) {
      EXPECT_EQ(frames.viewsBuilt(), 0u);
      EXPECT_TRUE(box.empty());
      continue;
    }
    EXPECT_EQ(frames.viewsBuilt(), 1u) << "the label alone";
    ASSERT_EQ(frames.splices().size(), 1u);
    for (std::size_t i = frames.splices()[0].newBegin; i < frames.splices()[0].newEnd; ++i)
      EXPECT_EQ(now.items[i].view.lock(), c.changed);
    // The label's box on screen, and the pixel or two its glyphs may reach beyond it.
    const Rect in = c.changed->convertRectTo(c.changed->bounds(), nullptr);
    EXPECT_FALSE(box.empty());
    EXPECT_GE(box.x, in.x() - 4);
    EXPECT_GE(box.y, in.y() - 4);
    EXPECT_LE(box.x + box.width, in.maxX() + 4);
    EXPECT_LE(box.y + box.height, in.maxY() + 4);
    CairoRenderer fresh(1);
    fresh.render(now);
    EXPECT_EQ(differingRows(live, fresh), 0) << "rows that differ from the frame drawn afresh";
  }
  EXPECT_EQ(frames.mismatches(), 0u) << frames.lastMismatch();
}

namespace {

// A layer showing live content, as a video player's does: its picture comes without a setter.
class LiveLayer : public Layer {
 public:
  ImagePtr picture;
  ImagePtr contentsImage() const override { return picture; }
  ContentsGravity contentsGravity() const override { return ContentsGravity::ResizeAspect; }
  bool drawsLiveContent() const override { return true; }
};

// A video frame: its left half in one colour, its right half in another.
ImagePtr videoFrame(int w, int h, std::uint8_t shade) {
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = rgba->data() + (static_cast<std::size_t>(y) * w + x) * 4;
      px[0] = x < w / 2 ? shade : 255 - shade, px[1] = static_cast<std::uint8_t>(y * 3), px[2] = 90, px[3] = 255;
    }
  return Image::withPixels(w, h, std::move(rgba));
}

}  // namespace

// A banner showing a video over a full table: a new frame of the video puts its picture in place
// of the old one in the last list, without building the layer (or anything else) again, and the
// renderer redraws only the picture's box, with what lies over it; the frame equals a whole
// build and a fresh drawing of it. A picture of another size, or a change around it, builds the
// layer again; a frame after that is again a picture alone.
TEST(ScreenFrames, ANewVideoFrameReplacesItsPictureWithoutABuild) {
  plat_test::TestPlatform p;
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  auto heading = Label::create({10, 40, 300, 30});
  heading->setText("推荐");
  window->addSubview(heading);
  auto rows = std::make_shared<TableRows>();
  auto table = TableView::create({0, 250, 375, 400});
  table->registerClass<TableViewCell>("Row");
  table->setDataSource(rows);
  window->addSubview(table);
  auto banner = View::create({10, 80, 355, 150});
  banner->setClipsToBounds(true);
  banner->layer().setCornerRadius(8);
  auto video = std::make_shared<LiveLayer>();
  video->setFrame({0, 0, 355, 150});
  video->setBackgroundColor(Color::black());
  video->picture = videoFrame(96, 64, 40);
  banner->layer().addSublayer(video);
  auto dots = View::create({157, 136, 40, 8});
  dots->setBackgroundColor(Color::whiteColor().withAlpha(0.7));
  dots->layer().setCornerRadius(4);
  banner->addSubview(dots);
  window->addSubview(banner);
  window->makeKeyAndVisible();
  table->reloadData();
  p.runUntilIdle();

  plat::render::ScreenFrames frames;
  frames.setVerify(true);
  CairoRenderer live(2);
  live.render(frames.whole());
  EXPECT_EQ(frames.picturesReplaced(), 0u);
  const Rect onScreen = banner->convertRectTo(banner->bounds(), nullptr);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::size_t pictures;  // replaced in the list
    bool built;            // the layer built again
  };
  std::uint8_t shade = 40;
  auto nextFrame = [&](int w, int h) { video->picture = videoFrame(w, h, shade += 30); };
  const Case cases[] = {
      {"a new frame", [&] { nextFrame(96, 64); }, 1, false},
      {"another new frame", [&] { nextFrame(96, 64); }, 1, false},
      {"no new frame, a label elsewhere changed", [&] { heading->setText("推荐 · 热门"); }, 0, false},
      {"a new frame, the label before it gone", [&] { nextFrame(96, 64), heading->setText(""); }, 1, false},
      {"a new frame, the label back", [&] { nextFrame(96, 64), heading->setText("推荐"); }, 1, false},
      {"a frame of another size", [&] { nextFrame(64, 64); }, 0, true},
      {"a new frame after that build", [&] { nextFrame(64, 64); }, 1, false},
      {"a new frame, the banner's dots changed", [&] { nextFrame(64, 64), dots->setBackgroundColor(Color::red()); }, 1, false},
      {"a new frame, the banner marked", [&] { nextFrame(64, 64), banner->setBackgroundColor(Color::blue()); }, 0, true},
      {"the same frame", [] {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    p.runUntilIdle();
    const auto& now = frames.next();
    ASSERT_TRUE(frames.spliced()) << "built in parts";
    EXPECT_EQ(frames.picturesReplaced(), c.pictures);
    bool layerBuilt = false;
    for (const auto& s : frames.splices()) {
      if (c.pictures > 0 && s.newEnd - s.newBegin == 1 && now.items[s.newBegin].kind == DisplayItem::Kind::Image) {
        EXPECT_EQ(now.items[s.newBegin].image, video->picture);
        continue;
      }
      for (std::size_t i = s.newBegin; i < s.newEnd; ++i)
        layerBuilt = layerBuilt || (now.items[i].kind == DisplayItem::Kind::Image && now.items[i].image == video->picture);
    }
    EXPECT_EQ(layerBuilt, c.built);
    if (c.pictures > 0 && !c.built && std::string(c.what) == "a new frame") {
      EXPECT_EQ(frames.viewsBuilt(), 0u);
      EXPECT_EQ(frames.itemsBuilt(), 0u) << "nothing built for a video frame";
      ASSERT_EQ(frames.splices().size(), 1u);
    }
    const plat::render::PixelRect box = live.update(now, frames.splices());
    if (c.pictures > 0 && frames.viewsBuilt() == 0) {
      // The picture's box: inside the banner.
      EXPECT_FALSE(box.empty());
      EXPECT_GE(box.x, std::floor(onScreen.x() * 2) - 2);
      EXPECT_GE(box.y, std::floor(onScreen.y() * 2) - 2);
      EXPECT_LE(box.x + box.width, std::ceil(onScreen.maxX() * 2) + 2);
      EXPECT_LE(box.y + box.height, std::ceil(onScreen.maxY() * 2) + 2);
    }
    CairoRenderer fresh(2);
    fresh.render(now);
    EXPECT_EQ(differingRows(live, fresh), 0) << "rows that differ from the frame drawn afresh";
  }
  EXPECT_EQ(frames.mismatches(), 0u) << frames.lastMismatch();
}
