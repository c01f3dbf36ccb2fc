/*
 * Converts the service's kept state to and from JSON, hashes and checks passwords, and reads and
 * writes that state as one file in a folder. stateToJson writes every field of ServiceState, and
 * stateFromJson reads them back, checking the format tag, the version, each member's type and the
 * links between sessions and users. stateFromJson throws std::runtime_error at the first thing
 * that does not fit, through refuse. StateFolder::load catches that, renames the file aside and
 * reports it. StateFolder::save writes a temporary file, syncs it, renames it over state.json and
 * then syncs the folder.
 */
#include "service_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plat/json.h"
#include "service/codecs.h"

namespace vexo::service {

using plat::Json;

namespace {

// stateFromJson refuses a file whose "format" or "version" member differs from these, before it
// reads anything else.
constexpr const char* kFormat = "vexo-service-state";
constexpr int kVersion = 1;
// Used only for new hashes: passwordMatches reads the count from the stored hash, so hashes made
// with another count still verify.
constexpr int kHashIterations = 10000;

// Every validation failure goes through here as std::runtime_error; StateFolder::load catches it
// and sets the file aside.
[[noreturn]] void refuse(const std::string& what) { throw std::runtime_error(what); }

// The typed readers below call this first, so an absent member and a member of the wrong type both
// fail with a message naming the member.
const Json& member(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) refuse(std::string("\"") + name + "\" is missing");
  return *it;
}

std::string textMember(const Json& object, const char* name) {
  const Json& v = member(object, name);
  if (!v.is_string()) refuse(std::string("\"") + name + "\" is not a text");
  return v.get<std::string>();
}

std::int64_t integerMember(const Json& object, const char* name) {
  const Json& v = member(object, name);
  if (!v.is_number_integer()) refuse(std::string("\"") + name + "\" is not an integer");
  return v.get<std::int64_t>();
}

const Json& objectMember(const Json& object, const char* name) {
  const Json& v = member(object, name);
  if (!v.is_object()) refuse(std::string("\"") + name + "\" is not an object");
  return v;
}

const Json& arrayMember(const Json& object, const char* name) {
  const Json& v = member(object, name);
  if (!v.is_array()) refuse(std::string("\"") + name + "\" is not an array");
  return v;
}

// Keys are user ids taken as they stand; a single non-integer count refuses the whole file.
std::map<std::string, int> countersFrom(const Json& object) {
  std::map<std::string, int> out;
  for (const auto& [user, count] : object.items()) {
    if (!count.is_number_integer()) refuse("a counter is not an integer");
    out[user] = count.get<int>();
  }
  return out;
}

// Every member is required; the profile is kept as whatever object the file holds.
User userFrom(const Json& u) {
  if (!u.is_object()) refuse("a user is not an object");
  User user;
  user.id = textMember(u, "id");
  user.account = textMember(u, "account");
  user.passwordHash = textMember(u, "password_hash");
  const Json& guest = member(u, "guest");
  if (!guest.is_boolean()) refuse("\"guest\" is not a boolean");
  user.guest = guest.get<bool>();
  user.profile = objectMember(u, "profile");
  for (const auto& s : arrayMember(u, "subscriptions")) {
    if (!s.is_string()) refuse("a subscription is not a text");
    user.subscriptions.push_back(s.get<std::string>());
  }
  for (const auto& f : arrayMember(u, "favorites")) {
    if (!f.is_object()) refuse("a favourite is not an object");
    // Each favourite is a pair of album id and chapter index, the same pair the favourite
    // endpoints compare.
    user.favorites.emplace_back(textMember(f, "album_id"), integerMember(f, "chapter_idx"));
  }
  return user;
}

// A compact UTC stamp in the form yyyymmddThhmmssZ; it makes the name of a refused file unique per
// second and sorts by time.
std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// errno must be read before any later call can change it, which is why save copies this text
// before closing the descriptor.
std::string errnoText() { return std::strerror(errno); }

}  // namespace

// Sixteen random salt bytes per call, so the same password hashed twice gives different texts.
std::string hashPassword(const std::string& password) {
  const std::string salt = codec::randomBytes(16);
  return "pbkdf2-sha256$" + std::to_string(kHashIterations) + "$" + codec::toHex(salt) + "$" +
         codec::toHex(codec::pbkdf2Sha256(password, salt, kHashIterations));
}

// Anything but four '$'-separated fields with the expected tag, a count that does not parse or is
// below 1, or a salt that is not hex gives false instead of throwing.
bool passwordMatches(const User& user, const std::string& password) {
  std::vector<std::string> parts;
  std::istringstream in(user.passwordHash);
  for (std::string part; std::getline(in, part, '$');) parts.push_back(part);
  if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
  const auto salt = codec::fromHex(parts[2]);
  int iterations = 0;
  try {
    iterations = std::stoi(parts[1]);
  } catch (const std::exception&) {
    return false;
  }
  if (!salt || iterations < 1) return false;
  // The derived key is compared as hex text against the stored fourth field.
  return codec::toHex(codec::pbkdf2Sha256(password, *salt, iterations)) == parts[3];
}

// A profile that is not an object is written as an empty object, because userFrom refuses anything
// else on reading.
Json stateToJson(const ServiceState& s) {
  Json users = Json::array();
  for (const auto& [id, u] : s.users) {
    Json favorites = Json::array();
    for (const auto& [album, chapter] : u.favorites) favorites.push_back({{"album_id", album}, {"chapter_idx", chapter}});
    users.push_back({{"id", u.id},
                     {"account", u.account},
                     {"password_hash", u.passwordHash},
                     {"guest", u.guest},
                     {"profile", u.profile.is_object() ? u.profile : Json::object()},
                     {"subscriptions", u.subscriptions},
                     {"favorites", favorites}});
  }
  Json backups = Json::object();
  for (const auto& [id, b] : s.backups)
    backups[id] = {{"user", b.user}, {"database", b.database}, {"size", b.size}, {"timestamp", b.timestamp}};
  // The payload key is kept as hex; stateFromJson requires it to decode to exactly 32 bytes.
  return {{"format", kFormat},
          {"version", kVersion},
          {"keys", {{"rsa_private_key", s.rsaPrivatePem}, {"payload_key", codec::toHex(s.payloadKey)}}},
          {"users", users},
          {"tokens", s.tokens},
          {"backups", backups},
          {"plays", s.plays},
          {"downloads", s.downloads},
          {"next_user", s.nextUser},
          {"next_backup", s.nextBackup}};
}

// Builds a local ServiceState and returns it only when every check passes, so a caller never gets
// a half-read state.
ServiceState stateFromJson(const Json& j) {
  if (!j.is_object()) refuse("not a JSON object");
  // A missing member compares unequal to the tag and is refused the same way as a wrong one.
  if (j.value("format", Json()) != kFormat) refuse("not a state file of vexo-service");
  if (j.value("version", Json()) != kVersion) refuse("state version " + j.value("version", Json()).dump() + " is not " + std::to_string(kVersion));
  ServiceState s;
  const Json& keys = objectMember(j, "keys");
  s.rsaPrivatePem = textMember(keys, "rsa_private_key");
  // The private key must load now; restoreLocked later loads it again without checking.
  if (!codec::RsaKeyPair::fromPrivatePem(s.rsaPrivatePem)) refuse("the RSA key does not load");
  const auto payload = codec::fromHex(textMember(keys, "payload_key"));
  if (!payload || payload->size() != 32) refuse("the payload key is not 32 bytes");
  s.payloadKey = *payload;
  for (const auto& u : arrayMember(j, "users")) {
    User user = userFrom(u);
    const std::string id = user.id;
    // Users are read before sessions, so the session check below can find them; a repeated id
    // refuses the file.
    if (!s.users.emplace(id, std::move(user)).second) refuse("user " + id + " appears twice");
  }
  for (const auto& [token, user] : objectMember(j, "tokens").items()) {
    // Each session must name a user read above; a token for an unknown id refuses the whole file.
    if (!user.is_string() || !s.users.count(user.get<std::string>())) refuse("a session names no known user");
    s.tokens[token] = user.get<std::string>();
  }
  for (const auto& [id, b] : objectMember(j, "backups").items()) {
    if (!b.is_object()) refuse("a backup is not an object");
    const Json& timestamp = member(b, "timestamp");
    if (!timestamp.is_number()) refuse("a backup's \"timestamp\" is not a number");
    // Any JSON number is accepted as the timestamp and read as a double.
    s.backups[id] = Backup{textMember(b, "user"), textMember(b, "database"), integerMember(b, "size"), timestamp.get<double>()};
  }
  s.plays = countersFrom(objectMember(j, "plays"));
  s.downloads = countersFrom(objectMember(j, "downloads"));
  s.nextUser = static_cast<int>(integerMember(j, "next_user"));
  s.nextBackup = static_cast<int>(integerMember(j, "next_backup"));
  return s;
}

// The file is always named state.json inside the given folder.
StateFolder::StateFolder(std::filesystem::path dir) : dir_(std::move(dir)), file_(dir_ / "state.json") {}

// With no file, or one that cannot be opened, the result holds neither state nor message;
// create_directories throws when the folder cannot be made.
StateFolder::Loaded StateFolder::load() const {
  std::filesystem::create_directories(dir_);
  Loaded loaded;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return loaded;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  try {
    loaded.state = stateFromJson(Json::parse(text.str()));
  } catch (const std::exception& e) {
    // Refused whole: the file goes aside untouched, so nothing of it is lost or half used.
    const std::filesystem::path aside = file_.string() + ".refused-" + utcStamp();
    std::error_code ec;
    // The error_code form of rename does not throw; a failed move is reported in the message
    // instead.
    std::filesystem::rename(file_, aside, ec);
    loaded.message = "the state file " + file_.string() + " cannot be used (" + e.what() + "); " +
                     (ec ? "it could not be moved aside (" + ec.message() + ")" : "moved it aside to " + aside.string()) +
                     "; starting with an empty state";
  }
  return loaded;
}

void StateFolder::save(const ServiceState& state) const {
  const std::string text = stateToJson(state).dump() + "\n";
  const std::filesystem::path temp = file_.string() + ".tmp";
  // 0600 leaves the file to its owner; O_TRUNC discards what an earlier interrupted save left in
  // the temporary file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) refuse("cannot write " + temp.string() + ": " + errnoText());
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is treated as a failure too, so the loop cannot spin without progress.
    if (n <= 0) {
      const std::string why = errnoText();
      ::close(fd);
      refuse("cannot write " + temp.string() + ": " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the rename, so the renamed file is never empty or partial
  // after a crash.
  if (::fsync(fd) != 0 || ::close(fd) != 0) refuse("cannot write " + temp.string() + ": " + errnoText());
  std::error_code ec;
  // The rename replaces state.json in one step, so a reader sees either the old whole file or the
  // new one.
  std::filesystem::rename(temp, file_, ec);
  if (ec) refuse("cannot replace " + file_.string() + ": " + ec.message());
  // The rename itself reaches the disk with the folder's entry.
  const int dirFd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened here is passed over: the new file is already in place.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace vexo::service
