#pragma once
// The play-settings content: per-album speed and volume steppers, intro and outro sliders, a
// tip line and the confirm button. Stepping reports the new speed or volume to the owner at
// once; the values are stored only by confirm (or reset). The values' reading and storing live
// in HXAPlaySettings, which knows no views.
#include <cstdint>
#include <memory>
#include <string>

#include "HXAWidgets.h"
#include "plat/kits/frame_layout.h"
#include "plat/kits/stepper.h"
#include "plat/ui/controls.h"
#include "vexo/db/HXADBAlbumModel.h"

// The four per-album settings as the screen shows and stores them.
struct HXAPlaySettings {
  double speed = 1.0;
  double volume = 1.0;
  std::int64_t head_time = 0;
  std::int64_t foot_time = 0;

  static constexpr double kMinSpeed = 0.75, kMaxSpeed = 3.0, kMinVolume = 0.5, kMaxVolume = 2.0, kStep = 0.25;
  static constexpr double kMaxSkip = 300000;

  // The row's values; a stored speed or volume of 0 (never set) reads as 1.0, as the player
  // plays it.
  static HXAPlaySettings fromRow(const HXADBAlbumModel& row);
  // Writes the four values onto a fresh read of the row (the held copy when the album has no
  // stored row) and saves it, so columns that others changed meanwhile are kept. Returns the
  // row saved, or none when the save failed.
  static HXADBAlbumModel::Ptr store(const HXADBAlbumModel::Ptr& row, const HXAPlaySettings& values);
  // "%02ld:%02ld" of whole minutes and seconds of milliseconds.
  static std::string convertTimToStr(std::int64_t ms);
};

class HXAPlayControlViewDelegate {
 public:
  virtual ~HXAPlayControlViewDelegate() = default;
  virtual void selectVolume(double volume) { (void)volume; }
  virtual void selectSpeed(double speed) { (void)speed; }
  virtual void saveConfig() {}
};

class HXAPlayControlView : public plat::ui::View, public plat::kits::NumberStepperDelegate {
 public:
  ~HXAPlayControlView() override;
  std::string className() const override { return "HXAPlayControlView"; }
  // init
  static std::shared_ptr<HXAPlayControlView> create();

  void setDelegate(std::weak_ptr<HXAPlayControlViewDelegate> d) { delegate_ = std::move(d); }
  const HXADBAlbumModel::Ptr& dbAlbumModel() const { return dbAlbumModel_; }
  void setDbAlbumModel(const HXADBAlbumModel::Ptr& row);

  void controlAction();
  void saveDbAlbumModel();
  void resetConfig();
  void updateThemeColors();
  // Every text again in the current language; the intro and outro lines keep their times.
  void updateLanguageText();
  void handleThemeChange();
  void sliderValueChange(const std::shared_ptr<plat::ui::Slider>& slider);
  // numberBtnWithTag:currentValue:minValue:maxValue:stepValue:
  plat::kits::NumberStepperPtr numberBtnWithTag(std::int64_t tag, double currentValue, double minValue, double maxValue,
                                                double stepValue);
  // The stepper's own change report: nothing to do, the result callback reports.
  void stepperDidChange(plat::kits::NumberStepper&, double, bool) override {}

  const HXALabelPtr& speedLabel() const { return speedLabel_; }
  const HXALabelPtr& volumeLabel() const { return volumeLabel_; }
  const HXALabelPtr& jumpLabel() const { return jumpLabel_; }
  const HXALabelPtr& headLabel() const { return headLabel_; }
  const HXALabelPtr& footLabel() const { return footLabel_; }
  const HXALabelPtr& infoLabel() const { return infoLabel_; }
  const plat::kits::NumberStepperPtr& speedBtn() const { return speedBtn_; }
  const plat::kits::NumberStepperPtr& volumeBtn() const { return volumeBtn_; }
  const std::shared_ptr<plat::ui::Slider>& headSlider() const { return headSlider_; }
  const std::shared_ptr<plat::ui::Slider>& footSlider() const { return footSlider_; }
  const plat::ui::ButtonPtr& controlBtn() const { return controlBtn_; }

  void layoutSubviews() override;

 private:
  void setupView();
  void setupLayout();
  std::string skipText(const char* key, std::int64_t ms) const;
  plat::ui::Color themeColor() const;

  std::weak_ptr<HXAPlayControlViewDelegate> delegate_;
  HXADBAlbumModel::Ptr dbAlbumModel_;
  HXALabelPtr speedLabel_, volumeLabel_, jumpLabel_, headLabel_, footLabel_, infoLabel_;
  plat::kits::NumberStepperPtr speedBtn_, volumeBtn_;
  std::shared_ptr<plat::ui::Slider> headSlider_, footSlider_;
  plat::ui::ButtonPtr controlBtn_;
  plat::kits::FrameLayout layout_;
};
