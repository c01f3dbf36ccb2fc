#pragma once
// A PulseAudio daemon of the test's own: no system instance, its runtime folder in a temp
// folder, two null sinks ("phones" with the headphone form factor, the default, and "speakers"),
// and pactl against it.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plat_test/test_platform.h"

namespace media_test {

class PulseServer {
 public:
  PulseServer() : dir_(plat_test::TestPlatform::makeTempDir("vexo-pulse")) {
    std::error_code ec;
    std::filesystem::create_directories(dir_ / "run", ec);
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all, ec);
    const auto script = (dir_ / "default.pa").string();
    std::ofstream(script) << "load-module module-null-sink sink_name=phones sink_properties=device.form_factor=headphone\n"
                             "load-module module-null-sink sink_name=speakers sink_properties=device.form_factor=speaker\n"
                             "set-default-sink phones\n"
                             "load-module module-native-protocol-unix\n";
    // With --daemonize the command returns once the daemon is ready (or has failed).
    const std::string cmd = env() + " timeout 30 pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disable-shm=yes"
                                    " --use-pid-file=yes --log-target=file:" +
                            (dir_ / "pulse.log").string() + " -F " + script + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    std::ifstream pidFile(dir_ / "run" / "pulse" / "pid");
    pidFile >> pid_;
    if (pid_ > 0 && std::filesystem::exists(dir_ / "run" / "pulse" / "native")) {
      server_ = "unix:" + (dir_ / "run" / "pulse" / "native").string();
    }
  }
  ~PulseServer() {
    if (pid_ > 0 && kill(pid_, SIGTERM) == 0) {
      // The daemon removes its runtime files as it exits; the folder goes once it has (up to 5 s).
      for (int i = 0; i < 500 && kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // The server's address for libpulse (PULSE_SERVER), empty when the daemon did not start.
  const std::string& server() const { return server_; }

  // Runs pactl against this server; its trimmed output.
  std::string pactl(const std::string& args) const {
    std::string out;
    const std::string cmd = "timeout 10 pactl --server='" + server_ + "' " + args + " 2>&1";
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, f)) out += buf;
      pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

 private:
  std::string env() const {
    const std::string run = (dir_ / "run").string();
    return "XDG_RUNTIME_DIR='" + run + "' PULSE_RUNTIME_PATH='" + run + "/pulse' HOME='" + dir_.string() +
           "' XDG_CONFIG_HOME='" + dir_.string() + "/config'";
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string server_;
};

}  // namespace media_test
