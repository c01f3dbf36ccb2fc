// Downloads to a file: success with progress, a refused status, the idle time-out, resuming.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "loopback_server.h"
#include "plat/net/http_client.h"
#include "plat_test/test_platform.h"

using namespace plat::net;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that does not exist reads as an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one download reported: how many times its completion callback ran, the values from its last
// run, and every pair the progress callback passed, in order.
struct Outcome {
  int calls = 0;
  std::optional<fs::path> file;
  long status = 0;
  std::optional<NetError> error;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

class DownloadTest : public ::testing::Test {
 protected:
  net_test::LoopbackServer server;
  plat_test::TestPlatform p;
  // Members are initialised in declaration order, so p must come before client and dest, which
  // both read its context.
  HttpClient& client = httpClient(p.ctx());
  fs::path dest = p.ctx().sandbox().documents() / "dche" / "chapter.mp3";

  // Both callbacks capture o by reference, so the platform must run until idle here, before o is
  // returned, for them to have recorded anything.
  Outcome download(DownloadRequest req) {
    Outcome o;
    client.download(
        std::move(req), [&](std::int64_t w, std::int64_t e) { o.progress.emplace_back(w, e); },
        [&](std::optional<fs::path> f, long status, std::optional<NetError> e) {
          ++o.calls;
          o.file = f;
          o.status = status;
          o.error = e;
        });
    p.runUntilIdle();
    return o;
  }
  // Aims a request at the loopback server's path and at dest, leaving every other field at its
  // default.
  DownloadRequest request(const std::string& path) {
    DownloadRequest r;
    r.url = server.url(path);
    r.destination = dest;
    return r;
  }
};

TEST_F(DownloadTest, ASuccessfulDownloadLandsAtItsDestinationWithProgress) {
  const std::string body(200000, 'a');
  server.on("GET", "/file", [&](const net_test::Request&) { return net_test::Reply{200, body, "audio/mpeg"}; });
  auto o = download(request("/file"));
  ASSERT_EQ(o.calls, 1);
  EXPECT_FALSE(o.error);
  ASSERT_TRUE(o.file);
  EXPECT_EQ(*o.file, dest);
  EXPECT_EQ(readAll(dest), body);
  ASSERT_FALSE(o.progress.empty());
  // The last progress report must show the whole body written out of a known whole.
  EXPECT_EQ(o.progress.back().first, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(o.progress.back().second, static_cast<std::int64_t>(body.size()));
  // The partial file, dest with ".download" appended, must not be left once the download succeeds.
  EXPECT_FALSE(fs::exists(dest.string() + ".download"));
}

TEST_F(DownloadTest, ANon2xxAnswerFailsAndLeavesNoFile) {
  server.on("GET", "/gone", [](const net_test::Request&) { return net_test::Reply{404, "<html>missing</html>", "text/html"}; });
  auto o = download(request("/gone"));
  ASSERT_EQ(o.calls, 1);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->httpStatus, 404);
  // The refused status reaches the caller twice: in the error and as the callback's status
  // argument.
  EXPECT_EQ(o.status, 404);
  EXPECT_FALSE(o.file);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(dest.string() + ".download"));
}

TEST_F(DownloadTest, AStalledDownloadFailsAfterItsIdleTimeOut) {
  server.on("GET", "/stall", [](const net_test::Request&) {
    net_test::Reply r{200, std::string(100000, 's'), "audio/mpeg"};
    // The server sends 1000 bytes, then pauses 20 s; with a 1 s idle time-out the download must
    // fail near the 1 s mark, as the bounds below check, and not wait out the pause.
    r.stallAfter = 1000;
    r.stallSeconds = 20;
    return r;
  });
  auto req = request("/stall");
  req.idleTimeout = 1;
  req.totalTimeout = 60;
  const auto start = std::chrono::steady_clock::now();
  auto o = download(req);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(o.calls, 1);
  ASSERT_TRUE(o.error);
  EXPECT_TRUE(o.error->isTimeout());
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 4.0) << took;
}

TEST_F(DownloadTest, SteadyDataPastTheTotalTimeOutFails) {
  server.on("GET", "/slow", [](const net_test::Request&) {
    net_test::Reply r{200, std::string(4000, 's'), "audio/mpeg"};
    // 4000 bytes in 100-byte chunks every 0.1 s take about 4 s; no gap reaches the 1 s idle
    // time-out, so only the 1 s total time-out can end it.
    r.chunkSize = 100;
    r.chunkPause = 0.1;
    return r;
  });
  auto req = request("/slow");
  req.idleTimeout = 1;
  req.totalTimeout = 1;
  auto o = download(req);
  ASSERT_EQ(o.calls, 1);
  ASSERT_TRUE(o.error);
  EXPECT_TRUE(o.error->isTimeout());
  EXPECT_FALSE(fs::exists(dest));
}

// A file over the download's limit (declared, or streamed without a length) fails with the
// size error and leaves nothing behind, not even partial data to resume.
TEST_F(DownloadTest, AFileOverItsLimitFailsAndLeavesNothing) {
  server.on("GET", "/declared.mp3", [](const net_test::Request&) {
    return net_test::Reply{200, std::string(200000, 'a'), "audio/mpeg"};
  });
  server.on("GET", "/endless.mp3", [](const net_test::Request&) {
    net_test::Reply r{200, "", "audio/mpeg"};
    r.endless = true;
    return r;
  });
  for (const char* path : {"/declared.mp3", "/endless.mp3"}) {
    SCOPED_TRACE(path);
    auto req = request(path);
    // Half the declared 200000-byte body; the endless reply has no length, so only bytes counted
    // as they stream can exceed it.
    req.maxBytes = 100000;
    auto o = download(req);
    ASSERT_EQ(o.calls, 1);
    EXPECT_FALSE(o.file);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, kURLErrorDataLengthExceedsMaximum);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(dest.string() + ".download"));
  }
}

TEST_F(DownloadTest, APartialFileIsResumedWithARangeRequest) {
  std::string body;
  // The body cycles through a to z, so resuming at a wrong offset would leave bytes out of step
  // with it.
  for (int i = 0; i < 5000; ++i) body += static_cast<char>('a' + i % 26);
  server.on("GET", "/resume", [&](const net_test::Request&) { return net_test::Reply{200, body, "audio/mpeg"}; });
  fs::create_directories(dest.parent_path());
  {
    // 1200 bytes of the body stand as the partial file left by an earlier attempt.
    std::ofstream part(dest.string() + ".download", std::ios::binary);
    part << body.substr(0, 1200);
  }
  auto o = download(request("/resume"));
  ASSERT_EQ(o.calls, 1);
  ASSERT_FALSE(o.error) << o.error->description;
  // The range must start at the partial file's length; the handler still answers 200 with the full
  // body, and the finished file must equal the body exactly.
  EXPECT_EQ(server.requests().back().header("range"), "bytes=1200-");
  EXPECT_EQ(readAll(dest), body);
}

}  // namespace
