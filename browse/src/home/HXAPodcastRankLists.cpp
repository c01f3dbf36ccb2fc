/*
 * Turns a rank API answer into deliveries, each pairing a sub-tab index with a pointer to its
 * array under the answer's "items" object, and maps such an array into album models. Both builders
 * return nothing when the checked list starts with the album its sub-tab already shows first: for
 * novel answers the selected sub-tab's list, for pingshu its single list. Delivery pointers point
 * into the answer and are valid only while it lives.
 */
#include "HXAPodcastRankLists.h"

#include "plat/json.h"
#include "vexo/models/mapper.h"

namespace podcast_lists {

using plat::Json;

namespace {

const Json* itemsOf(const Json& answer) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find("items");
  return it == answer.end() ? nullptr : &*it;
}

const Json* listOf(const Json& items, const char* key) {
  if (!items.is_object()) return nullptr;
  auto it = items.find(key);
  return it == items.end() ? nullptr : &*it;
}

// True when the list starts with the album the sub-tab already shows first.
bool unchanged(const Json* list, const std::string& shownFirst) {
  // An empty shown id never matches, so a sub-tab without albums always takes the list.
  if (!list || !list->is_array() || list->empty() || shownFirst.empty()) return false;
  const Json& first = list->front();
  std::string id;
  if (first.is_object())
    if (auto it = first.find("id"); it != first.end()) id = idText(*it);
  return id == shownFirst;
}

}  // namespace

std::string idText(const Json& value) { return vexo::models::textFromJson(value).value_or(""); }

std::vector<Delivery> novelDeliveries(const Json& answer, std::int64_t selectedTab, const FirstIdOfTab& firstId) {
  const Json* items = itemsOf(answer);
  if (!items) return {};
  // Only the selected novel sub-tab is compared; an out-of-range index skips the check and every
  // array found is delivered.
  if (selectedTab >= 0 && selectedTab < static_cast<std::int64_t>(kNovelListKeys.size()) &&
      unchanged(listOf(*items, kNovelListKeys[static_cast<std::size_t>(selectedTab)]), firstId(selectedTab)))
    return {};
  std::vector<Delivery> out;
  for (std::size_t i = 0; i < kNovelListKeys.size(); ++i)
    if (const Json* list = listOf(*items, kNovelListKeys[i]); list && list->is_array())
      out.push_back({static_cast<std::int64_t>(i), list});
  return out;
}

std::vector<Delivery> pingshuDeliveries(const Json& answer, const FirstIdOfTab& firstId) {
  const Json* items = itemsOf(answer);
  if (!items) return {};
  const Json* list = listOf(*items, kPingshuListKey);
  if (unchanged(list, firstId(kPingshuTab))) return {};
  if (!list || !list->is_array()) return {};
  return {{kPingshuTab, list}};
}

std::vector<std::shared_ptr<HXAAlbumModel>> mapAlbums(const Json& list) {
  std::vector<std::shared_ptr<HXAAlbumModel>> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    auto album = HXAAlbumModel::fromJson(element);
    if (!album) continue;
    // A model without its own album_id takes the element's "id" as text, or an empty string when
    // the element has none.
    if (!album->album_id || album->album_id->empty()) {
      auto id = element.find("id");
      album->album_id = id == element.end() ? std::string() : idText(*id);
    }
    out.push_back(std::move(album));
  }
  return out;
}

}  // namespace podcast_lists
