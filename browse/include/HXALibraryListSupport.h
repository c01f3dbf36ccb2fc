#pragma once
// What the three library lists of the home tab share beyond their content: the edit bar on
// the tab bar controller's view just above the tab bar, the mini player hidden in edit mode,
// the empty state's action, and the two reload notifications.
#include <functional>
#include <memory>
#include <string>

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
// Centred at top 150 with 32 from both sides, the height from its content.
void placeEmptyState(plat::ui::ViewController& screen, const std::shared_ptr<HXAEmptyStateView>& empty);
std::int64_t nowMs();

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
