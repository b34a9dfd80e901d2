#include "touch_controller.h"

#include <algorithm>

#include "touch_spi.h"

namespace pixitone::host {

namespace {
constexpr int kChannelY = TSC_CHANNEL_Y, kChannelZ1 = TSC_CHANNEL_Z1, kChannelZ2 = TSC_CHANNEL_Z2,
              kChannelX = TSC_CHANNEL_X;
// Pressure readings of a firm touch; nothing in the system interprets them.
constexpr uint16_t kPressureZ1 = 0x200, kPressureZ2 = 0xB00;

uint16_t pixelToRaw(int pixel, int adc1, int adc2, int screen1, int screen2) {
  if (screen2 == screen1) return static_cast<uint16_t>(adc1);
  int raw = adc1 + (pixel + 1 - screen1) * (adc2 - adc1) / (screen2 - screen1);
  return static_cast<uint16_t>(std::clamp(raw, 0, 0xFFF));
}
}  // namespace

void TouchController::reset() {
  down_ = false;
  x_ = y_ = 0;
  shiftOut_ = 0;
  updateReadings();
}

void TouchController::setStylus(bool down, int x, int y) {
  down_ = down;
  x_ = x;
  y_ = y;
  updateReadings();
}

void TouchController::setCalibration(const TouchCalibration& calibration) {
  calibration_ = calibration;
  updateReadings();
}

void TouchController::updateReadings() {
  for (int channel = 0; channel < static_cast<int>(readings_.size()); channel++) {
    readings_[channel] = convert(channel);
  }
}

uint16_t TouchController::rawX() const {
  return pixelToRaw(x_, calibration_.adcX1, calibration_.adcX2, calibration_.screenX1, calibration_.screenX2);
}

uint16_t TouchController::rawY() const {
  return pixelToRaw(y_, calibration_.adcY1, calibration_.adcY2, calibration_.screenY1, calibration_.screenY2);
}

// With the pen up the panel is open: X reads 0 and Y full scale.
uint16_t TouchController::convert(int channel) const {
  switch (channel) {
    case kChannelX:
      return down_ ? rawX() : 0;
    case kChannelY:
      return down_ ? rawY() : 0xFFF;
    case kChannelZ1:
      return down_ ? kPressureZ1 : 0;
    case kChannelZ2:
      return down_ ? kPressureZ2 : 0xFFF;
    default:
      return 0;  // temperature, battery and microphone are not modelled
  }
}

}  // namespace pixitone::host
