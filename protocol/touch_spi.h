// The touch screen controller on the sound processor's SPI bus, as the
// sound processor's touch reading drives it and the host models it.
#pragma once

// SPI control register (SPICNT) bits.
#define SPI_BAUD_2MHZ 0x0001
#define SPI_BUSY 0x0080
#define SPI_DEVICE_SHIFT 8  // bits 8-9: the device selected
#define SPI_DEVICE_MASK 0x3
#define SPI_DEVICE_TOUCH 2
#define SPI_HOLD_CHIP_SELECT 0x0800
#define SPI_ENABLE 0x8000

// A control byte: start bit, channel in bits 4-6, 8-bit mode in bit 3 (else
// 12 bits), power mode in bits 0-1. The answer follows in the next two
// bytes, the reading shifted left by TSC_RESULT_SHIFT (one busy clock).
#define TSC_START 0x80
#define TSC_CHANNEL_SHIFT 4
#define TSC_CHANNEL_MASK 0x7
#define TSC_MODE_8BIT 0x08
#define TSC_RESULT_SHIFT 3
#define TSC_RESULT_MASK 0x0FFF
#define TSC_CHANNEL_Y 1
#define TSC_CHANNEL_Z1 3
#define TSC_CHANNEL_Z2 4
#define TSC_CHANNEL_X 5
// Power mode 1 keeps the converter on between conversions; mode 0 powers it
// down after the conversion, so that the pen-down signal works again.
#define TSC_POWER_KEEP_ON 0x01
#define TSC_POWER_DOWN 0x00
#define TSC_CONTROL(channel, power) (TSC_START | ((channel) << TSC_CHANNEL_SHIFT) | (power))

// The four conversions of one sample, the last one powering down.
#define TSC_MEASURE_X TSC_CONTROL(TSC_CHANNEL_X, TSC_POWER_KEEP_ON)
#define TSC_MEASURE_Y TSC_CONTROL(TSC_CHANNEL_Y, TSC_POWER_KEEP_ON)
#define TSC_MEASURE_Z1 TSC_CONTROL(TSC_CHANNEL_Z1, TSC_POWER_KEEP_ON)
#define TSC_MEASURE_Z2_POWER_DOWN TSC_CONTROL(TSC_CHANNEL_Z2, TSC_POWER_DOWN)
