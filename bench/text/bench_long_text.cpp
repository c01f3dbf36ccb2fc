// Texts of a megabyte where the app shows an album's or a chapter's texts, each beside the same
// place holding a usual text, measured with the app's own text metrics (pango) and drawn by its
// renderer (cairo, one pixel per point), all on the main thread as the app does it:
//   - the description sheet (an action sheet whose content is the text, 14 points, left) from
//     its presentation to its first frame drawn;
//   - a one-line title (bold 17), a three-line synopsis (13) and a running title (the marquee,
//     15) in a list row's width, laid out and drawn with their texts measured afresh.
// Each is the median of several runs (the first warms the fonts up). Target: the megabyte within
// 100 ms; the ratio to the usual text is printed beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/summary.h"
#include "plat/kits/alert_sheet.h"
#include "plat/kits/marquee.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;  // the first warms up
constexpr double kTargetMs = 100;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string megabyte() {
  std::string text;
  while (text.size() < 1'000'000) text += "第一章 The road north, told again by the fire. 风雪夜归人。";
  return text;
}

struct Screen {
  plat_test::TestPlatform p;
  WindowPtr window = Window::create();
  ViewControllerPtr root = ViewController::create();
  Screen() {
    plat::render::installPangoTextMeasurer(Runtime::current());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    p.runUntilIdle();
  }
  // The window drawn as the app draws a frame, with the texts measured afresh.
  void draw() {
    plat::render::CairoRenderer renderer(1);
    renderer.render(plat::render::buildDisplayList(*window));
  }
  void freshMeasurer() { plat::render::installPangoTextMeasurer(Runtime::current()); }
};

// The description sheet presented and its first frame drawn.
double sheet(Screen& s, const std::string& text) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    s.freshMeasurer();
    const auto start = Clock::now();
    auto sheet = plat::kits::AlertSheet::actionSheet();
    sheet->setTitle("Details", Color::black());
    sheet->setContent(text, Color::gray(), TextAlignment::Left);
    sheet->addAction("Close", plat::kits::AlertSheetActionStyle::Cancel, nullptr);
    s.root->presentViewController(sheet, false);
    s.p.runUntilIdle();
    s.window->layoutIfNeeded();
    s.draw();
    if (i > 0) times.push_back(msSince(start));
    s.root->dismissViewControllerAnimated(false, nullptr);
    s.p.runUntilIdle();
  }
  return median(times);
}

// A view holding the text, put in the window, laid out and drawn.
double inView(Screen& s, const std::function<ViewPtr(const std::string&)>& make, const std::string& text) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    s.freshMeasurer();
    const auto start = Clock::now();
    ViewPtr v = make(text);
    s.root->view()->addSubview(v);
    s.window->layoutIfNeeded();
    s.draw();
    if (i > 0) times.push_back(msSince(start));
    v->removeFromSuperview();
    s.p.runUntilIdle();
  }
  return median(times);
}

}  // namespace

int main() {
  Screen s;
  const std::string usual = "第一章 The road north, told again by the fire.", big = megabyte();
  struct Place {
    const char* name;
    std::function<double(const std::string&)> time;
  };
  auto label = [&](int lines, Font font) {
    return [&s, lines, font](const std::string& text) {
      return inView(s, [&](const std::string& t) {
        auto l = Label::create({15, 200, 300, lines == 1 ? 22 : 60});
        l->setNumberOfLines(lines);
        l->setFont(font);
        l->setText(t);
        return l;
      }, text);
    };
  };
  const Place places[] = {
      {"description sheet", [&](const std::string& t) { return sheet(s, t); }},
      {"one-line title", label(1, Font::bold(17))},
      {"three-line synopsis", label(3, Font::system(13))},
      {"running title", [&](const std::string& text) {
         return inView(s, [](const std::string& t) {
           auto m = plat::kits::MarqueeLabel::create({15, 300, 250, 20});
           m->setFont(Font::system(15));
           m->setText(t);
           return m;
         }, text);
       }},
  };
  bool ok = true;
  for (const Place& place : places) {
    const double base = place.time(usual), ours = place.time(big);
    std::printf("%s: a megabyte %.2f ms, a usual text %.2f ms = %.2fx (medians of %d)\n", place.name, ours, base,
                base > 0 ? ours / base : 0, kRuns - 1);
    ok &= bench::summaryValue(std::string(place.name) + ", a megabyte laid out and drawn", ours, "ms", kTargetMs);
  }
  return ok ? 0 : 1;
}
