// libFuzzer target over the response cache's encoding: the input is read as an answer is, then
// stored in a disk cache and read back, which must give the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "plat/json_depth.h"
#include "plat/net/disk_cache.h"
#include "plat/thread_dispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static plat::ThreadDispatcher dispatcher;
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vexo-fuzz-cache-" + std::to_string(::getpid()));
  static plat::net::DiskCache cache(folder, dispatcher);
  const plat::Json json = plat::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (json.is_discarded() || json.is_null()) return 0;
  cache.setObjectSync("answer", json);
  auto back = cache.objectForKeySync("answer");
  if (!back) std::abort();  // a value the reader accepted is always stored
  // Floats may come back as the nearest double either way; everything else is the same value.
  if (*back != json && back->dump() != json.dump()) std::abort();
  return 0;
}
