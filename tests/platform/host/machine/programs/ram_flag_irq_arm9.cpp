// Spins on a global that its vertical-blank handler sets: a loop that never
// touches the bus.
#include "wait_probes.h"

static volatile uint32_t blanked;

static void onVblank() { blanked = 1; }

int main() {
  irqInit();
  irqSet(IRQ_VBLANK, onVblank);
  irqEnable(IRQ_VBLANK);
  while (!blanked) {
  }
  probeDone();
}
