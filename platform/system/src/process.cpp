/*
 * Starts external programs behind the ProcessLauncher interface, with three launchers. The base
 * launcher finds nothing and starts nothing. The POSIX launcher searches PATH and spawns real
 * children. The recording launcher keeps argument lists for a configured set of available names.
 * start returns a ChildProcess that callers poll with hasEnded before reading exitStatus, spawn
 * starts a program without waiting for it, and run waits until the program ends.
 * ProcessLauncher::of returns the launcher already registered on the context and registers a base
 * launcher only when there is none.
 */
#include "plat/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "plat/context.h"
#include "plat/log.h"

extern char** environ;

namespace plat {

ProcessLauncher& ProcessLauncher::of(Context& ctx) {
  if (auto existing = ctx.service<ProcessLauncher>()) return *existing;
  auto made = std::make_shared<ProcessLauncher>();
  ctx.setService<ProcessLauncher>(made);
  return *made;
}

bool ProcessLauncher::hasProgram(const std::string&) const { return false; }

bool ProcessLauncher::spawn(const std::vector<std::string>& argv) {
  // The base spawn never starts anything. It logs the program name, if there is one, and reports
  // failure.
  if (!argv.empty()) plat::log("⚠️ 没有可用的程序启动器，未启动: " + argv.front());
  return false;
}

namespace {

// A process whose end is already known.
class EndedProcess : public ChildProcess {
 public:
  explicit EndedProcess(std::optional<int> status) : status_(status) {}
  bool hasEnded() override { return true; }
  std::optional<int> exitStatus() const override { return status_; }

 private:
  std::optional<int> status_;
};

}  // namespace

std::shared_ptr<ChildProcess> ProcessLauncher::start(const std::vector<std::string>& argv) {
  // With the base spawn this always returns null. A subclass that overrides only spawn gets a
  // child that has already ended with status 0.
  if (!spawn(argv)) return nullptr;
  return std::make_shared<EndedProcess>(0);
}

// ---- real processes ----

std::optional<std::filesystem::path> PosixProcessLauncher::findProgram(const std::string& name) {
  // A name containing '/' is checked as a path directly. Any other name is tried in each PATH
  // directory in order, with a fixed list used when PATH is unset, and the first regular
  // executable file wins.
  if (name.empty()) return std::nullopt;
  auto executable = [](const std::filesystem::path& p) {
    std::error_code ec;
    // The error_code overload keeps filesystem errors from throwing. access checks execute
    // permission for the calling process.
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) {
    if (executable(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // Trace for "/bin:/usr/bin": the first pass reads "/bin" (end 4), the second reads "/usr/bin"
  // (end 13), then start becomes 14 and the loop stops. Empty entries from "::" or a trailing ':'
  // are skipped.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (executable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool PosixProcessLauncher::hasProgram(const std::string& name) const { return findProgram(name).has_value(); }

namespace {

// Starts the program; the child's pid, or -1.
pid_t startProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  auto program = PosixProcessLauncher::findProgram(argv.front());
  if (!program) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The char* array points into argv's strings, so argv must stay alive until posix_spawn returns.
  // The array ends with the null pointer that posix_spawn requires.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no blocked signals and with the five listed signals at their default
  // actions, whatever mask or ignored signals the app has set up.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The helpers talk on their standard output and error (xdg-open lists every browser it tried
  // and did not find): none of that belongs in the terminal the app runs in.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // stdout is opened on /dev/null first and stderr is then duplicated from it. Reversing the order
  // would leave stderr pointing at the terminal.
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program->c_str(), &files, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  // The pid is used only when posix_spawn returned 0.
  return rc == 0 ? pid : -1;
}

std::optional<int> waitFor(pid_t pid) {
  int status = 0;
  // The wait is retried when a signal interrupts it. Any other error gives nullopt, and so does a
  // child killed by a signal.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

}  // namespace

namespace {

class PosixChildProcess : public ChildProcess {
 public:
  explicit PosixChildProcess(pid_t pid) : pid_(pid) {}
  ~PosixChildProcess() override {
    // Nobody watches any more: the child is reaped when it ends, so no zombie stays behind.
    if (!ended_) std::thread([pid = pid_] { waitFor(pid); }).detach();
  }
  bool hasEnded() override {
    if (ended_) return true;
    int status = 0;
    // This is a non-blocking poll: 0 means the child is still running, and EINTR is retried.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR) r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return false;
    // Any other result marks the child as ended. The status is kept only when this pid exited
    // normally, so a death by signal leaves exitStatus empty.
    ended_ = true;
    if (r == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
    return true;
  }
  std::optional<int> exitStatus() const override { return status_; }

 private:
  pid_t pid_;
  bool ended_ = false;
  std::optional<int> status_;
};

}  // namespace

std::shared_ptr<ChildProcess> PosixProcessLauncher::start(const std::vector<std::string>& argv) {
  const pid_t pid = startProcess(argv);
  if (pid < 0) {
    // Null means the program could not be found or spawned, and that failure is logged with the
    // program name.
    if (!argv.empty()) plat::log("❌ 无法启动程序: " + argv.front());
    return nullptr;
  }
  return std::make_shared<PosixChildProcess>(pid);
}

bool PosixProcessLauncher::spawn(const std::vector<std::string>& argv) {
  const pid_t pid = startProcess(argv);
  if (pid < 0) {
    if (!argv.empty()) plat::log("❌ 无法启动程序: " + argv.front());
    return false;
  }
  // The child is reaped when it ends, so no zombie stays behind.
  std::thread([pid] { waitFor(pid); }).detach();
  return true;
}

std::optional<int> PosixProcessLauncher::run(const std::vector<std::string>& argv) {
  const pid_t pid = startProcess(argv);
  if (pid < 0) return std::nullopt;
  // Blocks the calling thread until the child ends. nullopt stands for either a failed launch or
  // an abnormal end.
  return waitFor(pid);
}

// ---- recording ----

bool RecordingProcessLauncher::hasProgram(const std::string& name) const {
  std::lock_guard lock(mu_);
  return available_.count(name) > 0;
}

bool RecordingProcessLauncher::spawn(const std::vector<std::string>& argv) {
  std::lock_guard lock(mu_);
  // Only names marked available are recorded. An empty argv or an unavailable name is refused and
  // nothing is recorded.
  if (argv.empty() || available_.count(argv.front()) == 0) return false;
  spawned_.push_back(argv);
  return true;
}

std::shared_ptr<ChildProcess> RecordingProcessLauncher::start(const std::vector<std::string>& argv) {
  // spawn and the status lookup each take the lock on their own. The child returned has already
  // ended, with the status set by setExitStatus or 0.
  if (!spawn(argv)) return nullptr;
  std::lock_guard lock(mu_);
  auto it = exitStatus_.find(argv.front());
  return std::make_shared<EndedProcess>(it == exitStatus_.end() ? 0 : it->second);
}

void RecordingProcessLauncher::setExitStatus(const std::string& name, int status) {
  std::lock_guard lock(mu_);
  exitStatus_[name] = status;
}

void RecordingProcessLauncher::setAvailable(const std::string& name, bool available) {
  std::lock_guard lock(mu_);
  if (available) {
    available_.insert(name);
  } else {
    available_.erase(name);
  }
}

std::vector<std::vector<std::string>> RecordingProcessLauncher::spawned() const {
  std::lock_guard lock(mu_);
  return spawned_;
}

}  // namespace plat
