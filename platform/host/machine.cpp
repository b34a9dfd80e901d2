#include "machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "console_reader.h"
#include "execution_context.h"
#include "firmware.h"
#include "interrupt_controller.h"
#include "io_map.h"
#include "program_abi.h"

namespace pixitone::host {

namespace {

uint32_t lowestLane(uint32_t lanes) { return static_cast<uint32_t>(__builtin_ctz(lanes)) / 8; }
unsigned laneCount(uint32_t lanes) { return static_cast<unsigned>(__builtin_popcount(lanes)) / 8; }

}  // namespace

TouchCalibration defaultTouchCalibration() {
  TouchCalibration calibration{};
  calibration.screenX1 = HOST_CALIBRATION_SCREEN_X1;
  calibration.screenY1 = HOST_CALIBRATION_SCREEN_Y1;
  calibration.screenX2 = HOST_CALIBRATION_SCREEN_X2;
  calibration.screenY2 = HOST_CALIBRATION_SCREEN_Y2;
  calibration.adcX1 = HOST_CALIBRATION_ADC_FIRST;
  calibration.adcY1 = HOST_CALIBRATION_ADC_FIRST;
  calibration.adcX2 =
      static_cast<uint16_t>(HOST_CALIBRATION_ADC_FIRST +
                            HOST_CALIBRATION_ADC_PER_PIXEL * (HOST_CALIBRATION_SCREEN_X2 - HOST_CALIBRATION_SCREEN_X1));
  calibration.adcY2 =
      static_cast<uint16_t>(HOST_CALIBRATION_ADC_FIRST +
                            HOST_CALIBRATION_ADC_PER_PIXEL * (HOST_CALIBRATION_SCREEN_Y2 - HOST_CALIBRATION_SCREEN_Y1));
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

  bool inHandler = false;
  uint16_t powerControl = 0;
  // IPCSYNC: the 4-bit value this processor shows the other one (bits 8-11)
  // and its enable for the other one's sync requests (bit 14).
  uint8_t syncOutput = 0;
  bool syncIrqEnabled = false;
};

Machine::Machine(const MachineConfig& config)
    : config_(config),
      fifo_([this](CpuId cpu, uint32_t sources) { raise(cpu, sources); }),
      scheduler_(config.watchdogLimit) {
  if (!config.arm9 || !config.arm7) {
    throw std::runtime_error("the machine needs both programs");
  }
  psg_.setSynthesis(config.renderAudio);
  watchWrites_ = config_.recordWrites;
  powerOn();
}

// Everything as after the power switch: the blocks in their power-on state,
// fresh copies of both programs. The clock chip runs on its own battery and
// keeps its state.
void Machine::powerCycle() {
  // The old copies go first: a power-on maps fresh ones.
  for (int index = 0; index < 2; index++) {
    scheduler_.detach(static_cast<CpuId>(index));
    processors_[index].reset();
  }
  memory_.reset();
  touch_.reset();
  spi_.reset();
  keys_.reset();
  fifo_.reset();
  psg_.reset();
  mainEngine_.reset();
  subEngine_.reset();
  video_.reset();
  io_.reset();
  input_ = InputState{};
  frame_ = 0;
  line_ = 0;
  writes_.clear();
  audio_.clear();
  powerOn();
}

void Machine::powerOn() {
  // The firmware leaves the user settings, with the touch calibration, in
  // main RAM before the programs start.
  TouchCalibration calibration = defaultTouchCalibration();
  uint8_t* settings =
      memory_.mainRam() + ((FIRMWARE_USER_SETTINGS_ADDRESS + FIRMWARE_TOUCH_CALIBRATION_OFFSET) & 0x3FFFFF);
  auto put16 = [](uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
  };
  put16(settings + CALIBRATION_ADC_X1, calibration.adcX1);
  put16(settings + CALIBRATION_ADC_Y1, calibration.adcY1);
  settings[CALIBRATION_SCREEN_X1] = calibration.screenX1;
  settings[CALIBRATION_SCREEN_Y1] = calibration.screenY1;
  put16(settings + CALIBRATION_ADC_X2, calibration.adcX2);
  put16(settings + CALIBRATION_ADC_Y2, calibration.adcY2);
  settings[CALIBRATION_SCREEN_X2] = calibration.screenX2;
  settings[CALIBRATION_SCREEN_Y2] = calibration.screenY2;
  touch_.setCalibration(calibration);

  const std::shared_ptr<const ProgramImage> images[2] = {config_.arm9, config_.arm7};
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
    if (cpu->id == CpuId::Arm9) {
      fillBus<CpuId::Arm9>(cpu->bus);
    } else {
      fillBus<CpuId::Arm7>(cpu->bus);
    }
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
        [this, raw]() {
          raw->start();
          scheduler_.stopped(raw->id);
        },
        config_.stackSize);
    scheduler_.attach(cpu->id, *cpu->context, cpu->interrupts);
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
  scheduler_.changed();
}

// Runs lines until line_ is `stop` (begun, not run) or, with stop past the
// frame, until the frame's last line has run.
void Machine::runLinesBefore(int stop) {
  while (line_ < stop) {
    scheduler_.runLine();
    if (line_ == kLinesPerFrame - 1) return;
    if (!lineHook_ && scheduler_.asleep()) {
      // Nothing can happen before the next line that raises an interrupt:
      // the lines in between pass at once. (A line hook sees every line.)
      int next = std::min({video_.nextInterruptLine(line_), kLinesPerFrame - 1, stop});
      line_ = next - 1;
    }
    line_++;
    startLine();
  }
}

void Machine::runFrame() {
  runLinesBefore(kLinesPerFrame);
  frame_++;
  line_ = 0;
  if (config_.renderAudio) psg_.renderUntil(static_cast<uint64_t>(frame_) * kTicksPerFrame, audio_);
  startLine();
}

void Machine::runUntilLine(int line) {
  if (line < 1 || line > kLinesPerFrame) {
    throw std::invalid_argument("runUntilLine: line " + std::to_string(line) + " is not 1 to 263");
  }
  if (line == kLinesPerFrame) {
    runFrame();
    return;
  }
  runLinesBefore(line);
  if (config_.renderAudio) psg_.renderUntil(now(), audio_);
}

std::vector<int16_t> Machine::takeAudio() {
  std::vector<int16_t> samples;
  samples.swap(audio_);
  return samples;
}

// The display raises its interrupts as a scanline begins.
void Machine::startLine() {
  scheduler_.changed();
  scheduler_.at(frame_, line_);
  if (lineHook_) lineHook_(*this, line_);
  for (auto& cpu : processors_) {
    if (uint32_t sources = video_.lineInterrupts(cpu->id, line_)) raise(cpu->id, sources);
  }
}

void Machine::raise(CpuId cpu, uint32_t sources) {
  processor(cpu).interrupts.raise(sources);
  scheduler_.changed();
}

void Machine::takeInterrupts(Processor& cpu) {
  while (!cpu.inHandler && cpu.interrupts.interruptDue()) {
    cpu.inHandler = true;
    cpu.dispatch();
    cpu.inHandler = false;
  }
}

void Machine::halt(Processor& cpu) {
  scheduler_.access(cpu.id, 0);
  cpu.interrupts.writeIme(1);  // the BIOS wait turns the master enable on
  takeInterrupts(cpu);
  scheduler_.haltWait(cpu.id);
  takeInterrupts(cpu);
}

// The bus path, inlined whole into the entry points the programs call: a
// register access is a table look-up and one switch on the block.
#define PIXITONE_HOT [[gnu::always_inline]] inline
// What an access does once the processor is let through (load, store). In
// the browser build it stays out of line: the entry points can switch
// processors, so that build instruments them (web/CMakeLists.txt), and an
// instrumented function is slower throughout; the access itself never
// switches.
#ifdef __EMSCRIPTEN__
#define PIXITONE_ACCESS [[gnu::noinline]]
#else
#define PIXITONE_ACCESS PIXITONE_HOT
#endif

namespace {
// The bytes an access of width bits covers, as a mask from bit 0.
constexpr uint32_t widthMask(unsigned width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }
}  // namespace

template <CpuId Id, unsigned Width>
PIXITONE_HOT uint32_t Machine::busRead(Processor& cpu, uint32_t address) {
  scheduler_.access(Id, address);
  if (!cpu.inHandler && cpu.interrupts.interruptDue()) [[unlikely]] {
    takeInterrupts(cpu);
  }
  uint32_t value = load(cpu, Id, address, Width);
  if (scheduler_.readIsWait(Id)) [[unlikely]] {
    value = waitThenLoad(cpu, address, Width);
  }
  scheduler_.readDone(Id);
  return value;
}

// A read that counts as waiting: the processor waits for a change, then
// reads again.
[[gnu::noinline]] uint32_t Machine::waitThenLoad(Processor& cpu, uint32_t address, unsigned width) {
  scheduler_.pollWait(cpu.id);
  takeInterrupts(cpu);
  return load(cpu, cpu.id, address, width);
}

template <CpuId Id, unsigned Width>
PIXITONE_HOT void Machine::busWrite(Processor& cpu, uint32_t address, uint32_t value) {
  scheduler_.access(Id, address);
  if (!cpu.inHandler && cpu.interrupts.interruptDue()) [[unlikely]] {
    takeInterrupts(cpu);
  }
  store(cpu, Id, address, Width, value);
}

PIXITONE_ACCESS void Machine::store(Processor& cpu, CpuId id, uint32_t address, unsigned width, uint32_t value) {
  value &= widthMask(width);
  if (watchWrites_) [[unlikely]] {
    recordWrite(cpu, address, width, value);
  }
  scheduler_.changed();
  // An access that covers one whole register goes straight to its block;
  // the byte-lane decode gives the same result for it, and handles the rest.
  if (const WholeRegister whole = wholeRegisterAt(id, address, width); whole.reg != nullptr) [[likely]] {
    writeBlock(cpu, *whole.reg, whole.block, value & whole.reg->writeMask, widthMask(width));
  } else {
    storeDecoded(cpu, address, width, value);
  }
}

template <CpuId Id, unsigned Width>
uint32_t Machine::readEntry(void* context, uint32_t address) {
  auto* self = static_cast<Processor*>(context);
  return self->machine->busRead<Id, Width>(*self, address);
}

template <CpuId Id, unsigned Width>
void Machine::writeEntry(void* context, uint32_t address, uint32_t value) {
  auto* self = static_cast<Processor*>(context);
  self->machine->busWrite<Id, Width>(*self, address, value);
}

// An access by a register's name is the access of its width at its address,
// with the look-up and the block known when the entry is compiled. A
// register the processor does not see at that address takes the address's
// path.
template <CpuId Id, Reg R>
uint32_t Machine::registerReadEntry(void* context) {
  constexpr const RegisterDescriptor& reg = describe(R);
  constexpr unsigned kWidth = 8u * reg.bytes;
  auto* self = static_cast<Processor*>(context);
  Machine& machine = *self->machine;
  if constexpr (!reg.seenBy(Id)) {
    return machine.busRead<Id, kWidth>(*self, reg.address);
  } else {
    machine.scheduler_.access(Id, reg.address);
    if (!self->inHandler && self->interrupts.interruptDue()) [[unlikely]] {
      machine.takeInterrupts(*self);
    }
    uint32_t value = machine.readBlock(*self, reg, reg.block, true) & reg.readMask;
    if (machine.scheduler_.readIsWait(Id)) [[unlikely]] {
      value = machine.waitThenLoad(*self, reg.address, kWidth);
    }
    machine.scheduler_.readDone(Id);
    return value;
  }
}

template <CpuId Id, Reg R>
void Machine::registerWriteEntry(void* context, uint32_t value) {
  constexpr const RegisterDescriptor& reg = describe(R);
  constexpr unsigned kWidth = 8u * reg.bytes;
  auto* self = static_cast<Processor*>(context);
  Machine& machine = *self->machine;
  if constexpr (!reg.seenBy(Id)) {
    machine.busWrite<Id, kWidth>(*self, reg.address, value);
  } else {
    machine.scheduler_.access(Id, reg.address);
    if (!self->inHandler && self->interrupts.interruptDue()) [[unlikely]] {
      machine.takeInterrupts(*self);
    }
    value &= widthMask(kWidth);
    if (machine.watchWrites_) [[unlikely]] {
      machine.recordWrite(*self, reg.address, kWidth, value);
    }
    machine.scheduler_.changed();
    machine.writeBlock(*self, reg, reg.block, value & reg.writeMask, widthMask(kWidth));
  }
}

template <CpuId Id, std::size_t... Index>
constexpr std::array<HostRegisterEntry, sizeof...(Index)> Machine::registerEntries(std::index_sequence<Index...>) {
  return {{{&registerReadEntry<Id, static_cast<Reg>(Index)>, &registerWriteEntry<Id, static_cast<Reg>(Index)>}...}};
}

template <CpuId Id>
const std::array<HostRegisterEntry, static_cast<std::size_t>(Reg::Count)> Machine::kRegisterEntries =
    registerEntries<Id>(std::make_index_sequence<static_cast<std::size_t>(Reg::Count)>());

template <CpuId Id>
void Machine::fillBus(HostCpuBus& bus) {
  bus.registers = kRegisterEntries<Id>.data();
  bus.read8 = &readEntry<Id, 8>;
  bus.read16 = &readEntry<Id, 16>;
  bus.read32 = &readEntry<Id, 32>;
  bus.write8 = &writeEntry<Id, 8>;
  bus.write16 = &writeEntry<Id, 16>;
  bus.write32 = &writeEntry<Id, 32>;
}

// The record is filled in where it is kept: a copy built on the stack and
// then pushed is read back whole before its narrow stores have landed,
// which stalls the copy.
[[gnu::noinline]] void Machine::recordWrite(Processor& cpu, uint32_t address, unsigned width, uint32_t value) {
  RegisterWrite local;
  RegisterWrite& write = config_.recordWrites ? writes_.emplace_back() : local;
  write.frame = frame_;
  write.line = static_cast<uint16_t>(line_);
  write.cpu = cpu.id;
  write.address = address;
  write.width = static_cast<uint8_t>(width);
  write.value = value;
  if (writeObserver_) writeObserver_(write);
}

PIXITONE_ACCESS uint32_t Machine::load(Processor& cpu, CpuId id, uint32_t address, unsigned width) {
  if (const WholeRegister whole = wholeRegisterAt(id, address, width); whole.reg != nullptr) [[likely]] {
    // (Read masks lie within their registers' bytes.)
    return readBlock(cpu, *whole.reg, whole.block, true) & whole.reg->readMask;
  }
  return loadDecoded(cpu, address, width);
}

[[gnu::noinline]] uint32_t Machine::loadDecoded(Processor& cpu, uint32_t address, unsigned width) {
  return IoBus::covers(address) ? io_.read(cpu.id, address, width) : readMemory(cpu, address, width);
}

[[gnu::noinline]] void Machine::storeDecoded(Processor& cpu, uint32_t address, unsigned width, uint32_t value) {
  if (IoBus::covers(address)) {
    io_.write(cpu.id, address, width, value);
  } else {
    writeMemory(cpu, address, width, value);
  }
}

void* Machine::busPointer(Processor& cpu, uint32_t address) {
  scheduler_.access(cpu.id, address);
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

uint32_t Machine::readRegister(CpuId id, const RegisterDescriptor& reg, bool whole) {
  return readBlock(processor(id), reg, reg.block, whole);
}

void Machine::writeRegister(CpuId id, const RegisterDescriptor& reg, uint32_t value, uint32_t lanes) {
  writeBlock(processor(id), reg, reg.block, value, lanes);
}

PIXITONE_HOT uint32_t Machine::readBlock(Processor& cpu, const RegisterDescriptor& reg, Block block, bool whole) {
  const CpuId id = cpu.id;
  switch (block) {
    case Block::Display:
      return (reg.address >= describe(Reg::DISPCNT_SUB).address ? subEngine_ : mainEngine_)
          .read(reg.address & 0xFFF, 8 * reg.bytes);
    case Block::Video:
      return reg.id == Reg::DISPSTAT ? video_.status(id, line_) : static_cast<uint32_t>(line_);
    case Block::Keys:
      return reg.id == Reg::KEYINPUT ? keys_.keyInput() : keys_.extKeyIn();
    case Block::Rtc:
      return rtc_.read();
    case Block::Ipc:
      return processor(otherCpu(id)).syncOutput | (cpu.syncOutput << 8) |
             (cpu.syncIrqEnabled ? IPC_SYNC_IRQ_ENABLE : 0);
    case Block::Fifo: {
      if (reg.id == Reg::IPCFIFOCNT) return fifo_.readControl(id);
      if (reg.id != Reg::IPCFIFORECV || !whole) return 0;  // the port hands out whole words only
      int queuedBefore = fifo_.queued(otherCpu(id));
      uint16_t controlBefore = fifo_.readControl(id);
      uint32_t word = fifo_.receive(id);
      if (fifo_.queued(otherCpu(id)) != queuedBefore || fifo_.readControl(id) != controlBefore) {
        scheduler_.changed();
        if (queuedBefore != 0) recordFifoWord(id, word);
      }
      return word;
    }
    case Block::Spi:
      return reg.id == Reg::SPICNT ? spi_.readControl() : spi_.readData();
    case Block::Irq:
      if (reg.id == Reg::IME) return cpu.interrupts.ime();
      return reg.id == Reg::IE ? cpu.interrupts.ie() : cpu.interrupts.flags();
    case Block::Vram:
      return memory_.vram().control(static_cast<int>(reg.address - describe(Reg::VRAMCNT_A).address));
    case Block::Power:
      return cpu.powerControl;
    case Block::Sound:
      return psg_.readRegister(reg.address, 8 * reg.bytes);
  }
  return 0;
}

PIXITONE_HOT void Machine::writeBlock(Processor& cpu, const RegisterDescriptor& reg, Block block, uint32_t value,
                                      uint32_t lanes) {
  const CpuId id = cpu.id;
  switch (block) {
    case Block::Display: {
      DisplayRegisters& engine = reg.address >= describe(Reg::DISPCNT_SUB).address ? subEngine_ : mainEngine_;
      uint32_t first = lowestLane(lanes);
      engine.write((reg.address & 0xFFF) + first, 8 * laneCount(lanes), value >> (8 * first));
      return;
    }
    case Block::Video:
      if (reg.id == Reg::DISPSTAT) {
        video_.writeControl(id, static_cast<uint16_t>(mergeWrite(video_.control(id), reg, value, lanes)));
      }
      return;  // VCOUNT is read-only here
    case Block::Keys:
      return;
    case Block::Rtc:
      rtc_.write(static_cast<uint16_t>(value));
      return;
    case Block::Ipc: {
      uint32_t sync =
          mergeWrite(static_cast<uint32_t>(cpu.syncOutput) << 8 | (cpu.syncIrqEnabled ? IPC_SYNC_IRQ_ENABLE : 0), reg,
                     value, lanes);
      cpu.syncOutput = static_cast<uint8_t>((sync & IPC_SYNC_OUTPUT) >> 8);
      cpu.syncIrqEnabled = (sync & IPC_SYNC_IRQ_ENABLE) != 0;
      Processor& other = processor(otherCpu(id));
      if ((value & IPC_SYNC_SEND_IRQ) && other.syncIrqEnabled) raise(other.id, IRQ_IPC_SYNC);
      return;
    }
    case Block::Fifo:
      if (reg.id == Reg::IPCFIFOCNT) {
        // The clear and acknowledge bits act when written; the rest is stored.
        constexpr uint32_t kStored = IPC_FIFO_ENABLE | IPC_FIFO_RECV_IRQ | IPC_FIFO_SEND_IRQ;
        fifo_.writeControl(id, static_cast<uint16_t>(mergeWrite(fifo_.readControl(id) & kStored, reg, value, lanes)));
      } else if (reg.id == Reg::IPCFIFOSEND && lanes == reg.fullMask()) {
        fifo_.send(id, value);  // the port queues whole words only
      }
      return;
    case Block::Spi:
      if (reg.id == Reg::SPICNT) {
        spi_.writeControl(static_cast<uint16_t>(mergeWrite(spi_.readControl(), reg, value, lanes)));
      } else if (lanes & 0xFF) {
        spi_.writeData(static_cast<uint16_t>(value));
      }
      return;
    case Block::Irq:
      if (reg.id == Reg::IME) {
        cpu.interrupts.writeIme(mergeWrite(cpu.interrupts.ime(), reg, value, lanes));
      } else if (reg.id == Reg::IE) {
        cpu.interrupts.writeIe(mergeWrite(cpu.interrupts.ie(), reg, value, lanes));
      } else {
        cpu.interrupts.acknowledge(value);  // writing 1 clears
      }
      return;
    case Block::Vram:
      memory_.vram().writeControl(static_cast<int>(reg.address - describe(Reg::VRAMCNT_A).address),
                                  static_cast<uint8_t>(value));
      return;
    case Block::Power:
      cpu.powerControl = static_cast<uint16_t>(mergeWrite(cpu.powerControl, reg, value, lanes));
      return;
    case Block::Sound: {
      uint32_t first = lowestLane(lanes);
      psg_.writeRegister(now(), reg.address + first, 8 * laneCount(lanes), value >> (8 * first));
      return;
    }
  }
}

// Every word a processor takes from its FIFO, for the observer; what the
// words mean is the observer's business.
void Machine::recordFifoWord(CpuId receiver, uint32_t word) {
  if (fifoWordObserver_) fifoWordObserver_(receiver, word, frame_);
}

Screens Machine::screens() const {
  return composeScreens(memory_, mainEngine_, subEngine_, processor(CpuId::Arm9).powerControl);
}

std::array<std::string, 24> Machine::consoleText() const { return readConsoleText(memory_, subEngine_); }

void* Machine::programSymbol(CpuId cpu, const char* name) const { return processor(cpu).program->symbol(name); }

InterruptController Machine::interruptState(CpuId cpu) const { return processor(cpu).interrupts; }

uint16_t Machine::displayStatus(CpuId cpu) const { return video_.status(cpu, line_); }

}  // namespace pixitone::host
