// Spins on a word of main RAM that the sound processor sets.
#include "wait_probes.h"

int main() {
  volatile uint32_t* flag = dsPointer<volatile uint32_t>(TEST_MAILBOX_ADDRESS + 4);
  while (*flag == 0) {
  }
  probeDone();
}
