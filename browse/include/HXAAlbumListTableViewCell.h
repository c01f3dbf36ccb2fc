#pragma once
// The table cell of the list album card (category list, search results): clear, no selection
// look, the card inset 12 pt at both sides at the content view's full height.
#include <memory>
#include <string>

#include "HXAAlbumCardHost.h"
#include "HXAAlbumListContentView.h"
#include "plat/ui/table_view.h"

class HXAAlbumListTableViewCell : public plat::ui::TableViewCell, public HXAAlbumCardHost<HXAAlbumListContentView> {
 public:
  static constexpr double kSideInset = 12;
  std::string className() const override { return "HXAAlbumListTableViewCell"; }
  // initWithStyle:reuseIdentifier:
  static std::shared_ptr<HXAAlbumListTableViewCell> create(
      plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::Default, std::string reuseIdentifier = {});
  void initWithStyle(plat::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  const std::shared_ptr<HXAAlbumListContentView>& albumContentView() const { return card_; }
  void updateThemeColors() override;
  void layoutSubviews() override;
  void prepareForReuse() override;
};
