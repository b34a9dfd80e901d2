// Writes the same register forever: nothing ever changes.
#include "wait_probes.h"

int main() {
  for (;;) REG_IME = 0;
}
