/*
 * File operations for the cloud container run on the local file system, and each errno is turned
 * into a FileError by fileErrorFromErrno. of() installs as the context's service a
 * LocalFolderCloudContainer over the folder named in the settings; in it an entry ".name.icloud"
 * is a placeholder that never downloads. ScriptedCloudContainer simulates a cloud over that
 * folder. Each copied-in file's upload status follows scripted steps, timed from when the copy was
 * made. Placeholders download in timed steps on the global queue. A hold hook stops copies and
 * moves midway. Its maps are shared with those queued steps and guarded by mu_.
 */
#include "plat/cloud_container.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "plat/context.h"
#include "plat/log.h"
#include "plat/strings.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

constexpr const char* kPlaceholderSuffix = ".icloud";

// None for a clear code, else the mapped error with the code's strerror text after what.
std::optional<FileError> errorOf(const std::error_code& ec, const std::string& what) {
  if (!ec) return std::nullopt;
  return fileErrorFromErrno(ec.value(), what);
}

// "name" of a placeholder ".name.icloud", or none.
std::optional<std::string> placeholderTarget(const std::string& entry) {
  // The entry needs a leading dot and at least one character before the suffix:
  // ".backup.sqlite.icloud" gives "backup.sqlite", while ".icloud" alone is refused.
  const std::string suffix = kPlaceholderSuffix;
  if (entry.size() <= suffix.size() + 1 || entry[0] != '.' ||
      entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  return entry.substr(1, entry.size() - 1 - suffix.size());
}

std::int64_t toWallMs(fs::file_time_type t) {
  auto sys = fs::file_time_type::clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// Creates dir and any missing parents; each folder made here is private to the user (0700),
// whatever the umask: the container holds copies of the database.
void createPrivateDirectories(const fs::path& dir, std::error_code& ec) {
  // Walks up from dir, noting each folder that does not exist yet, and stops at the root, whose
  // parent is itself. Only these folders get 0700 afterwards; existing parents keep their modes.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // An error from exists() is not final: create_directories reports any real failure.
  ec.clear();
  fs::create_directories(dir, ec);
  if (ec) return;
  for (const auto& p : missing) fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
}

// Copies a file into a new file readable and writable by the user alone (0600).
std::error_code copyPrivateFile(const fs::path& from, const fs::path& to) {
  auto fail = [] { return std::error_code(errno, std::generic_category()); };
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail();
  // O_EXCL fails when the target exists, so an existing file is never overwritten; the umask can
  // only narrow 0600.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    auto ec = fail();
    ::close(in);
    return ec;
  }
  std::error_code ec;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = fail();
      break;
    }
    if (n == 0) break;
    // write() may take fewer bytes than asked: loops until the whole chunk is written, retrying on
    // EINTR.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ec = fail();
        break;
      }
      done += w;
    }
    if (ec) break;
  }
  // Whole on the disk before anything names it as a backup.
  if (!ec && ::fsync(out) != 0) ec = fail();
  // A failing close still counts, but never replaces an earlier error.
  if (::close(out) != 0 && !ec) ec = fail();
  ::close(in);
  return ec;
}

// Makes the folder's entries (a rename into it) durable.
void syncFolder(const fs::path& dir) {
  // Best effort: when the folder cannot be opened the rename stands unsynced and nothing is
  // reported.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The inverse of toWallMs, for setting a file's modification time from wall-clock milliseconds.
fs::file_time_type fromWallMs(std::int64_t ms) {
  std::chrono::system_clock::time_point tp{std::chrono::milliseconds(ms)};
  return fs::file_time_type::clock::from_sys(tp);
}

}  // namespace

// Maps errno to the Cocoa file codes. For example ENOSPC gives the out-of-space code, EDQUOT the
// quota code, and anything unlisted (EEXIST, say) the unknown write error.
FileError fileErrorFromErrno(int error, const std::string& what) {
  std::int64_t code = kFileWriteUnknownError;
  switch (error) {
    case ENOSPC: code = kFileWriteOutOfSpaceError; break;
    case EDQUOT: code = kUbiquitousFileNotUploadedDueToQuotaError; break;
    case ENOENT: code = kFileNoSuchFileError; break;
    case EACCES:
    case EPERM: code = kFileWriteNoPermissionError; break;
    default: break;
  }
  return FileError{kCocoaErrorDomain, code, what + ": " + std::strerror(error)};
}

// ---- CloudContainer ----

CloudContainer& CloudContainer::of(Context& ctx) {
  // A relative folder is resolved against the settings file's folder, so "cloud" beside
  // /a/settings.json becomes /a/cloud. A missing or empty setting leaves the folder empty, and the
  // container then offers no URL, token or capacity.
  if (auto existing = ctx.service<CloudContainer>()) return *existing;
  fs::path folder;
  if (auto configured = ctx.settings().string(kSettingsKey); configured && !configured->empty()) {
    folder = *configured;
    if (folder.is_relative() && !ctx.settings().source().empty()) folder = ctx.settings().source().parent_path() / folder;
  }
  auto made = std::make_shared<LocalFolderCloudContainer>(folder);
  ctx.setService<CloudContainer>(made);
  return *made;
}

CloudContainer& CloudContainer::current() { return of(Context::current()); }

bool CloudContainer::fileExists(const fs::path& item) {
  std::error_code ec;
  return fs::exists(item, ec);
}

std::optional<FileError> CloudContainer::createDirectory(const fs::path& dir) {
  std::error_code ec;
  createPrivateDirectories(dir, ec);
  return errorOf(ec, "无法创建文件夹“" + dir.filename().string() + "”");
}

std::optional<FileError> CloudContainer::copyItem(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Refused before copying; EEXIST maps to the unknown write error code.
  if (fs::exists(to, ec)) return fileErrorFromErrno(EEXIST, "“" + to.filename().string() + "”已存在");
  ec = copyPrivateFile(from, to);
  if (ec) {
    std::error_code ignored;
    fs::remove(to, ignored);  // a partial copy is no backup
  }
  return errorOf(ec, "无法拷贝“" + from.filename().string() + "”");
}

std::optional<FileError> CloudContainer::moveItem(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  // Only a completed rename is made durable in the destination folder.
  if (!ec) syncFolder(to.parent_path());
  return errorOf(ec, "无法移动“" + from.filename().string() + "”");
}

std::optional<FileError> CloudContainer::removeItem(const fs::path& item) {
  std::error_code ec;
  // remove() returns false without an error when nothing was there; that becomes ENOENT, reported
  // as no such file.
  if (!fs::remove(item, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return errorOf(ec, "无法删除“" + item.filename().string() + "”");
}

std::optional<std::vector<std::string>> CloudContainer::contentsOfDirectory(const fs::path& dir) {
  std::error_code ec;
  std::vector<std::string> names;
  // Any error while iterating drops the partial list; names are sorted so callers see a stable
  // order.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  if (ec) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

// None when the item is missing. The modification time and size stay unset when they cannot be
// read, and a size is read only for regular files.
std::optional<CloudItemAttributes> CloudContainer::attributes(const fs::path& item) {
  std::error_code ec;
  auto st = fs::status(item, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  CloudItemAttributes a;
  auto t = fs::last_write_time(item, ec);
  if (!ec) a.modifiedMs = toWallMs(t);
  if (fs::is_regular_file(st)) {
    auto size = fs::file_size(item, ec);
    if (!ec) a.size = size;
  }
  return a;
}

// ---- LocalFolderCloudContainer ----

LocalFolderCloudContainer::LocalFolderCloudContainer(fs::path folder) : folder_(std::move(folder)) {}

// Creates the folder on each call, so a deleted folder is made again.
std::optional<fs::path> LocalFolderCloudContainer::containerURL() {
  if (folder_.empty()) return std::nullopt;
  std::error_code ec;
  createPrivateDirectories(folder_, ec);
  if (!fs::is_directory(folder_, ec)) return std::nullopt;
  return folder_;
}

std::optional<std::string> LocalFolderCloudContainer::ubiquityIdentityToken() {
  if (folder_.empty()) return std::nullopt;
  return std::string("local-folder");
}

std::optional<std::uint64_t> LocalFolderCloudContainer::availableCapacity() {
  if (folder_.empty()) return std::nullopt;
  struct statvfs st {};
  if (::statvfs(folder_.c_str(), &st) != 0) return std::nullopt;
  // Bytes free to unprivileged users: available blocks times the fragment size.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

// Only placeholders report NotDownloaded; any other entry keeps the default status.
CloudItemStatus LocalFolderCloudContainer::status(const fs::path& item) {
  CloudItemStatus s;
  if (placeholderTarget(item.filename().string())) s.downloadStatus = CloudDownloadStatus::NotDownloaded;
  return s;
}

std::optional<FileError> LocalFolderCloudContainer::startDownloading(const fs::path& item) {
  // A plain folder has nothing in the cloud to fetch: a placeholder never becomes a file.
  if (placeholderTarget(item.filename().string()))
    return FileError{kCocoaErrorDomain, kFileNoSuchFileError, "没有可以下载的云端文件"};
  return std::nullopt;
}

// ---- ScriptedCloudContainer ----

ScriptedCloudContainer::ScriptedCloudContainer(Context& ctx, fs::path folder)
    : LocalFolderCloudContainer(std::move(folder)), ctx_(ctx) {}

void ScriptedCloudContainer::scriptUpload(const std::string& name, std::vector<UploadStep> steps) {
  std::lock_guard lock(mu_);
  uploads_[name] = std::move(steps);
}

void ScriptedCloudContainer::addPlaceholder(Placeholder placeholder) {
  // Placeholders always go in Documents/DatabaseBackups, as a small dummy file. The scripted entry
  // replaces any earlier one of that name.
  auto dir = folder_ / "Documents" / "DatabaseBackups";
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto path = dir / ("." + placeholder.name + kPlaceholderSuffix);
  { std::ofstream(path, std::ios::trunc) << "placeholder"; }
  if (placeholder.modifiedMs) setModified(path, *placeholder.modifiedMs);
  std::lock_guard lock(mu_);
  placeholders_[placeholder.name] = std::move(placeholder);
}

void ScriptedCloudContainer::setModified(const fs::path& item, std::int64_t wallMs) {
  std::error_code ec;
  fs::last_write_time(item, fromWallMs(wallMs), ec);
}

int ScriptedCloudContainer::downloadRequests(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = downloadRequests_.find(name);
  return it == downloadRequests_.end() ? 0 : it->second;
}

std::optional<fs::path> ScriptedCloudContainer::containerURL() {
  if (containerMissing_) return std::nullopt;
  return LocalFolderCloudContainer::containerURL();
}

std::optional<std::string> ScriptedCloudContainer::ubiquityIdentityToken() { return identity_; }

std::optional<std::uint64_t> ScriptedCloudContainer::availableCapacity() {
  // A scripted capacity overrides the real free space.
  if (capacity_) return capacity_;
  return LocalFolderCloudContainer::availableCapacity();
}

CloudItemStatus ScriptedCloudContainer::status(const fs::path& item) {
  std::lock_guard lock(mu_);
  const std::string entry = item.filename().string();
  CloudItemStatus s;
  // count() is checked before operator[] so a lookup never inserts an entry.
  if (auto target = placeholderTarget(entry)) {
    s.downloadStatus = CloudDownloadStatus::NotDownloaded;
    s.isDownloading = downloading_.count(*target) && downloading_[*target];
    return s;
  }
  // A file whose download is still being written in steps reports NotDownloaded and downloading.
  if (downloading_.count(entry) && downloading_[entry]) {
    s.downloadStatus = CloudDownloadStatus::NotDownloaded;
    s.isDownloading = true;
    return s;
  }
  auto copied = copiedAtUs_.find(entry);
  // Only files copied in through copyItem follow an upload script.
  if (copied == copiedAtUs_.end()) return s;  // not copied in by the app: long since uploaded
  const double elapsed = static_cast<double>(ctx_.clock().steadyUs() - copied->second) / 1e6;
  auto script = uploads_.count(entry) ? uploads_[entry] : defaultUpload_;
  const UploadStep* now = nullptr;
  // The last step in list order whose time has passed applies. For steps {0 s, not uploaded} and
  // {2 s, uploaded}: at 1.5 s the status is uploading at 0 %, at 2.5 s uploaded at 100 %. Before
  // the first step it is uploading; a step with an error stops uploading.
  for (const auto& step : script)
    if (step.atSeconds <= elapsed) now = &step;
  s.isUploaded = now && now->uploaded;
  s.uploadingError = now ? now->error : std::nullopt;
  s.isUploading = !s.isUploaded && !s.uploadingError;
  s.percentUploaded = s.isUploaded ? 100 : 0;
  return s;
}

std::optional<FileError> ScriptedCloudContainer::startDownloading(const fs::path& item) {
  const std::string entry = item.filename().string();
  // A request on ".x.icloud" or on "x" counts under "x"; requests for files already present are
  // counted too.
  const std::string name = placeholderTarget(entry).value_or(entry);
  std::unique_lock lock(mu_);
  downloadRequests_[name]++;
  auto it = placeholders_.find(name);
  if (it == placeholders_.end()) return std::nullopt;  // a file that is already here
  if (it->second.downloadError) return it->second.downloadError;
  if (downloading_[name]) return std::nullopt;
  downloading_[name] = true;
  // Copied so the scheduled steps never read placeholders_, which the last step erases; mu_ is
  // released before scheduling.
  const Placeholder p = it->second;
  lock.unlock();

  const fs::path dir = item.parent_path();
  const fs::path target = dir / name;
  const fs::path placeholderPath = dir / ("." + name + kPlaceholderSuffix);
  auto steps = p.growth;
  // Each step is (delay, bytes written so far). A final full-size step at downloadDelay is added
  // unless growth already ends there: 1000 bytes with growth [(0.5, 300)] gives [(0.5, 300),
  // (downloadDelay, 1000)].
  if (steps.empty() || steps.back().second != p.bytes.size()) steps.emplace_back(p.downloadDelay, p.bytes.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool last = i + 1 == steps.size();
    const std::uint64_t size = std::min<std::uint64_t>(steps[i].second, p.bytes.size());
    // Each step rewrites the target from the start, truncated to its size. Only the step last in
    // the list, not the latest in time, removes the placeholder, sets the modification time and
    // ends the download. The steps capture this, so the container must outlive them.
    ctx_.dispatcher().global().after(steps[i].first, [this, p, target, placeholderPath, size, last, name] {
      {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(p.bytes.data(), static_cast<std::streamsize>(size));
      }
      if (!last) return;
      std::error_code ec;
      fs::remove(placeholderPath, ec);
      setModified(target, p.modifiedMs.value_or(ctx_.clock().wallMs()));
      std::lock_guard done(mu_);
      downloading_[name] = false;
      placeholders_.erase(name);
    });
  }
  return std::nullopt;
}

std::optional<CloudItemAttributes> ScriptedCloudContainer::attributes(const fs::path& item) {
  auto a = LocalFolderCloudContainer::attributes(item);
  if (!a) return a;
  if (auto target = placeholderTarget(item.filename().string())) {
    std::lock_guard lock(mu_);
    auto it = placeholders_.find(*target);
    // A placeholder scripted without a modification time reports none, not the time its dummy file
    // was written.
    if (it != placeholders_.end() && !it->second.modifiedMs) a->modifiedMs.reset();
  }
  return a;
}

std::optional<FileError> ScriptedCloudContainer::copyItem(const fs::path& from, const fs::path& to) {
  {
    std::lock_guard lock(mu_);
    // A scripted error is used once and returned without copying anything.
    if (nextCopyError_) {
      auto error = std::move(*nextCopyError_);
      nextCopyError_.reset();
      return error;
    }
  }
  std::function<void(const std::string&, const fs::path&)> hold;
  {
    std::lock_guard lock(mu_);
    hold = hold_;
  }
  // The hook is called outside mu_ and sees the half-written destination. The file is removed
  // afterwards, because the real copy refuses an existing destination.
  if (hold) {
    // Half of the file written, as a copy that is stopped there leaves it.
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    {
      std::ofstream out(to, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    hold("copy", to);
    std::error_code ec;
    fs::remove(to, ec);
  }
  auto error = LocalFolderCloudContainer::copyItem(from, to);
  if (error) return error;
  // The copy is stamped with the context clock's wall time. Its steady time starts the upload
  // script that status() follows.
  setModified(to, ctx_.clock().wallMs());
  std::lock_guard lock(mu_);
  copiedAtUs_[to.filename().string()] = ctx_.clock().steadyUs();
  return std::nullopt;
}

std::optional<FileError> ScriptedCloudContainer::moveItem(const fs::path& from, const fs::path& to) {
  std::function<void(const std::string&, const fs::path&)> hold;
  {
    std::lock_guard lock(mu_);
    hold = hold_;
  }
  if (hold) hold("move", from);
  auto error = LocalFolderCloudContainer::moveItem(from, to);
  if (error) return error;
  std::lock_guard lock(mu_);
  // The copy time follows the rename, so upload progress continues under the new name.
  if (auto it = copiedAtUs_.find(from.filename().string()); it != copiedAtUs_.end()) {
    copiedAtUs_[to.filename().string()] = it->second;
    copiedAtUs_.erase(it);
  }
  return std::nullopt;
}

void ScriptedCloudContainer::setHoldForTesting(std::function<void(const std::string&, const fs::path&)> hold) {
  std::lock_guard lock(mu_);
  hold_ = std::move(hold);
}

}  // namespace plat
