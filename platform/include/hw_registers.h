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

#include "io_map.h"

#if defined(PIXITONE_TARGET_DS)

#define PIXITONE_REG_AS(type, address) (*(volatile type*)(uintptr_t)(address))
#define REG8(address) PIXITONE_REG_AS(uint8_t, address)
#define REG16(address) PIXITONE_REG_AS(uint16_t, address)
#define REG32(address) PIXITONE_REG_AS(uint32_t, address)

template <typename T>
inline T* dsPointer(uint32_t address) {
  return (T*)(uintptr_t)address;
}

#else  // host: the simulated machine

#include "host_bus.h"

template <typename T>
class HostRegister {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "registers are 8, 16 or 32 bits wide");

 public:
  explicit constexpr HostRegister(uint32_t address) : address_(address) {}
  operator T() const {
    if constexpr (sizeof(T) == 1) return static_cast<T>(hostBusRead8(address_));
    if constexpr (sizeof(T) == 2) return static_cast<T>(hostBusRead16(address_));
    if constexpr (sizeof(T) == 4) return static_cast<T>(hostBusRead32(address_));
  }
  HostRegister& operator=(T value) {
    if constexpr (sizeof(T) == 1) hostBusWrite8(address_, value);
    if constexpr (sizeof(T) == 2) hostBusWrite16(address_, value);
    if constexpr (sizeof(T) == 4) hostBusWrite32(address_, value);
    return *this;
  }
  HostRegister& operator=(const HostRegister& other) { return *this = static_cast<T>(other); }
  HostRegister& operator|=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) | bits); }
  HostRegister& operator&=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) & bits); }
  HostRegister& operator^=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) ^ bits); }

 private:
  uint32_t address_;
};

// A register named in the register map: its own entry points on the bus.
template <typename T>
class HostNamedRegister {
 public:
  explicit constexpr HostNamedRegister(unsigned index) : index_(index) {}
  operator T() const { return static_cast<T>(hostRegisterRead(index_)); }
  HostNamedRegister& operator=(T value) {
    hostRegisterWrite(index_, value);
    return *this;
  }
  HostNamedRegister& operator=(const HostNamedRegister& other) { return *this = static_cast<T>(other); }
  HostNamedRegister& operator|=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) | bits); }
  HostNamedRegister& operator&=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) & bits); }
  HostNamedRegister& operator^=(T bits) { return *this = static_cast<T>(static_cast<T>(*this) ^ bits); }

 private:
  unsigned index_;
};

#define PIXITONE_REG_AS(type, address) (HostRegister<type>(address))
#define REG8(address) PIXITONE_REG_AS(uint8_t, address)
#define REG16(address) PIXITONE_REG_AS(uint16_t, address)
#define REG32(address) PIXITONE_REG_AS(uint32_t, address)

template <typename T>
inline T* dsPointer(uint32_t address) {
  return static_cast<T*>(hostMemoryPointer(address));
}

#endif

// Registers by their name in the register map (io_map.h): REG_IO(IE) is
// the 32-bit register at 0x04000210.
#if defined(PIXITONE_TARGET_DS)
#define REG_IO(name) PIXITONE_REG_AS(ds_io::name##_t, ds_io::name)
#else
#define REG_IO(name) (HostNamedRegister<ds_io::name##_t>(ds_io::name##_INDEX))
#endif

// The names the programs use.
#define REG_DISPCNT REG_IO(DISPCNT)    // main engine display control
#define REG_DISPSTAT REG_IO(DISPSTAT)  // display status, VCount trigger
#define REG_VCOUNT REG_IO(VCOUNT)      // current scanline
#define REG_BG0CNT REG_IO(BG0CNT)
#define REG_BG3CNT REG_IO(BG3CNT)
#define REG_BG3PA REG_IO(BG3PA)
#define REG_BG3PB REG_IO(BG3PB)
#define REG_BG3PC REG_IO(BG3PC)
#define REG_BG3PD REG_IO(BG3PD)
#define REG_BG3X REG_IO(BG3X)
#define REG_BG3Y REG_IO(BG3Y)
#define REG_KEYINPUT REG_IO(KEYINPUT)        // A..L, active low
#define REG_EXTKEYIN REG_IO(EXTKEYIN)        // sound processor only: X, Y, pen, hinge
#define REG_RTC REG_IO(RTC)                  // sound processor only: clock chip port
#define REG_IPCSYNC REG_IO(IPCSYNC)          // IPC sync: 4 bits each way
#define REG_IPC_FIFO_CR REG_IO(IPCFIFOCNT)   // FIFO control
#define REG_IPC_FIFO_TX REG_IO(IPCFIFOSEND)  // FIFO send
#define REG_IPC_FIFO_RX REG_IO(IPCFIFORECV)  // FIFO receive
#define REG_SPICNT REG_IO(SPICNT)            // sound processor only
#define REG_SPIDATA REG_IO(SPIDATA)          // sound processor only
#define REG_IME REG_IO(IME)
#define REG_IE REG_IO(IE)
#define REG_IF REG_IO(IF)
#define REG_VRAMCNT_A REG_IO(VRAMCNT_A)  // main processor only
#define REG_VRAMCNT_B REG_IO(VRAMCNT_B)
#define REG_VRAMCNT_C REG_IO(VRAMCNT_C)
#define REG_VRAMCNT_D REG_IO(VRAMCNT_D)
#define REG_POWCNT REG_IO(POWCNT)      // main processor: power and screen swap
#define REG_SOUNDCNT REG_IO(SOUNDCNT)  // sound processor only: master control
#define REG_DISPCNT_SUB REG_IO(DISPCNT_SUB)
#define REG_BG0CNT_SUB REG_IO(BG0CNT_SUB)

// Memory the system reaches through dsPointer.
#define DS_MAIN_RAM 0x02000000u
#define DS_PALETTE_MAIN_BG 0x05000000u
#define DS_PALETTE_SUB_BG 0x05000400u
#define DS_VRAM_MAIN_BG 0x06000000u
#define DS_VRAM_SUB_BG 0x06200000u
