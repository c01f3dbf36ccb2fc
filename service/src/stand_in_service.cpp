#include "service/stand_in_service.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "plat/json.h"
#include "service/codecs.h"
#include "service_state.h"

#ifndef VEXO_SERVICE_DATA_DIR
// When the build names no data folder, loadCatalogue looks for demo_catalogue.json in the working
// directory.
#define VEXO_SERVICE_DATA_DIR "."
#endif

namespace vexo::service {

using plat::Json;
namespace codec = vexo::service::codec;

namespace {

// Mirror i answers at this path plus "/1.1.1.json" and is logged as "mirror<i + 1>"; appSettings
// lists them in this order.
constexpr const char* kMirrorPaths[5] = {"/m1/qzrwm", "/m2/qzrwm", "/m3/qzrwm", "/b1", "/b2"};
// Search results and category pages hold this many albums per page.
constexpr int kPageSize = 10;
// The update time of an album whose catalogue entry gives none.
constexpr std::int64_t kDefaultUpdatedAt = 1767225600;
// The categories the two rank lists pick from.
constexpr const char* kNovelCategory = "2";
// Category ids as catalogue text; the built-in novel list and the pingshu list filter albums by
// them.
constexpr const char* kStorytellingCategory = "1";
// A chapter's length when neither the control API nor the catalogue gives one.
constexpr double kAudioSeconds = 3.0;
// The generated video creatives' length, and the longest a test may ask for.
constexpr double kClipSeconds = 2.0;
// Upper bound the video_seconds control operation and Control::setVideoSeconds accept.
constexpr double kMaxClipSeconds = 600;

// A value sent as a number or a numeric text, as text.
std::string text(const Json& v) {
  // A whole-valued float loses its fraction: 12.0 gives "12" and 1.5 gives "1.5". Booleans become
  // "1" or "0"; null, arrays and objects give "".
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return std::to_string(static_cast<std::int64_t>(d));
    return v.dump();
  }
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  return "";
}

// The whole text must parse: "12" gives 12, while "12a", "" and a value too large for stoll all
// give the fallback.
std::int64_t integer(const Json& v, std::int64_t fallback = 0) {
  const std::string t = text(v);
  if (t.empty()) return fallback;
  try {
    std::size_t used = 0;
    const long long n = std::stoll(t, &used);
    return used == t.size() ? n : fallback;
  } catch (...) {
    return fallback;
  }
}

// True for a JSON true, for 1 and for the texts "1", "true" and "yes"; anything else is false.
bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  const std::string t = text(v);
  return t == "1" || t == "true" || t == "yes";
}

// A missing name, or params that are not an object, gives null, which text() turns into "".
Json param(const Json& params, const char* name) {
  if (!params.is_object()) return Json();
  auto it = params.find(name);
  return it == params.end() ? Json() : *it;
}

// An id as the catalogue holds it: a number when the text is all digits.
Json idValue(const std::string& id) {
  // Fewer than 18 digits keeps stoll from overflowing: "42" becomes the number 42, while "a7" and
  // "" stay text.
  if (!id.empty() && id.size() < 18 && std::all_of(id.begin(), id.end(), ::isdigit)) return std::stoll(id);
  return id;
}

// Keeps letters, digits and - _ . ~ and writes every other byte as %XX with upper-case hex, so a
// space becomes "%20"; used for the album id in granted addresses.
std::string percentEncode(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Checks every 10 ms, so a long fault delay ends soon after stop() sets stopping.
void sleepInterruptibly(int ms, const std::atomic<bool>& stopping) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A loopback port that was free a moment ago and has no listener now.
int reserveClosedPort() {
  // Binding to port 0 lets the kernel pick a free port; the socket is closed without listening, so
  // connecting to it is refused. When the socket or bind fails, the fixed value 9 is returned.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 9;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 9;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// A test CA and a server certificate for 127.0.0.1 and localhost signed by it, made in memory.
struct TestTls {
  // Deleters so unique_ptr frees OpenSSL objects with their own free functions.
  struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
  };
  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<X509, X509Free> cert;
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::string caPem;
};

// The context names issuer and subject, which values such as "hash" for the key identifier need; a
// value OpenSSL rejects throws.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Version value 2 makes an X.509 v3 certificate, valid from an hour ago for 30 days. With no
// issuer the certificate names itself as issuer, as a self-signed CA does; the caller owns the
// returned certificate.
X509* makeCert(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, long serial, const char* cn, bool ca) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1,
                             -1, 0);
  X509* iss = issuer ? issuer : x;
  X509_set_issuer_name(x, X509_get_subject_name(iss));
  if (ca) {
    addExtension(x, iss, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(x, iss, NID_subject_key_identifier, "hash");
  } else {
    addExtension(x, iss, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(x, iss, NID_ext_key_usage, "serverAuth");
    // The alternative names cover both host forms, so a client checking the host of the base
    // address accepts the certificate.
    addExtension(x, iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  if (X509_sign(x, signer, EVP_sha256()) <= 0) throw std::runtime_error("certificate signing failed");
  return x;
}

// New P-256 keys at every start; the CA key is dropped once it has signed, and only the CA
// certificate's PEM is kept, for clients to trust.
TestTls makeTestTls() {
  TestTls t;
  std::unique_ptr<EVP_PKEY, TestTls::KeyFree> caKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  t.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!caKey || !t.key) throw std::runtime_error("TLS key generation failed");
  std::unique_ptr<X509, TestTls::X509Free> ca(makeCert(caKey.get(), caKey.get(), nullptr, 1, "vexo stand-in test CA", true));
  t.cert.reset(makeCert(t.key.get(), caKey.get(), ca.get(), 2, "127.0.0.1", false));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, ca.get());
  char* data = nullptr;
  // The pointer refers to the BIO's own memory, so the text is copied before the BIO is freed.
  const long len = BIO_get_mem_data(bio, &data);
  t.caPem.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return t;
}

// 32-bit FNV-1a as decimal text. It depends only on its input, so colours, tones, demo lengths and
// fallback chapter ids are the same at every start.
std::string hashText(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return std::to_string(h);
}

// The default, 200 with an empty object, is what handlers return for a plain success.
struct Answer {
  int status = 200;
  Json body = Json::object();
};

Answer error(int status, const std::string& detail) { return Answer{status, Json{{"detail", detail}}}; }

// status is used only in Status mode and delayMs only in Slow mode.
struct Mirror {
  MirrorMode mode = MirrorMode::Ok;
  int status = 500;
  int delayMs = 11000;
};

// req refers to the request being served and is valid only while its handler runs.
struct Call {
  const httplib::Request& req;
  Json params;
  std::string user;  // empty: no valid token
  std::string token;
};

// The endpoints whose handling changes what a state folder keeps.
bool changesKeptState(const std::string& endpoint) {
  static const std::set<std::string> kChanging = {
      "guest",          "login",         "register",       "profile_update", "profile_extra",
      "profile_password", "logout",      "delete_account", "user_subscribe", "user_favorite",
      "play_token",     "download_token", "backup_upload"};
  return kChanging.count(endpoint) > 0;
}

}  // namespace

// Accepts the names used by --mirror and by the "mirror" control operation; any other name gives
// no value.
std::optional<MirrorMode> mirrorModeFromName(const std::string& name) {
  static const std::map<std::string, MirrorMode> kNames = {
      {"ok", MirrorMode::Ok},           {"refused", MirrorMode::Refused},         {"status", MirrorMode::Status},
      {"no_data", MirrorMode::NoData},  {"bad_base64", MirrorMode::BadBase64},    {"long_key_len", MirrorMode::LongKeyLen},
      {"short_block", MirrorMode::ShortBlock}, {"bad_key", MirrorMode::BadKey}, {"bad_padding", MirrorMode::BadPadding},
      {"not_utf8", MirrorMode::NotUtf8}, {"not_json", MirrorMode::NotJson},      {"array", MirrorMode::Array},
      {"slow", MirrorMode::Slow}};
  auto it = kNames.find(name);
  if (it == kNames.end()) return std::nullopt;
  return it->second;
}

// Holds everything the service serves and changes; apart from the video fields, the members below
// "mu" are read and written with mu held.
struct StandInService::Impl {
  explicit Impl(Options o) : opt(std::move(o)) {}

  Options opt;
  std::unique_ptr<httplib::Server> server;
  std::filesystem::path caFile;  // https: the test CA's certificate, written at start
  std::thread thread;
  std::atomic<bool> stopping{false};
  int port = 0;
  // Set by start when the fixed port could not be bound and portFallback chose another.
  bool portWasTaken = false;  // the fixed port was taken and a free one is used instead
  // A port with no listener; appSettings gives it to mirrors in Refused mode so connections to
  // them fail.
  int closedPort = 0;
  // The fingerprint salt used to decode the "dfp" cookie in the request log.
  std::string salt;
  std::shared_ptr<codec::RsaKeyPair> rsa;

  // Immutable after start.
  Json catalogue;
  // Listed catalogue albums in catalogue order, then the generated albums; lists, pages and search
  // walk this.
  std::vector<std::string> albumOrder;
  std::map<std::string, Json> albums;  // id text → album as the catalogue holds it
  std::map<std::string, Json> albumTexts;  // id text → texts answered instead of the catalogue's
  std::map<std::string, std::string> categoryNames, typeNames;
  // The ranked lists of the two rank APIs as the catalogue gives them: endpoint → list name →
  // album ids (an array) or any other value, sent as it is. Empty: the built-in lists.
  Json catalogueRankLists = Json::object();

  // With a state folder: where the accounts, sessions, counters, backups and keys are kept.
  std::optional<StateFolder> stateFolder;
  std::string stateMessage;  // set when the folder's file was refused and moved aside

  mutable std::mutex mu;
  std::string payloadKey;
  codec::PemForm pemForm = codec::PemForm::Spki;
  // Applied in order on every build of the document, so a later change to the same path wins.
  std::vector<std::pair<std::string, Json>> documentChanges;
  std::array<Mirror, 5> mirrors{};
  // At most one fault per endpoint name; setting another replaces it.
  std::map<std::string, Fault> faults;
  Limits limits;
  // Grants per user id, compared with the limits before each grant.
  std::map<std::string, int> plays, downloads;
  // Keyed by the full request path, such as "/dl/42/3".
  std::map<std::string, FileVariant> files;
  // No value makes /lookup answer zero results.
  std::optional<std::string> lookupVersion;
  std::string playFormat = "wav";
  // Chapter audio set through the control API: album id → (seconds, sample rate).
  std::map<std::string, std::pair<double, int>> chapterAudio;
  // Play addresses expired by the control API: every chapter's audio answers 403 until a new
  // "play_token" grant for that chapter ("<album>/<index>").
  bool playAddressesExpired = false;
  std::set<std::string> regrantedChapters;
  std::map<std::string, User> users;        // id → user
  std::map<std::string, std::string> tokens;  // token → user id
  std::map<std::string, Backup> backups;
  int nextUser = 1000;
  int nextBackup = 1;
  Json requestLog = Json::object();
  Json rankLists = Json::object();  // the lists in force (the catalogue's, or changed by control)
  Json filters = Json::object();  // what /api/filters answers; the catalogue's until replaced
  // The ad configuration that /api/ads answers when replaced through the control API (none:
  // the catalogue's), and per creative path a status or a delay.
  std::optional<Json> adsConfig;
  std::map<std::string, CreativeFault> creativeFaults;
  // The generated video creatives, made on first request and kept (again when their length
  // changes).
  std::mutex videoMu;
  double videoSeconds = kClipSeconds;
  std::string mp4Video;
  std::optional<HlsVideo> hlsVideo;
  Json feedbackTypes = Json::array();  // what /api/feedback/types lists; the catalogue's until replaced

  // Always the loopback address with the bound port, which is 0 before start.
  std::string base() const { return (opt.https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port); }

  // ---- kept state -----------------------------------------------------------------------

  ServiceState snapshotLocked() const {
    // rsa must already be set; every caller holds mu or runs during start before the server
    // thread.
    ServiceState s;
    s.rsaPrivatePem = rsa->privatePem();
    s.payloadKey = payloadKey;
    s.users = users;
    s.tokens = tokens;
    s.backups = backups;
    s.plays = plays;
    s.downloads = downloads;
    s.nextUser = nextUser;
    s.nextBackup = nextBackup;
    return s;
  }

  // stateFromJson has already checked that this PEM loads.
  void restoreLocked(ServiceState s) {
    rsa = codec::RsaKeyPair::fromPrivatePem(s.rsaPrivatePem);
    payloadKey = std::move(s.payloadKey);
    users = std::move(s.users);
    tokens = std::move(s.tokens);
    backups = std::move(s.backups);
    plays = std::move(s.plays);
    downloads = std::move(s.downloads);
    nextUser = s.nextUser;
    nextBackup = s.nextBackup;
  }

  // Writes the kept state when there is a state folder. A failed write is reported and the
  // service goes on from memory; the file keeps the last whole state.
  void persistLocked() {
    // Without a state folder nothing is written and the state lives only in memory.
    if (!stateFolder) return;
    try {
      stateFolder->save(snapshotLocked());
    } catch (const std::exception& e) {
      std::cerr << "vexo-service: " << e.what() << std::endl;
    }
  }

  // The keys and the accounts at start: from the state folder when it holds a usable state,
  // else new keys and the catalogue's accounts (then written to the folder at once).
  void loadKeptState() {
    // With a usable file, resetState first sets every runtime setting to its default, then
    // restoreLocked replaces the catalogue's accounts with the file's.
    if (!opt.stateDir.empty()) {
      stateFolder.emplace(opt.stateDir);
      auto loaded = stateFolder->load();
      stateMessage = loaded.message;
      if (loaded.state) {
        resetState();
        restoreLocked(std::move(*loaded.state));
        return;
      }
    }
    // No folder or no usable file: new keys and the catalogue's accounts, saved at once so the
    // next start with the same folder keeps these keys.
    rsa = codec::RsaKeyPair::generate(opt.rsaBits);
    payloadKey = codec::randomBytes(32);
    resetState();
    persistLocked();
  }

  // ---- catalogue ------------------------------------------------------------------------

  void loadCatalogue() {
    std::filesystem::path file = opt.catalogue;
    if (file.empty()) file = std::filesystem::path(VEXO_SERVICE_DATA_DIR) / "demo_catalogue.json";
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the catalogue " + file.string());
    // A parse error throws out of start, so the service never runs without a catalogue.
    catalogue = Json::parse(in);
    // Category and type ids map to the names albums are answered with.
    for (const auto& c : catalogue["filters"]["categories"]) {
      categoryNames[text(c["id"])] = text(c["name"]);
      for (const auto& t : c["types"]) typeNames[text(t["id"])] = text(t["name"]);
    }
    for (const auto& a : catalogue["albums"]) {
      // Unlisted albums answer by id (detail, chapters, play, download) but stay out of every list.
      if (!a.value("unlisted", false)) albumOrder.push_back(text(a["id"]));
      albums[text(a["id"])] = a;
    }
    const Json& gen = catalogue["generated_albums"];
    if (gen.is_object()) {
      // Albums numbered from first_id (default 2001): a count of 3 gives 2001, 2002 and 2003, with
      // status alternating 1 and 2 and updated_at stepping back a day in a cycle of three.
      const std::int64_t first = integer(gen["first_id"], 2001);
      for (std::int64_t i = 0; i < integer(gen["count"]); ++i) {
        const std::int64_t id = first + i;
        Json a = {{"id", id},
                  {"title", "生成专辑 " + std::to_string(id)},
                  {"author", "生成作者"},
                  {"teller", "生成讲述"},
                  {"cat", gen.value("cat", "1")},
                  {"type", gen.value("type", "11")},
                  {"status", 1 + i % 2},
                  {"cover_url", "/img/cover_" + std::to_string(id) + ".png"},
                  {"synopsis", "生成的专辑"},
                  {"description", "为订阅分页生成的专辑"},
                  {"chapters", gen.value("chapters", 5)},
                  {"play_count", i},
                  {"updated_at", kDefaultUpdatedAt - (i % 3) * 86400}};
        // Unlike rank-list albums, generated albums join albumOrder, so they appear in pages,
        // search and lists; resetState finds them by their title prefix for catalogue users whose
        // subscriptions are a text.
        albumOrder.push_back(std::to_string(id));
        albums[std::to_string(id)] = a;
      }
    }
    loadRankLists();
  }

  // "rank_lists": {"first_id": n, "<endpoint>": {"<list>": spec}}, spec being an array of
  // catalogue album ids, {"generated": n} for n albums of that list's own (numbered from
  // first_id on, lists taken in name order), or any other value, which the answer carries as it is.
  // An endpoint given as {"without_items": true} answers an object without "items".
  void loadRankLists() {
    const Json& spec = catalogue["rank_lists"];
    if (!spec.is_object()) return;
    // One counter runs across endpoints and lists: with first_id 5001, novel lists "a" of 2 and
    // "b" of 3 get 5001–5002 and 5003–5005, and pingshu lists continue from 5006.
    std::int64_t next = integer(spec.value("first_id", Json(5001)), 5001);
    for (const char* endpoint : {"rank_recommend_novel", "rank_recommend_pingshu"}) {
      auto e = spec.find(endpoint);
      if (e == spec.end() || !e->is_object()) continue;
      Json lists = Json::object();
      for (const auto& [name, list] : e->items()) {
        // The marker is copied through; rankAnswerLocked checks it.
        if (name == "without_items") {
          lists[name] = list;
        } else if (list.is_object() && list.contains("generated")) {
          Json ids = Json::array();
          const bool pingshu = std::string(endpoint) == "rank_recommend_pingshu";
          for (std::int64_t i = 0; i < integer(list["generated"]); ++i, ++next) {
            Json a = {{"id", next},
                      {"title", "榜单专辑 " + std::to_string(next)},
                      {"author", "榜单作者"},
                      {"teller", "榜单讲述"},
                      {"cat", pingshu ? kStorytellingCategory : kNovelCategory},
                      {"type", pingshu ? "21" : "11"},
                      {"status", 1 + i % 2},
                      {"cover_url", "/img/cover_" + std::to_string(next) + ".png"},
                      {"synopsis", "榜单生成的专辑"},
                      {"description", "为首页榜单分页生成的专辑"},
                      {"chapters", 5},
                      {"play_count", 0}};
            // Reachable by id (album page, chapters, play) but kept out of albumOrder, so the
            // category pages, search and the other lists stay as the catalogue's own albums.
            albums[std::to_string(next)] = a;
            ids.push_back(next);
          }
          lists[name] = ids;
        } else {
          lists[name] = list;
        }
      }
      catalogueRankLists[endpoint] = lists;
    }
    // The hot ranking's lists ("rank": {"day": value}) are sent exactly as given.
    if (auto hot = spec.find("rank"); hot != spec.end() && hot->is_object()) catalogueRankLists["rank"] = *hot;
  }

  // The answer of a rank API from the lists in force; none when the catalogue gives none.
  std::optional<Json> rankAnswerLocked(const std::string& endpoint) const {
    // No value when the lists in force have no entry for the endpoint; the handler then falls back
    // to its built-in lists.
    auto e = rankLists.find(endpoint);
    if (e == rankLists.end()) return std::nullopt;
    // An endpoint marked without_items answers an empty object.
    if (e->value("without_items", false)) return Json::object();
    Json items = Json::object();
    for (const auto& [name, list] : e->items()) {
      if (name == "without_items") continue;
      if (!list.is_array()) {
        items[name] = list;
        continue;
      }
      Json out = Json::array();
      for (const auto& id : list) {
        // Ids that name no album are left out silently.
        if (albums.count(text(id))) out.push_back(albumJson(text(id)));
      }
      items[name] = out;
    }
    return Json{{"items", items}};
  }

  // Sets every runtime setting back to the catalogue's and rebuilds the catalogue's users with
  // fresh password hashes. Keys, the id counters and the albums stay as they are.
  void resetState() {
    users.clear();
    tokens.clear();
    backups.clear();
    faults.clear();
    limits = {};
    plays.clear();
    downloads.clear();
    files.clear();
    documentChanges.clear();
    mirrors = {};
    pemForm = codec::PemForm::Spki;
    playFormat = "wav";
    chapterAudio.clear();
    albumTexts.clear();
    playAddressesExpired = false;
    regrantedChapters.clear();
    requestLog = Json::object();
    rankLists = catalogueRankLists;
    adsConfig.reset();
    creativeFaults.clear();
    // This takes videoMu while mu is held; the video functions take only videoMu, so the two locks
    // are always taken in this order.
    setVideoSeconds(kClipSeconds);
    filters = catalogue["filters"];
    feedbackTypes = catalogue["feedback_types"];
    const Json& lookup = catalogue["lookup"];
    // Without a lookup object, or with one lacking a version, the version is "1.0.0", so after a
    // reset /lookup always has a result.
    lookupVersion = lookup.is_object() ? std::optional<std::string>(lookup.value("version", "1.0.0")) : "1.0.0";
    for (const auto& u : catalogue["users"]) {
      User user;
      user.id = text(u["id"]);
      user.account = text(u["account"]);
      // The catalogue holds plain passwords; only their hashes are kept.
      user.passwordHash = hashPassword(text(u["password"]));
      user.profile = {{"id", user.id},
                      {"username", u.value("username", user.account)},
                      {"avatar", "/img/avatar_" + user.id + ".png"},
                      {"gender", u.value("gender", "") == "女" ? 2 : 1},
                      {"email", u.value("email", "")},
                      {"phone", u.value("phone", "")},
                      {"share_code", "SC" + user.id},
                      {"share_id", "share-" + user.id},
                      {"following_count", u.value("following_count", 0)},
                      {"followers_count", u.value("followers_count", 0)},
                      {"is_self", true}};
      // A text in place of a list subscribes the user to every generated album, found by title
      // prefix, in list order.
      if (u["subscriptions"].is_string()) {
        for (const auto& id : albumOrder) {
          if (albums[id].value("title", "").rfind("生成专辑", 0) == 0) user.subscriptions.push_back(id);
        }
      } else {
        for (const auto& id : u["subscriptions"]) user.subscriptions.push_back(text(id));
      }
      for (const auto& f : u["favorites"]) user.favorites.emplace_back(text(f["album_id"]), integer(f["chapter_idx"]));
      users[user.id] = user;
    }
  }

  // A profile as the API answers it: the avatar as an absolute address on this service.
  Json profileAnswer(Json profile) const {
    // A relative avatar such as "/img/avatar_1001.png" gets this service's base address in front;
    // absolute ones are left alone.
    auto avatar = profile.find("avatar");
    if (avatar != profile.end() && avatar->is_string() && avatar->get<std::string>().rfind("/", 0) == 0)
      *avatar = base() + avatar->get<std::string>();
    return profile;
  }

  // albums.at throws for an unknown id, so every caller checks the id first.
  Json albumJson(const std::string& id) const {
    const Json& a = albums.at(id);
    Json out = Json::object();
    out["id"] = a["id"];
    for (const char* k : {"title", "author", "teller", "synopsis", "description", "intro"}) {
      if (a.contains(k)) out[k] = a[k];
    }
    // Texts set through Control::setAlbumText replace the catalogue's for the same keys.
    if (auto texts = albumTexts.find(id); texts != albumTexts.end())
      for (const auto& [k, v] : texts->second.items()) out[k] = v;
    for (const char* k : {"cover_url", "cover"}) {
      // Cover paths are answered as absolute addresses on this service.
      if (a.contains(k)) out[k] = base() + text(a[k]);
    }
    // Category and type ids without a known name are answered as their ids in text.
    out["cat"] = categoryNames.count(text(a["cat"])) ? categoryNames.at(text(a["cat"])) : text(a["cat"]);
    out["type"] = typeNames.count(text(a["type"])) ? typeNames.at(text(a["type"])) : text(a["type"]);
    // The chapter count and status are answered as text.
    out["count"] = text(a["chapters"]);
    out["status"] = text(a["status"]);
    out["available"] = true;
    out["updated_at"] = updatedAt(id);
    return out;
  }

  // An album without "chapters" has 0.
  std::int64_t chapterCount(const std::string& id) const { return integer(albums.at(id)["chapters"]); }

  // The album's update time: the catalogue's "updated_at", else a fixed default.
  std::int64_t updatedAt(const std::string& id) const {
    const Json& a = albums.at(id);
    auto v = a.find("updated_at");
    return v != a.end() ? integer(*v, kDefaultUpdatedAt) : kDefaultUpdatedAt;
  }

  // A search's status filter: "1" ongoing, "0" anything else (the catalogue marks completed
  // albums 2), another value that status exactly, none everything.
  static bool statusMatches(const Json& album, const std::string& status) {
    if (status.empty()) return true;
    const std::string own = text(album["status"]);
    if (status == "0") return own != "1";
    return own == status;
  }

  // Sorts search hits by comma-separated keys ("updated_at", "count") with their orders
  // ("desc", "asc"; missing orders are "desc"), the first key first; ties keep catalogue order.
  // False (nothing done) when the keys are not all of these two.
  bool sortByKeys(std::vector<std::string>& hits, const std::string& sortBy, const std::string& sortOrder) const {
    if (sortBy.empty()) return false;
    // "updated_at,count" splits into two keys; a trailing comma adds an empty key, which the check
    // below rejects.
    auto split = [](const std::string& s) {
      std::vector<std::string> out;
      std::size_t start = 0;
      while (true) {
        const std::size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
      }
    };
    const auto keys = split(sortBy);
    const auto orders = sortOrder.empty() ? std::vector<std::string>{} : split(sortOrder);
    for (const auto& k : keys)
      if (k != "updated_at" && k != "count") return false;
    auto value = [&](const std::string& id, const std::string& key) {
      return key == "count" ? chapterCount(id) : updatedAt(id);
    };
    std::stable_sort(hits.begin(), hits.end(), [&](const std::string& a, const std::string& b) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::int64_t va = value(a, keys[i]), vb = value(b, keys[i]);
        if (va == vb) continue;
        // Missing orders are descending: sort_by "count,updated_at" with sort_order "asc" sorts by
        // count ascending, breaking ties by newest update first.
        const bool asc = i < orders.size() && orders[i] == "asc";
        return asc ? va < vb : va > vb;
      }
      return false;
    });
    return true;
  }

  // Length and sample rate of an album's generated chapters: what the control API set, else the
  // catalogue's "chapter_seconds" and "sample_rate", else 3 s at 22050 Hz.
  double chapterSeconds(const std::string& id) const {
    if (auto it = chapterAudio.find(id); it != chapterAudio.end()) return it->second.first;
    const Json& a = albums.at(id);
    auto v = a.find("chapter_seconds");
    // A chapter_seconds that is not a number is ignored.
    return v != a.end() && v->is_number() ? v->get<double>() : kAudioSeconds;
  }
  int sampleRate(const std::string& id) const {
    if (auto it = chapterAudio.find(id); it != chapterAudio.end()) return it->second.second;
    const Json& a = albums.at(id);
    auto v = a.find("sample_rate");
    // A sample rate that does not parse falls back to 22050.
    return v != a.end() ? static_cast<int>(integer(*v, 22050)) : 22050;
  }

  Json chapterList(const std::string& id) const {
    Json chapters = Json::array();
    const std::int64_t n = chapterCount(id);
    // A numeric album id is the chapter id base; any other id uses its hash modulo 90000.
    const std::int64_t idBase = integer(albums.at(id)["id"], static_cast<std::int64_t>(std::stoul(hashText(id)) % 90000));
    for (std::int64_t i = 1; i <= n; ++i) {
      // Album 42 chapter 3 gives id 42 * 1000 + 3 + 500 = 42503.
      chapters.push_back({{"id", idBase * 1000 + i + 500},
                          {"index", i},
                          {"title", "第" + std::to_string(i) + "集"},
                          {"duration", static_cast<std::int64_t>(chapterSeconds(id))},
                          {"creator_type", "1"},
                          {"creator_id", "7"}});
    }
    return {{"id", albums.at(id)["id"]}, {"available", true}, {"count", n}, {"chapters", chapters}};
  }

  // ---- bootstrap document ---------------------------------------------------------------

  Json documentLocked() const {
    const std::string api = base() + "/api";
    Json urls = {{"homepage", api + "/homepage"},
                 {"filters", api + "/filters"},
                 {"category_page", api + "/category/"},
                 {"rank", api + "/rank"},
                 {"profile", api + "/profile"},
                 {"profile_update", api + "/profile/update"},
                 {"profile_extra", api + "/profile/extra"},
                 {"profile_password", api + "/profile/password"},
                 {"guest", api + "/guest"},
                 {"login", api + "/login"},
                 {"register", api + "/register"},
                 {"logout", api + "/logout"},
                 {"delete_account", api + "/delete_account"},
                 {"user_profile_public", api + "/user/public"},
                 {"user_subscribe", api + "/subscribe"},
                 {"user_subscribe_list", api + "/subscribe/list"},
                 {"user_subscribe_status", api + "/subscribe/status"},
                 {"user_favorite", api + "/favorite"},
                 {"user_favorite_list", api + "/favorite/list"},
                 {"user_favorite_status", api + "/favorite/status"},
                 {"search", api + "/search"},
                 {"album_detail", api + "/album/"},
                 {"chapters_list", api + "/chapters/"},
                 {"play_token", api + "/play"},
                 {"download_token", api + "/download"},
                 {"ads_url", api + "/ads"},
                 {"reward_options", api + "/reward"},
                 {"backup_upload", api + "/backup/upload"},
                 {"backup_list", api + "/backup/list"},
                 {"backup_download", api + "/backup/download"},
                 {"feedback_url", api + "/feedback"},
                 {"feedback_types_url", api + "/feedback/types"}};
    // Drops the last four letters, "_url": "affiche_url" points at /pages/affiche.
    for (const char* page : {"affiche_url", "help_url", "privacy_url", "manage_publish_url", "vip_url"}) {
      std::string name = page;
      urls[name] = base() + "/pages/" + name.substr(0, name.size() - 4);
    }
    auto popup = [&](const std::string& title, const std::string& message) {
      return Json{{"title", title},
                  {"message", message},
                  {"buttons", {{{"label", "开通会员"}, {"url", base() + "/pages/vip"}}, {{"label", "知道了"}}}}};
    };
    Json doc = {
        {"name", "Vexo"},
        {"email", "support@example.invalid"},
        {"ua", "vexo-standin/1.0"},
        {"cache_size", "200"},
        {"sync_interval", "3600"},
        {"play_error_msg", "播放失败，请稍后再试"},
        {"comment_voice_max_seconds", "60"},
        {"payload", {{"key", codec::toHex(payloadKey)}, {"version", 1}, {"urls", {"/api/"}}}},
        {"cache_rules",
         {{"homepage_hours", 1}, {"filter_page_hours", "12"}, {"sort_page_hours", 6}, {"album_detail_minutes", 30},
          {"chapter_list_minutes", "30"}}},
        {"urls", urls},
        {"share_config", {{"text", "一起来听书吧 {share_id}"}}},
        {"reward", {{"enabled", false}}},
        {"upgrade_popup", {{"enabled", false}}},
        {"rate_limit_popup", {{"title", "请求过于频繁"}}},
        {"play_limit_popup", popup("今日收听已达上限", "开通会员即可无限收听")},
        {"download_limit_popup", popup("今日下载已达上限", "开通会员即可无限下载")},
        {"popup_notices", Json::object()},
        {"chat_greetings", Json::object()},
    };
    // A dotted path such as "payload.version" becomes the JSON pointer "/payload/version"; a path
    // that cannot be applied throws.
    for (const auto& [path, value] : documentChanges) {
      std::string pointer = "/" + path;
      std::replace(pointer.begin(), pointer.end(), '.', '/');
      doc[Json::json_pointer(pointer)] = value;
    }
    return doc;
  }

  // Applies the change to a copy first, so a path that does not fit leaves the document as it was.
  bool changeDocumentLocked(const std::string& path, const Json& value) {
    if (path.empty()) return false;
    // The change is added before the test build, so the build checks it together with all earlier
    // changes; if the build throws, the change is removed again.
    documentChanges.emplace_back(path, value);
    try {
      (void)documentLocked();
      return true;
    } catch (const Json::exception&) {
      documentChanges.pop_back();
      return false;
    }
  }

  // Read from the built document, so a change to payload.version also changes the version requests
  // must carry; a missing or unparsable version counts as 1.
  int payloadVersionLocked() const {
    const Json doc = documentLocked();
    const Json v = doc.contains("payload") && doc["payload"].is_object() ? doc["payload"].value("version", Json(1)) : Json(1);
    return static_cast<int>(integer(v, 1));
  }

  // ---- request log ----------------------------------------------------------------------

  Json& logEntry(const std::string& endpoint) {
    // An endpoint's first request creates its entry with count 0 and an empty "last".
    Json& e = requestLog[endpoint];
    if (!e.is_object()) e = {{"count", 0}, {"last", Json::object()}};
    return e;
  }

  Json recordLocked(const std::string& endpoint, const httplib::Request& req) {
    Json headers = Json::object();
    for (const auto& [k, v] : req.headers) headers[k] = v;
    Json last = {{"method", req.method}, {"path", req.path}, {"headers", headers}, {"body", req.body},
                 {"user_agent", req.get_header_value("User-Agent")}};
    const std::string cookie = req.get_header_value("Cookie");
    // "dfp=" is found anywhere in the Cookie header; the value runs to the next ';' or the end.
    const auto at = cookie.find("dfp=");
    if (at != std::string::npos) {
      std::string value = cookie.substr(at + 4);
      value = value.substr(0, value.find(';'));
      auto d = codec::decodeFingerprintCookie(value, salt);
      last["dfp"] = {{"value", value}, {"valid", d.valid}, {"date", d.date}, {"fields", d.fields}, {"error", d.error}};
    } else {
      last["dfp"] = nullptr;
    }
    Json& e = logEntry(endpoint);
    // Each request raises the count, and "last" keeps only the most recent request.
    e["count"] = e["count"].get<int>() + 1;
    e["last"] = last;
    if (opt.logToStdout) {
      std::cout << req.method << " " << req.path << " [" << endpoint << "]"
                << (last["dfp"].is_object() ? (last["dfp"]["valid"].get<bool>() ? " dfp=ok" : " dfp=invalid") : "")
                << std::endl;
    }
    return last;
  }

  // Adds to the entry of the request just recorded, so it must follow recordLocked for the same
  // request.
  void annotateLocked(const std::string& endpoint, const char* key, Json value) {
    logEntry(endpoint)["last"][key] = std::move(value);
  }

  // ---- faults ---------------------------------------------------------------------------

  std::optional<Fault> takeFaultLocked(const std::string& endpoint, const std::string& path) {
    // A fault with a path suffix applies only to paths ending in it. A positive count is used up
    // one request at a time and the fault removed at zero: count 2 faults two requests. A count of
    // 0 or below never runs out.
    auto it = faults.find(endpoint);
    if (it == faults.end()) return std::nullopt;
    const std::string& suffix = it->second.pathSuffix;
    if (!suffix.empty() && (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0))
      return std::nullopt;
    Fault f = it->second;
    if (it->second.count > 0 && --it->second.count == 0) faults.erase(it);
    return f;
  }

  void send(httplib::Response& res, const Answer& a, const std::optional<Fault>& fault) {
    Json body = a.body;
    int status = a.status;
    std::string raw;
    bool rawSet = false;
    // Body faults apply only to a 200 answer; error answers pass through unchanged, apart from the
    // status-code field below.
    if (fault && status == 200) {
      if (body.is_object()) {
        if (!fault->dropMember.empty()) body.erase(fault->dropMember);
        if (!fault->emptyMember.empty()) body[fault->emptyMember] = "";
      }
      if (fault->envelope) {
        std::string plain = body.dump();
        switch (fault->envelopeFault) {
          case EnvelopeFault::NotJson: plain = "this is not json"; break;
          case EnvelopeFault::Empty41: plain.clear(); break;
          default: break;
        }
        std::string key;
        {
          std::lock_guard lock(mu);
          key = payloadKey;
        }
        std::string hex = codec::sealResponse(plain, key, *fault->envelope);
        switch (fault->envelopeFault) {
          // OddHex drops the last digit, NonHex writes two non-hex letters at positions 10 and 11,
          // and WrongTag switches the last digit between '0' and another value.
          case EnvelopeFault::OddHex: hex.pop_back(); break;
          case EnvelopeFault::NonHex: hex[10] = 'g'; hex[11] = 'z'; break;
          case EnvelopeFault::WrongTag: hex.back() = hex.back() == '0' ? '1' : '0'; break;
          default: break;
        }
        body = {{"payload", hex}};
      }
      // These run after sealing, so NotJson and Empty replace a sealed body as well.
      switch (fault->body) {
        case FaultBody::NotJson: raw = "<html>not json</html>"; rawSet = true; break;
        case FaultBody::Array: body = Json::array({1, 2, 3}); break;
        case FaultBody::Empty: raw.clear(); rawSet = true; break;
        default: break;
      }
      if (fault->status201) status = 201;
    }
    // Also added to error answers; with no fault status the field reads 200.
    if (fault && fault->statusCodeField && body.is_object()) body["_statusCode"] = fault->status ? fault->status : 200;
    res.status = status;
    if (rawSet) {
      // An empty raw body is sent as JSON, a non-empty one as HTML.
      res.set_content(raw, raw.empty() ? "application/json" : "text/html");
    } else {
      // With the charset named, the HTTP library leaves the answer uncompressed: it would
      // otherwise brotli-compress it at its slowest setting, seconds for a list of thousands of
      // albums, which nothing on loopback needs.
      res.set_content(body.dump(), "application/json; charset=utf-8");
    }
  }

  // ---- API routing ----------------------------------------------------------------------

  using Handler = std::function<Answer(Call&)>;

  // Registers one route. The wrapper locks twice: once to log, take a fault, decode and
  // authenticate, and once to run the handler, with any delay in between and outside the lock.
  void api(const std::string& method, const std::string& pattern, const std::string& endpoint, bool auth,
           Handler handler) {
    auto wrapped = [this, endpoint, auth, handler](const httplib::Request& req, httplib::Response& res) {
      std::optional<Fault> fault;
      Call call{req, Json::object(), "", ""};
      std::optional<Answer> early;
      {
        std::lock_guard lock(mu);
        recordLocked(endpoint, req);
        fault = takeFaultLocked(endpoint, req.path);
        // Body: a request envelope, plain JSON, or the query of a GET.
        if (req.method == "POST") {
          const std::string type = req.get_header_value("Content-Type");
          // An envelope request is text/plain carrying an X-Payload-Version header; everything
          // else POSTed is read as JSON.
          if (type.rfind("text/plain", 0) == 0 && req.has_header("X-Payload-Version")) {
            auto opened = codec::openRequest(req.body, payloadKey);
            const int version = payloadVersionLocked();
            annotateLocked(endpoint, "encrypted", true);
            annotateLocked(endpoint, "version_byte", opened.versionByte);
            annotateLocked(endpoint, "zero_nonce", opened.zeroNonce);
            if (opened.zeroNonce) annotateLocked(endpoint, "error", "the cache-key envelope was sent");
            // Checked in order: the header must equal the current payload version, the envelope
            // must open, and its version byte must be 2 for payload version 2 and 1 for any other.
            if (req.get_header_value("X-Payload-Version") != std::to_string(version)) {
              early = error(400, "X-Payload-Version does not match the payload version");
            } else if (!opened.ok) {
              early = error(400, "request envelope: " + opened.error);
            } else if (opened.versionByte != (version == 2 ? 2 : 1)) {
              early = error(400, "request envelope: wrong version byte");
            } else {
              // Parsed without throwing; a discarded result answers 400.
              call.params = Json::parse(opened.plaintext, nullptr, false);
              if (call.params.is_discarded()) early = error(400, "request envelope: plaintext is not JSON");
            }
          } else {
            annotateLocked(endpoint, "encrypted", false);
            // An empty body counts as an empty object.
            call.params = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
            if (call.params.is_discarded()) early = error(400, "body is not JSON");
          }
        } else {
          // GET parameters arrive as text; handlers read them with text() and integer().
          for (const auto& [k, v] : req.params) call.params[k] = v;
        }
        const std::string authz = req.get_header_value("Authorization");
        // An unknown or removed token leaves the user empty, which endpoints needing a login
        // answer with 401.
        if (authz.rfind("Bearer ", 0) == 0) {
          call.token = authz.substr(7);
          auto t = tokens.find(call.token);
          if (t != tokens.end()) call.user = t->second;
        }
        annotateLocked(endpoint, "user", call.user.empty() ? Json() : Json(call.user));
        annotateLocked(endpoint, "params", call.params.is_discarded() ? Json() : call.params);
        // An earlier envelope or body error takes precedence over the login check.
        if (!early && auth && call.user.empty()) early = error(401, "未登录或登录已过期");
      }
      // The delay runs outside the lock, so other requests go on meanwhile.
      if (fault && fault->delayMs > 0) sleepInterruptibly(fault->delayMs, stopping);
      if (fault && fault->drop) {
        // The head goes out, then the connection closes before the promised body.
        res.status = 200;
        // The provider promises 1000 bytes and fails at once, so the client gets the status line
        // and headers and then a closed connection.
        res.set_content_provider(
            1000, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
      }
      // A fault status replaces the handler entirely, so the request changes nothing: a login
      // faulted this way makes no session.
      if (!early && fault && fault->status) early = error(fault->status, fault->detail);
      if (early) {
        send(res, *early, fault);
        return;
      }
      Answer a;
      {
        std::lock_guard lock(mu);
        // The handler and the save run under one lock, so the file matches the state each answer
        // came from.
        a = handler(call);
        if (changesKeptState(endpoint)) persistLocked();
      }
      send(res, a, fault);
    };
    // Only GET and POST are registered; any other method string becomes a POST route.
    if (method == "GET") {
      server->Get(pattern, wrapped);
    } else {
      server->Post(pattern, wrapped);
    }
  }

  // Replaces one ranked list (null removes it); false for an unknown endpoint or no name.
  bool setRankListLocked(const std::string& endpoint, const std::string& list, const Json& value) {
    // Only the three rank endpoints are accepted, and the name must not be empty.
    if ((endpoint != "rank_recommend_novel" && endpoint != "rank_recommend_pingshu" && endpoint != "rank") ||
        list.empty())
      return false;
    if (!rankLists.contains(endpoint)) rankLists[endpoint] = Json::object();
    if (value.is_null()) rankLists[endpoint].erase(list);
    else rankLists[endpoint][list] = value;
    return true;
  }

  // Null when no user has that id.
  User* userLocked(const Call& c) {
    auto it = users.find(c.user);
    return it == users.end() ? nullptr : &it->second;
  }

  // Sixteen random bytes give a 32-digit hex token.
  std::string newToken(const std::string& user) {
    const std::string token = codec::toHex(codec::randomBytes(16));
    tokens[token] = user;
    return token;
  }

  // Compared by text, so 42 and "42" name the same album.
  std::optional<std::string> albumParam(const Json& params) const {
    const std::string id = text(param(params, "album_id"));
    if (albums.count(id)) return id;
    return std::nullopt;
  }

  // Walks albumOrder, so unlisted albums and rank-list albums never appear.
  Json albumsWhere(const std::function<bool(const Json&)>& keep) const {
    Json out = Json::array();
    for (const auto& id : albumOrder) {
      if (keep(albums.at(id))) out.push_back(albumJson(id));
    }
    return out;
  }

  // Code gives 498 for play and 499 for download; Keyword and Neutral both give 429 with different
  // messages.
  Answer limitAnswer(bool play) const {
    switch (limits.form) {
      case LimitForm::Code: return error(play ? 498 : 499, play ? "今日播放次数已用完" : "今日下载次数已用完");
      case LimitForm::Keyword: return error(429, play ? "今日收听次数已达上限" : "今日下载次数已达上限");
      case LimitForm::Neutral: return error(429, "请求过于频繁，请稍后再试");
    }
    return error(429, "limit");
  }

  void routes() {
    // Mirrors.
    for (int i = 0; i < 5; ++i) {
      server->Get(std::string(kMirrorPaths[i]) + "/1.1.1.json",
                 [this, i](const httplib::Request& req, httplib::Response& res) { mirror(i, req, res); });
    }

    api("GET", "/api/filters", "filters", false, [this](Call&) { return Answer{200, filters}; });
    api("GET", R"(/api/category/(.+))", "category_page", false, [this](Call& c) { return categoryPage(c); });
    // Only albums with numeric ids are ranked, top 10 by play_count; the stable sort keeps
    // catalogue order among equal counts, and the same list fills day, week and month.
    api("GET", "/api/rank", "rank", false, [this](Call& c) {
      Json day = Json::array();
      std::vector<std::string> ids;
      for (const auto& id : albumOrder) {
        if (albums.at(id)["id"].is_number()) ids.push_back(id);
      }
      std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        return integer(albums.at(a)["play_count"]) > integer(albums.at(b)["play_count"]);
      });
      for (std::size_t i = 0; i < std::min<std::size_t>(ids.size(), 10); ++i) {
        Json a = albumJson(ids[i]);
        day.push_back({{"id", albums.at(ids[i])["id"]}, {"title", a["title"]}, {"author", a.value("author", "")},
                       {"teller", a.value("teller", "")}, {"status", a["status"]},
                       {"cover_url", a.value("cover_url", a.value("cover", ""))}, {"cat", a["cat"]},
                       {"type", a["type"]}, {"count", chapterCount(ids[i])}});
      }
      const std::string types = text(param(c.params, "types"));
      Json lists = {{"day", day}, {"week", day}, {"month", day}};
      // Lists given by the catalogue or the control API replace the built-in ones as they are.
      if (auto given = rankLists.find("rank"); given != rankLists.end() && given->is_object()) {
        for (const auto& [name, value] : given->items()) lists[name] = value;
      }
      // The lists are keyed by the "types" parameter, or by "play" when it is empty.
      return Answer{200, {{types.empty() ? "play" : types, lists}}};
    });
    api("GET", "/api/rank/recommend_novel", "rank_recommend_novel", false, [this](Call&) {
      if (auto given = rankAnswerLocked("rank_recommend_novel")) return Answer{200, *given};
      // Skips the first "skip" novels and takes up to six: with 8 novels, latest is 1–6, hot 2–7,
      // recommend 3–8 and serial 4–8.
      auto novels = [&](int skip) {
        Json out = Json::array();
        int n = 0;
        for (const auto& id : albumOrder) {
          if (text(albums.at(id)["cat"]) == kNovelCategory && n++ >= skip && out.size() < 6) out.push_back(albumJson(id));
        }
        return out;
      };
      return Answer{200, {{"items", {{"latest", novels(0)}, {"hot", novels(1)}, {"recommend", novels(2)}, {"serial", novels(3)}}}}};
    });
    api("GET", "/api/rank/recommend_pingshu", "rank_recommend_pingshu", false, [this](Call&) {
      if (auto given = rankAnswerLocked("rank_recommend_pingshu")) return Answer{200, *given};
      return Answer{200, {{"items", {{"hot", albumsWhere([](const Json& a) { return text(a["cat"]) == kStorytellingCategory; })}}}}};
    });
    api("GET", "/api/homepage", "homepage", false, [this](Call&) {
      // Recent updates are ongoing albums with numeric ids below 2000, which leaves out generated
      // albums from the default first_id. Recommends are ids 1 to 109; text ids read as 0 and are
      // left out.
      Json recent = albumsWhere([](const Json& a) { return text(a["status"]) == "1" && a["id"].is_number() && integer(a["id"]) < 2000; });
      return Answer{200, {{"recommends", albumsWhere([](const Json& a) { return integer(a["id"]) > 0 && integer(a["id"]) < 110; })},
                          {"recent_updates", recent}}};
    });

    api("POST", "/api/guest", "guest", false, [this](Call&) {
      User u;
      // Guests draw from the same counter as registered users, so ids never repeat between the
      // two.
      u.id = "guest-" + std::to_string(nextUser++);
      u.guest = true;
      u.profile = {{"id", u.id}, {"username", "游客"}, {"is_self", true}};
      users[u.id] = u;
      return Answer{200, {{"auth_token", newToken(u.id)}}};
    });
    api("POST", "/api/login", "login", false, [this](Call& c) {
      const std::string account = text(param(c.params, "account"));
      const std::string password = text(param(c.params, "password"));
      for (const auto& [id, u] : users) {
        // Guests and an empty account never match; the first match in id order wins.
        if (!u.guest && u.account == account && !account.empty() && passwordMatches(u, password)) {
          return Answer{200, {{"auth_token", newToken(id)}, {"share_id", u.profile.value("share_id", "")}, {"user_id", id}}};
        }
      }
      return error(401, "账号或密码错误");
    });
    api("POST", "/api/register", "register", false, [this](Call& c) {
      const std::string account = text(param(c.params, "account"));
      const std::string password = text(param(c.params, "password"));
      if (account.empty() || password.empty()) return error(400, "账号和密码不能为空");
      if (password != text(param(c.params, "confirm_password"))) return error(400, "两次输入的密码不一致");
      for (const auto& [id, u] : users) {
        // Only non-guest accounts can clash.
        if (!u.guest && u.account == account) return error(409, "账号已存在");
      }
      User u;
      u.id = std::to_string(nextUser++);
      u.account = account;
      u.passwordHash = hashPassword(password);
      const std::string gender = text(param(c.params, "gender"));
      u.profile = {{"id", u.id}, {"username", text(param(c.params, "username"))},
                   {"email", text(param(c.params, "email"))}, {"phone", text(param(c.params, "phone"))},
                   {"gender", gender == "女" ? 2 : gender == "男" ? 1 : 0}, {"share_code", "SC" + u.id},
                   {"share_id", "share-" + u.id}, {"following_count", 0}, {"followers_count", 0}, {"is_self", true},
                   {"device_code", text(param(c.params, "device_code"))}};
      users[u.id] = u;
      // Registering answers an empty object and opens no session; the client logs in next.
      return Answer{};
    });
    api("POST", "/api/profile", "profile", true, [this](Call& c) { return Answer{200, profileAnswer(userLocked(c)->profile)}; });
    api("POST", "/api/profile/update", "profile_update", true, [this](Call& c) {
      // Only the username changes; a missing one becomes "".
      userLocked(c)->profile["username"] = text(param(c.params, "username"));
      return Answer{};
    });
    api("POST", "/api/profile/extra", "profile_extra", true, [this](Call& c) {
      User* u = userLocked(c);
      for (const char* k : {"email", "phone"}) {
        if (c.params.contains(k)) u->profile[k] = text(c.params[k]);
      }
      // gender is stored as a number; one that does not parse becomes 0.
      if (c.params.contains("gender")) u->profile["gender"] = integer(c.params["gender"]);
      return Answer{};
    });
    api("POST", "/api/profile/password", "profile_password", true, [this](Call& c) {
      User* u = userLocked(c);
      // The old password must match before the new one, which must not be empty, is hashed.
      if (!passwordMatches(*u, text(param(c.params, "old_password")))) return error(400, "原密码错误");
      const std::string next = text(param(c.params, "new_password"));
      if (next.empty()) return error(400, "新密码不能为空");
      u->passwordHash = hashPassword(next);
      return Answer{};
    });
    api("POST", "/api/logout", "logout", true, [this](Call& c) {
      // Only the presented token is removed; other sessions of the user stay.
      tokens.erase(c.token);
      return Answer{};
    });
    api("POST", "/api/delete_account", "delete_account", true, [this](Call& c) {
      User* u = userLocked(c);
      // Guests delete without a password. All of the user's sessions go, then the user; backups
      // and counters stay.
      if (!u->guest && !passwordMatches(*u, text(param(c.params, "password")))) return error(400, "密码错误");
      const std::string id = u->id;
      for (auto it = tokens.begin(); it != tokens.end();) it = it->second == id ? tokens.erase(it) : std::next(it);
      users.erase(id);
      return Answer{};
    });
    api("POST", "/api/user/public", "user_profile_public", false, [this](Call& c) {
      auto it = users.find(text(param(c.params, "target_id")));
      if (it == users.end()) return error(404, "用户不存在");
      Json p = profileAnswer(it->second.profile);
      // The public view drops email and phone and marks the profile as not the caller's own.
      p.erase("email");
      p.erase("phone");
      p["is_self"] = false;
      return Answer{200, p};
    });

    api("POST", "/api/subscribe", "user_subscribe", true, [this](Call& c) {
      auto id = albumParam(c.params);
      if (!id) return error(404, "专辑不存在");
      auto& subs = userLocked(c)->subscriptions;
      // Removing first means subscribing twice never duplicates an entry, a renewed subscription
      // moves to the end, and "subscribe" false only removes.
      subs.erase(std::remove(subs.begin(), subs.end(), *id), subs.end());
      if (truthy(param(c.params, "subscribe"))) subs.push_back(*id);
      return Answer{};
    });
    api("POST", "/api/subscribe/list", "user_subscribe_list", true, [this](Call& c) {
      const auto& subs = userLocked(c)->subscriptions;
      Json items = Json::array();
      // Numeric ids are answered as numbers.
      for (const auto& id : page(subs, c.params)) items.push_back({{"album_id", idValue(id)}});
      return Answer{200, {{"items", items}}};
    });
    api("POST", "/api/subscribe/status", "user_subscribe_status", true, [this](Call& c) {
      const auto& subs = userLocked(c)->subscriptions;
      const std::string id = text(param(c.params, "album_id"));
      return Answer{200, {{"subscribed", std::count(subs.begin(), subs.end(), id) ? 1 : 0}}};
    });
    api("POST", "/api/favorite", "user_favorite", true, [this](Call& c) {
      auto id = albumParam(c.params);
      if (!id) return error(404, "专辑不存在");
      // A missing or unparsable chapter index becomes -1, which then serves as a key like any
      // other.
      const std::int64_t idx = integer(param(c.params, "chapter_idx"), -1);
      auto& favs = userLocked(c)->favorites;
      const std::pair<std::string, std::int64_t> key{*id, idx};
      favs.erase(std::remove(favs.begin(), favs.end(), key), favs.end());
      if (truthy(param(c.params, "favorite"))) favs.push_back(key);
      return Answer{};
    });
    api("POST", "/api/favorite/list", "user_favorite_list", true, [this](Call& c) {
      const auto& favs = userLocked(c)->favorites;
      std::vector<std::string> keys;
      // Positions are turned into text because page() pages lists of strings.
      for (std::size_t i = 0; i < favs.size(); ++i) keys.push_back(std::to_string(i));
      Json items = Json::array();
      for (const auto& k : page(keys, c.params)) {
        const auto& f = favs[std::stoul(k)];
        items.push_back({{"album_id", idValue(f.first)}, {"chapter_idx", f.second}});
      }
      return Answer{200, {{"items", items}}};
    });
    api("POST", "/api/favorite/status", "user_favorite_status", true, [this](Call& c) {
      const auto& favs = userLocked(c)->favorites;
      const std::pair<std::string, std::int64_t> key{text(param(c.params, "album_id")),
                                                     integer(param(c.params, "chapter_idx"), -1)};
      return Answer{200, {{"favorited", std::count(favs.begin(), favs.end(), key) ? 1 : 0}}};
    });

    // An empty keyword matches nothing; otherwise it is a byte-wise substring match on title,
    // author or teller.
    api("POST", "/api/search", "search", false, [this](Call& c) {
      const std::string keyword = text(param(c.params, "keyword"));
      const std::string status = text(param(c.params, "status"));
      std::vector<std::string> hits;
      for (const auto& id : albumOrder) {
        const Json& a = albums.at(id);
        const bool match = !keyword.empty() && (a.value("title", "").find(keyword) != std::string::npos ||
                                                a.value("author", "").find(keyword) != std::string::npos ||
                                                a.value("teller", "").find(keyword) != std::string::npos);
        if (match && statusMatches(a, status)) hits.push_back(id);
      }
      const std::string sortBy = text(param(c.params, "sort_by"));
      // When sortByKeys declines, "hot" sorts by play_count descending, and "asc" then reverses
      // whatever order results.
      if (!sortByKeys(hits, sortBy, text(param(c.params, "sort_order")))) {
        if (sortBy == "hot") {
          std::stable_sort(hits.begin(), hits.end(), [&](const std::string& a, const std::string& b) {
            return integer(albums.at(a)["play_count"]) > integer(albums.at(b)["play_count"]);
          });
        }
        if (text(param(c.params, "sort_order")) == "asc") std::reverse(hits.begin(), hits.end());
      }
      // Pages start at 1: with 23 hits, page 2 holds hits 10–19 and has_more is true, page 3 holds
      // 3 hits and has_more is false.
      const std::int64_t p = std::max<std::int64_t>(1, integer(param(c.params, "page"), 1));
      Json results = Json::array();
      for (std::size_t i = static_cast<std::size_t>((p - 1) * kPageSize); i < hits.size() && results.size() < kPageSize; ++i) {
        results.push_back(albumJson(hits[i]));
      }
      return Answer{200, {{"results", results}, {"has_more", static_cast<std::size_t>(p * kPageSize) < hits.size()}}};
    });
    // Shared by two paths, both logged under the same endpoint name.
    auto detail = [this](Call& c) {
      const std::string id = std::string(c.req.matches[1]);
      if (!albums.count(id)) return error(404, "专辑不存在");
      return Answer{200, albumJson(id)};
    };
    api("GET", R"(/api/album/([^/]+))", "album_detail", false, detail);
    api("GET", R"(/api/json_album/([^/]+))", "album_detail", false, detail);
    api("GET", R"(/api/chapters/([^/]+))", "chapters_list", false, [this](Call& c) {
      const std::string id = std::string(c.req.matches[1]);
      if (!albums.count(id)) return error(404, "专辑不存在");
      return Answer{200, chapterList(id)};
    });
    api("POST", "/api/play", "play_token", true, [this](Call& c) { return grant(c, true); });
    api("POST", "/api/download", "download_token", true, [this](Call& c) { return grant(c, false); });
    api("GET", "/api/ads", "ads_url", false, [this](Call&) {
      Json ads = adsConfig ? *adsConfig : catalogue["ads"];
      if (!ads.is_object() || !ads.contains("types") || !ads["types"].is_array()) return Answer{200, ads};
      for (auto& type : ads["types"]) {
        if (!type.is_object() || !type.contains("items") || !type["items"].is_array()) continue;
        for (auto& item : type["items"]) {
          if (!item.is_object()) continue;
          for (const char* k : {"creative_url", "landing_url"}) {
            if (item.contains(k) && text(item[k]).rfind("/", 0) == 0) item[k] = base() + text(item[k]);
          }
        }
      }
      return Answer{200, ads};
    });
    api("GET", "/api/reward", "reward_options", false, [](Call&) {
      return Answer{200, {{"items", {{{"id", 1}, {"amount", 6}}, {{"id", 2}, {"amount", 30}}}}}};
    });
    api("POST", "/api/reward", "reward_options", false, [](Call&) { return Answer{}; });
    api("POST", "/api/backup/upload", "backup_upload", true, [this](Call& c) {
      const Json db = param(c.params, "database");
      // The database must be a base64 text; it is kept as sent.
      if (!db.is_string() || !codec::fromBase64(db.get<std::string>())) return error(400, "database 不是 base64");
      // Backup ids run bk1, bk2, and so on, across all users.
      const std::string id = "bk" + std::to_string(nextBackup++);
      backups[id] = Backup{c.user, db.get<std::string>(), integer(param(c.params, "size")),
                           param(c.params, "timestamp").is_number() ? param(c.params, "timestamp").get<double>() : 0.0};
      return Answer{200, {{"backup_id", id}}};
    });
    api("GET", "/api/backup/list", "backup_list", true, [this](Call& c) {
      Json items = Json::array();
      for (const auto& [id, b] : backups) {
        if (b.user == c.user) items.push_back({{"backup_id", id}, {"size", b.size}, {"timestamp", b.timestamp}});
      }
      return Answer{200, {{"items", items}}};
    });
    api("POST", "/api/backup/download", "backup_download", true, [this](Call& c) {
      auto it = backups.find(text(param(c.params, "backup_id")));
      // Another user's backup answers like a missing one.
      if (it == backups.end() || it->second.user != c.user) return error(404, "备份不存在");
      return Answer{200, {{"database", it->second.database}}};
    });
    // Feedback needs one of the listed types and a message that is not blank.
    api("POST", "/api/feedback", "feedback_url", false, [this](Call& c) {
      // cause_id must be a JSON integer equal to some listed type's id: 3 matches {"id": 3}, while
      // "3" matches nothing.
      const Json& cause = c.params.contains("cause_id") ? c.params["cause_id"] : Json();
      bool known = false;
      const Json& types = feedbackTypes;  // handlers run under the service's lock
      if (types.is_array() && cause.is_number_integer())
        for (const auto& t : types) known = known || (t.is_object() && t.value("id", Json()) == cause);
      if (!known) return error(400, "unknown cause_id");
      const Json& message = c.params.contains("message") ? c.params["message"] : Json();
      // A message of only spaces, tabs or line breaks is refused.
      if (!message.is_string() || message.get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
        return error(400, "empty message");
      return Answer{};
    });
    api("GET", "/api/feedback/types", "feedback_types_url", false,
        [this](Call&) { return Answer{200, {{"items", feedbackTypes}}}; });

    // Files, lookup, pages, control.
    server->Get(R"(/media/([^/]+)/(\d+)\.(wav|mp3|m3u8))", [this](const httplib::Request& req, httplib::Response& res) {
      media(req, res, std::string(req.matches[1]), std::stoll(req.matches[2]), req.matches[3]);
    });
    server->Get(R"(/dl/([^/]+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      download(req, res, std::string(req.matches[1]), std::stoll(req.matches[2]));
    });
    server->Get(R"(/img/([A-Za-z0-9_.\-]+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      // The creative fault check also records the request in the log.
      if (creativeFault("img", req, res)) return;
      std::lock_guard lock(mu);
      auto f = files.find(req.path);
      // A path marked NotFound answers 404; other file variants do not change images.
      if (f != files.end() && f->second == FileVariant::NotFound) {
        res.status = 404;
        res.set_content(R"({"detail":"not found"})", "application/json");
        return;
      }
      const std::string name = req.matches[1];
      // The low 24 bits of the name's hash, so a name always gets the same colour.
      const std::uint32_t rgb = static_cast<std::uint32_t>(std::stoul(hashText(name)) & 0xffffff);
      // Album covers are pictures with a letter (a numbered cover shows its last digit), ad
      // creatives pictures marked "AD" in the shape of their slot; every other image is one
      // flat colour.
      if (name.rfind("ad_", 0) == 0) {
        // Banners are 480 x 120, splashes 180 x 390, any other ad 240 x 240.
        const bool banner = name.find("banner") != std::string::npos;
        const bool splash = name.find("splash") != std::string::npos;
        res.set_content(banner ? makeAdPng(480, 120, rgb) : splash ? makeAdPng(180, 390, rgb) : makeAdPng(240, 240, rgb),
                        "image/png");
        return;
      }
      if (name.rfind("cover_", 0) == 0 && name.size() > 6) {
        const std::string key = name.substr(6);
        const bool numbered = std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); });
        // "cover_2003" shows '3'; "cover_abc" shows 'a', which makeCoverPng upper-cases.
        res.set_content(makeCoverPng(128, rgb, numbered ? key.back() : key.front()), "image/png");
        return;
      }
      // Every other image is a flat 64 x 64 square.
      res.set_content(makePng(64, 64, rgb), "image/png");
    });
    // Video creatives: one generated clip as MP4 (any name, .mp4 or .mov) and as HLS (a master
    // playlist naming index.m3u8, the media playlist and its segments).
    server->Get(R"(/video/([A-Za-z0-9_\-]+)\.(mp4|mov))", [this](const httplib::Request& req, httplib::Response& res) {
      if (creativeFault("video", req, res)) return;
      res.set_content(generatedMp4(), "video/mp4");
    });
    server->Get(R"(/hls/([A-Za-z0-9_\-]+)/master\.m3u8)", [this](const httplib::Request& req, httplib::Response& res) {
      if (creativeFault("hls", req, res)) return;
      res.set_content("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=150000,RESOLUTION=96x64\nindex.m3u8\n",
                      "application/vnd.apple.mpegurl");
    });
    server->Get(R"(/hls/([A-Za-z0-9_\-]+)/index\.m3u8)", [this](const httplib::Request& req, httplib::Response& res) {
      if (creativeFault("hls", req, res)) return;
      res.set_content(generatedHls().playlist, "application/vnd.apple.mpegurl");
    });
    server->Get(R"(/hls/([A-Za-z0-9_\-]+)/seg(\d+)\.ts)", [this](const httplib::Request& req, httplib::Response& res) {
      if (creativeFault("hls", req, res)) return;
      const auto& hls = generatedHls();
      const std::size_t index = std::stoul(req.matches[2]);
      // A segment number beyond the clip answers 404.
      if (index >= hls.segments.size()) return notFound(res);
      res.set_content(hls.segments[index], "video/mp2t");
    });
    server->Get("/lookup", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      recordLocked("lookup", req);
      Json body = {{"resultCount", 0}, {"results", Json::array()}};
      // With a version, one result whose trackId echoes the "id" parameter.
      if (lookupVersion) {
        const Json& l = catalogue["lookup"];
        body = {{"resultCount", 1},
                {"results", {{{"version", *lookupVersion}, {"releaseNotes", l.is_object() ? l.value("releaseNotes", "") : ""},
                              {"trackId", req.get_param_value("id")}}}}};
      }
      res.set_content(body.dump(), "application/json");
    });
    server->Get(R"(/pages/([A-Za-z0-9_\-]+))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        recordLocked("pages", req);
      }
      const std::string name = req.matches[1];
      if (name == "privacy") {
        // Headings, a link to another page, an entity and a script: what the app's web view
        // must show, follow and never show.
        res.set_content(
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Privacy</title>"
            "<style>h1 { color: red; }</style><script>var secret = 'script text';</script></head>"
            "<body><h1>Privacy policy</h1><p>We keep your data safe &amp; private.</p>"
            "<h2>Contact</h2><p>Read the <a href=\"help\">help page</a> for more.</p>"
            "<script>document.write('injected');</script></body></html>",
            "text/html; charset=utf-8");
        return;
      }
      // The name is echoed into the page; the route only matches letters, digits, '_' and '-'.
      res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + name +
                          "</title></head><body><h1>" + name + "</h1><p>stand-in page</p></body></html>",
                      "text/html; charset=utf-8");
    });
    // A redirect to any address (checks of the app's redirect rules): 302, or "status".
    server->Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        recordLocked("redirect", req);
      }
      const std::string status = req.get_param_value("status");
      // The "to" parameter becomes the Location header, empty when missing.
      res.status = status.empty() ? 302 : std::stoi(status);
      res.set_header("Location", req.get_param_value("to"));
    });
    server->Post(R"(/_control/([a-z_]+))", [this](const httplib::Request& req, httplib::Response& res) {
      control(req, res);
    });
  }

  // Pages start at 1 and sizes are clamped to 1..1000, default 100: page 2 of size 3 over 7 items
  // gives items 3, 4 and 5.
  std::vector<std::string> page(const std::vector<std::string>& all, const Json& params) const {
    const std::int64_t p = std::max<std::int64_t>(1, integer(param(params, "page"), 1));
    const std::int64_t size = std::clamp<std::int64_t>(integer(param(params, "size"), 100), 1, 1000);
    std::vector<std::string> out;
    for (std::int64_t i = (p - 1) * size; i < static_cast<std::int64_t>(all.size()) && i < p * size; ++i) {
      out.push_back(all[static_cast<std::size_t>(i)]);
    }
    return out;
  }

  // The id of the catalogue status with that key; a text that is no key is taken as an id.
  std::string statusIdForKey(const std::string& key) const {
    // The key is compared with each status's "key"; without a match the key itself is used as the
    // id.
    for (const auto& st : filters["statuses"])
      if (text(st["key"]) == key) return text(st["id"]);
    return key;
  }

  Answer categoryPage(Call& c) {
    // The server hands over the path already percent-decoded.
    std::vector<std::string> seg;
    std::string rest = c.req.matches[1];
    // Empty segments are dropped, so "a//b" reads like "a/b".
    for (std::size_t at = 0; at <= rest.size();) {
      const auto slash = rest.find('/', at);
      const std::string s = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      if (!s.empty()) seg.push_back(s);
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    std::string typeId, catId;
    std::size_t i = 0;
    if (!seg.empty() && seg[0] == "types" && seg.size() >= 2) {
      typeId = seg[1];
      i = 2;
    } else if (!seg.empty() && seg[0] == "categories" && seg.size() >= 2) {
      catId = seg[1];
      i = 2;
    } else if (!seg.empty() && seg[0] == "album_list") {
      i = 1;
    } else {
      return error(404, "unknown category path");
    }
    const std::size_t left = seg.size() - i;
    // After the prefix come an optional status, a sort and a page: "types/11/serial/hot/p2" is
    // type 11, the status id for "serial", sorted hot, page 2.
    if (left != 2 && left != 3) return error(404, "unknown category path");
    // The list sends a status key ("serial"); the albums carry the status id ("1").
    const std::string status = left == 3 ? statusIdForKey(seg[i]) : "";
    const std::string sort = seg[seg.size() - 2];
    const std::string pageText = seg.back();
    // The page must be 'p' and at least one more character; "p" alone or "x2" is 404, while "pabc"
    // falls back to page 1.
    if (pageText.size() < 2 || pageText[0] != 'p') return error(404, "unknown page");
    const std::int64_t p = std::max<std::int64_t>(1, integer(Json(pageText.substr(1)), 1));
    std::vector<std::string> ids;
    for (const auto& id : albumOrder) {
      const Json& a = albums.at(id);
      if (!typeId.empty() && text(a["type"]) != typeId) continue;
      if (!catId.empty() && text(a["cat"]) != catId) continue;
      if (!status.empty() && text(a["status"]) != status) continue;
      ids.push_back(id);
    }
    // "hot" sorts by play_count descending, "new" reverses catalogue order, any other sort keeps
    // it.
    if (sort == "hot") {
      std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        return integer(albums.at(a)["play_count"]) > integer(albums.at(b)["play_count"]);
      });
    } else if (sort == "new") {
      std::reverse(ids.begin(), ids.end());
    }
    // At least one page even with no albums: 23 albums give 3 pages.
    const std::int64_t pages = std::max<std::int64_t>(1, (static_cast<std::int64_t>(ids.size()) + kPageSize - 1) / kPageSize);
    Json data = Json::array();
    for (std::int64_t k = (p - 1) * kPageSize; k < static_cast<std::int64_t>(ids.size()) && k < p * kPageSize; ++k) {
      data.push_back(albumJson(ids[static_cast<std::size_t>(k)]));
    }
    return Answer{200, {{"page", p}, {"pages", pages}, {"data", data}}};
  }

  Answer grant(Call& c, bool play) {
    auto id = albumParam(c.params);
    if (!id) return error(404, "专辑不存在");
    const std::int64_t idx = integer(param(c.params, "chapter_idx"), -1);
    // Chapters are numbered from 1 to the album's count.
    if (idx < 1 || idx > chapterCount(*id)) return error(404, "章节不存在");
    auto& counter = play ? plays[c.user] : downloads[c.user];
    const auto& limit = play ? limits.play : limits.download;
    // The counter only grows on success: with a limit of 2, the first two grants pass and the
    // third gets the limit answer.
    if (limit && counter >= *limit) return limitAnswer(play);
    ++counter;
    const std::string path = percentEncode(*id) + "/" + std::to_string(idx);
    // A play grant re-enables that chapter's audio after the control API expired play addresses.
    if (play) regrantedChapters.insert(*id + "/" + std::to_string(idx));
    if (play) return Answer{200, {{"play_url", base() + "/media/" + path + "." + playFormat}}};
    return Answer{200, {{"download_url", base() + "/dl/" + path}}};
  }

  double frequencyOf(const std::string& album, std::int64_t index) const {
    // A tone from 220 to 659 Hz, stepping by 37 Hz per chapter modulo 440, so neighbouring
    // chapters sound different.
    return 220.0 + static_cast<double>((std::stoul(hashText(album)) + static_cast<unsigned long>(index) * 37) % 440);
  }

  bool knownChapter(const std::string& album, std::int64_t index) const {
    return albums.count(album) && index >= 1 && index <= chapterCount(album);
  }

  // Records a creative request; a fault set for its path delays it (outside the lock) and/or
  // answers its status. True when the answer was given here.
  bool creativeFault(const std::string& endpoint, const httplib::Request& req, httplib::Response& res) {
    CreativeFault fault;
    {
      std::lock_guard lock(mu);
      recordLocked(endpoint, req);
      auto f = creativeFaults.find(req.path);
      if (f == creativeFaults.end()) return false;
      fault = f->second;
    }
    // This delay is a plain sleep, not cut short by stop().
    if (fault.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    // 204 answers with no body.
    if (fault.status == 204) {
      res.status = 204;
      return true;
    }
    if (fault.status != 0) {
      res.status = fault.status;
      res.set_content(R"({"detail":"stand-in creative fault"})", "application/json");
      return true;
    }
    switch (fault.body) {
      case CreativeBody::Normal:
        return false;
      case CreativeBody::Empty:
        res.status = 200;
        res.set_content(std::string(), "video/mp4");
        return true;
      case CreativeBody::Cut: {
        // The head promises the whole clip; half of it goes out, then the connection closes.
        auto body = std::make_shared<std::string>(generatedMp4());
        res.status = 200;
        res.set_content_provider(body->size(), "video/mp4",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   const std::size_t half = body->size() / 2;
                                   if (offset >= half) return false;
                                   sink.write(body->data() + offset, half - offset);
                                   return true;
                                 });
        return true;
      }
      case CreativeBody::Unplayable: {
        // The clip's first box (an MP4's "ftyp"), then bytes no decoder reads.
        const std::string& clip = generatedMp4();
        // The first 32 bytes of the clip, then one repeated byte up to 4096 bytes in all.
        std::string body = clip.substr(0, std::min<std::size_t>(clip.size(), 32));
        body.resize(4096, '\x5a');
        res.status = 200;
        res.set_content(body, "video/mp4");
        return true;
      }
    }
    return false;
  }

  // A 2 s clip; the HLS form cut into 1 s segments.
  const std::string& generatedMp4() {
    // Made on first request under videoMu and kept until the length changes.
    std::lock_guard lock(videoMu);
    if (mp4Video.empty()) mp4Video = makeMp4Video(videoSeconds);
    return mp4Video;
  }
  const HlsVideo& generatedHls() {
    std::lock_guard lock(videoMu);
    if (!hlsVideo) hlsVideo = makeHlsVideo(videoSeconds, 1.0);
    return *hlsVideo;
  }
  // Answers already sent keep the clip they carried.
  void setVideoSeconds(double seconds) {
    // The same length keeps the existing clips; another one drops them so the next request makes
    // new ones.
    std::lock_guard lock(videoMu);
    if (seconds == videoSeconds) return;
    videoSeconds = seconds;
    mp4Video.clear();
    hlsVideo.reset();
  }

  void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_content(R"({"detail":"not found"})", "application/json");
  }

  void media(const httplib::Request& req, httplib::Response& res, const std::string& album, std::int64_t index,
             const std::string& ext) {
    double seconds = kAudioSeconds;
    int rate = 22050;
    {
      std::lock_guard lock(mu);
      recordLocked("media", req);
      auto f = files.find(req.path);
      // An unknown chapter, or a path marked NotFound, answers 404.
      if (!knownChapter(album, index) || (f != files.end() && f->second == FileVariant::NotFound)) return notFound(res);
      // After expiry, only chapters granted again answer; the others get 403.
      if (playAddressesExpired && !regrantedChapters.count(album + "/" + std::to_string(index))) {
        res.status = 403;
        res.set_content(R"({"detail":"address expired"})", "application/json");
        return;
      }
      seconds = chapterSeconds(album);
      rate = sampleRate(album);
    }
    res.set_header("Accept-Ranges", "bytes");
    if (ext == "mp3") {
      auto mp3 = makeMp3(seconds, frequencyOf(album, index), rate);
      // Without MP3 support the address answers 404.
      if (!mp3) return notFound(res);
      res.set_content(*mp3, "audio/mpeg");
    } else if (ext == "m3u8") {
      // WAV content under a playlist name, as downloaded chapters are stored; players sniff it.
      res.set_content(makeWav(seconds, frequencyOf(album, index), rate), "application/vnd.apple.mpegurl");
    } else {
      res.set_content(makeWav(seconds, frequencyOf(album, index), rate), "audio/wav");
    }
  }

  void download(const httplib::Request& req, httplib::Response& res, const std::string& album, std::int64_t index) {
    FileVariant variant = FileVariant::Normal;
    double seconds = kAudioSeconds;
    int rate = 22050;
    CreativeFault fault;
    {
      std::lock_guard lock(mu);
      recordLocked("download", req);
      if (!knownChapter(album, index)) return notFound(res);
      auto f = files.find(req.path);
      if (f != files.end()) variant = f->second;
      // A path fault (setCreative) delays the file and/or answers its status instead.
      if (auto cf = creativeFaults.find(req.path); cf != creativeFaults.end()) fault = cf->second;
      seconds = chapterSeconds(album);
      rate = sampleRate(album);
    }
    // Unlike creative faults, this delay ends early when the service stops.
    if (fault.delayMs > 0) sleepInterruptibly(fault.delayMs, stopping);
    if (fault.status != 0) {
      res.status = fault.status;
      res.set_content(R"({"detail":"stand-in file fault"})", "application/json");
      return;
    }
    if (variant == FileVariant::NotFound) return notFound(res);
    res.set_header("Accept-Ranges", "bytes");
    std::string wav = makeWav(seconds, frequencyOf(album, index), rate);
    // Cut to exactly 100000 bytes, with the RIFF size set to 99992 and the data size to 99956. A
    // WAV shorter than that is padded with zero bytes.
    if (variant == FileVariant::Exact100000) {
      wav.resize(100000);
      // Keep the header's sizes truthful for the shortened file.
      const std::uint32_t data = 100000 - 44;
      for (int i = 0; i < 4; ++i) {
        wav[4 + i] = static_cast<char>(((data + 36) >> (8 * i)) & 0xff);
        wav[40 + i] = static_cast<char>((data >> (8 * i)) & 0xff);
      }
    }
    // At most 2048 bytes per call after a 200 ms pause: a 132344-byte file takes about 65 calls,
    // some 13 seconds.
    if (variant == FileVariant::Slow) {
      auto shared = std::make_shared<std::string>(std::move(wav));
      res.set_content_provider(shared->size(), "audio/wav",
                               [this, shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (stopping) return false;
                                 sleepInterruptibly(200, stopping);
                                 const std::size_t n = std::min<std::size_t>(length, 2048);
                                 sink.write(shared->data() + offset, n);
                                 // False once stopping is set, so stop() does not wait for the
                                 // whole file.
                                 return !stopping.load();
                               });
      return;
    }
    res.set_content(wav, "audio/wav");
  }

  void mirror(int i, const httplib::Request& req, httplib::Response& res) {
    Mirror m;
    Json doc;
    std::string key;
    codec::PemForm form;
    {
      std::lock_guard lock(mu);
      recordLocked("mirror" + std::to_string(i + 1), req);
      // The mirror's mode, the document and the key form are copied under the lock, and the answer
      // is built outside it.
      m = mirrors[static_cast<std::size_t>(i)];
      doc = documentLocked();
      form = pemForm;
    }
    // Slow mode waits, then answers the normal document.
    if (m.mode == MirrorMode::Slow) sleepInterruptibly(m.delayMs, stopping);
    if (m.mode == MirrorMode::Status) {
      res.status = m.status;
      res.set_content(R"({"detail":"mirror unavailable"})", "application/json");
      return;
    }
    if (m.mode == MirrorMode::NoData) {
      res.set_content("{}", "application/json");
      return;
    }
    std::string plain = doc.dump();
    bool pad = true;
    switch (m.mode) {
      // A body that is not valid UTF-8.
      case MirrorMode::NotUtf8: plain = "{\"name\":\"\xff\xfe\"}"; break;
      case MirrorMode::NotJson: plain = "this is not json"; break;
      case MirrorMode::Array: plain = "[1,2,3]"; break;
      case MirrorMode::BadPadding:
        // Unpadded whole blocks ending in a 0 byte: the data stays whole and is not JSON.
        while (plain.size() % 16 != 15) plain.push_back(' ');
        plain.push_back('\0');
        pad = false;
        break;
      default: break;
    }
    std::string bytes = codec::sealBootstrap(*rsa, form, plain, pad);
    // The sealed bytes start with a two-byte big-endian length of the PEM that follows.
    const std::size_t pemLen = static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]);
    switch (m.mode) {
      // The length prefix claims 65535 bytes.
      case MirrorMode::LongKeyLen: bytes[0] = '\xff'; bytes[1] = '\xff'; break;
      // Cuts the data 10 bytes short of the first RSA block after the PEM.
      case MirrorMode::ShortBlock: bytes = bytes.substr(0, 2 + pemLen + rsa->blockSize() - 10); break;
      case MirrorMode::BadKey: {
        // The PEM is replaced by a malformed one with its length prefix rewritten; the rest is
        // kept.
        const std::string broken = "-----BEGIN PUBLIC KEY-----\nAAAAAAAA\n-----END PUBLIC KEY-----\n";
        bytes = std::string{static_cast<char>(broken.size() >> 8), static_cast<char>(broken.size() & 0xff)} + broken +
                bytes.substr(2 + pemLen);
        break;
      }
      default: break;
    }
    std::string data = codec::base64Url(bytes);
    if (m.mode == MirrorMode::BadBase64) {
      while (data.size() % 4 != 1) data.push_back('A');
    }
    res.set_content(Json{{"data", data}}.dump(), "application/json");
  }

  void control(const httplib::Request& req, httplib::Response& res);
};

// ---- control ----------------------------------------------------------------------------

void StandInService::Impl::control(const httplib::Request& req, httplib::Response& res) {
  // Control operations answer only to loopback clients.
  if (req.remote_addr != "127.0.0.1" && req.remote_addr != "::1") {
    res.status = 403;
    res.set_content(R"({"detail":"loopback only"})", "application/json");
    return;
  }
  const std::string op = req.matches[1];
  // Parsed without throwing; an empty body counts as an empty object.
  Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
  auto bad = [&](const std::string& detail) {
    res.status = 400;
    res.set_content(Json{{"detail", detail}}.dump(), "application/json");
  };
  if (!body.is_object()) return bad("body is not a JSON object");
  Json answer = Json::object();
  // Held to the end of the operation, including the save some operations make.
  std::lock_guard lock(mu);
  if (op == "mirror") {
    const auto index = integer(body.value("index", Json(0)));
    auto mode = mirrorModeFromName(body.value("mode", ""));
    // Index 1 to 5 and a known mode; status defaults to 500, delay to 11000 ms.
    if (index < 1 || index > 5 || !mode) return bad("index 1-5 and a known mode");
    mirrors[static_cast<std::size_t>(index - 1)] =
        Mirror{*mode, static_cast<int>(integer(body.value("status", Json(500)))),
               static_cast<int>(integer(body.value("delay_ms", Json(11000))))};
  } else if (op == "fault") {
    Fault f;
    const std::string endpoint = body.value("endpoint", "");
    if (endpoint.empty()) return bad("endpoint missing");
    f.status = static_cast<int>(integer(body.value("status", Json(0))));
    // The default detail stays when the body gives none.
    f.detail = body.value("detail", f.detail);
    f.delayMs = static_cast<int>(integer(body.value("delay_ms", Json(0))));
    const std::string b = body.value("body", "");
    f.body = b == "not_json" ? FaultBody::NotJson : b == "array" ? FaultBody::Array : b == "empty" ? FaultBody::Empty : FaultBody::Normal;
    f.status201 = body.value("status_201", false);
    f.statusCodeField = body.value("status_code_field", false);
    f.drop = body.value("drop", false);
    f.dropMember = body.value("drop_member", "");
    f.emptyMember = body.value("empty_member", "");
    if (body.contains("envelope") && !body["envelope"].is_null()) f.envelope = static_cast<int>(integer(body["envelope"]));
    const std::string ef = body.value("envelope_fault", "");
    f.envelopeFault = ef == "odd_hex" ? EnvelopeFault::OddHex : ef == "non_hex" ? EnvelopeFault::NonHex
                    : ef == "wrong_tag" ? EnvelopeFault::WrongTag : ef == "empty_41" ? EnvelopeFault::Empty41
                    : ef == "not_json" ? EnvelopeFault::NotJson : EnvelopeFault::None;
    // An envelope fault without an envelope version seals with version 1.
    if (f.envelopeFault != EnvelopeFault::None && !f.envelope) f.envelope = 1;
    // The default of -1 never runs out; a positive count faults that many requests.
    f.count = static_cast<int>(integer(body.value("count", Json(-1)), -1));
    faults[endpoint] = f;
  } else if (op == "clear_faults") {
    faults.clear();
  } else if (op == "forget_sessions") {
    tokens.clear();
    persistLocked();
  } else if (op == "limits") {
    Limits l;
    // A missing or null limit means no limit; each call replaces both limits and the form.
    if (body.contains("play") && !body["play"].is_null()) l.play = static_cast<int>(integer(body["play"]));
    if (body.contains("download") && !body["download"].is_null()) l.download = static_cast<int>(integer(body["download"]));
    const std::string form = body.value("form", "code");
    l.form = form == "keyword" ? LimitForm::Keyword : form == "neutral" ? LimitForm::Neutral : LimitForm::Code;
    limits = l;
  } else if (op == "document") {
    const std::string path = body.value("path", "");
    // A path that does not fit leaves the document unchanged and answers 400.
    if (!changeDocumentLocked(path, body.value("value", Json()))) return bad("path does not fit the document");
  } else if (op == "rotate_key") {
    // New documents carry the new key; envelopes sealed with the old one no longer open.
    payloadKey = codec::randomBytes(32);
    answer["key"] = codec::toHex(payloadKey);
    persistLocked();
  } else if (op == "key_form") {
    // Anything but "pkcs1" chooses SPKI.
    pemForm = body.value("form", "spki") == "pkcs1" ? codec::PemForm::Pkcs1 : codec::PemForm::Spki;
  } else if (op == "file") {
    const std::string v = body.value("variant", "normal");
    // An unknown variant is stored as Normal for that path.
    files[body.value("path", "")] = v == "exact_100000" ? FileVariant::Exact100000 : v == "slow" ? FileVariant::Slow
                                  : v == "not_found" ? FileVariant::NotFound : FileVariant::Normal;
  } else if (op == "lookup") {
    if (body.value("empty", false)) {
      lookupVersion.reset();
    } else {
      lookupVersion = body.value("version", "1.0.0");
    }
  } else if (op == "chapter_audio") {
    const std::string album = text(body.value("album", Json("")));
    const double seconds = body.value("seconds", 0.0);
    // The album must be known and the length positive; the sample rate defaults to 22050.
    if (!albums.count(album) || seconds <= 0) return bad("a known album and seconds > 0");
    chapterAudio[album] = {seconds, static_cast<int>(integer(body.value("sample_rate", Json(22050)), 22050))};
  } else if (op == "expire_play_addresses") {
    playAddressesExpired = true;
    regrantedChapters.clear();
  } else if (op == "play_format") {
    const std::string f = body.value("format", "wav");
    if (f != "wav" && f != "mp3") return bad("format wav or mp3");
    playFormat = f;
  } else if (op == "rank_list") {
    if (!setRankListLocked(body.value("endpoint", ""), body.value("list", ""), body.value("value", Json())))
      return bad("endpoint rank_recommend_novel, rank_recommend_pingshu or rank and a list name");
  } else if (op == "rank_list_get") {
    // The lists in force, whether from the catalogue or changed by control.
    answer = rankLists;
  } else if (op == "reset") {
    // Keys and id counters survive the reset; the reset state is saved at once.
    resetState();
    persistLocked();
  } else if (op == "log") {
    answer = requestLog;
  } else if (op == "filters") {
    if (!body.contains("value") || !body["value"].is_object()) return bad("value must be a filter catalogue object");
    filters = body["value"];
  } else if (op == "ads") {
    const Json value = body.value("value", Json());
    if (!value.is_null() && !value.is_object()) return bad("value must be an ad configuration object or null");
    // null returns /api/ads to the catalogue's configuration.
    adsConfig = value.is_null() ? std::nullopt : std::optional<Json>(value);
  } else if (op == "creative") {
    const std::string path = body.value("path", "");
    if (path.empty()) return bad("path is required");
    CreativeFault fault;
    fault.status = static_cast<int>(integer(body.value("status", Json(0))));
    fault.delayMs = static_cast<int>(integer(body.value("delay_ms", Json(0))));
    const std::string kind = body.value("body", "");
    if (kind == "cut") fault.body = CreativeBody::Cut;
    else if (kind == "empty") fault.body = CreativeBody::Empty;
    else if (kind == "unplayable") fault.body = CreativeBody::Unplayable;
    else if (!kind.empty() && kind != "normal") return bad("body must be normal, cut, empty or unplayable");
    // A fault that changes nothing removes the path's entry.
    if (fault.none()) creativeFaults.erase(path);
    else creativeFaults[path] = fault;
  } else if (op == "video_seconds") {
    const double seconds = body.value("seconds", 0.0);
    // Written as a negated test so NaN is refused too.
    if (!(seconds > 0 && seconds <= kMaxClipSeconds)) return bad("seconds above 0 and at most 600");
    setVideoSeconds(seconds);
  } else if (op == "document_get") {
    answer = documentLocked();
  } else {
    res.status = 404;
    res.set_content(R"({"detail":"unknown control operation"})", "application/json");
    return;
  }
  // Most operations answer an empty object; rotate_key, rank_list_get, log and document_get answer
  // their data.
  res.set_content(answer.dump(), "application/json");
}

// ---- StandInService ---------------------------------------------------------------------

StandInService::StandInService(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))), control_(*this) {}

// Stops the server and removes the CA file when the service is destroyed.
StandInService::~StandInService() { stop(); }

void StandInService::start() {
  Impl& s = *impl_;
  // A second start after the thread is running does nothing.
  if (s.thread.joinable()) return;
  // An empty salt becomes 5 random bytes as 10 hex digits; a given one must be exactly 10
  // lower-case hex digits.
  if (!s.opt.salt.empty() && (s.opt.salt.size() != 10 || s.opt.salt.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    throw std::invalid_argument("the fingerprint salt must be 10 lower-case hex digits");
  }
  // The catalogue comes first because resetState, run while loading the kept state, reads it.
  s.loadCatalogue();
  s.salt = s.opt.salt.empty() ? codec::toHex(codec::randomBytes(5)) : s.opt.salt;
  s.loadKeptState();
  if (s.opt.https) {
    auto tls = makeTestTls();
    s.server = std::make_unique<httplib::SSLServer>(tls.cert.get(), tls.key.get());
    if (!s.server->is_valid()) throw std::runtime_error("the TLS set-up failed");
    // The CA certificate goes to a randomly named file in the temporary folder, which stop()
    // removes.
    s.caFile = std::filesystem::temp_directory_path() / ("vexo-standin-ca-" + codec::toHex(codec::randomBytes(6)) + ".pem");
    std::ofstream ca(s.caFile);
    ca << tls.caPem;
    if (!ca) throw std::runtime_error("cannot write " + s.caFile.string());
  } else {
    s.server = std::make_unique<httplib::Server>();
  }
  s.routes();
  s.server->set_keep_alive_max_count(100);
  // Address reuse only (the library's default also shares the port): a fixed port that another
  // program listens on must fail to bind, not be shared.
  s.server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (s.opt.port) {
    // A fixed port that fails to bind gives -1; with the fallback, any free port is bound and
    // portWasTaken set.
    s.port = s.server->bind_to_port("127.0.0.1", s.opt.port) ? s.opt.port : -1;
    if (s.port < 0 && s.opt.portFallback) {
      s.port = s.server->bind_to_any_port("127.0.0.1");
      s.portWasTaken = true;
    }
  } else {
    s.port = s.server->bind_to_any_port("127.0.0.1");
  }
  // A port of 0 or below means the bind failed.
  if (s.port <= 0)
    throw std::runtime_error("the stand-in service cannot bind 127.0.0.1" +
                             (s.opt.port ? ":" + std::to_string(s.opt.port) + " (is it taken?)" : std::string()));
  // A port reserved and closed at once: the "refused" mirrors point at it. It is taken after
  // the service's own bind, since the kernel may hand a just-closed port out again.
  do {
    s.closedPort = reserveClosedPort();
  } while (s.closedPort == s.port);
  // The thread refers to the Impl, which lives as long as the service; stop() joins it before the
  // service goes.
  s.thread = std::thread([&s] { s.server->listen_after_bind(); });
  // The socket already listens after bind; wait until the accept loop runs too.
  for (int i = 0; i < 500 && !s.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void StandInService::stop() {
  Impl& s = *impl_;
  // Set first, so delayed handlers and slow downloads return before the join.
  s.stopping = true;
  if (s.thread.joinable()) {
    s.server->stop();
    s.thread.join();
  }
  if (!s.caFile.empty()) {
    std::error_code ec;
    std::filesystem::remove(s.caFile, ec);
  }
}

int StandInService::port() const { return impl_->port; }
bool StandInService::portWasTaken() const { return impl_->portWasTaken; }
const std::string& StandInService::stateMessage() const { return impl_->stateMessage; }
std::string StandInService::baseUrl() const { return impl_->base(); }
const std::string& StandInService::salt() const { return impl_->salt; }

// Refused mirrors point at the closed port; the others at the service's own port with their path.
Json StandInService::appSettings() const {
  const Impl& s = *impl_;
  Json mirrors = Json::array();
  std::lock_guard lock(s.mu);
  for (int i = 0; i < 5; ++i) {
    const bool refused = s.mirrors[static_cast<std::size_t>(i)].mode == MirrorMode::Refused;
    mirrors.push_back(std::string(s.opt.https ? "https" : "http") + "://127.0.0.1:" +
                      std::to_string(refused ? s.closedPort : s.port) + kMirrorPaths[i]);
  }
  return {{"mirrors", mirrors},
          {"fingerprint_salt", s.salt},
          {"app_store_id", "100000001"},
          {"store_lookup_url", s.base() + "/lookup"},
          {"store_page_url", s.base() + "/pages/store"},
          {"store_web_url", s.base() + "/pages/store"},
          {"contact_email", "support@example.invalid"},
          {"analytics_app_key", "stand-in"},
          {"ca_file", s.caFile.empty() ? Json() : Json(s.caFile.string())}};
}

// Writes directly into the given file; main writes through a temporary name instead.
void StandInService::writeAppSettings(const std::filesystem::path& file) const {
  std::ofstream out(file);
  out << appSettings().dump(2) << "\n";
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// ---- Control ----------------------------------------------------------------------------

void Control::setMirror(int index, MirrorMode mode, int status, int delayMs) {
  // Checked before locking, like the control operation's 1 to 5.
  if (index < 1 || index > 5) throw std::out_of_range("mirror index 1-5");
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->mirrors[static_cast<std::size_t>(index - 1)] = Mirror{mode, status, delayMs};
}

void Control::setFault(const std::string& endpoint, Fault fault) {
  // As in the "fault" control operation, an envelope fault without a version seals with version 1.
  if (fault.envelopeFault != EnvelopeFault::None && !fault.envelope) fault.envelope = 1;
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->faults[endpoint] = fault;
}

void Control::clearFaults() {
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->faults.clear();
}

void Control::forgetSessions() {
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->tokens.clear();
  // Saved at once, so the removed sessions stay gone after a restart with the same folder.
  owner_.impl_->persistLocked();
}

void Control::setLimits(Limits limits) {
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->limits = limits;
}

void Control::setDocument(const std::string& path, const Json& value) {
  std::lock_guard lock(owner_.impl_->mu);
  // A path that does not fit leaves the document unchanged and throws.
  if (!owner_.impl_->changeDocumentLocked(path, value)) throw std::invalid_argument("document path does not fit: " + path);
}

Json Control::document() const {
  std::lock_guard lock(owner_.impl_->mu);
  return owner_.impl_->documentLocked();
}

void Control::rotateKey() {
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->payloadKey = codec::randomBytes(32);
  // The new key is saved, so a restart with the same folder keeps it.
  owner_.impl_->persistLocked();
}

std::string Control::payloadKeyHex() const {
  std::lock_guard lock(owner_.impl_->mu);
  return codec::toHex(owner_.impl_->payloadKey);
}

void Control::setFile(const std::string& path, FileVariant variant) {
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->files[path] = variant;
}

void Control::setLookupVersion(std::optional<std::string> version) {
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->lookupVersion = std::move(version);
}

void Control::setPlayFormat(const std::string& extension) {
  if (extension != "wav" && extension != "mp3") throw std::invalid_argument("wav or mp3");
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->playFormat = extension;
}

void Control::setChapterAudio(const std::string& albumId, double seconds, int sampleRate) {
  if (seconds <= 0) throw std::invalid_argument("seconds > 0");
  std::lock_guard lock(owner_.impl_->mu);
  if (!owner_.impl_->albums.count(albumId)) throw std::invalid_argument("unknown album " + albumId);
  owner_.impl_->chapterAudio[albumId] = {seconds, sampleRate};
}

void Control::setAlbumText(const std::string& albumId, const std::string& field, const std::string& value) {
  // The same text fields albumJson copies from the catalogue.
  static const std::set<std::string> kFields{"title", "author", "teller", "synopsis", "description", "intro"};
  if (!kFields.count(field)) throw std::invalid_argument("not an album text: " + field);
  std::lock_guard lock(owner_.impl_->mu);
  if (!owner_.impl_->albums.count(albumId)) throw std::invalid_argument("unknown album " + albumId);
  owner_.impl_->albumTexts[albumId][field] = value;
}

void Control::setAds(const Json& value) {
  if (!value.is_null() && !value.is_object()) throw std::invalid_argument("an ad configuration is an object");
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->adsConfig = value.is_null() ? std::nullopt : std::optional<Json>(value);
}

void Control::setVideoSeconds(double seconds) {
  if (!(seconds > 0 && seconds <= kMaxClipSeconds)) throw std::invalid_argument("seconds above 0 and at most 600");
  // Only the video lock is taken, inside Impl::setVideoSeconds.
  owner_.impl_->setVideoSeconds(seconds);
}

void Control::setCreative(const std::string& path, CreativeFault fault) {
  std::lock_guard lock(owner_.impl_->mu);
  if (fault.none()) owner_.impl_->creativeFaults.erase(path);
  else owner_.impl_->creativeFaults[path] = fault;
}

void Control::setDemoChapterLengths() {
  std::lock_guard lock(owner_.impl_->mu);
  for (const auto& [id, album] : owner_.impl_->albums) {
    // Each album its own length between one and six minutes, the same at every start.
    const double seconds = 60.0 + static_cast<double>(std::stoul(hashText(id)) % 301);
    owner_.impl_->chapterAudio[id] = {seconds, 16000};
  }
}

void Control::expirePlayAddresses() {
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->playAddressesExpired = true;
  owner_.impl_->regrantedChapters.clear();
}

void Control::reset() {
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->resetState();
  owner_.impl_->persistLocked();
}

void Control::setFilters(const Json& filters) {
  if (!filters.is_object()) throw std::invalid_argument("a filter catalogue is an object");
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->filters = filters;
}

void Control::setFeedbackTypes(const Json& types) {
  if (!types.is_array()) throw std::invalid_argument("feedback types are an array");
  std::lock_guard lock(owner_.impl_->mu);
  owner_.impl_->feedbackTypes = types;
}

Json Control::log() const {
  std::lock_guard lock(owner_.impl_->mu);
  return owner_.impl_->requestLog;
}

void Control::setRankList(const std::string& endpoint, const std::string& list, const Json& value) {
  std::lock_guard lock(owner_.impl_->mu);
  if (!owner_.impl_->setRankListLocked(endpoint, list, value))
    throw std::invalid_argument("rank list: unknown endpoint or no list name");
}

Json Control::rankLists() const {
  std::lock_guard lock(owner_.impl_->mu);
  return owner_.impl_->rankLists;
}

int Control::requestCount(const std::string& endpoint) const {
  std::lock_guard lock(owner_.impl_->mu);
  auto it = owner_.impl_->requestLog.find(endpoint);
  // An endpoint never requested counts 0.
  return it == owner_.impl_->requestLog.end() ? 0 : (*it)["count"].get<int>();
}

}  // namespace vexo::service
