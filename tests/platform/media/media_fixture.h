#pragma once
// Test media: a generated WAV and a loopback HTTP server of the test's own.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace media_test {

// Mono 16-bit PCM WAV of a sine wave.
std::string makeWav(double seconds, int sampleRate = 44100, double frequency = 440.0, int peak = 8000);

// Peak absolute sample of a 16-bit PCM WAV file (any channel count), or -1 when unreadable.
int wavPeak(const std::string& path);

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  // Serves body at path (with ranges); paths not served answer 404.
  void serve(const std::string& path, std::string body, std::string contentType = "audio/wav");
  // Serves `first` at path to its first request and `later` to every one after it.
  void serveThen(const std::string& path, std::string first, std::string later, std::string contentType);
  // Serves body at path over a slow network: headBytes at once, the rest at bytesPerSecond.
  void serveThrottled(const std::string& path, std::string body, std::size_t headBytes, double bytesPerSecond);
  std::string url(const std::string& path) const;
  int hits(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace media_test
