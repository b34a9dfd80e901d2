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
  void writeControl(uint16_t value);
  uint16_t readData() const { return data_; }
  void writeData(uint16_t value);

 private:
  int device() const { return (control_ >> SPI_DEVICE_SHIFT) & SPI_DEVICE_MASK; }

  TouchController& touch_;
  uint16_t control_ = 0;
  uint16_t data_ = 0;
  bool selected_ = false;
  int selectedDevice_ = -1;
};

}  // namespace pixitone::host
