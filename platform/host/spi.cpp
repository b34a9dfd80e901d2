/*
 * Puts the bus back to zeroed registers with no device selected.
 */
#include "spi.h"

namespace pixitone::host {

void Spi::reset() {
  control_ = 0;
  data_ = 0;
  selected_ = false;
  selectedDevice_ = -1;
}

}  // namespace pixitone::host
