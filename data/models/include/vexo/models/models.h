#pragma once
// The JSON models of the service's answers. Each class has one mapping table (mapping()),
// is made from JSON with fromJson() and gives its JSON form with toJson(); both follow the
// mapper's rules (vexo/models/mapper.h). Text fields without a value are std::nullopt.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexo/models/mapper.h"

// Common base: fromJson / toJson / className from the class's mapping table.
template <class M>
class HXAJsonModel : public plat::Object {
 public:
  // A new model from a JSON object; none when the value is not an object.
  static std::shared_ptr<M> fromJson(const plat::Json& object) {
    return std::static_pointer_cast<M>(vexo::models::map(M::mapping(), object));
  }
  // The JSON form (include plat/json.h to use it; see json_model_impl.h for classes made elsewhere).
  plat::Json toJson() const;
  std::string className() const override { return M::mapping().className; }
};

// Text of a length in seconds: "" below 1 s, "mm:ss" below an hour, else "hh:mm:ss".
std::string HXADurationText(std::int64_t seconds);

class HXAAlbumModel : public HXAJsonModel<HXAAlbumModel> {
 public:
  static const vexo::models::Mapping& mapping();
  // After every mapping from JSON: cover_url from cover, _description from synopsis or
  // intro, synopsis from _description, an absent teller becomes "".
  static void fixUp(HXAAlbumModel& model);

  std::optional<std::string> album_id;  // "id"
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> teller;
  std::optional<std::string> type;
  std::optional<std::string> cat;
  std::optional<std::string> cover_url;
  std::optional<std::string> cover;
  std::optional<std::string> synopsis;
  std::optional<std::string> _description;  // "description"
  std::optional<std::string> intro;
  std::optional<std::string> count;
  std::optional<std::string> status;
  std::int64_t creator_type = 0;
  std::int64_t creator_id = 0;
  std::optional<std::string> audit_status;
  std::optional<std::string> shelf_status;
  bool available = false;
  std::int64_t pending_chapter_count = 0;
  std::optional<std::string> uploader;
  std::int64_t uploader_id = 0;
  std::optional<std::string> uploader_avatar;
  bool uploader_anonymous = false;
  std::optional<std::string> detail;
  std::int64_t updated_at = 0;
};

class HXAAlbumChapterItemModel : public HXAJsonModel<HXAAlbumChapterItemModel> {
 public:
  static const vexo::models::Mapping& mapping();
  std::string durationLabel() const { return HXADurationText(duration); }

  std::int64_t chapter_id = 0;  // "id"
  std::int64_t index = 0;
  std::optional<std::string> title;
  std::int64_t duration = 0;
  std::optional<std::string> creator_type;
  std::optional<std::string> creator_id;
};

class HXAAlbumChapterModel : public HXAJsonModel<HXAAlbumChapterModel> {
 public:
  static const vexo::models::Mapping& mapping();

  std::optional<std::string> album_id;  // "id"
  bool available = false;
  std::optional<std::vector<std::shared_ptr<HXAAlbumChapterItemModel>>> chapters;
  std::int64_t count = 0;
  std::optional<std::string> detail;
};

class HXAHomeModel : public HXAJsonModel<HXAHomeModel> {
 public:
  static const vexo::models::Mapping& mapping();

  std::optional<std::vector<std::shared_ptr<HXAAlbumModel>>> recommends;
  std::optional<std::vector<std::shared_ptr<HXAAlbumModel>>> recent_updates;
};

class HXASimpleKVModel : public HXAJsonModel<HXASimpleKVModel> {
 public:
  static const vexo::models::Mapping& mapping();

  std::optional<std::string> _id;  // "id"
  std::optional<std::string> key;
  std::optional<std::string> name;
};

class HXAFilterCategoryModel : public HXAJsonModel<HXAFilterCategoryModel> {
 public:
  static const vexo::models::Mapping& mapping();

  std::optional<std::string> _id;  // "id"
  std::optional<std::string> name;
  std::optional<std::vector<std::shared_ptr<HXASimpleKVModel>>> types;
};

class HXAFilterModel : public HXAJsonModel<HXAFilterModel> {
 public:
  static const vexo::models::Mapping& mapping();

  std::optional<std::vector<std::shared_ptr<HXASimpleKVModel>>> sorts;
  std::optional<std::vector<std::shared_ptr<HXAFilterCategoryModel>>> categories;
  std::optional<std::vector<std::shared_ptr<HXASimpleKVModel>>> statuses;
};

class HXAFilterCategoryListModel : public HXAJsonModel<HXAFilterCategoryListModel> {
 public:
  static const vexo::models::Mapping& mapping();

  std::int64_t page = 0;
  std::int64_t pages = 0;
  std::optional<std::vector<std::shared_ptr<HXAAlbumModel>>> data;
};

class HXASearchModel : public HXAJsonModel<HXASearchModel> {
 public:
  static const vexo::models::Mapping& mapping();

  bool has_more = false;
  std::optional<std::vector<std::shared_ptr<HXAAlbumModel>>> results;
};

class HXAUserProfile : public HXAJsonModel<HXAUserProfile> {
 public:
  static const vexo::models::Mapping& mapping();

  std::optional<std::string> user_id;  // "id"
  std::int64_t is_following = 0;
  std::int64_t can_chat = 0;
  std::int64_t can_follow = 0;
  std::int64_t gender = 0;
  bool is_self = false;
  std::optional<std::string> avatar;
  std::optional<std::string> settings;
  std::optional<std::string> share_code;
  std::optional<std::string> username;
  std::optional<std::string> share_id;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::int64_t following_count = 0;
  std::int64_t followers_count = 0;
};
