// The app's language tables: the four tables hold the same keys with the same format
// placeholders, and every localisation key that the app's code uses is in them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "plat/json.h"

namespace {

namespace fs = std::filesystem;

// Source tree root, from the VEXO_SOURCE_DIR macro set at compile time; tables sit under resources
// and code under the folders below.
const fs::path kSourceDir = VEXO_SOURCE_DIR;
// Base comes first: the tests treat the first table as the reference for keys and namespaces.
const char* const kTables[] = {"Base", "zh-Hans", "zh-Hant", "en"};
// Folders that hold the app's code (the platform layer and the stand-in service show no text).
const char* const kCodeFolders[] = {"core", "data", "playback", "browse", "account", "ads"};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> loadTable(const std::string& language) {
  fs::path p = kSourceDir / "resources" / (language + ".lproj") / "Localizable.json";
  // Parsing with exceptions off turns bad JSON into a discarded value, reported below instead of
  // throwing.
  auto j = plat::Json::parse(readFile(p), nullptr, false);
  std::map<std::string, std::string> table;
  if (j.is_discarded() || !j.is_object()) {
    ADD_FAILURE() << p << " is not a JSON object";
    return table;
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    // A non-string or empty value is reported and skipped, so one bad entry does not hide problems
    // in the rest.
    if (!it.value().is_string() || it.value().get<std::string>().empty()) {
      ADD_FAILURE() << language << ": " << it.key() << " has no text";
      continue;
    }
    table[it.key()] = it.value().get<std::string>();
  }
  return table;
}

std::vector<std::string> placeholders(const std::string& text) {
  // Finds format specifiers, including %%, in order. Lists are compared whole, so "%@ of %ld"
  // against "%ld of %@" fails even though both hold the same two.
  static const std::regex re(R"(%(@|ld|d|lu|llu|02ld|\.\d+f|%))");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  return out;
}

struct KeyUse {
  std::string key;
  std::string where;
};

// Keys the code looks up: every literal handed to a lookup, and every literal that has the
// shape of a key in one of the tables' namespaces (keys kept in tables of titles).
std::vector<KeyUse> keysUsedInCode(const std::set<std::string>& namespaces) {
  static const std::regex lookup(R"((?:localizedStringForKey|HXALocalized)\s*\(\s*"([^"]*)\")");
  // Matches a quoted lowercase dotted literal: for "player.title", group 1 is "player" and group 2
  // is ".title". The whole match keeps its quotes.
  static const std::regex shaped(R"re("([a-z][a-z0-9_]*)((?:\.[a-z0-9_]+)+)")re");
  // Last segments that name file types, so a path like "cover.png" is not taken for a key even
  // when "cover" is a namespace.
  static const std::set<std::string> fileTypes = {"json", "png", "svg", "jpg", "gif", "db",   "sqlite", "mp3",
                                                  "mp4",  "m3u8", "txt", "log", "plist", "lproj", "html", "movpkg"};
  std::vector<KeyUse> uses;
  for (const char* folder : kCodeFolders) {
    fs::path dir = kSourceDir / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      auto ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".cc" && ext != ".hpp")) continue;
      std::string text = readFile(e.path());
      std::string where = fs::relative(e.path(), kSourceDir).string();
      for (auto it = std::sregex_iterator(text.begin(), text.end(), lookup); it != std::sregex_iterator(); ++it) {
        uses.push_back({(*it)[1].str(), where});
      }
      for (auto it = std::sregex_iterator(text.begin(), text.end(), shaped); it != std::sregex_iterator(); ++it) {
        std::string rest = (*it)[2].str();
        std::string last = rest.substr(rest.rfind('.') + 1);
        // Kept only when the first segment is a namespace of the base table and the last segment,
        // after the final dot, is not a file type.
        if (namespaces.count((*it)[1].str()) && !fileTypes.count(last)) uses.push_back({(*it)[0].str(), where});
      }
    }
  }
  for (auto& u : uses) {
    // Shaped matches still carry their quotes; lookup captures do not and start with no quote, so
    // they pass unchanged.
    if (u.key.size() >= 2 && u.key.front() == '"') u.key = u.key.substr(1, u.key.size() - 2);
  }
  return uses;
}

TEST(LocalizationTables, AllTablesHoldTheSameKeysAndPlaceholders) {
  auto base = loadTable("Base");
  ASSERT_FALSE(base.empty());
  for (const char* language : kTables) {
    auto table = loadTable(language);
    for (const auto& [key, text] : base) {
      auto it = table.find(key);
      if (it == table.end()) {
        ADD_FAILURE() << language << " lacks " << key;
        continue;
      }
      EXPECT_EQ(placeholders(it->second), placeholders(text)) << language << ": " << key;
    }
    // The reverse pass catches keys present in a translation but absent from base.
    for (const auto& [key, text] : table) {
      EXPECT_TRUE(base.count(key)) << language << " has " << key << ", which the base table lacks";
    }
  }
}

TEST(LocalizationTables, EveryKeyUsedInCodeIsInEveryTable) {
  std::vector<std::map<std::string, std::string>> tables;
  std::set<std::string> namespaces;
  for (const char* language : kTables) tables.push_back(loadTable(language));
  // A key's namespace is the text before its first dot; a key without a dot is its own namespace.
  for (const auto& [key, text] : tables[0]) namespaces.insert(key.substr(0, key.find('.')));
  auto uses = keysUsedInCode(namespaces);
  EXPECT_FALSE(uses.empty()) << "no localisation key found in the code";
  for (const auto& use : uses) {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      EXPECT_TRUE(tables[i].count(use.key)) << use.where << " uses \"" << use.key << "\", missing from " << kTables[i];
    }
  }
}

}  // namespace
