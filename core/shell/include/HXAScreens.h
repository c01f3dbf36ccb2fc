#pragma once
// The screens and views one feature opens or shows of another. Each feature registers the makers
// of what it offers when the app launches; a caller sees only the plat::ui base classes and the
// data models, never another feature's classes. Each context keeps its own table, as it does its
// controller factory.
//
// An operation whose maker is not registered gives nothing (or does nothing), so a screen used
// without the launch (a test of one feature) simply opens nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/controller.h"
#include "plat/ui/view.h"
#include "plat/ui/window.h"

class HXAAlbumModel;
class HXAAlbumChapterItemModel;

class HXAScreens {
 public:
  using ControllerPtr = plat::ui::ViewControllerPtr;
  using ViewPtr = plat::ui::ViewPtr;

  // How a chapter comes to the player.
  struct PlayStart {
    // Started from the play history (the player resumes where the chapter was left).
    bool fromHistory = false;
    // Started from a row of the album page's chapter list: the player's list button goes back to
    // the page, and the row is echoed in the chapter-play notification.
    std::optional<int> listRow;
  };
  // What a feature asks of the player beyond its screen.
  enum class PlayerTask {
    ReloadAlbumSettings,  // the album's play settings read again from its row
    ClearPlayCache,       // the engine's cache folder removed
    ClearDownloadCache,   // the download folder removed
    EndSession,           // the session ends: the chapter paused, its position saved, and the
                          // desktop's media controls no longer steer it until the next play
  };
  // The player's ad slot: the ad view shown in the slot, how its owner closes it early, and the
  // in-app landing page a tap on the ad opened, while that page lives (none otherwise).
  struct SlotAd {
    ViewPtr view;
    std::function<void()> close;
    std::function<ControllerPtr()> landingPage;
  };
  // The home feed's banner strip. The view stays hidden until it has creatives; the feed gives
  // it its frame, tells it when the feed shows (auto-scroll runs only then) and asks it to
  // fetch the ad configuration afresh on a pull-down.
  struct Banner {
    ViewPtr view;
    std::function<void(bool showing)> setShowing;
    std::function<void()> refresh;
  };

  // The makers. Each is set by the feature that owns the screen or view.
  struct Makers {
    // browse: the album page of an album id, its chapter list to jump to the chapter index
    // given (0: none); the album id of a screen when it is an album page; and an album page's
    // jump to a chapter index.
    std::function<ControllerPtr(const std::string& albumId, long jumpIndex)> albumPage;
    std::function<std::optional<std::string>(const ControllerPtr& screen)> albumPageId;
    std::function<void(const ControllerPtr& page, long chapterIndex)> albumPageJumpTo;
    // browse: the category list.
    std::function<ControllerPtr()> categoryList;
    // playback: the one player screen, playing the chapter of the album; the one mini player
    // above the tab bar; the download folder; a task for the player.
    std::function<ControllerPtr(const std::shared_ptr<HXAAlbumModel>& album,
                                const std::shared_ptr<HXAAlbumChapterItemModel>& chapter, const PlayStart& start)>
        player;
    std::function<ViewPtr()> miniPlayer;
    std::function<std::string()> downloadFolder;
    std::function<void(PlayerTask)> playerTask;
    // account: the login screen (with or without a back button); the feedback form about an
    // album; the in-app web page (or the system's browser) for an address.
    std::function<ControllerPtr(bool showBackButton)> login;
    std::function<ControllerPtr(const std::string& albumId, const std::string& albumName)> feedbackForm;
    std::function<void(const std::string& url, const std::string& title, bool inApp, const ControllerPtr& from)>
        webPage;
    // ads: the ad shown in the player's ad slot (none when no ad is due); `willShow` runs just
    // before the ad view goes into the slot, `closed` once when the ad closes. And the home
    // feed's banner strip; a tap on it opens the landing page from `host`.
    std::function<SlotAd(const ViewPtr& slot, std::function<void()> willShow, std::function<void()> closed)>
        playerAd;
    std::function<Banner(const ControllerPtr& host)> homeBanner;
    // app: the app's one window (none before the launch builds it), and the mini player put on
    // it or placed again for a scene ("login" or "play").
    std::function<plat::ui::WindowPtr()> appWindow;
    std::function<void(const std::string& scene)> placeMiniPlayer;
  };

  // The current context's table.
  static HXAScreens& current();
  Makers& makers() { return makers_; }
  const Makers& makers() const { return makers_; }
  // The names of the makers not registered (empty once the launch has registered every one).
  std::vector<std::string> missingMakers() const;

  // ---- what the callers use ----
  ControllerPtr albumPage(const std::string& albumId, long jumpIndex = 0) const;
  std::optional<std::string> albumPageId(const ControllerPtr& screen) const;
  void albumPageJumpTo(const ControllerPtr& page, long chapterIndex) const;
  ControllerPtr categoryList() const;
  // Starts the chapter on the one player and gives its screen for the caller to push.
  ControllerPtr player(const std::shared_ptr<HXAAlbumModel>& album,
                       const std::shared_ptr<HXAAlbumChapterItemModel>& chapter, const PlayStart& start) const;
  ViewPtr miniPlayer() const;
  // Hides or shows the mini player (nothing without one).
  void setMiniPlayerHidden(bool hidden) const;
  std::string downloadFolder() const;
  void playerTask(PlayerTask task) const;
  ControllerPtr login(bool showBackButton) const;
  ControllerPtr feedbackForm(const std::string& albumId, const std::string& albumName) const;
  void webPage(const std::string& url, const std::string& title, bool inApp, const ControllerPtr& from) const;
  SlotAd playerAd(const ViewPtr& slot, std::function<void()> willShow, std::function<void()> closed) const;
  Banner homeBanner(const ControllerPtr& host) const;
  plat::ui::WindowPtr appWindow() const;
  void placeMiniPlayer(const std::string& scene) const;

 private:
  Makers makers_;
};
