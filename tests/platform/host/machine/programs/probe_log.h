// Test programs leave what they saw in a log in main RAM, where the test
// reads it: word 0 counts entries, entries follow.
#pragma once

#include "pixitone_platform.h"
#include "test_memory.h"

#define PROBE_LOG_ADDRESS TEST_LOG_ADDRESS
#define PROBE_LOG_CAPACITY 4096

// The main processor's programs may keep a second log when both log.
#define PROBE_SECOND_LOG_ADDRESS TEST_SECOND_LOG_ADDRESS

inline void probeRecordAt(uint32_t address, uint32_t value) {
  volatile uint32_t* log = dsPointer<volatile uint32_t>(address);
  uint32_t count = log[0];
  if (count < PROBE_LOG_CAPACITY) {
    log[1 + count] = value;
    log[0] = count + 1;
  }
}

inline void probeRecord(uint32_t value) { probeRecordAt(PROBE_LOG_ADDRESS, value); }
