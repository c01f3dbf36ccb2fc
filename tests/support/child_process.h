#pragma once
// Outside programs for tests that drive whole processes in real time (a virtual X server, the
// app, the stand-in service, xdotool): a child with its own environment changes and its output
// in a file, killed when it goes out of scope, and bounded polling of outside conditions.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vexo_test {

// Polls a condition of an outside process every 50 ms, up to a bound of real time.
inline bool pollFor(double seconds, const std::function<bool()>& ok) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

// The program of that name on PATH, or "".
inline std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    auto p = std::filesystem::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

inline std::string readWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child process; `env` entries replace the inherited ones (an empty value removes one);
// stdout and stderr go to `output`.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const std::filesystem::path& output) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      bool replaced = false;
      for (const auto& [k, v] : env) replaced |= kv.rfind(k + "=", 0) == 0;
      if (!replaced) envStrings.push_back(kv);
    }
    for (const auto& [k, v] : env)
      if (!v.empty()) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& s : argvCopy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (!exited()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }

  pid_t pid() const { return pid_; }
  int status() const { return status_; }
  bool exited() {
    if (pid_ < 0 || status_ >= 0) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      return true;
    }
    return false;
  }
  // Waits up to `seconds` for the end, then kills.
  bool wait(double seconds) {
    const bool ok = pollFor(seconds, [&] { return exited(); });
    if (!ok) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
    return ok;
  }
  // SIGTERM, then up to `seconds` for the end.
  bool terminate(double seconds) {
    if (exited()) return true;
    kill(pid_, SIGTERM);
    return wait(seconds);
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace vexo_test
