#pragma once
// The play-settings screen: hosts HXAPlayControlView below its bar, forwards speed and volume
// steps to the player at once, and on confirm lets the player re-read the saved row, pops and
// confirms with a toast. Its bar's right item resets the album's settings.
#include <memory>
#include <string>

#include "HXABaseViewController.h"
#include "HXAPlayControlView.h"

class HXAPlayControlViewControllerDelegate {
 public:
  virtual ~HXAPlayControlViewControllerDelegate() = default;
  virtual void selectVolume(double volume) { (void)volume; }
  virtual void selectSpeed(double speed) { (void)speed; }
  virtual void saveConfig() {}
  // Answered only by delegates that override it (respondsToResetConfig).
  virtual void resetConfig() {}
  virtual bool respondsToResetConfig() const { return false; }
};

class HXAPlayControlViewController : public HXABaseViewController, public HXAPlayControlViewDelegate {
 public:
  std::string className() const override { return "HXAPlayControlViewController"; }
  static std::shared_ptr<HXAPlayControlViewController> create() {
    return std::make_shared<HXAPlayControlViewController>();
  }

  void setDelegate(std::weak_ptr<HXAPlayControlViewControllerDelegate> d) { delegate_ = std::move(d); }
  const HXADBAlbumModel::Ptr& dbAlbumModel() const { return dbAlbumModel_; }
  void setDbAlbumModel(const HXADBAlbumModel::Ptr& row);
  // Made on first access with the screen as its delegate.
  const std::shared_ptr<HXAPlayControlView>& controlView();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  void selectVolume(double volume) override;
  void selectSpeed(double speed) override;
  void saveConfig() override;
  void resetPlayConfig();

 private:
  std::weak_ptr<HXAPlayControlViewControllerDelegate> delegate_;
  HXADBAlbumModel::Ptr dbAlbumModel_;
  std::shared_ptr<HXAPlayControlView> controlView_;
};
