// The simulated DS: two processors running their programs on execution
// contexts of their own, the scanline clock, interrupts, the IPC FIFO, keys,
// the touch controller on SPI, video memory, both display engines and the
// sound channels. Deterministic: program code takes no simulated time, a
// processor runs until it waits, and the scheduler picks processors in a
// fixed order, so the same input gives the same output on every run.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus.h"
#include "compositor.h"
#include "cpu_id.h"
#include "display_registers.h"
#include "input_state.h"
#include "interrupt_controller.h"
#include "ipc_fifo.h"
#include "keys.h"
#include "memory.h"
#include "program_abi.h"
#include "program_loader.h"
#include "psg.h"
#include "real_time_clock.h"
#include "scheduler.h"
#include "spi.h"
#include "touch_controller.h"
#include "video_timing.h"
#include "watchdog.h"

namespace pixitone::host {

struct MachineConfig {
  std::shared_ptr<const ProgramImage> arm9;
  std::shared_ptr<const ProgramImage> arm7;
  // What the machine keeps for whoever reads writes() and audio(), each
  // only when asked for here: with both off the machine keeps the same
  // memory at every frame. (Audio that is rendered stays until takeAudio()
  // takes it.)
  bool recordWrites = true;
  bool renderAudio = true;  // false: no sound is synthesised at all
  std::size_t stackSize = 1024 * 1024;
  // How long a processor may run without touching the bus before the process
  // ends (see watchdog.h); zero turns that check off.
  std::chrono::milliseconds watchdogLimit{3000};
};

struct RegisterWrite {
  uint32_t frame;
  uint16_t line;
  CpuId cpu;
  uint32_t address;
  uint8_t width;
  uint32_t value;
};

// The default firmware touch calibration: 15 raw steps per pixel on both
// axes, so every pixel converts back exactly.
TouchCalibration defaultTouchCalibration();

// Machine implements RegisterPort only for its own IoBus; nothing derives from
// it, so deleting a Machine always deletes the whole object.
class Machine final : private RegisterPort {
 public:
  static constexpr int kLinesPerFrame = VideoTiming::kLinesPerFrame;
  static constexpr int kFirstVblankLine = VideoTiming::kFirstVblankLine;
  static constexpr uint64_t kTicksPerLine = VideoTiming::kTicksPerLine;
  static constexpr uint64_t kTicksPerFrame = VideoTiming::kTicksPerFrame;
  // The console's timer clock (33.513982 MHz / 2) and the frame rate it gives.
  static constexpr double kTicksPerSecond = static_cast<double>(Psg::kTicksPerSecond);
  static constexpr double kFramesPerSecond = kTicksPerSecond / static_cast<double>(kTicksPerFrame);

  // Powers on: loads fresh copies of both programs and starts them at
  // frame 0, line 0. Throws std::runtime_error if a program cannot be loaded.
  explicit Machine(const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Switches the machine off and on again: every block back to its power-on
  // state, fresh copies of both programs (zeroed globals), frame 0, nothing
  // recorded. Observers and the line hook stay.
  void powerCycle();

  // Takes effect from the next scanline that runs.
  void setInput(const InputState& input);
  // Called as each scanline begins, before its interrupts are raised; input
  // set there is in effect from that line (tests use it to change the stylus
  // between the relay's two samples of a frame).
  using LineHook = std::function<void(Machine&, int line)>;
  void setLineHook(LineHook hook) { lineHook_ = std::move(hook); }
  const InputState& input() const { return input_; }
  // Runs the rest of the current frame's 263 lines, then renders its sound.
  // Throws MachineStalled (watchdog.h) when a processor makes no progress;
  // the machine is dead from then on and throws the same again.
  void runFrame();
  // Runs the current frame's lines before `line` (1 to 263; lines already
  // run are not run again) and renders the sound up to there, so that
  // takeAudio() hands it out. 263 is runFrame(). Input set afterwards is in
  // effect from `line`. A frame run in such steps gives the same writes,
  // pairs and sound as one run whole.
  void runUntilLine(int line);
  // The line of the current frame that runs next (0 after runFrame).
  int line() const { return line_; }
  // The frame that runFrame runs next (frames completed since power-on).
  uint32_t frame() const { return frame_; }

  Screens screens() const;
  std::array<std::string, 24> consoleText() const;

  // Observers see every register write and every word a processor takes
  // from its FIFO as it happens, whatever is recorded.
  using WriteObserver = std::function<void(const RegisterWrite&)>;
  using FifoWordObserver = std::function<void(CpuId receiver, uint32_t word, uint32_t frame)>;
  void setWriteObserver(WriteObserver observer) {
    writeObserver_ = std::move(observer);
    watchWrites_ = config_.recordWrites || writeObserver_;
  }
  void setFifoWordObserver(FifoWordObserver observer) { fifoWordObserver_ = std::move(observer); }

  const std::vector<RegisterWrite>& writes() const { return writes_; }
  void clearWrites() { writes_.clear(); }
  // Stereo samples at 48 kHz rendered so far.
  const std::vector<int16_t>& audio() const { return audio_; }
  std::vector<int16_t> takeAudio();
  // Hands the samples rendered so far to `into` (replacing what it held)
  // and keeps its old buffer for the next ones: a caller that passes the
  // same vector every frame makes no allocation once both have grown.
  void takeAudio(std::vector<int16_t>& into) {
    into.clear();
    into.swap(audio_);
  }
  // false: the sound of the scanlines that run from now on is synthesised
  // but dropped, not rendered into audio() (nobody listens); true again, and
  // the sound goes on exactly as if every sample had been kept.
  void setSoundKept(bool kept) { psg_.setSamplesKept(kept); }

  // A global of a loaded program (for tests that need to poke at state).
  void* programSymbol(CpuId cpu, const char* name) const;
  Memory& memory() { return memory_; }
  InterruptController interruptState(CpuId cpu) const;
  uint16_t displayStatus(CpuId cpu) const;
  uint64_t now() const { return static_cast<uint64_t>(frame_) * kTicksPerFrame + line_ * kTicksPerLine; }

 private:
  struct Processor;

  // The bus entry points a program calls, one per processor and width.
  template <CpuId Id>
  static void fillBus(HostCpuBus& bus);
  template <CpuId Id, unsigned Width>
  static uint32_t readEntry(void* context, uint32_t address);
  template <CpuId Id, unsigned Width>
  static void writeEntry(void* context, uint32_t address, uint32_t value);
  template <CpuId Id, unsigned Width>
  uint32_t busRead(Processor& cpu, uint32_t address);
  template <CpuId Id, unsigned Width>
  void busWrite(Processor& cpu, uint32_t address, uint32_t value);
  // A register's own entry points (for the registers Id sees) and the
  // table of them in the register map's order.
  template <CpuId Id, Reg R>
  static uint32_t registerReadEntry(void* context);
  template <CpuId Id, Reg R>
  static void registerWriteEntry(void* context, uint32_t value);
  template <CpuId Id, std::size_t... Index>
  static constexpr std::array<HostRegisterEntry, sizeof...(Index)> registerEntries(std::index_sequence<Index...>);
  template <CpuId Id>
  static const std::array<HostRegisterEntry, static_cast<std::size_t>(Reg::Count)> kRegisterEntries;
  void* busPointer(Processor& cpu, uint32_t address);
  void halt(Processor& cpu);
  void powerOn();

  uint32_t readRegister(CpuId cpu, const RegisterDescriptor& reg, bool whole) override;
  void writeRegister(CpuId cpu, const RegisterDescriptor& reg, uint32_t value, uint32_t lanes) override;
  uint32_t readBlock(Processor& cpu, const RegisterDescriptor& reg, Block block, bool whole);
  void writeBlock(Processor& cpu, const RegisterDescriptor& reg, Block block, uint32_t value, uint32_t lanes);
  // id: cpu.id, as a constant where the caller knows it.
  uint32_t load(Processor& cpu, CpuId id, uint32_t address, unsigned width);
  void store(Processor& cpu, CpuId id, uint32_t address, unsigned width, uint32_t value);
  uint32_t waitThenLoad(Processor& cpu, uint32_t address, unsigned width);
  uint32_t loadDecoded(Processor& cpu, uint32_t address, unsigned width);
  void storeDecoded(Processor& cpu, uint32_t address, unsigned width, uint32_t value);
  void recordWrite(Processor& cpu, uint32_t address, unsigned width, uint32_t value);
  uint32_t readMemory(Processor& cpu, uint32_t address, unsigned width);
  void writeMemory(Processor& cpu, uint32_t address, unsigned width, uint32_t value);
  void takeInterrupts(Processor& cpu);
  void raise(CpuId cpu, uint32_t sources);
  void startLine();
  void runLinesBefore(int stop);
  void recordFifoWord(CpuId receiver, uint32_t word);
  Processor& processor(CpuId cpu) { return *processors_[cpuIndex(cpu)]; }
  const Processor& processor(CpuId cpu) const { return *processors_[cpuIndex(cpu)]; }

  MachineConfig config_;
  Memory memory_;
  TouchController touch_;
  Spi spi_{touch_};
  Keys keys_;
  IpcFifo fifo_;
  Psg psg_;
  Rtc rtc_;
  DisplayRegisters mainEngine_;
  DisplayRegisters subEngine_;
  VideoTiming video_;
  IoBus io_{*this};
  std::array<std::unique_ptr<Processor>, 2> processors_;
  InputState input_;
  LineHook lineHook_;
  WriteObserver writeObserver_;
  FifoWordObserver fifoWordObserver_;
  bool watchWrites_ = false;  // writes are recorded or observed
  Scheduler scheduler_;

  uint32_t frame_ = 0;
  int line_ = 0;

  std::vector<RegisterWrite> writes_;
  std::vector<int16_t> audio_;
};

}  // namespace pixitone::host
