/*
 * Checks that Pasteboard::general() keeps text in memory for each test platform context, counting
 * every write, and that a pasteboard installed as the context's service then receives those
 * writes.
 */
#include "plat/pasteboard.h"

#include <gtest/gtest.h>

#include "plat_test/test_platform.h"

namespace {

// Stores each string through the base class, so reads still work, and also keeps a log of every
// string set.
class RecordingPasteboard : public plat::Pasteboard {
 public:
  void setString(const std::string& text) override {
    plat::Pasteboard::setString(text);
    seen.push_back(text);
  }
  std::vector<std::string> seen;
};

TEST(Pasteboard, InMemoryUnlessAHostInstallsOneAndEachContextHasItsOwn) {
  {
    plat_test::TestPlatform p;
    auto& board = plat::Pasteboard::general();
    EXPECT_FALSE(board.string());
    board.setString("first");
    board.setString("second");
    EXPECT_EQ(plat::Pasteboard::general().string(), "second");
    // changeCount went up once per setString, so two writes give 2.
    EXPECT_EQ(board.changeCount(), 2);
  }
  plat_test::TestPlatform p;
  EXPECT_FALSE(plat::Pasteboard::general().string()) << "a new context starts empty";
  auto installed = std::make_shared<RecordingPasteboard>();
  p.ctx().setService<plat::Pasteboard>(installed);
  plat::Pasteboard::general().setString("copied");
  EXPECT_EQ(installed->seen, std::vector<std::string>{"copied"});
}

}  // namespace
