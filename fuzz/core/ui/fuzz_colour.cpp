// libFuzzer target over the colour readers of hex texts (the app-wide and the strict one).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MyColor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)colorFromHexString(text);
  (void)MyColor::colorWithHexString(text);
  const auto half = text.size() / 2;
  (void)MyColor::dynamicColorWithLightHex(text.substr(0, half), text.substr(half));
  return 0;
}
