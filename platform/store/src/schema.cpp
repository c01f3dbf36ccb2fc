/*
 * Maps a schema's fields to SQL column names and types, and builds the statement that creates the
 * table. Every table gets the id, create-time and update-time columns first, then one column per
 * field in declaration order. A schema with union keys gets a composite primary key instead of an
 * autoincrement id.
 */
#include "plat/store/record.h"

#include <stdexcept>

namespace plat::store {

const char* Field::sqlType() const {
  switch (kind) {
    case Kind::Integer:
    // Booleans are stored as integers.
    case Kind::Boolean: return "integer";
    case Kind::Real: return "real";
    default: return "text";
  }
}

const Field* Schema::field(const std::string& name) const {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::string Schema::column(const std::string& name) const {
  // The three bookkeeping names pass without a field. An unknown name throws rather than yielding
  // a column.
  if (name == "bg_id" || name == "bg_createTime" || name == "bg_updateTime" || field(name)) return std::string("BG_").append(name);
  throw std::logic_error("no field " + name + " in " + className);
}

std::vector<std::string> Schema::columns() const {
  std::vector<std::string> out{kIdColumn, kCreateTimeColumn, kUpdateTimeColumn};
  for (const auto& f : fields) out.push_back(f.column());
  return out;
}

std::string Schema::createStatement() const {
  std::string sql = "create table if not exists " + table + " (";
  // With union keys the id stays a plain integer, because the composite key added below must be
  // the table's only primary key.
  sql += std::string(kIdColumn) + (unionKeys.empty() ? " integer primary key autoincrement" : " integer");
  sql += std::string(",") + kCreateTimeColumn + " text";
  sql += std::string(",") + kUpdateTimeColumn + " text";
  for (const auto& f : fields) sql.append(",").append(f.column()).append(" ").append(f.sqlType());
  if (!unionKeys.empty()) {
    sql += ",primary key (";
    // Keys {a,b} give "primary key (BG_a,BG_b)". The key names are not checked against the fields.
    for (std::size_t i = 0; i < unionKeys.size(); ++i) sql.append(i ? ",BG_" : "BG_").append(unionKeys[i]);
    sql += ")";
  }
  sql += ");";
  return sql;
}

}  // namespace plat::store
