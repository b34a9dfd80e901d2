// The shared transfer region: a block of main RAM at the same address for
// both processors, written by the sound processor's relay and read by the
// main processor's touch and key scan.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "firmware.h"
#include "hw_registers.h"

#define SHARED_INPUT_AREA_ADDRESS 0x027FF000u

typedef struct SharedInputArea {
  uint8_t reserved0[4];
  uint16_t touchRawX;    // 0x04
  uint16_t touchRawY;    // 0x06
  uint16_t touchPixelX;  // 0x08
  uint16_t touchPixelY;  // 0x0A
  uint16_t touchRawZ1;   // 0x0C
  uint16_t touchRawZ2;   // 0x0E
  uint8_t reserved1[8];
  uint16_t extraKeys;  // 0x18: extra key register value, bit 6 may be forced
  uint8_t reserved2[0x35 - 0x1A];
  uint8_t touchBusy;  // 0x35: 1 while the touch words are being written
  uint8_t reserved3[0x40 - 0x36];
} SharedInputArea;

static_assert(offsetof(SharedInputArea, touchRawX) == 0x04, "layout");
static_assert(offsetof(SharedInputArea, touchPixelX) == 0x08, "layout");
static_assert(offsetof(SharedInputArea, touchRawZ2) == 0x0E, "layout");
static_assert(offsetof(SharedInputArea, extraKeys) == 0x18, "layout");
static_assert(offsetof(SharedInputArea, touchBusy) == 0x35, "layout");

inline volatile SharedInputArea* sharedInputArea(void) {
  return dsPointer<volatile SharedInputArea>(SHARED_INPUT_AREA_ADDRESS);
}
