#include "psg.h"

#include "register_map.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pixitone::host {

namespace {

constexpr uint32_t kRegisterBytes = Psg::kLastAddress - Psg::kFirstAddress + 1;

// Register offsets within the block.
constexpr uint32_t kChannelStride = 0x10;
constexpr uint32_t kControlOffset = 0x0;   // SOUNDxCNT
constexpr uint32_t kTimerOffset = 0x8;     // SOUNDxTMR
constexpr uint32_t kMasterOffset = 0x100;  // SOUNDCNT

constexpr uint32_t kControlBits = describe(Reg::SOUND0CNT).writeMask;
constexpr uint16_t kMasterBits = static_cast<uint16_t>(describe(Reg::SOUNDCNT).writeMask);
constexpr uint32_t kStartBit = 0x80000000;
constexpr uint16_t kMasterEnable = 0x8000;
constexpr uint32_t kFormatPsg = 3;

constexpr int kFirstToneChannel = 8;
constexpr int kLastToneChannel = 13;

// The mixer's PSG levels: +0x7FFF high, -0x7FFF low.
constexpr int32_t kPsgHigh = 0x7FFF;

// A timer period this short puts even the fundamental (tick rate / 8 /
// period) above 24 kHz: nothing of the square wave but its mean is audible.
constexpr uint32_t kShortestAudiblePeriod = 88;

// Level units: the mixer's 16.8-bit sum times the master factor N (N/128),
// times 8 so that the mean of a duty cycle is an exact integer. The 10-bit
// output range (a 16-bit channel sample) becomes half of 16-bit full scale.
constexpr int kLevelToPcmShift = 8 + 7 + 3 + 1;
constexpr int kOutputShift = kLevelToPcmShift + BandLimitedStep::kFractionBits;

struct ByteMasks {
  std::array<uint8_t, kRegisterBytes> kept{};
  std::array<uint8_t, kRegisterBytes> readable{};
};

// The sound registers' read and write masks, byte by byte, from the
// register map.
constexpr ByteMasks makeByteMasks() {
  ByteMasks masks;
  for (const RegisterDescriptor& reg : kRegisterTable) {
    if (reg.block != Block::Sound) continue;
    for (unsigned b = 0; b < reg.bytes; ++b) {
      masks.kept[reg.address - Psg::kFirstAddress + b] = static_cast<uint8_t>(reg.writeMask >> (8 * b));
      masks.readable[reg.address - Psg::kFirstAddress + b] = static_cast<uint8_t>(reg.readMask >> (8 * b));
    }
  }
  return masks;
}

constexpr ByteMasks kByteMasks = makeByteMasks();

// 0..126 as they are, 127 as 128: the hardware's N/128 factors.
constexpr int64_t factor(uint32_t field) { return field == 127 ? 128 : field; }

bool overlaps(uint32_t offset, unsigned bytes, uint32_t fieldOffset, unsigned fieldBytes) {
  return offset < fieldOffset + fieldBytes && fieldOffset < offset + bytes;
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

// The output samples whose time is before `tick`: those n with
// floor(n * K / 48000) < tick, that is n < ceil(tick * 48000 / K).
uint64_t samplesBefore(uint64_t tick) {
  const uint64_t seconds = tick / Psg::kTicksPerSecond;
  const uint64_t rest = tick % Psg::kTicksPerSecond;
  return seconds * Psg::kSampleRate + (rest * Psg::kSampleRate + Psg::kTicksPerSecond - 1) / Psg::kTicksPerSecond;
}

int16_t toPcm(int64_t integral) {
  const int64_t rounded = (integral + (int64_t{1} << (kOutputShift - 1))) >> kOutputShift;
  return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

}  // namespace

Psg::Psg() { reset(); }

void Psg::reset() {
  registers_.fill(0);
  channels_ = {};
  masterControl_ = 0;
  renderedTick_ = 0;
  nextSample_ = 0;
  ring_ = {};
  integral_ = {};
  writtenFrom_ = UINT64_MAX;
  carriedUntil_ = 0;
  ringUntil_ = 0;
  settledBefore_ = 0;
  pending_.clear();
}

uint64_t Psg::sampleTick(uint64_t sample) {
  // Split so that the product never overflows: floor(n * K / 48000).
  const uint64_t seconds = sample / kSampleRate;
  const uint64_t rest = sample % kSampleRate;
  return seconds * kTicksPerSecond + rest * kTicksPerSecond / kSampleRate;
}

void Psg::checkAccess(uint32_t address, unsigned width) const {
  if (width != 8 && width != 16 && width != 32)
    throw std::invalid_argument("Psg: access width " + std::to_string(width) + " is not 8, 16 or 32 bits");
  const uint32_t aligned = address & ~(width / 8 - 1);
  if (aligned < kFirstAddress || aligned > kLastAddress)
    throw std::invalid_argument("Psg: address " + hex(address) + " is outside the sound registers " +
                                hex(kFirstAddress) + ".." + hex(kLastAddress));
}

uint32_t Psg::load(uint32_t offset, unsigned bytes) const {
  uint32_t value = 0;
  for (unsigned b = 0; b < bytes; ++b) value |= uint32_t{registers_[offset + b]} << (8 * b);
  return value;
}

void Psg::store(uint32_t offset, unsigned bytes, uint32_t value) {
  for (unsigned b = 0; b < bytes; ++b)
    registers_[offset + b] = static_cast<uint8_t>(value >> (8 * b)) & kByteMasks.kept[offset + b];
}

void Psg::writeRegister(uint64_t tick, uint32_t address, unsigned width, uint32_t value) {
  checkAccess(address, width);
  render(tick, pending_);

  const unsigned bytes = width / 8;
  const uint32_t offset = (address & ~(bytes - 1)) - kFirstAddress;
  store(offset, bytes, value);

  for (int index = 0; index < kChannels; ++index) {
    const uint32_t base = index * kChannelStride;
    if (overlaps(offset, bytes, base + kTimerOffset, 2))
      channels_[index].reload = static_cast<uint16_t>(load(base + kTimerOffset, 2));
    if (overlaps(offset, bytes, base + kControlOffset, 4)) writeControl(index, tick, load(base + kControlOffset, 4));
  }
  if (overlaps(offset, bytes, kMasterOffset, 2))
    writeMasterControl(tick, static_cast<uint16_t>(load(kMasterOffset, 2)));
}

uint32_t Psg::readRegister(uint32_t address, unsigned width) const {
  checkAccess(address, width);
  const unsigned bytes = width / 8;
  const uint32_t offset = (address & ~(bytes - 1)) - kFirstAddress;
  uint32_t value = 0;
  for (unsigned b = 0; b < bytes; ++b)
    value |= uint32_t(registers_[offset + b] & kByteMasks.readable[offset + b]) << (8 * b);
  return value;
}

void Psg::renderUntil(uint64_t tick, std::vector<int16_t>& out) {
  if (!synthesis_) return;
  if (tick < renderedTick_)
    throw std::invalid_argument("Psg: render to tick " + std::to_string(tick) + ", before the tick already reached (" +
                                std::to_string(renderedTick_) + ")");
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
  render(tick, out);
}

void Psg::render(uint64_t tick, std::vector<int16_t>& out) {
  if (!synthesis_) return;
  if (tick < renderedTick_)
    throw std::invalid_argument("Psg: register access at tick " + std::to_string(tick) +
                                ", before the tick already reached (" + std::to_string(renderedTick_) + ")");
  // A wild tick would otherwise render (and keep) years of sound.
  if (tick - renderedTick_ > kMaxStepTicks)
    throw std::invalid_argument("Psg: tick " + std::to_string(tick) +
                                " is more than an hour after the tick already reached (" +
                                std::to_string(renderedTick_) + "); render in smaller steps");
  // In chunks, so that the delta ring only ever holds one chunk and a kernel.
  while (renderedTick_ < tick) {
    const uint64_t chunkEnd = std::min(tick, renderedTick_ + kChunkTicks);
    // The samples before chunkEnd are emitted (or dropped) right after the
    // channels reach it.
    settledBefore_ = samplesKept_ ? 0 : samplesBefore(chunkEnd);
    for (int index = kFirstToneChannel; index <= kLastToneChannel; ++index) advanceChannel(index, chunkEnd);
    settledBefore_ = 0;
    renderedTick_ = chunkEnd;
    emitSamplesBefore(chunkEnd, out);
  }
}

// Runs the channel's timer over every overflow before `end`.
void Psg::advanceChannel(int index, uint64_t end) {
  Channel& channel = channels_[index];
  if (!(channel.control & kStartBit)) return;
  while (channel.nextOverflow < end) {
    const uint32_t nextPeriod = 0x10000 - channel.reload;
    if (!channel.waitingFirstStep && channel.period == nextPeriod && !stepsChangeLevel(index)) {
      // Nothing audible changes until `end`: count the steps instead of walking them.
      const uint64_t overflows = (end - 1 - channel.nextOverflow) / channel.period + 1;
      channel.step = static_cast<unsigned>((channel.step + overflows) & 7);
      channel.nextOverflow += overflows * channel.period;
      break;
    }
    const uint64_t tick = channel.nextOverflow;
    if (channel.waitingFirstStep) {
      channel.waitingFirstStep = false;
      channel.step = 0;
    } else {
      channel.step = (channel.step + 1) & 7;
    }
    channel.period = nextPeriod;
    channel.nextOverflow = tick + nextPeriod;
    setOutput(index, tick);
  }
}

// Adds the ring's steps at samples from..to-1 to the running sums and
// clears them.
void Psg::integrate(uint64_t from, uint64_t to, Delta& integral) {
  for (; from < to; ++from) {
    Delta& delta = ring_[from & (kRingSize - 1)];
    integral.left += delta.left;
    integral.right += delta.right;
    delta = {};
  }
}

void Psg::emitSamplesBefore(uint64_t tick, std::vector<int16_t>& out) {
  const uint64_t end = samplesBefore(tick);
  if (end <= nextSample_) return;
  if (!samplesKept_) {
    // Only the running sums, which the samples after the stretch depend on:
    // the ring's steps in the stretch, where the ring may hold any (the sums
    // in registers, as below).
    Delta integral = integral_;
    const uint64_t carried = std::min(end, carriedUntil_);
    integrate(nextSample_, carried, integral);
    integrate(std::max({nextSample_, carried, writtenFrom_}), std::min(end, ringUntil_), integral);
    integral_ = integral;
    nextSample_ = end;
    writtenFrom_ = UINT64_MAX;
    carriedUntil_ = ringUntil_;
    return;
  }
  writtenFrom_ = UINT64_MAX;
  carriedUntil_ = ringUntil_;
  const size_t first = out.size();
  out.resize(first + 2 * (end - nextSample_));  // grows geometrically, like push_back
  int16_t* pcm = out.data() + first;
  // The running sums stay in registers: the ring's stores could otherwise
  // be taken to change them, and each sample would wait for the last.
  Delta integral = integral_;
  uint64_t sample = nextSample_;
#if defined(__SSE2__)
  // Both channels at once, with toPcm's arithmetic: the rounded sum's high
  // 32 bits are its floor over 2^32 exactly, the rest of the shift is a
  // 32-bit one, and the pack saturates to 16 bits as the clamp does.
  static_assert(kOutputShift >= 32 && kOutputShift < 64);
  static_assert(sizeof(Delta) == 16);
  const __m128i half = _mm_set1_epi64x(int64_t{1} << (kOutputShift - 1));
  // The sums run with the rounding half added in once: each sample's
  // rounded sum is then the running value itself.
  __m128i rounded = _mm_add_epi64(_mm_set_epi64x(integral.right, integral.left), half);
  const auto high = [](__m128i earlier, __m128i later) {
    // The high halves of two samples' rounded sums: left, right, left, right.
    return _mm_srai_epi32(
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(earlier), _mm_castsi128_ps(later), _MM_SHUFFLE(3, 1, 3, 1))),
        kOutputShift - 32);
  };
  while (sample < end) {
    // The run of the ring up to its end or the last sample.
    const uint64_t index = sample & (kRingSize - 1);
    const uint64_t count = std::min<uint64_t>(end - sample, kRingSize - index);
    auto* slot = reinterpret_cast<__m128i*>(&ring_[index]);
    uint64_t done = 0;
    // Four samples a turn; the sums' chain takes two additions for them.
    for (; done + 4 <= count; done += 4, slot += 4, pcm += 8) {
      const __m128i delta0 = _mm_loadu_si128(slot);
      const __m128i delta1 = _mm_loadu_si128(slot + 1);
      const __m128i delta2 = _mm_loadu_si128(slot + 2);
      const __m128i delta3 = _mm_loadu_si128(slot + 3);
      _mm_storeu_si128(slot, _mm_setzero_si128());
      _mm_storeu_si128(slot + 1, _mm_setzero_si128());
      _mm_storeu_si128(slot + 2, _mm_setzero_si128());
      _mm_storeu_si128(slot + 3, _mm_setzero_si128());
      const __m128i sum0 = _mm_add_epi64(rounded, delta0);
      const __m128i sum1 = _mm_add_epi64(rounded, _mm_add_epi64(delta0, delta1));
      const __m128i sum2 = _mm_add_epi64(sum1, delta2);
      rounded = _mm_add_epi64(sum1, _mm_add_epi64(delta2, delta3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm), _mm_packs_epi32(high(sum0, sum1), high(sum2, rounded)));
    }
    for (; done < count; ++done, ++slot, pcm += 2) {
      rounded = _mm_add_epi64(rounded, _mm_loadu_si128(slot));
      _mm_storeu_si128(slot, _mm_setzero_si128());
      const __m128i packed = _mm_packs_epi32(high(rounded, rounded), _mm_setzero_si128());
      const auto both = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
      std::memcpy(pcm, &both, sizeof both);
    }
    sample += count;
  }
  const __m128i sums = _mm_sub_epi64(rounded, half);
  integral.left = _mm_cvtsi128_si64(sums);
  integral.right = _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
#endif
  for (; sample < end; ++sample) {
    Delta& delta = ring_[sample & (kRingSize - 1)];
    integral.left += delta.left;
    integral.right += delta.right;
    delta = {};
    *pcm++ = toPcm(integral.left);
    *pcm++ = toPcm(integral.right);
  }
  integral_ = integral;
  nextSample_ = end;
}

void Psg::addStep(uint64_t tick, StereoLevel from, StereoLevel to) {
  // Position of the tick in output samples, exactly: sample + remainder / K.
  const uint64_t seconds = tick / kTicksPerSecond;
  const uint64_t scaled = (tick % kTicksPerSecond) * kSampleRate;
  const uint64_t sample = seconds * kSampleRate + scaled / kTicksPerSecond;
  const uint64_t remainder = scaled % kTicksPerSecond;
  const int phase = static_cast<int>(remainder * BandLimitedStep::kPhases / kTicksPerSecond);

  const int64_t left = to.left - from.left;
  const int64_t right = to.right - from.right;
  const uint64_t first = sample + 1;  // never a sample already handed out
  if (first + BandLimitedStep::kTaps <= settledBefore_) {
    // The whole kernel falls in samples that are dropped: the sums gain the
    // step's height, as its taps (which add up to kUnity) would give them.
    integral_.left += left * BandLimitedStep::kUnity;
    integral_.right += right * BandLimitedStep::kUnity;
    return;
  }
  writtenFrom_ = std::min(writtenFrom_, first);
  ringUntil_ = std::max(ringUntil_, first + BandLimitedStep::kTaps);
  const auto taps = BandLimitedStep::instance().taps(phase);
  for (int k = 0; k < BandLimitedStep::kTaps; ++k) {
    Delta& delta = ring_[(first + k) & (kRingSize - 1)];
    delta.left += left * taps[k];
    delta.right += right * taps[k];
  }
}

void Psg::setOutput(int index, uint64_t tick) {
  if (!synthesis_) return;
  Channel& channel = channels_[index];
  const StereoLevel level = target(index);
  if (level == channel.output) return;
  addStep(tick, channel.output, level);
  channel.output = level;
}

Psg::StereoLevel Psg::target(int index) const {
  const Channel& channel = channels_[index];
  const bool tone =
      index >= kFirstToneChannel && index <= kLastToneChannel && ((channel.control >> 29) & 3) == kFormatPsg;
  if (!tone || !(channel.control & kStartBit) || channel.waitingFirstStep) return {};
  const unsigned duty = (channel.control >> 24) & 7;
  if (duty == 7) return channel.low;
  if (channel.period < kShortestAudiblePeriod) {
    // Levels are multiples of 8, so the mean is exact.
    const int64_t highSteps = duty + 1;
    const int64_t lowSteps = 7 - duty;
    return {(channel.high.left * highSteps + channel.low.left * lowSteps) / 8,
            (channel.high.right * highSteps + channel.low.right * lowSteps) / 8};
  }
  // Steps 0..6-duty are low, the last duty+1 steps high.
  return channel.step >= 7 - duty ? channel.high : channel.low;
}

bool Psg::stepsChangeLevel(int index) const {
  const Channel& channel = channels_[index];
  const unsigned duty = (channel.control >> 24) & 7;
  return ((channel.control >> 29) & 3) == kFormatPsg && duty != 7 && channel.period >= kShortestAudiblePeriod &&
         !(channel.high == channel.low);
}

void Psg::refreshLevels(int index) {
  Channel& channel = channels_[index];
  if (!(masterControl_ & kMasterEnable)) {
    channel.high = channel.low = {};
    return;
  }
  static constexpr int kDividerShift[4] = {0, 1, 2, 4};
  const int64_t volume = factor(channel.control & 0x7F);
  const int divider = kDividerShift[(channel.control >> 8) & 3];
  const int64_t pan = factor((channel.control >> 16) & 0x7F);
  const int64_t master = factor(masterControl_ & 0x7F);
  auto level = [&](int32_t sample) {
    const int64_t divided = (int64_t{sample} * 16) >> divider;  // 16.4 bits
    // Volume and panning add 7 fraction bits each; the mixer keeps 8 of the 18.
    const int64_t left = (divided * volume * (128 - pan)) >> 10;
    const int64_t right = (divided * volume * pan) >> 10;
    return StereoLevel{left * master * 8, right * master * 8};
  };
  channel.high = level(kPsgHigh);
  channel.low = level(-kPsgHigh);
}

void Psg::writeControl(int index, uint64_t tick, uint32_t value) {
  Channel& channel = channels_[index];
  const bool wasStarted = channel.control & kStartBit;
  channel.control = value & kControlBits;
  if (!wasStarted && (channel.control & kStartBit)) {
    // The timer starts from its reload value; the first duty step follows
    // its first overflow.
    channel.waitingFirstStep = true;
    channel.step = 0;
    channel.period = 0x10000 - channel.reload;
    channel.nextOverflow = tick + channel.period;
  }
  refreshLevels(index);
  setOutput(index, tick);
}

void Psg::writeMasterControl(uint64_t tick, uint16_t value) {
  masterControl_ = value & kMasterBits;
  for (int index = 0; index < kChannels; ++index) {
    refreshLevels(index);
    setOutput(index, tick);
  }
}

}  // namespace pixitone::host
