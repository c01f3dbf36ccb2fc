/*
 * Shows the sleep timer as two horizontal rows of option buttons, built from the timer's time and
 * episode lists, with a status line and a start/cancel button. Taps are passed to the timer
 * through select and control, and the view redraws in showSelection. The timer also calls
 * showSelection through onStatus on each status change, including every countdown tick, and
 * reports the countdown's end to the delegate through onTimeDone. A button's tag is its index into
 * the matching timer array. A theme notification recolours the background, and that observer is
 * removed in the destructor.
 */
#include "HXAPlaySleepView.h"

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/strings.h"

using namespace plat::ui;

namespace {

// Looks up the localized text for key in the shared localization manager.
std::string L(const std::string& key) { return HXALocalizationManager::sharedManager()->localizedStringForKey(key); }

// An option button: the number over its unit, in blue and grey, both white when selected.
class HXASleepOptionButton : public Button {
 public:
  std::string className() const override { return "HXASleepOptionButton"; }
  LabelPtr number, unit;
  void layoutSubviews() override {
    Button::layoutSubviews();
    Rect b = bounds();
    // Each label is 1.2 times its font size tall, and the pair is centred as one block: with fonts
    // 18 and 15 the heights are 21.6 and 18, so in a 60-high button top is (60 − 39.6) / 2 = 10.2.
    double nh = number->font().size * 1.2, uh = unit->font().size * 1.2;
    double top = (b.height() - nh - uh) / 2;
    number->setFrame({0, top, b.width(), nh});
    unit->setFrame({0, top + nh, b.width(), uh});
  }
  std::string visibleText() const override { return number->text() + "\n" + unit->text(); }
  // The colours of the current state (also for the first state, which no change announces).
  void applyStateColours() {
    // The labels are set only after construction, and a state change can arrive before that.
    if (!number) return;
    number->setTextColor(isSelected() ? Color::whiteColor() : palette::kAccent.resolve());
    unit->setTextColor(isSelected() ? Color::whiteColor() : Color::gray());
  }

 protected:
  void stateDidChange() override {
    Button::stateDidChange();
    applyStateColours();
  }
};

}  // namespace

HXAPlaySleepView::~HXAPlaySleepView() {
  // Uses currentOrNull because the view may be destroyed when no context is current; this removes
  // the theme observer registered with this view as owner.
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

std::shared_ptr<HXAPlaySleepView> HXAPlaySleepView::create(const HXASleepTimer::Ptr& timer) {
  auto v = std::make_shared<HXAPlaySleepView>();
  v->timer_ = timer;
  // Every callback captures only this weak pointer, so neither the buttons nor the timer's hooks
  // keep the view alive.
  std::weak_ptr<HXAPlaySleepView> weak = v;

  auto caption = [](const char* key) {
    auto l = HXALabel::setLabelWithFontSize(17, TextAlignment::Left, Color::gray());
    l->setText(L(key));
    return l;
  };
  v->timeInfoLabel_ = caption("player.category_time");
  v->partInfoLabel_ = caption("player.category_episode");
  v->infoLabel_ = HXALabel::setLabelWithFontSize(15, TextAlignment::Center, Color::gray());
  for (auto* row : {&v->timeScrollView_, &v->partScrollView_}) {
    *row = ScrollView::create();
    (*row)->setShowsHorizontalScrollIndicator(false);
    (*row)->setBackgroundColor(Color::clear());
  }
  // One row of buttons per kind of option; a button's tag is its position in its row.
  auto fillRow = [&](const std::vector<HXAPlaySleepModel::Ptr>& models, const std::shared_ptr<ScrollView>& row,
                     std::vector<ButtonPtr>& buttons, void (HXAPlaySleepView::*click)(const ButtonPtr&)) {
    for (std::size_t i = 0; i < models.size(); ++i) {
      // The index i becomes both the button's tag and its position in the row.
      auto b = v->createSleepBtnWithModel(models[i], i);
      // The button is captured weakly because it owns this action; a strong capture would keep it
      // alive forever.
      b->addAction(ControlEvent::TouchUpInside, [weak, click, b = std::weak_ptr<Button>(b)] {
        auto self = weak.lock();
        auto btn = b.lock();
        // The member-function pointer lets one lambda serve both rows, calling timeClick or
        // partClick.
        if (self && btn) ((*self).*click)(btn);
      });
      row->addSubview(b);
      buttons.push_back(b);
    }
  };
  fillRow(timer->timeArray(), v->timeScrollView_, v->timeBtnArray_, &HXAPlaySleepView::timeClick);
  fillRow(timer->partArray(), v->partScrollView_, v->partBtnArray_, &HXAPlaySleepView::partClick);
  v->controlBtn_ = Button::create(ButtonType::Custom);
  v->controlBtn_->setBackgroundColor(palette::kAccent.resolve());
  v->controlBtn_->layer().setCornerRadius(8);
  v->controlBtn_->setTitleColor(Color::whiteColor());
  v->controlBtn_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto self = weak.lock()) self->controlAction(self->controlBtn_);
  });
  for (const ViewPtr& sub : std::initializer_list<ViewPtr>{v->timeInfoLabel_, v->timeScrollView_, v->partInfoLabel_,
                                                           v->partScrollView_, v->infoLabel_, v->controlBtn_})
    v->addSubview(sub);

  // The status line follows the timer (the countdown ticks on the main queue).
  timer->onStatus = [weak] {
    // Redraws selection and status on every status change, which during a countdown is once per
    // second.
    if (auto self = weak.lock()) self->showSelection();
  };
  timer->onTimeDone = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Without a live delegate the end of the countdown goes unreported.
    if (auto d = self->delegate_.lock()) d->timeDone();
  };
  v->updateThemeColors();
  // Resets the shared timer, cancelling any sleep already running, and draws the first selection
  // and status text.
  v->cancelSleep();
  plat::Context::current().notifications().addObserver(v, HXAThemeManager::kThemeDidChangeNotification, nullptr,
                                                       [weak](const plat::Notification&) {
                                                         if (auto self = weak.lock()) self->updateThemeColors();
                                                       });
  return v;
}

ButtonPtr HXAPlaySleepView::createSleepBtnWithModel(const HXAPlaySleepModel::Ptr& model, std::size_t index) {
  auto b = std::make_shared<HXASleepOptionButton>();
  b->setBackgroundColor(Color::clear());
  b->setBackgroundImage(Image::named("round_bg"), ControlState::Normal);
  b->setBackgroundImage(Image::named("round_bg_s"), ControlState::Selected);
  b->setAdjustsImageWhenHighlighted(false);
  b->setTag(static_cast<std::int64_t>(index));
  // Screens 320 points wide get smaller fonts, 14 and 13 instead of 18 and 15.
  bool narrow = plat::Context::current().profile().width == 320;
  const auto [number, unit] = buttonTexts(model);
  b->number = Label::create();
  b->number->setText(number);
  b->number->setFont(Font::system(narrow ? 14 : 18));
  b->unit = Label::create();
  b->unit->setText(unit);
  b->unit->setFont(Font::system(narrow ? 13 : 15));
  for (const auto& l : {b->number, b->unit}) {
    l->setTextAlignment(TextAlignment::Center);
    b->addSubview(l);
  }
  b->setSelected(false);
  // The colours are set directly because setting the first state announces no change.
  b->applyStateColours();
  // The x position is space·(i+1) + width·i, so index 2 sits after three gaps and two buttons.
  b->setFrame({kSleepBtnSpace * (index + 1) + kSleepBtnWidth * index, 0, kSleepBtnWidth, kSleepBtnWidth});
  return b;
}

std::pair<std::string, std::string> HXAPlaySleepView::buttonTexts(const HXAPlaySleepModel::Ptr& model) {
  if (!model->isTime()) return {std::to_string(model->part), L("player.after_episode")};
  // Uses the same threshold as titleOf: 90 shows "1.5" with the hours text, and 60 stays in
  // minutes.
  if (model->time > 60) return {plat::str::numberText(static_cast<double>(model->time) / 60.0), L("player.after_hours")};
  return {std::to_string(model->time), L("player.after_minutes")};
}

void HXAPlaySleepView::updateLanguageText() {
  timeInfoLabel_->setText(L("player.category_time"));
  partInfoLabel_->setText(L("player.category_episode"));
  auto relabel = [](const std::vector<ButtonPtr>& buttons, const std::vector<HXAPlaySleepModel::Ptr>& models) {
    // Bounded by both sizes, so unequal lengths relabel only the shared prefix.
    for (std::size_t i = 0; i < buttons.size() && i < models.size(); ++i) {
      // Every row button comes from createSleepBtnWithModel, so the static cast holds.
      auto b = std::static_pointer_cast<HXASleepOptionButton>(buttons[i]);
      b->number->setText(buttonTexts(models[i]).first);
      b->unit->setText(buttonTexts(models[i]).second);
    }
  };
  relabel(timeBtnArray_, timer_->timeArray());
  relabel(partBtnArray_, timer_->partArray());
  controlBtn_->setTitle(L(timer_->isRunning() ? "common.cancel" : "player.sleep_open"));
  // The timer reports its status line again, which this view shows.
  timer_->updateLanguageText();
}

void HXAPlaySleepView::setTitle(const std::string& title) {
  title_ = title;
  infoLabel_->setText(title);
}

void HXAPlaySleepView::timeClick(const ButtonPtr& button) {
  // The tag is the index given at creation; the bounds check guards against a list that shrank.
  auto i = static_cast<std::size_t>(button->tag());
  if (i < timer_->timeArray().size()) sleepBtnAction(timer_->timeArray()[i], button);
}

void HXAPlaySleepView::partClick(const ButtonPtr& button) {
  auto i = static_cast<std::size_t>(button->tag());
  if (i < timer_->partArray().size()) sleepBtnAction(timer_->partArray()[i], button);
}

void HXAPlaySleepView::sleepBtnAction(const HXAPlaySleepModel::Ptr& model, const ButtonPtr& button) {
  (void)button;
  // A choice made while a sleep runs is refused and reported to the delegate as an error.
  if (timer_->select(model) == HXASleepTimer::Selection::AlreadyRunning) {
    if (auto d = delegate_.lock()) d->error(L("player.sleep_open_success"));
    return;
  }
  showSelection();
}

void HXAPlaySleepView::controlAction(const ButtonPtr& button) {
  bool wasRunning = timer_->isRunning();
  // Records the control button when a start is attempted; checkStatus reads it.
  if (!wasRunning) sleepBtn_ = button;
  auto result = timer_->control();
  switch (result) {
    case HXASleepTimer::Control::Cancelled:
      // The timer was already cancelled by control(); this cancels it again and redraws the view
      // as idle.
      cancelSleep();
      if (auto d = delegate_.lock()) d->cancel();
      break;
    case HXASleepTimer::Control::Started:
      controlBtn_->setTitle(L("common.cancel"));
      if (auto d = delegate_.lock()) d->click(button, timer_->sleepModel());
      break;
    case HXASleepTimer::Control::NothingSelected:
      if (auto d = delegate_.lock()) d->error(L("player.sleep_lack_options"));
      break;
  }
}

void HXAPlaySleepView::deselectAll() {
  for (const auto& b : timeBtnArray_) b->setSelected(false);
  for (const auto& b : partBtnArray_) b->setSelected(false);
}

void HXAPlaySleepView::showSelection() {
  deselectAll();
  // A running sleep takes precedence over the held selection; matching below compares pointers,
  // which holds because the timer edits its models in place.
  const auto& selected = timer_->isRunning() ? timer_->sleepModel() : timer_->selectedModel();
  // With no selection the episode row is searched, nothing matches, and every button stays
  // deselected.
  const auto& models = selected && selected->isTime() ? timer_->timeArray() : timer_->partArray();
  const auto& buttons = selected && selected->isTime() ? timeBtnArray_ : partBtnArray_;
  for (std::size_t i = 0; i < models.size() && i < buttons.size(); ++i)
    if (models[i] == selected) buttons[i]->setSelected(true);
  // While a sleep runs, the control title and sleepBtn_ are left as controlAction set them.
  if (!timer_->isRunning()) {
    sleepBtn_ = nullptr;
    controlBtn_->setTitle(L("player.sleep_open"));
    controlBtn_->setSelected(false);
  }
  setTitle(timer_->statusText());
}

void HXAPlaySleepView::cancelSleep() {
  timer_->cancelSleep();
  showSelection();
}

// Shown as selected only while a sleep runs that was started from this view's control button.
void HXAPlaySleepView::checkStatus() { controlBtn_->setSelected(sleepBtn_ != nullptr && timer_->isRunning()); }

void HXAPlaySleepView::updateThemeColors() {
  setBackgroundColor(palette::kPage.resolve());
}

void HXAPlaySleepView::layoutSubviews() {
  Rect b = bounds();
  double w = b.width();
  timeInfoLabel_->setFrame({10, 30, w - 30, 30});
  // n buttons with n + 1 gaps, matching the frame formula in createSleepBtnWithModel, so the last
  // button ends one gap before the content edge.
  auto rowWidth = [](std::size_t n) { return kSleepBtnWidth * n + kSleepBtnSpace * (n + 1); };
  timeScrollView_->setFrame({0, timeInfoLabel_->frame().maxY() + 10, w, kSleepBtnWidth});
  timeScrollView_->setContentSize({rowWidth(timeBtnArray_.size()), kSleepBtnWidth});
  // The episode caption is placed 130 below the top of the time caption, not below its row.
  partInfoLabel_->setFrame({10, timeInfoLabel_->frame().minY() + 130, w - 30, 30});
  partScrollView_->setFrame({0, partInfoLabel_->frame().maxY() + 10, w, kSleepBtnWidth});
  partScrollView_->setContentSize({rowWidth(partBtnArray_.size()), kSleepBtnWidth});
  // The control button sits 10 points above the safe-area bottom, and the status line sits 10
  // points above the button.
  double bottom = b.height() - safeAreaInsets().bottom - 10;
  controlBtn_->setFrame({10, bottom - 50, w - 20, 50});
  infoLabel_->setFrame({10, controlBtn_->frame().minY() - 10 - 30, w - 20, 30});
}
