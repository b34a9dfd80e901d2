// What both builds' watchdogs share: the stall's description and the
// exception that carries it (watchdog.cpp runs the watching thread,
// watchdog_emscripten.cpp has none).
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

}  // namespace pixitone::host
