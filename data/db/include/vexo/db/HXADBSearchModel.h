#pragma once
// A search-history row, table "search". The search screen reads the history with
// ObjectStore::shared().findAs<HXADBSearchModel>({"order by BG_bg_createTime desc"}) and clears
// it with deleteAll(HXADBSearchModel::storeSchema()).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plat/store/record.h"

class HXADBSearchModel : public plat::store::Record {
 public:
  using Ptr = std::shared_ptr<HXADBSearchModel>;

  static const plat::store::Schema& storeSchema();
  const plat::store::Schema& schema() const override { return storeSchema(); }
  std::string className() const override { return "HXADBSearchModel"; }

  // Records the keyword as the newest entry: an equal earlier entry is removed and, at ten
  // entries, the oldest. False when the new row could not be written.
  static bool addSearchModel(const std::string& keyword);

  std::int32_t index = 0;  // reserved, always 0
  std::optional<std::string> keyword;
};
