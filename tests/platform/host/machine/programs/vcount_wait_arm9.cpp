// Waits for scanline 100 twice: frame 0, then frame 1.
#include "wait_probes.h"

int main() {
  waitForLine(100);
  probeRecord(0x10000000u | REG_VCOUNT);
  waitForLine(100);
  probeDone();
}
