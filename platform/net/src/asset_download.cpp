/*
 * Downloads an HLS stream into a package folder on disk. parseHlsPlaylist reads a playlist's
 * lines, and fetchMediaPlaylist follows a master list down to one media list, refusing live,
 * encrypted, byte-range, oversized or disallowed ones. A task's resume hands it to its session's
 * start, which makes the Job that every fetch callback shares: the file list, the next index, the
 * bytes written and the request slot that cancel reaches through. The session then fetches the map
 * and the segments one at a time into a hidden work folder, writes its own playlist naming the
 * local files, and renames the folder to a package name. finish ends every other path; callbacks
 * run on the main queue.
 */
#include "plat/net/asset_download.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

#include "plat/asset_package.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/net/url_policy.h"
#include "plat/strings.h"

namespace fs = std::filesystem;

namespace plat::net {

namespace {

// Depth counts the lists fetched. A master at depth 0 leads to depth 1, and a master met at depth
// 1 fails, since 1 + 1 reaches this bound.
constexpr int kMaxPlaylistDepth = 2;  // a master playlist, then one media playlist
// Bounds of the values a written list carries: the protocol's versions, a day of seconds for a
// segment (and the target duration), a 31-bit sequence number.
constexpr std::int64_t kMaxVersion = 12;
constexpr std::int64_t kMaxSegmentSeconds = 86400;
constexpr std::int64_t kMaxMediaSequence = 0x7fffffff;

// Keeps letters, digits, '-', '_' and '.', turns every other byte into '_', then strips leading
// dots so the name is never hidden, '.' or '..'. For example, "My Show/1" becomes "My_Show_1",
// while ".." becomes empty and the fallback answers.
std::string safeName(const std::string& text, const char* fallback) {
  std::string out;
  for (char c : text) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  return out.empty() ? std::string(fallback) : out;
}

// Every playlist refusal is a bad server response of the URL domain, with 0 as its status.
NetError playlistError(const std::string& description) {
  return NetError{kURLErrorDomain, kURLErrorBadServerResponse, description, 0};
}

// NAME= counts only where it starts an attribute, right after ':' or ',' (or at the line's start).
// So in "AVERAGE-BANDWIDTH=1,BANDWIDTH=2" the search for BANDWIDTH skips the first match and
// returns "2". A quoted value runs to the next quote, or to the end when it is unclosed; an
// unquoted one runs to the next comma. A missing attribute gives an empty string.
std::string attribute(const std::string& line, const std::string& name) {
  auto at = line.find(name + "=");
  while (at != std::string::npos && at > 0 && line[at - 1] != ':' && line[at - 1] != ',') at = line.find(name + "=", at + 1);
  if (at == std::string::npos) return {};
  std::size_t start = at + name.size() + 1;
  if (start < line.size() && line[start] == '"') {
    auto end = line.find('"', start + 1);
    return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  auto end = line.find(',', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

namespace {

// The lines of a playlist as the demuxer's line reader takes them: a line ends at "\n", at a
// lone "\r", at "\r\n" and at a NUL byte alike, and loses the white space at its end (space,
// tab, vertical tab, form feed); white space at its start stays. An entry hidden behind any of
// these ends is an entry of its own here too.
std::vector<std::string_view> playlistLines(std::string_view text) {
  // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
  auto chomp = [](std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || (line.back() >= '\t' && line.back() <= '\r'))) line.remove_suffix(1);
    return line;
  };
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r' && text[i] != '\0') continue;
    lines.push_back(chomp(text.substr(start, i - start)));
    // "\r\n" is one line end, so no empty line is made between its two bytes.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line with no end still counts.
  if (start < text.size()) lines.push_back(chomp(text.substr(start)));
  return lines;
}

// A header's value as the list writes it again: decimal digits only, at most `max`; anything
// else (a sign, a fraction, trailing text) is no value.
std::optional<std::int64_t> headerNumber(std::string_view text, std::int64_t max) {
  // At most 18 digits keep the value below 10^18, so value * 10 in the loop cannot overflow int64;
  // 19 nines would pass 2^63.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// A segment's duration as the list writes it again: a number of seconds within a day; anything
// else (negative, not finite, absurd) counts as none.
double segmentDuration(std::string_view text) {
  // A negative, zero, NaN or infinite result, or one over a day, becomes 0, the same as a segment
  // with no duration.
  const double seconds = str::doubleValue(text);
  return std::isfinite(seconds) && seconds > 0 && seconds <= kMaxSegmentSeconds ? seconds : 0;
}

// The address's path (no query or fragment) ends like a playlist's name.
bool namesPlaylist(const std::string& uri) {
  // The query and fragment are cut first, so "seg.ts?x=.m3u8" is not taken for a list.
  // "A.M3U8?t=1" is, since the compare is in lower case.
  const std::string path = str::lower(uri.substr(0, uri.find_first_of("?#")));
  return str::endsWith(path, ".m3u8") || str::endsWith(path, ".m3u");
}

}  // namespace

// Reads the lines in one pass. The first non-empty line must be exactly #EXTM3U, or there is no
// playlist. Tags set flags or hold a pending value. Each address line is a variant when a
// STREAM-INF came before it, and otherwise a segment that takes the last EXTINF duration (0 when
// there is none). Unknown tags are skipped.
std::optional<HlsPlaylist> parseHlsPlaylist(const std::string& text) {
  bool first = true;
  HlsPlaylist out;
  std::optional<std::int64_t> pendingVariant;
  std::optional<double> pendingDuration;
  for (std::string_view raw : playlistLines(text)) {
    const std::string line(raw);
    if (line.empty()) continue;
    if (first) {
      if (line != "#EXTM3U") return std::nullopt;
      first = false;
      continue;
    }
    if (line[0] == '#') {
      if (str::startsWith(line, "#EXT-X-STREAM-INF:")) {
        out.isMaster = true;
        pendingVariant = str::integerValue(attribute(line, "BANDWIDTH"));
      } else if (str::startsWith(line, "#EXTINF:")) {
        pendingDuration = segmentDuration(std::string_view(line).substr(8));
      } else if (str::startsWith(line, "#EXT-X-KEY:") || str::startsWith(line, "#EXT-X-SESSION-KEY:")) {
        // A key with any method but NONE marks the segments as encrypted. A key line without
        // METHOD gives an empty value, so it counts as encrypted too.
        if (attribute(line, "METHOD") != "NONE") out.unsupported = true;
      } else if (str::startsWith(line, "#EXT-X-BYTERANGE")) {
        out.unsupported = true;
      } else if (str::startsWith(line, "#EXT-X-MAP:")) {
        // A map with a byte range, and any second map, mark the list unsupported; the URI of the
        // last map is the one kept.
        if (line.find("BYTERANGE") != std::string::npos) out.unsupported = true;
        // One initialisation map: a second one would switch the segments after it.
        if (out.mapURI) out.unsupported = true;
        out.mapURI = attribute(line, "URI");
      } else if (line == "#EXT-X-ENDLIST") {
        out.ended = true;
      } else if (str::startsWith(line, "#EXT-X-VERSION:")) {
        // Each offset is its tag's length: 15 here and 22 for the next two. A value that fails
        // headerNumber sets the field back to none.
        out.version = headerNumber(std::string_view(line).substr(15), kMaxVersion);
      } else if (str::startsWith(line, "#EXT-X-TARGETDURATION:")) {
        out.targetDuration = headerNumber(std::string_view(line).substr(22), kMaxSegmentSeconds);
      } else if (str::startsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
        out.mediaSequence = headerNumber(std::string_view(line).substr(22), kMaxMediaSequence);
      } else if (line == "#EXT-X-INDEPENDENT-SEGMENTS") {
        out.independentSegments = true;
      }
      continue;
    }
    // Pending values are cleared once used, so only the address line right after a tag takes its
    // value.
    if (pendingVariant) {
      out.variants.emplace_back(line, *pendingVariant);
      pendingVariant.reset();
    } else {
      out.segments.emplace_back(pendingDuration.value_or(0), line);
      pendingDuration.reset();
    }
  }
  // A text with no non-empty line never showed #EXTM3U.
  if (first) return std::nullopt;
  return out;
}

// Splits maxBytes evenly among the files, with at least one byte each; zero files count as one.
// For example, 100 MB over 4 files gives 25 MB each.
std::int64_t segmentBodyLimit(const AssetDownloadOptions& options, std::size_t files) {
  return std::max<std::int64_t>(1, options.maxBytes / static_cast<std::int64_t>(std::max<std::size_t>(1, files)));
}

namespace {

// Where the ID3v2 tags at the start of `head` end, one after another: ten bytes of header, a
// size of four 7-bit bytes, and a footer of ten more when its flag is set. Past the end of
// `head` when the last one does not end within it (or its header is cut short); the tags are
// not followed past kMaxSegmentTagBytes.
std::size_t id3TagsEnd(std::string_view head) {
  // Example: size bytes 00 00 02 01 give 2 × 128 + 1 = 257, so the tag ends at 10 + 257 = 267, or
  // 277 when bit 0x10 of byte 5 (the footer flag) is set. The next tag is then looked for at that
  // point.
  std::size_t at = 0;
  while (at <= kMaxSegmentTagBytes && head.size() >= at + 3 && head.substr(at, 3) == "ID3") {
    // A header that is cut short reports an end past head, so the caller reads more or treats the
    // tags as unended.
    if (head.size() < at + 10) return at + 10;
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(head[at + i]) & 0x7f);
    at += 10 + size + ((static_cast<unsigned char>(head[at + 5]) & 0x10) ? 10 : 0);
  }
  return at;
}

}  // namespace

// A head of "" needs kSegmentProbeBytes. When the tags run past kMaxSegmentTagBytes, the answer is
// the current size, which makes readSegmentHead stop.
std::size_t segmentHeadBytes(std::string_view head) {
  const std::size_t tags = id3TagsEnd(head);
  if (tags > kMaxSegmentTagBytes) return head.size();
  return tags + kSegmentProbeBytes;
}

// Grows the head step by step, because a tag's size is known only once its header has been read.
// Each round reads up to what segmentHeadBytes asks for the bytes so far, and the loop stops once
// that much is held or at the file's end.
std::string readSegmentHead(std::istream& in) {
  std::string head;
  for (std::size_t need = segmentHeadBytes(head); head.size() < need; need = segmentHeadBytes(head)) {
    const std::size_t had = head.size();
    head.resize(need);
    in.read(head.data() + had, static_cast<std::streamsize>(need - had));
    head.resize(had + static_cast<std::size_t>(in.gcount()));
    if (!in) break;  // the file's end
  }
  return head;
}

bool isPlaylistBody(std::string_view head) {
  // What hides behind tags that do not end within the body, or that run too far to be followed,
  // is out of sight: such a body is refused.
  std::size_t at = id3TagsEnd(head);
  if (at > kMaxSegmentTagBytes || (at > 0 && at >= head.size())) return true;
  // A UTF-8 byte order mark and leading white space are skipped before the signature is tested.
  if (head.substr(at, 3) == "\xEF\xBB\xBF") at += 3;
  while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
  const std::string_view rest = head.substr(at);
  // Refused starts are an M3U header, anything opening with '<' (markup), and an ffconcat script.
  return rest.substr(0, 7) == "#EXTM3U" || rest.substr(0, 1) == "<" || rest.substr(0, 8) == "ffconcat";
}

std::string resolveURL(const std::string& base, const std::string& reference) {
  if (reference.find("://") != std::string::npos) return reference;
  const std::string stem = base.substr(0, base.find_first_of("?#"));
  if (!reference.empty() && reference[0] == '/') {
    auto scheme = stem.find("://");
    if (scheme == std::string::npos) return reference;
    auto slash = stem.find('/', scheme + 3);
    return stem.substr(0, slash) + reference;
  }
  auto slash = stem.find_last_of('/');
  return (slash == std::string::npos ? std::string() : stem.substr(0, slash + 1)) + reference;
}

// ---- task ----

struct AssetDownloadTask::Job {
  // remote is the resolved address, local the file name inside the work folder, and duration the
  // seconds the file adds to loaded (0 for the map).
  struct File {
    std::string remote;
    std::string local;
    double duration = 0;
  };
  std::string playlistURL;
  HlsPlaylist media;
  std::vector<File> files;
  // next is the index of the file being fetched; files before it are written.
  std::size_t next = 0;
  std::int64_t bytes = 0;  // written so far
  fs::path workDir;
  // expected is the sum of all segment durations; loaded is the sum for the segments done so far.
  double expected = 0;
  double loaded = 0;
  // The slot is shared with the fetch helpers, so cancel reaches whichever request fills it now,
  // whether a playlist fetch or a download.
  std::shared_ptr<HttpTaskPtr> current = std::make_shared<HttpTaskPtr>();
  bool cancelled = false;
  // ended makes the end of a job happen once, whichever path reaches it first.
  bool ended = false;
};

AssetDownloadTask::AssetDownloadTask(std::weak_ptr<AssetDownloadSession> session, std::string url, std::string title,
                                     AssetDownloadOptions options, std::uint64_t identifier)
    : session_(std::move(session)), url_(std::move(url)), title_(std::move(title)), options_(options), identifier_(identifier) {}

// Only a suspended task starts, so a second resume does nothing.
void AssetDownloadTask::resume() {
  if (state_ != State::Suspended) return;
  state_ = State::Running;
  if (auto session = session_.lock()) session->start(shared_from_this());
}

// A task that never ran only turns Cancelled, with no delegate call here. For a running one, the
// job flag makes any callback that still arrives end with a cancelled error through finish.
void AssetDownloadTask::cancel() {
  if (state_ == State::Completed || state_ == State::Cancelled) return;
  const bool running = state_ == State::Running;
  state_ = State::Cancelled;
  if (!running || !job_) return;
  job_->cancelled = true;
  if (*job_->current) (*job_->current)->cancel();
}

// ---- session ----

std::shared_ptr<AssetDownloadSession> AssetDownloadSession::create(Context& ctx, AssetDownloadConfiguration configuration,
                                                                   std::weak_ptr<AssetDownloadDelegate> delegate,
                                                                   HttpClient* client) {
  // Held by a shared_ptr because tasks keep a weak reference to the session and the fetch
  // callbacks keep it alive through shared_from_this.
  return std::shared_ptr<AssetDownloadSession>(
      new AssetDownloadSession(ctx, std::move(configuration), std::move(delegate), client));
}

AssetDownloadSession::AssetDownloadSession(Context& ctx, AssetDownloadConfiguration configuration,
                                           std::weak_ptr<AssetDownloadDelegate> delegate, HttpClient* client)
    : ctx_(ctx),
      configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      client_(client),
      library_(ctx.sandbox().library()) {}

HttpClient& AssetDownloadSession::client() {
  // The context's client is made only when a download starts.
  if (!client_) client_ = &httpClient(ctx_);
  return *client_;
}

fs::path AssetDownloadSession::assetsFolder() const {
  // The package folder is the package prefix plus the configuration's identifier made safe, or
  // "default" when nothing of it is left.
  return library_ / (std::string(asset_package::kFolderPrefix) + safeName(configuration_.identifier, "default"));
}

std::size_t AssetDownloadSession::runningCount() const { return running_; }

AssetDownloadTaskPtr AssetDownloadSession::makeAssetDownloadTask(const std::string& url, const std::string& title,
                                                                 AssetDownloadOptions options) {
  return AssetDownloadTaskPtr(new AssetDownloadTask(weak_from_this(), url, title, options, nextIdentifier_++));
}

// The task counts as running before anything is fetched. finish, or the success path of fetchNext,
// takes it back off.
void AssetDownloadSession::start(const AssetDownloadTaskPtr& task) {
  ++running_;
  task->job_ = std::make_shared<AssetDownloadTask::Job>();
  fetchPlaylist(task, task->url());
}

void AssetDownloadSession::fetchPlaylist(const AssetDownloadTaskPtr& task, const std::string& url) {
  auto self = shared_from_this();
  auto job = task->job_;
  fetchMediaPlaylist(
      client(), url, task->options_, job->current,
      [self, task, job](std::optional<CheckedMediaPlaylist> checked, std::optional<NetError> error) {
        // A cancelled job ends as cancelled, whatever the fetch returned.
        if (job->cancelled) return self->finish(task, NetError{kURLErrorDomain, kURLErrorCancelled, "cancelled", 0});
        if (error || !checked) return self->finish(task, error.value_or(playlistError("not an HLS playlist")));
        const std::string& mediaURL = checked->url;
        const HlsPlaylist& playlist = checked->playlist;
        job->playlistURL = mediaURL;
        job->media = playlist;
        // The map comes first, as init.mp4 with no duration, and the segments follow in list
        // order. This keeps the index that writeMediaPlaylist passes equal to the index into
        // files.
        if (playlist.mapURI) job->files.push_back({resolveURL(mediaURL, *playlist.mapURI), "init.mp4", 0});
        for (std::size_t i = 0; i < playlist.segments.size(); ++i) {
          char name[32];
          // %05zu pads to five digits (segment_00000.ts), so names sort in list order up to 99999
          // segments.
          std::snprintf(name, sizeof name, "segment_%05zu.ts", i);
          job->files.push_back({resolveURL(mediaURL, playlist.segments[i].second), name, playlist.segments[i].first});
          job->expected += playlist.segments[i].first;
        }
        std::error_code ec;
        const fs::path folder = self->assetsFolder();
        fs::create_directories(folder, ec);
        // Each job gets a hidden work folder of its own, so an unfinished download never looks
        // like a package and two jobs never share files.
        job->workDir = folder / (".partial-" + str::uuid());
        fs::create_directories(job->workDir, ec);
        if (ec) return self->finish(task, NetError{kURLErrorDomain, kURLErrorCannotCreateFile, ec.message(), 0});
        self->fetchNext(task);
      },
      &ctx_.dispatcher().main());
}

namespace {

// Fetches one list level with a 60 s timeout under the playlist body cap. A master hands on the
// first variant, in list order, whose bandwidth reaches minimumRequiredMediaBitrate, and the next
// level reuses the same slot. A media list must pass each check below before completion gets it
// with the address it was fetched from.
void fetchPlaylistLevel(HttpClient& client, const std::string& url, const AssetDownloadOptions& options, int depth,
                        std::shared_ptr<HttpTaskPtr> current, MediaPlaylistCompletion completion, Queue* deliver) {
  HttpRequest request;
  request.url = url;
  request.timeout = 60;
  request.maxBodyBytes = kPlaylistBodyLimit;
  HttpClient* via = &client;
  *current = client.start(
      request,
      [via, url, options, depth, current, completion, deliver](HttpResponse response, std::optional<NetError> error) {
        // The request has ended, so the slot is emptied; cancel has nothing to reach until the
        // next request fills it.
        current->reset();
        auto fail = [&completion](NetError e) { completion(std::nullopt, std::move(e)); };
        if (error) return fail(*error);
        if (response.status < 200 || response.status > 299) {
          return fail(NetError{kResponseErrorDomain, kResponseBadStatus,
                               "Request failed: status " + std::to_string(response.status), response.status});
        }
        auto playlist = parseHlsPlaylist(response.body);
        // The body is dropped once parsed, so a large text is not held through the checks and the
        // recursion.
        response.body.clear();
        if (!playlist) return fail(playlistError("not an HLS playlist"));
        if (playlist->isMaster) {
          if (depth + 1 >= kMaxPlaylistDepth || playlist->variants.empty()) return fail(playlistError("no playable variant"));
          std::string chosen;
          for (const auto& [uri, bandwidth] : playlist->variants) {
            if (bandwidth >= options.minimumRequiredMediaBitrate) {
              chosen = uri;
              break;
            }
          }
          if (chosen.empty()) return fail(playlistError("no variant at the required bitrate"));
          return fetchPlaylistLevel(*via, resolveURL(url, chosen), options, depth + 1, current, completion, deliver);
        }
        if (playlist->unsupported) return fail(playlistError("encrypted or byte-range segments"));
        if (playlist->segments.empty()) return fail(playlistError("the playlist lists no segments"));
        // A playlist without its end marker is live and never ends; one over the limits would fill
        // the disk (or, streamed, the memory of the player that holds its index).
        if (!playlist->ended) return fail(playlistError("the playlist has no end (a live stream)"));
        if (playlist->segments.size() > options.maxSegments) return fail(playlistError("the playlist lists too many segments"));
        // Every file it names is fetched over http(s) under the address check, whoever fetches it;
        // an address is one word of printable characters, and a segment is media, never a
        // further playlist.
        auto allowed = [&url](const std::string& uri) {
          // Bytes up to space, and DEL, are refused, so an address never carries white space or
          // control characters into the written list.
          for (char c : uri)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
          // The check runs on the resolved address, so a relative reference is judged by the
          // scheme and host it inherits from this list.
          return isAllowedURL(resolveURL(url, uri));
        };
        if (playlist->mapURI && !allowed(*playlist->mapURI))
          return fail(playlistError("the playlist names an address that is not allowed"));
        for (const auto& segment : playlist->segments) {
          if (!allowed(segment.second)) return fail(playlistError("the playlist names an address that is not allowed"));
          if (namesPlaylist(segment.second)) return fail(playlistError("a segment is itself a playlist"));
        }
        // The address of this level, not the first one asked, goes along, because the segments
        // resolve against it.
        completion(CheckedMediaPlaylist{url, std::move(*playlist)}, std::nullopt);
      },
      deliver);
}

}  // namespace

// Writes a VOD list from parsed values only: numbers from the header fields and durations through
// numberText. nameOf is called with 0 for the map when there is one, then with the next numbers
// for the segments in order. Quotes in the map's name become %22 to keep the quoted attribute
// whole; segment names go out as they are given.
std::string writeMediaPlaylist(const HlsPlaylist& media, const std::function<std::string(std::size_t)>& nameOf) {
  std::ostringstream list;
  list << "#EXTM3U\n";
  // Only values formatted here: nothing of a header line's text goes out as it came in.
  if (media.version) list << "#EXT-X-VERSION:" << *media.version << "\n";
  if (media.targetDuration) list << "#EXT-X-TARGETDURATION:" << *media.targetDuration << "\n";
  if (media.mediaSequence) list << "#EXT-X-MEDIA-SEQUENCE:" << *media.mediaSequence << "\n";
  if (media.independentSegments) list << "#EXT-X-INDEPENDENT-SEGMENTS\n";
  list << "#EXT-X-PLAYLIST-TYPE:VOD\n";
  std::size_t file = 0;
  if (media.mapURI) {
    std::string uri;
    for (char c : nameOf(file++)) uri += c == '"' ? std::string("%22") : std::string(1, c);
    list << "#EXT-X-MAP:URI=\"" << uri << "\"\n";
  }
  for (const auto& segment : media.segments)
    list << "#EXTINF:" << str::numberText(segment.first) << ",\n" << nameOf(file++) << "\n";
  list << "#EXT-X-ENDLIST\n";
  return list.str();
}

// Same order as the indices nameOf receives: the map first, then the segments.
std::vector<std::string> mediaPlaylistFiles(const CheckedMediaPlaylist& checked) {
  std::vector<std::string> files;
  if (checked.playlist.mapURI) files.push_back(resolveURL(checked.url, *checked.playlist.mapURI));
  for (const auto& segment : checked.playlist.segments) files.push_back(resolveURL(checked.url, segment.second));
  return files;
}

// A list that names the remote files by their full resolved addresses instead of local copies.
std::string standaloneMediaPlaylist(const CheckedMediaPlaylist& checked) {
  const auto files = mediaPlaylistFiles(checked);
  return writeMediaPlaylist(checked.playlist, [&files](std::size_t i) { return files[i]; });
}

// A caller without a slot gets a new one, which the levels still share among themselves.
void fetchMediaPlaylist(HttpClient& client, const std::string& url, const AssetDownloadOptions& options,
                        std::shared_ptr<HttpTaskPtr> current, MediaPlaylistCompletion completion, Queue* deliver) {
  if (!current) current = std::make_shared<HttpTaskPtr>();
  fetchPlaylistLevel(client, url, options, 0, std::move(current), std::move(completion), deliver);
}

// Downloads the files one at a time, each started from the previous one's callback on the main
// queue.
void AssetDownloadSession::fetchNext(const AssetDownloadTaskPtr& task) {
  auto job = task->job_;
  if (job->next < job->files.size()) {
    const auto& file = job->files[job->next];
    DownloadRequest request;
    request.url = file.remote;
    request.destination = job->workDir / file.local;
    request.resume = false;
    // Each download may write only what is left of maxBytes. With 100 MB allowed and 70 MB
    // written, the next file may take 30 MB; once the total reaches the limit, it gets 0.
    request.maxBytes = std::max<std::int64_t>(0, task->options_.maxBytes - job->bytes);
    auto self = shared_from_this();
    *job->current = client().download(
        std::move(request), nullptr,
        [self, task, job](std::optional<fs::path> path, long status, std::optional<NetError> error) {
          job->current->reset();
          if (job->cancelled) return self->finish(task, NetError{kURLErrorDomain, kURLErrorCancelled, "cancelled", 0});
          if (error || !path) {
            return self->finish(task, error.value_or(NetError{kResponseErrorDomain, kResponseBadStatus,
                                                              "Request failed: status " + std::to_string(status), status}));
          }
          std::error_code sizeError;
          const auto written = fs::file_size(*path, sizeError);
          // A size that cannot be read adds nothing to the running total.
          if (!sizeError) job->bytes += static_cast<std::int64_t>(written);
          // A segment that is a further list (of addresses the check never saw) is no media.
          {
            std::ifstream in(*path, std::ios::binary);
            if (isPlaylistBody(readSegmentHead(in))) return self->finish(task, playlistError("a segment is itself a playlist"));
          }
          // Example: with 3 of 10 segments of 6 s done, the delegate hears 18 of 60 seconds.
          job->loaded += job->files[job->next].duration;
          ++job->next;
          if (auto delegate = self->delegate_.lock()) delegate->assetDownloadDidLoadTimeRange(*task, job->loaded, job->expected);
          self->fetchNext(task);
        },
        &ctx_.dispatcher().main());
    return;
  }

  // Every file is here: write the package's own playlist, then make the package appear whole.
  const std::string list = writeMediaPlaylist(job->media, [&job](std::size_t i) { return job->files[i].local; });
  std::error_code ec;
  {
    std::ofstream out(job->workDir / asset_package::kPlaylistName, std::ios::binary | std::ios::trunc);
    out << list;
    if (!out) return finish(task, NetError{kURLErrorDomain, kURLErrorCannotWriteToFile, "the playlist could not be written", 0});
  }
  const std::string stem = safeName(task->title(), "asset");
  fs::path location;
  // Up to eight random names are tried for one not yet taken. After that, the last name is used
  // anyway and the rename decides.
  for (int attempt = 0; attempt < 8; ++attempt) {
    location = assetsFolder() / (stem + "_" + str::lower(str::uuid().substr(0, 8)) + asset_package::kExtension);
    if (!fs::exists(location, ec)) break;
  }
  fs::rename(job->workDir, location, ec);
  if (ec) return finish(task, NetError{kURLErrorDomain, kURLErrorCannotWriteToFile, ec.message(), 0});
  // workDir is cleared and ended set, so a later finish does nothing and cannot remove the folder
  // that was moved.
  job->workDir.clear();
  job->ended = true;
  // The success path skips finish, so it sets the state and the running count itself.
  task->state_ = AssetDownloadTask::State::Completed;
  --running_;
  if (auto delegate = delegate_.lock()) {
    // The delegate hears the location first, then the end without an error.
    delegate->assetDownloadDidFinishDownloadingTo(*task, location);
    delegate->assetDownloadDidCompleteWithError(*task, std::nullopt);
  }
}

// Ends a job once. A task whose job was never made, or whose job has ended, is skipped. The
// partial folder is removed, a cancelled task keeps its Cancelled state, and running_ drops before
// the delegate is told.
void AssetDownloadSession::finish(const AssetDownloadTaskPtr& task, std::optional<NetError> error) {
  auto job = task->job_;
  if (!job || job->ended) return;
  job->ended = true;
  std::error_code ec;
  if (!job->workDir.empty()) fs::remove_all(job->workDir, ec);
  if (task->state_ != AssetDownloadTask::State::Cancelled) task->state_ = AssetDownloadTask::State::Completed;
  --running_;
  if (auto delegate = delegate_.lock()) delegate->assetDownloadDidCompleteWithError(*task, error);
}

}  // namespace plat::net
