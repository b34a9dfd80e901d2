// Waits until the sound processor shows 5 in its IPC sync value.
#include "wait_probes.h"

int main() {
  while ((REG_IPCSYNC & 0x000F) != 5) {
  }
  probeDone();
}
