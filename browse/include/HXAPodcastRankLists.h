#pragma once
// What the podcast feed does with an answer of its two rank APIs, apart from any view: which
// lists go to which sub-tab (with the unchanged test that drops an answer whose selected list
// still starts with the album shown first), and the mapping of a list to album models.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/json_fwd.h"
#include "vexo/models/models.h"

namespace podcast_lists {

inline constexpr std::int64_t kTabCount = 5;
// The sub-tab of API 1005; sub-tabs 0 to 3 are the four lists of API 1004.
inline constexpr std::int64_t kPingshuTab = 4;
inline constexpr std::array<const char*, 4> kNovelListKeys = {"latest", "hot", "recommend", "serial"};
inline constexpr const char* kPingshuListKey = "hot";
// Localisation keys of the five titles, by sub-tab index.
inline constexpr std::array<const char*, 5> kTitleKeys = {"home.tab.latest", "home.tab.hot", "home.tab.recommend",
                                                          "home.tab.serial", "home.tab.pingshu"};

// One list to hand to a sub-tab: an array inside the answer.
struct Delivery {
  std::int64_t tab = 0;
  const plat::Json* list = nullptr;
};

// The first album id a sub-tab shows ("" when it shows none).
using FirstIdOfTab = std::function<std::string(std::int64_t tab)>;

// A 1004 answer: nothing unless it is an object with "items"; nothing when the selected
// sub-tab's list starts with the album that sub-tab shows first; otherwise the lists of
// sub-tabs 0 to 3 that are arrays. With sub-tab 4 selected there is no list to compare, and
// all four go without the test.
std::vector<Delivery> novelDeliveries(const plat::Json& answer, std::int64_t selectedTab, const FirstIdOfTab& firstId);
// A 1005 answer: "items"."hot" to sub-tab 4, under the same unchanged test against sub-tab 4
// (whichever sub-tab is selected).
std::vector<Delivery> pingshuDeliveries(const plat::Json& answer, const FirstIdOfTab& firstId);

// The text form of an id: a text as it is, a number in decimal, else "".
std::string idText(const plat::Json& value);
// The albums of a list, in order: each object mapped to HXAAlbumModel (with its fix-ups), other
// elements skipped; an album without album_id gets the text form of the element's "id".
std::vector<std::shared_ptr<HXAAlbumModel>> mapAlbums(const plat::Json& list);

}  // namespace podcast_lists
