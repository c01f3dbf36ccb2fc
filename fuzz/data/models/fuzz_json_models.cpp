// libFuzzer target over the JSON model mapping: the input is read as an answer is (depth limit
// included) and mapped to every registered model class, as a single object and as a list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plat/json_depth.h"
#include "vexo/models/mapper.h"
#include "vexo/models/models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const plat::Json json = plat::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (json.is_discarded()) return 0;
  for (const auto& name : vexo::models::registeredModelClasses()) {
    const auto* mapping = vexo::models::mappingForClass(name);
    if (!mapping) continue;
    (void)vexo::models::map(*mapping, json);
    if (json.is_array())
      for (const auto& element : json) (void)vexo::models::map(*mapping, element);
  }
  (void)vexo::models::integerFromJson(json);
  (void)vexo::models::textFromJson(json);
  return 0;
}
