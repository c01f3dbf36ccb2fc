/*
 * Runs chapter downloads and keeps one transfer per file. A map in the current context's state
 * holds each running file's path and the callbacks waiting for its end. Callers check isRunning,
 * then either wait with whenFinished or call markRunning and start. markFinished removes the entry
 * and calls each waiter. fetch prepares the folder off the main queue, then keeps an earlier file
 * larger than kFinishedSize or downloads afresh. finish writes the database row before anyone is
 * told, so waiters and the caller both see the recorded outcome.
 */
#include "HXAAlbumChapterDownloads.h"

#include <map>
#include <system_error>
#include <vector>

#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/log.h"
#include "plat/net/http_client.h"
#include "vexo/db/HXADBAlbumModel.h"

namespace {

// Transfers in flight by file, with what waits for each to end.
struct RunningDownloads {
  std::map<std::string, std::vector<std::function<void(bool)>>> files;
};

RunningDownloads& running() { return plat::Context::current().state<RunningDownloads>(); }

void finish(const HXAAlbumChapterDownloads::Job& job, const HXAAlbumChapterDownloads::Completion& done, bool ok,
            std::string failure) {
  // A file whose chapter row cannot be written is no download the lists would show.
  if (ok && !HXAAlbumChapterDownloads::recordDownload(job)) {
    plat::log("❌ 下载记录写入失败: " + job.file.string());
    ok = false;
    failure = job.title;
  }
  HXAAlbumChapterDownloads::markFinished(job.file, ok);
  if (done) done(ok, failure);
}

}  // namespace

bool HXAAlbumChapterDownloads::isPlainFolderName(const std::string& name) {
  // "12" passes. "", ".", "..", anything with '/' or a NUL inside, and names over 255 bytes fail.
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::filesystem::path HXAAlbumChapterDownloads::chapterFile(const std::filesystem::path& downloadFolder,
                                                             const std::string& albumId, std::int64_t chapterId) {
  // Example: folder "/d", album "12", chapter 7 give "/d/12/7.m3u8". absolute() makes a relative
  // folder map to the same key as its absolute form.
  return std::filesystem::absolute(downloadFolder) / albumId / (std::to_string(chapterId) + ".m3u8");
}

bool HXAAlbumChapterDownloads::isRunning(const std::filesystem::path& file) {
  return running().files.count(file.string()) > 0;
}
// operator[] inserts an empty waiter list only when the path is absent, so marking twice keeps
// existing waiters.
void HXAAlbumChapterDownloads::markRunning(const std::filesystem::path& file) { running().files[file.string()]; }
void HXAAlbumChapterDownloads::markFinished(const std::filesystem::path& file, bool ok) {
  auto& files = running().files;
  auto it = files.find(file.string());
  if (it == files.end()) return;
  // Waiters are moved out and the entry erased before any is called, so a waiter can start the
  // same file again.
  auto waiting = std::move(it->second);
  files.erase(it);
  for (auto& w : waiting)
    if (w) w(ok);
}
void HXAAlbumChapterDownloads::whenFinished(const std::filesystem::path& file, std::function<void(bool ok)> done) {
  auto& files = running().files;
  auto it = files.find(file.string());
  // For a file that is not running, done is dropped and never called.
  if (it == files.end()) return;
  it->second.push_back(std::move(done));
}

void HXAAlbumChapterDownloads::fetch(Job job, Completion done) {
  auto& dispatcher = plat::Context::current().dispatcher();
  markRunning(job.file);
  dispatcher.global(plat::Priority::Default).async([job = std::move(job), done = std::move(done), &dispatcher]() mutable {
    // The album's folder, then a file kept from an earlier attempt.
    std::error_code ec;
    std::filesystem::create_directories(job.file.parent_path(), ec);
    std::string failure;
    if (ec || !std::filesystem::is_directory(job.file.parent_path())) {
      failure = ec ? ec.message() : "not a folder";
    }
    bool kept = false;
    if (failure.empty() && std::filesystem::is_regular_file(job.file, ec)) {
      // file_size reports the largest uintmax_t on error, so the !ec test stops such a file
      // counting as kept; it is removed instead.
      if (std::filesystem::file_size(job.file, ec) > kFinishedSize && !ec) {
        kept = true;
      } else {
        std::filesystem::remove(job.file, ec);
      }
    }
    dispatcher.main().async([job = std::move(job), done = std::move(done), failure, kept]() mutable {
      if (!failure.empty()) {
        plat::log("❌ 下载目录创建失败: " + failure);
        finish(job, done, false, job.title);
        return;
      }
      if (kept) {
        finish(job, done, true, {});
        return;
      }
      plat::net::DownloadRequest request;
      request.url = job.url;
      request.destination = job.file;
      request.idleTimeout = kIdleTimeout;
      request.totalTimeout = kTotalTimeout;
      request.resume = false;
      auto& client = plat::net::httpClient(plat::Context::current());
      client.download(
          std::move(request), nullptr,
          [job, done](std::optional<std::filesystem::path> file, long status, std::optional<plat::net::NetError> error) {
            // A missing file or an error fails with the error's description, falling back to "HTTP
            // <status>" when the description is empty.
            if (error || !file) {
              std::string description = error ? error->description : "HTTP " + std::to_string(status);
              if (description.empty()) description = "HTTP " + std::to_string(status);
              finish(job, done, false, description);
              return;
            }
            // A non-2xx status such as 404 deletes the written file and fails with "HTTP 404".
            if (status < 200 || status > 299) {
              std::error_code ec;
              std::filesystem::remove(*file, ec);
              finish(job, done, false, "HTTP " + std::to_string(status));
              return;
            }
            finish(job, done, true, {});
          });
    });
  });
}

bool HXAAlbumChapterDownloads::recordDownload(const Job& job) {
  // The database row's chapter id is used when there is a row, the job's otherwise. Success means
  // the record came back with a chapter.
  const std::int64_t chapterId = job.dbChapter ? job.dbChapter->chapter_id : job.chapterId;
  return HXADBAlbumModel::recordChapterDownload(job.albumId, chapterId, job.file.string()).chapter != nullptr;
}
