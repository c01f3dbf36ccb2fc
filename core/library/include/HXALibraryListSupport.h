#pragma once
// What the three library lists of the home tab share beyond their content: the edit bar on
// the tab bar controller's view just above the tab bar, the mini player hidden in edit mode,
// the empty state's action, and the two reload notifications.
#include <functional>
#include <memory>
#include <string>

#include "HXAAlbumGroupTable.h"
#include "HXAEditToolbar.h"
#include "HXAEmptyStateView.h"
#include "plat/store/object_store.h"
#include "plat/ui/controller.h"
#include "vexo/db/HXADBAlbumModel.h"

namespace library_support {

inline constexpr const char* kLoginNotification = "HXAUserLoginStateDidChangeNotification";
inline constexpr const char* kSyncNotification = "HXADataSyncStateDidComleteNotification";

// Places the bar on the tab bar controller's view, its bottom on the tab bar's top edge, 60
// high; without a tab bar controller at the bottom of the screen's own view.
void placeEditToolbar(plat::ui::ViewController& screen, const std::shared_ptr<HXAEditToolbar>& bar);
void setMiniPlayerHidden(bool hidden);
// Logged in: the category list; logged out: the login screen with a back button.
void handleEmptyStateAction(plat::ui::ViewController& screen);
// Observes both notifications on the default centre for `owner`.
void observeReloads(const std::shared_ptr<plat::Object>& owner, std::function<void()> onSync,
                    std::function<void()> onLogin);
// The same for a list screen: the sync reloads it from the database, a login runs its
// handleLoginStateChange.
template <class Screen>
void observeReloads(const std::shared_ptr<Screen>& screen) {
  std::weak_ptr<Screen> weak = screen;
  observeReloads(
      screen, [weak] { if (auto s = weak.lock()) s->loadDataFromDatabase(); },
      [weak] { if (auto s = weak.lock()) s->handleLoginStateChange(); });
}
// Centred at top 150 with 32 from both sides, the height from its content.
void placeEmptyState(plat::ui::ViewController& screen, const std::shared_ptr<HXAEmptyStateView>& empty);
// The empty state of list `type` on the screen's view, hidden; its button runs
// handleEmptyStateAction for the screen.
std::shared_ptr<HXAEmptyStateView> addEmptyState(const std::shared_ptr<plat::ui::ViewController>& screen,
                                                 std::int64_t type);
// After a login change: the empty state follows the login state and is placed again.
void showLoginState(plat::ui::ViewController& screen, const std::shared_ptr<HXAEmptyStateView>& empty);
std::int64_t nowMs();

// ---- edit mode, shared by the library lists and the play history ----

// The edit bar, `width` wide and hidden until edit mode shows it.
std::shared_ptr<HXAEditToolbar> makeEditToolbar(double width, std::weak_ptr<HXAEditToolbarDelegate> delegate);
// Entering edit mode hides the mini player and shows the bar with animation (placed on the
// tab bar first when `onTabBar`); leaving shows the mini player and hides the bar.
void showEditMode(plat::ui::ViewController& screen, const std::shared_ptr<HXAEditToolbar>& bar, bool editing,
                  bool onTabBar);
// The bar's count and select-all state from a list's selection.
template <class Selection>
void showSelection(HXAEditToolbar& bar, const Selection& selection) {
  bar.setSelectedCount(selection.selectedCount());
  bar.setIsAllSelected(selection.isAllSelected());
}
// Asks before removing `count` selected items; nothing at 0. The theme-aware alert is titled
// "common.confirm.delete" with the localised `messageKey` as a format of the count, and offers
// "common.cancel" and the destructive `actionKey`, which runs `remove`.
void confirmRemoval(plat::ui::ViewController& screen, std::int64_t count, const std::string& messageKey,
                    const std::string& actionKey, std::function<void()> remove);
// The group table's host for a list shown by `screen`: a chapter plays on the shared player
// (with the history flag given) and the player is pushed; an album opens its page without the
// tab bar; `selectionChanged` hears every change of the selection.
HXAAlbumGroupTable::Host groupTableHost(const std::shared_ptr<plat::ui::ViewController>& screen, bool isHistoryPlay,
                                        std::function<void()> selectionChanged);

// The album rows of a list's last database read and the file's state at that read. The lists
// read again at every appearance; while the file has not changed since, that read would give
// the same rows, so they are reused instead of read (the list is still rebuilt from them).
class RowsCache {
 public:
  using Rows = std::vector<HXADBAlbumModel::Ptr>;
  const Rows& read(const std::function<Rows()>& query) {
    auto stamp = plat::store::ObjectStore::shared().changeStamp();
    reused_ = stamp && stamp_ && *stamp == *stamp_;
    if (reused_) return rows_;
    rows_ = query();
    stamp_ = stamp;
    return rows_;
  }
  // The last read gave the rows of the one before.
  bool reused() const { return reused_; }

 private:
  Rows rows_;
  bool reused_ = false;
  std::optional<plat::store::ObjectStore::ChangeStamp> stamp_;
};

}  // namespace library_support
