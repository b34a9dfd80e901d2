// Runs a list of register accesses that the test left in main RAM and logs
// what every read returned: word 0 counts the accesses, then four words
// each: kind (0 read, 1 write), width in bits, address, value.
#pragma once

#include "probe_log.h"

#define BUS_PROBE_SCRIPT TEST_MAILBOX_ADDRESS

[[noreturn]] inline void runBusProbe() {
  const volatile uint32_t* script = dsPointer<const volatile uint32_t>(BUS_PROBE_SCRIPT);
  uint32_t count = script[0];
  for (uint32_t i = 0; i < count; i++) {
    const volatile uint32_t* access = script + 1 + 4 * i;
    uint32_t kind = access[0], width = access[1], address = access[2], value = access[3];
    if (kind == 1) {
      if (width == 8) REG8(address) = static_cast<uint8_t>(value);
      if (width == 16) REG16(address) = static_cast<uint16_t>(value);
      if (width == 32) REG32(address) = value;
    } else {
      if (width == 8) probeRecord(REG8(address));
      if (width == 16) probeRecord(REG16(address));
      if (width == 32) probeRecord(REG32(address));
    }
  }
  for (;;) swiWaitForVBlank();
}
