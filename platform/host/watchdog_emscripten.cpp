// The watchdog of the WebAssembly build. A page has no threads to spare (and
// threads there would need cross-origin isolation, which a static page
// cannot count on), so only the machine's own check runs: a processor that
// keeps touching the bus without waiting ends the frame with MachineStalled.
// A program that never touches the bus again is left to the browser, which
// offers to stop a page that does not respond.
#include <cstdio>

#include "watchdog.h"

namespace pixitone::host {

std::string describeStall(CpuId cpu, uint32_t frame, int line, uint32_t lastAddress) {
  char text[160];
  std::snprintf(text, sizeof text, "%s made no progress at frame %u, line %d (last address 0x%08X)", cpuName(cpu),
                static_cast<unsigned>(frame), line, static_cast<unsigned>(lastAddress));
  return text;
}

MachineStalled::MachineStalled(CpuId cpu, uint32_t frame, int line, uint32_t lastAddress)
    : std::runtime_error(describeStall(cpu, frame, line, lastAddress)),
      cpu_(cpu),
      frame_(frame),
      line_(line),
      lastAddress_(lastAddress) {}

Watchdog::Watchdog(std::chrono::milliseconds limit) : limit_(limit) {}

Watchdog::~Watchdog() = default;

void Watchdog::watch() {}

}  // namespace pixitone::host
