#pragma once
// The album page in the running app against the stand-in service: a logged-in (or logged-out)
// launch, the page pushed on the current tab's stack, helpers to read its rows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HXAAlbumViewController.h"
#include "app_service_fixture.h"
#include "plat/ui/ui.h"
#include "vexo/db/HXADBAlbumModel.h"

namespace album_test {

// A service fault changed by `edit` from the default (which changes nothing).
inline vexo::service::Fault fault(const std::function<void(vexo::service::Fault&)>& edit) {
  vexo::service::Fault f;
  edit(f);
  return f;
}
// An error status for every request until cleared.
inline vexo::service::Fault failing(int status) {
  return fault([status](vexo::service::Fault& f) { f.status = status; });
}

class AlbumPageTest : public vexo_test::AppServiceTest {
 protected:
  // Launches with consent and the bootstrap document, logged in as the demo user unless asked.
  void start(bool loggedIn = true, bool dark = false);
  // Pushes a new page for the album (animated); with settle, lets the push finish (answers arrive
  // meanwhile), without it returns at once (the page has loaded its view and asked the service).
  std::shared_ptr<HXAAlbumViewController> push(const std::string& albumId, bool settle = true);
  // push, then waits until the chapters are shown (n rows) and the album arrived (unless it fails).
  std::shared_ptr<HXAAlbumViewController> open(const std::string& albumId, std::size_t rows, bool albumArrives = true);
  // A stored album row, as an earlier visit or the player left it.
  HXADBAlbumModel::Ptr storeRow(const std::string& albumId, bool subscribe, bool ascending,
                                std::vector<std::int64_t> played = {}, std::int64_t playedIndex = -1,
                                std::vector<std::int64_t> downloaded = {});
  static HXADBAlbumModel::Ptr row(const std::string& albumId) { return HXADBAlbumModel::getAlbumByAlbumId(albumId); }
  // The row's chapter indexes as shown.
  static std::vector<std::int64_t> shownIndexes(const HXAAlbumViewController& page);
  // The cell of a row, scrolled to the middle of the screen first.
  static plat::ui::TableViewCellPtr cell(const HXAAlbumViewController& page, std::int64_t row);
  static std::shared_ptr<HXAAlbumRowButton> rowButton(const HXAAlbumViewController& page, std::int64_t row,
                                                      std::int64_t tag);
  // The page's header button of that tag (100 to 103).
  static plat::ui::ButtonPtr headerButton(const HXAAlbumViewController& page, std::int64_t tag);
};

}  // namespace album_test
