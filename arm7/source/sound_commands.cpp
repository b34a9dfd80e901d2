// Command pairs from the main processor become PSG channel writes: the live
// tone on channel 8 with a variable duty, tracks A, B, X on 9, 10, 11, and
// the 130 Hz drone on channel 9.
#include "sound_commands.h"

#include "commands.h"
#include "instrument.h"
#include "pixitone_platform.h"

#define CONTROL_SOUNDING 0xE0400064u  // start, PSG, centre panning, volume 100
#define CONTROL_SILENT 0xE0400000u    // the same at volume 0

uint32_t waveDutyCalc(uint32_t x) { return x << 24; }

void playIfNonZero(int channel, int waveDuty, int data) {
  uint32_t control = 0x04000400u + 16u * (uint32_t)channel;
  uint32_t timer = control + 8u;
  if (data > 0) {
    REG32(control) = waveDutyCalc((uint32_t)waveDuty) | CONTROL_SOUNDING;
    // A timer clock of 2^24 Hz and eight duty steps per period. The product
    // is formed in 64 bits: for contents above 268435455 the 32-bit product
    // would overflow, while every smaller content gets the same quotient.
    int64_t divisor = 8 * (int64_t)data;
    int64_t q = -16777216 / divisor;
    REG16(timer) = (uint16_t)q;
  } else {
    REG32(control) = waveDutyCalc((uint32_t)waveDuty) | CONTROL_SILENT;
  }
}

void fifoHandler() {
  static int waveDuty = WAVE_DUTY_START;
  static int droneEnabled = 0;
  while ((REG_IPC_FIFO_CR & IPC_FIFO_RECV_EMPTY) == 0) {
    uint32_t command = REG_IPC_FIFO_RX;
    // A pair is never split: wait for its second word.
    while (REG_IPC_FIFO_CR & IPC_FIFO_RECV_EMPTY) {
    }
    int content = (int)REG_IPC_FIFO_RX;

    // The duty code is unbounded; it steps in wrap-around arithmetic.
    if (command == CMD_DUTY_UP) {
      waveDuty = (int)((uint32_t)waveDuty + 1u);
      continue;
    }
    if (command == CMD_DUTY_DOWN) {
      waveDuty = (int)((uint32_t)waveDuty - 1u);
      continue;
    }
    if (command == CMD_DRONE_TOGGLE) {
      if (droneEnabled == 0) {
        droneEnabled = 1;
      } else {
        playIfNonZero(9, TRACK_DUTY, 0);
        droneEnabled = 0;
      }
    }
    if (command == CMD_TOUCH_TONE) {
      playIfNonZero(8, waveDuty, content);
    }
    if (droneEnabled == 1) {
      playIfNonZero(9, TRACK_DUTY, DRONE_FREQUENCY);
    } else if (command == CMD_TRACK_A_TONE) {
      playIfNonZero(9, TRACK_DUTY, content);
    }
    if (command == CMD_TRACK_B_TONE) {
      playIfNonZero(10, TRACK_DUTY, content);
    }
    if (command == CMD_TRACK_X_TONE) {
      playIfNonZero(11, TRACK_DUTY, content);
    }
  }
}
