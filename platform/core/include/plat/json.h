#pragma once
// The JSON value type of the whole system. Include this only where JSON is built or read;
// headers that merely pass values along include plat/json_fwd.h.
#include <nlohmann/json.hpp>

namespace plat {
using Json = nlohmann::json;
}
