#pragma once
#include <nlohmann/json_fwd.hpp>

namespace plat {
using Json = nlohmann::json;
}
