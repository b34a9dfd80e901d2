// The instrument on the main processor: start-up of the displays, the
// console and the FIFO, the keyboard picture, then one pass of the frame
// loop per vertical blank.
#include <stdint.h>

#include "command_sender.h"
#include "commands.h"
#include "instrument.h"
#include "jpeg_decoder.h"
#include "myImage_jpg.h"
#include "pixitone_platform.h"
#include "status_display.h"
#include "tone_selection.h"
#include "track_recorder.h"

volatile int32_t frame;

void Vblank() {
  // Wraps to the most negative value after 2^31 blanks instead of
  // overflowing a signed integer.
  frame = (int32_t)((uint32_t)frame + 1u);
}

static void setUpDisplays(void) {
  videoSetMode(0x00010805);     // mode 5, background 3
  videoSetModeSub(0x00010100);  // mode 0, background 0
  vramSetMainBanks(VRAM_A_MAIN_BG_0x06000000, VRAM_B_MAIN_BG_0x06020000, VRAM_C_SUB_BG_0x06200000, VRAM_D_DIRECT);
  REG_BG0CNT_SUB = 0x1F00;     // text, 16 colours, tiles at 0x06200000, map block 31
  REG16(0x050005FE) = 0x7FFF;  // sub palette entry 255: white console text
  consoleInitDefault(dsPointer<uint16_t>(0x0620F800), dsPointer<uint16_t>(0x06200000), 16);
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  lcdSwap();            // the main engine, with the bitmap, goes to the touch screen
  REG_BG3CNT = 0x4084;  // 256x256 direct-colour bitmap at 0x06000000
  REG_BG3PA = 0x0100;
  REG_BG3PB = 0;
  REG_BG3PC = 0;
  REG_BG3PD = 0x0100;
  REG_BG3X = 0;
  REG_BG3Y = 0;
}

int main() {
  irqInit();
  irqSet(IRQ_VBLANK, Vblank);
  irqEnable(IRQ_VBLANK);
  setUpDisplays();

  unsigned short* jpegOutput = dsPointer<unsigned short>(0x06000000);
  JPEG_DecompressImage(myImage_jpg, myImage_jpg_size, jpegOutput, 256, 192);

  int natural[NOTE_COLUMNS] = NOTE_NATURAL_HZ;
  int sharp[NOTE_COLUMNS] = NOTE_SHARP_HZ;

  // The instrument's state belongs to main alone and lives as long as it
  // does. Static storage gives it fixed addresses, in zeroed storage like
  // every static, so that a debugger, or a test on the simulated machine,
  // can find it by name (main runs once per power-on).
  static int keyPressTimeout = 0;
  static int octaveDoublingMode = 0;
  static int noteMemoryA[TRACK_SLOTS] = {0};
  static int noteMemoryB[TRACK_SLOTS] = {0};
  static int noteMemoryX[TRACK_SLOTS] = {0};
  static int recordingFlag = 0;
  static int recordingStartTime = 0;
  static int touchedSinceRecording = 0;
  static int playbackFlagA = 0, playbackFlagB = 0, playbackFlagX = 0;
  static int positionInA = 0, positionInB = 0, positionInX = 0;

  for (;;) {
    swiWaitForVBlank();
    touchPosition touchXY = touchReadXY();
    scanKeys();
    uint16_t keys = (uint16_t)keysHeld();
    printStatusHeader(frame);

    int toneToPlay = 0;
    if (keys & KEY_TOUCH) {
      toneToPlay = selectTone(touchXY.px, touchXY.py, (keys & KEY_R) != 0, octaveDoublingMode, natural, sharp);
      sendCommand(CMD_TOUCH_TONE, (uint32_t)toneToPlay);
      captureFirstTouch(recordingFlag, &touchedSinceRecording, &recordingStartTime, frame);
    } else {
      sendCommand(CMD_TOUCH_TONE, 0);
    }

    if (keyPressTimeout > 0) {
      keyPressTimeout--;
    } else {
      // At most one control key acts, and it ends the pass.
      if (keys & KEY_UP) {
        sendCommand(CMD_DUTY_UP, 0);
        keyPressTimeout = KEY_TIMEOUT_FRAMES;
        continue;
      }
      if (keys & KEY_DOWN) {
        sendCommand(CMD_DUTY_DOWN, 0);
        keyPressTimeout = KEY_TIMEOUT_FRAMES;
        continue;
      }
      if (keys & KEY_L) {
        sendCommand(CMD_DRONE_TOGGLE, 0);
        keyPressTimeout = KEY_TIMEOUT_FRAMES;
        continue;
      }
      if (keys & KEY_SELECT) {
        octaveDoublingMode = 1;
        keyPressTimeout = KEY_TIMEOUT_FRAMES;
        continue;
      }
      startRecording(keys, &recordingFlag, &touchedSinceRecording, &keyPressTimeout, noteMemoryA, noteMemoryB,
                     noteMemoryX, &playbackFlagA, &playbackFlagB, &playbackFlagX);
      startPlayback(keys, &playbackFlagA, &positionInA, &playbackFlagB, &positionInB, &playbackFlagX, &positionInX);
      stepRecording(keys, toneToPlay, frame, &recordingFlag, &touchedSinceRecording, recordingStartTime, noteMemoryA,
                    noteMemoryB, noteMemoryX);
    }

    stepPlayer('A', CMD_TRACK_A_TONE, noteMemoryA, &playbackFlagA, &positionInA);
    stepPlayer('B', CMD_TRACK_B_TONE, noteMemoryB, &playbackFlagB, &positionInB);
    stepPlayer('X', CMD_TRACK_X_TONE, noteMemoryX, &playbackFlagX, &positionInX);
  }
}
