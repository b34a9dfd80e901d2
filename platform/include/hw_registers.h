// Register and memory access for the programs on both processors.
//
// REG8/REG16/REG32 name a memory-mapped register by its DS address. On the
// console they are volatile loads and stores; on the host they go through the
// simulated bus of the processor that runs the code, where reads and writes
// can have effects (a FIFO word taken or queued, an interrupt acknowledged).
//
// dsPointer turns a DS address of plain memory (main RAM, video memory,
// palettes, work RAM) into a pointer the program can use for bulk access. The
// pointer is valid up to the end of the memory block that holds the address
// (a 128 KiB VRAM bank, the 4 MiB of main RAM, a 1 KiB palette).
#pragma once

#include <stdint.h>

#if defined(PIXITONE_TARGET_DS)

#define REG8(address) (*(volatile uint8_t*)(uintptr_t)(address))
#define REG16(address) (*(volatile uint16_t*)(uintptr_t)(address))
#define REG32(address) (*(volatile uint32_t*)(uintptr_t)(address))

template <typename T>
inline T* dsPointer(uint32_t address) {
  return (T*)(uintptr_t)address;
}

#else  // host: the simulated machine

#include "host_bus.h"

template <typename T>
class HostRegister {
 public:
  explicit constexpr HostRegister(uint32_t address) : address_(address) {}
  operator T() const { return static_cast<T>(hostBusRead(address_, sizeof(T) * 8)); }
  HostRegister& operator=(T value) {
    hostBusWrite(address_, sizeof(T) * 8, value);
    return *this;
  }
  HostRegister& operator=(const HostRegister& other) { return *this = static_cast<T>(other); }
  HostRegister& operator|=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) | bits); }
  HostRegister& operator&=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) & bits); }
  HostRegister& operator^=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) ^ bits); }

 private:
  uint32_t address_;
};

#define REG8(address) (HostRegister<uint8_t>(address))
#define REG16(address) (HostRegister<uint16_t>(address))
#define REG32(address) (HostRegister<uint32_t>(address))

template <typename T>
inline T* dsPointer(uint32_t address) {
  return static_cast<T*>(hostMemoryPointer(address));
}

#endif

// Registers the system uses. The addresses are the same on both processors
// unless the name says otherwise.
#define REG_DISPCNT REG32(0x04000000)      // main engine display control
#define REG_DISPSTAT REG16(0x04000004)     // display status, VCount trigger
#define REG_VCOUNT REG16(0x04000006)       // current scanline
#define REG_BG0CNT REG16(0x04000008)
#define REG_BG3CNT REG16(0x0400000E)
#define REG_BG3PA REG16(0x04000030)
#define REG_BG3PB REG16(0x04000032)
#define REG_BG3PC REG16(0x04000034)
#define REG_BG3PD REG16(0x04000036)
#define REG_BG3X REG32(0x04000038)
#define REG_BG3Y REG32(0x0400003C)
#define REG_KEYINPUT REG16(0x04000130)     // A..L, active low
#define REG_EXTKEYIN REG16(0x04000136)     // sound processor only: X, Y, pen, hinge
#define REG_RTC REG8(0x04000138)           // sound processor only: clock chip port
#define REG_IPCSYNC REG16(0x04000180)      // IPC sync: 4 bits each way
#define REG_IPC_FIFO_CR REG16(0x04000184)  // FIFO control
#define REG_IPC_FIFO_TX REG32(0x04000188)  // FIFO send
#define REG_SPICNT REG16(0x040001C0)       // sound processor only
#define REG_SPIDATA REG16(0x040001C2)      // sound processor only
#define REG_IME REG32(0x04000208)
#define REG_IE REG32(0x04000210)
#define REG_IF REG32(0x04000214)
#define REG_VRAMCNT_A REG8(0x04000240)     // main processor only
#define REG_VRAMCNT_B REG8(0x04000241)
#define REG_VRAMCNT_C REG8(0x04000242)
#define REG_VRAMCNT_D REG8(0x04000243)
#define REG_POWCNT REG16(0x04000304)       // main processor: power and screen swap
#define REG_SOUNDCNT REG16(0x04000500)     // sound processor only: master control
#define REG_DISPCNT_SUB REG32(0x04001000)
#define REG_BG0CNT_SUB REG16(0x04001008)
#define REG_IPC_FIFO_RX REG32(0x04100000)  // FIFO receive

// IPC FIFO control bits.
#define IPC_FIFO_SEND_EMPTY 0x0001
#define IPC_FIFO_SEND_FULL 0x0002
#define IPC_FIFO_SEND_CLEAR 0x0008
#define IPC_FIFO_RECV_EMPTY 0x0100
#define IPC_FIFO_RECV_FULL 0x0200
#define IPC_FIFO_RECV_IRQ 0x0400
#define IPC_FIFO_ERROR 0x4000
#define IPC_FIFO_ENABLE 0x8000

// Display status bits.
#define DISPSTAT_IN_VBLANK 0x0001
#define DISPSTAT_IN_HBLANK 0x0002
#define DISPSTAT_VCOUNT_MATCH 0x0004
#define DISPSTAT_VBLANK_IRQ 0x0008
#define DISPSTAT_HBLANK_IRQ 0x0010
#define DISPSTAT_VCOUNT_IRQ 0x0020

// Power control bit 15: the main engine drives the upper screen when set.
#define POWCNT_MAIN_ON_TOP 0x8000

// Memory the system reaches through dsPointer.
#define DS_MAIN_RAM 0x02000000u
#define DS_PALETTE_MAIN_BG 0x05000000u
#define DS_PALETTE_SUB_BG 0x05000400u
#define DS_VRAM_MAIN_BG 0x06000000u
#define DS_VRAM_SUB_BG 0x06200000u
