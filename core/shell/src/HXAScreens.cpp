/*
 * A per-context registry of optional hooks, set from outside, through which the shell reaches
 * album pages, the player and mini player, login, feedback, web pages, ads, the home banner and
 * the app window. Each accessor calls its hook when it is set. Otherwise it returns an empty value
 * (null, an empty string, nullopt or a default-made struct) or does nothing, so callers must
 * handle absence. missingMakers names the hooks that are still unset.
 */
#include "HXAScreens.h"

#include "plat/context.h"

HXAScreens& HXAScreens::current() { return plat::Context::current().state<HXAScreens>(); }

std::vector<std::string> HXAScreens::missingMakers() const {
  std::vector<std::string> missing;
  // Records the name of each hook that converts to false.
  auto check = [&missing](bool set, const char* name) {
    if (!set) missing.emplace_back(name);
  };
  const Makers& m = makers_;
  // Checks these 15 hooks in a fixed order. The result is empty only when all of them are set, and
  // each name matches its field.
  check(bool(m.albumPage), "albumPage");
  check(bool(m.albumPageId), "albumPageId");
  check(bool(m.albumPageJumpTo), "albumPageJumpTo");
  check(bool(m.categoryList), "categoryList");
  check(bool(m.player), "player");
  check(bool(m.miniPlayer), "miniPlayer");
  check(bool(m.downloadFolder), "downloadFolder");
  check(bool(m.playerTask), "playerTask");
  check(bool(m.login), "login");
  check(bool(m.feedbackForm), "feedbackForm");
  check(bool(m.webPage), "webPage");
  check(bool(m.playerAd), "playerAd");
  check(bool(m.homeBanner), "homeBanner");
  check(bool(m.appWindow), "appWindow");
  check(bool(m.placeMiniPlayer), "placeMiniPlayer");
  return missing;
}

HXAScreens::ControllerPtr HXAScreens::albumPage(const std::string& albumId, long jumpIndex) const {
  return makers_.albumPage ? makers_.albumPage(albumId, jumpIndex) : nullptr;
}

std::optional<std::string> HXAScreens::albumPageId(const ControllerPtr& screen) const {
  // A null screen gives nullopt without calling the hook, just as an unset hook does.
  if (!screen || !makers_.albumPageId) return std::nullopt;
  return makers_.albumPageId(screen);
}

void HXAScreens::albumPageJumpTo(const ControllerPtr& page, long chapterIndex) const {
  // A null page or an unset hook makes this a no-op.
  if (page && makers_.albumPageJumpTo) makers_.albumPageJumpTo(page, chapterIndex);
}

HXAScreens::ControllerPtr HXAScreens::categoryList() const {
  return makers_.categoryList ? makers_.categoryList() : nullptr;
}

HXAScreens::ControllerPtr HXAScreens::player(const std::shared_ptr<HXAAlbumModel>& album,
                                             const std::shared_ptr<HXAAlbumChapterItemModel>& chapter,
                                             const PlayStart& start) const {
  return makers_.player ? makers_.player(album, chapter, start) : nullptr;
}

HXAScreens::ViewPtr HXAScreens::miniPlayer() const { return makers_.miniPlayer ? makers_.miniPlayer() : nullptr; }

void HXAScreens::setMiniPlayerHidden(bool hidden) const {
  // The hook is asked for the mini player on each call; when it yields null, nothing changes.
  if (auto mini = miniPlayer()) mini->setHidden(hidden);
}

std::string HXAScreens::downloadFolder() const {
  // An unset hook yields an empty string rather than a folder path.
  return makers_.downloadFolder ? makers_.downloadFolder() : std::string();
}

void HXAScreens::playerTask(PlayerTask task) const {
  if (makers_.playerTask) makers_.playerTask(task);
}

HXAScreens::ControllerPtr HXAScreens::login(bool showBackButton) const {
  return makers_.login ? makers_.login(showBackButton) : nullptr;
}

HXAScreens::ControllerPtr HXAScreens::feedbackForm(const std::string& albumId, const std::string& albumName) const {
  return makers_.feedbackForm ? makers_.feedbackForm(albumId, albumName) : nullptr;
}

void HXAScreens::webPage(const std::string& url, const std::string& title, bool inApp,
                         const ControllerPtr& from) const {
  if (makers_.webPage) makers_.webPage(url, title, inApp, from);
}

HXAScreens::SlotAd HXAScreens::playerAd(const ViewPtr& slot, std::function<void()> willShow,
                                        std::function<void()> closed) const {
  // A null slot or an unset hook returns a default SlotAd, and neither callback is called or kept.
  if (!makers_.playerAd || !slot) return {};
  return makers_.playerAd(slot, std::move(willShow), std::move(closed));
}

HXAScreens::Banner HXAScreens::homeBanner(const ControllerPtr& host) const {
  // Without a hook, a default-made Banner is returned.
  return makers_.homeBanner ? makers_.homeBanner(host) : Banner{};
}

// Null when no hook is set.
plat::ui::WindowPtr HXAScreens::appWindow() const { return makers_.appWindow ? makers_.appWindow() : nullptr; }

void HXAScreens::placeMiniPlayer(const std::string& scene) const {
  if (makers_.placeMiniPlayer) makers_.placeMiniPlayer(scene);
}
