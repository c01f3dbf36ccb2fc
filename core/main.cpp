// vexo entry point. For now it starts the platform runtime, reports where the app keeps its
// files and which deployment settings it read, runs one turn of the main loop and exits.
#include <iostream>

#include "plat/context.h"
#include "plat/thread_dispatcher.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  auto dispatcher = std::make_shared<plat::ThreadDispatcher>();
  plat::Context::Options options;
  options.dispatcher = dispatcher;
  options.sandbox = plat::Sandbox::fromEnvironment();
  plat::Context ctx(std::move(options));
  ctx.install();

  std::cout << "vexo " << ctx.bundle().shortVersion() << " (" << ctx.bundle().bundleVersion() << ")\n"
            << "documents: " << ctx.sandbox().documents().string() << "\n"
            << "caches:    " << ctx.sandbox().caches().string() << "\n"
            << "settings:  " << ctx.settings().source().string() << "\n"
            << "mirrors:   " << ctx.settings().strings(plat::Settings::kMirrors).size() << "\n";
  dispatcher->main().async([&] {
    std::cout << "main loop running; the screens are not built yet.\n";
    dispatcher->quit();
  });
  dispatcher->runMain();
  return 0;
}
