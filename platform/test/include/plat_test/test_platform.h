#pragma once
// Everything a test needs to run app code: a fresh Context on the simulated dispatcher, a
// temporary sandbox, a bundle (the app's or a fixture) and test deployment settings.
#include <filesystem>
#include <functional>
#include <memory>

#include "plat/context.h"
#include "plat/sim_dispatcher.h"

namespace plat_test {

struct TestOptions {
  plat::DeviceProfile profile = plat::DeviceProfile::notchedPhone();
  std::filesystem::path bundleRoot;        // empty: the app's own resources
  std::filesystem::path sandboxRoot;       // empty: a new temporary folder, removed at the end
  std::optional<plat::Settings> settings;  // none: testSettings()
};

class TestPlatform {
 public:
  explicit TestPlatform(TestOptions options = {});
  ~TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  plat::Context& ctx() { return *ctx_; }
  plat::SimDispatcher& dispatcher() { return *dispatcher_; }
  plat::SimClock& clock() { return dispatcher_->clock(); }
  const std::filesystem::path& sandboxRoot() const { return root_; }

  void runUntilIdle() { dispatcher_->runUntilIdle(); }
  void advance(double seconds) { dispatcher_->advance(seconds); }
  // Runs the loop (the virtual clock stays) until done() holds or `realSeconds` of real time
  // pass, waiting between turns for work that other threads post (a video plays in real time).
  bool runUntilReal(const std::function<bool()>& done, double realSeconds);

  // Frees every manager and service and starts a new context over the same sandbox, as a
  // relaunch of the app does: files and preferences survive, memory does not.
  void restart();

  // Deployment values for tests (loopback mirrors, a test salt).
  static plat::Settings testSettings();
  // A fresh temporary folder.
  static std::filesystem::path makeTempDir(const std::string& prefix = "vexo-test");

 private:
  void build();

  TestOptions options_;
  std::filesystem::path root_;
  bool ownsRoot_ = false;
  std::shared_ptr<plat::SimDispatcher> dispatcher_;
  std::unique_ptr<plat::Context> ctx_;
};

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vexo-test") : path_(TestPlatform::makeTempDir(prefix)) {}
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace plat_test
