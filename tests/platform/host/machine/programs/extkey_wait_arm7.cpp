// Waits for X on the sound processor's extra key register.
#include "wait_probes.h"

int main(int, char**) {
  while (REG_EXTKEYIN & 0x0001) {
  }
  probeDone();
}
