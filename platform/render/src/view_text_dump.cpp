/*
 * Lists the text the front window shows, one line per visible view that has text: its window rect
 * after clipping, its class, the class of the nearest enclosing table or collection cell, and the
 * text. tick() rebuilds the listing at most once per interval and replaces the file through a
 * ".part" file and a rename, skipping the write when the text is unchanged.
 */
#include "plat/render/view_text_dump.h"

#include <cmath>
#include <fstream>
#include <system_error>

#include "plat/context.h"
#include "plat/ui/collection_view.h"
#include "plat/ui/controls.h"
#include "plat/ui/runtime.h"
#include "plat/ui/table_view.h"
#include "plat/ui/window.h"

namespace plat::render {

namespace {

using plat::ui::Rect;
using plat::ui::View;

// Lines are tab-separated and newline-terminated, so these characters would break the format.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

void walk(const View& view, const View& window, Rect clip, const std::string& cell, std::string& out) {
  // An alpha below 0.01 counts as hidden, and the whole subtree is skipped with it.
  if (view.isHidden() || view.alpha() < 0.01) return;
  const Rect inWindow = view.convertRectTo(view.bounds(), &window);
  const Rect shown = inWindow.intersection(clip);
  std::string cellName = cell;
  // A cell's class is passed down to every descendant; "-" marks views outside any cell.
  if (dynamic_cast<const plat::ui::CollectionViewCell*>(&view) || dynamic_cast<const plat::ui::TableViewCell*>(&view))
    cellName = view.className();
  std::string text = view.visibleText();
  if (auto* field = dynamic_cast<const plat::ui::TextField*>(&view)) {
    // An empty text field shows its placeholder: that is what a person finds it by. A secure
    // one shows its dots, never its text.
    if (text.empty()) {
      text = field->placeholder();
    } else if (field->isSecureTextEntry()) {
      text = field->displayedText();
    }
  }
  if (!text.empty() && !shown.isEmpty()) {
    out += std::to_string(std::lround(shown.x())) + " " + std::to_string(std::lround(shown.y())) + " " +
           std::to_string(std::lround(shown.width())) + " " + std::to_string(std::lround(shown.height())) + "\t" +
           view.className() + "\t" + cellName + "\t" + oneLine(text) + "\n";
  }
  // The clip narrows only at views that clip to their bounds; children of other views may still be
  // listed outside them, within the inherited clip.
  const Rect inner = view.clipsToBounds() ? shown : clip;
  if (view.clipsToBounds() && inner.isEmpty()) return;
  for (const auto& child : view.subviews())
    if (child) walk(*child, window, inner, cellName, out);
}

}  // namespace

std::string visibleTexts(const plat::ui::Window& window) {
  std::string out;
  walk(window, window, window.bounds(), "-", out);
  return out;
}

void ViewTextDump::tick() {
  const auto now = std::chrono::steady_clock::now();
  // Rate limit: until next_ is reached, a tick returns at once.
  if (now < next_) return;
  next_ = now + interval_;
  auto& app = plat::ui::Runtime::of(plat::Context::current()).application();
  auto window = app.keyWindow();
  if (!window) {
    auto all = app.windows();
    if (all.empty()) return;
    window = all.back();
  }
  std::string text = visibleTexts(*window);
  // written_ makes the first tick write even when the text is empty.
  if (written_ && text == last_) return;
  const auto temporary = std::filesystem::path(path_.string() + ".part");
  {
    std::ofstream file(temporary, std::ios::trunc);
    if (!file) return;
    file << text;
    if (!file.flush()) return;
  }
  std::error_code ec;
  // The rename replaces the file whole, so readers never see it half written. On failure last_
  // stays unchanged, so the next tick tries again.
  std::filesystem::rename(temporary, path_, ec);
  if (ec) return;
  last_ = std::move(text);
  written_ = true;
}

}  // namespace plat::render
