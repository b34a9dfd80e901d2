// Stopping a long run cleanly on SIGINT and SIGTERM (and SIGHUP). The handler only
// records the signal; the runner looks at it between frames and the output
// files when a write or an open returns early, then everything unwinds and
// the unfinished outputs are removed.
#pragma once

#include "run_error.h"

namespace pixitone {

// Installs the handlers, without SA_RESTART so that a write blocked on a
// FIFO or a terminal returns instead of waiting on; ignores SIGPIPE. A
// signal ignored when the program started stays ignored (see below).
void catchInterrupts();
// Installs `handler` for `signal` (no SA_RESTART, nothing else blocked)
// unless the signal was ignored when the program started, as nohup or a
// shell's background job leaves SIGHUP or SIGINT: an inherited ignore is
// kept, as shells and the standard tools keep it. Returns whether the
// handler is in force.
bool catchUnlessIgnored(int signal, void (*handler)(int));
// The signal received since catchInterrupts, or 0.
int pendingInterrupt();
// Throws Interrupted if a signal has arrived.
void throwIfInterrupted();

}  // namespace pixitone
