// The sound hardware of the sound processor, as far as square waves go: the
// sixteen channel register blocks at 0x04000400, master control at
// 0x04000500, and tone synthesis for the PSG channels 8 to 13, rendered at
// 48 kHz, 16-bit stereo, from register writes placed at their simulated time.
//
// What is modelled:
// - Each PSG channel's timer counts up from its reload value at 33.513982 MHz
//   / 2 and advances one of eight duty steps per overflow; a new reload value
//   is used from the next overflow on. A 0-to-1 change of the start bit loads
//   the timer and restarts the duty cycle at the beginning of its low part,
//   one timer period later (the hardware starts PSG output after one sample);
//   any other control write leaves the phase alone.
// - Levels as the mixer forms them: +/-0x7FFF per channel, volume divider,
//   volume and panning N/128 (127 counts as 128), floor to 16.8 bits, sum,
//   master volume N/128.
// - Output is band-limited (a windowed-sinc step per level change), so edges
//   fall between samples exactly and aliases stay about 80 dB down. A channel
//   whose tone lies above the output's Nyquist frequency contributes the mean
//   level of its duty cycle, which is all of it that is audible.
//
// Deviations from the console, on purpose:
// - The console's 10-bit output clips once two full-volume channels add up;
//   here the 10-bit full range maps to half of 16-bit full scale, which keeps
//   four channels at volume 100 under master volume 100 clear of clipping.
//   Louder mixes saturate.
// - No DC-blocking output stage: duty codes other than 3 carry their DC, as
//   the mixer's output does before the console's coupling capacitor.
// - Not synthesised: PCM and ADPCM formats (channels 0 to 15), the noise
//   channels 14 and 15 (format 3 there is silent), sound capture, the bias
//   and the output source selection bits of SOUNDCNT. Their registers read
//   back as written, within their documented bits.
// - Write-only registers (SOUNDxSAD, SOUNDxTMR, SOUNDxPNT, SOUNDxLEN,
//   SNDCAPxLEN) read as zero.
// - The output is delayed by kLatencySamples (a third of a millisecond): the
//   midpoint of a level change at tick t lies at output position
//   t * 48000 / kTicksPerSecond + kLatencySamples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "band_limited_step.h"

namespace pixitone::host {

// Time is counted in timer ticks of 16.756991 MHz (33.513982 MHz / 2) since power-on.
// One scanline is 1065 ticks, one frame (263 lines) 280095 ticks.
class Psg {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr uint64_t kTicksPerSecond = 16756991;
  static constexpr int kChannels = 16;
  static constexpr int kLatencySamples = BandLimitedStep::kLatency;
  static constexpr uint32_t kFirstAddress = 0x04000400;
  static constexpr uint32_t kLastAddress = 0x0400051F;

  Psg();
  void reset();  // power-on state: all channels stopped, SOUNDCNT 0
  // Off: registers and channel state follow the writes, but nothing is
  // synthesised and renderUntil produces no samples (a run without sound).
  void setSynthesis(bool on) { synthesis_ = on; }
  // Off: the synthesis runs exactly as ever, but its samples are dropped
  // instead of appended (a stretch nobody listens to); once on again, the
  // sound goes on sample for sample as if it had been kept.
  void setSamplesKept(bool kept) { samplesKept_ = kept; }
  // A write by the sound processor to 0x04000400..0x0400051F (8, 16 or 32 bits
  // wide; the address is aligned down to the width, as the processor's bus does).
  // Renders up to `tick` first (the samples wait for the next renderUntil),
  // then applies the write. Ticks never decrease between calls. Throws
  // std::invalid_argument for another width, an address outside the block, a
  // tick earlier than a previous one or more than an hour after it.
  void writeRegister(uint64_t tick, uint32_t address, unsigned width, uint32_t value);
  // What a read returns (write-only fields as the hardware shows them).
  // Throws std::invalid_argument like writeRegister.
  uint32_t readRegister(uint32_t address, unsigned width) const;
  // Appends interleaved stereo samples (L, R) for all output samples whose time is before `tick`.
  // Sample n lies at tick floor(n * kTicksPerSecond / kSampleRate). Throws
  // std::invalid_argument for a tick that the writes' rule rejects.
  void renderUntil(uint64_t tick, std::vector<int16_t>& out);

  // Tick of output sample n, exactly as rendering places it.
  static uint64_t sampleTick(uint64_t sample);

 private:
  struct StereoLevel {
    int64_t left = 0;
    int64_t right = 0;
    bool operator==(const StereoLevel&) const = default;
  };
  struct Channel {
    uint32_t control = 0;
    uint16_t reload = 0;
    bool waitingFirstStep = false;  // started, first timer period not over yet
    unsigned step = 0;              // duty step 0..7, low part first
    uint32_t period = 0x10000;      // ticks of the timer period under way
    uint64_t nextOverflow = 0;
    StereoLevel high;  // what the channel contributes in each half of its duty cycle
    StereoLevel low;
    StereoLevel output;  // contribution the delta buffer has reached
  };
  struct Delta {
    int64_t left = 0;
    int64_t right = 0;
  };
  static constexpr int kRingSize = 1024;            // samples; holds one chunk plus a kernel
  static constexpr uint64_t kChunkTicks = 1 << 17;  // about 375 samples
  static constexpr uint64_t kMaxStepTicks = kTicksPerSecond * 3600;

  void checkAccess(uint32_t address, unsigned width) const;
  void render(uint64_t tick, std::vector<int16_t>& out);
  void advanceChannel(int index, uint64_t end);
  void emitSamplesBefore(uint64_t tick, std::vector<int16_t>& out);
  void integrate(uint64_t from, uint64_t to, Delta& integral);
  void addStep(uint64_t tick, StereoLevel from, StereoLevel to);
  void setOutput(int index, uint64_t tick);
  StereoLevel target(int index) const;
  bool stepsChangeLevel(int index) const;
  void refreshLevels(int index);
  void writeControl(int index, uint64_t tick, uint32_t value);
  void writeMasterControl(uint64_t tick, uint16_t value);
  uint32_t load(uint32_t offset, unsigned bytes) const;
  void store(uint32_t offset, unsigned bytes, uint32_t value);

  std::array<uint8_t, kLastAddress - kFirstAddress + 1> registers_{};
  std::array<Channel, kChannels> channels_{};
  uint16_t masterControl_ = 0;
  uint64_t renderedTick_ = 0;
  uint64_t nextSample_ = 0;
  std::array<Delta, kRingSize> ring_{};
  Delta integral_{};
  // Where the ring may hold steps not yet summed: from writtenFrom_ (the
  // first sample a step touched since samples were last emitted) and before
  // carriedUntil_ (what was pending at that emission) up to ringUntil_ (past
  // the last sample any step touched); zero everywhere else.
  uint64_t writtenFrom_ = UINT64_MAX;
  uint64_t carriedUntil_ = 0;
  uint64_t ringUntil_ = 0;
  // While samples are dropped: the samples the chunk being rendered drops, a
  // step whose kernel lies wholly before which adds only its whole height to
  // the running sums (0: none).
  uint64_t settledBefore_ = 0;
  std::vector<int16_t> pending_;  // rendered by writes, not yet handed out
  bool synthesis_ = true;
  bool samplesKept_ = true;
};

}  // namespace pixitone::host
