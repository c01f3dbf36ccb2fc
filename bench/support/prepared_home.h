#pragma once
// A home folder as the program leaves it after its first run: consent given, the bootstrap
// document stored, the database at the current version and, when asked, a user logged in (token,
// profile and user id): the stand-in service's "demo" account unless another is named. Made with
// the program's own managers in a test platform rooted at the folder; the caller adds rows while
// `onStore` runs, with the same platform.
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "HXAAppManager.h"
#include "plat/json.h"
#include "plat/preferences.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"

namespace bench {

struct Account {
  std::string name = "demo", password = "demo1234";
};

inline void prepareHome(vexo::service::StandInService& svc, const std::filesystem::path& home, bool loggedIn,
                        const std::function<void()>& onStore = {}, const Account& account = {}) {
  plat_test::TestOptions options;
  options.sandboxRoot = home;
  options.settings = plat::Settings::fromJson(svc.appSettings());
  plat_test::TestPlatform platform(options);
  auto& prefs = platform.ctx().preferences();
  prefs.setBool(HXAAppManager::kPrivacyAgreed, true);
  const std::string document = svc.control().document().dump();
  prefs.setData(HXAAppManager::kHeadJsonCache, plat::Bytes(document.begin(), document.end()));

  if (loggedIn) {
    httplib::Client client("127.0.0.1", svc.port());
    auto login =
        client.Post("/api/login", plat::Json{{"account", account.name}, {"password", account.password}}.dump(), "application/json");
    if (!login || login->status != 200) throw std::runtime_error("login failed");
    auto answer = plat::Json::parse(login->body);
    const std::string token = answer.value("auth_token", "");
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    auto profile = client.Post("/api/profile", auth, "{}", "application/json");
    if (!profile || profile->status != 200) throw std::runtime_error("profile failed");
    auto manager = HXAAppManager::sharedInstance();
    manager->saveAuthToken(token);
    manager->saveUserInfo(HXAUserProfile::fromJson(plat::Json::parse(profile->body)));
    const auto& id = answer["user_id"];
    manager->savePersistUserId(id.is_string() ? id.get<std::string>() : id.dump());
  }

  auto db = HXADatabaseManager::sharedManager();
  db->initializeDatabase();
  db->checkAndMigrateDatabase();
  if (onStore) onStore();
}

}  // namespace bench
