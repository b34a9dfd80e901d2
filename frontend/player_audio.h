// Sound to the audio device, and the clock that paces the frames: the
// player runs a frame whenever the samples waiting for the device fall
// below a small target, so the machine follows the device's own clock and
// neither runs dry nor drifts. A lock-free ring between the frame loop and
// the device callback keeps the device's read position known, which the
// latency measurement needs.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pixitone {

class AudioOutput {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kDeviceBufferFrames = 128;  // 2.7 ms a callback

  // Opens the default device at 48 kHz stereo (SDL converts if the device
  // differs). Returns nullptr and sets error when there is none. Pushes an
  // SDL event of type wakeEvent whenever the waiting samples fall below the
  // target, so the frame loop can sleep until then.
  static std::unique_ptr<AudioOutput> open(uint32_t wakeEvent, int bufferFrames, std::string& error);
  ~AudioOutput();
  // The device starts paused so that a slow first frame is not an underrun.
  void start();
  // A paused device takes nothing and plays silence.
  void setPaused(bool paused);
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
};

}  // namespace pixitone
