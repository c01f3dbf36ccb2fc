#pragma once
// The mini player: a strip on the window (not on any screen) that shows the current album and
// chapter: a round cover that turns while audio plays, the chapter title over the album title,
// and favourite, play / pause and list buttons; a tap anywhere else opens the full player. There
// is one per process, made by the app manager; the app delegate places it, the player
// controller keeps its album, chapter, play and favourite state current. It changes none of its
// state on a tap: the taps go to its delegate.
#include <memory>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/view.h"

class HXADBAlbumModel;
class HXADBAlbumChaptersModel;
class HXATabBarPlayView;

// The mini player's taps; each operation is optional (empty here).
class HXATabBarPlayViewDelegate {
 public:
  virtual ~HXATabBarPlayViewDelegate() = default;
  virtual void tabBarPlayViewDidTapPlayPause(HXATabBarPlayView& /*view*/) {}
  virtual void tabBarPlayViewDidTapFavorite(HXATabBarPlayView& /*view*/) {}
  virtual void tabBarPlayViewDidTapList(HXATabBarPlayView& /*view*/) {}
  virtual void tabBarPlayViewDidTap(HXATabBarPlayView& /*view*/) {}
};

class HXATabBarPlayView : public plat::ui::View {
 public:
  static constexpr const char* kRotationKey = "rotationAnimation";
  static constexpr double kRotationSeconds = 20;

  // init: builds the views in the current theme and follows theme changes.
  static std::shared_ptr<HXATabBarPlayView> create();
  ~HXATabBarPlayView() override;
  std::string className() const override { return "HXATabBarPlayView"; }

  void setDelegate(std::weak_ptr<HXATabBarPlayViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<HXATabBarPlayViewDelegate> delegate() const { return delegate_.lock(); }

  // The cover (when the row has one) and the album title.
  virtual void setAlbum(std::shared_ptr<HXADBAlbumModel> album);
  std::shared_ptr<HXADBAlbumModel> album() const { return album_; }
  // The chapter title and the chapter's favourite state.
  virtual void setChapter(std::shared_ptr<HXADBAlbumChaptersModel> chapter);
  std::shared_ptr<HXADBAlbumChaptersModel> chapter() const { return chapter_; }
  // The play / pause image and the cover's turning.
  virtual void setIsPlaying(bool playing);
  bool isPlaying() const { return isPlaying_; }
  virtual void setIsFavorite(bool favorite);
  bool isFavorite() const { return isFavorite_; }

  void updateThemeColors();
  void updateBlurEffect();
  void startCoverRotationAnimation();
  void pauseCoverRotationAnimation();
  void stopCoverRotationAnimation();

  const plat::ui::ViewPtr& containerView() const { return containerView_; }
  const std::shared_ptr<plat::ui::BlurView>& blurView() const { return blurView_; }
  const plat::ui::ImageViewPtr& coverImageView() const { return coverImageView_; }
  const plat::ui::LabelPtr& chapterTitleLabel() const { return chapterTitleLabel_; }
  const plat::ui::LabelPtr& albumTitleLabel() const { return albumTitleLabel_; }
  const plat::ui::ButtonPtr& favoriteButton() const { return favoriteButton_; }
  const plat::ui::ButtonPtr& playPauseButton() const { return playPauseButton_; }
  const plat::ui::ButtonPtr& listButton() const { return listButton_; }
  const plat::ui::ButtonPtr& tapButton() const { return tapButton_; }

  void layoutSubviews() override;

 protected:
  std::weak_ptr<HXATabBarPlayViewDelegate> delegate_;
  std::shared_ptr<HXADBAlbumModel> album_;
  std::shared_ptr<HXADBAlbumChaptersModel> chapter_;
  bool isPlaying_ = false;
  bool isFavorite_ = false;

 private:
  void setupView();
  void report(const plat::ui::ButtonPtr& button, void (HXATabBarPlayViewDelegate::*op)(HXATabBarPlayView&));

  plat::ui::ViewPtr containerView_;
  std::shared_ptr<plat::ui::BlurView> blurView_;
  plat::ui::ImageViewPtr coverImageView_;
  plat::ui::LabelPtr chapterTitleLabel_, albumTitleLabel_;
  plat::ui::ButtonPtr favoriteButton_, playPauseButton_, listButton_, tapButton_;
};
