#pragma once
// Nesting limits of the JSON the system reads. The reader itself copes with any depth, but
// encoding, copying and printing a value recurse once per level: a deeper text is refused when
// it is read, so nothing deeper is ever stored, encoded or walked.
#include <cstddef>
#include <string_view>

#include "plat/json.h"

namespace plat {

// How deep arrays and objects may nest in any JSON the system reads.
inline constexpr std::size_t kMaxJsonDepth = 100;

// Whether no array or object in the text nests deeper than maxDepth (brackets inside strings do
// not count). One pass over the text, without recursion; it does not check the syntax.
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// Json::parse(text, nullptr, false) that also refuses (a discarded value) text nested deeper
// than maxDepth.
Json parseJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// The nesting depth of a value (a scalar is 0, [] and [1] are 1), found without recursion.
std::size_t jsonDepth(const Json& value);

}  // namespace plat
