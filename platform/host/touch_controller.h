// The touch screen controller on the SPI bus: a 12-bit converter that
// answers a control byte with the reading of the chosen channel, shifted
// left by three over the next two bytes.
#pragma once

#include <array>
#include <cstdint>

#include "touch_spi.h"

namespace pixitone::host {

struct TouchCalibration {
  uint16_t adcX1, adcY1;
  uint8_t screenX1, screenY1;  // 1-based pixel of the first calibration point
  uint16_t adcX2, adcY2;
  uint8_t screenX2, screenY2;
};

class TouchController {
 public:
  TouchController() { updateReadings(); }
  void reset();
  // The stylus position in lower-screen pixels, or up.
  void setStylus(bool down, int x, int y);
  bool penDown() const { return down_; }
  // Raw readings are produced from pixels with the same calibration that the
  // firmware block holds, so the conversion back gives the touched pixel.
  void setCalibration(const TouchCalibration& calibration);

  void select() {}
  void deselect() { shiftOut_ = 0; }
  // One byte each way; a control byte starts a conversion, whose result
  // follows in the next two bytes, one busy clock first.
  uint8_t transfer(uint8_t value) {
    uint8_t out = static_cast<uint8_t>(shiftOut_ >> 8);
    shiftOut_ = static_cast<uint16_t>(shiftOut_ << 8);
    if (value & TSC_START) {
      uint16_t reading = readings_[(value >> TSC_CHANNEL_SHIFT) & TSC_CHANNEL_MASK];
      if (value & TSC_MODE_8BIT) {
        reading >>= 4;  // 8-bit mode
      }
      shiftOut_ = static_cast<uint16_t>(reading << TSC_RESULT_SHIFT);
    }
    return out;
  }

  uint16_t rawX() const;
  uint16_t rawY() const;

 private:
  uint16_t convert(int channel) const;
  // Every channel's reading for the stylus as it is now, worked out when
  // the stylus or the calibration changes.
  void updateReadings();

  TouchCalibration calibration_{};
  bool down_ = false;
  int x_ = 0, y_ = 0;
  uint16_t shiftOut_ = 0;  // bits still to send, most significant first
  std::array<uint16_t, TSC_CHANNEL_MASK + 1> readings_{};
};

}  // namespace pixitone::host
