/*
 * Sets up an app Context for tests over a simulated dispatcher and a sandbox folder. The
 * constructor uses the given sandbox root or makes and owns a temporary one, then build() creates
 * the dispatcher and context and installs the context. restart() drops both and builds again over
 * the same root. The destructor removes the root only if it was made here.
 */
#include "plat_test/test_platform.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include "plat/json.h"

namespace plat_test {

std::filesystem::path TestPlatform::makeTempDir(const std::string& prefix) {
  auto base = std::filesystem::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A random number plus the attempt number names the folder; create_directory fails if it
    // already exists, so a clash tries another name, and after 100 attempts it throws.
    auto p = base / (prefix + "-" + std::to_string(rd()) + std::to_string(attempt));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) return p;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

plat::Settings TestPlatform::testSettings() {
  return plat::Settings::fromJson(plat::Json{
      {"mirrors", plat::Json::array()},
      {"analytics_app_key", "test-app-key"},
      {"store_lookup_url", "http://127.0.0.1:9/lookup"},
      {"store_page_url", "itms-apps://itunes.example/app/id0"},
      {"store_web_url", "http://127.0.0.1:9/app"},
      {"app_store_id", "0"},
      {"contact_email", "support@example.invalid"},
      {"fingerprint_salt", "0123456789"},
  });
}

TestPlatform::TestPlatform(TestOptions options) : options_(std::move(options)) {
  if (options_.sandboxRoot.empty()) {
    root_ = makeTempDir();
    ownsRoot_ = true;
  } else {
    root_ = options_.sandboxRoot;
  }
  build();
}

void TestPlatform::build() {
  dispatcher_ = std::make_shared<plat::SimDispatcher>();
  plat::Context::Options o;
  o.dispatcher = dispatcher_;
  o.sandbox = plat::Sandbox::underRoot(root_);
  o.bundleRoot = options_.bundleRoot;
  o.settings = options_.settings ? *options_.settings : testSettings();
  o.profile = options_.profile;
  ctx_ = std::make_unique<plat::Context>(std::move(o));
  ctx_->install();
}

bool TestPlatform::runUntilReal(const std::function<bool()>& done, double realSeconds) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(realSeconds));
  for (;;) {
    dispatcher_->runUntilIdle();
    if (done()) return true;
    const double left = std::chrono::duration<double>(end - clock::now()).count();
    // Once time runs out, done() is still checked after the last drain.
    if (left <= 0) return done();
    // Waits at most 0.25 s, or less if less time is left, so the deadline is checked again soon.
    dispatcher_->waitForPosted(std::min(left, 0.25));
  }
}

void TestPlatform::restart() {
  ctx_.reset();
  dispatcher_.reset();
  build();
}

TestPlatform::~TestPlatform() {
  ctx_.reset();
  dispatcher_.reset();
  // Setting VEXO_KEEP_TEST_DIRS keeps an owned folder on disk after the test.
  if (ownsRoot_ && !std::getenv("VEXO_KEEP_TEST_DIRS")) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

}  // namespace plat_test
