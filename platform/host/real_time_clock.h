// The real-time clock chip (Seiko S-35180) on the sound processor's
// three-wire port 0x04000138, as far as its serial protocol goes: command
// bytes, the status registers, and the registers behind the other commands
// held as plain bytes. Time does not advance; nothing in the system reads it.
#pragma once

#include <array>
#include <cstdint>

namespace pixitone::host {

class Rtc {
 public:
  // powerLost: the status register reports that the chip lost power
  // (power-off and power-low flags), as after a battery change.
  explicit Rtc(bool powerLost = false);

  // Power-on state of the port and the chip.
  void reset();

  // The port register: bits 0-2 data, /SCK and CS; bits 4-6 their
  // directions. Only the low byte exists; the upper one reads 0.
  uint16_t read() const;
  void write(uint16_t value);

  // True once a status register 1 write with the reset bit has completed.
  bool resetCommandSeen() const;
  uint8_t status1() const { return status1_; }

 private:
  enum class Phase { Idle, Command, Write, Read, Ignore };

  void risingEdge(bool dataIn);
  void fallingEdge();
  void commandComplete();
  // Every register but status 1, as power-on and the reset command leave them.
  void clearRegisters();
  void parameterWritten(uint8_t value);
  void startOutputByte();
  uint8_t* registerBytes(int command, int& count);

  uint8_t port_ = 0;
  Phase phase_ = Phase::Idle;
  int bitIndex_ = 0;
  uint8_t shift_ = 0;
  int command_ = 0;
  int byteIndex_ = 0;
  uint8_t outputByte_ = 0;
  bool outputBit_ = false;

  bool powerLost_ = false;
  bool resetSeen_ = false;
  uint8_t status1_ = 0;
  uint8_t status2_ = 0;
  std::array<uint8_t, 7> dateTime_{};
  std::array<uint8_t, 3> alarm1_{};
  std::array<uint8_t, 3> alarm2_{};
  uint8_t clockAdjust_ = 0;
  uint8_t freeRegister_ = 0;
};

}  // namespace pixitone::host
