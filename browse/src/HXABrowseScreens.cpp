/*
 * Fills the shared screen-maker table with the browse screens. It covers album pages made from an
 * id and a jump index, reading the id of a shown album page or setting its jump, and the category
 * list.
 */
#include "HXABrowseScreens.h"

#include "HXAAlbumViewController.h"
#include "HXATypeListViewController.h"

void registerBrowseScreens(HXAScreens::Makers& makers) {
  makers.albumPage = [](const std::string& albumId, long jumpIndex) -> plat::ui::ViewControllerPtr {
    auto page = HXAAlbumViewController::initWithAlbumId(albumId);
    page->setJump_index(jumpIndex);
    return page;
  };
  makers.albumPageId = [](const plat::ui::ViewControllerPtr& screen) -> std::optional<std::string> {
    // Screens that are not album pages fail the dynamic cast, so the id reader returns nullopt and
    // the jump setter does nothing.
    if (auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(screen)) return page->album_id_s();
    return std::nullopt;
  };
  makers.albumPageJumpTo = [](const plat::ui::ViewControllerPtr& screen, long chapterIndex) {
    if (auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(screen)) page->jumpTo(chapterIndex);
  };
  makers.categoryList = []() -> plat::ui::ViewControllerPtr { return HXATypeListViewController::create(); };
}
