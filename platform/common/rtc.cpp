// The real-time clock chip (Seiko S-35180) behind the sound processor's
// three-wire port at 0x04000138. Bits 0-2 are the data, clock (/SCK) and
// chip-select lines, bits 4-6 their directions (1 = driven by us). Commands
// and parameters go LSB first: a bit is put on the data line with /SCK low
// and taken by the chip on the rising edge; when reading, the chip drives
// the line after the falling edge and we sample it once /SCK is high.
#include "rtc.h"

#include <stdint.h>

#include "hw_registers.h"

#define RTC_DATA 0x01
#define RTC_CLOCK 0x02
#define RTC_SELECT 0x04
#define RTC_DATA_DRIVEN 0x10
#define RTC_CLOCK_DRIVEN 0x20
#define RTC_SELECT_DRIVEN 0x40

// Command byte: fixed code 0110b in bits 0-3, register in bits 4-6,
// bit 7 set for a read. Register 0 is status register 1.
#define RTC_COMMAND_STATUS1_WRITE 0x06
#define RTC_COMMAND_STATUS1_READ 0x86

// Status register 1.
#define RTC_STATUS1_RESET 0x01
#define RTC_STATUS1_24_HOUR 0x02
#define RTC_STATUS1_POWER_LOW 0x40  // BLD: supply voltage dropped
#define RTC_STATUS1_POWER_OFF 0x80  // POC: the chip lost power entirely

// The chip wants at least 1 us around chip-select changes and 5 us per
// clock half; the loop count is generous for the 33 MHz processor.
static void rtcDelay(int loops) {
  volatile int count = 0;
  while (count < loops) {
    count = count + 1;
  }
}

static void rtcBegin(void) {
  REG_RTC = (uint8_t)(RTC_SELECT_DRIVEN | RTC_CLOCK_DRIVEN | RTC_CLOCK);
  rtcDelay(8);
  REG_RTC = (uint8_t)(RTC_SELECT_DRIVEN | RTC_CLOCK_DRIVEN | RTC_SELECT | RTC_CLOCK);
  rtcDelay(8);
}

static void rtcEnd(void) { REG_RTC = (uint8_t)(RTC_SELECT_DRIVEN | RTC_CLOCK_DRIVEN | RTC_CLOCK); }

static void rtcWriteByte(uint8_t value) {
  const uint8_t lines = RTC_SELECT_DRIVEN | RTC_CLOCK_DRIVEN | RTC_DATA_DRIVEN | RTC_SELECT;
  for (int bit = 0; bit < 8; bit++) {
    uint8_t data = (uint8_t)((value >> bit) & RTC_DATA);
    REG_RTC = (uint8_t)(lines | data);
    rtcDelay(40);
    REG_RTC = (uint8_t)(lines | data | RTC_CLOCK);
    rtcDelay(40);
  }
}

static uint8_t rtcReadByte(void) {
  const uint8_t lines = RTC_SELECT_DRIVEN | RTC_CLOCK_DRIVEN | RTC_SELECT;
  uint8_t value = 0;
  for (int bit = 0; bit < 8; bit++) {
    REG_RTC = lines;
    rtcDelay(40);
    REG_RTC = (uint8_t)(lines | RTC_CLOCK);
    rtcDelay(40);
    value = (uint8_t)(value | ((REG_RTC & RTC_DATA) << bit));
  }
  return value;
}

void rtcReset(void) {
  rtcBegin();
  rtcWriteByte(RTC_COMMAND_STATUS1_READ);
  uint8_t status = rtcReadByte();  // reading clears the power flags
  rtcEnd();
  if ((status & (RTC_STATUS1_POWER_OFF | RTC_STATUS1_POWER_LOW)) == 0) {
    return;
  }
  rtcBegin();
  rtcWriteByte(RTC_COMMAND_STATUS1_WRITE);
  rtcWriteByte(RTC_STATUS1_RESET | RTC_STATUS1_24_HOUR);
  rtcEnd();
}
