/*
 * Checks the sound of the Psg class by writing its registers at chosen ticks, rendering to
 * interleaved stereo samples and measuring the result. A test usually switches the master on,
 * starts a channel through its timer and control registers, renders up to a later tick and splits
 * out one side. Expected positions come from edgeSample, which turns ticks into output samples,
 * and expected pitches from the timer reload value. Many comparisons are exact, so two ways of
 * reaching the same sound must agree sample for sample. Writes carry their own tick and must not
 * lie before the tick already rendered.
 */
#include "psg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "audio_analysis.h"
#include "wav_reader.h"
#include "wav_writer.h"

namespace pixitone::host {
namespace {

using test::channelOf;
using test::decibels;
using test::fundamentalFrequency;
using test::highFraction;
using test::rms;
using test::toneAmplitude;

constexpr uint64_t kTicks = Psg::kTicksPerSecond;
// Equals 263 * 1065; the tests below use 1065 ticks as the length of one scanline.
constexpr uint64_t kFrameTicks = 280095;
constexpr uint32_t kSoundControl = 0x04000500;
// Bit 15 is the master enable and the low seven bits are the master volume, here 100.
constexpr uint32_t kMasterOn100 = 0x8064;
constexpr int kLatency = Psg::kLatencySamples;
constexpr double kPi = std::numbers::pi;

// Each channel owns 16 bytes, with its control word at offset 0 and its timer at offset 8: channel
// 8 has them at 0x04000480 and 0x04000488.
constexpr uint32_t controlAddress(int channel) { return 0x04000400 + 16 * channel; }
constexpr uint32_t timerAddress(int channel) { return 0x04000408 + 16 * channel; }

// The fields of a channel's control word. The defaults pack to 0xE3400064: start and format 3 give
// 0xE0, less the duty, which makes it 0xE3, then pan 0x40, divider 0 and volume 0x64. Nothing is
// masked, so a field must stay within its range; a format of 4 would set the start bit, for
// example.
struct Tone {
  unsigned duty = 3;
  unsigned volume = 100;
  unsigned pan = 64;
  unsigned divider = 0;
  unsigned format = 3;
  bool start = true;
  uint32_t control() const {
    return (start ? 0x80000000u : 0) | format << 29 | duty << 24 | pan << 16 | divider << 8 | volume;
  }
};

// The timer value the sound processor's program writes for a tone of `hz`.
constexpr uint16_t reloadFor(int hz) { return static_cast<uint16_t>(65536 - 2097152 / hz); }
// The timer counts up from the reload value to 65536, so reload 65535 gives the shortest period, 1
// tick, and reload 0 the longest. 65536 itself needs more than 16 bits, hence the wider return
// type.
constexpr uint32_t periodOf(uint16_t reload) { return 65536 - reload; }
// One cycle of the wave is eight duty steps of one timer period each. Reload 57501 gives 8035
// ticks a step and 16756991 / 64280 = 260.687 Hz.
constexpr double frequencyOf(uint16_t reload) { return double(kTicks) / (8.0 * periodOf(reload)); }

// Output position (in samples) of the midpoint of a level change at `tick`.
double edgeSample(uint64_t tick) { return double(tick) * Psg::kSampleRate / double(kTicks) + kLatency; }

// What the program does per tone: control word first, then the timer.
void play(Psg& psg, uint64_t tick, int channel, uint16_t reload, const Tone& tone = {}) {
  psg.writeRegister(tick, controlAddress(channel), 32, tone.control());
  psg.writeRegister(tick, timerAddress(channel), 16, reload);
}

// Timer first, so that the start bit loads this reload value.
void start(Psg& psg, uint64_t tick, int channel, uint16_t reload, const Tone& tone = {}) {
  psg.writeRegister(tick, timerAddress(channel), 16, reload);
  psg.writeRegister(tick, controlAddress(channel), 32, tone.control());
}

// Renders from wherever the Psg stands, so on one that was rendered before it returns only the
// samples since then.
std::vector<int16_t> renderTo(Psg& psg, uint64_t tick) {
  std::vector<int16_t> out;
  psg.renderUntil(tick, out);
  return out;
}

std::vector<double> left(const std::vector<int16_t>& samples) { return channelOf(samples, 2, 0); }
std::vector<double> right(const std::vector<int16_t>& samples) { return channelOf(samples, 2, 1); }

// The span does not own its samples, so `signal` has to be a named vector that outlives it. The
// range must lie inside the signal, because subspan does not check it.
std::span<const double> window(const std::vector<double>& signal, size_t first, size_t length) {
  return std::span<const double>(signal).subspan(first, length);
}

// Time (in samples) at which the signal first crosses `level` at or after
// sample `from`, interpolated linearly: within a tenth of a sample of the
// true crossing of a band-limited step.
double crossing(const std::vector<double>& signal, size_t from, double level) {
  // Starting at 1 keeps n - 1 in range. The pair before `from` is looked at too, so a result can
  // lie up to one sample ahead of it.
  for (size_t n = std::max<size_t>(from, 1); n < signal.size(); ++n) {
    const double a = signal[n - 1] - level;
    const double b = signal[n] - level;
    // A value exactly at the level counts as above it. With a = -1000 and b = 3000 the crossing
    // lies 1000 / 4000 = 0.25 samples after n - 1.
    if ((a < 0) != (b < 0)) return double(n - 1) + a / (a - b);
  }
  // No crossing found. Real positions are positive, so the EXPECT_NEAR of the caller then fails.
  return -1.0;
}

Psg poweredOn() {
  Psg psg;
  psg.writeRegister(0, kSoundControl, 16, kMasterOn100);
  return psg;
}

TEST(BandLimitedStep, EveryPhaseSettlesExactlyWithItsMidpointInPlace) {
  const auto& table = BandLimitedStep::instance();
  for (int phase = 0; phase < BandLimitedStep::kPhases; ++phase) {
    const auto taps = table.taps(phase);
    int64_t cumulative = 0;
    std::vector<int64_t> step;
    for (const int32_t tap : taps) step.push_back(cumulative += tap);
    // The sum has to be exact: any remainder would stay in the output level after each edge, and
    // later tests compare settled levels with ==.
    EXPECT_EQ(cumulative, BandLimitedStep::kUnity) << phase;
    // Tap k lies k + 1 - kLatency - (phase + 0.5) / kPhases samples after the
    // edge: below half height up to tap kLatency - 1, above it from kLatency on.
    EXPECT_LT(step[BandLimitedStep::kLatency - 1], BandLimitedStep::kUnity / 2) << phase;
    EXPECT_GT(step[BandLimitedStep::kLatency], BandLimitedStep::kUnity / 2) << phase;
    // A step of 10000, the usual height in these tests, thus begins with a change of less than one
    // unit.
    EXPECT_LT(std::abs(step[0]), BandLimitedStep::kUnity / 10000) << phase;
    if (phase > 0) {
      // A later edge means a lower value at the same tap.
      const auto earlier = table.taps(phase - 1);
      // The 64-bit start value makes accumulate add in 64 bits rather than in the 32 bits of a
      // tap.
      EXPECT_LT(step[BandLimitedStep::kLatency - 1],
                std::accumulate(earlier.begin(), earlier.begin() + BandLimitedStep::kLatency, int64_t{0}))
          << phase;
    }
  }
}

TEST(Psg, SampleTimesFollowTheTickClock) {
  Psg psg;
  EXPECT_TRUE(renderTo(psg, 0).empty());
  // The end tick is exclusive and each sample time gives two values, left and right. That is why
  // one second below yields 48000 samples and not 48001: sample 48000 lies exactly at kTicks.
  EXPECT_EQ(renderTo(psg, 1).size(), 2u);  // sample 0 lies at tick 0
  Psg frame;
  EXPECT_EQ(renderTo(frame, kFrameTicks).size(), 2u * 803);  // 802.32 sample times
  Psg second;
  EXPECT_EQ(renderTo(second, kTicks).size(), 2u * 48000);
  EXPECT_EQ(Psg::sampleTick(48000), kTicks);
  EXPECT_EQ(Psg::sampleTick(1), 349u);  // 16756991 / 48000 = 349.1
  // After a year the sample number times kTicks is about 2.5e19, more than 64 bits hold, so a
  // plain multiply and divide would give a wrong tick here.
  EXPECT_EQ(Psg::sampleTick(48000ull * 3600 * 24 * 365 + 1), kTicks * 3600 * 24 * 365 + 349);
}

TEST(Psg, MeasuredFrequencyMatchesTheTimer) {
  for (const int hz : {130, 261, 293, 440, 523, 1000, 4186}) {
    const uint16_t reload = reloadFor(hz);
    Psg psg = poweredOn();
    start(psg, 1234, 8, reload);
    // The 1.2 seconds make 57600 samples, enough for a window of one second after the first tenth
    // is skipped.
    const auto signal = left(renderTo(psg, kTicks * 12 / 10));
    const double measured = fundamentalFrequency(window(signal, 4800, 48000), Psg::kSampleRate);
    // The reference is the timer's frequency, not `hz`, since the reload is a whole number. For
    // 4186 the period is 500 ticks, which gives 4189.2 Hz, far outside the tolerance around 4186.
    EXPECT_NEAR(measured, frequencyOf(reload), frequencyOf(reload) * 1e-5) << hz << " Hz, reload " << reload;
  }
  EXPECT_EQ(reloadFor(261), 57501);
  EXPECT_NEAR(frequencyOf(57501), 260.687, 1e-3);
}

TEST(Psg, DutyCodesGiveTheirHighFraction) {
  for (unsigned duty = 0; duty < 7; ++duty) {
    Psg psg = poweredOn();
    start(psg, 0, 9, reloadFor(261), {.duty = duty});
    const auto signal = left(renderTo(psg, kTicks * 12 / 10));
    // 261 whole periods from the second tenth of a second on.
    const size_t length = size_t(std::lround(261 * Psg::kSampleRate / frequencyOf(reloadFor(261))));
    EXPECT_NEAR(highFraction(window(signal, 4800, length)), (duty + 1) / 8.0, 2e-3) << "duty " << duty;
    const auto [low, high] = std::minmax_element(signal.begin() + 4800, signal.end());
    // +/-5000, and at most the band-limited step's 9% overshoot of its 10000 height.
    EXPECT_GE(*high, 5000) << "duty " << duty;
    EXPECT_LE(*high, 5950) << "duty " << duty;
    EXPECT_LE(*low, -5000) << "duty " << duty;
    EXPECT_GE(*low, -5950) << "duty " << duty;
  }
}

TEST(Psg, DutySevenStaysLow) {
  Psg psg = poweredOn();
  start(psg, 0, 10, reloadFor(440), {.duty = 7});
  const auto signal = left(renderTo(psg, kTicks / 4));
  // Silent for the first timer period, then low for good.
  const size_t settled = size_t(edgeSample(periodOf(reloadFor(440)))) + BandLimitedStep::kTaps;
  EXPECT_EQ(signal[0], 0);
  for (size_t n = settled; n < signal.size(); ++n) ASSERT_EQ(signal[n], -5000) << n;
}

TEST(Psg, SilentSetups) {
  struct Case {
    const char* name;
    int channel;
    Tone tone;
    uint16_t master;
  };
  // Each case departs from a sounding setup in one respect. The output must be exactly zero, so a
  // constant level left behind would fail as well as a tone.
  const Case cases[] = {
      {"volume 0", 8, {.volume = 0}, kMasterOn100},
      {"master disabled", 8, {}, 0x0064},
      {"master volume 0", 8, {}, 0x8000},
      {"start bit clear", 8, {.start = false}, kMasterOn100},
      {"PCM format", 8, {.format = 1}, kMasterOn100},
      {"square wave on a PCM-only channel", 3, {}, kMasterOn100},
      {"noise channel (not synthesised)", 14, {}, kMasterOn100},
  };
  for (const Case& c : cases) {
    Psg psg;
    psg.writeRegister(0, kSoundControl, 16, c.master);
    start(psg, 100, c.channel, reloadFor(440), c.tone);
    const auto samples = renderTo(psg, kTicks / 5);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; })) << c.name;
  }
}

TEST(Psg, MasterEnableSilencesAndRestores) {
  Psg psg = poweredOn();
  start(psg, 0, 8, reloadFor(440));
  psg.writeRegister(kTicks / 10, kSoundControl, 16, 0x0064);
  // No start bit is written again: the channel has to come back through the master enable alone.
  psg.writeRegister(kTicks / 5, kSoundControl, 16, kMasterOn100);
  const auto signal = left(renderTo(psg, kTicks * 3 / 10));
  // The window opens 17 samples after the middle of the switch-off step and spans 4700 samples, so
  // it closes before the master comes back on at sample 9600.
  const auto between = window(signal, size_t(edgeSample(kTicks / 10)) + 17, 4700);
  EXPECT_TRUE(std::all_of(between.begin(), between.end(), [](double s) { return s == 0; }));
  EXPECT_NEAR(rms(window(signal, 10200, 4000)), 5000, 100);
}

TEST(Psg, StopSilencesAndClearsBusy) {
  Psg psg = poweredOn();
  start(psg, 0, 13, reloadFor(330));
  EXPECT_EQ(psg.readRegister(controlAddress(13), 32) >> 31, 1u);
  const uint64_t stop = kTicks / 10 + 4321;
  psg.writeRegister(stop, controlAddress(13), 32, Tone{.start = false}.control());
  // Nothing has been rendered yet, so the busy bit has to follow the write itself and not wait for
  // the render to reach the stop tick.
  EXPECT_EQ(psg.readRegister(controlAddress(13), 32) >> 31, 0u);
  const auto signal = left(renderTo(psg, kTicks / 5));
  // edgeSample marks the middle of the last step, so the second half of the kernel still has to
  // pass before the output is exactly zero.
  const size_t settled = size_t(edgeSample(stop)) + kLatency + 1;
  EXPECT_GT(rms(window(signal, 1000, 3000)), 4900);
  EXPECT_TRUE(std::all_of(signal.begin() + settled, signal.end(), [](double x) { return x == 0; }));
}

TEST(Psg, ToneSurvivesAWavFile) {
  Psg psg = poweredOn();
  start(psg, 0, 8, reloadFor(440), {.duty = 1, .pan = 100});
  const auto samples = renderTo(psg, kTicks * 12 / 10);
  const std::string path = ::testing::TempDir() + "pixitone-psg-tone.wav";
  std::string error;
  ASSERT_TRUE(writeWav(path, samples, Psg::kSampleRate, &error)) << error;
  std::vector<int16_t> back;
  int rate = 0;
  int channels = 0;
  ASSERT_TRUE(readWav(path, back, rate, channels, &error)) << error;
  std::remove(path.c_str());
  ASSERT_EQ(rate, Psg::kSampleRate);
  ASSERT_EQ(channels, 2);
  // Pan 100 puts most of the level on the right, 100 / 64 against 28 / 64 of the centre level, so
  // the right side is the one measured.
  const auto r = channelOf(back, channels, 1);
  EXPECT_NEAR(fundamentalFrequency(window(r, 4800, 48000), rate), frequencyOf(reloadFor(440)), 0.01);
  // The window is not a whole number of periods, but one partial cycle among some 439 moves the
  // fraction by far less than the tolerance.
  EXPECT_NEAR(highFraction(window(r, 4800, 48000)), 0.25, 2e-3);
}

TEST(Psg, Panning) {
  struct Case {
    unsigned pan;
    double leftShare;  // of the centre level, doubled: (128 - N) / 64
    double rightShare;
  };
  // Pan 127 counts as 128. The plain formula would leave 1 / 64 of the centre level on the left,
  // about 78, where exact silence is expected.
  for (const Case c : {Case{0, 2.0, 0.0}, Case{127, 0.0, 2.0}, Case{64, 1.0, 1.0}, Case{32, 1.5, 0.5}}) {
    Psg psg = poweredOn();
    start(psg, 0, 11, reloadFor(523), {.pan = c.pan});
    const auto samples = renderTo(psg, kTicks / 2);
    const auto l = left(samples);
    const auto r = right(samples);
    // The band-limited edges take about half a percent off a square wave's RMS.
    EXPECT_NEAR(rms(window(l, 2400, 19200)), 5000 * c.leftShare, 5000 * c.leftShare * 0.007 + 1) << "pan " << c.pan;
    EXPECT_NEAR(rms(window(r, 2400, 19200)), 5000 * c.rightShare, 5000 * c.rightShare * 0.007 + 1) << "pan " << c.pan;
    auto silent = [](const std::vector<double>& x) {
      return std::all_of(x.begin(), x.end(), [](double s) { return s == 0; });
    };
    if (c.pan == 64) {
      EXPECT_EQ(l, r);
    }
    // Compared both ways: the far side must be exactly zero at the two extremes and must carry
    // sound at the other positions.
    EXPECT_EQ(silent(r), c.pan == 0) << "pan " << c.pan;
    EXPECT_EQ(silent(l), c.pan == 127) << "pan " << c.pan;
  }
}

TEST(Psg, VolumeAndDivider) {
  struct Case {
    unsigned volume;
    unsigned divider;
    double level;  // 32767 * N/128 / divider * 64/128 * 100/128 / 2
  };
  // Volume 127 counts as 128, which gives 6399.8 where 126 gives 6299.8. Divider codes 0 to 3
  // divide by 1, 2, 4 and 16, so code 3 takes 4999.8 down to 312.5.
  const Case cases[] = {
      {127, 0, 6399.8}, {126, 0, 6299.8}, {100, 0, 4999.8}, {64, 0, 3199.9},
      {100, 1, 2499.9}, {100, 2, 1249.9}, {100, 3, 312.5},  {1, 0, 50.0},
  };
  for (const Case& c : cases) {
    Psg psg = poweredOn();
    start(psg, 0, 12, reloadFor(330), {.duty = 3, .volume = c.volume, .divider = c.divider});
    const auto signal = left(renderTo(psg, kTicks / 2));
    EXPECT_NEAR(rms(window(signal, 2400, 19200)), c.level, c.level * 0.006 + 0.5)
        << "volume " << c.volume << " divider " << c.divider;
  }
}

TEST(Psg, RewritingTheSameControlWordKeepsThePhase) {
  // What the program does every frame for a held note: control word, then timer.
  const uint16_t reload = reloadFor(293);
  Psg once = poweredOn();
  play(once, 5000, 8, reload);
  Psg everyFrame = poweredOn();
  for (int frame = 0; frame < 40; ++frame) {
    const uint64_t tick = 5000 + frame * kFrameTicks + (frame * 7919) % 1065;  // wandering scanline
    play(everyFrame, tick, 8, reload);
  }
  const uint64_t end = 5000 + 41 * kFrameTicks;
  // The start bit is already 1 at every later write, so no 0 to 1 change happens and the rewritten
  // timer value is the same; even one restart would shift the wave and break the equality.
  EXPECT_EQ(renderTo(once, end), renderTo(everyFrame, end));
}

TEST(Psg, StartBitZeroToOneRestartsThePhase) {
  const uint16_t reload = reloadFor(392);
  const uint64_t restart = 3 * kFrameTicks + 123457;  // not a whole number of periods
  // The period is 5349 ticks, a cycle 42792, and the restart falls 22318 ticks into one. At a
  // whole number of cycles the restarted tone would be in phase with the uninterrupted one and the
  // last check would mean little.
  ASSERT_NE(restart % (8 * periodOf(reload)), 0u);
  struct Case {
    const char* name;
    unsigned width;  // of the writes that stop and start the channel
  };
  for (const Case c : {Case{"word writes", 32}, Case{"byte writes to the top byte", 8}}) {
    Psg restarted = poweredOn();
    start(restarted, 0, 8, reload);
    if (c.width == 32) {
      // Stop and start share one tick, so the two writes must be applied in order, and the 0 must
      // register although no time passes before the 1. The timer is not rewritten, so the reload
      // has to outlive the stop.
      restarted.writeRegister(restart, controlAddress(8), 32, Tone{.start = false}.control());
      restarted.writeRegister(restart, controlAddress(8), 32, Tone{}.control());
    } else {
      // The top byte holds the start, format and duty bits: 0x63 stops the channel and 0xE3 starts
      // it, while volume and pan keep their values.
      restarted.writeRegister(restart, controlAddress(8) + 3, 8, Tone{.start = false}.control() >> 24);
      restarted.writeRegister(restart, controlAddress(8) + 3, 8, Tone{}.control() >> 24);
    }
    Psg fresh = poweredOn();
    start(fresh, restart, 8, reload);
    Psg uninterrupted = poweredOn();
    start(uninterrupted, 0, 8, reload);

    const uint64_t end = restart + kTicks / 2;
    const auto a = renderTo(restarted, end);
    const auto b = renderTo(fresh, end);
    const auto c2 = renderTo(uninterrupted, end);
    // Once the old tone's last step has passed the kernel, the restarted
    // channel is sample for sample a channel started at that tick.
    const size_t settled = 2 * (size_t(edgeSample(restart)) + kLatency + 1);
    EXPECT_TRUE(std::equal(a.begin() + settled, a.end(), b.begin() + settled)) << c.name;
    EXPECT_FALSE(std::equal(a.begin() + settled, a.end(), c2.begin() + settled)) << c.name;
  }
}

TEST(Psg, StartsOneTimerPeriodLateAtTheLowStep) {
  // Level changes of a duty-3 tone started at tick s: silent until s + P,
  // low for four steps, then high for four.
  const uint16_t reload = reloadFor(261);
  const uint64_t s = 2 * kFrameTicks + 777;
  const uint64_t p = periodOf(reload);
  Psg psg = poweredOn();
  start(psg, s, 8, reload);
  const auto signal = left(renderTo(psg, s + 20 * p));
  const size_t before = size_t(edgeSample(s)) - kLatency;
  EXPECT_TRUE(std::all_of(signal.begin(), signal.begin() + size_t(edgeSample(s + p)) - kLatency,
                          [](double x) { return x == 0; }));
  // The first step goes from 0 to -5000, so its midpoint is -2500. The later steps run between
  // -5000 and 5000 and cross at 0.
  EXPECT_NEAR(crossing(signal, before, -2500), edgeSample(s + p), 0.1);
  // Each search begins two steps before the expected edge, past the edge before it. Overflow 1
  // starts the low half, overflow 5 the high half and overflow 9 the next low half.
  EXPECT_NEAR(crossing(signal, size_t(edgeSample(s + 3 * p)), 0), edgeSample(s + 5 * p), 0.1);
  EXPECT_NEAR(crossing(signal, size_t(edgeSample(s + 7 * p)), 0), edgeSample(s + 9 * p), 0.1);
}

TEST(Psg, WriteTakesEffectAtItsSample) {
  // A silent channel made loud at a tick in the middle of a frame, in the
  // middle of a low half-period, with the tick at several sub-sample offsets.
  const uint16_t reload = reloadFor(261);
  const uint64_t p = periodOf(reload);
  for (const uint64_t offset : {0u, 1u, 117u, 250u, 348u}) {
    // Overflow 323 lies 40 whole cycles after overflow 3, the middle of the low half. Two more low
    // steps follow, about 46 samples, which leaves the step room to settle at -5000. The largest
    // offset, 348, is just short of one sample of 349.1 ticks.
    const uint64_t tick = 3 * p + 8 * 40 * p + offset;  // mid-frame (frame 9)
    Psg psg = poweredOn();
    start(psg, 0, 8, reload, {.volume = 0});
    // The start bit stays set, so only the volume changes and the phase runs on from tick 0.
    psg.writeRegister(tick, controlAddress(8), 32, Tone{}.control());
    const auto signal = left(renderTo(psg, tick + kTicks / 100));
    const double e = double(tick) * Psg::kSampleRate / double(kTicks);
    // The first sample strictly after the tick. Samples at or before it must still be zero, since
    // the delay of the output puts the whole kernel after the write.
    const size_t firstTouched = size_t(std::floor(e)) + 1;
    EXPECT_TRUE(std::all_of(signal.begin(), signal.begin() + firstTouched, [](double x) { return x == 0; }));
    EXPECT_NEAR(crossing(signal, firstTouched, -2500), edgeSample(tick), 0.1) << "offset " << offset;
    EXPECT_EQ(signal[firstTouched + BandLimitedStep::kTaps], -5000);
  }
}

TEST(Psg, TimerChangeWaitsForTheNextOverflow) {
  const uint16_t slow = reloadFor(261);
  const uint16_t fast = reloadFor(659);
  const uint64_t p1 = periodOf(slow);
  const uint64_t p2 = periodOf(fast);
  // Overflow j of a channel started at tick 0 comes at j * p1.
  auto render = [&](uint64_t changeAt) {
    Psg psg = poweredOn();
    start(psg, 0, 9, slow);
    psg.writeRegister(changeAt, timerAddress(9), 16, fast);
    return renderTo(psg, kTicks / 2);
  };
  const auto midStep = render(5 * p1 + p1 / 2);
  EXPECT_EQ(midStep, render(5 * p1 + 1));  // any time after overflow 5 ...
  EXPECT_EQ(midStep, render(6 * p1));      // ... up to overflow 6 itself
  EXPECT_NE(midStep, render(6 * p1 + 1));  // after it, overflow 7 is the first with the new value

  // Steps from overflow 6 on last p2: step 8 (low again) begins at 6 p1 + 3 p2.
  const auto signal = left(midStep);
  // Overflow 5 starts the high half, so the search begins ten samples after that edge to skip its
  // own zero crossing.
  EXPECT_NEAR(crossing(signal, size_t(edgeSample(5 * p1)) + 10, 0), edgeSample(6 * p1 + 3 * p2), 0.1);
  const double measured = fundamentalFrequency(window(signal, 4800, 19200), Psg::kSampleRate);
  EXPECT_NEAR(measured, frequencyOf(fast), frequencyOf(fast) * 1e-4);
}

TEST(Psg, AliasesStayFarBelowTheTone) {
  const uint16_t reload = reloadFor(2000);
  const double f = frequencyOf(reload);  // 1998.7 Hz
  for (const unsigned duty : {0u, 3u}) {
    Psg psg = poweredOn();
    start(psg, 0, 8, reload, {.duty = duty});
    const auto signal = left(renderTo(psg, kTicks * 11 / 10));
    const auto second = window(signal, 4800, 48000);
    const double fundamental = toneAmplitude(second, Psg::kSampleRate, f);
    // Guards the ratios below, which would say nothing if measured against a tone that is hardly
    // there.
    ASSERT_GT(fundamental, 1000);
    // Harmonics above the output's Nyquist frequency fold back between the
    // audible harmonics; a naive square wave would put the 13th at -22 dB.
    double worst = -400;
    for (int k = 12; k * f < 400000; ++k) {
      // Folds the harmonic to its distance from the nearest multiple of 48000. The 15th, at 29980
      // Hz, lands at 18020 Hz, some 31 Hz from the true 9th harmonic at 17988 Hz.
      const double folded = std::abs(k * f - 48000 * std::round(k * f / 48000));
      const double nearestHarmonic = std::abs(folded - f * std::round(folded / f));
      // Within 20 Hz of a true harmonic the measurement would pick up that harmonic instead of the
      // alias. Frequencies near zero and above 20 kHz are left out as well.
      if (folded > 20000 || folded < 20 || nearestHarmonic < 20) continue;
      worst = std::max(worst, decibels(toneAmplitude(second, Psg::kSampleRate, folded), fundamental));
    }
    EXPECT_LT(worst, -70) << "duty " << duty;
    RecordProperty("worst_alias_db_duty" + std::to_string(duty), std::to_string(worst));
    // The audible harmonics themselves are kept.
    EXPECT_NEAR(decibels(toneAmplitude(second, Psg::kSampleRate, 3 * f), fundamental),
                duty == 3 ? decibels(1, 3) : decibels(std::sin(3 * kPi / 8), 3 * std::sin(kPi / 8)), 0.2);
  }
}

TEST(Psg, FourChannelsAtVolume100DoNotClip) {
  for (const unsigned duty : {0u, 3u, 6u}) {
    Psg psg = poweredOn();
    int channel = 8;
    for (const int hz : {261, 330, 392, 523}) play(psg, 0, channel++, reloadFor(hz), {.duty = duty});
    const auto samples = renderTo(psg, 2 * kTicks);
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    // Four channels of 5000 add up to 20000 at most, plus the overshoot at the edges. The lower
    // bound shows that the peaks do meet within the two seconds.
    EXPECT_LT(std::max(-int(*low), int(*high)), 30000) << "duty " << duty;
    EXPECT_GT(std::max(-int(*low), int(*high)), 19000) << "duty " << duty;
  }
}

TEST(Psg, ChannelsInPhaseAtFullVolumeSaturateAtTheSampleLimits) {
  Psg psg;
  psg.writeRegister(0, kSoundControl, 16, 0x807F);  // master volume 127
  // With the same start tick and reload the six waves line up. Each swings more than 8100 either
  // way, so their sum passes 48000 and must be held at the limits.
  for (int channel = 8; channel < 14; ++channel) play(psg, 0, channel, reloadFor(220), {.volume = 127});
  const auto samples = renderTo(psg, kTicks / 4);
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  EXPECT_EQ(*high, 32767);
  EXPECT_EQ(*low, -32768);
  // Saturated, not wrapped: the left channel crosses zero about twice per
  // cycle of the tone (the start and the edges' ringing add a few); a sum
  // that wrapped would cross again at every overflow.
  int crossings = 0;
  // A step of 2 stays on the left side, and starting at 2 gives each sample a predecessor. A
  // quarter second holds 55 cycles, so about 110 crossings are expected, between the bounds of 106
  // and 165.
  for (size_t n = 2; n < samples.size(); n += 2) crossings += (samples[n] < 0) != (samples[n - 2] < 0);
  EXPECT_LT(crossings, 3 * 220 / 4);
  EXPECT_GE(crossings, 2 * 220 / 4 - 4);
  const auto limits =
      std::count_if(samples.begin(), samples.end(), [](int16_t v) { return v == 32767 || v == -32768; });
  EXPECT_GT(limits, static_cast<long>(samples.size() / 4));
}

// A short performance: four channels, notes and silences, duty and timer
// changes at scattered ticks.
// beforeRender: called before each renderUntil with the tick it renders to.
void perform(Psg& psg, std::vector<int16_t>& out, uint64_t renderStep,
             const std::function<void(Psg&, uint64_t)>& beforeRender = {}) {
  auto render = [&](uint64_t tick) {
    // The hook is optional, and calling an empty std::function would throw.
    if (beforeRender) beforeRender(psg, tick);
    psg.renderUntil(tick, out);
  };
  psg.writeRegister(100, kSoundControl, 16, kMasterOn100);
  uint64_t rendered = 0;
  for (int frame = 0; frame < 60; ++frame) {
    const uint64_t base = frame * kFrameTicks + 80 * 1065;
    for (int channel = 8; channel < 12; ++channel) {
      const int hz = 130 + 97 * channel + 31 * ((frame * (channel - 5)) % 7);
      const bool sounding = (frame + channel) % 5 != 0;
      const Tone tone{.duty = unsigned(frame / 7 + channel) & 7, .volume = sounding ? 100u : 0u};
      // The offsets within a frame stay below 104511 ticks, less than a frame, and grow with the
      // channel, so the writes come in rising tick order.
      const uint64_t tick = base + channel * 1301 + (frame * 331) % 5000;
      while (rendered + renderStep < tick) render(rendered += renderStep);
      play(psg, tick, channel, reloadFor(hz), tone);
    }
  }
  render(61 * kFrameTicks);
}

TEST(Psg, DeterministicAndIndependentOfRenderCalls) {
  std::vector<int16_t> first;
  std::vector<int16_t> second;
  std::vector<int16_t> fine;
  Psg a;
  perform(a, first, kFrameTicks);
  Psg b;
  perform(b, second, kFrameTicks);
  Psg c;
  perform(c, fine, 997);  // about three samples per call
  // 61 frames reach sample time 48941.85, so samples 0 to 48941 are due, 48942 in all. Samples
  // lost or doubled where two render calls meet would change the count.
  ASSERT_EQ(first.size(), 2 * (size_t(double(61 * kFrameTicks) * 48000 / double(kTicks)) + 1));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, fine);
  EXPECT_GT(rms(left(first)), 1000);

  Psg d;
  d.writeRegister(0, kSoundControl, 16, 0x8000 | 127);
  start(d, 0, 13, reloadFor(777), {.duty = 5});
  std::vector<int16_t> junk;
  d.renderUntil(kTicks, junk);
  // reset must also take the clock back: perform writes at tick 100, which would be refused after
  // a full second has been rendered.
  d.reset();
  std::vector<int16_t> afterReset;
  perform(d, afterReset, kFrameTicks);
  EXPECT_EQ(first, afterReset);
}

// Stretches whose samples are dropped (a replay nobody hears), in render
// calls of any length: the sound after the last of them is sample for sample
// that of a render that kept everything.
TEST(Psg, DroppedSamplesLeaveTheSoundAfterThemExact) {
  struct Case {
    const char* name;
    uint64_t renderStep;
    // Asked once per render call with its end tick, so the samples of one call are kept or dropped
    // together.
    std::function<bool(uint64_t tick)> kept;  // for the render up to tick
  };
  const Case cases[] = {
      {"the first half dropped, a frame a call", kFrameTicks, [](uint64_t tick) { return tick > 30 * kFrameTicks; }},
      {"bursts, a few samples a call", 997,
       [](uint64_t tick) { return tick > 45 * kFrameTicks || (tick / 100000) % 3 == 0; }},
      {"bursts, calls of several chunks", 400000,
       [](uint64_t tick) { return tick > 40 * kFrameTicks || (tick / 700000) % 2 == 1; }},
  };
  std::vector<int16_t> heard;
  Psg reference;
  perform(reference, heard, kFrameTicks);
  for (const Case& c : cases) {
    std::vector<int16_t> out;
    size_t lastKept = 0;
    bool wasKept = true;
    Psg psg;
    perform(psg, out, c.renderStep, [&](Psg& sound, uint64_t tick) {
      const bool kept = c.kept(tick);
      sound.setSamplesKept(kept);
      // Runs before the render, so the current size is the index at which the newly kept stretch
      // will begin.
      if (kept && !wasKept) lastKept = out.size();
      wasKept = kept;
    });
    ASSERT_LT(out.size(), heard.size()) << c.name;
    // Both renders end at the same tick, so the last kept stretch is lined up with the reference
    // from the end.
    const size_t tail = out.size() - lastKept;
    ASSERT_GT(tail, 2u * 12000) << c.name;  // a quarter of a second at least
    EXPECT_TRUE(std::equal(out.begin() + lastKept, out.end(), heard.end() - tail)) << c.name;
    EXPECT_GT(rms(left(std::vector<int16_t>(out.begin() + lastKept, out.end()))), 1000) << c.name;
  }
}

TEST(Psg, TonesAboveNyquistGiveTheirMeanLevel) {
  struct Case {
    uint16_t reload;
    unsigned duty;
    int expected;  // (duty + 1 - (7 - duty)) / 8 of 5000
  };
  // The periods are 1, 41 and 87 ticks. The last gives 24076 Hz, just above half the sample rate,
  // while 88 ticks would already be an audible-range 23803 Hz.
  for (const Case c : {Case{65535, 3, 0}, Case{65535 - 40, 0, -3750}, Case{65536 - 87, 5, 2500}}) {
    Psg psg = poweredOn();
    start(psg, 0, 8, c.reload, {.duty = c.duty});
    const auto signal = left(renderTo(psg, kTicks / 10));
    for (size_t n = 64; n < signal.size(); ++n) ASSERT_EQ(signal[n], c.expected) << c.reload << " at " << n;
  }
  // Switching between an audible period and a very short one at overflows.
  Psg psg = poweredOn();
  start(psg, 0, 8, reloadFor(1000), {.duty = 0});
  psg.writeRegister(kTicks / 10, timerAddress(8), 16, 65535);
  psg.writeRegister(kTicks / 5, timerAddress(8), 16, reloadFor(1000));
  const auto signal = left(renderTo(psg, kTicks * 3 / 10));
  // Sample 7200 lies at 0.15 seconds, midway through the stretch with the 1-tick period, where
  // duty 0 has the mean (1 - 7) / 8 * 5000.
  EXPECT_EQ(signal[7200], -3750);
  EXPECT_NEAR(fundamentalFrequency(window(signal, 10560, 3840), Psg::kSampleRate), frequencyOf(reloadFor(1000)), 1);
}

TEST(Psg, RegisterReadBack) {
  struct Case {
    const char* name;
    uint32_t address;
    unsigned width;
    uint32_t written;
    uint32_t read;
  };
  // Bits that are not kept read as 0. For channel 0 the second byte 0x56 passes the mask 0x83 as
  // 0x02, and the other three bytes come back unchanged.
  const Case cases[] = {
      {"SOUNDxCNT keeps its documented bits", controlAddress(8), 32, 0xFFFFFFFF, 0xFF7F837F},
      {"SOUNDxCNT of a PCM channel", controlAddress(0), 32, 0x12345678, 0x12340278},
      {"SOUNDxSAD is write-only", controlAddress(8) + 4, 32, 0x02001000, 0},
      {"SOUNDxTMR is write-only", timerAddress(8), 16, 57501, 0},
      {"SOUNDxLEN is write-only", controlAddress(15) + 12, 32, 0x1234, 0},
      {"SOUNDCNT", kSoundControl, 16, 0xFFFF, 0xBF7F},
      {"SOUNDCNT by word, upper half unused", kSoundControl, 32, 0xFFFFFFFF, 0xBF7F},
      {"SOUNDBIAS", 0x04000504, 16, 0xFFFF, 0x03FF},
      {"SNDCAP1CNT", 0x04000509, 8, 0xFF, 0x8F},
      {"SNDCAP0DAD", 0x04000510, 32, 0xFFFFFFFF, 0x07FFFFFC},
      {"SNDCAP1LEN is write-only", 0x0400051C, 16, 0xFFFF, 0},
      {"halfword at an odd address goes to the even one", controlAddress(9) + 1, 16, 0xABCD, 0x834D},
  };
  for (const Case& c : cases) {
    Psg psg;
    psg.writeRegister(10, c.address, c.width, c.written);
    EXPECT_EQ(psg.readRegister(c.address, c.width), c.read) << c.name;
  }

  Psg psg;
  psg.writeRegister(0, controlAddress(10), 8, 0x64);
  psg.writeRegister(0, controlAddress(10) + 2, 8, 0x40);
  psg.writeRegister(0, controlAddress(10) + 3, 8, 0xE3);
  // Byte 1 was not written and still reads 0, so byte writes must leave their neighbours alone.
  EXPECT_EQ(psg.readRegister(controlAddress(10), 32), 0xE3400064u);
  EXPECT_EQ(psg.readRegister(controlAddress(10) + 2, 16), 0xE340u);
  EXPECT_EQ(psg.readRegister(controlAddress(10) + 3, 8), 0xE3u);
  // A halfword read at an odd address also falls back to the even one and returns bytes 0 and 1.
  EXPECT_EQ(psg.readRegister(controlAddress(10) + 1, 16), 0x0064u);
  psg.reset();
  EXPECT_EQ(psg.readRegister(controlAddress(10), 32), 0u);
}

TEST(Psg, ByteWritesSoundLikeWordWrites) {
  const uint16_t reload = reloadFor(440);
  const uint32_t control = Tone{.duty = 2, .volume = 90, .pan = 40}.control();
  Psg words = poweredOn();
  start(words, 1000, 8, reload, {.duty = 2, .volume = 90, .pan = 40});
  Psg bytes = poweredOn();
  bytes.writeRegister(1000, timerAddress(8), 8, reload & 0xFF);
  bytes.writeRegister(1000, timerAddress(8) + 1, 8, reload >> 8);
  // The bytes go from low to high, so the one with the start bit comes last, when reload, volume
  // and pan are already in place. The shifted value keeps higher bits, of which only the low eight
  // may count.
  for (uint32_t b = 0; b < 4; ++b) bytes.writeRegister(1000, controlAddress(8) + b, 8, control >> (8 * b));
  EXPECT_EQ(renderTo(words, kTicks / 4), renderTo(bytes, kTicks / 4));
}

TEST(Psg, BadAccessesAreRejected) {
  Psg psg = poweredOn();
  EXPECT_THROW(psg.writeRegister(10, controlAddress(8), 12, 0), std::invalid_argument);
  // The accepted range ends just below this address and begins at 0x04000400, one above the
  // address in the next check.
  EXPECT_THROW(psg.writeRegister(10, 0x04000520, 8, 0), std::invalid_argument);
  EXPECT_THROW(psg.writeRegister(10, 0x040003FF, 8, 0), std::invalid_argument);
  EXPECT_THROW((void)psg.readRegister(0x04000600, 32), std::invalid_argument);
  EXPECT_THROW((void)psg.readRegister(controlAddress(8), 0), std::invalid_argument);
  std::vector<int16_t> out;
  psg.renderUntil(5000, out);
  EXPECT_THROW(psg.writeRegister(4999, controlAddress(8), 32, 0), std::invalid_argument);
  EXPECT_THROW(psg.renderUntil(4000, out), std::invalid_argument);
  // Rendering more than an hour ahead in one call is refused.
  EXPECT_THROW(psg.renderUntil(5000 + kTicks * 3601, out), std::invalid_argument);
  EXPECT_THROW(psg.writeRegister(~uint64_t{0}, kSoundControl, 16, 0), std::invalid_argument);
  try {
    psg.writeRegister(6000, 0x04000520, 16, 0);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("0x04000520"), std::string::npos) << error.what();
  }
  // Still usable after the rejected accesses.
  start(psg, 6000, 8, reloadFor(440));
  psg.renderUntil(kTicks / 4, out);
  EXPECT_GT(rms(left(out)), 3000);
}

}  // namespace
}  // namespace pixitone::host
