#pragma once
// Starting desktop helper programs (the URL opener, the mail client). A program is run with an
// argument vector and never through a shell, so no argument is ever read as shell syntax.
//
// The context holds one launcher as a service. Until a host installs the real one (the app's
// main does), the context's launcher finds no program and starts nothing, so tests never reach
// the desktop by accident; they install a RecordingProcessLauncher to see what would run.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plat {

class Context;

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
};

// Starts real processes with posix_spawnp: no shell, the child's signal mask cleared and
// SIGINT/SIGTERM/SIGPIPE back to their defaults (the app blocks or ignores some of them), and
// a detached waiter reaps each child.
class PosixProcessLauncher : public ProcessLauncher {
 public:
  bool hasProgram(const std::string& name) const override;
  bool spawn(const std::vector<std::string>& argv) override;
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

  void setAvailable(const std::string& name, bool available);
  std::vector<std::vector<std::string>> spawned() const;

 private:
  mutable std::mutex mu_;
  std::set<std::string> available_;
  std::vector<std::vector<std::string>> spawned_;
};

}  // namespace plat
