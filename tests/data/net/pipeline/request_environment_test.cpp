// The pipeline's view of the app (HXARequestEnvironment) and the wrappers' model classes.
#include <gtest/gtest.h>

#include <set>

#include "HXAAdsModels.h"
#include "HXARequestEnvironment.h"
#include "HXARequestTool.h"
#include "plat/json.h"
#include "plat/locale.h"
#include "plat_test/test_platform.h"
#include "vexo/models/mapper.h"

using plat::Json;

namespace {

class FakeEnvironment : public HXARequestEnvironment {
 public:
  Json getConfig(const std::string& key) override { return config.value(key, Json()); }
  std::optional<std::string> getAuthToken() const override { return token; }
  bool isGuestMode() const override { return false; }
  std::optional<std::string> getGuestAuthToken() const override { return std::nullopt; }
  std::string getDeviceCode() override { return "device"; }
  bool checkPlayLimit(const std::string& code, const std::string& message) override {
    limits.push_back("play " + code + " " + message);
    return true;
  }
  bool checkDownloadLimit(const std::string& code, const std::string& message) override {
    limits.push_back("download " + code + " " + message);
    return false;
  }
  Json config = Json::object();
  std::vector<std::string> limits;
  std::optional<std::string> token;
};

// An environment that words its texts itself, as the app's language choice does.
class WordingEnvironment : public FakeEnvironment {
 public:
  std::string localized(const std::string& key) const override { return "<" + key + ">"; }
};

TEST(RequestEnvironment, PipelineReadsTheInstalledEnvironmentAndReportsLimitsThroughIt) {
  plat_test::TestPlatform p;
  std::vector<std::string> failures;
  auto failed = [&](const std::string& message, const std::string& code) { failures.push_back(message + " " + code); };

  // Nothing installed: no configuration, so no endpoint.
  HXARequestTool::issueGetHotSearch(Json::object(), nullptr, nullptr, failed);
  ASSERT_EQ(failures, std::vector<std::string>{"未找到端点 -1"});

  auto env = std::make_shared<FakeEnvironment>();
  env->config["ua"] = "agent";
  HXARequestEnvironment::install([env] { return env; });
  EXPECT_EQ(HXARequestEnvironment::current()->userAgent(), "agent");
  EXPECT_EQ(HXARequestEnvironment::current()->getConfig("urls"), Json());

  // The limit wrappers hand every failure to the environment's limit hook, which decides the code.
  failures.clear();
  HXARequestTool::issuePlayChapterWithParam(Json{{"album_id", "1"}}, nullptr, failed);
  HXARequestTool::issueDownloadChapterWithParam(Json{{"album_id", "1"}}, nullptr, failed);
  EXPECT_EQ(env->limits, (std::vector<std::string>{"play -1 未找到端点", "download -1 未找到端点"}));
  EXPECT_EQ(failures, (std::vector<std::string>{"未找到端点 -429", "未找到端点 -1"}));
}

// The defaults an environment inherits: signed in while an account token is held, and the texts
// of the bundle's table for the system's language.
TEST(RequestEnvironment, DefaultsReadTheTokenAndTheSystemTable) {
  plat_test::TestPlatform p;
  struct Case {
    std::optional<std::string> token;
    bool loggedIn;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{"", false}, Case{"token", true}}) {
    FakeEnvironment env;
    env.token = c.token;
    EXPECT_EQ(env.isLoggedIn(), c.loggedIn) << c.token.value_or("(none)");
  }
  FakeEnvironment env;
  for (const std::string key : {"error.network", "error.endpoint", "backup.success"}) {
    EXPECT_EQ(env.localized(key), plat::systemLocalizedString(p.ctx().bundle(), key)) << key;
    EXPECT_NE(env.localized(key), key) << key;
  }
  EXPECT_EQ(env.localized(""), "");
}

// The environment's wording does not reach the failures the pipeline finds before sending.
TEST(RequestEnvironment, EarlyFailuresKeepTheirOwnWordsWhateverTheEnvironmentsLanguage) {
  plat_test::TestPlatform p;
  auto env = std::make_shared<WordingEnvironment>();
  HXARequestEnvironment::install([env] { return env; });
  std::vector<std::string> failures;
  HXARequestTool::issueGetHotSearch(Json::object(), nullptr, nullptr,
                                    [&](const std::string& message, const std::string& code) {
                                      failures.push_back(message + " " + code);
                                    });
  EXPECT_EQ(failures, std::vector<std::string>{"未找到端点 -1"});
}

// Every class a wrapper maps its answer to is known to the model registry; "NSDictionary" is
// the whole answer. The ad configuration's classes are registered by the advertising folder,
// as the app does at launch.
TEST(RequestEnvironment, EveryWrapperModelClassIsRegistered) {
  registerAdsModelClasses();
  const auto& rows = HXARequestTool::wrapperCatalogue();
  EXPECT_EQ(rows.size(), 35u);
  std::set<std::int64_t> keys;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.wrapper));
    EXPECT_TRUE(keys.insert(row.key).second);
    std::string name(row.className);
    if (name == "NSDictionary") continue;
    const vexo::models::Mapping* mapping = vexo::models::mappingForClass(name);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->className, name);
  }
}

}  // namespace
