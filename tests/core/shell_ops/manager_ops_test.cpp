// Operations of the app manager that the screens call beside its main duties.
#include <gtest/gtest.h>

#include "HXAAppManager.h"
#include "plat/context.h"
#include "plat_test/test_platform.h"

namespace {

TEST(PersistUserId, AbsentIdRemovesTheEntryAndNumbersReadAsText) {
  plat_test::TestPlatform p;
  auto m = HXAAppManager::sharedInstance();
  int cleared = 0;
  m->seams().clearPerUserResponseCache = [&] { cleared++; };
  auto& prefs = p.ctx().preferences();

  m->savePersistUserId(std::string("7"));
  EXPECT_EQ(m->getPersistUserId(), "7");
  m->savePersistUserId(std::nullopt);
  EXPECT_FALSE(prefs.has(HXAAppManager::kPersistUserId));
  EXPECT_EQ(m->getPersistUserId(), std::nullopt);
  EXPECT_EQ(cleared, 1);  // the per-user answers do not outlive the user they belong to
  m->savePersistUserId(std::nullopt);  // nothing stored: nothing to clear
  EXPECT_EQ(cleared, 1);

  prefs.setInteger(HXAAppManager::kPersistUserId, 42);  // an earlier install stored a number
  EXPECT_EQ(m->getPersistUserId(), "42");
}

}  // namespace
