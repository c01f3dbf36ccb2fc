#pragma once
// The stand-in service: a local HTTP service (127.0.0.1 only) that plays every remote role the
// app talks to — the five bootstrap mirrors, the API with encrypted request and response
// bodies, audio and download files, images, the store's version lookup and plain pages — with
// a control API for faults. Tests embed it; the vexo-service program runs it for the demo.
//
// Embedding (tests):
//   vexo::service::StandInService svc;          // Options{}: port 0, demo catalogue
//   svc.start();                                 // returns when listening (throws on failure)
//   svc.port(); svc.baseUrl();                   // "http://127.0.0.1:<port>"
//   plat::Json settings = svc.appSettings();     // app settings: mirrors, salt, store addresses
//   plat::Settings::fromJson(settings)           // → plat_test::TestOptions::settings
//   svc.control().setFault("play_token", {.status = 498, .detail = "x"});
//   svc.control().reset();                       // between tests
//   svc.stop();                                  // also done by the destructor
//
// Routes (base = baseUrl()):
//   GET  /m1/qzrwm/1.1.1.json … /m3/qzrwm/1.1.1.json, /b1/1.1.1.json, /b2/1.1.1.json
//        the mirrors: {"data": base64url(u16be L ‖ PEM ‖ RSA block ‖ AES-256-CBC(document))}
//   /api/…  the API; names and paths are the keys of document["urls"]:
//     filters GET /api/filters · category_page GET /api/category/{types/<t>|categories/<c>|
//     album_list}[/<status>]/<sort>/p<n> (status: a status key of the filters, or its id) · rank GET /api/rank?types=play (its lists, "day"…, replaced as
//     given by the catalogue's or setRankList's "rank" lists) and
//     /api/rank/recommend_novel, /api/rank/recommend_pingshu (their lists from the catalogue's
//     "rank_lists" when it has them, see setRankList) · homepage GET /api/homepage ·
//     guest, login, register POST · profile, profile/update, profile/extra, profile/password,
//     logout, delete_account POST (auth) · subscribe, subscribe/list, subscribe/status,
//     favorite, favorite/list, favorite/status POST (auth) · search POST ("sort_by" / "sort_order": comma lists
//     of "updated_at" and "count" with "desc" / "asc"; "status" 1 ongoing, 0 any other) · album_detail GET
//     /api/album/<id> (also /api/json_album/<id>) · chapters_list GET /api/chapters/<id> ·
//     play_token POST /api/play, download_token POST /api/download (auth) · ads_url GET /api/ads
//     · backup_upload, backup_download POST, backup_list GET (auth) · feedback_url POST
//     /api/feedback · feedback_types_url GET /api/feedback/types
//     Every POST accepts a plain JSON body or a request envelope (Content-Type text/plain and
//     X-Payload-Version), opened with OpenSSL; a bad envelope answers 400 {"detail"}. Errors are
//     {"detail": …} with status ≥ 400; auth endpoints answer 401 without a valid Bearer token.
//   GET  /media/<album>/<index>.wav|.mp3   generated tone (length and sample rate from
//        chapter_audio, else the album's "chapter_seconds" and "sample_rate" in the catalogue,
//        else 3 s at 22050 Hz), byte ranges (206 + Content-Range);
//        .m3u8 serves the WAV under a playlist name (content sniffing checks)
//   GET  /dl/<album>/<index>               WAV larger than 100,000 bytes
//   GET  /img/<name>.png                   generated PNG
//   GET  /video/<name>.mp4|.mov            a generated 2 s clip (MPEG-4 video, AAC audio)
//   GET  /hls/<name>/master.m3u8, /hls/<name>/index.m3u8, /hls/<name>/seg<N>.ts
//        the same clip as HLS (a master playlist, the media playlist, 1 s MPEG-TS segments)
//   GET  /lookup?id=<store id>             {"resultCount":1,"results":[{"version","releaseNotes"}]}
//   GET  /pages/<name>                     plain HTML page
//   GET  /redirect?to=<url>[&status=<3xx>]  redirect to any address (302 unless given)
//   POST /_control/<op>                    JSON bodies as the Control methods below:
//     mirror {index, mode, status?, delay_ms?} · fault {endpoint, status?, detail?, delay_ms?,
//     body?: "not_json"|"array"|"empty", status_201?, status_code_field?, drop?, drop_member?,
//     empty_member? (a member name of the success answer, e.g. "auth_token"), envelope?: 0-3,
//     envelope_fault?: "odd_hex"|"non_hex"|"wrong_tag"|"empty_41"|"not_json", count?} ·
//     clear_faults · forget_sessions (every live token stops answering: auth endpoints 401) ·
//     limits {play?, download?, form: "code"|"keyword"|"neutral"} ·
//     document {path: "payload.version", value} · rotate_key · file {path, variant:
//     "normal"|"exact_100000"|"slow"|"not_found"} · lookup {version} or {empty: true} ·
//     play_format {format: "wav"|"mp3"} · chapter_audio {album, seconds, sample_rate?} ·
//     expire_play_addresses (every address granted so far answers 403 until granted again) ·
//     key_form {form: "spki"|"pkcs1"} · rank_list {endpoint, list, value} ·
//     rank_list_get (answers the ranked lists) · reset ·
//     log (answers the request log) · document_get (answers the current document) ·
//     filters {value} (what /api/filters answers until reset) · ads {value} (the ad
//     configuration /api/ads answers; null: the catalogue's) · creative {path, status?,
//     delay_ms?} (a creative, or a download file "/dl/<album>/<index>", answered with that
//     status and/or after that delay; both 0 clears).
//     Bodies must be JSON objects ("{}" when empty).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"

namespace vexo::service {

struct Options {
  int port = 0;                       // 0: the system picks a free port
  bool portFallback = false;          // when `port` is taken, a free port instead (portWasTaken())
  std::filesystem::path catalogue;    // empty: the demo catalogue beside the sources
  std::string salt;                   // fingerprint salt, 10 hex digits; empty: a random one
  int rsaBits = 1024;                 // 1024 or 2048
  bool logToStdout = false;           // one line per request (the program turns it on)
  bool https = false;                 // TLS with a test CA made at start; "ca_file" names it
  // A folder that keeps the accounts (hashed passwords, profiles, subscriptions, favourites),
  // the sessions, the play and download counters, the backups and the keys (RSA pair, payload
  // key) across restarts, in "state.json", rewritten atomically after every change. A file that
  // cannot be used is moved aside with a message on stderr and the service starts empty. Empty:
  // everything in memory, new keys at every start.
  std::filesystem::path stateDir;
};

enum class MirrorMode {
  Ok, Refused, Status, NoData, BadBase64, LongKeyLen, ShortBlock, BadKey, BadPadding, NotUtf8, NotJson, Array, Slow,
};
// "ok", "refused", "status", "no_data", "bad_base64", "long_key_len", "short_block", "bad_key",
// "bad_padding", "not_utf8", "not_json", "array", "slow"; none for an unknown name.
std::optional<MirrorMode> mirrorModeFromName(const std::string& name);

enum class FaultBody { Normal, NotJson, Array, Empty };
enum class EnvelopeFault { None, OddHex, NonHex, WrongTag, Empty41, NotJson };

// A per-endpoint fault. The default value changes nothing.
struct Fault {
  int status = 0;                      // answer this status (with {"detail"}) instead
  std::string detail = "stand-in fault";
  int delayMs = 0;                     // real time before answering
  FaultBody body = FaultBody::Normal;  // replace the success body
  bool status201 = false;              // 201 instead of 200
  bool statusCodeField = false;        // add "_statusCode": <status or 200> to the body
  bool drop = false;                   // send the head, then close without the body
  std::string dropMember;              // remove this member from a success answer's object
  std::string emptyMember;             // set this member of a success answer's object to ""
  std::optional<int> envelope;         // wrap the success answer: {"payload": hex}, version byte 0–3
  EnvelopeFault envelopeFault = EnvelopeFault::None;
  int count = -1;                      // only the next k requests; -1: until cleared
  std::string pathSuffix;              // only requests whose path ends with this ("/api/album/104")
};

enum class LimitForm { Code, Keyword, Neutral };  // 498/499; 429 + "播放"/"下载"; 429 neutral
struct Limits {
  std::optional<int> play;      // grants allowed per user
  std::optional<int> download;
  LimitForm form = LimitForm::Code;
};

enum class FileVariant { Normal, Exact100000, Slow, NotFound };

// What a creative's answer carries under a fault: the file cut off half way (the head promises
// all of it), a 200 with an empty body, or a file that starts as an MP4 and cannot be decoded.
enum class CreativeBody { Normal, Cut, Empty, Unplayable };

// A fault of one creative path ("/img/ad_splash.png", "/video/ad.mp4", "/hls/ad/seg1.ts"): a
// delay in real time, then (when not 0) this status instead of the file (204 without a body),
// or the body above. All three unset: no fault. A download file's path ("/dl/101/3") takes the
// delay and the status.
struct CreativeFault {
  int status = 0;
  int delayMs = 0;
  CreativeBody body = CreativeBody::Normal;
  bool none() const { return status == 0 && delayMs == 0 && body == CreativeBody::Normal; }
};

class StandInService;

class Control {
 public:
  void setMirror(int index, MirrorMode mode, int status = 500, int delayMs = 11000);  // index 1–5
  void setFault(const std::string& endpoint, Fault fault);
  void clearFaults();
  // Drops every live session, as a service that has expired or lost them: requests with any
  // token issued so far answer 401 on the auth endpoints.
  void forgetSessions();
  void setLimits(Limits limits);
  // Replaces a member of the bootstrap document; path "payload.urls", "urls.album_detail", "ua".
  // Throws std::invalid_argument when the path does not fit the document.
  void setDocument(const std::string& path, const plat::Json& value);
  plat::Json document() const;
  void rotateKey();
  std::string payloadKeyHex() const;
  void setFile(const std::string& path, FileVariant variant);  // "/dl/1/3", "/img/cover_1.png"
  void setLookupVersion(std::optional<std::string> version);   // none: {"resultCount":0,…}
  void setPlayFormat(const std::string& extension);             // "wav" (default) or "mp3"
  // Every play address granted so far expires: its audio answers 403 {"detail"} until
  // "play_token" grants that chapter again (the address itself does not change).
  void expirePlayAddresses();
  // The ranked lists of "rank_recommend_novel" and "rank_recommend_pingshu" (catalogue
  // "rank_lists"): replaces one list by an array of album ids, or by any other value that the
  // answer then carries as it is; null removes the list. reset() restores the catalogue's.
  // For "rank" (the hot ranking) a list ("day", "week", "month") is sent exactly as given.
  // Throws std::invalid_argument for another endpoint or an empty list name.
  void setRankList(const std::string& endpoint, const std::string& list, const plat::Json& value);
  // Endpoint → list name → album ids (or the literal value) now in force.
  plat::Json rankLists() const;
  // Length and sample rate of every chapter of an album (its list's "duration" and its audio);
  // std::invalid_argument for an unknown album or seconds ≤ 0.
  void setChapterAudio(const std::string& albumId, double seconds, int sampleRate = 22050);
  // What the album's answers carry as one of its texts ("title", "author", "teller",
  // "synopsis", "description", "intro") until reset; std::invalid_argument for another field or
  // an unknown album.
  void setAlbumText(const std::string& albumId, const std::string& field, const std::string& value);
  // Every album's chapters last between one and six minutes (each album its own length, the
  // same at every start, at 16 kHz), as the demo program offers them; reset() goes back to the
  // catalogue's lengths.
  void setDemoChapterLengths();
  // What /api/filters answers until reset (the catalogue's filters by default).
  void setFilters(const plat::Json& filters);
  // Replaces the ad configuration that /api/ads answers (its "/…" creative and landing URLs
  // get the base URL as the catalogue's do); null goes back to the catalogue's until reset.
  void setAds(const plat::Json& value);
  void setCreative(const std::string& path, CreativeFault fault);
  // The length of the generated video creatives (every MP4 and HLS clip) from now on; 2 s
  // until changed and after reset(). std::invalid_argument outside (0, 600].
  void setVideoSeconds(double seconds);
  // What the feedback types answer lists ({"id", "name"} objects); reset() restores the
  // catalogue's.
  void setFeedbackTypes(const plat::Json& types);
  void reset();
  // Per endpoint: {"count", "last": {"method","path","headers","body","encrypted",
  // "version_byte","error","dfp":{"valid","date","fields"},"user","user_agent"}}; mirrors
  // under "mirror1"…"mirror5".
  plat::Json log() const;
  int requestCount(const std::string& endpoint) const;

 private:
  friend class StandInService;
  explicit Control(StandInService& owner) : owner_(owner) {}
  StandInService& owner_;
};

class StandInService {
 public:
  explicit StandInService(Options options = {});
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  void start();
  void stop();
  int port() const;
  // With Options::portFallback: the fixed port was taken and port() is another one.
  bool portWasTaken() const;
  // Set when the state folder's file could not be used and was moved aside (says where to).
  const std::string& stateMessage() const;
  std::string baseUrl() const;
  // The app settings file's content: mirrors, fingerprint_salt, app_store_id,
  // store_lookup_url, store_page_url, store_web_url, contact_email, analytics_app_key and
  // ca_file (the test CA's certificate with https, else null).
  plat::Json appSettings() const;
  void writeAppSettings(const std::filesystem::path& file) const;
  const std::string& salt() const;
  Control& control() { return control_; }
  Control& faults() { return control_; }

 private:
  friend class Control;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Control control_;
};

// The generated audio and image files, also usable on their own.
std::string makeWav(double seconds, double frequency, int sampleRate = 22050);
// None when the build has no MP3 encoder.
std::optional<std::string> makeMp3(double seconds, double frequency, int sampleRate = 22050);
std::string makePng(int width, int height, std::uint32_t rgb);
// A square cover picture: the colour, a darker band across its lower quarter and the letter
// (A–Z, 0–9; any other draws none) in white at its centre.
std::string makeCoverPng(int side, std::uint32_t rgb, char letter);
// An ad creative: the colour darkening downwards under lighter diagonal stripes, and "AD" in
// white on a dark plate at its centre.
std::string makeAdPng(int width, int height, std::uint32_t rgb);
// A short clip (MPEG-4 video, AAC audio) as an MP4 file.
std::string makeMp4Video(double seconds);
// The same clip as an HLS stream: the playlist (segments named "seg0.ts", "seg1.ts", …) and
// the MPEG-TS segments in order.
struct HlsVideo {
  std::string playlist;
  std::vector<std::string> segments;
};
HlsVideo makeHlsVideo(double seconds, double segmentSeconds);

}  // namespace vexo::service
