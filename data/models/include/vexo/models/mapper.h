#pragma once
// The JSON-to-model mapper. Each model class declares one mapping table: its fields, the JSON
// key of each, the field's type and, for lists, the element class. Mapping coerces values:
// a JSON number fills a text field with its decimal text, a numeric text fills an integer
// or real field, a boolean, number or "true"/"yes" text fills a BOOL field, a JSON object
// fills a dictionary field (any other value leaves it empty); a missing key or null leaves
// the field empty (no text, 0, NO, no list, no dictionary). The JSON form carries every field
// that has a value, under its key.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "plat/json_fwd.h"
#include "plat/object.h"

namespace vexo::models {

struct Mapping;

enum class MapKind { Text, Integer, Real, Boolean, List, Dictionary };

// A dictionary field holds its JSON object by reference, as the platform's dictionaries are.
using JsonRef = std::shared_ptr<plat::Json>;
using MapValue = std::variant<std::monostate, std::string, std::int64_t, double, bool, std::vector<plat::ObjectPtr>, JsonRef>;

struct MapField {
  std::string field;
  std::string key;
  MapKind kind = MapKind::Text;
  std::function<const Mapping&()> element;  // List: the element class's mapping
  std::function<MapValue(const plat::Object&)> get;
  std::function<void(plat::Object&, const MapValue&)> set;
};

struct Mapping {
  std::string className;
  std::vector<MapField> fields;
  std::function<plat::ObjectPtr()> make;
  // Runs after every mapping from JSON (not when a model is built field by field).
  std::function<void(plat::Object&)> fixUp;

  const MapField* field(const std::string& name) const;
};

// Coercions of one JSON value (the mapping rules above).
std::optional<std::string> textFromJson(const plat::Json& value);
std::int64_t integerFromJson(const plat::Json& value);
double realFromJson(const plat::Json& value);
bool boolFromJson(const plat::Json& value);

// Fills target's fields from a JSON object (a non-object leaves it as it is) and runs the
// fix-up; fields whose key is missing are left untouched.
void mapInto(plat::Object& target, const Mapping& mapping, const plat::Json& object);
// A new model of the mapping's class from a JSON object; none when the value is not an object.
plat::ObjectPtr map(const Mapping& mapping, const plat::Json& object);
// The JSON form: every field with a value under its key.
plat::Json jsonForm(const plat::Object& model, const Mapping& mapping);

// Builds a mapping table from member pointers; the member's type gives the kind:
// std::optional<std::string> → Text, std::int64_t → Integer, double → Real, bool → Boolean,
// std::optional<std::vector<std::shared_ptr<E>>> → List of E (E::mapping()),
// std::shared_ptr<plat::Json> → Dictionary.
template <class M>
class MappingBuilder {
 public:
  explicit MappingBuilder(std::string className) {
    m_.className = std::move(className);
    m_.make = [] { return std::static_pointer_cast<plat::Object>(std::make_shared<M>()); };
  }

  template <class T>
  MappingBuilder& field(const std::string& name, T M::*member, std::string key = {}) {
    MapField f;
    f.field = name;
    f.key = key.empty() ? name : std::move(key);
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      f.kind = MapKind::Text;
      f.get = [member](const plat::Object& o) { const auto& v = self(o).*member; return v ? MapValue{*v} : MapValue{}; };
      f.set = [member](plat::Object& o, const MapValue& v) {
        if (auto* s = std::get_if<std::string>(&v)) self(o).*member = *s;
        else self(o).*member = std::nullopt;
      };
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      f.kind = MapKind::Integer;
      f.get = [member](const plat::Object& o) { return MapValue{self(o).*member}; };
      f.set = [member](plat::Object& o, const MapValue& v) {
        auto* n = std::get_if<std::int64_t>(&v);
        self(o).*member = n ? *n : 0;
      };
    } else if constexpr (std::is_same_v<T, double>) {
      f.kind = MapKind::Real;
      f.get = [member](const plat::Object& o) { return MapValue{self(o).*member}; };
      f.set = [member](plat::Object& o, const MapValue& v) {
        auto* n = std::get_if<double>(&v);
        self(o).*member = n ? *n : 0.0;
      };
    } else if constexpr (std::is_same_v<T, JsonRef>) {
      f.kind = MapKind::Dictionary;
      f.get = [member](const plat::Object& o) {
        const auto& v = self(o).*member;
        return v ? MapValue{v} : MapValue{};
      };
      f.set = [member](plat::Object& o, const MapValue& v) {
        auto* d = std::get_if<JsonRef>(&v);
        self(o).*member = d ? *d : nullptr;
      };
    } else if constexpr (std::is_same_v<T, bool>) {
      f.kind = MapKind::Boolean;
      f.get = [member](const plat::Object& o) { return MapValue{self(o).*member}; };
      f.set = [member](plat::Object& o, const MapValue& v) {
        auto* b = std::get_if<bool>(&v);
        self(o).*member = b && *b;
      };
    } else if constexpr (IsList<T>::value) {
      using E = typename IsList<T>::Element;
      f.kind = MapKind::List;
      f.element = [] { return std::cref(E::mapping()); };
      f.get = [member](const plat::Object& o) {
        const auto& v = self(o).*member;
        if (!v) return MapValue{};
        std::vector<plat::ObjectPtr> out(v->begin(), v->end());
        return MapValue{std::move(out)};
      };
      f.set = [member](plat::Object& o, const MapValue& v) {
        auto* list = std::get_if<std::vector<plat::ObjectPtr>>(&v);
        if (!list) {
          self(o).*member = std::nullopt;
          return;
        }
        std::vector<std::shared_ptr<E>> out;
        for (const auto& e : *list)
          if (auto typed = std::dynamic_pointer_cast<E>(e)) out.push_back(typed);
        self(o).*member = std::move(out);
      };
    } else {
      static_assert(sizeof(T) == 0, "field type has no mapping");
    }
    m_.fields.push_back(std::move(f));
    return *this;
  }

  MappingBuilder& fixUp(std::function<void(M&)> fn) {
    m_.fixUp = [fn = std::move(fn)](plat::Object& o) { fn(static_cast<M&>(o)); };
    return *this;
  }
  Mapping build() { return std::move(m_); }

 private:
  template <class T>
  struct IsList : std::false_type {};
  template <class E>
  struct IsList<std::optional<std::vector<std::shared_ptr<E>>>> : std::true_type {
    using Element = E;
  };
  static M& self(plat::Object& o) { return static_cast<M&>(o); }
  static const M& self(const plat::Object& o) { return static_cast<const M&>(o); }
  Mapping m_;
};

// The class registry: model classes by name (the names the request pipeline maps answers to).
// The data layer's own models are known from the start; another folder adds its classes with
// registerModelClass, without this library knowing them, any time before the first answer
// that names them (its set-up is a good place). A mapping lives as long as the process (the
// static of its class's mapping()); registering a name again replaces the earlier entry.
// Safe from any thread.
void registerModelClass(const Mapping& mapping);
template <class M>
void registerModelClass() {
  registerModelClass(M::mapping());
}
// Mapping of a registered class; none for an unknown name.
const Mapping* mappingForClass(const std::string& className);
// Names of every registered class, sorted.
std::vector<std::string> registeredModelClasses();
// A new model of the named class from a JSON object; none for an unknown class or a value
// that is not an object.
plat::ObjectPtr modelFromJson(const std::string& className, const plat::Json& object);

}  // namespace vexo::models
