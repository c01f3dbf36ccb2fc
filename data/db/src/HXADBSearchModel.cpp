/*
 * Keeps recent search keywords as rows of the store's "search" table; adding one deletes its
 * earlier row, and when ten rows stand the oldest by creation time is dropped before the insert.
 */
#include "vexo/db/HXADBSearchModel.h"

#include "plat/store/object_store.h"

using plat::store::ObjectStore;
using plat::store::Schema;
using plat::store::SchemaBuilder;

const Schema& HXADBSearchModel::storeSchema() {
  using M = HXADBSearchModel;
  // Built once, on the first call, and shared by every later lookup.
  static const Schema schema =
      SchemaBuilder<M>("HXADBSearchModel", "search").field("index", &M::index).field("keyword", &M::keyword).build();
  return schema;
}

bool HXADBSearchModel::addSearchModel(const std::string& keyword) {
  const auto& s = storeSchema();
  auto& store = ObjectStore::shared();
  // Done before counting, so searching the same keyword again never evicts a different row.
  store.deleteWhere(s, {"where " + s.column("keyword") + "=?", {keyword}});
  if (store.count(s) == 10) {
    auto oldest = store.findAs<HXADBSearchModel>({"order by " + s.column("bg_createTime") + " asc", {}});
    if (oldest && !oldest->empty() && oldest->front()->bg_id)
      store.deleteWhere(s, {"where " + s.column("bg_id") + "=?", {*oldest->front()->bg_id}});
  }
  HXADBSearchModel row;
  row.index = 0;
  row.keyword = keyword;
  return store.insert(row);
}
