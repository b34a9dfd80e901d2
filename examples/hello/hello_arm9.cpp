// A program of your own for the simulated DS (and the console): the main
// processor prints a greeting on the upper screen and then, every frame, the
// frame number and the buttons held (read from the key register).
//
// Built by examples/hello/CMakeLists.txt; the README says how to run it.
#include "pixitone_platform.h"

int main() {
  irqInit();
  irqEnable(IRQ_VBLANK);
  REG_POWCNT = 0x0203;  // both engines on, the sub engine on the upper screen
  videoSetModeSub(MODE_0_2D | DISPLAY_BG0_ACTIVE);
  vramSetMainBanks(VRAM_A_MAIN_BG_0x06000000, VRAM_B_MAIN_BG_0x06020000, VRAM_C_SUB_BG_0x06200000, VRAM_D_DIRECT);
  REG_BG0CNT_SUB = 0x1F00;     // map at 0x0620F800, tiles at 0x06200000
  REG16(0x050005FE) = 0x7FFF;  // sub palette entry 255: white text
  consoleInitDefault(dsPointer<uint16_t>(0x0620F800), dsPointer<uint16_t>(0x06200000), 16);
  iprintf("Hello from your own program\n");
  for (unsigned frame = 0;; frame++) {
    swiWaitForVBlank();
    unsigned held = ~REG_KEYINPUT & 0x03FF;
    iprintf("\x1b[2;0Hframe %u keys %x   ", frame, held);
  }
}
