#pragma once
// A section header saying that no matching resources were found, until setTitle replaces the
// text.
#include <memory>
#include <string>

#include "HXAWidgets.h"
#include "plat/ui/table_view.h"

class HXASearchRecomTableViewHeader : public plat::ui::TableViewHeaderFooterView {
 public:
  static constexpr const char* kDefaultTitle = "抱歉，暂无相关资源";
  std::string className() const override { return "HXASearchRecomTableViewHeader"; }
  // initWithReuseIdentifier:
  static std::shared_ptr<HXASearchRecomTableViewHeader> create(std::string reuseIdentifier = {});
  void initWithReuseIdentifier(const std::string& reuseIdentifier) override;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // Made on first use with the default text.
  const HXALabelPtr& titleLabel();
  void layoutSubviews() override;

 private:
  std::string title_;
  HXALabelPtr titleLabel_;
};
