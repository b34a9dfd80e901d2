// The watchdog of the WebAssembly build. A page has no threads to spare (and
// threads there would need cross-origin isolation, which a static page
// cannot count on), so only the machine's own check runs: a processor that
// keeps touching the bus without waiting ends the frame with MachineStalled.
// A program that never touches the bus again is left to the browser, which
// offers to stop a page that does not respond.
#include "watchdog.h"

namespace pixitone::host {

Watchdog::Watchdog(std::chrono::milliseconds limit) : limit_(limit) {}

Watchdog::~Watchdog() = default;

void Watchdog::watch() {}

}  // namespace pixitone::host
