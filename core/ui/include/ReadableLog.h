#pragma once
// The text form of lists and dictionaries in log lines: one element per line, indented by a tab,
// texts written as they are (Chinese characters stay characters, nothing is escaped).
#include <string>

#include "plat/json_fwd.h"
#include "plat/strings.h"

namespace ReadableLog {

// A list: "(\n", then "\t<element>,\n" per element, then ")\n". A dictionary: "{\n", then
// "\t<value>,\n" per entry in its own order (keys are not printed), then "}\n". Any other value
// is its own description: a text as it is, a number as its decimal text, "<null>" for null.
std::string descriptionWithLocale(const plat::Json& value);

// A value as the argument of a "%@" in a log line (plat::str::format): its description above,
// so a list or dictionary written into a log line takes the readable form.
plat::str::FormatArg arg(const plat::Json& value);

}  // namespace ReadableLog
