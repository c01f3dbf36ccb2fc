/*
 * Checks the JSON model layer: fromJson converts each JSON value to its field's C++ type, clamps
 * numbers into int64, runs per-class fix-ups and maps list elements to their element class. toJson
 * writes values back under their JSON keys, and reading that form again gives the same form. The
 * class registry is tested with the built-in classes and with one declared here, registered at run
 * time and then built by name through modelFromJson. The duration formatter is checked at its
 * minute and hour boundaries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "plat/json.h"
#include "vexo/models/mapper.h"
#include "vexo/models/models.h"

using plat::Json;

namespace {

// Each field takes the value converted to its own type: the number 12 becomes the text "12", the
// text "77" becomes 77, and 1 and "true" both become true. Keys with no field are dropped, and an
// absent integer reads 0.
TEST(JsonModels, ValuesAreCoercedToTheFieldTypes) {
  auto album = HXAAlbumModel::fromJson(Json::parse(R"({"id": 12, "count": 30, "creator_id": "77",
      "available": 1, "uploader_anonymous": "true", "updated_at": 1.9e9, "title": null, "author": {"x": 1},
      "unknown": "ignored"})"));
  ASSERT_TRUE(album);
  EXPECT_EQ(album->album_id, "12");
  EXPECT_EQ(album->count, "30");
  EXPECT_EQ(album->creator_id, 77);
  EXPECT_TRUE(album->available);
  EXPECT_TRUE(album->uploader_anonymous);
  EXPECT_EQ(album->updated_at, 1'900'000'000);
  EXPECT_FALSE(album->title);   // null: no value
  EXPECT_FALSE(album->author);  // an object is no text
  EXPECT_EQ(album->creator_type, 0);

  // Text with trailing non-digits, such as "3x", still yields its leading 3, and a number given
  // for a text field becomes its text.
  auto item = HXAAlbumChapterItemModel::fromJson(Json::parse(R"({"id": "5", "index": "3x", "creator_type": 2})"));
  EXPECT_EQ(item->chapter_id, 5);
  EXPECT_EQ(item->index, 3);
  EXPECT_EQ(item->creator_type, "2");
  // A top-level value that is not an object gives no model.
  EXPECT_FALSE(HXAAlbumModel::fromJson(Json::array()));
}

// Numbers outside the integer range, and NaN, are clamped before they become integers.
TEST(JsonModels, OutOfRangeNumbersAreClampedIntoIntegers) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* name;
    Json value;
    std::int64_t expect;
  } cases[] = {
      {"1e300", Json(1e300), kMax},
      {"-1e300", Json(-1e300), kMin},
      {"infinity", Json(std::numeric_limits<double>::infinity()), kMax},
      {"NaN", Json(std::nan("")), 0},
      {"2^63 as a double", Json(9223372036854775808.0), kMax},
      {"-2^63 as a double", Json(-9223372036854775808.0), kMin},
      {"uint64 max", Json(std::numeric_limits<std::uint64_t>::max()), kMax},
      {"-2.9", Json(-2.9), -2},
  };
  // Each value goes through integerFromJson alone and through a mapped integer field, so both
  // paths must clamp alike. -2.9 becomes -2, so fractions are cut toward zero. 2^63 as a double is
  // one past kMax and clamps to it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vexo::models::integerFromJson(c.value), c.expect);
    auto album = HXAAlbumModel::fromJson(Json{{"updated_at", c.value}});
    ASSERT_TRUE(album);
    EXPECT_EQ(album->updated_at, c.expect);
  }
}

// Rules the table shows: an empty cover_url takes cover. intro fills description and synopsis when
// neither has text, and an empty synopsis counts as none. An existing description or synopsis is
// copied to the other field, and a missing teller becomes empty text.
TEST(JsonModels, AlbumFixUp) {
  struct Case {
    const char* json;
    const char* cover_url;
    const char* description;
    const char* synopsis;
    const char* teller;
  };
  const Case cases[] = {
      {R"({"cover": "c.jpg", "cover_url": ""})", "c.jpg", nullptr, nullptr, ""},
      {R"({"cover": "c.jpg", "cover_url": "u.jpg"})", "u.jpg", nullptr, nullptr, ""},
      {R"({"intro": "in"})", nullptr, "in", "in", ""},
      {R"({"synopsis": "", "description": "d", "intro": "in"})", nullptr, "d", "d", ""},
      {R"({"synopsis": "s", "intro": "in", "teller": ""})", nullptr, "s", "s", ""},
      {R"({"teller": "t"})", nullptr, nullptr, nullptr, "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto m = HXAAlbumModel::fromJson(Json::parse(c.json));
    // A nullptr expectation means the field may be absent or empty.
    auto expect = [](const std::optional<std::string>& v, const char* want) {
      if (want) EXPECT_EQ(v, want);
      else EXPECT_TRUE(!v || v->empty());
    };
    expect(m->cover_url, c.cover_url);
    expect(m->_description, c.description);
    expect(m->synopsis, c.synopsis);
    EXPECT_EQ(m->teller, c.teller);
  }
  // Built field by field: no fix-up runs.
  HXAAlbumModel plain;
  EXPECT_FALSE(plain.teller);
}

// The non-object element 7 is skipped, which leaves two chapters; a duration of 61 seconds is
// labelled "01:01".
TEST(JsonModels, ListsMapTheirElementClass) {
  auto list = HXAAlbumChapterModel::fromJson(Json::parse(
      R"({"id": "a1", "count": "2", "chapters": [{"id": 1, "title": "one"}, 7, {"id": 2, "duration": 61}]})"));
  ASSERT_TRUE(list->chapters);
  ASSERT_EQ(list->chapters->size(), 2u);
  EXPECT_EQ((*list->chapters)[1]->durationLabel(), "01:01");
  EXPECT_EQ(list->count, 2);

  // modelFromJson picks the class by its name and returns the base pointer, hence the cast. Nested
  // lists map their own element class, and the number id 3 becomes the text "3".
  auto filters = std::static_pointer_cast<HXAFilterModel>(vexo::models::modelFromJson(
      "HXAFilterModel", Json::parse(R"({"categories": [{"id": 3, "name": "c", "types": [{"id": "t", "name": "n"}]}]})")));
  ASSERT_TRUE(filters && filters->categories);
  EXPECT_EQ((*filters->categories)[0]->_id, "3");
  EXPECT_EQ((*(*filters->categories)[0]->types)[0]->_id, "t");
  EXPECT_FALSE(filters->sorts);
  // A name that was never registered gives null.
  EXPECT_FALSE(vexo::models::modelFromJson("NoSuchModel", Json::object()));

  auto search = HXASearchModel::fromJson(Json::parse(R"({"has_more": true, "results": [{"id": "x"}]})"));
  EXPECT_TRUE(search->has_more);
  EXPECT_EQ((*search->results)[0]->teller, "");  // elements are fixed up too
}

// user_id is written only under its JSON key "id". An empty string is kept, an absent optional
// such as phone is left out, and a plain bool such as is_self is written even when false.
TEST(JsonModels, JsonFormCarriesValuesUnderTheirKeys) {
  auto profile = HXAUserProfile::fromJson(Json::parse(R"({"id": "u9", "username": "n", "gender": 2, "email": ""})"));
  Json form = profile->toJson();
  EXPECT_EQ(form["id"], "u9");
  EXPECT_FALSE(form.contains("user_id"));
  EXPECT_EQ(form["email"], "");  // an empty text is a value
  EXPECT_FALSE(form.contains("phone"));
  EXPECT_EQ(form["gender"], 2);
  EXPECT_EQ(form["is_self"], false);
  auto back = HXAUserProfile::fromJson(form);
  EXPECT_EQ(back->user_id, "u9");
  EXPECT_EQ(back->toJson(), form);
  EXPECT_EQ(profile->className(), "HXAUserProfile");
}

// Below one hour the text is MM:SS, and from one hour on it is HH:MM:SS with no two-digit cap on
// hours, so 360000 gives 100:00:00. Zero and negative values give empty text.
TEST(JsonModels, DurationText) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, ""},          {-5, ""},         {59, "00:59"},
                                                        {60, "01:00"},    {3599, "59:59"},  {3600, "01:00:00"},
                                                        {36000, "10:00:00"}, {360000, "100:00:00"}};
  for (auto [s, text] : cases) EXPECT_EQ(HXADurationText(s), text) << s;
}

}  // namespace

// A model class of another folder: the registry learns it by name without data/models
// knowing it, and the mapper then makes it from JSON like its own classes.
class TestOutsideModel : public HXAJsonModel<TestOutsideModel> {
 public:
  // The mapping is a function-local static built once, so every call returns the same address,
  // which the registry test compares by pointer.
  static const vexo::models::Mapping& mapping() {
    static const vexo::models::Mapping m = vexo::models::MappingBuilder<TestOutsideModel>("TestOutsideModel")
                                               .field("slot", &TestOutsideModel::slot)
                                               .field("items", &TestOutsideModel::items)
                                               .build();
    return m;
  }
  std::optional<std::string> slot;
  std::optional<std::vector<std::shared_ptr<HXAAlbumModel>>> items;
};

TEST(JsonModels, ClassRegistryIsOpenToOtherFolders) {
  using vexo::models::mappingForClass;
  EXPECT_EQ(mappingForClass("HXAAlbumModel"), &HXAAlbumModel::mapping());
  // This must be checked before registerModelClass below, because registration changes what later
  // lookups in the process return.
  EXPECT_EQ(mappingForClass("TestOutsideModel"), nullptr);

  vexo::models::registerModelClass<TestOutsideModel>();
  EXPECT_EQ(mappingForClass("TestOutsideModel"), &TestOutsideModel::mapping());
  auto names = vexo::models::registeredModelClasses();
  EXPECT_TRUE(std::find(names.begin(), names.end(), "TestOutsideModel") != names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "HXAUserProfile") != names.end());

  auto model = std::dynamic_pointer_cast<TestOutsideModel>(
      vexo::models::modelFromJson("TestOutsideModel", Json::parse(R"({"slot": 4, "items": [{"id": "a"}]})")));
  ASSERT_TRUE(model);
  // The number 4 becomes the text "4", and items map to HXAAlbumModel through the field's own
  // type.
  EXPECT_EQ(model->slot, "4");
  ASSERT_TRUE(model->items);
  EXPECT_EQ((*model->items)[0]->album_id, "a");
  EXPECT_EQ(model->className(), "TestOutsideModel");
}
