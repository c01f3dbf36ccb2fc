/*
 * Builds modal alerts and action sheets, short-lived toasts and busy overlays out of plain views.
 * An AlertController lays out a dimmed full-screen root holding a white box of labels, text fields
 * and one button per action; each button reports its index back through a weak reference to
 * tapped, which dismisses the controller before running the action's handler. A Toast is centred
 * on its host, fades in, and is hidden by a main-queue timer or by an explicit hide. A BusyOverlay
 * covers its host with a spinner and an optional label until it is removed, and hideLast removes
 * the frontmost one.
 */
#include "plat/ui/alert.h"

#include <algorithm>

#include "plat/context.h"
#include "plat/ui/runtime.h"

namespace plat::ui {

// AlertController -----------------------------------------------------------------------------------

std::shared_ptr<AlertController> AlertController::create(std::optional<std::string> title, std::optional<std::string> message,
                                                         AlertStyle style) {
  auto a = std::make_shared<AlertController>();
  a->title_ = std::move(title);
  a->message_ = std::move(message);
  a->style_ = style;
  a->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
  return a;
}

void AlertController::addAction(AlertAction action) {
  actions_.push_back(std::move(action));
  // Once the view exists it is rebuilt at once, so the new button appears and buttons_ stays
  // index-aligned with actions_.
  if (isViewLoaded()) loadView();
}

void AlertController::addTextField(std::function<void(TextField&)> configure) {
  // The 240x30 frame is provisional: loadView resets every field to the box width and a 30pt
  // height.
  auto f = TextField::create({0, 0, 240, 30});
  if (configure) configure(*f);
  fields_.push_back(f);
  if (isViewLoaded()) loadView();
}

// Index i matches actions_[i]; null when out of range or before the view has been built.
ButtonPtr AlertController::buttonForAction(std::size_t i) const { return i < buttons_.size() ? buttons_[i] : nullptr; }

void AlertController::loadView() {
  auto& p = plat::Context::current().profile();
  // loadView also serves rebuilds: an existing dimmed root is kept and only its contents are
  // replaced.
  ViewPtr root = viewIfLoaded();
  if (!root) {
    root = View::create({0, 0, p.width, p.height});
    root->setBackgroundColor(Color::black().withAlpha(0.4));
    setView(root);
  }
  // Iterates over a copy because removeFromSuperview changes the subviews list.
  for (auto& s : std::vector<ViewPtr>(root->subviews())) s->removeFromSuperview();
  bool sheet = style_ == AlertStyle::ActionSheet;
  // An action sheet spans the screen less 8pt on each side (a 390pt screen gives 374); an alert is
  // always 270pt wide.
  double width = sheet ? p.width - 16 : 270;
  auto box = View::create();
  box->setBackgroundColor(Color::whiteColor());
  box->layer().setCornerRadius(13);
  double y = 16;
  // Skips null or empty text; each label wraps to width - 32, is sized to its wrapped height, and
  // moves y down by that height plus 8.
  auto addLabel = [&](const std::optional<std::string>& text, Font font) {
    if (!text || text->empty()) return;
    auto l = Label::create({16, y, width - 32, 0});
    l->setText(*text);
    l->setFont(font);
    l->setNumberOfLines(0);
    l->setTextAlignment(TextAlignment::Center);
    Size s = l->sizeThatFits({width - 32, 0});
    l->setFrame({16, y, width - 32, s.height});
    box->addSubview(l);
    y += s.height + 8;
  };
  addLabel(title_, Font::system(17, FontWeight::Semibold));
  addLabel(message_, Font::system(13));
  for (auto& f : fields_) {
    f->setFrame({16, y, width - 32, 30});
    box->addSubview(f);
    y += 38;
  }
  buttons_.clear();
  // Weak so the button closures do not form a cycle controller -> view -> box -> button -> closure
  // -> controller.
  std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
  // Exactly two alert actions share one 44pt row (at width 270: x 0 and x 135, each 135 wide), so
  // y advances only once, after the loop.
  bool sideBySide = !sheet && actions_.size() == 2;
  y += 8;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    auto b = Button::create(ButtonType::System);
    b->setTitle(actions_[i].title);
    b->setEnabled(actions_[i].enabled);
    if (sideBySide) {
      b->setFrame({static_cast<double>(i) * width / 2, y, width / 2, 44});
    } else {
      b->setFrame({0, y, width, 44});
      y += 44;
    }
    b->addAction(ControlEvent::TouchUpInside, [weak, i] {
      if (auto a = weak.lock()) a->tapped(i);
    });
    box->addSubview(b);
    buttons_.push_back(b);
  }
  if (sideBySide) y += 44;
  double x = (p.width - width) / 2;
  // The sheet's bottom edge sits 8pt above the bottom safe area; the alert is centred (height 844
  // with box height 200 gives top 322).
  double top = sheet ? p.height - p.safeArea.bottom - 8 - y : (p.height - y) / 2;
  box->setFrame({x, top, width, y});
  root->addSubview(box);
}

void AlertController::tapped(std::size_t i) {
  // closing_ makes later taps no-ops, so the dismissal and the handler run at most once; disabled
  // or out-of-range actions are ignored.
  if (closing_ || i >= actions_.size() || !actions_[i].enabled) return;
  closing_ = true;
  // The action is copied and the controller kept alive by the closure until the dismissal
  // completes.
  AlertAction action = actions_[i];
  auto self = std::static_pointer_cast<AlertController>(shared_from_this());
  // The sheet closes first; the handler runs once it is gone.
  dismissViewControllerAnimated(true, [self, action] {
    if (action.handler) action.handler(action);
  });
}

void AlertController::close(std::function<void()> completion) {
  // closing_ is shared with tapped: once either has started dismissing, this returns without ever
  // running completion.
  if (closing_) return;
  closing_ = true;
  dismissViewControllerAnimated(true, std::move(completion));
}

// Toast ---------------------------------------------------------------------------------------------

std::shared_ptr<Toast> Toast::show(const ViewPtr& host, std::string text, double duration) {
  // A null host shows nothing and returns null.
  if (!host) return nullptr;
  auto t = std::make_shared<Toast>();
  t->text_ = std::move(text);
  t->setUserInteractionEnabled(false);
  auto label = Label::create();
  label->setText(t->text_);
  label->setFont(Font::system(14));
  label->setNumberOfLines(0);
  Rect hb = host->bounds();
  // The label's width is capped at the host width minus 80, never below 0; the toast adds 12pt of
  // padding across and 10pt down and is centred on the host.
  Size s = label->sizeThatFits({std::max(0.0, hb.width() - 80), 0});
  label->setFrame({12, 10, s.width, s.height});
  t->setFrame({hb.midX() - (s.width + 24) / 2, hb.midY() - (s.height + 20) / 2, s.width + 24, s.height + 20});
  t->layer().setCornerRadius(5);
  t->addSubview(label);
  t->setAlpha(0);
  host->addSubview(t);
  View::animateWithDuration(Toast::kFadeDuration, [t] { t->setAlpha(1); });
  auto& rt = Runtime::current();
  // The end time is on the runtime's media clock and is read back by remainingLife.
  t->endsAt_ = rt.mediaTime() + duration;
  std::weak_ptr<Toast> weak = t;
  t->timer_ = rt.context().dispatcher().main().after(duration, [weak] {
    if (auto s = weak.lock()) s->hide();
  });
  return t;
}

double Toast::remainingLife() const {
  // Zero once the toast is hiding or detached, whatever time is left on the timer.
  if (!superview() || hiding_) return 0;
  return std::max(0.0, endsAt_ - Runtime::current().mediaTime());
}

void Toast::hide() {
  // Idempotent: the timer is cancelled, and its closure would also find hiding_ already set.
  if (hiding_) return;
  hiding_ = true;
  timer_.cancel();
  // A detached toast is only marked as hiding; there is nothing to fade.
  if (!superview()) return;
  auto self = std::static_pointer_cast<Toast>(shared_from_this());
  // The fade's completion is kept by the toast's own layer: it must not keep the toast alive.
  std::weak_ptr<Toast> weak = self;
  View::animateWithDuration(kFadeDuration, [self] { self->setAlpha(0); }, [weak](bool) {
    if (auto s = weak.lock()) s->removeFromSuperview();
  });
}

// BusyOverlay -------------------------------------------------------------------------------------

std::shared_ptr<BusyOverlay> BusyOverlay::show(const ViewPtr& host, std::string text) {
  if (!host) return nullptr;
  auto o = std::make_shared<BusyOverlay>();
  o->text_ = std::move(text);
  o->setFrame(host->bounds());
  // Flexible width and height keep the overlay covering its host when the host resizes.
  o->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  auto spinner = ActivityIndicator::create(ActivityIndicatorStyle::Large);
  spinner->setCenter(o->bounds().center());
  spinner->startAnimating();
  o->addSubview(spinner);
  if (!o->text_.empty()) {
    auto l = Label::create();
    l->setText(o->text_);
    l->setFont(Font::system(13));
    l->sizeToFit();
    // The optional text sits 30pt below the spinner's centre.
    l->setCenter({o->bounds().midX(), o->bounds().midY() + 30});
    o->addSubview(l);
  }
  host->addSubview(o);
  return o;
}

bool BusyOverlay::hideLast(const ViewPtr& host) {
  if (!host) return false;
  // Walks a copy of the subviews from the end, so the most recently added overlay goes first;
  // returns false when there is none.
  auto subs = host->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto o = std::dynamic_pointer_cast<BusyOverlay>(*it)) {
      o->hide();
      return true;
    }
  }
  return false;
}

void BusyOverlay::hide() { removeFromSuperview(); }

}  // namespace plat::ui
