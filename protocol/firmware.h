// The firmware user settings that the boot code leaves in main RAM before
// the programs start: where the touch calibration is, its layout, and the
// calibration that the simulated machine's firmware holds.
#pragma once

#define FIRMWARE_USER_SETTINGS_ADDRESS 0x027FFC80u
#define FIRMWARE_TOUCH_CALIBRATION_OFFSET 0x58u

// Two calibration points, each a raw reading (16 bits, little-endian) and
// the 1-based screen pixel (8 bits) that was touched for it.
#define CALIBRATION_ADC_X1 0
#define CALIBRATION_ADC_Y1 2
#define CALIBRATION_SCREEN_X1 4
#define CALIBRATION_SCREEN_Y1 5
#define CALIBRATION_ADC_X2 6
#define CALIBRATION_ADC_Y2 8
#define CALIBRATION_SCREEN_X2 10
#define CALIBRATION_SCREEN_Y2 11

// The simulated machine's firmware: points (32, 32) and (224, 160), raw
// 0x200 at the first and 15 raw steps per pixel on both axes, so that every
// pixel converts back exactly.
#define HOST_CALIBRATION_SCREEN_X1 32
#define HOST_CALIBRATION_SCREEN_Y1 32
#define HOST_CALIBRATION_SCREEN_X2 224
#define HOST_CALIBRATION_SCREEN_Y2 160
#define HOST_CALIBRATION_ADC_FIRST 0x200
#define HOST_CALIBRATION_ADC_PER_PIXEL 15
