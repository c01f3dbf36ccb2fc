#pragma once
// Starting desktop helper programs (the URL opener, the mail client). A program is run with an
// argument vector and never through a shell, so no argument is ever read as shell syntax.
//
// The context holds one launcher as a service. Until a host installs the real one (the app's
// main does), the context's launcher finds no program and starts nothing, so tests never reach
// the desktop by accident; they install a RecordingProcessLauncher to see what would run.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plat {

class Context;

// A program started without waiting for it, watched until it ends.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Whether it has ended; asks without waiting.
  virtual bool hasEnded() = 0;
  // Its exit status once it has ended normally; none while it runs or when a signal ended it.
  virtual std::optional<int> exitStatus() const = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // The context's launcher; one that finds and starts nothing is installed on first use.
  static ProcessLauncher& of(Context& ctx);

  // True when a program of that name can be found (a name without "/" is looked up on PATH).
  virtual bool hasProgram(const std::string& name) const;
  // Starts argv[0] with the arguments argv[1…], without waiting for it. False when argv is
  // empty, the program cannot be found or cannot be started.
  virtual bool spawn(const std::vector<std::string>& argv);
  // Starts argv as spawn() does and keeps watch of the process, to learn how it ended; none
  // when nothing started. A process still running when its watch is dropped is reaped in the
  // background.
  virtual std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv);
};

// Starts real processes with posix_spawnp: no shell, the child's signal mask cleared and
// SIGINT/SIGTERM/SIGPIPE back to their defaults (the app blocks or ignores some of them), its
// standard output and error on /dev/null (never in the app's terminal), and a detached waiter
// reaps each child.
class PosixProcessLauncher : public ProcessLauncher {
 public:
  bool hasProgram(const std::string& name) const override;
  bool spawn(const std::vector<std::string>& argv) override;
  std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv) override;
  // Runs the program and waits for it; its exit status, or none when it could not start or
  // did not exit normally.
  std::optional<int> run(const std::vector<std::string>& argv);

  // The executable a name resolves to: the name itself when it holds "/", else the first
  // match on PATH.
  static std::optional<std::filesystem::path> findProgram(const std::string& name);
};

// Records what would be started; the programs it "finds" are the ones the test makes
// available.
class RecordingProcessLauncher : public ProcessLauncher {
 public:
  bool hasProgram(const std::string& name) const override;
  bool spawn(const std::vector<std::string>& argv) override;
  // Records the start like spawn(); the process has ended at once with the program's exit
  // status (0 unless set).
  std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv) override;

  void setAvailable(const std::string& name, bool available);
  void setExitStatus(const std::string& name, int status);
  std::vector<std::vector<std::string>> spawned() const;

 private:
  mutable std::mutex mu_;
  std::set<std::string> available_;
  std::map<std::string, int> exitStatus_;
  std::vector<std::vector<std::string>> spawned_;
};

}  // namespace plat
