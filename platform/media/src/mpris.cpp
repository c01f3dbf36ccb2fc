/*
 * Publishes the app's now-playing state on the user D-Bus (or a given address) as an MPRIS media
 * player and turns calls from the bus into remote commands. On the main thread refresh() rebuilds
 * a Snapshot from the now-playing and remote-command centres, records under mu which properties
 * changed and whether the position jumped, and wakes the bus thread through an eventfd. The bus
 * thread in run() answers method calls and property reads from a copy of that snapshot, emits the
 * pending PropertiesChanged and Seeked signals, and passes commands to the main queue. start()
 * waits for the bus to be set up before it observes the centres.
 */
#include "plat/mpris.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace plat {

// Adds the offset with overflow saturating at the int64 limits, then holds the result to [0,
// length], a negative length counting as 0. E.g. position 5,000,000 with offset -8,000,000 gives
// 0; position 5,000,000, offset 9,000,000 and length 12,000,000 give 12,000,000.
std::int64_t mprisSeekTarget(std::int64_t positionUs, std::int64_t offsetUs, std::optional<std::int64_t> lengthUs) {
  std::int64_t target = 0;
  if (__builtin_add_overflow(positionUs, offsetUs, &target))
    target = offsetUs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  target = std::max<std::int64_t>(0, target);
  if (lengthUs) target = std::min(target, std::max<std::int64_t>(0, *lengthUs));
  return target;
}


namespace fs = std::filesystem;

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Track id while there is no now-playing info; refresh() never looks for a seek under it, and Seek
// sends nothing while it is current.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// An elapsed time further than this from where playback would be is a seek (position updates
// come every 250 ms, at rates up to 3).
constexpr std::int64_t kSeekJumpUs = 1'500'000;
// The slowest and fastest speeds an album can be set to.
constexpr double kMinimumRate = 0.75;
constexpr double kMaximumRate = 3.0;

// Monotonic microseconds, so the time between refreshes is not thrown off by wall-clock changes.
std::int64_t steadyUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Each byte is xored in, then the hash is multiplied by the prime; used for track ids and artwork
// file names, so equal input always gives the same name.
std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Zero-padded 16 lowercase hex digits, e.g. 255 gives "00000000000000ff"; the 17th byte holds the
// terminator.
std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// --- A plain-colour PNG (stored deflate blocks; no compression library needed) ---------------

std::uint32_t crc32(const std::string& data, std::uint32_t crc = 0) {
  // Bitwise CRC-32 with the reflected polynomial, inverted before and after; 0u - (crc & 1u) is
  // all ones when the low bit is set and zero otherwise, choosing the xor without a branch.
  crc = ~crc;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBE32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A PNG chunk is the body length, the four-letter type, the body, then a CRC over type and body
// only; the length is not covered.
void chunk(std::string& png, const char* type, const std::string& body) {
  putBE32(png, static_cast<std::uint32_t>(body.size()));
  std::string typed = std::string(type, 4) + body;
  png += typed;
  putBE32(png, crc32(typed));
}

// Each row starts with filter byte 0 and holds width RGB triples, so 75×100 gives 100 × (1 + 225)
// = 22,600 raw bytes. They go into stored deflate blocks of at most 65,535 bytes, followed by the
// Adler-32 of the raw data.
std::string solidPng(int width, int height, std::uint32_t rgb) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < width; ++x) {
      raw.push_back(static_cast<char>((rgb >> 16) & 0xff));
      raw.push_back(static_cast<char>((rgb >> 8) & 0xff));
      raw.push_back(static_cast<char>(rgb & 0xff));
    }
  }
  std::string z = "\x78\x01";
  // The at == 0 test yields one empty final block when width or height is 0; each block header is
  // the final flag, then the length and its complement, both little-endian.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    bool last = at + n >= raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xff));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xff));
    z.push_back(static_cast<char>((~n >> 8) & 0xff));
    z.append(raw, at, n);
    if (last) break;
  }
  // a sums the bytes and b sums the running a, both modulo 65521; the trailer is b then a,
  // big-endian.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  putBE32(z, (b << 16) | a);
  std::string ihdr;
  putBE32(ihdr, static_cast<std::uint32_t>(width));
  putBE32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// What the bus is told; the defaults describe nothing playing. Position and rate are left out of
// sameMetadata because they have their own properties and change more often.
struct Snapshot {
  std::string status = "Stopped";
  std::string trackId = kNoTrack;
  std::optional<std::string> title, artist, artUrl;
  std::optional<std::int64_t> lengthUs;
  std::int64_t positionUs = 0;
  double rate = 1.0;
  // The app takes remote-control events: the player can be steered from the bus.
  bool controllable = true;

  bool sameMetadata(const Snapshot& o) const {
    return trackId == o.trackId && title == o.title && artist == o.artist && artUrl == o.artUrl && lengthUs == o.lengthUs;
  }
};

}  // namespace

// Shared so that tasks on the main queue and the observers can hold it weakly; the bus thread
// works on a raw pointer and is joined before the owning MprisService lets go.
struct MprisService::Impl : std::enable_shared_from_this<MprisService::Impl> {
  Impl(Dispatcher& dispatcher, std::shared_ptr<NowPlayingInfoCenter> np, std::shared_ptr<RemoteCommandCenter> rc,
       Options o)
      : d(dispatcher), nowPlaying(np), remote(rc), opt(std::move(o)) {}

  ~Impl() {
    if (wakeFd >= 0) close(wakeFd);
  }

  Dispatcher& d;
  std::weak_ptr<NowPlayingInfoCenter> nowPlaying;
  std::weak_ptr<RemoteCommandCenter> remote;
  Options opt;
  NowPlayingInfoCenter::Token token = 0;
  RemoteCommandCenter::Token remoteToken = 0;

  // Guards snap, changed and seeked, the state both threads touch besides quit and the eventfd.
  mutable std::mutex mu;
  Snapshot snap;
  // Property names waiting for PropertiesChanged; a set, so several refreshes before the bus
  // thread runs announce each name once.
  std::set<std::string> changed;
  std::optional<std::int64_t> seeked;

  int wakeFd = -1;
  std::thread thread;
  std::atomic<bool> quit{false};

  // Main thread only.
  const NowPlayingArtwork* lastArtwork = nullptr;
  std::string lastArtTrack;
  std::string artPath;
  // Steady-clock time of the last refresh, from which the next refresh predicts where playback
  // should be.
  std::int64_t lastRefreshUs = 0;

  // ---- main thread ----

  void refresh() {
    auto center = nowPlaying.lock();
    if (!center) return;
    Snapshot s;
    auto commands = remote.lock();
    // Without the remote command centre the player reads as not controllable.
    s.controllable = commands && commands->isReceivingRemoteControlEvents();
    const auto& info = center->nowPlayingInfo();
    switch (center->playbackState()) {
      case NowPlayingPlaybackState::Playing:
        s.status = "Playing";
        break;
      case NowPlayingPlaybackState::Paused:
      case NowPlayingPlaybackState::Interrupted:
        s.status = "Paused";
        break;
      default:
        // Any other state shows Paused while there is now-playing info and Stopped without it.
        s.status = info ? "Paused" : "Stopped";
        break;
    }
    if (info) {
      s.title = info->title;
      s.artist = info->artist;
      // The id depends only on title and artist, so it stays the same for one track across
      // refreshes while its position moves.
      s.trackId = std::string(kObjectPath) + "/track/" + hex64(fnv1a(info->title.value_or("") + "\n" + info->artist.value_or("")));
      // Seconds become rounded microseconds: 212.5 gives 212,500,000.
      if (info->playbackDuration) s.lengthUs = static_cast<std::int64_t>(std::llround(*info->playbackDuration * 1e6));
      if (info->elapsedPlaybackTime) s.positionUs = static_cast<std::int64_t>(std::llround(*info->elapsedPlaybackTime * 1e6));
      // A missing or non-positive rate keeps 1.0, so a paused player does not report speed 0.
      if (info->playbackRate && *info->playbackRate > 0) s.rate = *info->playbackRate;
      s.artUrl = artwork(info->artwork.get(), s.trackId);
    }
    const std::int64_t nowUs = steadyUs();
    bool wake = false;
    {
      std::lock_guard lock(mu);
      if (s.status != snap.status) changed.insert("PlaybackStatus");
      if (s.rate != snap.rate) changed.insert("Rate");
      // All six Can* properties read the same flag, so they change together.
      if (s.controllable != snap.controllable) {
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
          changed.insert(name);
      }
      if (!s.sameMetadata(snap)) changed.insert("Metadata");
      // The old position is advanced by the time since the last refresh times the old rate, with
      // no time counted when it was not playing. E.g. at 10,000,000 µs, rate 2, refreshed 250,000
      // µs later, the expected position is 10,500,000; a reported 12,500,000 is 2,000,000 off,
      // beyond kSeekJumpUs, so a Seeked is queued.
      if (s.trackId == snap.trackId && s.trackId != kNoTrack) {
        const auto elapsedUs = static_cast<double>(snap.status == "Playing" ? nowUs - lastRefreshUs : 0) * snap.rate;
        const std::int64_t expected = snap.positionUs + static_cast<std::int64_t>(elapsedUs);
        if (std::llabs(s.positionUs - expected) > kSeekJumpUs) seeked = s.positionUs;
      }
      // Only a change wakes the bus thread; changed and seeked keep collecting until it drains
      // them.
      wake = !changed.empty() || seeked.has_value();
      snap = std::move(s);
    }
    lastRefreshUs = nowUs;
    if (wake) signal();
  }

  // Writes the 75×100 artwork image for the track once; its file URI goes into the metadata.
  std::optional<std::string> artwork(const NowPlayingArtwork* art, const std::string& trackId) {
    // No artwork, no image callback or no artwork directory means no artUrl.
    if (!art || !art->imageForSize || opt.artworkDir.empty()) return std::nullopt;
    // The same artwork object for the same track reuses the written file without asking for a new
    // image.
    if (art == lastArtwork && trackId == lastArtTrack && !artPath.empty()) return "file://" + artPath;
    ArtworkImage image = art->imageForSize(75, 100);
    // An image with no encoded bytes is drawn as its plain colour.
    std::string bytes = image.encoded.empty() ? solidPng(75, 100, image.plainColor) : image.encoded;
    // Bytes that start with 0xFF 0xD8 are saved as .jpg, anything else as .png.
    const bool jpeg = bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8;
    std::error_code ec;
    fs::create_directories(opt.artworkDir, ec);
    // The name hashes the track id with the image bytes, so a changed image gets a new file; only
    // a new name is written and the previous file removed, leaving one artwork file at a time.
    auto path = (fs::path(opt.artworkDir) / ("artwork-" + hex64(fnv1a(trackId + bytes)) + (jpeg ? ".jpg" : ".png"))).string();
    if (path != artPath) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      if (!artPath.empty()) fs::remove(artPath, ec);
    }
    artPath = path;
    lastArtwork = art;
    lastArtTrack = trackId;
    return "file://" + artPath;
  }

  // Adds 1 to the eventfd counter, which makes it readable for the bus thread's poll; the write's
  // result is ignored.
  void signal() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto r = write(wakeFd, &one, sizeof one);
  }

  // ---- bus thread ----

  void send(RemoteCommandEvent ev) {
    // Called on the bus thread, it hands the event to the main queue; the weak pointer makes a
    // task that runs after Impl is gone do nothing.
    std::weak_ptr<Impl> weak = weak_from_this();
    d.main().async([weak, ev] {
      auto self = weak.lock();
      if (!self) return;
      if (auto rc = self->remote.lock()) rc->send(ev);
    });
  }

  // A copy taken under the lock, so bus callbacks build replies from a consistent snapshot without
  // holding mu.
  Snapshot current() const {
    std::lock_guard lock(mu);
    return snap;
  }

  void run(std::promise<bool> ready) {
    sd_bus* bus = nullptr;
    int r;
    // An empty address means the user bus; otherwise a client connection to the given address is
    // set up and started.
    if (opt.busAddress.empty()) {
      r = sd_bus_open_user(&bus);
    } else {
      r = sd_bus_new(&bus);
      if (r >= 0) r = sd_bus_set_address(bus, opt.busAddress.c_str());
      if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
      if (r >= 0) r = sd_bus_start(bus);
    }
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    // Both interfaces are served at one object path with this as userdata; ready reports whether
    // every step, the name request included, succeeded, and start() waits on it.
    if (r >= 0) r = sd_bus_add_object_vtable(bus, &rootSlot, kObjectPath, kRootInterface, rootVtable(), this);
    if (r >= 0) r = sd_bus_add_object_vtable(bus, &playerSlot, kObjectPath, kPlayerInterface, playerVtable(), this);
    if (r >= 0) r = sd_bus_request_name(bus, opt.busName.c_str(), 0);
    ready.set_value(r >= 0);
    while (r >= 0 && !quit.load()) {
      // Handles every queued message before emitting pending changes and flushing.
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0) break;
      emitPending(bus);
      sd_bus_flush(bus);
      std::uint64_t until = 0;
      int timeoutMs = -1;
      // The poll time-out follows sd-bus's own deadline, rounded up to whole milliseconds and
      // capped at one second: a deadline 1,500 µs away waits 2 ms; with no deadline poll waits for
      // the bus or the eventfd.
      if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::uint64_t now = static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
        timeoutMs = until <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 1000));
      }
      pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wakeFd, POLLIN, 0}};
      poll(fds, 2, timeoutMs);
      // Reading resets the nonblocking eventfd so the next poll blocks again.
      if (fds[1].revents & POLLIN) {
        std::uint64_t v;
        [[maybe_unused]] auto n = read(wakeFd, &v, sizeof v);
      }
    }
    // Reached on quit or on a bus error; the slots are released before the connection is flushed
    // and closed.
    if (bus) sd_bus_release_name(bus, opt.busName.c_str());
    sd_bus_slot_unref(rootSlot);
    sd_bus_slot_unref(playerSlot);
    if (bus) sd_bus_flush_close_unref(bus);
  }

  // Takes and clears the pending names and seek under the lock and emits outside it, so refresh()
  // never waits on the bus.
  void emitPending(sd_bus* bus) {
    std::vector<std::string> names;
    std::optional<std::int64_t> seekTo;
    {
      std::lock_guard lock(mu);
      names.assign(changed.begin(), changed.end());
      changed.clear();
      seekTo = seeked;
      seeked.reset();
    }
    if (!names.empty()) {
      std::vector<char*> strv;
      // sd-bus takes a null-terminated array of char*, hence the mutable data() of each name.
      for (auto& n : names) strv.push_back(n.data());
      strv.push_back(nullptr);
      sd_bus_emit_properties_changed_strv(bus, kObjectPath, kPlayerInterface, strv.data());
    }
    if (seekTo) sd_bus_emit_signal(bus, kObjectPath, kPlayerInterface, "Seeked", "x", *seekTo);
  }

  // userdata is the Impl registered with both vtables in run().
  static Impl& self(void* userdata) { return *static_cast<Impl*>(userdata); }

  // Methods. While the app takes no remote-control events every steering call fails with
  // NotSupported and changes nothing (the Can* properties read false then).
  static int refused(sd_bus_error* e) {
    return sd_bus_error_set_const(e, SD_BUS_ERROR_NOT_SUPPORTED, "The player takes no remote commands");
  }
  // Refused while not controllable; otherwise the command is queued for the main queue and the
  // call returns at once, before the player acts.
  static int command(sd_bus_message* m, void* u, sd_bus_error* e, RemoteCommand c) {
    if (!self(u).current().controllable) return refused(e);
    self(u).send(RemoteCommandEvent{c, 0});
    return sd_bus_reply_method_return(m, "");
  }
  static int play(sd_bus_message* m, void* u, sd_bus_error* e) { return command(m, u, e, RemoteCommand::Play); }
  static int pause(sd_bus_message* m, void* u, sd_bus_error* e) { return command(m, u, e, RemoteCommand::Pause); }
  static int playPause(sd_bus_message* m, void* u, sd_bus_error* e) {
    return command(m, u, e, RemoteCommand::TogglePlayPause);
  }
  static int next(sd_bus_message* m, void* u, sd_bus_error* e) { return command(m, u, e, RemoteCommand::NextTrack); }
  static int previous(sd_bus_message* m, void* u, sd_bus_error* e) {
    return command(m, u, e, RemoteCommand::PreviousTrack);
  }
  // Raise, Quit and Stop are accepted and do nothing.
  static int nothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
  static int openUri(sd_bus_message*, void*, sd_bus_error* e) {
    return sd_bus_error_set_const(e, SD_BUS_ERROR_NOT_SUPPORTED, "Opening URIs is not supported");
  }
  // The Seeked signal follows once the player reports the new elapsed time (refresh()).
  static void seekTo(Impl& s, std::int64_t us) {
    s.send(RemoteCommandEvent{RemoteCommand::ChangePlaybackPosition, static_cast<double>(us) / 1e6});
  }
  // A relative seek: the player adds the offset to its engine's exact position (the published
  // position is only as fine as its last update).
  static int seek(sd_bus_message* m, void* u, sd_bus_error* e) {
    // The offset is read first so a malformed call fails with sd-bus's error; with no track the
    // call succeeds but sends nothing.
    std::int64_t offset = 0;
    int r = sd_bus_message_read(m, "x", &offset);
    if (r < 0) return r;
    if (!self(u).current().controllable) return refused(e);
    if (self(u).current().trackId != kNoTrack) {
      self(u).send(RemoteCommandEvent{RemoteCommand::SeekBy, static_cast<double>(offset) / 1e6});
    }
    return sd_bus_reply_method_return(m, "");
  }
  static int setPosition(sd_bus_message* m, void* u, sd_bus_error* e) {
    const char* track = nullptr;
    std::int64_t pos = 0;
    int r = sd_bus_message_read(m, "ox", &track, &pos);
    if (r < 0) return r;
    auto snap = self(u).current();
    if (!snap.controllable) return refused(e);
    // A position for another track, or outside the track, is ignored.
    if (track && snap.trackId == track && pos >= 0 && (!snap.lengthUs || pos <= *snap.lengthUs)) seekTo(self(u), pos);
    return sd_bus_reply_method_return(m, "");
  }

  // Properties.
  static int boolFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
  }
  // The player's Can* properties: true while the app takes remote-control events.
  static int controllable(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                          sd_bus_error*) {
    return sd_bus_message_append(reply, "b", self(u).current().controllable ? 1 : 0);
  }
  static int identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", self(u).opt.identity.c_str());
  }
  static int emptyList(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
  }
  static int status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", self(u).current().status.c_str());
  }
  static int position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
    return sd_bus_message_append(reply, "x", self(u).current().positionUs);
  }
  // The album's speed; the speeds the play settings offer bound it. A client cannot set it (the
  // speed belongs to the album's settings): a write is accepted and changes nothing.
  static int rate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", self(u).current().rate);
  }
  // The value is read only to consume it; min(0, r) turns a successful read's positive count into
  // 0 and passes errors through.
  static int setRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*, sd_bus_error*) {
    double ignored = 0;
    return std::min(0, sd_bus_message_read(value, "d", &ignored));
  }
  static int minimumRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", kMinimumRate);
  }
  static int maximumRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", kMaximumRate);
  }
  // Writes one {sv} entry: the key, then a variant holding values in the given type; the first
  // failing step's code is returned and the later steps skipped.
  static int appendEntry(sd_bus_message* reply, const char* key, const char* type, auto&&... values) {
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', type);
    if (r >= 0) r = sd_bus_message_append(reply, type, values...);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  // The track id is always present; length, art, title and artist only when known. The artist goes
  // out as a one-element string array.
  static int metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
    auto s = self(u).current();
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) r = appendEntry(reply, "mpris:trackid", "o", s.trackId.c_str());
    if (r >= 0 && s.lengthUs) r = appendEntry(reply, "mpris:length", "x", *s.lengthUs);
    if (r >= 0 && s.artUrl) r = appendEntry(reply, "mpris:artUrl", "s", s.artUrl->c_str());
    if (r >= 0 && s.title) r = appendEntry(reply, "xesam:title", "s", s.title->c_str());
    if (r >= 0 && s.artist) r = appendEntry(reply, "xesam:artist", "as", 1, s.artist->c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }

  // Raise and Quit are accepted as no-ops, and CanRaise and CanQuit read false.
  static const sd_bus_vtable* rootVtable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Raise", "", "", nothing, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Quit", "", "", nothing, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("CanQuit", "b", boolFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("CanRaise", "b", boolFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("HasTrackList", "b", boolFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Identity", "s", identity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SupportedUriSchemes", "as", emptyList, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SupportedMimeTypes", "as", emptyList, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END,
    };
    return table;
  }

  // Position carries no change flag: clients read it on demand and learn of jumps from Seeked.
  static const sd_bus_vtable* playerVtable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Next", "", "", next, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Previous", "", "", previous, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Pause", "", "", pause, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("PlayPause", "", "", playPause, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Stop", "", "", nothing, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Play", "", "", play, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Seek", "x", "", seek, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SetPosition", "ox", "", setPosition, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("OpenUri", "s", "", openUri, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("Seeked", "x", 0),
        SD_BUS_PROPERTY("PlaybackStatus", "s", status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY("Rate", "d", rate, setRate, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("MinimumRate", "d", minimumRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("MaximumRate", "d", maximumRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Metadata", "a{sv}", metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("Position", "x", position, 0, 0),
        // Clients keep these as announced: a change is signalled (CanControl too, which clients
        // otherwise read once).
        SD_BUS_PROPERTY("CanGoNext", "b", controllable, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("CanGoPrevious", "b", controllable, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("CanPlay", "b", controllable, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("CanPause", "b", controllable, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("CanSeek", "b", controllable, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("CanControl", "b", controllable, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_VTABLE_END,
    };
    return table;
  }
};

std::unique_ptr<MprisService> MprisService::start(Dispatcher& dispatcher, std::shared_ptr<NowPlayingInfoCenter> nowPlaying,
                                                  std::shared_ptr<RemoteCommandCenter> remote, Options options) {
  // Both centres are needed; without either, or without the eventfd, no service starts.
  if (!nowPlaying || !remote) return nullptr;
  auto impl = std::make_shared<Impl>(dispatcher, nowPlaying, remote, std::move(options));
  impl->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->wakeFd < 0) return nullptr;
  std::promise<bool> ready;
  auto answer = ready.get_future();
  impl->thread = std::thread([impl = impl.get(), ready = std::move(ready)]() mutable { impl->run(std::move(ready)); });
  // Up to five seconds for run() to set up the bus; on failure or time-out the thread is told to
  // quit, woken and joined, and no observer has been added yet.
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready || !answer.get()) {
    impl->quit = true;
    impl->signal();
    impl->thread.join();
    return nullptr;
  }
  std::weak_ptr<Impl> weak = impl;
  // Observers hold Impl weakly, and a change in either centre triggers a full refresh.
  impl->token = nowPlaying->addObserver([weak] {
    if (auto s = weak.lock()) s->refresh();
  });
  impl->remoteToken = remote->addObserver([weak] {
    if (auto s = weak.lock()) s->refresh();
  });
  // The first refresh publishes the current state without waiting for a change.
  impl->refresh();
  return std::unique_ptr<MprisService>(new MprisService(impl));
}

MprisService::MprisService(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Observers are removed before the thread is stopped; the artwork file goes last, once the thread
// that reports its URI has been joined.
MprisService::~MprisService() {
  if (auto np = impl_->nowPlaying.lock()) np->removeObserver(impl_->token);
  if (auto rc = impl_->remote.lock()) rc->removeObserver(impl_->remoteToken);
  impl_->quit = true;
  impl_->signal();
  if (impl_->thread.joinable()) impl_->thread.join();
  std::error_code ec;
  if (!impl_->artPath.empty()) fs::remove(impl_->artPath, ec);
}

// The published id: kNoTrack while there is no now-playing info, otherwise the hash of title and
// artist.
std::string MprisService::trackId() const { return impl_->current().trackId; }

}  // namespace plat
