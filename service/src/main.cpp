// vexo-service: runs the stand-in service until interrupted (SIGINT, SIGTERM).
//   vexo-service [--port N [--port-fallback]] [--settings-out FILE] [--catalogue FILE]
//                [--salt HEX10] [--rsa-bits 1024|2048] [--mirror I=MODE]... [--https] [--quiet]
//                [--cloud-folder DIR] [--state-dir DIR] [--demo-lengths]
// The first line on stdout is the base URL; request lines follow. --port-fallback: when port N
// is taken, listen on a free port instead and say so on stderr. --cloud-folder names, in the
// settings file written, the folder the app uses as its cloud document store. --state-dir keeps
// accounts, sessions, counters, backups and keys in DIR across restarts. --demo-lengths gives
// every album's chapters a length between one and six minutes (the catalogue's are seconds long,
// for tests).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <iostream>

#include "plat/json.h"
#include "service/stand_in_service.h"

int main(int argc, char** argv) {
  vexo::service::Options options;
  options.logToStdout = true;
  std::string settingsOut;
  std::string cloudFolder;
  bool demoLengths = false;
  std::vector<std::pair<int, vexo::service::MirrorMode>> mirrors;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") {
      options.port = std::stoi(next());
    } else if (a == "--port-fallback") {
      options.portFallback = true;
    } else if (a == "--state-dir") {
      options.stateDir = next();
    } else if (a == "--settings-out") {
      settingsOut = next();
    } else if (a == "--catalogue") {
      options.catalogue = next();
    } else if (a == "--salt") {
      options.salt = next();
    } else if (a == "--rsa-bits") {
      options.rsaBits = std::stoi(next());
    } else if (a == "--https") {
      options.https = true;
    } else if (a == "--cloud-folder") {
      cloudFolder = next();
    } else if (a == "--demo-lengths") {
      demoLengths = true;
    } else if (a == "--quiet") {
      options.logToStdout = false;
    } else if (a == "--mirror") {
      const std::string v = next();
      const auto eq = v.find('=');
      auto mode = eq == std::string::npos ? std::nullopt : vexo::service::mirrorModeFromName(v.substr(eq + 1));
      if (!mode) {
        std::cerr << "--mirror I=MODE (modes: ok refused status no_data bad_base64 long_key_len short_block "
                     "bad_key bad_padding not_utf8 not_json array slow)\n";
        return 2;
      }
      mirrors.emplace_back(std::stoi(v.substr(0, eq)), *mode);
    } else {
      std::cerr << "usage: vexo-service [--port N [--port-fallback]] [--settings-out FILE] [--catalogue FILE] "
                   "[--salt HEX10] [--rsa-bits 1024|2048] [--mirror I=MODE]... [--https] [--quiet] "
                   "[--cloud-folder DIR] [--state-dir DIR] [--demo-lengths]\n";
      return a == "--help" ? 0 : 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask

  vexo::service::StandInService svc(options);
  try {
    svc.start();
    for (auto [index, mode] : mirrors) svc.control().setMirror(index, mode);
    if (demoLengths) svc.control().setDemoChapterLengths();
    std::cout << svc.baseUrl() << std::endl;
    if (svc.portWasTaken())
      std::cerr << "vexo-service: port " << options.port << " is taken; listening on " << svc.port() << " instead"
                << std::endl;
    if (!svc.stateMessage().empty()) std::cerr << "vexo-service: " << svc.stateMessage() << std::endl;
    if (!settingsOut.empty()) {
      plat::Json settings = svc.appSettings();
      if (!cloudFolder.empty()) settings["cloud_container"] = cloudFolder;
      // Written whole under another name first: a script waiting for the file never reads half.
      const std::string temp = settingsOut + ".tmp";
      {
        std::ofstream out(temp);
        out << settings.dump(2) << "\n";
        if (!out) throw std::runtime_error("cannot write " + temp);
      }
      if (std::rename(temp.c_str(), settingsOut.c_str()) != 0) throw std::runtime_error("cannot write " + settingsOut);
    }
  } catch (const std::exception& e) {
    std::cerr << "vexo-service: " << e.what() << "\n";
    return 1;
  }
  int sig = 0;
  sigwait(&set, &sig);
  svc.stop();
  return 0;
}
