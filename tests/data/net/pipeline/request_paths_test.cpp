/*
 * Table-driven checks of HXARequestPaths: how a static base URL and request parameters become a
 * concrete path, the helpers that tidy base URLs, and how a response's status code and detail are
 * read. Each test lists input rows with their expected results and loops over them, so a new case
 * is one more row. The tests share no state.
 */
#include <gtest/gtest.h>

#include "HXARequestPaths.h"
#include "plat/json.h"

using plat::Json;
namespace P = HXARequestPaths;

namespace {

// Worked case: type_id 3, status 1, sort "hot", page 0 gives "types/3/1/hot/p1". Pages of 0 or
// below become p1, and a text page "3" is read as a number. A missing slash on the base, or null
// parameters, still gives "album_list/comprehensive/p1".
TEST(RequestPathsTest, StaticRewritingTable) {
  struct Row {
    const char* name;
    const char* url;
    Json params;
    std::optional<std::string> expected;
  };
  // A ".json" base such as "json_cat.json/" loses its suffix. A "42.json" id is stripped only
  // under a static base, and "search" has no static form, so it gives nullopt.
  const Row rows[] = {
      {"category_page", "http://h/category/", Json{{"type_id", 3}, {"status", 1}, {"sort", "hot"}, {"page", 0}},
       "http://h/category/types/3/1/hot/p1"},
      {"category_page", "http://h/category/", Json{{"cat_id", 12}}, "http://h/category/categories/12/comprehensive/p1"},
      {"category_page", "http://h/category/", Json::object(), "http://h/category/album_list/comprehensive/p1"},
      {"category_page", "http://h/category", Json(), "http://h/category/album_list/comprehensive/p1"},
      {"category_page", "http://h/c/", Json{{"page", 1}}, "http://h/c/album_list/comprehensive/p1"},
      {"category_page", "http://h/c/", Json{{"page", "3"}}, "http://h/c/album_list/comprehensive/p3"},
      {"category_page", "http://h/c/", Json{{"page", -4}}, "http://h/c/album_list/comprehensive/p1"},
      {"category_page", "http://h/c/", Json{{"type_id", "5"}, {"cat_id", "9"}, {"sort", ""}},
       "http://h/c/types/5/comprehensive/p1"},  // type_id wins; an empty sort is the default
      {"category_page", "http://h/json_cat.json/", Json{{"cat_id", "2"}}, "http://h/json_cat/categories/2/comprehensive/p1"},
      {"album_detail", "http://h/album/", Json{{"album_id", 42}}, "http://h/album/42"},
      {"album_detail", "http://h/json_album/", Json{{"album_id", "42.json"}}, "http://h/json_album/42"},
      {"album_detail", "http://h/album/", Json{{"album_id", "42.json"}}, "http://h/album/42.json"},
      {"album_detail", "http://h/album///", Json::object(), "http://h/album"},
      {"chapters_list", "http://h/chapters/", Json{{"album_id", "abc-9"}}, "http://h/chapters/abc-9"},
      // Ids stay one path segment.
      {"album_detail", "http://h/album/", Json{{"album_id", "../admin?x=1"}}, "http://h/album/..%2Fadmin%3Fx%3D1"},
      {"chapters_list", "http://h/chapters/", Json{{"album_id", "a b#c"}}, "http://h/chapters/a%20b%23c"},
      {"category_page", "http://h/c/", Json{{"cat_id", "1/2"}, {"sort", "x/y"}}, "http://h/c/categories/1%2F2/x%2Fy/p1"},
      {"search", "http://h/search", Json{{"keyword", "k"}}, std::nullopt},
  };
  // The dumped parameters show which row failed, since several rows share a name.
  for (const auto& r : rows) EXPECT_EQ(P::rewriteStaticURL(r.name, r.url, r.params), r.expected) << r.name << " " << r.params.dump();
}

// "Static" is matched in any letter case ("JSON.x", "Json_album", "a.JSON"), but stripJsonSuffix
// removes only lower-case ".json". normalizeBase trims the slash first, then the suffix.
TEST(RequestPathsTest, BaseHelpers) {
  EXPECT_EQ(P::trimTrailingSlashes(""), "");
  EXPECT_EQ(P::trimTrailingSlashes("a//"), "a");
  EXPECT_TRUE(P::isStaticPath("http://h/JSON.x"));
  EXPECT_TRUE(P::isStaticPath("http://h/Json_album"));
  EXPECT_TRUE(P::isStaticPath("http://h/a.JSON"));
  EXPECT_FALSE(P::isStaticPath(""));
  EXPECT_FALSE(P::isStaticPath("http://h/album"));
  EXPECT_EQ(P::stripJsonSuffix("a.JSON"), "a.JSON");  // exact case only
  EXPECT_EQ(P::normalizeBase("http://h/x.json/"), "http://h/x");
}

TEST(RequestPathsTest, StatusAndDetailOfAnAnswer) {
  Json forbidden{{"_statusCode", 403}, {"detail", "no"}};
  Json ok{{"_statusCode", 200}, {"detail", "ignored"}};
  Json plain{{"a", 1}};
  Json array = Json::array();
  struct Row {
    const Json* response;
    bool error;
    std::int64_t status;
    std::optional<std::string> detail;
  };
  // Rows: an object's "_statusCode" gives the status, and "detail" is reported for 403 but not for
  // 200. An object without a code reads as 200 even with the error flag set. An array reads as 200
  // without the flag and 0 with it, and a null response reads as 0.
  const Row rows[] = {
      {&forbidden, false, 403, "no"}, {&ok, false, 200, std::nullopt}, {&plain, true, 200, std::nullopt},
      {&array, false, 200, std::nullopt}, {&array, true, 0, std::nullopt}, {nullptr, false, 0, std::nullopt},
  };
  for (const auto& r : rows) {
    auto s = P::statusAndDetail(r.response, r.error);
    EXPECT_EQ(s.status, r.status);
    EXPECT_EQ(s.detail, r.detail);
  }
}

}  // namespace
