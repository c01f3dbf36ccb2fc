/*
 * Describes, for the JSON model layer, how three ad models map their keys to members: an info
 * record holds a list of types, and each type carries items and reward fields. Each mapping is
 * built on the first call into a function-local static and returned by reference after that.
 * adType looks up a type by its type string, and registerAdsModelClasses registers all three
 * classes with the model layer.
 */
#include "HXAAdsModels.h"

#include "vexo/models/json_model_impl.h"

using vexo::models::Mapping;
using vexo::models::MappingBuilder;

// Explicit instantiations emit the HXAJsonModel template code for the three models here, using the
// implementation header included above.
template class HXAJsonModel<HXAAdsItemModel>;
template class HXAJsonModel<HXAAdsTypeModel>;
template class HXAJsonModel<HXAAdsInfoModel>;

const Mapping& HXAAdsItemModel::mapping() {
  using M = HXAAdsItemModel;
  // A function-local static is built once, with thread-safe initialisation, on the first call, and
  // every later call returns the same mapping. Each field pairs a key string with a member
  // pointer.
  static const Mapping m = MappingBuilder<M>("HXAAdsItemModel")
                               .field("ad_id", &M::ad_id)
                               .field("weight", &M::weight)
                               .field("order", &M::order)
                               .field("muted", &M::muted)
                               .field("creative_url", &M::creative_url)
                               .field("creative_type", &M::creative_type)
                               .field("creative_size_mb", &M::creative_size_mb)
                               .field("creative_width_px", &M::creative_width_px)
                               .field("creative_height_px", &M::creative_height_px)
                               .field("landing_url", &M::landing_url)
                               .field("landing_target", &M::landing_target)
                               .field("effective_view_ms", &M::effective_view_ms)
                               .field("viewability_ratio", &M::viewability_ratio)
                               .field("callback_url", &M::callback_url)
                               .field("served_ts", &M::served_ts)
                               .field("updated_ts", &M::updated_ts)
                               .field("skip_delay_ms", &M::skip_delay_ms)
                               .field("display_duration_ms", &M::display_duration_ms)
                               .build();
  return m;
}

const Mapping& HXAAdsTypeModel::mapping() {
  using M = HXAAdsTypeModel;
  static const Mapping m = MappingBuilder<M>("HXAAdsTypeModel")
                               .field("name", &M::name)
                               .field("type", &M::type)
                               .field("max_total_shows", &M::max_total_shows)
                               .field("vip_skip", &M::vip_skip)
                               .field("enable_shake", &M::enable_shake)
                               .field("click_anywhere", &M::click_anywhere)
                               .field("min_background_ms", &M::min_background_ms)
                               .field("items", &M::items)
                               .field("feature_rewards", &M::feature_rewards)
                               .build();
  return m;
}

const Mapping& HXAAdsInfoModel::mapping() {
  using M = HXAAdsInfoModel;
  static const Mapping m = MappingBuilder<M>("HXAAdsInfoModel")
                               .field("id", &M::id)
                               .field("code", &M::code)
                               .field("name", &M::name)
                               .field("domain", &M::domain)
                               .field("ad_type", &M::ad_type)
                               .field("link", &M::link)
                               .field("types", &M::types)
                               .field("feature_rewards_summary", &M::feature_rewards_summary)
                               .field("created_at", &M::created_at)
                               .field("updated_at", &M::updated_at)
                               .build();
  return m;
}

std::shared_ptr<HXAAdsTypeModel> HXAAdsInfoModel::adType(const std::string& key) const {
  // An empty key or an absent types list gives null without searching.
  if (key.empty() || !types) return nullptr;
  // The scan returns the first match. Null entries and types with no type string are skipped, and
  // if two types share a key only the earlier one is ever returned.
  for (const auto& t : *types)
    if (t && t->type && *t->type == key) return t;
  return nullptr;
}

// Registers the info, type and item models with the model layer, in that order.
void registerAdsModelClasses() {
  vexo::models::registerModelClass<HXAAdsInfoModel>();
  vexo::models::registerModelClass<HXAAdsTypeModel>();
  vexo::models::registerModelClass<HXAAdsItemModel>();
}
