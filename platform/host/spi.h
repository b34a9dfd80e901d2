// The sound processor's SPI bus: SPICNT selects the device and keeps the
// chip select between bytes; SPIDATA sends one byte and holds the answer.
// Transfers complete at once (the busy bit never reads 1).
#pragma once

#include <cstdint>

#include "touch_controller.h"
#include "touch_spi.h"

namespace pixitone::host {

class Spi {
 public:
  explicit Spi(TouchController& touch) : touch_(touch) {}
  void reset();
  uint16_t readControl() const { return control_; }
  void writeControl(uint16_t value) {
    control_ = static_cast<uint16_t>(value & ~SPI_BUSY);  // busy is read-only
    if ((value & SPI_ENABLE) == 0 && selected_) {
      if (selectedDevice_ == SPI_DEVICE_TOUCH) touch_.deselect();
      selected_ = false;
    }
  }
  uint16_t readData() const { return data_; }
  void writeData(uint16_t value) {
    if ((control_ & SPI_ENABLE) == 0) {
      return;
    }
    if (!selected_ || selectedDevice_ != device()) {
      selected_ = true;
      selectedDevice_ = device();
      if (selectedDevice_ == SPI_DEVICE_TOUCH) touch_.select();
    }
    uint8_t answer = 0;
    if (selectedDevice_ == SPI_DEVICE_TOUCH) {
      answer = touch_.transfer(static_cast<uint8_t>(value));
    }
    data_ = answer;
    // Without the hold bit the chip select is released after this byte.
    if ((control_ & SPI_HOLD_CHIP_SELECT) == 0) {
      if (selectedDevice_ == SPI_DEVICE_TOUCH) touch_.deselect();
      selected_ = false;
    }
  }

 private:
  int device() const { return (control_ >> SPI_DEVICE_SHIFT) & SPI_DEVICE_MASK; }

  TouchController& touch_;
  uint16_t control_ = 0;
  uint16_t data_ = 0;
  bool selected_ = false;
  int selectedDevice_ = -1;
};

}  // namespace pixitone::host
