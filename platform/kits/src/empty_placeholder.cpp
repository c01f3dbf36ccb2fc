#include "plat/kits/empty_placeholder.h"

#include <vector>

#include "plat/context.h"
#include "plat/ui/collection_view.h"
#include "plat/ui/table_view.h"

namespace plat::kits {

using namespace plat::ui;

EmptyPlaceholderDefaults& EmptyPlaceholder::defaults() { return plat::Context::current().state<EmptyPlaceholderDefaults>(); }

namespace {

// Every placeholder of the context that is still alive, on a window or not: a list of a screen
// below the top of a navigation stack, or of a tab not selected, is off the window when the
// defaults change and shows the new ones when it comes back.
struct LivePlaceholders {
  std::vector<std::weak_ptr<EmptyPlaceholder>> all;
};

LivePlaceholders& live() { return plat::Context::current().state<LivePlaceholders>(); }

}  // namespace

void EmptyPlaceholder::defaultsChanged() {
  auto& all = live().all;
  std::erase_if(all, [](const auto& weak) { return weak.expired(); });
  // A copy: an update may attach or release placeholders.
  std::vector<std::shared_ptr<EmptyPlaceholder>> placeholders;
  for (const auto& weak : all)
    if (auto p = weak.lock()) placeholders.push_back(std::move(p));
  for (const auto& p : placeholders) p->update();
}

std::shared_ptr<EmptyPlaceholder> EmptyPlaceholder::of(const std::shared_ptr<ScrollView>& list) {
  if (!list) return nullptr;
  for (auto& v : list->subviews()) {
    if (auto p = std::dynamic_pointer_cast<EmptyPlaceholder>(v)) return p;
  }
  return nullptr;
}

std::shared_ptr<EmptyPlaceholder> EmptyPlaceholder::attach(const std::shared_ptr<ScrollView>& list) {
  if (!list) return nullptr;
  if (auto p = of(list)) return p;
  auto p = std::make_shared<EmptyPlaceholder>();
  p->list_ = list;
  p->imageView_ = ImageView::create();
  p->label_ = Label::create();
  p->label_->setTextAlignment(TextAlignment::Center);
  p->label_->setNumberOfLines(0);
  p->addSubview(p->imageView_);
  p->addSubview(p->label_);
  p->setHidden(true);
  list->addSubview(p);
  list->addObserver(p);
  auto& all = live().all;
  std::erase_if(all, [](const auto& weak) { return weak.expired(); });
  all.push_back(p);
  p->update();
  return p;
}

void EmptyPlaceholder::setImage(std::optional<ImagePtr> image) {
  image_ = std::move(image);
  update();
}

void EmptyPlaceholder::setText(std::optional<std::string> text) {
  text_ = std::move(text);
  update();
}

ImagePtr EmptyPlaceholder::effectiveImage() const { return image_ ? *image_ : defaults().image; }
std::string EmptyPlaceholder::effectiveText() const { return text_ ? *text_ : defaults().text; }

void EmptyPlaceholder::update() {
  auto list = list_.lock();
  if (!list) return;
  bool empty = false;
  if (auto t = std::dynamic_pointer_cast<TableView>(list)) empty = t->totalRows() == 0;
  else if (auto c = std::dynamic_pointer_cast<CollectionView>(list)) empty = c->totalItems() == 0;
  imageView_->setImage(effectiveImage());
  label_->setText(effectiveText());
  label_->setFont(defaults().font);
  label_->setTextColor(defaults().textColor);
  setBackgroundColor(defaults().backgroundColor);
  setHidden(!empty);
  if (empty) list->bringSubviewToFront(std::static_pointer_cast<View>(shared_from_this()));
  setNeedsLayout();
}

void EmptyPlaceholder::layoutSubviews() {
  auto list = list_.lock();
  if (!list) return;
  Rect lb = list->bounds();
  EdgeInsets in = list->contentInset();
  // Over the list's visible area, below any header it keeps in its inset.
  setFrame({0, in.top > 0 ? 0 : 0, lb.width(), std::max(0.0, lb.height() - in.top - in.bottom)});
  Rect b = bounds();
  auto img = imageView_->image();
  Size is = img ? img->size() : Size{};
  Size ts = label_->sizeThatFits({b.width() - 40, 0});
  double spacing = img ? defaults().spacing : 0;
  double total = is.height + spacing + ts.height;
  double y = (b.height() - total) / 2;
  imageView_->setFrame(img ? Rect{(b.width() - is.width) / 2, y, is.width, is.height} : Rect{});
  label_->setFrame({20, y + is.height + spacing, b.width() - 40, ts.height});
}

void EmptyPlaceholder::touchesEnded(const Touch&) {
  if (reload_) {
    auto r = reload_;
    r();
  }
}

}  // namespace plat::kits
