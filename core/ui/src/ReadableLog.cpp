/*
 * Renders a JSON value as multi-line text for logs, recursing into arrays and objects and writing
 * scalars as plain text; arg wraps the result as a format argument.
 */
#include "ReadableLog.h"

#include "plat/json.h"
#include "plat/strings.h"

namespace ReadableLog {

std::string descriptionWithLocale(const plat::Json& value) {
  if (value.is_array() || value.is_object()) {
    std::string out = value.is_array() ? "(\n" : "{\n";
    // Each element is tab-indented and ends in a comma and newline: [1, "a"] gives
    // "(\n\t1,\n\ta,\n)\n".
    for (const auto& element : value) out += "\t" + descriptionWithLocale(element) + ",\n";
    out += value.is_array() ? ")\n" : "}\n";
    return out;
  }
  if (value.is_string()) return value.get<std::string>();
  // Booleans print as 1 and 0; null and any other kind fall through to <null>.
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_integer()) return value.dump();
  if (value.is_number()) return plat::str::numberText(value.get<double>());
  return "<null>";
}

plat::str::FormatArg arg(const plat::Json& value) { return descriptionWithLocale(value); }

}  // namespace ReadableLog
