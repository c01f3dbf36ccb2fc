#pragma once
// Chapter downloads of the album page, apart from the page so that a transfer outlives it: the
// file layout (download folder / album id / chapter id ".m3u8"), the check of the album id as a
// folder name, one transfer per file, and the fetch itself (a kept file above 100000 bytes, else
// the platform HTTP client's download without the request pipeline's headers). Completions and
// record updates run on the main loop.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vexo/db/HXADBAlbumChaptersModel.h"

class HXAAlbumChapterDownloads {
 public:
  // A file larger than this counts as a finished download.
  static constexpr std::uintmax_t kFinishedSize = 100000;
  static constexpr double kIdleTimeout = 30;
  static constexpr double kTotalTimeout = 120;

  // One plain folder name: not empty, not "." or "..", no "/" or NUL, at most 255 bytes.
  static bool isPlainFolderName(const std::string& name);
  // <download folder>/<album id>/<chapter id>.m3u8
  static std::filesystem::path chapterFile(const std::filesystem::path& downloadFolder, const std::string& albumId,
                                           std::int64_t chapterId);

  // Transfers in flight, by file (main thread only). Ending one runs, with whether it
  // succeeded, what waits for it.
  static bool isRunning(const std::filesystem::path& file);
  static void markRunning(const std::filesystem::path& file);
  static void markFinished(const std::filesystem::path& file, bool ok = false);
  // `done(ok)` runs when the running transfer of the file ends (a page opened again while it
  // runs follows it this way); nothing when none runs.
  static void whenFinished(const std::filesystem::path& file, std::function<void(bool ok)> done);

  struct Job {
    std::string url;
    std::string albumId;
    std::int64_t chapterId = 0;
    std::int64_t chapterIndex = 0;
    std::filesystem::path file;
    HXADBAlbumChaptersModel::Ptr dbChapter;
    std::string title;  // the chapter's, reported when its folder cannot be made
  };
  // ok: the file is in place and both rows record it; otherwise what to report: the transfer's
  // failure, or the chapter's title when the album's folder could not be made or the chapter
  // row could not be written.
  using Completion = std::function<void(bool ok, const std::string& failure)>;
  // Makes the album's folder and checks a kept file on a global queue, then fetches on the main
  // loop's HTTP client; the rows are written and `done` runs on the main loop. The job marks
  // its file as running until it ends.
  static void fetch(Job job, Completion done);
  // Records a finished download in both rows (the chapter row's flag and path, the album row's
  // pool), each read afresh; false when the chapter row could not be written (it is gone, or
  // the store failed without keeping it). Rows the file cannot take yet are kept by the store
  // and written later, so the download is recorded: the session already sees them.
  static bool recordDownload(const Job& job);
};
