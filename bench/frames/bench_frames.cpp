// A screen like the home feed under the mini player: a list of 40 rows (a cover, a title, a
// line of detail, a count and a separator each) and a player bar with a time label and a slider,
// with the app's text metrics. Prints the time of a whole build that notes where every view
// lies (ScreenFrames::whole) beside a plain build of the same list (buildScreenDisplayList), and
// the time of the frame after a position report (the time label and the slider set, the frame
// built from the views' marks) beside a whole build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../support/summary.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;
using Clock = std::chrono::steady_clock;

// Median microseconds of `runs` calls.
double medianUs(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  plat_test::TestPlatform p;
  plat::render::installPangoTextMeasurer(Runtime::current());
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  auto list = ScrollView::create({0, 0, 390, 760});
  const auto cover = Image::withColor(Color::rgb255(200, 120, 40), {60, 60});
  for (int i = 0; i < 40; ++i) {
    auto row = View::create({0, 80.0 * i, 390, 80});
    row->setBackgroundColor(Color::whiteColor());
    auto image = ImageView::create(cover);
    image->setFrame({12, 10, 60, 60});
    image->layer().setCornerRadius(6);
    image->setClipsToBounds(true);
    auto title = Label::create({84, 10, 250, 22});
    title->setFont(Font::bold(16));
    title->setText("第" + std::to_string(i + 1) + "章 The road north");
    auto detail = Label::create({84, 34, 250, 18});
    detail->setFont(Font::system(13));
    detail->setTextColor(Color::gray());
    detail->setText("A serial in " + std::to_string(100 + i) + " chapters, read aloud");
    auto count = Label::create({84, 54, 120, 16});
    count->setFont(Font::system(12));
    count->setText(std::to_string(1000 * i + 17) + " plays");
    auto line = View::create({84, 79, 306, 0.5});
    line->setBackgroundColor(Color::rgb255(230, 230, 230));
    for (auto& v : std::vector<ViewPtr>{image, title, detail, count, line}) row->addSubview(v);
    list->addSubview(row);
  }
  list->setContentSize({390, 3200});
  auto bar = View::create({0, 760, 390, 84});
  bar->setBackgroundColor(Color::rgb255(250, 250, 250));
  auto time = Label::create({12, 8, 60, 16});
  time->setFont(Font::system(12));
  time->setText("00:00");
  auto slider = Slider::create({80, 6, 298, 20});
  slider->setMaximumValue(3600);
  bar->addSubview(time);
  bar->addSubview(slider);
  window->addSubview(list);
  window->addSubview(bar);
  window->makeKeyAndVisible();
  p.runUntilIdle();

  constexpr int kRuns = 300;
  plat::render::ScreenFrames frames;
  // Warm the measurer's and the builders' caches.
  for (int i = 0; i < 20; ++i) frames.whole(), plat::render::buildScreenDisplayList();
  const double plain = medianUs(kRuns, [] { plat::render::buildScreenDisplayList(); });
  const double noted = medianUs(kRuns, [&] { frames.whole(); });
  const std::size_t views = frames.viewsBuilt(), items = frames.list().items.size();
  int second = 0;
  const double report = medianUs(kRuns, [&] {
    ++second;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", second / 60 % 60, second % 60);
    time->setText(text);
    slider->setValue(second % 3600);
    frames.next();
  });
  std::printf("screen of %zu views, %zu items\n", views, items);
  std::printf("  whole build, plain:                %8.1f us\n", plain);
  std::printf("  whole build, noting every view:    %8.1f us\n", noted);
  std::printf("  frame after a position report:     %8.1f us (%zu views built)\n", report, frames.viewsBuilt());
  bool ok = bench::summaryRatio("frames: whole build noting every view", noted, plain, "us", 1.25);
  ok = bench::summaryRatio("frames: frame after a position report", report, noted, "us", 0.25) && ok;
  return ok ? 0 : 1;
}
