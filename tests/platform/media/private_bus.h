#pragma once
// A session bus of the test's own (dbus-daemon on a socket in a temp folder) and playerctl
// against it, as a desktop drives an MPRIS player.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plat_test/test_platform.h"

extern char** environ;

namespace media_test {

inline bool onPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A session bus of the test's own, listening on a socket in a temp folder.
class PrivateBus {
 public:
  PrivateBus() : dir_(plat_test::TestPlatform::makeTempDir("vexo-bus")) {
    const auto socket = (dir_ / "bus").string();
    const auto config = (dir_ / "session.conf").string();
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << socket
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    std::string configArg = "--config-file=" + config;
    const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    for (int i = 0; i < 500 && pid_ > 0 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // daemon start-up, bounded to 5 s
    }
    if (std::filesystem::exists(socket)) address_ = "unix:path=" + socket;
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& address() const { return address_; }

  // Runs playerctl against this bus (bounded by `timeout`); its trimmed output.
  std::string playerctl(const std::string& args) const {
    return run("DBUS_SESSION_BUS_ADDRESS='" + address_ + "' timeout 10 playerctl --player=vexo " + args + " 2>&1");
  }

  // The player's property as dbus-send prints it ("double 1.5"), or its error text.
  std::string playerProperty(const std::string& name) const {
    std::string out = run(dbusSend() + "org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:" +
                          name + " 2>&1");
    const auto at = out.find("variant");
    if (at == std::string::npos) return out;
    out = out.substr(at + 7);
    out.erase(0, out.find_first_not_of(" \t\n"));
    return out;
  }
  // Calls a method of the player without arguments ("Pause"); dbus-send's output (an error's
  // name and text when it fails).
  std::string callPlayer(const std::string& method) const {
    return run(dbusSend() + "org.mpris.MediaPlayer2.Player." + method + " 2>&1");
  }
  // Sets a double property of the player as a client would; dbus-send's output.
  std::string setPlayerProperty(const std::string& name, double value) const {
    return run(dbusSend() + "org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:" + name +
               " variant:double:" + std::to_string(value) + " 2>&1");
  }

 private:
  std::string dbusSend() const {
    return "timeout 10 dbus-send --bus='" + address_ +
           "' --print-reply --dest=org.mpris.MediaPlayer2.vexo /org/mpris/MediaPlayer2 ";
  }
  static std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, f)) out += buf;
      pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace media_test
