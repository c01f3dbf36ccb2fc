#include "media_fixture.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace media_test {

namespace {
// Both writers append little-endian bytes, as RIFF requires.
void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// Reads from at+3 down to at, so the bytes are little-endian: 01 00 00 00 gives 1.
std::uint32_t get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
std::uint16_t get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}
}  // namespace

std::string makeWav(double seconds, int sampleRate, double frequency, int peak) {
  // For example, 1 s at 44100 Hz gives 44100 frames and 88200 data bytes, since each frame is one
  // 2-byte sample.
  const auto frames = static_cast<std::uint32_t>(std::llround(seconds * sampleRate));
  const std::uint32_t dataBytes = frames * 2;
  std::string s;
  s.reserve(44 + dataBytes);
  s += "RIFF";
  // The RIFF size counts everything after its own 8-byte header: "WAVE" (4), the fmt chunk (8+16)
  // and the data header (8) make 36, plus the samples.
  put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);  // PCM
  put16(s, 1);  // mono
  put32(s, static_cast<std::uint32_t>(sampleRate));
  // The byte rate is sampleRate×2 and the block align below is 2, because there is one channel of
  // 16-bit samples.
  put32(s, static_cast<std::uint32_t>(sampleRate) * 2);
  put16(s, 2);
  put16(s, 16);
  s += "data";
  put32(s, dataBytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    double v = std::sin(2 * M_PI * frequency * i / sampleRate) * peak;
    // Negative samples pass through int16 to uint16 so that put16 writes their two's-complement
    // bits.
    put16(s, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
  }
  return s;
}

// Returns -1 if the file cannot be read, is not RIFF/WAVE, has no data chunk, or is neither 16-bit
// PCM (format 1) nor 32-bit float (format 3).
int wavPeak(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return -1;
  std::size_t at = 12;
  int bits = 0;
  int format = 0;
  while (at + 8 <= s.size()) {
    std::string id = s.substr(at, 4);
    std::uint32_t size = get32(s, at + 4);
    std::size_t body = at + 8;
    if (id == "fmt ") {
      format = get16(s, body);
      // The bits-per-sample field sits 14 bytes into the fmt body.
      bits = get16(s, body + 14);
      if (format == 0xfffe && size >= 26) format = get16(s, body + 24);  // extensible: the sub-format
    } else if (id == "data") {
      // A writer that streams may leave the size open (0 or 0xffffffff): read to the end.
      std::size_t end = (size == 0 || size == 0xffffffffu || body + size > s.size()) ? s.size() : body + size;
      int peak = 0;
      if (format == 1 && bits == 16) {
        for (std::size_t i = body; i + 1 < end; i += 2) {
          // The magnitude is taken after widening to int, so -32768 counts as 32768.
          int v = static_cast<std::int16_t>(get16(s, i));
          peak = std::max(peak, std::abs(v));
        }
        return peak;
      }
      if (format == 3 && bits == 32) {
        float mx = 0;
        for (std::size_t i = body; i + 3 < end; i += 4) {
          std::uint32_t raw = get32(s, i);
          float f;
          std::memcpy(&f, &raw, 4);
          mx = std::max(mx, std::fabs(f));
        }
        // Float samples are scaled by 32768, so a peak of 0.5 reports 16384.
        return static_cast<int>(std::lround(mx * 32768.0f));
      }
      return -1;
    }
    // Chunks are padded to an even length: a chunk of size 3 is followed by the next header at
    // body+4.
    at = body + size + (size & 1);
  }
  return -1;
}

// Every map is read by the server thread and written by the test thread, always under mu.
struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::map<std::string, std::pair<std::string, std::string>> bodies;
  std::map<std::string, int> hits;
  std::map<std::string, std::string> later;  // bodies after the first request
  std::map<std::string, std::pair<std::size_t, double>> throttled;  // throttled paths: head bytes, bytes per second
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  auto* impl = impl_.get();
  // Catch-all handler that holds the lock for its whole run. A throttled body is copied into a
  // shared_ptr, so the content provider can stream it later without the lock.
  impl->server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(impl->mu);
    // Hits are counted before the lookup, so requests that get a 404 are counted too.
    ++impl->hits[req.path];
    auto it = impl->bodies.find(req.path);
    if (it == impl->bodies.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    auto throttle = impl->throttled.find(req.path);
    auto after = impl->later.find(req.path);
    // From the second request on, a serveThen path returns the later body with the first body's
    // content type, and throttling is not applied.
    if (after != impl->later.end() && impl->hits[req.path] > 1) {
      res.set_content(after->second, it->second.second.c_str());
      return;
    }
    if (throttle == impl->throttled.end()) {
      res.set_content(it->second.first, it->second.second.c_str());
      return;
    }
    auto body = std::make_shared<std::string>(it->second.first);
    const auto [head, rate] = throttle->second;
    res.set_content_provider(body->size(), it->second.second,
                             [body, head = head, rate = rate](size_t offset, size_t length, httplib::DataSink& sink) {
                               size_t n = std::min<size_t>(length, 4096);
                               // The first head bytes go out unpaced, with each chunk capped so it
                               // never crosses the head boundary. After that, each chunk of up to
                               // 4096 bytes waits n/rate seconds: at 8192 bytes per second, a full
                               // chunk waits 0.5 s.
                               if (offset >= head) {
                                 // The network thread of the test's server paces the data, not the test.
                                 std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(n) / rate));
                               } else {
                                 n = std::min(n, head - offset);
                               }
                               n = std::min(n, body->size() - offset);
                               return sink.write(body->data() + offset, n);
                             });
  });
  // Binds an ephemeral port before listening, so url() is valid as soon as the constructor
  // returns. A port of 0 or less means the bind failed.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("cannot bind a loopback port");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
  // stop must come first; otherwise listen_after_bind never returns and join would block.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Replaces the body and content type for the path. Any throttled or later entry already set for
// the path stays in effect.
void LoopbackServer::serve(const std::string& path, std::string body, std::string contentType) {
  std::lock_guard lock(impl_->mu);
  impl_->bodies[path] = {std::move(body), std::move(contentType)};
}

void LoopbackServer::serveThrottled(const std::string& path, std::string body, std::size_t headBytes,
                                    double bytesPerSecond) {
  std::lock_guard lock(impl_->mu);
  // Throttled bodies are always served as audio/wav.
  impl_->bodies[path] = {std::move(body), "audio/wav"};
  impl_->throttled[path] = {headBytes, bytesPerSecond};
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void LoopbackServer::serveThen(const std::string& path, std::string first, std::string later,
                               std::string contentType) {
  std::lock_guard lock(impl_->mu);
  impl_->bodies[path] = {std::move(first), std::move(contentType)};
  impl_->later[path] = std::move(later);
}

int LoopbackServer::hits(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->hits.find(path);
  // A path that was never requested reads 0.
  return it == impl_->hits.end() ? 0 : it->second;
}

}  // namespace media_test
