// Main-processor observer of the touch relay: well after each of the
// sound processor's VCount runs (lines 100 and 150) it copies the shared
// transfer region's fields into a log in main RAM, so that a test sees what
// every single relay run left there, not only the state at frame end.
//
// Log at TEST_LOG_ADDRESS: word 0 the entry count, then four words per entry:
//   frame << 16 | line, extraKeys, touchPixelX | touchPixelY << 16,
//   touchBusy | touchRawX << 16.
#include "pixitone_platform.h"
#include "test_memory.h"

#define PROBE_LOG_ADDRESS TEST_LOG_ADDRESS
#define PROBE_LOG_ENTRIES 1024
#define FIRST_PROBE_LINE 100
#define SECOND_PROBE_LINE 150

static volatile uint32_t frames;

static void setTrigger(int line) { REG_DISPSTAT = (uint16_t)((REG_DISPSTAT & 0x0038) | (line << 8)); }

static void countFrame() { frames = frames + 1; }

static void probe() {
  volatile uint32_t* log = dsPointer<volatile uint32_t>(PROBE_LOG_ADDRESS);
  volatile SharedInputArea* shared = sharedInputArea();
  uint32_t line = REG_VCOUNT;
  uint32_t count = log[0];
  if (count < PROBE_LOG_ENTRIES) {
    volatile uint32_t* entry = log + 1 + 4 * count;
    entry[0] = (frames << 16) | line;
    entry[1] = shared->extraKeys;
    entry[2] = (uint32_t)shared->touchPixelX | ((uint32_t)shared->touchPixelY << 16);
    entry[3] = (uint32_t)shared->touchBusy | ((uint32_t)shared->touchRawX << 16);
    log[0] = count + 1;
  }
  setTrigger(line == FIRST_PROBE_LINE ? SECOND_PROBE_LINE : FIRST_PROBE_LINE);
}

int main() {
  irqInit();
  irqSet(IRQ_VBLANK, countFrame);
  irqSet(IRQ_VCOUNT, probe);
  setTrigger(FIRST_PROBE_LINE);
  irqEnable(IRQ_VBLANK);
  irqEnable(IRQ_VCOUNT);
  for (;;) {
    swiWaitForVBlank();
  }
}
