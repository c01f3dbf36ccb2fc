#include "vexo/db/HXADatabaseManager.h"

#include <cstdio>
#include <system_error>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/store/object_store.h"

using plat::store::ObjectStore;

HXADatabaseManager::Ptr HXADatabaseManager::sharedManager() {
  return plat::Context::current().shared<HXADatabaseManager>();
}

HXADatabaseManager::Ptr HXADatabaseManager::create() {
  auto m = std::make_shared<HXADatabaseManager>();
  m->migrationMode = 1;
  return m;
}

void HXADatabaseManager::initializeDatabase() { ObjectStore::shared().setDatabaseName(kDatabaseName); }

std::int64_t HXADatabaseManager::getCurrentDatabaseVersion() {
  auto& prefs = plat::Context::current().preferences();
  return prefs.has(kVersionKey) ? prefs.integerForKey(kVersionKey) : 1;
}

void HXADatabaseManager::saveDatabaseVersion(std::int64_t version) {
  auto& prefs = plat::Context::current().preferences();
  prefs.setInteger(kVersionKey, version);
  prefs.synchronize();
}

void HXADatabaseManager::checkAndMigrateDatabase() {
  const auto version = getCurrentDatabaseVersion();
  if (version >= kCurrentVersion) return;
  if (migrationMode == 1) {
    performDestructiveMigration();
  } else if (!performStepwiseMigration(version)) {
    return;  // the copy is back in place; the next launch tries again
  }
  saveDatabaseVersion(kCurrentVersion);
}

bool HXADatabaseManager::performStepwiseMigration(std::int64_t fromVersion) {
  bool hasFile = findDatabaseFile().has_value();
  if (hasFile && !backupDatabase()) return false;  // no step runs without a way back
  try {
    for (std::int64_t v = fromVersion + 1; v <= kCurrentVersion; ++v) {
      auto it = steps_.find(v);
      if (it != steps_.end() && it->second) it->second();
    }
  } catch (const std::exception&) {
    if (hasFile) restoreDatabase();
    return false;
  }
  return true;
}

void HXADatabaseManager::logMigration(const std::string& type, std::int64_t fromVersion, std::int64_t toVersion) {
  auto& ctx = plat::Context::current();
  auto& prefs = ctx.preferences();
  plat::Json logs = prefs.arrayForKey(kMigrationLogsKey).value_or(plat::Json::array());
  logs.push_back({{"type", type},
                  {"from_version", fromVersion},
                  {"to_version", toVersion},
                  {"timestamp", ctx.clock().wallMs() / 1000},
                  {"device", ctx.profile().model},
                  {"os_version", ctx.profile().systemVersion}});
  prefs.setObject(kMigrationLogsKey, logs);
  prefs.synchronize();
}

void HXADatabaseManager::performDestructiveMigration() {
  auto& store = ObjectStore::shared();
  store.close();
  if (auto file = findDatabaseFile()) {
    std::error_code ec;
    std::filesystem::remove(*file, ec);
  }
  store.setDatabaseName(kDatabaseName);
}

std::optional<std::filesystem::path> HXADatabaseManager::findDatabaseFile() {
  const auto& documents = plat::Context::current().sandbox().documents();
  for (const char* ext : {".db", ".sqlite", ".sqlite3", ""}) {
    auto path = documents / (std::string(kDatabaseName) + ext);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
  }
  return std::nullopt;
}

std::string HXADatabaseManager::formatFileSize(std::uint64_t n) {
  char buf[64];
  if (n <= 1023) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  else if (n <= 1'048'575) std::snprintf(buf, sizeof buf, "%.2f KB", static_cast<double>(n) / 1024.0);
  else if (n >= 1'073'741'824) std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(n) / 1073741824.0);
  else std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(n) / 1048576.0);
  return buf;
}

std::string HXADatabaseManager::getDatabaseFileSize() {
  auto file = findDatabaseFile();
  if (!file) return "0 KB";
  std::error_code ec;
  auto size = std::filesystem::file_size(*file, ec);
  if (ec) return "未知";
  return formatFileSize(size);
}

bool HXADatabaseManager::backupDatabase() {
  auto file = findDatabaseFile();
  if (!file) return false;
  std::error_code ec;
  std::filesystem::copy_file(*file, file->string() + ".backup", std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

bool HXADatabaseManager::restoreDatabase() {
  auto file = findDatabaseFile().value_or(plat::Context::current().sandbox().documents() /
                                          (std::string(kDatabaseName) + ".db"));
  std::filesystem::path backup = file.string() + ".backup";
  std::error_code ec;
  if (!std::filesystem::exists(backup, ec)) return false;
  ObjectStore::shared().close();
  std::filesystem::remove(file, ec);
  if (!std::filesystem::copy_file(backup, file, ec) || ec) return false;
  ObjectStore::shared().setDatabaseName(kDatabaseName);
  return true;
}
