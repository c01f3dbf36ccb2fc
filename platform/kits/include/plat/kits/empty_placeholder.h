#pragma once
// The empty-list placeholder: an image and a text shown over a table or collection view while
// it has no rows or items (checked after each reload or change). A tap on it runs the list's
// reload action. Defaults (image, text, colours) belong to the context; each list may override
// them, including "no image".
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/scroll_view.h"

namespace plat::kits {

struct EmptyPlaceholderDefaults {
  plat::ui::ImagePtr image;
  std::string text = "No data";
  plat::ui::Color textColor = plat::ui::Color::gray();
  plat::ui::Font font = plat::ui::Font::system(14);
  // Fills the placeholder (over the list's visible area); none leaves the list's own showing.
  plat::ui::OptColor backgroundColor;
  // Between the image's bottom and the text's top.
  double spacing = 10;
};

class EmptyPlaceholder : public plat::ui::View, public plat::ui::ScrollViewObserver {
 public:
  std::string className() const override { return "EmptyPlaceholder"; }
  // The defaults of the current context (set at launch; a screen may change the shared text).
  static EmptyPlaceholderDefaults& defaults();
  // Re-applies the defaults to every live placeholder of the current context, on a window or
  // not (after the app changed them, on a theme or language change).
  static void defaultsChanged();

  // Switches the placeholder on for a list (a table or collection view); the same one comes
  // back on a second call.
  static std::shared_ptr<EmptyPlaceholder> attach(const std::shared_ptr<plat::ui::ScrollView>& list);
  static std::shared_ptr<EmptyPlaceholder> of(const std::shared_ptr<plat::ui::ScrollView>& list);

  // Per-list values: none = the default; an empty image pointer = no image.
  void setImage(std::optional<plat::ui::ImagePtr> image);
  void setText(std::optional<std::string> text);
  void setReloadAction(std::function<void()> action) { reload_ = std::move(action); }

  plat::ui::ImagePtr effectiveImage() const;
  std::string effectiveText() const;
  const plat::ui::ImageViewPtr& imageView() const { return imageView_; }
  const plat::ui::LabelPtr& label() const { return label_; }
  // Shows or hides after the list's contents (also called by every reload).
  void update();
  bool isShowing() const { return !isHidden(); }

  std::string visibleText() const override { return effectiveText(); }
  void layoutSubviews() override;
  void touchesEnded(const plat::ui::Touch& t) override;
  void scrollViewDidReloadData(plat::ui::ScrollView&) override { update(); }
  void scrollViewDidChangeBounds(plat::ui::ScrollView&) override { setNeedsLayout(); }

 private:
  std::weak_ptr<plat::ui::ScrollView> list_;
  std::optional<plat::ui::ImagePtr> image_;
  std::optional<std::string> text_;
  plat::ui::ImageViewPtr imageView_;
  plat::ui::LabelPtr label_;
  std::function<void()> reload_;
};

}  // namespace plat::kits
