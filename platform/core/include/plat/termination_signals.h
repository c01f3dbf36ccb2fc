#pragma once
// SIGTERM, SIGINT and SIGHUP as a request the main loop polls between turns, so the application's
// terminate event (and the save it runs) happens on the main thread. The signals are blocked
// in the calling thread; open it before any other thread starts so that every thread inherits
// the mask and none of them takes the signal.
namespace plat {

class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // True once for each signal that arrived since the last call.
  bool requested();

 private:
  int fd_ = -1;
};

}  // namespace plat
