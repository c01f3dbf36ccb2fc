// A one-line field given 200 KB of mixed Chinese, emoji and ASCII (it keeps the first 64 KiB, the
// most a field holds, as it would of a long text from the service), with the app's own text
// metrics (pango) and renderer (cairo, one pixel per point as the desktop window draws): each
// main-loop turn is made as the desktop host makes it (the input, the loop's work, then the
// frame brought up to date), on the virtual clock.
//   - a click into the field at five places along it: the longest turn (target <= 5 times the
//     reference work of support/reference_work.h, timed in the same run; about 50 ms);
//   - the field focused and idle for 20 s of its clock: the turns its caret's blink takes, as a
//     share of one core (target <= 1 %);
//   - a key typed and Backspace with the field holding 64 KiB, the most it takes: the longest
//     turn (target <= 1.6 times the reference work: about a frame, 16.7 ms).
// The same field holding a short text is measured beside it, for reference.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "../support/reference_work.h"
#include "../support/summary.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;
using Clock = std::chrono::steady_clock;

constexpr double kIdleSeconds = 20;

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string mixedText(std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += "第十二集 chapter 12 😀 听书 ";
  return s;
}

struct Figures {
  double firstFrameMs = 0;
  double longestClickMs = 0;
  double idleShare = 0;  // % of a core
  double longestEditMs = 0;  // a key typed and one deleted with the field full
};

Figures measure(const std::string& text) {
  plat_test::TestPlatform p;
  plat::render::installPangoTextMeasurer(Runtime::current());
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  auto field = TextField::create({30, 200, 330, 44});
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  field->setFont(Font::system(15));
  field->setClearButtonMode(1);
  auto other = TextField::create({30, 260, 330, 44});
  other->setBorderStyle(TextBorderStyle::RoundedRect);
  window->addSubview(field);
  window->addSubview(other);
  window->makeKeyAndVisible();
  field->setText(text);
  p.runUntilIdle();
  plat::render::CairoRenderer renderer(1);
  const auto first = Clock::now();
  renderer.render(plat::render::buildDisplayList(*window));
  Figures f;
  f.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - first).count();

  // One main-loop turn: the input, the loop's work, the frame.
  auto turn = [&](const std::function<void()>& input) {
    const auto start = Clock::now();
    input();
    p.runUntilIdle();
    renderer.update(plat::render::buildDisplayList(*window));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };

  for (const double x : {40.0, 110.0, 180.0, 250.0, 320.0}) {
    const Point at{x, 222};
    // Away first, so that each click also begins the editing.
    other->becomeFirstResponder();
    turn([] {});
    p.advance(1);
    f.longestClickMs = std::max(f.longestClickMs, turn([&] { window->touchBegan(at); }));
    f.longestClickMs = std::max(f.longestClickMs, turn([&] { window->touchEnded(at); }));
    p.advance(1);
  }
  // Focused and still: the host wakes only when the caret turns.
  field->becomeFirstResponder();
  turn([] {});
  const double before = threadCpuSeconds();
  for (double t = 0; t < kIdleSeconds;) {
    const double step = field->secondsToCaretBlink().value_or(kIdleSeconds - t);
    p.advance(step);
    t += step;
    turn([] {});
  }
  f.idleShare = (threadCpuSeconds() - before) / kIdleSeconds * 100;
  // Edits at the most a field holds: its text cut to 64 KiB, the caret in the middle.
  field->setText(text.substr(0, plat::str::utf8PrefixLength(text, TextEditing::kMaxLineBytes - 1)));
  field->select(field->text().size() / 2, field->text().size() / 2);
  turn([] {});
  for (int i = 0; i < 5; ++i) {
    f.longestEditMs = std::max(f.longestEditMs, turn([&] { field->insertText("z"); }));
    f.longestEditMs = std::max(f.longestEditMs, turn([&] { field->deleteBackward(); }));
  }
  return f;
}

}  // namespace

int main() {
  // The turns are timed by the monotonic clock, and so is the reference work beside them.
  bench::ReferenceWork reference(bench::ReferenceWork::Clock::Wall);
  reference.measure();
  const std::string longText = mixedText(200 * 1024);
  const Figures base = measure("第十二集 chapter 12 😀");
  const Figures ours = measure(longText);
  std::printf("one-line field, a click (longest main-loop turn): 200 KB %.2f ms, a short text %.2f ms\n",
              ours.longestClickMs, base.longestClickMs);
  std::printf("one-line field focused and idle (share of a core): 200 KB %.3f %%, a short text %.3f %%\n",
              ours.idleShare, base.idleShare);
  std::printf("one-line field, first frame: 200 KB %.2f ms, a short text %.2f ms\n", ours.firstFrameMs, base.firstFrameMs);
  std::printf("one-line field, an edit at 64 KiB (longest turn): %.2f ms, in a short text %.2f ms\n", ours.longestEditMs,
              base.longestEditMs);
  reference.measure();
  reference.summary("text field: click into 200 KB, longest turn", ours.longestClickMs, 5);
  bench::summaryValue("text field: 200 KB focused, idle", ours.idleShare, "% core", 1);
  reference.summary("text field: an edit at 64 KiB, longest turn", ours.longestEditMs, 1.6);
  return 0;
}
