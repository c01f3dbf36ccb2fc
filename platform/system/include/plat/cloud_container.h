#pragma once
// The cloud document store: the app's default container, a folder whose files the platform
// uploads and downloads in the background. Here a container is a local folder named by the
// deployment settings ("cloud_container"); without one the store is unavailable. The plain
// folder reports every file uploaded and current. ScriptedCloudContainer (below) plays the
// per-file states of a real store on the virtual clock for tests.
//
// File operations on the container report errors as {domain, code, description}, the way the
// app's messages read them: a full disk (ENOSPC) is kCocoaErrorDomain 640, an exceeded quota
// (EDQUOT) kCocoaErrorDomain 4354.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class Context;

struct FileError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;
};

constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
constexpr std::int64_t kFileWriteOutOfSpaceError = 640;
constexpr std::int64_t kUbiquitousFileNotUploadedDueToQuotaError = 4354;
constexpr std::int64_t kFileWriteUnknownError = 512;
constexpr std::int64_t kFileNoSuchFileError = 4;
constexpr std::int64_t kFileWriteNoPermissionError = 513;

// The error of a failed file operation from its errno: ENOSPC → 640, EDQUOT → 4354, ENOENT →
// 4, EACCES/EPERM → 513, anything else 512, all in kCocoaErrorDomain.
FileError fileErrorFromErrno(int error, const std::string& what);

enum class CloudDownloadStatus { NotDownloaded, Downloaded, Current };

// What the store tells about one item of the container.
struct CloudItemStatus {
  bool isUploaded = true;
  bool isUploading = false;
  double percentUploaded = 100;
  std::optional<FileError> uploadingError;
  CloudDownloadStatus downloadStatus = CloudDownloadStatus::Current;
  bool isDownloading = false;
};

struct CloudItemAttributes {
  std::optional<std::int64_t> modifiedMs;  // ms since 1970
  std::optional<std::uint64_t> size;
};

class CloudContainer {
 public:
  virtual ~CloudContainer() = default;

  // The context's container: the one installed, else a local folder from the settings'
  // "cloud_container" (relative paths from the settings file's folder), else an unavailable one.
  static CloudContainer& of(Context& ctx);
  static CloudContainer& current();
  static constexpr const char* kSettingsKey = "cloud_container";

  // The default container's root folder, when the store has one for this user.
  virtual std::optional<std::filesystem::path> containerURL() = 0;
  // An opaque token of the signed-in cloud identity, when there is one.
  virtual std::optional<std::string> ubiquityIdentityToken() = 0;
  // Free bytes of the container's file system, when they can be read.
  virtual std::optional<std::uint64_t> availableCapacity() = 0;

  virtual CloudItemStatus status(const std::filesystem::path& item) = 0;
  virtual std::optional<FileError> startDownloading(const std::filesystem::path& item) = 0;

  // File operations inside the container.
  virtual bool fileExists(const std::filesystem::path& item);
  virtual std::optional<FileError> createDirectory(const std::filesystem::path& dir);
  // Copies into a new file (an existing `to` is an error), synced to the disk before it
  // reports success; a copy that fails is removed.
  virtual std::optional<FileError> copyItem(const std::filesystem::path& from, const std::filesystem::path& to);
  // Renames inside the container, replacing `to`, and syncs the folder: a file appears under
  // its new name whole or not at all.
  virtual std::optional<FileError> moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual std::optional<FileError> removeItem(const std::filesystem::path& item);
  // Entry names in directory order (sorted by name here); none when the folder cannot be read.
  virtual std::optional<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& dir);
  virtual std::optional<CloudItemAttributes> attributes(const std::filesystem::path& item);
};

// A local folder as the container: every file uploaded and current, placeholders never
// materialise (nothing downloads them).
class LocalFolderCloudContainer : public CloudContainer {
 public:
  // An empty folder: unavailable (no container, no identity).
  explicit LocalFolderCloudContainer(std::filesystem::path folder);
  std::optional<std::filesystem::path> containerURL() override;
  std::optional<std::string> ubiquityIdentityToken() override;
  std::optional<std::uint64_t> availableCapacity() override;
  CloudItemStatus status(const std::filesystem::path& item) override;
  std::optional<FileError> startDownloading(const std::filesystem::path& item) override;

 protected:
  std::filesystem::path folder_;
};

// Test double: a local folder whose store behaviour is scripted on the context's clock.
class ScriptedCloudContainer : public LocalFolderCloudContainer {
 public:
  struct UploadStep {
    double atSeconds = 0;  // after the file was copied in
    bool uploaded = false;
    std::optional<FileError> error;
  };
  struct Placeholder {
    std::string name;               // the backup's name ("backup_20260101_000000.db")
    std::string bytes;              // its content once downloaded
    std::optional<std::int64_t> modifiedMs;  // the placeholder's own date (none: no date)
    double downloadDelay = 0;       // seconds after startDownloading before the file appears
    // (seconds after startDownloading, size written so far); the last step writes every byte.
    std::vector<std::pair<double, std::uint64_t>> growth;
    std::optional<FileError> downloadError;  // startDownloading fails with it
  };

  ScriptedCloudContainer(Context& ctx, std::filesystem::path folder);

  // A container that is missing while the identity is present.
  void setContainerMissing(bool missing) { containerMissing_ = missing; }
  void setIdentity(std::optional<std::string> token) { identity_ = std::move(token); }
  void setAvailableCapacity(std::optional<std::uint64_t> bytes) { capacity_ = bytes; }
  // The next copy into the container fails with this error.
  void failNextCopy(FileError error) { nextCopyError_ = std::move(error); }
  // The upload states of files of this name; files without a script are uploaded at once.
  void scriptUpload(const std::string& name, std::vector<UploadStep> steps);
  // The default script for files without their own.
  void scriptDefaultUpload(std::vector<UploadStep> steps) { defaultUpload_ = std::move(steps); }
  // Writes the dot-prefixed placeholder file of a backup present only in the cloud.
  void addPlaceholder(Placeholder placeholder);
  // A file of the container dated by the store (modification date set on disk).
  void setModified(const std::filesystem::path& item, std::int64_t wallMs);
  int downloadRequests(const std::string& name) const;

  std::optional<std::filesystem::path> containerURL() override;
  std::optional<std::string> ubiquityIdentityToken() override;
  std::optional<std::uint64_t> availableCapacity() override;
  CloudItemStatus status(const std::filesystem::path& item) override;
  std::optional<FileError> startDownloading(const std::filesystem::path& item) override;
  std::optional<FileError> copyItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
  // A file copied in keeps its upload state under its new name.
  std::optional<FileError> moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
  // Test aid: when set, a copy into the container writes the first half of the file, then
  // calls this with "copy" and the file being written; a move calls it with "move" and the
  // file being moved before it renames. A hold that returns lets the operation finish.
  void setHoldForTesting(std::function<void(const std::string& step, const std::filesystem::path& item)> hold);
  // A placeholder added without a date has none.
  std::optional<CloudItemAttributes> attributes(const std::filesystem::path& item) override;

 private:
  Context& ctx_;
  mutable std::mutex mu_;
  bool containerMissing_ = false;
  std::optional<std::string> identity_ = std::string("test-identity");
  std::optional<std::uint64_t> capacity_;
  std::optional<FileError> nextCopyError_;
  std::map<std::string, std::vector<UploadStep>> uploads_;
  std::vector<UploadStep> defaultUpload_{{0, true, std::nullopt}};
  std::map<std::string, std::int64_t> copiedAtUs_;  // name → steady time of the copy
  std::map<std::string, Placeholder> placeholders_;
  std::map<std::string, bool> downloading_;
  std::map<std::string, int> downloadRequests_;
  std::function<void(const std::string&, const std::filesystem::path&)> hold_;
};

}  // namespace plat
