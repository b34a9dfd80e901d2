/*
 * Emulates a serial clock chip behind a port whose select, clock and data lines are driven by
 * plain register writes. Raising select opens a transfer: the first eight bits form a command
 * byte, and its high bit decides whether the following bytes go into a register or come out of it.
 * Each port write is compared with the previous one to find clock edges, which drive the phase,
 * bit and byte counters shared by all the steps. Lowering select ends the transfer at any point.
 */
#include "real_time_clock.h"

namespace pixitone::host {

namespace {

constexpr uint8_t kData = 0x01;
constexpr uint8_t kClock = 0x02;
constexpr uint8_t kSelect = 0x04;
constexpr uint8_t kDataDriven = 0x10;
constexpr uint8_t kPortMask = 0x77;  // bits 3 and 7 are unused lines

constexpr uint8_t kStatus1Reset = 0x01;
constexpr uint8_t kStatus1Writable = 0x0E;  // 12/24 hour and general purpose
constexpr uint8_t kStatus1ClearedOnRead = 0xF0;
constexpr uint8_t kStatus1PowerLow = 0x40;
constexpr uint8_t kStatus1PowerOff = 0x80;
constexpr uint8_t kFixedCodeMask = 0x0F;
constexpr uint8_t kFixedCode = 0x06;
constexpr uint8_t kReadBit = 0x80;

}  // namespace

// powerLost_ has to be set before reset() runs, since reset() picks the initial status from it.
Rtc::Rtc(bool powerLost) : powerLost_(powerLost) { reset(); }

void Rtc::reset() {
  port_ = 0;
  phase_ = Phase::Idle;
  bitIndex_ = 0;
  shift_ = 0;
  command_ = 0;
  byteIndex_ = 0;
  outputByte_ = 0;
  outputBit_ = false;
  resetSeen_ = false;
  // A chip that kept its battery is in 24-hour mode, as the firmware left it;
  // one that lost power has every register cleared and both power flags set.
  clearRegisters();
  status1_ = powerLost_ ? (kStatus1PowerOff | kStatus1PowerLow) : 0x02;
}

void Rtc::clearRegisters() {
  status2_ = 0;
  dateTime_ = {};
  alarm1_ = {};
  alarm2_ = {};
  clockAdjust_ = 0;
  freeRegister_ = 0;
}

// Echoes the last written port value, except that the data bit comes from the chip while the
// processor leaves that line undriven.
uint16_t Rtc::read() const {
  uint8_t value = port_;
  if ((port_ & kDataDriven) == 0) {
    value = static_cast<uint8_t>((value & ~kData) | (outputBit_ ? kData : 0));
  }
  return value;
}

void Rtc::write(uint16_t value) {
  const uint8_t previous = port_;
  port_ = static_cast<uint8_t>(value & kPortMask);
  const bool wasSelected = (previous & kSelect) != 0;
  const bool selected = (port_ & kSelect) != 0;
  // Returning here means a clock change in the same write as the select rise shifts no bit.
  if (!wasSelected && selected) {
    phase_ = Phase::Command;
    bitIndex_ = 0;
    shift_ = 0;
    return;
  }
  // A partly shifted byte is lost, but parameter bytes already completed stay stored.
  if (!selected) {
    phase_ = Phase::Idle;
    return;
  }
  const bool wasClock = (previous & kClock) != 0;
  const bool clock = (port_ & kClock) != 0;
  if (wasClock && !clock) {
    fallingEdge();
  } else if (!wasClock && clock) {
    // With the data line not driven by the processor the chip sees no bit.
    const bool dataIn = (port_ & kDataDriven) != 0 && (port_ & kData) != 0;
    risingEdge(dataIn);
  }
}

bool Rtc::resetCommandSeen() const { return resetSeen_; }

// Puts the current bit out without advancing; the rising edge moves bitIndex_ on, so the bit stays
// readable in between.
void Rtc::fallingEdge() {
  if (phase_ == Phase::Read) {
    outputBit_ = ((outputByte_ >> bitIndex_) & 1) != 0;
  }
}

void Rtc::risingEdge(bool dataIn) {
  switch (phase_) {
    case Phase::Command:
    case Phase::Write:
      // Bits arrive lowest first: ones on the second and third clocks alone give 0x06.
      shift_ = static_cast<uint8_t>(shift_ | (dataIn ? 1u << bitIndex_ : 0u));
      if (++bitIndex_ == 8) {
        const uint8_t byte = shift_;
        bitIndex_ = 0;
        shift_ = 0;
        if (phase_ == Phase::Command) {
          command_ = byte;
          commandComplete();
        } else {
          parameterWritten(byte);
        }
      }
      break;
    case Phase::Read:
      if (++bitIndex_ == 8) {
        bitIndex_ = 0;
        // The flags clear only after all eight bits are out; outputByte_ is a copy, so this read
        // still delivered them.
        if (command_ == (kFixedCode | kReadBit)) {  // status register 1
          status1_ = static_cast<uint8_t>(status1_ & ~kStatus1ClearedOnRead);
        }
        byteIndex_++;
        startOutputByte();
      }
      break;
    case Phase::Idle:
    case Phase::Ignore:
      break;
  }
}

void Rtc::commandComplete() {
  if ((command_ & kFixedCodeMask) != kFixedCode) {
    phase_ = Phase::Ignore;  // not addressed to this chip
    return;
  }
  byteIndex_ = 0;
  if (command_ & kReadBit) {
    phase_ = Phase::Read;
    startOutputByte();
  } else {
    phase_ = Phase::Write;
  }
}

uint8_t* Rtc::registerBytes(int command, int& count) {
  // Bits 4 to 6 choose the register: 0xA6 gives 0xA & 7 = 2, a read of all seven date and time
  // bytes.
  switch ((command >> 4) & 7) {
    case 0:
      count = 1;
      return &status1_;
    case 4:
      count = 1;
      return &status2_;
    case 2:
      count = 7;
      return dateTime_.data();
    case 6:
      count = 3;
      return dateTime_.data() + 4;  // time only
    case 1:
      count = 3;
      return alarm1_.data();
    case 5:
      count = 3;
      return alarm2_.data();
    case 3:
      count = 1;
      return &clockAdjust_;
    default:
      count = 1;
      return &freeRegister_;
  }
}

void Rtc::startOutputByte() {
  int count = 0;
  const uint8_t* bytes = registerBytes(command_, count);
  // Reading past the register's last byte yields zeros.
  outputByte_ = byteIndex_ < count ? bytes[byteIndex_] : 0;
}

void Rtc::parameterWritten(uint8_t value) {
  int count = 0;
  uint8_t* bytes = registerBytes(command_, count);
  // Surplus bytes are dropped, which keeps writes inside the register's array.
  if (byteIndex_ >= count) {
    return;
  }
  if (bytes == &status1_) {
    if (value & kStatus1Reset) {
      // Reset clears every register, power flags included.
      const bool twentyFourHour = (value & 0x02) != 0;
      // Cleared so that a later reset() no longer raises the power flags.
      powerLost_ = false;
      clearRegisters();
      status1_ = twentyFourHour ? 0x02 : 0x00;
      resetSeen_ = true;
    } else {
      // Bits outside the writable mask keep their value, so writing cannot clear the power flags
      // without the reset bit.
      status1_ = static_cast<uint8_t>((status1_ & ~kStatus1Writable) | (value & kStatus1Writable));
    }
  } else {
    bytes[byteIndex_] = value;
  }
  byteIndex_++;
}

}  // namespace pixitone::host
