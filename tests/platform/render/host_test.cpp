// The window host's loop on a private Xvfb display: a still screen costs no frames and lets
// the host sleep, a running animation gets a frame each turn (a paused one none), work posted to
// the main queue from another thread wakes a sleeping host at once, and a text running round
// alone is drawn by the compositor thread while the loop sleeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/kits/marquee.h"
#include "plat/render/sdl_host.h"
#include "plat/thread_dispatcher.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "x11_probe.h"

extern char** environ;

namespace {

using namespace plat::ui;
using Clock = std::chrono::steady_clock;

std::string findXvfb() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    auto p = std::filesystem::path(dir) / "Xvfb";
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = findXvfb();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    // A server of this test's own: a number another test took at the same moment ends ours,
    // and the next free one is tried.
    void* d = nullptr;
    for (int attempt = 0; attempt < 5 && !d; ++attempt) {
      display_.clear();
      for (int k = 400 + static_cast<int>(getpid() % 200); k < 900 && display_.empty(); ++k) {
        if (!std::filesystem::exists("/tmp/.X" + std::to_string(k) + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(k)))
          display_ = ":" + std::to_string(k);
      }
      ASSERT_FALSE(display_.empty());
      std::string a0 = xvfb, a1 = display_, a2 = "-screen", a3 = "0", a4 = "800x1000x24", a5 = "-nolisten", a6 = "tcp";
      char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      ASSERT_EQ(posix_spawn(&server_, argv[0], &fa, nullptr, argv, environ), 0);
      posix_spawn_file_actions_destroy(&fa);
      // The server is up once it holds the display's lock and a client can connect (bounded).
      bool ended = false;
      for (int i = 0; i < 400 && !d && !ended; ++i) {
        ended = waitpid(server_, nullptr, WNOHANG) == server_;
        if (!ended && x11_probe::servedBy(display_, server_)) d = x11_probe::open(display_);
        if (!d && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (ended) server_ = -1;
      if (!d && !ended) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = -1;
      }
    }
    ASSERT_TRUE(d) << "Xvfb did not start on " << display_;
    x11_probe::close(d);
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    root_ = plat_test::TestPlatform::makeTempDir("vexo-host");
    plat::Context::Options o;
    o.dispatcher = dispatcher_;
    o.sandbox = plat::Sandbox::underRoot(root_);
    ctx_ = std::make_unique<plat::Context>(std::move(o));
    ctx_->install();
    Runtime::of(*ctx_);
    window_ = Window::create();
    window_->setBackgroundColor(Color::whiteColor());
    box_ = View::create({20, 100, 200, 100});
    box_->setBackgroundColor(Color::blue());
    window_->addSubview(box_);
    window_->makeKeyAndVisible();
    host_ = std::make_unique<plat::render::SdlHost>(*dispatcher_, plat::render::HostOptions{"vexo host test", 1});
    ASSERT_TRUE(host_->open()) << host_->error();
    // Every frame built in parts is checked against a whole build (tests with animations on the
    // real clock turn this off).
    host_->setVerifyFrames(true);
    // The first frame.
    for (int i = 0; i < 200 && host_->framesDrawn() == 0; ++i) host_->step(0.01);
    ASSERT_GT(host_->framesDrawn(), 0u);
    // Window-system events of the window's first showing are handled.
    for (int i = 0; i < 20; ++i) host_->step(0.01);
  }

  void TearDown() override {
    if (host_) EXPECT_EQ(host_->framesUnlikeWholeBuild(), 0u) << "frames built in parts unlike a whole build";
    host_.reset();
    box_.reset();
    window_.reset();
    if (ctx_) ctx_->uninstall();
    ctx_.reset();
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  // Runs `work` as main-queue work of the host's loop (as the app changes its views), stepping the
  // host until it has run (the frame after it included); false when it did not run.
  bool runWork(std::function<void()> work) {
    auto ran = std::make_shared<bool>(false);
    dispatcher_->main().async([ran, work = std::move(work)] {
      work();
      *ran = true;
    });
    for (int i = 0; i < 400 && !*ran; ++i) host_->step(0.05);
    return *ran;
  }

  std::string display_;
  pid_t server_ = -1;
  std::filesystem::path root_;
  std::shared_ptr<plat::ThreadDispatcher> dispatcher_ = std::make_shared<plat::ThreadDispatcher>(1);
  std::unique_ptr<plat::Context> ctx_;
  WindowPtr window_;
  ViewPtr box_;
  std::unique_ptr<plat::render::SdlHost> host_;
};

TEST_F(HostTest, StillScreenNeedsNoFrameAnimationsAndPostedWorkDo) {
  struct Case {
    const char* what;
    std::function<void()> change;  // on the main thread, before the turns
    bool framesExpected;
  };
  Animation spin;
  spin.keyPath = "opacity";
  spin.from = AnimValue{1.0};
  spin.to = AnimValue{0.2};
  spin.duration = 1;
  spin.repeatCount = kRepeatForever;
  host_->setVerifyFrames(false);
  const Case cases[] = {
      {"a still screen", [] {}, false},
      {"a running animation", [&] { box_->layer().addAnimation(spin, "spin"); }, true},
      {"a paused animation", [&] { box_->layer().setSpeed(0); }, false},
      {"an animation on a hidden view", [&] {
         box_->layer().setSpeed(1);
         box_->setHidden(true);
       }, false},
  };
  for (const auto& c : cases) {
    c.change();
    // The change itself may take one frame; the turns after it are what is checked.
    for (int i = 0; i < 3; ++i) host_->step(0.005);
    const auto lists = host_->displayListsBuilt(), frames = host_->framesDrawn();
    for (int i = 0; i < 10; ++i) host_->step(0.005);
    if (c.framesExpected) {
      EXPECT_GE(host_->framesDrawn() - frames, 5u) << c.what;
    } else {
      EXPECT_EQ(host_->displayListsBuilt(), lists) << c.what;
      EXPECT_EQ(host_->framesDrawn(), frames) << c.what;
    }
  }
}

TEST_F(HostTest, WorkPostedFromAnotherThreadWakesTheSleepingHostAndIsDrawn) {
  const auto frames = host_->framesDrawn();
  bool ran = false;
  auto weakBox = std::weak_ptr<View>(box_);
  // Posted by the dispatcher's scheduler thread while the host sleeps in the window system.
  dispatcher_->main().after(0.05, [&ran, weakBox] {
    ran = true;
    if (auto b = weakBox.lock()) b->setBackgroundColor(Color::rgb255(255, 140, 0));
  });
  const auto start = Clock::now();
  for (int i = 0; i < 5 && !ran; ++i) host_->step(60);
  EXPECT_TRUE(ran);
  // Far below the 60 s the host was allowed to sleep: the post woke it.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_GT(host_->framesDrawn(), frames);
}

// A turning view beside a list: the frames its turn asks for build the turning view alone, as
// many views with 10 rows on screen as with 200; work the loop runs builds what it changed (the
// list it filled, a row whose text it set) and the turning view, not the whole screen.
TEST_F(HostTest, ATurnBuildsOnlyTheTurningViewWhateverElseTheScreenHolds) {
  host_->setVerifyFrames(false);  // the turn runs on the real clock
  Animation turn;
  turn.keyPath = "transform.rotation.z";
  turn.from = AnimValue{0.0};
  turn.to = AnimValue{2 * M_PI};
  turn.duration = 4;
  turn.repeatCount = kRepeatForever;
  auto list = View::create({0, 250, 375, 500});
  window_->addSubview(list);
  for (int i = 0; i < 5; ++i) host_->step(0.01);
  std::vector<std::size_t> built;
  LabelPtr row;
  for (const int rows : {10, 200}) {
    SCOPED_TRACE(rows);
    ASSERT_TRUE(runWork([&, rows] {
      for (auto& v : std::vector<ViewPtr>(list->subviews())) v->removeFromSuperview();
      for (int i = 0; i < rows; ++i) {
        row = Label::create({10, 2.5 * i, 300, 2.5});
        row->setText("row " + std::to_string(i));
        list->addSubview(row);
      }
      box_->layer().addAnimation(turn, "turn");
    }));
    EXPECT_EQ(host_->viewsBuiltLastFrame(), rows + 2u) << "the list, its rows and the turning view";
    int seen = 0;
    for (int i = 0; i < 400 && seen < 3; ++i) {
      const auto parts = host_->framesBuiltInParts();
      host_->step(0.05);
      if (host_->framesBuiltInParts() == parts) continue;
      ++seen;
      built.push_back(host_->viewsBuiltLastFrame());
    }
    EXPECT_EQ(seen, 3) << "frames of the turn built in parts";
  }
  ASSERT_EQ(built.size(), 6u);
  for (std::size_t views : built) EXPECT_EQ(views, 1u) << "the turning view alone";
  ASSERT_TRUE(runWork([&] { row->setText("the last row"); }));
  EXPECT_EQ(host_->viewsBuiltLastFrame(), 2u) << "the row whose text changed and the turning view";
}

// Work that changes one label among many views: the frame builds that label alone, and the
// window is sent only the box redrawn, which lies within the label.
TEST_F(HostTest, WorkThatChangesALabelSendsTheWindowOnlyItsBox) {
  auto list = View::create({0, 250, 375, 500});
  for (int i = 0; i < 100; ++i) {
    auto row = Label::create({10, 5.0 * i, 300, 5});
    row->setText("row " + std::to_string(i));
    list->addSubview(row);
  }
  auto time = Label::create({40, 210, 80, 20});
  time->setText("00:01");
  window_->addSubview(list);
  window_->addSubview(time);
  for (int i = 0; i < 20; ++i) host_->step(0.01);
  ASSERT_TRUE(runWork([&] { time->setText("00:02"); }));
  EXPECT_EQ(host_->viewsBuiltLastFrame(), 1u) << "the label alone";
  const plat::render::PixelRect sent = host_->lastAreaSent();
  EXPECT_FALSE(sent.empty());
  // Zoom 1: window pixels are points. The box reaches a little beyond the text's (glyphs may
  // overhang it, and the box is of whole pixels), no further.
  const int edge = 4;
  EXPECT_GE(sent.x, 40 - edge);
  EXPECT_GE(sent.y, 210 - edge);
  EXPECT_LE(sent.x + sent.width, 120 + edge);
  EXPECT_LE(sent.y + sent.height, 230 + edge);
  // The same text again draws nothing and sends nothing.
  const auto frames = host_->framesDrawn();
  ASSERT_TRUE(runWork([&] { time->setText("00:02"); }));
  EXPECT_EQ(host_->viewsBuiltLastFrame(), 0u);
  EXPECT_EQ(host_->framesDrawn(), frames);
  EXPECT_TRUE(host_->lastAreaSent().empty());
}

// Frames after the first redraw and send only what changed: the window shows each change, where
// the change was as well as where it went, and keeps what did not change.
TEST_F(HostTest, WindowShowsEachChangeWhereItWasAndWhereItWent) {
  void* d = x11_probe::open(display_);
  ASSERT_TRUE(d);
  const unsigned long win = x11_probe::findWindow(d, "vexo host test");
  ASSERT_NE(win, 0u);
  auto other = View::create({20, 400, 100, 50});
  other->setBackgroundColor(Color::red());
  struct Probe {
    int x, y;
    long rgb;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<Probe> expect;
  };
  const long white = 0xFFFFFF, blue = 0x0000FF, orange = 0xFF8C00, red = 0xFF0000;
  const Case cases[] = {
      {"a colour changes", [&] { box_->setBackgroundColor(Color::rgb255(255, 140, 0)); }, {{120, 150, orange}}},
      {"a view moves", [&] { box_->setFrame({180, 220, 150, 60}); }, {{100, 150, white}, {250, 250, orange}}},
      {"a view appears", [&] { window_->addSubview(other); }, {{70, 425, red}, {250, 250, orange}}},
      {"a view hides", [&] { box_->setHidden(true); }, {{250, 250, white}, {70, 425, red}}},
      {"the window's colour changes", [&] { window_->setBackgroundColor(Color::blue()); },
       {{250, 250, blue}, {5, 5, blue}, {70, 425, red}}},
  };
  for (const auto& c : cases) {
    // As the app changes its views: in work run by the loop.
    dispatcher_->main().async(c.change);
    const auto frames = host_->framesDrawn();
    for (int i = 0; i < 10 && host_->framesDrawn() == frames; ++i) host_->step(0.01);
    EXPECT_GT(host_->framesDrawn(), frames) << c.what;
    for (const auto& p : c.expect) {
      long got = -1;
      // The window system shows the frame once it has taken the request: a few round trips.
      for (int i = 0; i < 50 && got != p.rgb; ++i) {
        got = x11_probe::pixel(d, win, p.x, p.y);
        if (got != p.rgb) host_->step(0.005);
      }
      EXPECT_EQ(got, p.rgb) << c.what << " at " << p.x << "," << p.y;
    }
  }
  x11_probe::close(d);
}

// A text running round, the only thing that moves: the compositor thread draws and sends its
// frames while the loop sleeps and draws none; the window shows the text
// moving. Work that changes the screen stops it for the loop's own frame, which shows the
// change, and it goes on after, also under a sheet's translucent dim with a panel across the
// text (the window shows it dimmed); a text that fits stands still, and nothing draws.
TEST_F(HostTest, ARunningTextAloneIsDrawnOffTheLoop) {
  void* d = x11_probe::open(display_);
  ASSERT_TRUE(d);
  const unsigned long win = x11_probe::findWindow(d, "vexo host test");
  ASSERT_NE(win, 0u);
  // The real clock runs between a frame and a whole build made to check it.
  host_->setVerifyFrames(false);
  plat::kits::MarqueeLabelPtr m;
  ASSERT_TRUE(runWork([&] {
    m = plat::kits::MarqueeLabel::create({20, 300, 200, 30});
    m->setFont(Font::system(20));
    m->setTextColor(Color::black());
    m->setText("A running title much wider than the label it sits in, going round");
    window_->addSubview(m);
  }));
  // The window's pixels along the label's middle.
  auto row = [&] {
    std::vector<long> px;
    for (int x = 20; x < 220; x += 2) px.push_back(x11_probe::pixel(d, win, x, 315));
    return px;
  };
  for (int i = 0; i < 100 && !host_->compositing(); ++i) host_->step(0.02);
  ASSERT_TRUE(host_->compositing());
  struct Case {
    const char* what;
    std::function<void()> change;  // as the app changes its views, in work the loop runs
    long probe;                    // the colour then at (120, 150)
    bool runs, dimmed;
  };
  const Case cases[] = {
      {"nothing else changes", nullptr, 0x0000FF, true, false},
      {"a view changes colour", [&] { box_->setBackgroundColor(Color::rgb255(255, 140, 0)); }, 0xFF8C00, true, false},
      {"a sheet's dim and a panel come over the text",
       [&] {
         auto dim = View::create({0, 250, 800, 750});
         dim->setBackgroundColor(Color::black().withAlpha(0.4));
         window_->addSubview(dim);
         auto panel = View::create({150, 290, 200, 60});
         panel->setBackgroundColor(Color::whiteColor());
         panel->layer().setCornerRadius(12);
         window_->addSubview(panel);
       },
       0xFF8C00, true, true},
      {"the text comes to fit", [&] { m->setText("Short"); }, 0xFF8C00, false, true},
  };
  for (const auto& c : cases) {
    if (c.change) ASSERT_TRUE(runWork(c.change)) << c.what;
    EXPECT_EQ(host_->compositing(), c.runs) << c.what;
    if (c.dimmed) {
      // The white under the text shows through the dim (0.6 of it); the panel is past x = 150.
      const auto px = row();
      for (std::size_t i = 0; i < px.size() && 20 + 2 * i < 150; ++i)
        EXPECT_LE(px[i] & 0xFF, 0x9A) << c.what << " at x = " << 20 + 2 * i;
    }
    long got = -1;
    for (int i = 0; i < 50 && got != c.probe; ++i) {
      got = x11_probe::pixel(d, win, 120, 150);
      if (got != c.probe) host_->step(0.005);
    }
    EXPECT_EQ(got, c.probe) << c.what;
    const auto drawn = host_->framesDrawn(), composited = host_->framesComposited(), turns = host_->turns();
    const auto start = Clock::now();
    const auto before = row();
    while (Clock::now() - start < std::chrono::milliseconds(800)) host_->step(0.25);
    // The loop slept through its waits (a frame every 33 ms would take two dozen turns) and drew
    // no frame of its own.
    EXPECT_LE(host_->turns() - turns, 8u) << c.what;
    EXPECT_EQ(host_->framesDrawn(), drawn) << c.what;
    if (c.runs) {
      EXPECT_GE(host_->framesComposited() - composited, 10u) << c.what;
      EXPECT_NE(row(), before) << c.what << ": the text moved in the window";
    } else {
      EXPECT_EQ(host_->framesComposited(), composited) << c.what;
      EXPECT_EQ(row(), before) << c.what;
    }
  }
  x11_probe::close(d);
}

}  // namespace

namespace {

// A window nobody sees (unmapped, as a window manager minimises it; covered whole by another
// window; the app in the background while it shows) costs no frames: neither the loop's, for
// a view that animates beside the running text, nor the compositor's, for the running text
// alone; the loop sleeps through its waits. When it shows again it is drawn whole, the frames
// go on, and the text runs on along its time line, or starts over where the app came back to
// the foreground (the label restarts then).
TEST_F(HostTest, NothingIsDrawnForAWindowNobodySees) {
  void* d = x11_probe::open(display_);
  ASSERT_TRUE(d);
  const unsigned long win = x11_probe::findWindow(d, "vexo host test");
  ASSERT_NE(win, 0u);
  host_->setVerifyFrames(false);  // animations run on the real clock
  auto& app = Runtime::current().application();
  app.launch(plat::Json::object());
  plat::kits::MarqueeLabelPtr m;
  ASSERT_TRUE(runWork([&] {
    m = plat::kits::MarqueeLabel::create({20, 300, 200, 30});
    m->setFont(Font::system(20));
    m->setTextColor(Color::black());
    m->setText("A running title much wider than the label it sits in, going round");
    m->setRestartsOnForeground(true);
    window_->addSubview(m);
  }));
  Animation pulse;
  pulse.keyPath = "opacity";
  pulse.from = AnimValue{1.0};
  pulse.to = AnimValue{0.5};
  pulse.duration = 1;
  pulse.repeatCount = kRepeatForever;
  auto pulsing = View::create({300, 100, 50, 50});
  pulsing->setBackgroundColor(Color::red());
  unsigned long cover = 0;
  struct Hiding {
    const char* what;
    std::function<void()> hide, show;
    bool restarts;  // the app came back to the foreground
  };
  const Hiding hidings[] = {
      {"unmapped (minimised)", [&] { x11_probe::setMapped(d, win, false); }, [&] { x11_probe::setMapped(d, win, true); },
       true},
      {"covered whole by another window", [&] { cover = x11_probe::coverScreen(d); },
       [&] { x11_probe::uncover(d, cover); }, false},
      {"the app in the background", [&] { ASSERT_TRUE(runWork([&] { app.enterBackground(); })); },
       [&] { ASSERT_TRUE(runWork([&] { app.becomeActive(); })); }, true},
  };
  // What moves: the running text alone (the compositor's frames), or a view pulsing beside it
  // as well (the loop's).
  for (const bool loop : {false, true}) {
    if (loop) {
      ASSERT_TRUE(runWork([&] {
        window_->addSubview(pulsing);
        pulsing->layer().addAnimation(pulse, "pulse");
      }));
    }
    for (const auto& h : hidings) {
      SCOPED_TRACE(std::string(h.what) + (loop ? ", the loop's frames" : ", the compositor's frames"));
      ASSERT_TRUE(runWork([&] { m->restartLabel(); }));
      auto frames = [&] { return loop ? host_->framesDrawn() : host_->framesComposited(); };
      // Frames flow before.
      for (int i = 0; i < 100 && !loop && !host_->compositing(); ++i) host_->step(0.02);
      EXPECT_EQ(host_->compositing(), !loop);
      const auto before = frames();
      for (int i = 0; i < 20; ++i) host_->step(0.05);
      EXPECT_GE(frames() - before, 5u) << "frames before";
      h.hide();
      // The window system's word reaches the loop.
      for (int i = 0; i < 5; ++i) host_->step(0.02);
      const auto drawn = host_->framesDrawn(), composited = host_->framesComposited(), turns = host_->turns();
      const auto start = Clock::now();
      while (Clock::now() - start < std::chrono::milliseconds(800)) host_->step(0.25);
      EXPECT_EQ(host_->framesDrawn(), drawn) << "the loop's frames while hidden";
      EXPECT_EQ(host_->framesComposited(), composited) << "the compositor's frames while hidden";
      EXPECT_FALSE(host_->compositing());
      EXPECT_LE(host_->turns() - turns, 8u) << "the loop slept through its waits";
      const double ranWhileHidden = m->scrollOffset();
      h.show();
      for (int i = 0; i < 3; ++i) host_->step(0.02);
      // The title starts over where the app came back to the foreground, and runs on otherwise
      // (30 points a second: 24 points and more in the time hidden).
      if (h.restarts) {
        EXPECT_LT(m->scrollOffset(), 12) << "the title starts over";
      } else {
        EXPECT_GT(m->scrollOffset(), 20) << "the title runs on";
        EXPECT_GE(m->scrollOffset(), ranWhileHidden);
      }
      // Drawn whole again: the box shows where the window system lost what it showed.
      long got = -1;
      for (int i = 0; i < 50 && got != 0x0000FF; ++i) {
        got = x11_probe::pixel(d, win, 120, 150);
        if (got != 0x0000FF) host_->step(0.01);
      }
      EXPECT_EQ(got, 0x0000FF) << "the window drawn again";
      const auto after = frames();
      for (int i = 0; i < 100 && frames() - after < 5; ++i) host_->step(0.05);
      EXPECT_GE(frames() - after, 5u) << "frames again";
    }
  }
  x11_probe::close(d);
}

}  // namespace
