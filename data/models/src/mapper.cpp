/*
 * Converts JSON objects into model objects and back, driven by a Mapping that lists fields (a
 * name, a JSON key, a kind and set/get accessors) plus optional make and fixUp hooks. map creates
 * a model with make and hands it to mapInto. mapInto walks the fields, coerces each member present
 * in the JSON to its field's kind through the *FromJson helpers and stores it, then runs fixUp.
 * jsonForm walks the same fields the other way, writing each current value under its key. List
 * fields recurse through the element's mapping in both directions.
 */
#include "vexo/models/mapper.h"

#include <cmath>
#include <limits>

#include "plat/json.h"
#include "plat/strings.h"

namespace vexo::models {

// Linear search by field name, not by JSON key; the first match wins and an unknown name gives
// nullptr.
const MapField* Mapping::field(const std::string& name) const {
  for (const auto& f : fields)
    if (f.field == name) return &f;
  return nullptr;
}

// Unsigned is asked before signed, so a value above the int64 range keeps all its digits; e.g.
// true gives "1" and 42 gives "42", while objects, arrays and null give none.
std::optional<std::string> textFromJson(const plat::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) return plat::str::numberText(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return std::nullopt;
}

// A number outside the 64-bit range is clamped to it and NaN is 0: converting such a double to
// an integer is undefined.
static std::int64_t integerFromReal(double v) {
  // 2^63 is exactly representable as a double, so v >= kLimit catches every value too large for
  // int64, while -2^63 itself still reaches the cast because it fits.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (v < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::int64_t integerFromJson(const plat::Json& value) {
  if (value.is_number_unsigned()) {  // (also counts as an integer: asked first)
    const auto u = value.get<std::uint64_t>();
    // e.g. 2^64-1 becomes INT64_MAX instead of wrapping to a negative number.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return integerFromReal(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return plat::str::integerValue(value.get<std::string>());
  return 0;
}

double realFromJson(const plat::Json& value) {
  // is_number also covers integer JSON values, which are converted to double; very large integers
  // can lose precision here.
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) return plat::str::doubleValue(value.get<std::string>());
  return 0;
}

bool boolFromJson(const plat::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // Any non-zero number is true, e.g. 0.5 gives true.
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return plat::str::boolValue(value.get<std::string>());
  return false;
}

namespace {

MapValue valueFromJson(const MapField& f, const plat::Json& value) {
  // A null member gives an empty value for every kind, so mapInto clears the field rather than
  // leaving its old value.
  if (value.is_null()) return {};
  switch (f.kind) {
    case MapKind::Text:
      if (auto t = textFromJson(value)) return *t;
      return {};
    case MapKind::Integer: return integerFromJson(value);
    case MapKind::Real: return realFromJson(value);
    case MapKind::Boolean: return boolFromJson(value);
    case MapKind::Dictionary:
      if (!value.is_object()) return {};
      // Only an object is stored, as a shared copy; any other JSON type gives an empty value.
      return std::make_shared<plat::Json>(value);
    case MapKind::List: {
      if (!value.is_array()) return {};
      std::vector<plat::ObjectPtr> out;
      for (const auto& element : value)
        if (auto m = map(f.element(), element)) out.push_back(std::move(m));
      return out;
    }
  }
  return {};
}

}  // namespace

void mapInto(plat::Object& target, const Mapping& mapping, const plat::Json& object) {
  if (!object.is_object()) return;
  for (const auto& f : mapping.fields) {
    auto it = object.find(f.key);
    // A member absent from the JSON leaves the target's field as it was.
    if (it == object.end()) continue;
    f.set(target, valueFromJson(f, *it));
  }
  // fixUp runs after all fields are stored, even when no member was present.
  if (mapping.fixUp) mapping.fixUp(target);
}

plat::ObjectPtr map(const Mapping& mapping, const plat::Json& object) {
  // Refused before make is called, so no model is created for a non-object.
  if (!object.is_object()) return nullptr;
  auto model = mapping.make();
  mapInto(*model, mapping, object);
  return model;
}

plat::Json jsonForm(const plat::Object& model, const Mapping& mapping) {
  plat::Json out = plat::Json::object();
  for (const auto& f : mapping.fields) {
    auto value = f.get(model);
    // A value holding none of these alternatives writes nothing, so its key is missing from the
    // output.
    if (auto* s = std::get_if<std::string>(&value)) out[f.key] = *s;
    else if (auto* n = std::get_if<std::int64_t>(&value)) out[f.key] = *n;
    else if (auto* r = std::get_if<double>(&value)) out[f.key] = *r;
    else if (auto* b = std::get_if<bool>(&value)) out[f.key] = *b;
    else if (auto* d = std::get_if<JsonRef>(&value)) {
      if (*d) out[f.key] = **d;
    }
    else if (auto* list = std::get_if<std::vector<plat::ObjectPtr>>(&value)) {
      plat::Json array = plat::Json::array();
      for (const auto& e : *list)
        if (e) array.push_back(jsonForm(*e, f.element()));
      out[f.key] = std::move(array);
    }
  }
  return out;
}

}  // namespace vexo::models
