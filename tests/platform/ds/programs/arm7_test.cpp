// Runtime check program for the sound processor: plays the live tone pairs
// that the main processor sends on PSG channel 8 (frequency in hertz, 0 for
// silence) and relays the touch screen and the extra keys once per frame at
// scanline 130.
#include "commands.h"
#include "pixitone_platform.h"

#define REG_SOUND8_CONTROL REG32(0x04000480)
#define REG_SOUND8_TIMER REG16(0x04000488)
#define SOUND_START 0x80000000u
#define SOUND_PSG 0x60000000u
#define SOUND_DUTY_50 (3u << 24)
#define SOUND_PAN_CENTRE (64u << 16)
// PSG: eight duty steps per period, each one timer overflow at 33.513982 MHz / 2.
#define PSG_CLOCK 16756991

static void fifoHandler(void) {
  while (!(REG_IPC_FIFO_CR & IPC_FIFO_RECV_EMPTY)) {
    uint32_t code = REG_IPC_FIFO_RX;
    while (REG_IPC_FIFO_CR & IPC_FIFO_RECV_EMPTY) {
    }
    uint32_t value = REG_IPC_FIFO_RX;
    if (code != CMD_TOUCH_TONE) continue;
    if (value == 0) {
      REG_SOUND8_CONTROL = SOUND_START | SOUND_PSG | SOUND_DUTY_50 | SOUND_PAN_CENTRE;
      continue;
    }
    REG_SOUND8_TIMER = (uint16_t)(0x10000 - PSG_CLOCK / 8 / value);
    REG_SOUND8_CONTROL = SOUND_START | SOUND_PSG | SOUND_DUTY_50 | SOUND_PAN_CENTRE | 100;
  }
}

static void relayInput(void) {
  volatile SharedInputArea* shared = sharedInputArea();
  uint16_t extra = REG_EXTKEYIN;
  if ((extra & 0x40) == 0) {
    touchPosition touch = touchReadXY();
    shared->touchBusy = 1;
    shared->touchRawX = (uint16_t)touch.x;
    shared->touchRawY = (uint16_t)touch.y;
    shared->touchPixelX = (uint16_t)touch.px;
    shared->touchPixelY = (uint16_t)touch.py;
    shared->touchBusy = 0;
  }
  shared->extraKeys = extra;
}

static void idle(void) {}

int main(int argc, char** argv) {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  rtcReset();
  irqInit();
  irqSet(IRQ_VBLANK, idle);
  irqSet(IRQ_FIFO_NOT_EMPTY, fifoHandler);
  irqEnable(IRQ_FIFO_NOT_EMPTY);
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_RECV_IRQ;
  REG_DISPSTAT = (uint16_t)((REG_DISPSTAT & 0x7F) | (130 << 8));
  irqSet(IRQ_VCOUNT, relayInput);
  irqEnable(IRQ_VBLANK);
  irqEnable(IRQ_VCOUNT);
  REG_SOUNDCNT = 0x8064;
  for (;;) {
    swiWaitForVBlank();
  }
}
