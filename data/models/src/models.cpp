/*
 * Declares the field mappings of the data layer's models and keeps a process-wide registry from
 * class name to mapping. Each mapping() builds its Mapping once, on first call, as a
 * function-local static that lives until exit, so the pointers the registry keeps stay valid.
 * HXAAlbumModel's mapping also installs fixUp, which fills alias fields from one another after
 * mapping. The registry is seeded lazily with these ten mappings; registerModelClass adds or
 * replaces entries, mappingForClass and registeredModelClasses read them, and modelFromJson looks
 * up a name and maps a JSON object with the mapping found. Every access to the registry's map
 * holds its mutex.
 */
#include "vexo/models/models.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "plat/json.h"
#include "vexo/models/json_model_impl.h"

using vexo::models::Mapping;
using vexo::models::MappingBuilder;

namespace {
// An absent value and an empty text both count as empty.
bool isEmpty(const std::optional<std::string>& s) { return !s || s->empty(); }
}  // namespace

// Seconds become hh:mm:ss from one hour up and mm:ss below it; e.g. 3725 gives "01:02:05", 75
// gives "01:15", and zero or a negative count gives "".
std::string HXADurationText(std::int64_t s) {
  if (s < 1) return "";
  // 64 bytes hold the largest hour count an int64 can produce (16 digits) plus the separators.
  char buf[64];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
  } else {
    // Below an hour s % 3600 equals s, so this is just the whole minutes.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>((s % 3600) / 60),
                  static_cast<long long>(s % 60));
  }
  return buf;
}

// Order matters: _description is filled from synopsis first, then intro, and only afterwards is
// synopsis back-filled from _description. So when only intro is set, both _description and
// synopsis end up equal to intro, and when only synopsis is set it is copied to _description.
void HXAAlbumModel::fixUp(HXAAlbumModel& m) {
  // cover_url falls back to cover only when cover_url is absent or empty.
  if (isEmpty(m.cover_url) && !isEmpty(m.cover)) m.cover_url = m.cover;
  if (isEmpty(m._description)) {
    if (!isEmpty(m.synopsis)) m._description = m.synopsis;
    else if (!isEmpty(m.intro)) m._description = m.intro;
  }
  if (isEmpty(m.synopsis) && !isEmpty(m._description)) m.synopsis = m._description;
  // teller is set to an empty text only when it holds no value, so later readers can take it as
  // present.
  if (!m.teller) m.teller = "";
}

const Mapping& HXAAlbumModel::mapping() {
  using M = HXAAlbumModel;
  // Built once on first call; the fixUp hook runs after every mapInto with this mapping, so it
  // also sees fields the JSON did not supply.
  static const Mapping m = MappingBuilder<M>("HXAAlbumModel")
                               .field("album_id", &M::album_id, "id")
                               .field("title", &M::title)
                               .field("author", &M::author)
                               .field("teller", &M::teller)
                               .field("type", &M::type)
                               .field("cat", &M::cat)
                               .field("cover_url", &M::cover_url)
                               .field("cover", &M::cover)
                               .field("synopsis", &M::synopsis)
                               .field("_description", &M::_description, "description")
                               .field("intro", &M::intro)
                               .field("count", &M::count)
                               .field("status", &M::status)
                               .field("creator_type", &M::creator_type)
                               .field("creator_id", &M::creator_id)
                               .field("audit_status", &M::audit_status)
                               .field("shelf_status", &M::shelf_status)
                               .field("available", &M::available)
                               .field("pending_chapter_count", &M::pending_chapter_count)
                               .field("uploader", &M::uploader)
                               .field("uploader_id", &M::uploader_id)
                               .field("uploader_avatar", &M::uploader_avatar)
                               .field("uploader_anonymous", &M::uploader_anonymous)
                               .field("detail", &M::detail)
                               .field("updated_at", &M::updated_at)
                               .fixUp(&HXAAlbumModel::fixUp)
                               .build();
  return m;
}

const Mapping& HXAAlbumChapterItemModel::mapping() {
  using M = HXAAlbumChapterItemModel;
  // As for albums, chapter_id is given "id" as a third argument to field.
  static const Mapping m = MappingBuilder<M>("HXAAlbumChapterItemModel")
                               .field("chapter_id", &M::chapter_id, "id")
                               .field("index", &M::index)
                               .field("title", &M::title)
                               .field("duration", &M::duration)
                               .field("creator_type", &M::creator_type)
                               .field("creator_id", &M::creator_id)
                               .build();
  return m;
}

const Mapping& HXAAlbumChapterModel::mapping() {
  using M = HXAAlbumChapterModel;
  // Shares its album_id, available, count and detail field names with HXAAlbumModel's mapping.
  static const Mapping m = MappingBuilder<M>("HXAAlbumChapterModel")
                               .field("album_id", &M::album_id, "id")
                               .field("available", &M::available)
                               .field("chapters", &M::chapters)
                               .field("count", &M::count)
                               .field("detail", &M::detail)
                               .build();
  return m;
}

const Mapping& HXAHomeModel::mapping() {
  using M = HXAHomeModel;
  static const Mapping m = MappingBuilder<M>("HXAHomeModel")
                               .field("recommends", &M::recommends)
                               .field("recent_updates", &M::recent_updates)
                               .build();
  return m;
}

// Both this model and HXAFilterCategoryModel give their _id field "id" as a third argument.
const Mapping& HXASimpleKVModel::mapping() {
  using M = HXASimpleKVModel;
  static const Mapping m = MappingBuilder<M>("HXASimpleKVModel")
                               .field("_id", &M::_id, "id")
                               .field("key", &M::key)
                               .field("name", &M::name)
                               .build();
  return m;
}

const Mapping& HXAFilterCategoryModel::mapping() {
  using M = HXAFilterCategoryModel;
  static const Mapping m = MappingBuilder<M>("HXAFilterCategoryModel")
                               .field("_id", &M::_id, "id")
                               .field("name", &M::name)
                               .field("types", &M::types)
                               .build();
  return m;
}

const Mapping& HXAFilterModel::mapping() {
  using M = HXAFilterModel;
  static const Mapping m = MappingBuilder<M>("HXAFilterModel")
                               .field("sorts", &M::sorts)
                               .field("categories", &M::categories)
                               .field("statuses", &M::statuses)
                               .build();
  return m;
}

const Mapping& HXAFilterCategoryListModel::mapping() {
  using M = HXAFilterCategoryListModel;
  static const Mapping m = MappingBuilder<M>("HXAFilterCategoryListModel")
                               .field("page", &M::page)
                               .field("pages", &M::pages)
                               .field("data", &M::data)
                               .build();
  return m;
}

const Mapping& HXASearchModel::mapping() {
  using M = HXASearchModel;
  static const Mapping m = MappingBuilder<M>("HXASearchModel")
                               .field("has_more", &M::has_more)
                               .field("results", &M::results)
                               .build();
  return m;
}

const Mapping& HXAUserProfile::mapping() {
  using M = HXAUserProfile;
  static const Mapping m = MappingBuilder<M>("HXAUserProfile")
                               .field("user_id", &M::user_id, "id")
                               .field("is_following", &M::is_following)
                               .field("can_chat", &M::can_chat)
                               .field("can_follow", &M::can_follow)
                               .field("gender", &M::gender)
                               .field("is_self", &M::is_self)
                               .field("avatar", &M::avatar)
                               .field("settings", &M::settings)
                               .field("share_code", &M::share_code)
                               .field("username", &M::username)
                               .field("share_id", &M::share_id)
                               .field("email", &M::email)
                               .field("phone", &M::phone)
                               .field("following_count", &M::following_count)
                               .field("followers_count", &M::followers_count)
                               .build();
  return m;
}

// Explicit instantiations compile every member of HXAJsonModel for each of the ten models in this
// file.
template class HXAJsonModel<HXAAlbumModel>;
template class HXAJsonModel<HXAAlbumChapterItemModel>;
template class HXAJsonModel<HXAAlbumChapterModel>;
template class HXAJsonModel<HXAHomeModel>;
template class HXAJsonModel<HXASimpleKVModel>;
template class HXAJsonModel<HXAFilterCategoryModel>;
template class HXAJsonModel<HXAFilterModel>;
template class HXAJsonModel<HXAFilterCategoryListModel>;
template class HXAJsonModel<HXASearchModel>;
template class HXAJsonModel<HXAUserProfile>;

namespace vexo::models {

namespace {

// One map guarded by one mutex; each public function below takes the lock for its whole access.
struct ClassRegistry {
  std::mutex mu;
  std::map<std::string, const Mapping*> classes;
};

// Starts with the data layer's own models; other folders add theirs.
ClassRegistry& registry() {
  // Allocated with new and never freed, so the registry still exists during static destruction;
  // C++ initialises a local static only once, even when first calls race.
  static ClassRegistry* r = [] {
    auto* made = new ClassRegistry;
    for (const Mapping* m : {&HXAAlbumModel::mapping(), &HXAAlbumChapterModel::mapping(),
                             &HXAAlbumChapterItemModel::mapping(), &HXAHomeModel::mapping(),
                             &HXAFilterModel::mapping(), &HXAFilterCategoryModel::mapping(),
                             &HXASimpleKVModel::mapping(), &HXAFilterCategoryListModel::mapping(),
                             &HXASearchModel::mapping(), &HXAUserProfile::mapping()})
      made->classes[m->className] = m;
    return made;
  }();
  return *r;
}

}  // namespace

void registerModelClass(const Mapping& mapping) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  // A name already present is replaced; only the pointer is stored, so the mapping must outlive
  // every later lookup, as the mapping() statics do.
  r.classes[mapping.className] = &mapping;
}

const Mapping* mappingForClass(const std::string& className) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.classes.find(className);
  // nullptr for a name that was never registered.
  return it == r.classes.end() ? nullptr : it->second;
}

std::vector<std::string> registeredModelClasses() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::vector<std::string> names;
  // std::map keeps its keys sorted, so the names come out in name order.
  for (const auto& [name, mapping] : r.classes) names.push_back(name);
  return names;
}

plat::ObjectPtr modelFromJson(const std::string& className, const plat::Json& object) {
  const Mapping* m = mappingForClass(className);
  // Both an unknown class name and a non-object JSON value give nullptr.
  return m ? map(*m, object) : nullptr;
}

}  // namespace vexo::models
