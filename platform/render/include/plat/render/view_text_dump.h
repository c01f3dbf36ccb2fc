#pragma once
// A test hook of the running program: the texts a person sees in the window, written to a file
// whenever they change, so that a test driving the real binary from outside (real X input on a
// virtual display) can tell what is on screen and where to click.
//
// Each visible view with a text (labels, buttons, text fields; an empty field with its
// placeholder, a secure one with its dots) gives one line:
//   x y w h <TAB> class <TAB> cell <TAB> text
// with the part of the view that shows, in window points (after every clipping ancestor and the
// window's bounds), the view's class name, the class name of the nearest enclosing list cell
// ("-" outside cells), and the text with line breaks and tabs as spaces. Lines follow the drawing order (back to front).
// The file is replaced whole (a temporary file, then a rename), never seen half written.
#include <chrono>
#include <filesystem>
#include <string>

namespace plat::ui {
class Window;
}

namespace plat::render {

// The lines of the window's visible texts as described above.
std::string visibleTexts(const plat::ui::Window& window);

// Writes visibleTexts of the key window to `path` when they changed, at most every `interval`.
class ViewTextDump {
 public:
  explicit ViewTextDump(std::filesystem::path path, std::chrono::milliseconds interval = std::chrono::milliseconds(100))
      : path_(std::move(path)), interval_(interval) {}
  // Main thread, from the loop; cheap between intervals.
  void tick();

 private:
  std::filesystem::path path_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point next_{};
  std::string last_;
  bool written_ = false;
};

}  // namespace plat::render
