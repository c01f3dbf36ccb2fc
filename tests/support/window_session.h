#pragma once
// The running app in a real window, for tests of what a person meets there: a virtual X server
// (Xvfb) started for this process, the desktop host's SDL window on it showing the app's
// screens, and real X input events sent by xdotool while the test pumps the window. What the
// window drew is read back from the X server.
//
// The app's loop is the test's own (the virtual clock): each pump hands the host's events to
// the windows, then calls the test's turn with the real seconds since the last turn, so that
// touch times and delayed steps move as they would on a desktop.
//
// Use:
//   window_test::WindowSession win(dir, [&](double dt) { dt > 0 ? advance(dt) : runUntilIdle(); });
//   if (!win.unavailable().empty()) GTEST_SKIP() << win.unavailable();
//   ASSERT_TRUE(win.open()) << win.unavailable();
//   ASSERT_TRUE(win.xdotool(window_test::WindowSession::drag({40, 700}, {300, 700})));
//   EXPECT_EQ(win.pixel(40, 700), 0xFFFFFF);
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/geometry.h"

namespace window_test {

class WindowSession {
 public:
  using Turn = std::function<void(double realSeconds)>;

  // Starts Xvfb on a display nobody uses and points DISPLAY at it (until the session ends).
  // `scratch` receives the outside programs' output.
  WindowSession(std::filesystem::path scratch, Turn turn);
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  // Why no window can be had (Xvfb or xdotool missing, the server or the window did not start);
  // empty when the session is usable.
  const std::string& unavailable() const { return unavailable_; }

  // Opens the host's window over the app's screens and waits until the X server shows it.
  bool open();

  // Runs xdotool with these commands against the window ("{w}" in an argument stands for the
  // window's id), pumping the window meanwhile and for a few turns after it ends.
  bool xdotool(const std::vector<std::string>& commands, double seconds = 30);
  // Pumps the window until done() holds or `seconds` of real time have passed.
  bool pumpUntil(const std::function<bool()>& done, double seconds = 10);
  // A few pumps: the window's events, a turn, a redraw.
  void pump(int turns = 3);

  // The X clipboard as another client (xclip) sees it: what it reads while the window answers
  // for its own copy (none when xclip is missing or the clipboard holds no text), and a text it
  // offers until another client takes the clipboard or the session ends.
  bool hasClipboardTool() const { return !xclip_.empty(); }
  std::optional<std::string> clipboardText(double seconds = 10);
  bool offerClipboardText(const std::string& text);

  // The colour the X server shows at a point of the window (points are pixels: zoom 1), as
  // 0xRRGGBB, or -1 when it cannot be read.
  long pixel(double x, double y) const;

  // xdotool commands of a left-button drag at a person's speed: press at `from`, moves of
  // `stepPx` (alternating a little around it) every `intervalMs` to `to`, a short rest, release.
  static std::vector<std::string> drag(plat::ui::Point from, plat::ui::Point to, double stepPx = 30,
                                       int intervalMs = 16);
  // xdotool commands of a left click at a point.
  static std::vector<std::string> click(plat::ui::Point at);
  // xdotool commands that type a text into the window.
  static std::vector<std::string> type(const std::string& text);
  // xdotool commands of key chords ("ctrl+a", "shift+Home") pressed one after the other.
  static std::vector<std::string> keys(const std::vector<std::string>& chords);
  // xdotool commands of a double click at a point.
  static std::vector<std::string> doubleClick(plat::ui::Point at);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string unavailable_;
  std::string xclip_;
};

}  // namespace window_test
