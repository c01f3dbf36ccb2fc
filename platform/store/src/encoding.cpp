/*
 * Converts field values between their in-memory form, SQLite column values and JSON. encode and
 * decode handle columns: scalar kinds map directly, while both array kinds are stored as two-space
 * pretty-printed JSON text. In that text each record is a one-key object naming its class, and the
 * key's value is the record's JSON dumped to a string. decode first reads integer arrays with a
 * hand-written scanner and hands anything it refuses to the JSON parser. recordJson and fillRecord
 * carry the store values and every field that has a value, and they reach nested records through
 * recordsJson and recordsFromJson.
 */
#include "encoding.h"

#include <cmath>
#include <limits>
#include <optional>

#include "plat/json_depth.h"
#include "plat/strings.h"

namespace plat::store::encoding {
namespace {

// Prefixed to the element class name to form each record-array element's single key, e.g.
// "BGModel*MyRow" for className "MyRow".
constexpr const char* kModelPrefix = "BGModel*";

// Lenient reading: a float is truncated toward zero (2.9 → 2), a boolean gives 1 or 0, a string
// goes through plat::str::integerValue; null, arrays and objects give no value.
std::optional<std::int64_t> integerOf(const Json& j) {
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) return static_cast<std::int64_t>(j.get<std::uint64_t>());
  if (j.is_number_float()) return static_cast<std::int64_t>(j.get<double>());
  if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
  if (j.is_string()) return plat::str::integerValue(j.get<std::string>());
  return std::nullopt;
}

// Null record pointers are skipped, so the array can be shorter than the input.
Json recordsJson(const std::vector<RecordPtr>& records) {
  Json out = Json::array();
  for (const auto& r : records) {
    if (!r) continue;
    Json element = Json::object();
    element[std::string(kModelPrefix) + r->schema().className] = recordJson(*r).dump();
    out.push_back(std::move(element));
  }
  return out;
}

// Elements that are not a one-key object naming this element class are skipped, so records of
// another class are dropped rather than mis-filled; the value may be the dumped string recordsJson
// writes or a plain object.
std::vector<RecordPtr> recordsFromJson(const Schema& elementSchema, const Json& array) {
  std::vector<RecordPtr> out;
  if (!array.is_array()) return out;
  const std::string wanted = std::string(kModelPrefix) + elementSchema.className;
  for (const auto& element : array) {
    if (!element.is_object() || element.size() != 1 || element.begin().key() != wanted) continue;
    Json fields = element.begin().value();
    if (fields.is_string()) fields = parseJson(fields.get<std::string>());
    if (!fields.is_object()) continue;
    auto record = elementSchema.make();
    fillRecord(*record, fields);
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<std::int64_t> integersFromJson(const Json& array) {
  std::vector<std::int64_t> out;
  for (const auto& element : array) {
    const Json* value = &element;
    // The typed element form of a plain value: {"BGValue": 3}.
    if (element.is_object() && element.size() == 1 && element.contains("BGValue")) value = &element["BGValue"];
    // An element integerOf cannot read is skipped rather than failing the whole array.
    if (auto n = integerOf(*value)) out.push_back(*n);
  }
  return out;
}

// The value must hold the alternative matching the kind, never monostate: std::get throws
// std::bad_variant_access otherwise, which is why recordJson drops empty values first.
Json fieldJson(const Field& field, const FieldValue& value) {
  switch (field.kind) {
    case Kind::Boolean: return std::get<std::int64_t>(value) != 0;
    case Kind::Integer: return std::get<std::int64_t>(value);
    case Kind::Real: return std::get<double>(value);
    case Kind::Text: return std::get<std::string>(value);
    case Kind::IntegerArray: return Json(std::get<std::vector<std::int64_t>>(value));
    case Kind::RecordArray: return recordsJson(std::get<std::vector<RecordPtr>>(value));
  }
  return nullptr;
}

// Null and any value of the wrong shape give no value, which the field's setter turns into
// nullopt, 0 or false.
FieldValue fieldFromJson(const Field& field, const Json& j) {
  if (j.is_null()) return {};
  switch (field.kind) {
    case Kind::Boolean:
    case Kind::Integer:
      if (auto n = integerOf(j)) return *n;
      return {};
    case Kind::Real:
      if (j.is_number()) return j.get<double>();
      if (j.is_string()) return plat::str::doubleValue(j.get<std::string>());
      return {};
    case Kind::Text:
      if (j.is_string()) return j.get<std::string>();
      // Text fields accept numbers: a float goes through numberText, an integer becomes its digits
      // (5 → "5"); integerOf always answers for a number.
      if (j.is_number_float()) return plat::str::numberText(j.get<double>());
      if (j.is_number()) return std::to_string(*integerOf(j));
      return {};
    case Kind::IntegerArray:
      if (j.is_array()) return integersFromJson(j);
      return {};
    case Kind::RecordArray:
      if (j.is_array()) return recordsFromJson(field.elementSchema(), j);
      return {};
  }
  return {};
}

// The integers of an array of plain JSON integers, as the store writes its integer arrays
// ("[\n  1,\n  2\n]", "[]"), read without building a JSON document. None for any other text
// (other values, a fraction, an exponent, a leading zero, a number out of range, anything after
// the array): the JSON parser reads those.
std::optional<std::vector<std::int64_t>> plainIntegerArray(const std::string& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  auto skipSpace = [&] {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  };
  skipSpace();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  skipSpace();
  std::vector<std::int64_t> out;
  if (p < end && *p == ']') {
    ++p;
  } else {
    while (true) {
      const bool negative = p < end && *p == '-';
      if (negative) ++p;
      const char* digits = p;
      std::uint64_t magnitude = 0;
      while (p < end && *p >= '0' && *p <= '9') {
        // Checked before each digit so magnitude*10+9 cannot wrap; this refuses every 20th digit,
        // and every 20-digit value exceeds the int64 range anyway.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
      }
      const auto count = p - digits;
      // No digits ("[-]", "[1,]") or a leading zero ("[01]") is refused; a lone "0" or "-0"
      // passes.
      if (count == 0 || (count > 1 && *digits == '0')) return std::nullopt;
      if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return std::nullopt;
      const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      // The negative side reaches one further: "-9223372036854775808" has magnitude 2^63 = limit +
      // 1 and is accepted.
      if (magnitude > limit + (negative ? 1 : 0)) return std::nullopt;
      // Negating in unsigned arithmetic turns 2^63 into INT64_MIN without a signed overflow.
      out.push_back(negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude));
      skipSpace();
      // Text ending inside the array, as in "[1, 2", is refused.
      if (p == end) return std::nullopt;
      if (*p == ']') {
        ++p;
        break;
      }
      if (*p != ',') return std::nullopt;
      ++p;
      skipSpace();
    }
  }
  skipSpace();
  if (p != end) return std::nullopt;
  return out;
}

}  // namespace

// The layout plainIntegerArray reads without the parser: [1,2] becomes "[\n  1,\n  2\n]".
std::string arrayText(const Json& array) { return array.dump(2); }

Json recordJson(const Record& record) {
  Json out = Json::object();
  if (record.bg_id) out["bg_id"] = *record.bg_id;
  if (record.bg_createTime) out["bg_createTime"] = *record.bg_createTime;
  if (record.bg_updateTime) out["bg_updateTime"] = *record.bg_updateTime;
  for (const auto& field : record.schema().fields) {
    auto value = field.get(record);
    if (std::holds_alternative<std::monostate>(value)) continue;
    out[field.name] = fieldJson(field, value);
  }
  return out;
}

void fillRecord(Record& record, const Json& object) {
  if (!object.is_object()) return;
  // A bg_id whose value integerOf cannot read clears the record's bg_id; absent keys leave current
  // values untouched.
  if (auto it = object.find("bg_id"); it != object.end()) record.bg_id = integerOf(*it);
  if (auto it = object.find("bg_createTime"); it != object.end() && it->is_string()) record.bg_createTime = it->get<std::string>();
  if (auto it = object.find("bg_updateTime"); it != object.end() && it->is_string()) record.bg_updateTime = it->get<std::string>();
  for (const auto& field : record.schema().fields) {
    auto it = object.find(field.name);
    if (it == object.end()) continue;
    // A key present with null or a mismatched value resets the field through its setter, unlike a
    // missing key.
    field.set(record, fieldFromJson(field, *it));
  }
}

SqlValue encode(const Field& field, const FieldValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return {};
  switch (field.kind) {
    case Kind::Boolean:
    case Kind::Integer: return std::get<std::int64_t>(value);
    case Kind::Real: return std::get<double>(value);
    case Kind::Text: return std::get<std::string>(value);
    case Kind::IntegerArray: return arrayText(Json(std::get<std::vector<std::int64_t>>(value)));
    case Kind::RecordArray: return arrayText(recordsJson(std::get<std::vector<RecordPtr>>(value)));
  }
  return {};
}

// Each kind accepts the other column types SQLite may return: a real in an integer field is
// truncated, and text is read through plat::str.
FieldValue decode(const Field& field, SqlValue column) {
  if (std::holds_alternative<std::monostate>(column)) return {};
  switch (field.kind) {
    case Kind::Boolean:
    case Kind::Integer:
      if (auto* i = std::get_if<std::int64_t>(&column)) return *i;
      if (auto* d = std::get_if<double>(&column)) return static_cast<std::int64_t>(*d);
      return plat::str::integerValue(std::get<std::string>(column));
    case Kind::Real:
      if (auto* d = std::get_if<double>(&column)) return *d;
      if (auto* i = std::get_if<std::int64_t>(&column)) return static_cast<double>(*i);
      return plat::str::doubleValue(std::get<std::string>(column));
    case Kind::Text:
      if (auto* s = std::get_if<std::string>(&column)) return std::move(*s);
      if (auto* i = std::get_if<std::int64_t>(&column)) return std::to_string(*i);
      return plat::str::numberText(std::get<double>(column));
    // Only text columns hold arrays; an integer array tries plainIntegerArray first, and anything
    // it refuses is parsed as JSON, where a non-array result gives no value.
    case Kind::IntegerArray:
    case Kind::RecordArray: {
      auto* s = std::get_if<std::string>(&column);
      if (!s) return {};
      if (field.kind == Kind::IntegerArray) {
        if (auto plain = plainIntegerArray(*s)) return std::move(*plain);
      }
      Json parsed = parseJson(*s);
      if (!parsed.is_array()) return {};
      return fieldFromJson(field, parsed);
    }
  }
  return {};
}

}  // namespace plat::store::encoding
