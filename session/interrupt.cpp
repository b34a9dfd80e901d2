#include "interrupt.h"

#include <signal.h>

#include <cstring>
#include <string>

namespace pixitone {

namespace {

volatile sig_atomic_t receivedSignal = 0;

void recordSignal(int signal) { receivedSignal = signal; }

}  // namespace

Interrupted::Interrupted(int signal)
    : std::runtime_error(std::string("interrupted (") +
                         (signal == SIGTERM  ? "SIGTERM"
                          : signal == SIGHUP ? "SIGHUP"
                                             : "SIGINT") +
                         "); unfinished outputs removed"),
      signal_(signal) {}

bool catchUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction previous;
  if (sigaction(signal, nullptr, &previous) != 0) return false;
  if (previous.sa_handler == SIG_IGN) return false;
  return sigaction(signal, &action, nullptr) == 0;
}

void catchInterrupts() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) catchUnlessIgnored(signal, recordSignal);
  // A reader that goes away (`run ... --fifo /dev/stdout | head`) makes the
  // write fail with EPIPE, which is reported and cleaned up like any other
  // failed write, instead of killing the process with temporary files left.
  ::signal(SIGPIPE, SIG_IGN);
}

int pendingInterrupt() { return receivedSignal; }

void throwIfInterrupted() {
  if (int signal = receivedSignal; signal != 0) throw Interrupted(signal);
}

}  // namespace pixitone
