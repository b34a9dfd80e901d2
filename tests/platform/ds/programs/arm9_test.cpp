// Runtime check program for the main processor. Same display set-up as the
// instrument (bitmap on the lower screen, console on the upper one), then
// once per vertical blank: the frame counter, the held keys and the touch
// sample on the console, and a tone pair to the sound processor while the
// screen is touched (frequency 200 + px). The bitmap shows a fixed pattern
// so that a screenshot proves the bitmap layer and the screen swap.
#include "commands.h"
#include "pixitone_platform.h"

static volatile int frame;

static void countFrame(void) { frame = frame + 1; }

static void sendPair(uint32_t code, uint32_t value) {
  while (REG_IPC_FIFO_CR & IPC_FIFO_SEND_FULL) {
  }
  REG_IPC_FIFO_TX = code;
  while (REG_IPC_FIFO_CR & IPC_FIFO_SEND_FULL) {
  }
  REG_IPC_FIFO_TX = value;
}

int main(void) {
  irqInit();
  irqSet(IRQ_VBLANK, countFrame);
  irqEnable(IRQ_VBLANK);
  videoSetMode(MODE_5_2D | DISPLAY_BG3_ACTIVE);
  videoSetModeSub(MODE_0_2D | DISPLAY_BG0_ACTIVE);
  vramSetMainBanks(VRAM_A_MAIN_BG_0x06000000, VRAM_B_MAIN_BG_0x06020000, VRAM_C_SUB_BG_0x06200000, VRAM_D_DIRECT);
  REG_BG0CNT_SUB = 0x1F00;
  dsPointer<volatile uint16_t>(DS_PALETTE_SUB_BG)[255] = 0x7FFF;
  consoleInitDefault(dsPointer<uint16_t>(0x0620F800), dsPointer<uint16_t>(DS_VRAM_SUB_BG), 16);
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  lcdSwap();
  REG_BG3CNT = 0x4084;
  REG_BG3PA = 0x0100;
  REG_BG3PB = 0;
  REG_BG3PC = 0;
  REG_BG3PD = 0x0100;
  REG_BG3X = 0;
  REG_BG3Y = 0;

  // Eight vertical bars of primary and mixed colours over a vertical ramp.
  volatile uint16_t* bitmap = dsPointer<volatile uint16_t>(DS_VRAM_MAIN_BG);
  for (int y = 0; y < 192; y++) {
    for (int x = 0; x < 256; x++) {
      int bar = x / 32;
      int level = 31 - y * 31 / 191;
      int red = (bar & 1) ? level : 0;
      int green = (bar & 2) ? level : 0;
      int blue = (bar & 4) ? level : 0;
      bitmap[y * 256 + x] = (uint16_t)(0x8000 | (blue << 10) | (green << 5) | red);
    }
  }

  int startupFrames = frame;
  int sounding = 0;
  for (;;) {
    swiWaitForVBlank();
    scanKeys();
    uint32_t keys = keysHeld();
    touchPosition touch = touchReadXY();
    iprintf("\x1b[2J");
    iprintf("RUNTIME TEST\n");
    iprintf("frame %d\n", frame);
    iprintf("startup %d\n", startupFrames);
    iprintf("keys %x\n", keys);
    iprintf("touch %d %d\n", touch.px, touch.py);
    if (keys & KEY_TOUCH) {
      sendPair(CMD_TOUCH_TONE, 200 + (uint32_t)touch.px);
      sounding = 1;
    } else if (sounding) {
      sendPair(CMD_TOUCH_TONE, 0);
      sounding = 0;
    }
  }
}
