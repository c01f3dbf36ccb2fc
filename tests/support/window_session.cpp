#include "window_session.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "plat/render/sdl_host.h"
#include "x11_probe.h"

extern char** environ;

namespace window_test {

namespace {

using Clock = std::chrono::steady_clock;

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

// An outside program with stdout and stderr going to a file; killed when still running at the end.
struct Child {
  pid_t pid = -1;
  int status = -1;

  Child(std::vector<std::string> argv, const std::filesystem::path& output) {
    std::vector<char*> args;
    for (auto& s : argv) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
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
  bool succeeded() { return exited() && pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  void stop(int sig) {
    if (exited()) return;
    kill(pid, sig);
    waitpid(pid, &status, 0);
  }
  ~Child() { stop(SIGKILL); }
};

std::string number(double v) { return std::to_string(static_cast<long>(std::lround(v))); }

// SDL unloads the libraries it opened for the window (X11, D-Bus, ...) when it quits; kept
// loaded, the leak checker can still name what they keep to the end of the process.
void keepLoadedLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

}  // namespace

struct WindowSession::Impl {
  std::filesystem::path scratch;
  Turn turn;
  std::string xdotool, display, title;
  std::optional<std::string> oldDisplay;
  std::unique_ptr<Child> server;
  void* x = nullptr;
  unsigned long window = 0;
  std::unique_ptr<plat::render::SdlHost> host;
  // The xclip that offers a text on the clipboard, while it does.
  std::unique_ptr<Child> offer;
  Clock::time_point last = Clock::now();

  void step() {
    host->step(0);
    // Outside programs (the X server, xdotool) move on in real time; give them the processor.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void runTurn() {
    auto now = Clock::now();
    double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    turn(dt);
  }
};

WindowSession::WindowSession(std::filesystem::path scratch, Turn turn) : impl_(std::make_unique<Impl>()) {
  auto& im = *impl_;
  im.scratch = std::move(scratch);
  im.turn = std::move(turn);
  std::filesystem::create_directories(im.scratch);
  std::string xvfb = findProgram("Xvfb");
  im.xdotool = findProgram("xdotool");
  xclip_ = findProgram("xclip");
  if (xvfb.empty() || im.xdotool.empty()) {
    unavailable_ = "Xvfb and xdotool are needed for a window with real X input (scripts/packages/render.txt)";
    return;
  }
  // A server of this session's own: a number another test took at the same moment ends our
  // server, and the next free number is tried.
  for (int attempt = 0; attempt < 5 && !im.x; ++attempt) {
    int n = 0;
    for (int k = 100 + static_cast<int>(getpid() % 300); k < 700 && !n; ++k) {
      if (!std::filesystem::exists("/tmp/.X" + std::to_string(k) + "-lock") &&
          !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(k)))
        n = k;
    }
    if (!n) {
      unavailable_ = "no free X display number";
      return;
    }
    im.display = ":" + std::to_string(n);
    im.server = std::make_unique<Child>(
        std::vector<std::string>{xvfb, im.display, "-screen", "0", "800x1000x24", "-nolisten", "tcp"},
        im.scratch / "xvfb.txt");
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && !im.server->exited() &&
           !(x11_probe::servedBy(im.display, im.server->pid) && (im.x = x11_probe::open(im.display))))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!im.x) {
    unavailable_ = "Xvfb did not start on " + im.display;
    return;
  }
  if (const char* d = std::getenv("DISPLAY")) im.oldDisplay = d;
  setenv("DISPLAY", im.display.c_str(), 1);
  im.title = "vexo window test " + std::to_string(getpid());
}

WindowSession::~WindowSession() {
  auto& im = *impl_;
  im.offer.reset();
  if (im.host)
    EXPECT_EQ(im.host->framesUnlikeWholeBuild(), 0u) << "window frames built from what views marked unlike a whole build";
  im.host.reset();
  if (im.x) x11_probe::close(im.x);
  if (im.server) im.server->stop(SIGTERM);
  if (!im.display.empty()) {
    if (im.oldDisplay) {
      setenv("DISPLAY", im.oldDisplay->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
}

bool WindowSession::open() {
  auto& im = *impl_;
  if (!unavailable_.empty()) return false;
  Impl* raw = &im;
  im.host = std::make_unique<plat::render::SdlHost>([raw](double) { raw->runTurn(); },
                                                    plat::render::HostOptions{im.title, 1});
  if (!im.host->open()) {
    unavailable_ = "no window: " + im.host->error();
    im.host.reset();
    return false;
  }
  keepLoadedLibraries();
  // The turns run on the virtual clock: every frame built in parts is checked against a whole
  // build made at the same time.
  im.host->setVerifyFrames(true);
  im.last = Clock::now();
  bool shown = pumpUntil([&] { return (im.window = x11_probe::findWindow(im.x, im.title)) != 0 && pixel(1, 1) >= 0; },
                         30);
  if (!shown) unavailable_ = "the window did not appear on " + im.display;
  // The first frames: the window maps, then the host draws the screen into it.
  pump(10);
  return shown;
}

void WindowSession::pump(int turns) {
  for (int i = 0; i < turns && impl_->host; ++i) impl_->step();
}

bool WindowSession::pumpUntil(const std::function<bool()>& done, double seconds) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end || !impl_->host) return done();
    impl_->step();
  }
  return true;
}

bool WindowSession::xdotool(const std::vector<std::string>& commands, double seconds) {
  auto& im = *impl_;
  if (!im.host) return false;
  // The window may be replaced while SDL sets it up: look it up again each time.
  if (auto w = x11_probe::findWindow(im.x, im.title)) im.window = w;
  std::vector<std::string> argv{im.xdotool};
  for (const auto& c : commands) argv.push_back(c == "{w}" ? std::to_string(im.window) : c);
  Child run(argv, im.scratch / "xdotool.txt");
  if (run.pid < 0) return false;
  bool ended = pumpUntil([&] { return run.exited(); }, seconds);
  // What the last events started (a release, a tap's follow-up) runs in the next turns.
  pump(5);
  return ended && run.succeeded();
}

std::optional<std::string> WindowSession::clipboardText(double seconds) {
  auto& im = *impl_;
  if (xclip_.empty() || !im.host) return std::nullopt;
  const auto out = im.scratch / "clipboard.txt";
  std::filesystem::remove(out);
  // Its output alone in the file: what it could not read leaves the file empty and it fails.
  Child run({xclip_, "-selection", "clipboard", "-o"}, out);
  if (run.pid < 0) return std::nullopt;
  // The window answers xclip's request only while it is pumped.
  if (!pumpUntil([&] { return run.exited(); }, seconds) || !run.succeeded()) return std::nullopt;
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WindowSession::offerClipboardText(const std::string& text) {
  auto& im = *impl_;
  if (xclip_.empty()) return false;
  im.offer.reset();
  const auto file = im.scratch / "offered.txt";
  std::ofstream(file, std::ios::binary) << text;
  // In the foreground (-quiet), so that it stays this session's child to end.
  im.offer = std::make_unique<Child>(
      std::vector<std::string>{xclip_, "-selection", "clipboard", "-quiet", file.string()}, im.scratch / "xclip.txt");
  if (im.offer->pid < 0) return false;
  // Offered once another client reads it back.
  auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end && !im.offer->exited()) {
    if (clipboardText(5) == text) return true;
    pump(20);
  }
  return false;
}

long WindowSession::pixel(double x, double y) const {
  auto& im = *impl_;
  if (!im.x || !im.window) return -1;
  return x11_probe::pixel(im.x, im.window, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

std::vector<std::string> WindowSession::drag(plat::ui::Point from, plat::ui::Point to, double stepPx,
                                             int intervalMs) {
  std::vector<std::string> c{"mousemove", "--window", "{w}", number(from.x), number(from.y), "mousedown", "1"};
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double length = std::hypot(dx, dy);
  const std::string pause = std::to_string(intervalMs / 1000.0);
  c.insert(c.end(), {"sleep", pause});
  double done = 0;
  for (int i = 0; done < length; ++i) {
    // 20 to 40 px a move: a hand is never even.
    double step = stepPx + (i % 3 - 1) * stepPx / 3;
    done = std::min(length, done + step);
    double f = length > 0 ? done / length : 1;
    c.insert(c.end(), {"mousemove", "--window", "{w}", number(from.x + dx * f), number(from.y + dy * f), "sleep", pause});
  }
  c.insert(c.end(), {"sleep", "0.05", "mouseup", "1"});
  return c;
}

std::vector<std::string> WindowSession::click(plat::ui::Point at) {
  return {"mousemove", "--window", "{w}", number(at.x), number(at.y), "click", "1"};
}

std::vector<std::string> WindowSession::type(const std::string& text) {
  return {"type", "--window", "{w}", "--delay", "30", text};
}

std::vector<std::string> WindowSession::keys(const std::vector<std::string>& chords) {
  std::vector<std::string> c{"key", "--window", "{w}", "--delay", "60"};
  c.insert(c.end(), chords.begin(), chords.end());
  return c;
}

std::vector<std::string> WindowSession::doubleClick(plat::ui::Point at) {
  return {"mousemove", "--window", "{w}", number(at.x), number(at.y), "click", "--repeat", "2", "--delay", "80", "1"};
}

}  // namespace window_test
