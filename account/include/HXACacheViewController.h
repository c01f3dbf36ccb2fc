#pragma once
// The cache screen: six rows (the network, play and download caches with their sizes, all
// three, the per-album player settings, the whole local library). Each row names one of the
// screen's own operations; a tap runs that operation on a later turn of the main loop.
#include <memory>
#include <string>
#include <vector>

#include "HXABaseViewController.h"
#include "HXAWidgets.h"
#include "plat/object.h"
#include "plat/ui/table_view.h"

// One row of the list.
class HXASettingModel : public plat::Object {
 public:
  std::string className() const override { return "HXASettingModel"; }
  // createModel:title:subTitle:
  static std::shared_ptr<HXASettingModel> createModel(std::string methodStr, std::string title, std::string subTitle);
  std::string methodStr;
  std::string title;
  std::string subTitle;
};
using HXASettingModelPtr = std::shared_ptr<HXASettingModel>;

class HXASettingTableViewCell : public HXABaseTableViewCell {
 public:
  std::string className() const override { return "HXASettingTableViewCell"; }
  // initWithStyle:reuseIdentifier:
  static std::shared_ptr<HXASettingTableViewCell> create(
      plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::Default,
      std::string reuseIdentifier = "HXASettingTableViewCell");
  void initWithStyle(plat::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;

  const HXASettingModelPtr& model() const { return model_; }
  void setModel(HXASettingModelPtr model);
  const plat::ui::ImageViewPtr& tipImg() const { return tipImg_; }
  const HXALabelPtr& titleLabel();
  const HXALabelPtr& subTitleLabel();
  void layoutSubviews() override;

 private:
  void setupView();
  HXASettingModelPtr model_;
  plat::ui::ImageViewPtr tipImg_;
  HXALabelPtr titleLabel_;
  HXALabelPtr subTitleLabel_;
  bool dark_ = false;
};

class HXACacheViewController : public HXABaseViewController,
                               public plat::ui::TableViewDataSource,
                               public plat::ui::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 50;

  static std::shared_ptr<HXACacheViewController> create() { return std::make_shared<HXACacheViewController>(); }
  std::string className() const override { return "HXACacheViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void updateThemeColors() override;

  const std::shared_ptr<plat::ui::TableView>& tableView();
  const std::vector<HXASettingModelPtr>& datas() const { return datas_; }

  // Builds the rows with the sizes measured now.
  void setupData();
  // Runs the operation of that name on a later turn of the main loop; an unknown name does
  // nothing. True when the name is one of the screen's operations.
  bool performOperationNamed(const std::string& name);

  // The row operations.
  void realCleanCache(const std::string& kind);
  void cleanNetworkCache();
  void cleanPlayCache();
  void cleanDownloadCache();
  void cleanAll();
  void resetAllPlayConfig();
  void resetApp();

  // Table answers.
  std::int64_t numberOfRowsInSection(plat::ui::TableView&, std::int64_t section) override;
  plat::ui::TableViewCellPtr cellForRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath) override { return kRowHeight; }
  std::optional<double> heightForHeaderInSection(plat::ui::TableView&, std::int64_t) override { return 10; }
  std::optional<double> heightForFooterInSection(plat::ui::TableView&, std::int64_t) override { return 0.1; }
  plat::ui::ViewPtr viewForHeaderInSection(plat::ui::TableView&, std::int64_t) override;
  plat::ui::ViewPtr viewForFooterInSection(plat::ui::TableView&, std::int64_t) override;
  void willDisplayCell(plat::ui::TableView&, const plat::ui::TableViewCellPtr& cell, plat::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath indexPath) override;

 private:
  void reload();
  std::shared_ptr<plat::ui::TableView> tableView_;
  std::vector<HXASettingModelPtr> datas_;
  // Texts are taken when the screen loads.
  std::vector<std::string> titles_;
};
