#pragma once
// What the stand-in service keeps of its accounts, and the folder that keeps it across restarts.
//
// The accounts (users with hashed passwords, their profiles, subscriptions and favourites), the
// live sessions, the backups, the play and download counters and the keys (the RSA pair of the
// bootstrap envelope and the payload key) make one ServiceState. With a state folder the
// service writes it to "state.json" after every change, through a temporary file and a rename,
// so a reader only ever sees a whole file. At start a file that is not JSON, not a state of
// this service or not consistent is refused whole: it is renamed aside and the service starts
// from the catalogue, with a message saying where the file went.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plat/json.h"

namespace vexo::service {

struct User {
  std::string id;
  std::string account;
  std::string passwordHash;  // see hashPassword
  bool guest = false;
  plat::Json profile = plat::Json::object();
  std::vector<std::string> subscriptions;
  std::vector<std::pair<std::string, std::int64_t>> favorites;
};

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" with a fresh random salt.
std::string hashPassword(const std::string& password);
bool passwordMatches(const User& user, const std::string& password);

struct Backup {
  std::string user;
  std::string database;  // base64, as uploaded
  std::int64_t size = 0;
  double timestamp = 0;
};

struct ServiceState {
  std::string rsaPrivatePem;  // PKCS#8
  std::string payloadKey;     // 32 bytes
  std::map<std::string, User> users;          // id → user
  std::map<std::string, std::string> tokens;  // token → user id
  std::map<std::string, Backup> backups;      // backup id → backup
  std::map<std::string, int> plays, downloads;  // user id → grants
  int nextUser = 1000;
  int nextBackup = 1;
};

plat::Json stateToJson(const ServiceState& state);
// Throws std::runtime_error naming what does not fit; nothing is taken from a state that fails.
ServiceState stateFromJson(const plat::Json& json);

class StateFolder {
 public:
  explicit StateFolder(std::filesystem::path dir);
  const std::filesystem::path& file() const { return file_; }

  struct Loaded {
    std::optional<ServiceState> state;  // none: no file, or one refused
    std::string message;                // set when a file was refused and set aside
  };
  // Creates the folder when missing. Throws when it cannot be created.
  Loaded load() const;
  // Writes the whole state atomically. Throws std::runtime_error when it cannot.
  void save(const ServiceState& state) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

}  // namespace vexo::service
