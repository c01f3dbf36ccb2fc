#include "vexo/config/HXAAppConfigStore.h"

#include <atomic>
#include <mutex>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"

using plat::Json;
using plat::store::ObjectStore;

namespace {

// The held row. Writers (one at a time) build a new row and swap it in; readers copy the
// pointer and keep reading their own snapshot. The row is read again once the store has taken
// in another database file (a restored backup), so the row held from the old file is never
// written over the new one.
struct ConfigState {
  std::mutex writeMu;
  std::mutex mu;
  std::shared_ptr<const HXAAppModel> model;
  std::atomic<std::uint64_t> generation{0};  // the store's file the row was read from
  bool heldIsStored = false;                  // the held row is what the file holds (under writeMu)

  std::shared_ptr<const HXAAppModel> get() {
    std::lock_guard lock(mu);
    return model;
  }
  void put(std::shared_ptr<const HXAAppModel> m) {
    std::lock_guard lock(mu);
    model = std::move(m);
  }
};

ConfigState& state() { return plat::Context::current().state<ConfigState>(); }

const char* const kObjectKeys[] = {"payload",          "urls",          "cache_rules",          "share_config",
                                   "reward",           "upgrade_popup", "rate_limit_popup",     "play_limit_popup",
                                   "download_limit_popup", "popup_notices", "chat_greetings"};

// Saves a row and holds a fresh read of it (the written row itself when the read fails).
bool saveLocked(ConfigState& s, const std::shared_ptr<HXAAppModel>& row) {
  auto& store = ObjectStore::shared();
  if (!store.saveOrUpdate(*row)) {
    plat::log("❌ 配置保存失败: " + store.lastError());
    s.put(row);
    s.heldIsStored = false;
    return false;
  }
  auto rows = store.findAs<HXAAppModel>();
  if (rows && !rows->empty()) s.put(rows->front());
  else s.put(row);
  s.heldIsStored = true;
  return true;
}

void loadLocked(ConfigState& s) {
  s.generation = ObjectStore::shared().generation();
  auto rows = ObjectStore::shared().findAs<HXAAppModel>();
  if (!rows) {
    // The database failed: nothing is written over a row that may well exist.
    plat::log("❌ 配置读取失败: " + ObjectStore::shared().lastError());
    if (!s.get()) s.put(HXAAppModel::fromDictionary(HXAAppModel::defaultConfig()));
    s.heldIsStored = false;
    return;
  }
  if (!rows->empty()) {
    s.put(rows->front());
    s.heldIsStored = true;
    return;
  }
  saveLocked(s, HXAAppModel::fromDictionary(HXAAppModel::defaultConfig()));
}

// Every field of the two rows holds the same value (rows of records never count as the same).
bool sameFields(const HXAAppModel& a, const HXAAppModel& b) {
  for (const auto& field : HXAAppModel::storeSchema().fields) {
    const auto x = field.get(a), y = field.get(b);
    if (std::holds_alternative<std::vector<plat::store::RecordPtr>>(x) || x != y) return false;
  }
  return true;
}

std::shared_ptr<const HXAAppModel> current(ConfigState& s) {
  const auto generation = ObjectStore::shared().generation();
  if (auto m = s.get(); m && s.generation == generation) return m;
  std::lock_guard lock(s.writeMu);
  if (!s.get() || s.generation != generation) loadLocked(s);
  return s.get();
}

}  // namespace

void HXAAppConfigStore::setUp() {
  auto& s = state();
  std::lock_guard lock(s.writeMu);
  loadLocked(s);
}

bool HXAAppConfigStore::save() {
  auto& s = state();
  auto held = current(s);
  std::lock_guard lock(s.writeMu);
  return saveLocked(s, std::make_shared<HXAAppModel>(*held));
}

void HXAAppConfigStore::deleteAllRows() {
  auto& s = state();
  std::lock_guard lock(s.writeMu);
  ObjectStore::shared().deleteAll(HXAAppModel::storeSchema());
  s.put(nullptr);
}

bool HXAAppConfigStore::carryAcross(const std::function<bool()>& swap) {
  auto& s = state();
  std::lock_guard lock(s.writeMu);
  auto& store = ObjectStore::shared();
  auto held = s.get();
  if (held && s.generation != store.generation()) held = nullptr;  // read from an earlier file
  if (!swap()) return false;
  if (!held) return true;
  s.generation = store.generation();
  if (!saveLocked(s, std::make_shared<HXAAppModel>(*held))) plat::log("❌ 配置未能写入新数据库，仍使用内存中的配置");
  return true;
}

std::shared_ptr<const HXAAppModel> HXAAppConfigStore::model() { return current(state()); }

Json HXAAppConfigStore::getConfig(const std::string& key) {
  auto row = current(state());
  for (const char* k : kObjectKeys) {
    if (key != k) continue;
    auto value = HXAAppModel::storeSchema().field(key + "_json")->get(*row);
    auto* text = std::get_if<std::string>(&value);
    return HXAAppModel::parseJsonString(text ? std::optional<std::string>(*text) : std::nullopt);
  }
  if (!HXAAppModel::isField(key)) throw HXAConfigKeyError("获取App配置项错误", plat::str::fmt("键（%@）错误", key));
  Json form = row->dictionaryForm();
  if (auto it = form.find(key); it != form.end()) return *it;
  // A known field without a value still answers one.
  if (key == "play_error_msg") return "播放错误了";
  Json defaults = HXAAppModel::defaultConfig();
  if (auto it = defaults.find(key); it != defaults.end()) return *it;
  return "";
}

void HXAAppConfigStore::setConfigWithKey(const std::string& key, const Json& value) {
  if (!HXAAppModel::isField(key)) throw HXAConfigKeyError("设置App配置项错误", "键（key）错误");
  setFields({{key, value}});
}

void HXAAppConfigStore::setFields(const std::map<std::string, Json>& values) {
  auto& s = state();
  auto held = current(s);
  std::lock_guard lock(s.writeMu);
  auto base = s.get() ? s.get() : held;
  auto row = std::make_shared<HXAAppModel>(*base);
  for (const auto& [key, value] : values) {
    if (!row->setValueForField(key, value))
      plat::log(plat::str::fmt("⚠️ 配置项 %@ 的值无法使用，保留原值", key));
  }
  // The same values again (the stored bootstrap document applied at every launch) leave the
  // stored row as it is: no write, no sync to the disk.
  if (s.heldIsStored && sameFields(*base, *row)) return;
  saveLocked(s, row);
}
