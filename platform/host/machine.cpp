#include "machine.h"

#include <cstring>
#include <stdexcept>

#include "console_reader.h"
#include "execution_context.h"
#include "interrupt_controller.h"
#include "irq.h"
#include "program_abi.h"

namespace pixitone::host {

namespace {

constexpr uint32_t kFirmwareUserSettings = 0x027FFC80u;
constexpr uint32_t kTouchCalibrationOffset = 0x58u;
// Processors that keep waking each other within one scanline (each waiting
// for the other, forever) are left until the next scanline after this many
// resumptions: time passes as it would on the console.
constexpr int kMaxResumesPerLine = 100000;
// Reads in a row, with nothing in the machine changed in between, after
// which the reading processor counts as waiting, whatever it reads: a key
// wait, a VCount wait, a wait on the other processor's sync value or FIFO.
constexpr int kQuietReadsBeforeWait = 8;

// Display status bits.
constexpr uint16_t DISPSTAT_IN_VBLANK = 0x0001;
constexpr uint16_t DISPSTAT_VCOUNT_MATCH = 0x0004;
constexpr uint16_t DISPSTAT_VBLANK_IRQ = 0x0008;
constexpr uint16_t DISPSTAT_VCOUNT_IRQ = 0x0020;

bool isSoundRegister(uint32_t address) { return address >= 0x04000400u && address < 0x04000520u; }

}  // namespace

TouchCalibration defaultTouchCalibration() {
  TouchCalibration calibration{};
  calibration.screenX1 = 32;
  calibration.screenY1 = 32;
  calibration.screenX2 = 224;
  calibration.screenY2 = 160;
  calibration.adcX1 = 0x200;
  calibration.adcY1 = 0x200;
  calibration.adcX2 = static_cast<uint16_t>(0x200 + 15 * (224 - 32));
  calibration.adcY2 = static_cast<uint16_t>(0x200 + 15 * (160 - 32));
  return calibration;
}

struct Machine::Processor {
  CpuId id;
  Machine* machine = nullptr;
  std::unique_ptr<LoadedProgram> program;
  PixitoneProgramStart start = nullptr;
  PixitoneProgramDispatchIrq dispatch = nullptr;
  HostCpuBus bus{};
  std::unique_ptr<ExecutionContext> context;
  InterruptController interrupts;

  enum class State { NotStarted, Running, Halted, Polling, Stopped, Stalled } state = State::NotStarted;
  bool inHandler = false;
  uint64_t waitGeneration = 0;
  // Bus accesses since the processor last waited (the runaway check) and the
  // last address it touched (for the watchdog's message).
  uint64_t accessesSinceWait = 0;
  uint32_t lastAddress = 0;
  uint16_t displayStatusControl = 0;  // writable bits of DISPSTAT (3-5, 7-15)
  uint16_t powerControl = 0;
  // IPCSYNC: the 4-bit value this processor shows the other one (bits 8-11)
  // and its enable for the other one's sync requests (bit 14).
  uint8_t syncOutput = 0;
  bool syncIrqEnabled = false;
  // Reads in a row with nothing changed, for telling a wait loop from a check.
  uint64_t lastReadGeneration = ~0ull;
  int quietReads = 0;
  // Registers without a model keep what was written.
  std::array<uint8_t, 0x1000> plainRegisters{};
};

Machine::Machine(const MachineConfig& config)
    : config_(config),
      fifo_([this](CpuId cpu, uint32_t sources) { raise(cpu, sources); }),
      watchdog_(config.watchdogLimit) {
  if (!config.arm9 || !config.arm7) {
    throw std::runtime_error("the machine needs both programs");
  }
  psg_.setSynthesis(config.renderAudio);
  // The firmware leaves the user settings, with the touch calibration, in
  // main RAM before the programs start.
  TouchCalibration calibration = defaultTouchCalibration();
  uint8_t* settings = memory_.mainRam() + ((kFirmwareUserSettings + kTouchCalibrationOffset) & 0x3FFFFF);
  auto put16 = [](uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
  };
  put16(settings + 0, calibration.adcX1);
  put16(settings + 2, calibration.adcY1);
  settings[4] = calibration.screenX1;
  settings[5] = calibration.screenY1;
  put16(settings + 6, calibration.adcX2);
  put16(settings + 8, calibration.adcY2);
  settings[10] = calibration.screenX2;
  settings[11] = calibration.screenY2;
  touch_.setCalibration(calibration);

  const std::shared_ptr<const ProgramImage> images[2] = {config.arm9, config.arm7};
  for (int index = 0; index < 2; index++) {
    auto cpu = std::make_unique<Processor>();
    cpu->id = static_cast<CpuId>(index);
    cpu->machine = this;
    cpu->program = std::make_unique<LoadedProgram>(*images[index]);
    auto attach = reinterpret_cast<PixitoneProgramAttach>(cpu->program->requiredSymbol(PIXITONE_PROGRAM_ATTACH));
    cpu->start = reinterpret_cast<PixitoneProgramStart>(cpu->program->requiredSymbol(PIXITONE_PROGRAM_START));
    cpu->dispatch =
        reinterpret_cast<PixitoneProgramDispatchIrq>(cpu->program->requiredSymbol(PIXITONE_PROGRAM_DISPATCH_IRQ));
    cpu->bus.context = cpu.get();
    cpu->bus.read = [](void* context, uint32_t address, unsigned width) {
      auto* self = static_cast<Processor*>(context);
      return self->machine->busRead(*self, address, width);
    };
    cpu->bus.write = [](void* context, uint32_t address, unsigned width, uint32_t value) {
      auto* self = static_cast<Processor*>(context);
      self->machine->busWrite(*self, address, width, value);
    };
    cpu->bus.pointer = [](void* context, uint32_t address) {
      auto* self = static_cast<Processor*>(context);
      return self->machine->busPointer(*self, address);
    };
    cpu->bus.halt = [](void* context) {
      auto* self = static_cast<Processor*>(context);
      self->machine->halt(*self);
    };
    attach(&cpu->bus);
    Processor* raw = cpu.get();
    cpu->context = std::make_unique<ExecutionContext>(
        [raw]() {
          raw->start();
          raw->state = Processor::State::Stopped;
        },
        config.stackSize);
    processors_[index] = std::move(cpu);
  }
  startLine();
}

Machine::~Machine() = default;

void Machine::setInput(const InputState& input) {
  input_ = input;
  keys_.setButtons(input.buttons);
  keys_.setPenDown(input.touching);
  keys_.setLidClosed(input.lidClosed);
  touch_.setStylus(input.touching, input.touchX, input.touchY);
  generation_++;
}

void Machine::runFrame() {
  if (stall_) throw *stall_;
  for (;;) {
    runProcessors();
    if (line_ == kLinesPerFrame - 1) {
      break;
    }
    line_++;
    startLine();
  }
  frame_++;
  line_ = 0;
  if (config_.renderAudio) psg_.renderUntil(static_cast<uint64_t>(frame_) * kTicksPerFrame, audio_);
  startLine();
}

std::vector<int16_t> Machine::takeAudio() {
  std::vector<int16_t> samples;
  samples.swap(audio_);
  return samples;
}

// The display raises its interrupts as a scanline begins: vertical blank at
// line 192, VCount match at the line each processor's DISPSTAT names.
void Machine::startLine() {
  generation_++;
  watchdog_.at(frame_, line_);
  if (lineHook_) lineHook_(*this, line_);
  for (auto& cpu : processors_) {
    uint16_t control = cpu->displayStatusControl;
    int trigger = ((control >> 8) & 0xFF) | ((control & 0x80) << 1);
    if (line_ == kFirstVblankLine && (control & DISPSTAT_VBLANK_IRQ)) {
      raise(cpu->id, IRQ_VBLANK);
    }
    if (line_ == trigger && (control & DISPSTAT_VCOUNT_IRQ)) {
      raise(cpu->id, IRQ_VCOUNT);
    }
  }
}

void Machine::raise(CpuId cpu, uint32_t sources) {
  processor(cpu).interrupts.raise(sources);
  generation_++;
}

bool Machine::runnable(const Processor& cpu) const {
  switch (cpu.state) {
    case Processor::State::NotStarted:
      return true;
    case Processor::State::Halted:
      return cpu.waitGeneration != generation_ && cpu.interrupts.wakeRequested();
    case Processor::State::Polling:
      return cpu.waitGeneration != generation_;
    default:
      return false;
  }
}

void Machine::runProcessors() {
  int resumes = 0;
  bool progress = true;
  while (progress && resumes < kMaxResumesPerLine) {
    progress = false;
    for (auto& cpu : processors_) {
      if (runnable(*cpu)) {
        resume(*cpu);
        progress = true;
        resumes++;
      }
    }
  }
}

void Machine::resume(Processor& cpu) {
  cpu.state = Processor::State::Running;
  watchdog_.running(cpuIndex(cpu.id));
  cpu.context->resume();
  watchdog_.running(-1);
  if (cpu.state == Processor::State::Stalled) {
    stall_ = std::make_unique<MachineStalled>(cpu.id, frame_, line_, cpu.lastAddress);
    throw *stall_;
  }
}

void Machine::yieldFromProgram(Processor& cpu) {
  cpu.waitGeneration = generation_;
  cpu.accessesSinceWait = 0;
  cpu.context->yield();
  cpu.state = Processor::State::Running;
}

// Every bus access of a program comes here first. A processor that touches
// the bus this often without once waiting makes no progress: it is stopped
// for good and the scheduler reports it.
void Machine::countAccess(Processor& cpu, uint32_t address) {
  cpu.lastAddress = address;
  watchdog_.touched(address);
  if (++cpu.accessesSinceWait < Watchdog::kRunawayAccesses) return;
  cpu.state = Processor::State::Stalled;
  for (;;) cpu.context->yield();  // never resumed again
}

void Machine::takeInterrupts(Processor& cpu) {
  while (!cpu.inHandler && cpu.interrupts.interruptDue()) {
    cpu.inHandler = true;
    cpu.dispatch();
    cpu.inHandler = false;
  }
}

void Machine::halt(Processor& cpu) {
  countAccess(cpu, 0);
  cpu.interrupts.writeIme(1);  // the BIOS wait turns the master enable on
  takeInterrupts(cpu);
  cpu.state = Processor::State::Halted;
  yieldFromProgram(cpu);
  takeInterrupts(cpu);
}

uint32_t Machine::busRead(Processor& cpu, uint32_t address, unsigned width) {
  countAccess(cpu, address);
  takeInterrupts(cpu);
  uint32_t value = readRegister(cpu, address, width);
  bool quiet = generation_ == cpu.lastReadGeneration;
  cpu.quietReads = quiet ? cpu.quietReads + 1 : 0;
  if (cpu.quietReads >= kQuietReadsBeforeWait) {
    // Read after read with nothing changed: the program waits for the other
    // processor, for input or for time to pass. (A program that merely reads
    // a few registers goes on without losing time.)
    cpu.quietReads = 0;
    cpu.state = Processor::State::Polling;
    yieldFromProgram(cpu);
    takeInterrupts(cpu);
    value = readRegister(cpu, address, width);
  }
  cpu.lastReadGeneration = generation_;
  return value;
}

void Machine::busWrite(Processor& cpu, uint32_t address, unsigned width, uint32_t value) {
  countAccess(cpu, address);
  takeInterrupts(cpu);
  if (width == 8) value &= 0xFF;
  if (width == 16) value &= 0xFFFF;
  if (config_.recordWrites || writeObserver_) {
    RegisterWrite write{frame_, static_cast<uint16_t>(line_), cpu.id, address, static_cast<uint8_t>(width), value};
    if (writeObserver_) writeObserver_(write);
    if (config_.recordWrites) writes_.push_back(write);
  }
  generation_++;
  if (address >= 0x04000000u && address < 0x05000000u) {
    writeRegister(cpu, address, width, value);
  } else {
    writeMemory(cpu, address, width, value);
  }
}

void* Machine::busPointer(Processor& cpu, uint32_t address) {
  countAccess(cpu, address);
  uint8_t* pointer = memory_.pointer(cpu.id, address);
  if (pointer == nullptr) {
    // Unmapped memory takes writes and reads zeros, as open video memory does.
    static thread_local std::vector<uint8_t> openBus(Vram::kBankSize, 0);
    std::fill(openBus.begin(), openBus.end(), 0);
    return openBus.data();
  }
  return pointer;
}

uint32_t Machine::readMemory(Processor& cpu, uint32_t address, unsigned width) {
  std::size_t available = 0;
  uint8_t* bytes = memory_.pointer(cpu.id, address, &available);
  if (bytes == nullptr || available < width / 8) return 0;
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width / 8; byte++) value |= static_cast<uint32_t>(bytes[byte]) << (8 * byte);
  return value;
}

void Machine::writeMemory(Processor& cpu, uint32_t address, unsigned width, uint32_t value) {
  std::size_t available = 0;
  uint8_t* bytes = memory_.pointer(cpu.id, address, &available);
  if (bytes == nullptr || available < width / 8) return;
  for (unsigned byte = 0; byte < width / 8; byte++) bytes[byte] = static_cast<uint8_t>(value >> (8 * byte));
}

uint16_t Machine::readDisplayStatus(const Processor& cpu) const {
  uint16_t control = cpu.displayStatusControl;
  int trigger = ((control >> 8) & 0xFF) | ((control & 0x80) << 1);
  uint16_t value = control;
  if (line_ >= kFirstVblankLine && line_ < kLinesPerFrame - 1) value |= DISPSTAT_IN_VBLANK;
  if (line_ == trigger) value |= DISPSTAT_VCOUNT_MATCH;
  return value;
}

uint32_t Machine::readRegister(Processor& cpu, uint32_t address, unsigned width) {
  bool arm9 = cpu.id == CpuId::Arm9;
  if (address == 0x04100000u) {
    int queuedBefore = fifo_.queued(otherCpu(cpu.id));
    uint16_t controlBefore = fifo_.readControl(cpu.id);
    uint32_t word = fifo_.receive(cpu.id);
    if (fifo_.queued(otherCpu(cpu.id)) != queuedBefore || fifo_.readControl(cpu.id) != controlBefore) {
      generation_++;
      if (queuedBefore != 0) recordFifoWord(cpu.id, word);
    }
    return word;
  }
  if (address < 0x04000000u || address >= 0x05000000u) {
    return readMemory(cpu, address, width);
  }
  switch (address) {
    case 0x04000004u:
      return width == 32 ? (readDisplayStatus(cpu) | (static_cast<uint32_t>(line_) << 16)) : readDisplayStatus(cpu);
    case 0x04000006u:
      return static_cast<uint32_t>(line_);
    case 0x04000130u:
      return keys_.keyInput();
    case 0x04000184u:
      return fifo_.readControl(cpu.id);
    case 0x04000208u:
      return cpu.interrupts.ime();
    case 0x04000210u:
      return cpu.interrupts.ie();
    case 0x04000214u:
      return cpu.interrupts.flags();
    case 0x04000304u:
      return cpu.powerControl;
    case 0x04000180u:
      return processor(otherCpu(cpu.id)).syncOutput | (cpu.syncOutput << 8) | (cpu.syncIrqEnabled ? 0x4000u : 0u);
    default:
      break;
  }
  if (!arm9) {
    switch (address) {
      case 0x04000136u:
        return keys_.extKeyIn();
      case 0x04000138u:
        return rtc_.read();
      case 0x040001C0u:
        return spi_.readControl();
      case 0x040001C2u:
        return spi_.readData();
      default:
        break;
    }
    if (isSoundRegister(address)) {
      return psg_.readRegister(address, width);
    }
  } else {
    if (address < 0x04000000u + DisplayRegisters::kSize) {
      return mainEngine_.read(address - 0x04000000u, width);
    }
    if (address >= 0x04001000u && address < 0x04001000u + DisplayRegisters::kSize) {
      return subEngine_.read(address - 0x04001000u, width);
    }
    if (address >= 0x04000240u && address < 0x04000244u) {
      uint32_t value = 0;
      for (unsigned byte = 0; byte < width / 8 && address + byte < 0x04000244u; byte++) {
        value |= static_cast<uint32_t>(memory_.vram().control(static_cast<int>(address - 0x04000240u + byte)))
                 << (8 * byte);
      }
      return value;
    }
  }
  uint32_t value = 0;
  uint32_t offset = address & 0xFFF;
  for (unsigned byte = 0; byte < width / 8 && offset + byte < cpu.plainRegisters.size(); byte++) {
    value |= static_cast<uint32_t>(cpu.plainRegisters[offset + byte]) << (8 * byte);
  }
  return value;
}

void Machine::writeRegister(Processor& cpu, uint32_t address, unsigned width, uint32_t value) {
  bool arm9 = cpu.id == CpuId::Arm9;
  switch (address) {
    case 0x04000004u:
      // Bits 0-2 report the display's state and cannot be written.
      cpu.displayStatusControl = static_cast<uint16_t>(value & 0xFFB8);
      return;
    case 0x04000006u:
      return;  // the current scanline is read-only here
    case 0x04000184u:
      fifo_.writeControl(cpu.id, static_cast<uint16_t>(value));
      return;
    case 0x04000188u:
      fifo_.send(cpu.id, value);
      return;
    case 0x04000208u:
      cpu.interrupts.writeIme(value);
      return;
    case 0x04000210u:
      cpu.interrupts.writeIe(value);
      return;
    case 0x04000214u:
      cpu.interrupts.acknowledge(value);
      return;
    case 0x04000304u:
      cpu.powerControl = static_cast<uint16_t>(value);
      return;
    case 0x04000180u: {
      cpu.syncOutput = static_cast<uint8_t>((value >> 8) & 0xF);
      cpu.syncIrqEnabled = (value & 0x4000u) != 0;
      Processor& other = processor(otherCpu(cpu.id));
      if ((value & 0x2000u) && other.syncIrqEnabled) raise(other.id, IRQ_IPC_SYNC);
      return;
    }
    default:
      break;
  }
  if (!arm9) {
    switch (address) {
      case 0x04000138u:
        rtc_.write(static_cast<uint16_t>(value));
        return;
      case 0x040001C0u:
        spi_.writeControl(static_cast<uint16_t>(value));
        return;
      case 0x040001C2u:
        spi_.writeData(static_cast<uint16_t>(value));
        return;
      default:
        break;
    }
    if (isSoundRegister(address)) {
      psg_.writeRegister(now(), address, width, value);
      return;
    }
  } else {
    if (address < 0x04000000u + DisplayRegisters::kSize) {
      mainEngine_.write(address - 0x04000000u, width, value);
      return;
    }
    if (address >= 0x04001000u && address < 0x04001000u + DisplayRegisters::kSize) {
      subEngine_.write(address - 0x04001000u, width, value);
      return;
    }
    if (address >= 0x04000240u && address < 0x04000244u) {
      for (unsigned byte = 0; byte < width / 8 && address + byte < 0x04000244u; byte++) {
        memory_.vram().writeControl(static_cast<int>(address - 0x04000240u + byte),
                                    static_cast<uint8_t>(value >> (8 * byte)));
      }
      return;
    }
  }
  uint32_t offset = address & 0xFFF;
  for (unsigned byte = 0; byte < width / 8 && offset + byte < cpu.plainRegisters.size(); byte++) {
    cpu.plainRegisters[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
  }
}

// The sound processor's words, paired as the instrument's commands (code,
// then content), for fifoPairs(); observers see every word of both sides.
void Machine::recordFifoWord(CpuId receiver, uint32_t word) {
  if (fifoWordObserver_) fifoWordObserver_(receiver, word, frame_);
  if (receiver != CpuId::Arm7 || !config_.recordFifoPairs) return;
  if (haveFifoCode_) {
    fifoPairs_.push_back(FifoPair{frame_, fifoCode_, word});
    haveFifoCode_ = false;
  } else {
    fifoCode_ = word;
    haveFifoCode_ = true;
  }
}

Screens Machine::screens() const {
  return composeScreens(memory_, mainEngine_, subEngine_, processor(CpuId::Arm9).powerControl);
}

std::array<std::string, 24> Machine::consoleText() const { return readConsoleText(memory_, subEngine_); }

void* Machine::programSymbol(CpuId cpu, const char* name) const { return processor(cpu).program->symbol(name); }

InterruptController Machine::interruptState(CpuId cpu) const { return processor(cpu).interrupts; }

uint16_t Machine::displayStatus(CpuId cpu) const { return readDisplayStatus(processor(cpu)); }

bool Machine::processorStopped(CpuId cpu) const { return processor(cpu).state == Processor::State::Stopped; }

}  // namespace pixitone::host
