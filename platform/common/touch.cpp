// Touch reading. The main processor copies the last sample that the sound
// processor's relay published; the sound processor samples the touch
// controller over the SPI bus and converts with the firmware's calibration.
#include "touch.h"

#include "hw_registers.h"
#include "shared_input.h"
#include "touch_spi.h"

#if defined(PIXITONE_CPU_ARM9)

touchPosition touchReadXY(void) {
  volatile SharedInputArea* shared = sharedInputArea();
  touchPosition position = {0, 0, 0, 0, 0, 0};
  // The relay raises touchBusy around its stores; a copy taken while it is
  // raised would mix two samples, so the copy waits for the publication to
  // end. The wait reads the scanline counter as it goes: on the console a
  // harmless read, on the simulated machine what lets the relay go on
  // (a loop on plain memory alone never gives way).
  while (shared->touchBusy != 0) {
    uint16_t line = REG_VCOUNT;
    (void)line;
  }
  position.x = (int16_t)shared->touchRawX;
  position.y = (int16_t)shared->touchRawY;
  position.px = (int16_t)shared->touchPixelX;
  position.py = (int16_t)shared->touchPixelY;
  return position;
}

#else

static void spiWaitIdle(void) {
  while (REG_SPICNT & SPI_BUSY) {
  }
}

static uint8_t spiTransfer(uint16_t control, uint8_t value) {
  REG_SPICNT = control;
  REG_SPIDATA = value;
  spiWaitIdle();
  return (uint8_t)REG_SPIDATA;
}

// One conversion: the control byte, then two bytes that carry the 12-bit
// result shifted left by three (one busy clock before the data).
static uint16_t touchControllerRead(uint8_t command) {
  const uint16_t last = SPI_ENABLE | SPI_BAUD_2MHZ | (SPI_DEVICE_TOUCH << SPI_DEVICE_SHIFT);
  const uint16_t held = last | SPI_HOLD_CHIP_SELECT;
  spiWaitIdle();
  spiTransfer(held, command);
  uint16_t high = spiTransfer(held, 0);
  uint16_t low = spiTransfer(last, 0);
  return (uint16_t)((((high << 8) | low) >> TSC_RESULT_SHIFT) & TSC_RESULT_MASK);
}

typedef struct TouchCalibration {
  int32_t adcX1, adcY1, screenX1, screenY1;
  int32_t adcX2, adcY2, screenX2, screenY2;
} TouchCalibration;

static uint16_t readLittle16(const volatile uint8_t* bytes) { return (uint16_t)(bytes[0] | (bytes[1] << 8)); }

// The firmware stores two calibration points: raw readings and the 1-based
// screen pixel touched for each.
static TouchCalibration firmwareCalibration(void) {
  const volatile uint8_t* settings =
      dsPointer<volatile uint8_t>(FIRMWARE_USER_SETTINGS_ADDRESS + FIRMWARE_TOUCH_CALIBRATION_OFFSET);
  TouchCalibration calibration;
  calibration.adcX1 = readLittle16(settings + CALIBRATION_ADC_X1);
  calibration.adcY1 = readLittle16(settings + CALIBRATION_ADC_Y1);
  calibration.screenX1 = settings[CALIBRATION_SCREEN_X1];
  calibration.screenY1 = settings[CALIBRATION_SCREEN_Y1];
  calibration.adcX2 = readLittle16(settings + CALIBRATION_ADC_X2);
  calibration.adcY2 = readLittle16(settings + CALIBRATION_ADC_Y2);
  calibration.screenX2 = settings[CALIBRATION_SCREEN_X2];
  calibration.screenY2 = settings[CALIBRATION_SCREEN_Y2];
  return calibration;
}

static int16_t rawToPixel(int32_t raw, int32_t adc1, int32_t adc2, int32_t screen1, int32_t screen2, int32_t limit) {
  if (adc2 == adc1) {
    return 0;  // an erased calibration must not divide by zero
  }
  int32_t pixel = (raw - adc1) * (screen2 - screen1) / (adc2 - adc1) + screen1 - 1;
  if (pixel < 0) pixel = 0;
  if (pixel > limit) pixel = limit;
  return (int16_t)pixel;
}

touchPosition touchReadXY(void) {
  touchPosition position;
  position.x = (int16_t)touchControllerRead(TSC_MEASURE_X);
  position.y = (int16_t)touchControllerRead(TSC_MEASURE_Y);
  position.z1 = (int16_t)touchControllerRead(TSC_MEASURE_Z1);
  position.z2 = (int16_t)touchControllerRead(TSC_MEASURE_Z2_POWER_DOWN);
  TouchCalibration calibration = firmwareCalibration();
  position.px =
      rawToPixel(position.x, calibration.adcX1, calibration.adcX2, calibration.screenX1, calibration.screenX2, 255);
  position.py =
      rawToPixel(position.y, calibration.adcY1, calibration.adcY2, calibration.screenY1, calibration.screenY2, 191);
  return position;
}

#endif
