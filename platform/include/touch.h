// Touch screen samples.
#pragma once

#include <stdint.h>

typedef struct touchPosition {
  int16_t x;  // raw controller reading
  int16_t y;
  int16_t px;  // screen pixel, 0..255
  int16_t py;  // screen pixel, 0..191
  int16_t z1;  // pressure readings
  int16_t z2;
} touchPosition;

// Main processor: the last sample the relay published in the shared block.
// Sound processor: one fresh sample from the touch controller over SPI,
// converted with the firmware's calibration.
touchPosition touchReadXY(void);
