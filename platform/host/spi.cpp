#include "spi.h"

namespace pixitone::host {

namespace {
constexpr uint16_t kHoldChipSelect = SPI_HOLD_CHIP_SELECT, kEnable = SPI_ENABLE;
constexpr int kTouchDevice = SPI_DEVICE_TOUCH;
}  // namespace

void Spi::reset() {
  control_ = 0;
  data_ = 0;
  selected_ = false;
  selectedDevice_ = -1;
}

void Spi::writeControl(uint16_t value) {
  control_ = static_cast<uint16_t>(value & ~SPI_BUSY);  // busy is read-only
  if ((value & kEnable) == 0 && selected_) {
    if (selectedDevice_ == kTouchDevice) touch_.deselect();
    selected_ = false;
  }
}

void Spi::writeData(uint16_t value) {
  if ((control_ & kEnable) == 0) {
    return;
  }
  if (!selected_ || selectedDevice_ != device()) {
    selected_ = true;
    selectedDevice_ = device();
    if (selectedDevice_ == kTouchDevice) touch_.select();
  }
  uint8_t answer = 0;
  if (selectedDevice_ == kTouchDevice) {
    answer = touch_.transfer(static_cast<uint8_t>(value));
  }
  data_ = answer;
  // Without the hold bit the chip select is released after this byte.
  if ((control_ & kHoldChipSelect) == 0) {
    if (selectedDevice_ == kTouchDevice) touch_.deselect();
    selected_ = false;
  }
}

}  // namespace pixitone::host
