/*
 * Builds a playback settings panel with number steppers for speed and volume, sliders for intro
 * and outro skip times in milliseconds, and a confirm button. HXAPlaySettings converts between an
 * album's database row and these values, and writes them back. setDbAlbumModel loads a row into
 * the controls. Stepper changes go straight to the delegate through selectSpeed or selectVolume,
 * while slider changes only relabel. Confirm writes the controls to the row and then calls the
 * delegate's saveConfig. Instances must come from create, since setup uses shared_from_this.
 */
#include "HXAPlayControlView.h"

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"

using namespace plat::ui;
using plat::kits::LayoutAttribute;

namespace {
std::string L(const std::string& key) { return HXALocalizationManager::sharedManager()->localizedStringForKey(key); }
// Tags tell controls apart within a kind: speed and head share 0, and volume and foot share 1. In
// this file a tag is only read on sliders.
constexpr std::int64_t kSpeedTag = 0, kVolumeTag = 1, kHeadTag = 0, kFootTag = 1;
}  // namespace

// HXAPlaySettings ---------------------------------------------------------------------------------

HXAPlaySettings HXAPlaySettings::fromRow(const HXADBAlbumModel& row) {
  HXAPlaySettings s;
  // A zero speed or volume is read as unset and shown as 1.0; for example, a stored speed of 0
  // gives 1.0, while a stored 1.5 stays 1.5. Skip times are copied as they are.
  s.speed = row.speed == 0 ? 1.0 : row.speed;
  s.volume = row.volume == 0 ? 1.0 : row.volume;
  s.head_time = row.head_time;
  s.foot_time = row.foot_time;
  return s;
}

HXADBAlbumModel::Ptr HXAPlaySettings::store(const HXADBAlbumModel::Ptr& row, const HXAPlaySettings& values) {
  // Without a row or a non-empty album id there is nothing to key the update on, so nothing is
  // written and null is returned.
  if (!row || !row->album_id || row->album_id->empty()) return nullptr;
  auto edit = [&values](HXADBAlbumModel& r) {
    r.head_time = values.head_time;
    r.foot_time = values.foot_time;
    r.volume = values.volume;
    r.speed = values.speed;
  };
  // Only the settings columns are written, onto the stored row read afresh: the held row may
  // come from a file a restore has replaced since. A row that is gone is made again from the
  // album's descriptive fields, as a first play makes it.
  auto target = HXADBAlbumModel::updateColumns(*row->album_id, edit);
  if (!target && HXADBAlbumModel::getOrCreateDBAlbumWithModel(row->toAlbumModel()))
    target = HXADBAlbumModel::updateColumns(*row->album_id, edit);
  // Null here means that neither the update nor the recreate-and-retry found a row; the held row
  // is then left untouched.
  if (!target) return nullptr;
  // The held copy follows what was stored.
  edit(*row);
  return target;
}

std::string HXAPlaySettings::convertTimToStr(std::int64_t ms) {
  // Splits milliseconds into whole minutes and leftover seconds and drops the rest: 95000 gives 1
  // and 35, so 01:35, and 1999 gives 00:01. Minutes are not wrapped into hours, so 3600000 gives
  // 60:00.
  std::int64_t minutes = ms / 60000;
  std::int64_t seconds = ms / 1000 - minutes * 60;
  return plat::str::fmt("%02ld:%02ld", minutes, seconds);
}

// HXAPlayControlView ------------------------------------------------------------------------------

HXAPlayControlView::~HXAPlayControlView() {
  // The context may already be gone at teardown; when it is present, the observers registered with
  // this view as owner are removed.
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

std::shared_ptr<HXAPlayControlView> HXAPlayControlView::create() {
  auto v = std::make_shared<HXAPlayControlView>();
  v->setBackgroundColor(palette::kPage.resolve());
  // Runs after make_shared because setupView calls shared_from_this.
  v->setupView();
  v->setNeedsLayout();
  // The closure holds only a weak reference, so the notification centre does not keep the view
  // alive; once the view is gone the callback does nothing.
  std::weak_ptr<HXAPlayControlView> weak = v;
  plat::Context::current().notifications().addObserver(v, HXAThemeManager::kThemeDidChangeNotification, nullptr,
                                                       [weak](const plat::Notification&) {
                                                         if (auto self = weak.lock()) self->handleThemeChange();
                                                       });
  return v;
}

Color HXAPlayControlView::themeColor() const { return palette::kTextPrimary.resolve(); }

std::string HXAPlayControlView::skipText(const char* key, std::int64_t ms) const {
  // Joins a localized label with the time as MM:SS, so each intro and outro label follows its
  // slider.
  return plat::str::fmt("%@ %@", L(key), HXAPlaySettings::convertTimToStr(ms));
}

plat::kits::NumberStepperPtr HXAPlayControlView::numberBtnWithTag(std::int64_t tag, double currentValue, double minValue,
                                                                  double maxValue, double stepValue) {
  auto stepper = plat::kits::NumberStepper::create({100, 100, 180, 30});
  stepper->setTag(tag);
  stepper->setShakeAnimation(true);
  stepper->setMinValue(minValue);
  stepper->setMaxValue(maxValue);
  stepper->setStepValue(stepValue);
  stepper->setUnitText("x");
  stepper->setInputFieldFont(Font::system(16));
  stepper->setTextColor(themeColor());
  stepper->setDecimalNum(true);
  stepper->setCurrentNumber(currentValue);
  // Makes this view the stepper's delegate, which needs shared ownership, so this runs only from
  // setup after create.
  stepper->setDelegate(std::static_pointer_cast<HXAPlayControlView>(shared_from_this()));
  // A missing image leaves that button without one instead of failing; found images are templated
  // so that the tint set below colours them.
  stepper->setButtonImages(Image::named("decrease_taobao") ? Image::named("decrease_taobao")->withRenderingMode(RenderingMode::Template) : nullptr,
                           Image::named("increase_taobao") ? Image::named("increase_taobao")->withRenderingMode(RenderingMode::Template) : nullptr);
  stepper->decreaseButton()->setTintColor(themeColor());
  stepper->increaseButton()->setTintColor(themeColor());
  stepper->setLongPressInterval(std::numeric_limits<double>::max());
  stepper->setBackgroundColor(Color::clear());
  stepper->setEditing(false);
  return stepper;
}

void HXAPlayControlView::setupView() {
  Color theme = themeColor();
  auto label = [&](double size, const char* key) {
    auto l = HXALabel::setLabelWithFontSize(size, TextAlignment::Left, theme);
    l->setText(L(key));
    return l;
  };
  speedLabel_ = label(16, "player.speed_play");
  volumeLabel_ = label(16, "player.volume_play");
  jumpLabel_ = label(17, "player.skip_intro_outro");
  headLabel_ = HXALabel::setLabelWithFontSize(16, TextAlignment::Left, theme);
  headLabel_->setText(skipText("player.intro", 0));
  footLabel_ = HXALabel::setLabelWithFontSize(16, TextAlignment::Left, theme);
  footLabel_->setText(skipText("player.outro", 0));
  infoLabel_ = HXALabel::setLabelWithFontSize(15, TextAlignment::Center, Color::gray());
  infoLabel_->setText(L("player.play_control_setting_tips"));

  // Both steppers start at 1.0 and keep it until setDbAlbumModel supplies stored values.
  speedBtn_ = numberBtnWithTag(kSpeedTag, 1.0, HXAPlaySettings::kMinSpeed, HXAPlaySettings::kMaxSpeed, HXAPlaySettings::kStep);
  volumeBtn_ =
      numberBtnWithTag(kVolumeTag, 1.0, HXAPlaySettings::kMinVolume, HXAPlaySettings::kMaxVolume, HXAPlaySettings::kStep);
  std::weak_ptr<HXAPlayControlView> weak = std::static_pointer_cast<HXAPlayControlView>(shared_from_this());
  // Each stepper change reaches the delegate at once for live playback; nothing is stored until
  // confirm.
  speedBtn_->setResultBlock([weak](double number, bool) {
    if (auto self = weak.lock())
      if (auto d = self->delegate_.lock()) d->selectSpeed(number);
  });
  volumeBtn_->setResultBlock([weak](double number, bool) {
    if (auto self = weak.lock())
      if (auto d = self->delegate_.lock()) d->selectVolume(number);
  });

  auto slider = [&](std::int64_t tag) {
    auto s = Slider::create();
    // Slider values are read as milliseconds throughout this file, up to kMaxSkip.
    s->setMaximumValue(HXAPlaySettings::kMaxSkip);
    s->setMinimumTrackTintColor(palette::kAccent.resolve());
    s->setTag(tag);
    // Both the view and the slider are held weakly, so the slider's own action keeps neither of
    // them alive.
    std::weak_ptr<Slider> weakSlider = s;
    s->addAction(ControlEvent::ValueChanged, [weak, weakSlider] {
      auto self = weak.lock();
      auto sl = weakSlider.lock();
      if (self && sl) self->sliderValueChange(sl);
    });
    return s;
  };
  headSlider_ = slider(kHeadTag);
  footSlider_ = slider(kFootTag);

  controlBtn_ = Button::create(ButtonType::Custom);
  controlBtn_->setTitle(L("common.confirm"));
  controlBtn_->setTitleColor(Color::whiteColor());
  controlBtn_->setBackgroundColor(palette::kAccent.resolve());
  controlBtn_->layer().setCornerRadius(8);
  controlBtn_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto self = weak.lock()) self->controlAction();
  });

  for (const ViewPtr& v : std::initializer_list<ViewPtr>{jumpLabel_, speedLabel_, volumeLabel_, speedBtn_, volumeBtn_, headLabel_,
                                                         footLabel_, headSlider_, footSlider_, infoLabel_, controlBtn_})
    addSubview(v);
  setupLayout();
}

void HXAPlayControlView::setupLayout() {
  using plat::kits::FrameMaker;
  // Rules form a top-down chain: the speed row first, the volume row 20 below the speed stepper,
  // the skip heading 40 lower, and then each label above its slider. The confirm button is pinned
  // to the bottom safe area and the tips label sits 10 above it.
  layout_.make(speedLabel_, [](FrameMaker& m) {
    m.top.equalToSuperview(30);
    m.left.equalToSuperview(10);
    m.sizeEqualTo({100, 30});
  });
  layout_.make(speedBtn_, [this](FrameMaker& m) {
    m.top.equalToSuperview(30);
    m.left.equalTo(speedLabel_, LayoutAttribute::Right, 20);
    m.right.equalToSuperview(-20);
    m.height.equalTo(30);
  });
  layout_.make(volumeLabel_, [this](FrameMaker& m) {
    // The volume label and stepper both hang off the speed stepper's bottom, so the two rows stay
    // aligned.
    m.top.equalTo(speedBtn_, LayoutAttribute::Bottom, 20);
    m.left.equalToSuperview(10);
    m.sizeEqualTo({100, 30});
  });
  layout_.make(volumeBtn_, [this](FrameMaker& m) {
    m.top.equalTo(speedBtn_, LayoutAttribute::Bottom, 20);
    m.left.equalTo(volumeLabel_, LayoutAttribute::Right, 20);
    m.right.equalToSuperview(-20);
    m.height.equalTo(30);
  });
  layout_.make(jumpLabel_, [this](FrameMaker& m) {
    m.top.equalTo(volumeBtn_, LayoutAttribute::Bottom, 40);
    m.left.equalToSuperview(10);
    m.sizeEqualTo({190, 30});
  });
  layout_.make(headLabel_, [this](FrameMaker& m) {
    m.top.equalTo(jumpLabel_, LayoutAttribute::Bottom, 20);
    m.left.equalToSuperview(10);
    m.sizeEqualTo({200, 30});
  });
  layout_.make(headSlider_, [this](FrameMaker& m) {
    m.top.equalTo(headLabel_, LayoutAttribute::Bottom, 10);
    m.left.equalToSuperview(12);
    m.right.equalToSuperview(-10);
    m.height.equalTo(30);
  });
  layout_.make(footLabel_, [this](FrameMaker& m) {
    m.top.equalTo(headSlider_, LayoutAttribute::Bottom, 20);
    m.left.equalToSuperview(12);
    m.sizeEqualTo({200, 30});
  });
  layout_.make(footSlider_, [this](FrameMaker& m) {
    m.top.equalTo(footLabel_, LayoutAttribute::Bottom, 10);
    m.left.equalToSuperview(10);
    m.right.equalToSuperview(-10);
    m.height.equalTo(30);
  });
  layout_.make(controlBtn_, [](FrameMaker& m) {
    m.bottom.equalToSafeArea(-10);
    m.left.equalToSuperview(10);
    m.right.equalToSuperview(-10);
    m.height.equalTo(50);
  });
  layout_.make(infoLabel_, [this](FrameMaker& m) {
    m.bottom.equalTo(controlBtn_, LayoutAttribute::Top, -10);
    m.left.equalToSuperview(10);
    m.right.equalToSuperview(-10);
    m.height.equalTo(30);
  });
}

// Reapplies every rule on each layout pass, so setNeedsLayout from the theme handler or a new
// frame re-places all controls.
void HXAPlayControlView::layoutSubviews() { layout_.apply(); }

void HXAPlayControlView::setDbAlbumModel(const HXADBAlbumModel::Ptr& row) {
  // A null row is kept, so later saves are skipped, but the controls keep whatever they showed
  // before.
  dbAlbumModel_ = row;
  if (!row) return;
  HXAPlaySettings values = HXAPlaySettings::fromRow(*row);
  headSlider_->setValue(static_cast<double>(values.head_time));
  footSlider_->setValue(static_cast<double>(values.foot_time));
  volumeBtn_->setCurrentNumber(values.volume);
  speedBtn_->setCurrentNumber(values.speed);
  // Labels are set from the same values so that they match the sliders just moved.
  headLabel_->setText(skipText("player.intro", values.head_time));
  footLabel_->setText(skipText("player.outro", values.foot_time));
}

void HXAPlayControlView::sliderValueChange(const std::shared_ptr<Slider>& slider) {
  // The double value is truncated to whole milliseconds, as saveDbAlbumModel also does.
  auto ms = static_cast<std::int64_t>(slider->value());
  if (slider->tag() == kHeadTag) {
    headLabel_->setText(skipText("player.intro", ms));
  } else if (slider->tag() == kFootTag) {
    footLabel_->setText(skipText("player.outro", ms));
  }
}

void HXAPlayControlView::controlAction() {
  // Writes the row before calling the delegate, so its saveConfig runs with the new values already
  // stored.
  saveDbAlbumModel();
  if (auto d = delegate_.lock()) d->saveConfig();
}

void HXAPlayControlView::saveDbAlbumModel() {
  if (!dbAlbumModel_) return;
  HXAPlaySettings values;
  values.head_time = static_cast<std::int64_t>(headSlider_->value());
  values.foot_time = static_cast<std::int64_t>(footSlider_->value());
  values.volume = volumeBtn_->currentNumber();
  values.speed = speedBtn_->currentNumber();
  // The result is ignored: when store finds no album id or no row, the controls' values are not
  // persisted.
  HXAPlaySettings::store(dbAlbumModel_, values);
}

void HXAPlayControlView::resetConfig() {
  // Stores default-constructed settings, then sets the controls to speed and volume 1.0 and zero
  // skip times. It also tells the delegate the new speed and volume so playback follows without a
  // confirm.
  if (dbAlbumModel_) HXAPlaySettings::store(dbAlbumModel_, HXAPlaySettings{});
  speedBtn_->setCurrentNumber(1.0);
  volumeBtn_->setCurrentNumber(1.0);
  headLabel_->setText(skipText("player.intro", 0));
  footLabel_->setText(skipText("player.outro", 0));
  headSlider_->setValue(0);
  footSlider_->setValue(0);
  if (auto d = delegate_.lock()) {
    d->selectSpeed(1.0);
    d->selectVolume(1.0);
  }
}

void HXAPlayControlView::updateThemeColors() {
  Color theme = themeColor();
  // Only text and tint follow the theme here; the tips label stays gray and the background changes
  // in handleThemeChange.
  for (const auto& l : {speedLabel_, volumeLabel_, jumpLabel_, headLabel_, footLabel_}) l->setTextColor(theme);
  for (const auto& s : {speedBtn_, volumeBtn_}) {
    s->setTextColor(theme);
    s->decreaseButton()->setTintColor(theme);
    s->increaseButton()->setTintColor(theme);
  }
}

void HXAPlayControlView::updateLanguageText() {
  speedLabel_->setText(L("player.speed_play"));
  volumeLabel_->setText(L("player.volume_play"));
  jumpLabel_->setText(L("player.skip_intro_outro"));
  // Skip labels are rebuilt from the current slider positions so that the chosen times survive a
  // language change.
  headLabel_->setText(skipText("player.intro", static_cast<std::int64_t>(headSlider_->value())));
  footLabel_->setText(skipText("player.outro", static_cast<std::int64_t>(footSlider_->value())));
  infoLabel_->setText(L("player.play_control_setting_tips"));
  controlBtn_->setTitle(L("common.confirm"));
}

void HXAPlayControlView::handleThemeChange() {
  // Runs from the theme notification registered in create.
  setBackgroundColor(palette::kPage.resolve());
  setNeedsLayout();
}
