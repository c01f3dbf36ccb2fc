#pragma once
// Launches the app logged in on the current platform (no network for the bootstrap fetch, the
// database at its current version) and lets the launch animation end.
#include "AppDelegate.h"
#include "HXAAppManager.h"
#include "HXAThemeManager.h"
#include "plat/json.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADatabaseManager.h"

inline std::shared_ptr<AppDelegate> launchLoggedIn(plat_test::TestPlatform& p, plat_test::Robot& robot,
                                                   bool dark = false) {
  auto manager = HXAAppManager::sharedInstance();
  manager->seams().fetch = [](const std::string&, HXABootstrapSeams::FetchCallback cb) { cb(plat::Json(), true); };
  auto db = HXADatabaseManager::sharedManager();
  db->initializeDatabase();
  db->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
  manager->saveAuthToken(std::string("token"));
  auto profile = std::make_shared<HXAUserProfile>();
  profile->user_id = "7";
  manager->saveUserInfo(profile);
  HXAThemeManager::sharedManager()->setThemeMode(dark ? 1 : 0);
  auto delegate = robot.launchApp<AppDelegate>();
  p.advance(3);  // past the launch animation
  return delegate;
}
