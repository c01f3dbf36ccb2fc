#pragma once
// Where a screenshot test writes its PNGs: the folder named by VEXO_SCREENSHOT_DIR (kept, for
// looking at the pictures), else a new temporary folder removed when this goes.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat_test/test_platform.h"

namespace vexo_test {

class ScreenshotFolder {
 public:
  explicit ScreenshotFolder(const std::string& tempPrefix) {
    const char* keep = std::getenv("VEXO_SCREENSHOT_DIR");
    keep_ = keep && *keep;
    dir_ = keep_ ? std::filesystem::path(keep) : plat_test::TestPlatform::makeTempDir(tempPrefix);
    std::filesystem::create_directories(dir_);
  }
  ~ScreenshotFolder() {
    std::error_code ec;
    if (!keep_) std::filesystem::remove_all(dir_, ec);
  }
  ScreenshotFolder(const ScreenshotFolder&) = delete;
  ScreenshotFolder& operator=(const ScreenshotFolder&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  bool keep_ = false;
};

}  // namespace vexo_test
