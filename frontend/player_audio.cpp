#include "player_audio.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pixitone {

std::unique_ptr<AudioOutput> AudioOutput::open(uint32_t wakeEvent, int bufferFrames, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<AudioOutput> output(new AudioOutput());
  output->wakeEvent_ = wakeEvent;
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  int frames = bufferFrames > 0 ? bufferFrames : kDeviceBufferFrames;
  // SDL's dummy driver (no sound card: tests, servers) sleeps for a device
  // buffer rounded up to a power of two after every callback, in whole
  // milliseconds: any other size runs slow (144 frames: 28,000 a second),
  // and 128 or fewer fast (128: 64,000). From 256 frames up, a power of two
  // runs within 5 % of real time; nobody hears it, so the size costs nothing.
  if (const char* driver = SDL_GetCurrentAudioDriver(); driver != nullptr && std::strcmp(driver, "dummy") == 0) {
    frames = static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::max(frames, kDummyDriverMinFrames))));
  }
  wanted.samples = static_cast<Uint16>(frames);
  wanted.callback = &AudioOutput::callback;
  wanted.userdata = output.get();
  SDL_AudioSpec obtained{};
  // The buffer's size may not change. Allowed to, SDL 2.26 rounds it up to
  // a power of two for drivers that want one, and under the dummy driver its
  // audio thread then clears the rounded size in a buffer allocated for the
  // size asked (1,024 bytes into 576 at 144 frames: a heap overrun). Held to
  // it, SDL hands the callback exactly the frames asked for, whatever the
  // driver's own buffer, and bridges the two itself.
  output->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (output->device_ == 0) {
    error = SDL_GetError();
    return nullptr;  // the destructor quits the subsystem
  }
  output->deviceBufferFrames_ = obtained.samples;
  // Two device buffers, for a frame loop that runs the machine itself (no
  // producer): it may answer a callback up to a whole buffer late before
  // the device finds the ring short.
  output->targetFrames_ = static_cast<uint64_t>(obtained.samples) * 2;
  output->capacity_ = 16384;
  output->ring_.assign(output->capacity_ * 2, 0);
  const char* driver = SDL_GetCurrentAudioDriver();
  output->driver_ = driver ? driver : "?";
  return output;
}

void AudioOutput::start() { SDL_PauseAudioDevice(device_, 0); }

void AudioOutput::close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

AudioOutput::~AudioOutput() {
  close();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint64_t AudioOutput::waitingFrames() const {
  return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
}

int AudioOutput::millisecondsUntilWanted() const {
  uint64_t waiting = waitingFrames();
  if (waiting < targetFrames_) return 0;
  return static_cast<int>((waiting - targetFrames_) * 1000 / kSampleRate) + 1;
}

void AudioOutput::push(std::span<const int16_t> interleaved) {
  uint64_t frames = interleaved.size() / 2;
  uint64_t written = written_.load(std::memory_order_relaxed);
  uint64_t free = capacity_ - (written - read_.load(std::memory_order_acquire));
  frames = std::min(frames, free);
  for (uint64_t i = 0; i < frames; i++) {
    uint64_t slot = (written + i) % capacity_;
    ring_[slot * 2] = interleaved[i * 2];
    ring_[slot * 2 + 1] = interleaved[i * 2 + 1];
  }
  written_.store(written + frames, std::memory_order_release);
}

void AudioOutput::fill(int16_t* out, uint64_t frames) {
  uint64_t now = SDL_GetPerformanceCounter();
  uint64_t late = SDL_GetPerformanceFrequency() * 2 * static_cast<uint64_t>(deviceBufferFrames_) / kSampleRate;
  if (lastCallback_ != 0 && written_.load(std::memory_order_relaxed) > 0 && now - lastCallback_ > late) {
    lateCallbacks_.fetch_add(1, std::memory_order_relaxed);
  }
  lastCallback_ = now;
  if (paused_.load(std::memory_order_acquire)) {
    std::memset(out, 0, frames * 2 * sizeof(int16_t));
    delivered_.fetch_add(frames, std::memory_order_release);
    return;
  }
  // Scanlines run here, on the device's clock, until this buffer is covered.
  bool produced = false;
  for (int i = 0; producer_ && i < 32 && waitingFrames() < frames; i++) {
    Produced what = producer_();
    if (what == Produced::Nothing) break;
    produced = produced || what == Produced::Frame;
  }
  uint64_t read = read_.load(std::memory_order_relaxed);
  uint64_t written = written_.load(std::memory_order_acquire);
  uint64_t available = std::min(frames, written - read);
  for (uint64_t i = 0; i < available; i++) {
    uint64_t slot = (read + i) % capacity_;
    out[i * 2] = ring_[slot * 2];
    out[i * 2 + 1] = ring_[slot * 2 + 1];
  }
  std::memset(out + available * 2, 0, (frames - available) * 2 * sizeof(int16_t));
  read_.store(read + available, std::memory_order_release);
  // Silence before the first frame is start-up, not an underrun.
  if (available < frames && written > 0) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
    underrunFrames_.fetch_add(frames - available, std::memory_order_relaxed);
  }
  delivered_.fetch_add(frames, std::memory_order_release);
  // The frame loop draws what ran, or runs frames itself without a producer.
  bool wake = produced || (!producer_ && written - (read + available) < targetFrames_);
  if (wake && !wakePending_.exchange(true, std::memory_order_acq_rel)) {
    SDL_Event event{};
    event.type = wakeEvent_;
    SDL_PushEvent(&event);
  }
}

void SDLCALL AudioOutput::callback(void* user, Uint8* stream, int length) {
  static_cast<AudioOutput*>(user)->fill(reinterpret_cast<int16_t*>(stream), static_cast<uint64_t>(length) / 4);
}

}  // namespace pixitone
