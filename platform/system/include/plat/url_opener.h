#pragma once
// Opening an address "through the system": the desktop's URL handler (xdg-open) is started
// with the address as its only argument, never through a shell, and only for http and https
// addresses. Anything else (file:, other schemes, text that could read as an option, blanks or
// control characters) is refused without starting anything: such addresses can reach the app
// from outside (landing pages of ads, popups of the service).
#include <string>

namespace plat {

class Context;
class ProcessLauncher;

namespace ui {
class Application;
}

class SystemOpener {
 public:
  static constexpr const char* kOpenProgram = "xdg-open";

  explicit SystemOpener(ProcessLauncher& launcher) : launcher_(launcher) {}

  // An absolute http or https address with a host, holding no white space or control
  // characters.
  static bool isOpenableAddress(const std::string& url);
  // Starts xdg-open with the address; false when the address is refused or nothing started.
  bool openURL(const std::string& url);

  // Makes the application's open-URL requests (store page, popups, landing pages) go through
  // the context's launcher, and its canOpenURL answer what the opener accepts.
  static void installAsOpenHandler(ui::Application& app, Context& ctx);

 private:
  ProcessLauncher& launcher_;
};

}  // namespace plat
