// Sound to the audio device, and the clock that paces the machine: the
// device's callback runs the machine itself (through a producer the player
// sets), a block of scanlines about one device buffer long at a time,
// whenever fewer samples wait than it is about to take, so the machine
// follows the device's own clock, neither runs dry nor drifts, and input
// reaches the machine at the next block, a device buffer later at most. A
// frame costs well under a millisecond, so a block fits inside a callback. A ring between the
// producer and the device keeps the device's read position known, which
// the latency measurement needs.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pixitone {

class AudioOutput {
 public:
  static constexpr int kSampleRate = 48000;
  // 3 ms a callback. SDL's disk audio driver sleeps whole milliseconds
  // between buffers: at 128 frames (2 ms) it took 59.7 kHz, faster than
  // real time; at 144 (3 ms, plus its writes) about 45 kHz, a little slower.
  static constexpr int kDeviceBufferFrames = 144;
  // The smallest buffer asked of SDL's dummy driver (see open()).
  static constexpr int kDummyDriverMinFrames = 256;

  // Opens the default device at 48 kHz stereo (SDL converts if the device
  // differs). Returns nullptr and sets error when there is none. Pushes an
  // SDL event of type wakeEvent whenever the waiting samples fall below the
  // target, so the frame loop can sleep until then.
  static std::unique_ptr<AudioOutput> open(uint32_t wakeEvent, int bufferFrames, std::string& error);
  ~AudioOutput();
  // The device starts paused so that a slow first frame is not an underrun.
  void start();
  // Paused, the device plays silence and the producer is not asked; what
  // waits stays for later. (No SDL call: callers may hold a lock the
  // producer takes, and SDL's own pause waits for the callback.)
  void setPaused(bool paused) { paused_.store(paused, std::memory_order_release); }
  // Stops the device; afterwards deliveredFrames() is final.
  void close();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Stereo frames written but not yet taken by the device.
  uint64_t waitingFrames() const;
  bool wantsFrame() const { return waitingFrames() < targetFrames_; }
  // Milliseconds until the waiting samples reach the target at the device rate.
  int millisecondsUntilWanted() const;
  // Interleaved stereo; whatever does not fit in the ring is dropped.
  void push(std::span<const int16_t> interleaved);
  // Lets the callback wake the frame loop again.
  void rearmWake() { wakePending_.store(false, std::memory_order_release); }
  // What a producer did: nothing could run now (the device then plays what
  // waits, or silence), it ran scanlines and pushed their sound, or those
  // ended a frame (the frame loop is woken to draw it).
  enum class Produced { Nothing, Sound, Frame };
  // Runs a block of scanlines and pushes its sound. Called on the device's
  // thread; set before start().
  void setProducer(std::function<Produced()> producer) { producer_ = std::move(producer); }
  // Callbacks that came more than two buffers after the one before, once
  // sound had begun: on a real device the speaker ran dry meanwhile.
  uint64_t lateCallbacks() const { return lateCallbacks_.load(std::memory_order_relaxed); }

  // Stereo frames the device has taken since it opened, silence included:
  // the index of the next sample to leave for the speaker.
  uint64_t deliveredFrames() const { return delivered_.load(std::memory_order_acquire); }
  // Callbacks that found too few samples once sound had begun, and the
  // frames of silence they filled in.
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  uint64_t underrunFrames() const { return underrunFrames_.load(std::memory_order_relaxed); }
  int deviceBufferFrames() const { return deviceBufferFrames_; }
  uint64_t targetFrames() const { return targetFrames_; }
  const std::string& driverName() const { return driver_; }

 private:
  AudioOutput() = default;
  static void SDLCALL callback(void* user, Uint8* stream, int length);
  void fill(int16_t* out, uint64_t frames);

  SDL_AudioDeviceID device_ = 0;
  uint32_t wakeEvent_ = 0;
  int deviceBufferFrames_ = kDeviceBufferFrames;
  uint64_t targetFrames_ = 0;
  std::string driver_;

  std::vector<int16_t> ring_;  // capacity_ stereo frames
  uint64_t capacity_ = 0;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> delivered_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> underrunFrames_{0};
  std::atomic<bool> wakePending_{false};
  std::atomic<bool> paused_{false};
  std::function<Produced()> producer_;
  uint64_t lastCallback_ = 0;  // performance counter, device thread only
  std::atomic<uint64_t> lateCallbacks_{0};
};

}  // namespace pixitone
