#pragma once
// The ad configuration as the service sends it ("ads_url"): the whole configuration, its slot
// types and their creatives. JSON keys equal the field names; the mapper fills the fields and
// drops unknown keys. The advertising folder registers these classes with the model registry
// by name (registerAdsModelClasses) so that the request pipeline can map the answer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexo/models/models.h"

// One creative.
class HXAAdsItemModel : public HXAJsonModel<HXAAdsItemModel> {
 public:
  static const vexo::models::Mapping& mapping();

  std::int64_t ad_id = 0;
  std::int64_t weight = 0;
  std::int64_t order = 0;
  bool muted = false;
  std::optional<std::string> creative_url;
  std::optional<std::string> creative_type;  // "image" or "video"; anything else never shows
  double creative_size_mb = 0;
  std::int64_t creative_width_px = 0;
  std::int64_t creative_height_px = 0;
  std::optional<std::string> landing_url;
  std::optional<std::string> landing_target;  // "internal": the app's web page; else the system
  std::int64_t effective_view_ms = 0;
  double viewability_ratio = 0;
  std::optional<std::string> callback_url;
  std::int64_t served_ts = 0;
  std::int64_t updated_ts = 0;
  std::int64_t skip_delay_ms = 0;
  std::int64_t display_duration_ms = 0;
};

// One ad slot type: its key ("splash", "banner_home", "banner_add", "audio_preroll",
// "interstitial") and its creatives in server order.
class HXAAdsTypeModel : public HXAJsonModel<HXAAdsTypeModel> {
 public:
  static const vexo::models::Mapping& mapping();

  std::optional<std::string> name;
  std::optional<std::string> type;
  std::int64_t max_total_shows = 0;
  bool vip_skip = false;
  bool enable_shake = false;
  bool click_anywhere = false;
  std::int64_t min_background_ms = 0;
  std::optional<std::vector<std::shared_ptr<HXAAdsItemModel>>> items;
  vexo::models::JsonRef feature_rewards;
};

// The whole configuration.
class HXAAdsInfoModel : public HXAJsonModel<HXAAdsInfoModel> {
 public:
  static const vexo::models::Mapping& mapping();

  // The first slot type whose `type` equals the key exactly; none for an empty key, no types
  // or no match.
  std::shared_ptr<HXAAdsTypeModel> adType(const std::string& key) const;

  std::int64_t id = 0;
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<std::string> domain;
  std::optional<std::string> ad_type;
  std::optional<std::string> link;
  std::optional<std::vector<std::shared_ptr<HXAAdsTypeModel>>> types;
  vexo::models::JsonRef feature_rewards_summary;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

// Adds the three classes to the model registry (any number of calls; the app calls it at launch).
void registerAdsModelClasses();
