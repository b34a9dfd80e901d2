// Sets up the sub engine's text layer and prints the console test pattern
// in stages: the first shows in frame 0, the second in frame 1, the third
// (a clear after the scrolling) from frame 2 on.
#include "probe_log.h"

int main() {
  irqInit();
  irqEnable(IRQ_VBLANK);
  REG_POWCNT = 0x0203;  // sub engine on the upper screen
  videoSetModeSub(0x00010100);
  vramSetMainBanks(VRAM_A_MAIN_BG_0x06000000, VRAM_B_MAIN_BG_0x06020000, VRAM_C_SUB_BG_0x06200000, VRAM_D_DIRECT);
  REG_BG0CNT_SUB = 0x1F00;
  REG16(0x050005FE) = 0x7FFF;
  consoleInitDefault(dsPointer<uint16_t>(0x0620F800), dsPointer<uint16_t>(0x06200000), 16);
  iprintf("first\n");
  iprintf("0123456789abcdefghijklmnopqrstuvWRAPPED\n");
  iprintf("\x1b[10;5Hat 10,5 %d%% %d %s\n", 42, -7, "str");
  iprintf("0123456789abcdefghijklmnopqrstuv\n");  // exactly one row: no empty row after it
  iprintf("next");
  swiWaitForVBlank();
  swiWaitForVBlank();
  iprintf("\x1b[2JCLEARED\n");
  iprintf("\x1b[5;3H*");
  // Past the last row: rows scroll up only below row 23.
  iprintf("\x1b[22;0Hrow22\nrow23\nrow24\n");
  swiWaitForVBlank();
  // Every row that scrolling filled is cleared, and only the new text shows.
  iprintf("\x1b[2J\x1b[21;2Hthird");
  for (;;) swiWaitForVBlank();
}
