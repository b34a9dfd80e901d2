// Computes forever without touching the bus.
#include "wait_probes.h"

int main() {
  volatile uint32_t value = 1;
  for (;;) value = value * 3 + 1;
}
