// The sample app end to end: headless with a screenshot, and in a window on a virtual X
// server (Xvfb) where a real X click (xdotool) goes through SDL into the button and the screen
// changes, typed keys reach the focused text field, the wheel scrolls, and SIGTERM runs the
// terminate event.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat_test/test_platform.h"
#include "child_process.h"
#include "x11_probe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

using vexo_test::findProgram;
using Child = vexo_test::ChildProcess;

bool waitFor(double seconds, const std::function<bool()>& ok) { return vexo_test::pollFor(seconds, ok); }
std::string readFile(const std::filesystem::path& p) { return vexo_test::readWholeFile(p); }

const long kBlue = 0x0000FF, kOrange = 0xFF8C00;

}  // namespace

TEST(SampleApp, HeadlessRunWritesItsScreenshotAndEnds) {
  auto dir = plat_test::TestPlatform::makeTempDir("vexo-render-headless");
  auto shot = dir / "screen.png";
  {
    Child app({VEXO_SAMPLE_APP, "--screenshot", shot.string(), "--after", "0.3"},
              {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"VEXO_HOME", (dir / "home").string()}}, dir / "out.txt");
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(app.wait(60)) << readFile(dir / "out.txt");
    EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << readFile(dir / "out.txt");
  }
  auto out = readFile(dir / "out.txt");
  EXPECT_NE(out.find("screenshot: " + shot.string()), std::string::npos) << out;
  EXPECT_NE(out.find("terminated"), std::string::npos) << out;
  cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 390 * 3);
  auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(png) +
                                                200 * 3 * cairo_image_surface_get_stride(png));
  EXPECT_EQ(row[100 * 3] & 0xFFFFFF, static_cast<uint32_t>(kBlue));
  cairo_surface_destroy(png);

  // A bad command line is refused.
  Child bad({VEXO_SAMPLE_APP, "--after", "soon"}, {{"DISPLAY", ""}}, dir / "bad.txt");
  ASSERT_TRUE(bad.wait(30));
  EXPECT_TRUE(WIFEXITED(bad.status()) && WEXITSTATUS(bad.status()) == 2);
  std::filesystem::remove_all(dir);
}

TEST(SampleApp, WindowTakesRealClicksKeysAndWheelAndEndsOnSigterm) {
  std::string xvfb = findProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  std::string xdotool = findProgram("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is needed to send real X clicks";
  auto dir = plat_test::TestPlatform::makeTempDir("vexo-render-window");

  // A display number nobody uses, with a server of this test's own (a number another test took
  // at the same moment ends ours, and the next free one is tried).
  std::string display;
  std::unique_ptr<Child> server;
  void* d = nullptr;
  for (int attempt = 0; attempt < 5 && !d; ++attempt) {
    int n = 0;
    for (int k = 90 + static_cast<int>(getpid() % 100); k < 400 && !n; ++k) {
      if (!std::filesystem::exists("/tmp/.X" + std::to_string(k) + "-lock") &&
          !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(k)))
        n = k;
    }
    ASSERT_NE(n, 0);
    display = ":" + std::to_string(n);
    server = std::make_unique<Child>(std::vector<std::string>{xvfb, display, "-screen", "0", "800x1000x24", "-nolisten", "tcp"},
                                     std::vector<std::pair<std::string, std::string>>{}, dir / "xvfb.txt");
    ASSERT_GT(server->pid(), 0);
    waitFor(20, [&] {
      return server->exited() || (x11_probe::servedBy(display, server->pid()) && (d = x11_probe::open(display)) != nullptr);
    });
  }
  ASSERT_TRUE(d) << readFile(dir / "xvfb.txt");

  {
    // SDL loads libdbus itself and unloads it at exit, so LeakSanitizer cannot name what that
    // library keeps; the headless run of the same app checks this code for leaks.
    Child app({VEXO_SAMPLE_APP},
              {{"DISPLAY", display}, {"VEXO_HOME", (dir / "home").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}},
              dir / "app.txt");
    ASSERT_GT(app.pid(), 0);
    unsigned long w = 0;
    ASSERT_TRUE(waitFor(30, [&] { return app.exited() || (w = x11_probe::findWindow(d, "vexo sample")) != 0; }) && w)
        << readFile(dir / "app.txt");
    // The window may be replaced while SDL sets it up: look it up again on each read.
    auto boxPixel = [&] {
      if (auto found = x11_probe::findWindow(d, "vexo sample")) w = found;
      return x11_probe::pixel(d, w, 100, 200);
    };
    // The first frame shows the blue box.
    EXPECT_TRUE(waitFor(30, [&] { return boxPixel() == kBlue; }))
        << std::hex << boxPixel() << "\n" << readFile(dir / "app.txt");

    // A real click through the X server on the button.
    std::string wid = std::to_string(w);
    Child click({xdotool, "mousemove", "--window", wid, "100", "430", "click", "1"}, {{"DISPLAY", display}},
                dir / "xdotool.txt");
    ASSERT_TRUE(click.wait(20)) << readFile(dir / "xdotool.txt");
    EXPECT_TRUE(waitFor(20, [&] { return boxPixel() == kOrange; })) << std::hex << boxPixel() << "\n"
                                                                     << readFile(dir / "app.txt");

    // Real key presses reach the text field once a click made it the first responder.
    Child focus({xdotool, "mousemove", "--window", wid, "100", "522", "click", "1"}, {{"DISPLAY", display}},
                dir / "xdotool.txt");
    ASSERT_TRUE(focus.wait(20));
    Child type({xdotool, "type", "--window", wid, "--delay", "50", "hi!"}, {{"DISPLAY", display}}, dir / "xdotool.txt");
    ASSERT_TRUE(type.wait(20));
    EXPECT_TRUE(waitFor(20, [&] { return readFile(dir / "app.txt").find("text: hi!") != std::string::npos; }))
        << readFile(dir / "app.txt");

    // Five wheel notches down scroll the list by five wheel steps: magenta content comes up.
    auto listPixel = [&] { return x11_probe::pixel(d, w, 100, 710); };
    EXPECT_EQ(listPixel(), 0x00C800);
    Child wheel({xdotool, "mousemove", "--window", wid, "100", "650", "click", "--repeat", "5", "--delay", "30", "5"},
                {{"DISPLAY", display}}, dir / "xdotool.txt");
    ASSERT_TRUE(wheel.wait(20));
    EXPECT_TRUE(waitFor(20, [&] { return listPixel() == 0xFF00FF; })) << std::hex << listPixel();

    kill(app.pid(), SIGTERM);
    ASSERT_TRUE(app.wait(30));
    auto out = readFile(dir / "app.txt");
    EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << out;
    EXPECT_NE(out.find("tapped 1"), std::string::npos) << out;
    EXPECT_NE(out.find("terminated"), std::string::npos) << out;
  }
  x11_probe::close(d);
  kill(server->pid(), SIGTERM);
  server->wait(10);
  std::filesystem::remove_all(dir);
}
