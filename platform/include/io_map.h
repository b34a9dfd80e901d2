// The one map of the memory-mapped registers: every register the programs
// and the simulated machine know, with its bits. The programs' REG_ names
// (hw_registers.h), the host's bus decode and register table
// (platform/host/register_map.h), the trace and the tests all come from here.
//
// X(name, address, bits, processors, block, read mask, write mask):
//   processors  ARM9, ARM7 or BOTH: who sees the register at that address
//   block       the hardware block that owns it
//   read mask   the bits a read shows (0: write-only)
//   write mask  the bits a write reaches (0: read-only)
// Facts from the hardware documentation (GBATEK).
#pragma once

#include <stdint.h>

// One display engine's registers as far as the compositor uses them; the
// scroll and rotation/scaling registers are write-only.
#define PIXITONE_ENGINE_REGISTERS(X, S, base)                           \
  X(DISPCNT##S, base + 0x00, 32, ARM9, Display, 0xFFFFFFFF, 0xFFFFFFFF) \
  X(BG0CNT##S, base + 0x08, 16, ARM9, Display, 0xFFFF, 0xFFFF)          \
  X(BG1CNT##S, base + 0x0A, 16, ARM9, Display, 0xFFFF, 0xFFFF)          \
  X(BG2CNT##S, base + 0x0C, 16, ARM9, Display, 0xFFFF, 0xFFFF)          \
  X(BG3CNT##S, base + 0x0E, 16, ARM9, Display, 0xFFFF, 0xFFFF)          \
  X(BG0HOFS##S, base + 0x10, 16, ARM9, Display, 0, 0x01FF)              \
  X(BG0VOFS##S, base + 0x12, 16, ARM9, Display, 0, 0x01FF)              \
  X(BG1HOFS##S, base + 0x14, 16, ARM9, Display, 0, 0x01FF)              \
  X(BG1VOFS##S, base + 0x16, 16, ARM9, Display, 0, 0x01FF)              \
  X(BG2HOFS##S, base + 0x18, 16, ARM9, Display, 0, 0x01FF)              \
  X(BG2VOFS##S, base + 0x1A, 16, ARM9, Display, 0, 0x01FF)              \
  X(BG3HOFS##S, base + 0x1C, 16, ARM9, Display, 0, 0x01FF)              \
  X(BG3VOFS##S, base + 0x1E, 16, ARM9, Display, 0, 0x01FF)              \
  X(BG2PA##S, base + 0x20, 16, ARM9, Display, 0, 0xFFFF)                \
  X(BG2PB##S, base + 0x22, 16, ARM9, Display, 0, 0xFFFF)                \
  X(BG2PC##S, base + 0x24, 16, ARM9, Display, 0, 0xFFFF)                \
  X(BG2PD##S, base + 0x26, 16, ARM9, Display, 0, 0xFFFF)                \
  X(BG2X##S, base + 0x28, 32, ARM9, Display, 0, 0x0FFFFFFF)             \
  X(BG2Y##S, base + 0x2C, 32, ARM9, Display, 0, 0x0FFFFFFF)             \
  X(BG3PA##S, base + 0x30, 16, ARM9, Display, 0, 0xFFFF)                \
  X(BG3PB##S, base + 0x32, 16, ARM9, Display, 0, 0xFFFF)                \
  X(BG3PC##S, base + 0x34, 16, ARM9, Display, 0, 0xFFFF)                \
  X(BG3PD##S, base + 0x36, 16, ARM9, Display, 0, 0xFFFF)                \
  X(BG3X##S, base + 0x38, 32, ARM9, Display, 0, 0x0FFFFFFF)             \
  X(BG3Y##S, base + 0x3C, 32, ARM9, Display, 0, 0x0FFFFFFF)

// One sound channel n: control, source, timer, loop start, length; all but
// the control register are write-only.
#define PIXITONE_SOUND_CHANNEL(X, n)                                               \
  X(SOUND##n##CNT, 0x04000400 + 0x10 * n, 32, ARM7, Sound, 0xFF7F837F, 0xFF7F837F) \
  X(SOUND##n##SAD, 0x04000404 + 0x10 * n, 32, ARM7, Sound, 0, 0x07FFFFFC)          \
  X(SOUND##n##TMR, 0x04000408 + 0x10 * n, 16, ARM7, Sound, 0, 0xFFFF)              \
  X(SOUND##n##PNT, 0x0400040A + 0x10 * n, 16, ARM7, Sound, 0, 0xFFFF)              \
  X(SOUND##n##LEN, 0x0400040C + 0x10 * n, 32, ARM7, Sound, 0, 0x003FFFFF)

#define PIXITONE_REGISTERS(X)                                        \
  PIXITONE_ENGINE_REGISTERS(X, , 0x04000000)                         \
  X(DISPSTAT, 0x04000004, 16, BOTH, Video, 0xFFBF, 0xFFB8)           \
  X(VCOUNT, 0x04000006, 16, BOTH, Video, 0x01FF, 0)                  \
  X(KEYINPUT, 0x04000130, 16, BOTH, Keys, 0x03FF, 0)                 \
  X(EXTKEYIN, 0x04000136, 16, ARM7, Keys, 0x00FF, 0)                 \
  X(RTC, 0x04000138, 8, ARM7, Rtc, 0xFF, 0xFF)                       \
  X(IPCSYNC, 0x04000180, 16, BOTH, Ipc, 0x4F0F, 0x6F00)              \
  X(IPCFIFOCNT, 0x04000184, 16, BOTH, Fifo, 0xC707, 0xC40C)          \
  X(IPCFIFOSEND, 0x04000188, 32, BOTH, Fifo, 0, 0xFFFFFFFF)          \
  X(SPICNT, 0x040001C0, 16, ARM7, Spi, 0xCF83, 0xCF03)               \
  X(SPIDATA, 0x040001C2, 16, ARM7, Spi, 0x00FF, 0x00FF)              \
  X(IME, 0x04000208, 32, BOTH, Irq, 0x00000001, 0x00000001)          \
  X(IE, 0x04000210, 32, BOTH, Irq, 0xFFFFFFFF, 0xFFFFFFFF)           \
  X(IF, 0x04000214, 32, BOTH, Irq, 0xFFFFFFFF, 0xFFFFFFFF)           \
  X(VRAMCNT_A, 0x04000240, 8, ARM9, Vram, 0x9F, 0x9F)                \
  X(VRAMCNT_B, 0x04000241, 8, ARM9, Vram, 0x9F, 0x9F)                \
  X(VRAMCNT_C, 0x04000242, 8, ARM9, Vram, 0x9F, 0x9F)                \
  X(VRAMCNT_D, 0x04000243, 8, ARM9, Vram, 0x9F, 0x9F)                \
  X(POWCNT, 0x04000304, 16, ARM9, Power, 0x820F, 0x820F)             \
  X(POWCNT2, 0x04000304, 16, ARM7, Power, 0x0003, 0x0003)            \
  PIXITONE_SOUND_CHANNEL(X, 0)                                       \
  PIXITONE_SOUND_CHANNEL(X, 1)                                       \
  PIXITONE_SOUND_CHANNEL(X, 2)                                       \
  PIXITONE_SOUND_CHANNEL(X, 3)                                       \
  PIXITONE_SOUND_CHANNEL(X, 4)                                       \
  PIXITONE_SOUND_CHANNEL(X, 5)                                       \
  PIXITONE_SOUND_CHANNEL(X, 6)                                       \
  PIXITONE_SOUND_CHANNEL(X, 7)                                       \
  PIXITONE_SOUND_CHANNEL(X, 8)                                       \
  PIXITONE_SOUND_CHANNEL(X, 9)                                       \
  PIXITONE_SOUND_CHANNEL(X, 10)                                      \
  PIXITONE_SOUND_CHANNEL(X, 11)                                      \
  PIXITONE_SOUND_CHANNEL(X, 12)                                      \
  PIXITONE_SOUND_CHANNEL(X, 13)                                      \
  PIXITONE_SOUND_CHANNEL(X, 14)                                      \
  PIXITONE_SOUND_CHANNEL(X, 15)                                      \
  X(SOUNDCNT, 0x04000500, 16, ARM7, Sound, 0xBF7F, 0xBF7F)           \
  X(SOUNDBIAS, 0x04000504, 16, ARM7, Sound, 0x03FF, 0x03FF)          \
  X(SNDCAP0CNT, 0x04000508, 8, ARM7, Sound, 0x8F, 0x8F)              \
  X(SNDCAP1CNT, 0x04000509, 8, ARM7, Sound, 0x8F, 0x8F)              \
  X(SNDCAP0DAD, 0x04000510, 32, ARM7, Sound, 0x07FFFFFC, 0x07FFFFFC) \
  X(SNDCAP0LEN, 0x04000514, 16, ARM7, Sound, 0, 0xFFFF)              \
  X(SNDCAP1DAD, 0x04000518, 32, ARM7, Sound, 0x07FFFFFC, 0x07FFFFFC) \
  X(SNDCAP1LEN, 0x0400051C, 16, ARM7, Sound, 0, 0xFFFF)              \
  PIXITONE_ENGINE_REGISTERS(X, _SUB, 0x04001000)                     \
  X(IPCFIFORECV, 0x04100000, 32, BOTH, Fifo, 0xFFFFFFFF, 0)

// Each register's address and access type, by its name.
namespace ds_io {
#define PIXITONE_IO_NAME(name, address, bits, processors, block, readMask, writeMask) \
  constexpr uint32_t name = address;                                                  \
  typedef uint##bits##_t name##_t;
PIXITONE_REGISTERS(PIXITONE_IO_NAME)
#undef PIXITONE_IO_NAME

// Each register's place in the map, by its name: IE_INDEX ...
enum RegisterIndex {
#define PIXITONE_IO_INDEX(name, address, bits, processors, block, readMask, writeMask) name##_INDEX,
  PIXITONE_REGISTERS(PIXITONE_IO_INDEX)
#undef PIXITONE_IO_INDEX
      REGISTER_COUNT
};
}  // namespace ds_io

// Interrupt sources (bits of IE and IF).
#define IRQ_VBLANK 0x00000001u
#define IRQ_HBLANK 0x00000002u
#define IRQ_VCOUNT 0x00000004u
#define IRQ_IPC_SYNC 0x00010000u
#define IRQ_FIFO_EMPTY 0x00020000u
#define IRQ_FIFO_NOT_EMPTY 0x00040000u

// IPC sync bits.
#define IPC_SYNC_INPUT 0x000F     // the other processor's output, read-only
#define IPC_SYNC_OUTPUT 0x0F00    // what this processor shows the other one
#define IPC_SYNC_SEND_IRQ 0x2000  // write 1: request the other's sync interrupt
#define IPC_SYNC_IRQ_ENABLE 0x4000

// IPC FIFO control bits.
#define IPC_FIFO_SEND_EMPTY 0x0001
#define IPC_FIFO_SEND_FULL 0x0002
#define IPC_FIFO_SEND_IRQ 0x0004
#define IPC_FIFO_SEND_CLEAR 0x0008
#define IPC_FIFO_RECV_EMPTY 0x0100
#define IPC_FIFO_RECV_FULL 0x0200
#define IPC_FIFO_RECV_IRQ 0x0400
#define IPC_FIFO_ERROR 0x4000
#define IPC_FIFO_ENABLE 0x8000

// Display status bits; bits 8-15 and bit 7 hold the VCount setting (bit 7
// is its bit 8).
#define DISPSTAT_IN_VBLANK 0x0001
#define DISPSTAT_IN_HBLANK 0x0002
#define DISPSTAT_VCOUNT_MATCH 0x0004
#define DISPSTAT_VBLANK_IRQ 0x0008
#define DISPSTAT_HBLANK_IRQ 0x0010
#define DISPSTAT_VCOUNT_IRQ 0x0020

// Power control bit 15: the main engine drives the upper screen when set.
#define POWCNT_MAIN_ON_TOP 0x8000
