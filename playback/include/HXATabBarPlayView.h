#pragma once
// The mini player: a strip on the window (not on any screen) that shows the current album and
// chapter. There is one per process, made by the app manager; the app delegate places it, the
// player controller keeps its album, chapter, play and favourite state current. Its taps go to
// its delegate. This file holds that state; the drawn controls build on it.
#include <memory>
#include <string>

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
  static std::shared_ptr<HXATabBarPlayView> create();
  std::string className() const override { return "HXATabBarPlayView"; }

  void setDelegate(std::weak_ptr<HXATabBarPlayViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<HXATabBarPlayViewDelegate> delegate() const { return delegate_.lock(); }

  virtual void setAlbum(std::shared_ptr<HXADBAlbumModel> album) { album_ = std::move(album); }
  std::shared_ptr<HXADBAlbumModel> album() const { return album_; }
  virtual void setChapter(std::shared_ptr<HXADBAlbumChaptersModel> chapter) { chapter_ = std::move(chapter); }
  std::shared_ptr<HXADBAlbumChaptersModel> chapter() const { return chapter_; }
  virtual void setIsPlaying(bool playing) { isPlaying_ = playing; }
  bool isPlaying() const { return isPlaying_; }
  virtual void setIsFavorite(bool favorite) { isFavorite_ = favorite; }
  bool isFavorite() const { return isFavorite_; }

 protected:
  std::weak_ptr<HXATabBarPlayViewDelegate> delegate_;
  std::shared_ptr<HXADBAlbumModel> album_;
  std::shared_ptr<HXADBAlbumChaptersModel> chapter_;
  bool isPlaying_ = false;
  bool isFavorite_ = false;
};
