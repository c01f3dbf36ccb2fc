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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat_test/test_platform.h"
#include "x11_probe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Polls a condition of an outside process every 50 ms, up to a bound.
bool waitFor(double seconds, const std::function<bool()>& ok) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    auto p = std::filesystem::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// A child process with its own environment changes; stdout and stderr go to a file.
struct Child {
  pid_t pid = -1;
  int status = -1;

  Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
        const std::filesystem::path& output) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      bool replaced = false;
      for (auto& [k, v] : env) replaced |= kv.rfind(k + "=", 0) == 0;
      if (!replaced) envStrings.push_back(kv);
    }
    for (auto& [k, v] : env)
      if (!v.empty()) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& s : argvCopy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  bool exited() {
    if (pid < 0 || status >= 0) return true;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = st;
      return true;
    }
    return false;
  }
  // Waits up to `seconds`, then kills.
  bool wait(double seconds) {
    bool ok = waitFor(seconds, [&] { return exited(); });
    if (!ok) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    return ok;
  }
  ~Child() {
    if (!exited()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
};

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const long kBlue = 0x0000FF, kOrange = 0xFF8C00;

}  // namespace

TEST(SampleApp, HeadlessRunWritesItsScreenshotAndEnds) {
  auto dir = plat_test::TestPlatform::makeTempDir("vexo-render-headless");
  auto shot = dir / "screen.png";
  {
    Child app({VEXO_SAMPLE_APP, "--screenshot", shot.string(), "--after", "0.3"},
              {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"VEXO_HOME", (dir / "home").string()}}, dir / "out.txt");
    ASSERT_GT(app.pid, 0);
    ASSERT_TRUE(app.wait(60)) << readFile(dir / "out.txt");
    EXPECT_TRUE(WIFEXITED(app.status) && WEXITSTATUS(app.status) == 0) << readFile(dir / "out.txt");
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
  EXPECT_TRUE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 2);
  std::filesystem::remove_all(dir);
}

TEST(SampleApp, WindowTakesRealClicksKeysAndWheelAndEndsOnSigterm) {
  std::string xvfb = findProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  std::string xdotool = findProgram("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is needed to send real X clicks";
  auto dir = plat_test::TestPlatform::makeTempDir("vexo-render-window");

  // A display number nobody uses.
  int n = 0;
  for (int k = 90 + static_cast<int>(getpid() % 100); k < 400 && !n; ++k) {
    if (!std::filesystem::exists("/tmp/.X" + std::to_string(k) + "-lock") &&
        !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(k)))
      n = k;
  }
  ASSERT_NE(n, 0);
  std::string display = ":" + std::to_string(n);
  Child server({xvfb, display, "-screen", "0", "800x1000x24", "-nolisten", "tcp"}, {}, dir / "xvfb.txt");
  ASSERT_GT(server.pid, 0);
  void* d = nullptr;
  ASSERT_TRUE(waitFor(20, [&] { return server.exited() ? true : (d = x11_probe::open(display)) != nullptr; }) && d)
      << readFile(dir / "xvfb.txt");

  {
    // SDL loads libdbus itself and unloads it at exit, so LeakSanitizer cannot name what that
    // library keeps; the headless run of the same app checks this code for leaks.
    Child app({VEXO_SAMPLE_APP},
              {{"DISPLAY", display}, {"VEXO_HOME", (dir / "home").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}},
              dir / "app.txt");
    ASSERT_GT(app.pid, 0);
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

    // Five wheel notches down scroll the list by 200 points: magenta content comes up.
    auto listPixel = [&] { return x11_probe::pixel(d, w, 100, 710); };
    EXPECT_EQ(listPixel(), 0x00C800);
    Child wheel({xdotool, "mousemove", "--window", wid, "100", "650", "click", "--repeat", "5", "--delay", "30", "5"},
                {{"DISPLAY", display}}, dir / "xdotool.txt");
    ASSERT_TRUE(wheel.wait(20));
    EXPECT_TRUE(waitFor(20, [&] { return listPixel() == 0xFF00FF; })) << std::hex << listPixel();

    kill(app.pid, SIGTERM);
    ASSERT_TRUE(app.wait(30));
    auto out = readFile(dir / "app.txt");
    EXPECT_TRUE(WIFEXITED(app.status) && WEXITSTATUS(app.status) == 0) << out;
    EXPECT_NE(out.find("tapped 1"), std::string::npos) << out;
    EXPECT_NE(out.find("terminated"), std::string::npos) << out;
  }
  x11_probe::close(d);
  kill(server.pid, SIGTERM);
  server.wait(10);
  std::filesystem::remove_all(dir);
}
