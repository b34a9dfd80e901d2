// Waits for A on the key register, reading nothing else.
#include "wait_probes.h"

int main() {
  while (REG_KEYINPUT & KEY_A) {
  }
  probeDone();
}
