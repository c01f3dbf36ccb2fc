#pragma once
// Records of the object store: each record class declares its fields once, in a field table,
// and the store derives the table layout, the value encodings and every statement from it.
//
//   const plat::store::Schema& MyRow::storeSchema() {
//     static const auto schema = plat::store::SchemaBuilder<MyRow>("MyRow", "my_table")
//         .field("title", &MyRow::title)
//         .field("count", &MyRow::count)
//         .unionKey({"title"})
//         .build();
//     return schema;
//   }
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "plat/object.h"

namespace plat::store {

class Record;
using RecordPtr = std::shared_ptr<Record>;

// How a field is kept. The column type follows from it: integer for Integer and Boolean,
// real for Real, text for the rest.
enum class Kind { Integer, Boolean, Real, Text, IntegerArray, RecordArray };

// A field's value as the store sees it; monostate means "no value" (left out of writes).
using FieldValue = std::variant<std::monostate, std::int64_t, double, std::string,
                                std::vector<std::int64_t>, std::vector<RecordPtr>>;

struct Schema;

struct Field {
  std::string name;
  Kind kind = Kind::Text;
  std::function<FieldValue(const Record&)> get;
  // Takes the value by value: a caller handing over a temporary (a row being read) moves its
  // text and arrays into the record instead of copying them.
  std::function<void(Record&, FieldValue)> set;
  // RecordArray: the element class's schema.
  std::function<const Schema&()> elementSchema;

  std::string column() const { return std::string("BG_").append(name); }
  const char* sqlType() const;
};

struct Schema {
  std::string className;
  std::string table;
  std::vector<Field> fields;
  std::vector<std::string> unionKeys;  // field names; empty: BG_bg_id is the autoincrement key
  std::function<RecordPtr()> make;

  const Field* field(const std::string& name) const;
  // The column of a field ("album_id" → "BG_album_id") or of a store value ("bg_id",
  // "bg_createTime", "bg_updateTime"); std::logic_error for any other name, so statements can
  // only name columns of the field table.
  std::string column(const std::string& name) const;
  // Every column in table order: the three store columns, then one per field.
  std::vector<std::string> columns() const;
  // "create table if not exists <table> (<column> <type>,...[,primary key (<keys>)]);"
  std::string createStatement() const;
};

// The store's own columns.
inline constexpr const char* kIdColumn = "BG_bg_id";
inline constexpr const char* kCreateTimeColumn = "BG_bg_createTime";
inline constexpr const char* kUpdateTimeColumn = "BG_bg_updateTime";

// Base of every stored row. The three store values are filled by the store on read and write.
class Record : public plat::Object {
 public:
  virtual const Schema& schema() const = 0;

  std::optional<std::int64_t> bg_id;
  std::optional<std::string> bg_createTime;
  std::optional<std::string> bg_updateTime;
};

namespace detail {
template <class T>
struct IsOptionalVectorOfShared : std::false_type {};
template <class E>
struct IsOptionalVectorOfShared<std::optional<std::vector<std::shared_ptr<E>>>> : std::true_type {
  using Element = E;
};
}  // namespace detail

// Builds a record class's schema from member pointers; the member's type gives the kind:
// bool → Boolean; std::int64_t / std::int32_t → Integer; double → Real;
// std::optional<std::string> → Text; std::optional<std::vector<std::int64_t>> → IntegerArray;
// std::optional<std::vector<std::shared_ptr<E>>> → RecordArray of E (E::storeSchema()).
template <class R>
class SchemaBuilder {
 public:
  SchemaBuilder(std::string className, std::string table) {
    schema_.className = std::move(className);
    schema_.table = std::move(table);
    schema_.make = [] { return std::static_pointer_cast<Record>(std::make_shared<R>()); };
  }

  template <class T>
  SchemaBuilder& field(const std::string& name, T R::*member) {
    Field f;
    f.name = name;
    if constexpr (std::is_same_v<T, bool>) {
      f.kind = Kind::Boolean;
      f.get = [member](const Record& r) { return FieldValue{std::int64_t{self(r).*member ? 1 : 0}}; };
      f.set = [member](Record& r, FieldValue v) {
        self(r).*member = std::holds_alternative<std::int64_t>(v) && std::get<std::int64_t>(v) != 0;
      };
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::int32_t>) {
      f.kind = Kind::Integer;
      f.get = [member](const Record& r) { return FieldValue{std::int64_t{self(r).*member}}; };
      f.set = [member](Record& r, FieldValue v) {
        self(r).*member = std::holds_alternative<std::int64_t>(v) ? static_cast<T>(std::get<std::int64_t>(v)) : T{0};
      };
    } else if constexpr (std::is_same_v<T, double>) {
      f.kind = Kind::Real;
      f.get = [member](const Record& r) { return FieldValue{self(r).*member}; };
      f.set = [member](Record& r, FieldValue v) {
        self(r).*member = std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0;
      };
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      f.kind = Kind::Text;
      f.get = [member](const Record& r) {
        const auto& m = self(r).*member;
        return m ? FieldValue{*m} : FieldValue{};
      };
      f.set = [member](Record& r, FieldValue v) {
        if (auto* text = std::get_if<std::string>(&v)) self(r).*member = std::move(*text);
        else self(r).*member = std::nullopt;
      };
    } else if constexpr (std::is_same_v<T, std::optional<std::vector<std::int64_t>>>) {
      f.kind = Kind::IntegerArray;
      f.get = [member](const Record& r) {
        const auto& m = self(r).*member;
        return m ? FieldValue{*m} : FieldValue{};
      };
      f.set = [member](Record& r, FieldValue v) {
        if (auto* list = std::get_if<std::vector<std::int64_t>>(&v)) self(r).*member = std::move(*list);
        else self(r).*member = std::nullopt;
      };
    } else if constexpr (detail::IsOptionalVectorOfShared<T>::value) {
      using E = typename detail::IsOptionalVectorOfShared<T>::Element;
      f.kind = Kind::RecordArray;
      f.elementSchema = [] { return std::cref(E::storeSchema()); };
      f.get = [member](const Record& r) {
        const auto& m = self(r).*member;
        if (!m) return FieldValue{};
        std::vector<RecordPtr> out;
        for (const auto& e : *m) if (e) out.push_back(e);
        return FieldValue{std::move(out)};
      };
      f.set = [member](Record& r, FieldValue v) {
        if (!std::holds_alternative<std::vector<RecordPtr>>(v)) {
          self(r).*member = std::nullopt;
          return;
        }
        std::vector<std::shared_ptr<E>> out;
        for (const auto& e : std::get<std::vector<RecordPtr>>(v))
          if (auto typed = std::dynamic_pointer_cast<E>(e)) out.push_back(typed);
        self(r).*member = std::move(out);
      };
    } else {
      static_assert(sizeof(T) == 0, "field type has no store encoding");
    }
    schema_.fields.push_back(std::move(f));
    return *this;
  }

  SchemaBuilder& unionKey(std::vector<std::string> keys) {
    schema_.unionKeys = std::move(keys);
    return *this;
  }
  Schema build() { return std::move(schema_); }

 private:
  static R& self(Record& r) { return static_cast<R&>(r); }
  static const R& self(const Record& r) { return static_cast<const R&>(r); }
  Schema schema_;
};

}  // namespace plat::store
