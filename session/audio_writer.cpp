#include "audio_writer.h"

#include <signal.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "flac_encoder.h"
#include "machine.h"
#include "printable_text.h"
#include "wav_writer.h"

namespace pixitone {

const char* audioFormatName(AudioFormat format) {
  switch (format) {
    case AudioFormat::Wav:
      return "wav";
    case AudioFormat::Flac:
      return "flac";
    case AudioFormat::Ogg:
      return "ogg";
  }
  return "wav";
}

const char* audioFormatExtension(AudioFormat format) {
  switch (format) {
    case AudioFormat::Wav:
      return ".wav";
    case AudioFormat::Flac:
      return ".flac";
    case AudioFormat::Ogg:
      return ".ogg";
  }
  return ".wav";
}

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
  return text;
}

}  // namespace

std::optional<AudioFormat> audioFormatFromName(const std::string& name) {
  std::string word = lowered(name);
  if (word == "wav") return AudioFormat::Wav;
  if (word == "flac") return AudioFormat::Flac;
  if (word == "ogg") return AudioFormat::Ogg;
  return std::nullopt;
}

std::optional<AudioFormat> audioFormatOfPath(const std::string& path) {
  std::string ending = lowered(std::filesystem::path(path).extension().string());
  if (ending == ".wav") return AudioFormat::Wav;
  if (ending == ".flac") return AudioFormat::Flac;
  if (ending == ".ogg" || ending == ".oga") return AudioFormat::Ogg;
  return std::nullopt;
}

class AudioStream::Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void append(const int16_t* samples, std::size_t count) = 0;
  virtual void end() = 0;
};

namespace {

// FLAC frames are independent: chunks of 16 blocks (1.4 s) are encoded on
// two threads of their own while the machine runs on, and written here, in
// order, by the machine's thread. At most kInFlight chunks wait, so memory
// stays flat.
class FlacStreamEncoder final : public AudioStream::Encoder {
 public:
  static constexpr std::size_t kChunkFrames = 16 * kFlacBlockFrames;
  static constexpr int kWorkers = 2;
  static constexpr uint64_t kInFlight = 4;

  FlacStreamEncoder(OutputFile& file, int sampleRate) : flac_(file, sampleRate) {
    // Signals are for the machine's thread, which stops the run.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    for (int worker = 0; worker < kWorkers; worker++) workers_.emplace_back([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~FlacStreamEncoder() override { stop(); }

  void append(const int16_t* samples, std::size_t count) override {
    pending_.insert(pending_.end(), samples, samples + count);
    if (pending_.size() >= 2 * kChunkFrames) {
      std::vector<int16_t> rest(pending_.begin() + 2 * kChunkFrames, pending_.end());
      pending_.resize(2 * kChunkFrames);
      submit(std::move(pending_));
      pending_ = std::move(rest);
    }
  }

  void end() override {
    if (!pending_.empty()) submit(std::move(pending_));
    pending_ = {};
    writeReady(true);
    stop();
    flac_.end();
  }

 private:
  struct Job {
    uint64_t sequence;
    uint64_t firstBlock;
    std::vector<int16_t> samples;
  };

  void submit(std::vector<int16_t> samples) {
    uint64_t frames = samples.size() / 2;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({submitted_++, nextBlock_, std::move(samples)});
    }
    nextBlock_ += (frames + kFlacBlockFrames - 1) / kFlacBlockFrames;
    work_.notify_one();
    writeReady(false);
  }

  // Writes the chunks that are ready, in order; waits while too many are
  // in flight, or (all) until every one is written.
  void writeReady(bool all) {
    for (;;) {
      FlacChunk chunk;
      {
        std::unique_lock lock(mutex_);
        if (written_ == submitted_) return;
        bool wait = all || submitted_ - written_ > kInFlight;
        if (!wait && !done_.contains(written_)) return;
        finished_.wait(lock, [&] { return done_.contains(written_) || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        chunk = std::move(done_.at(written_));
        done_.erase(written_);
        written_++;
      }
      flac_.write(chunk);
    }
  }

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !jobs_.empty() || closing_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        FlacChunk chunk =
            encodeFlacChunk(job.samples.data(), job.samples.size() / 2, job.firstBlock, flac_.sampleRate());
        std::lock_guard lock(mutex_);
        done_.emplace(job.sequence, std::move(chunk));
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
      }
      finished_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      jobs_.clear();
    }
    work_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  FlacEncoder flac_;
  std::vector<int16_t> pending_;
  uint64_t nextBlock_ = 0;
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<Job> jobs_;
  std::map<uint64_t, FlacChunk> done_;
  uint64_t submitted_ = 0, written_ = 0;
  std::exception_ptr failure_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

class WavEncoder final : public AudioStream::Encoder {
 public:
  WavEncoder(OutputFile& file, int sampleRate) : wav_(file, sampleRate) {}
  void append(const int16_t* samples, std::size_t count) override { wav_.append(samples, count); }
  void end() override { wav_.writeSizes(); }

 private:
  WavStream wav_;
};

// Ogg Vorbis, by libsndfile, which writes through these callbacks into the
// output file. It is C
// code: nothing may be thrown through it, so a failure of the file is kept
// and thrown again once libsndfile has returned.
class SndfileEncoder final : public AudioStream::Encoder {
 public:
  SndfileEncoder(OutputFile& file, AudioFormat format, int sampleRate) : file_(file), format_(format) {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* self) { return static_cast<sf_count_t>(static_cast<SndfileEncoder*>(self)->length()); };
    io.seek = [](sf_count_t offset, int whence, void* self) {
      return static_cast<SndfileEncoder*>(self)->seek(offset, whence);
    };
    io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.write = [](const void* data, sf_count_t count, void* self) {
      return static_cast<SndfileEncoder*>(self)->write(data, count);
    };
    io.tell = [](void* self) { return static_cast<sf_count_t>(static_cast<SndfileEncoder*>(self)->position_); };
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    sndfile_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (sndfile_ == nullptr) fail(sf_strerror(nullptr));
    double quality = 0.4;  // Vorbis quality 4 of 10 (about 128 kbit/s for stereo at 48 kHz)
    sf_command(sndfile_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  }

  ~SndfileEncoder() override {
    if (sndfile_ != nullptr) sf_close(sndfile_);  // the unfinished file is dropped by its owner
  }

  void append(const int16_t* samples, std::size_t count) override {
    sf_count_t written = sf_write_short(sndfile_, samples, static_cast<sf_count_t>(count));
    rethrow();
    if (written != static_cast<sf_count_t>(count)) fail(sf_strerror(sndfile_));
  }

  void end() override {
    SNDFILE* sndfile = sndfile_;
    sndfile_ = nullptr;
    int error = sf_close(sndfile);
    rethrow();
    if (error != 0) fail(sf_error_number(error));
  }

 private:
  uint64_t length() const { return file_.size(); }

  sf_count_t seek(sf_count_t offset, int whence) {
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<sf_count_t>(position_) : length();
    sf_count_t target = base + offset;
    if (target < 0 || target > static_cast<sf_count_t>(length())) return -1;
    // A pipe goes only forwards: the encoder then leaves its header as it
    // was first written.
    if (!file_.seekable() && static_cast<uint64_t>(target) != position_) return -1;
    position_ = static_cast<uint64_t>(target);
    return target;
  }

  sf_count_t write(const void* data, sf_count_t count) {
    if (failure_) return 0;
    try {
      const char* bytes = static_cast<const char*>(data);
      auto size = static_cast<uint64_t>(count);
      if (position_ < length()) {
        // Rewriting what is there (a header's sizes).
        uint64_t inside = std::min(size, length() - position_);
        file_.writeAt(position_, bytes, inside);
        position_ += inside;
        bytes += inside;
        size -= inside;
      }
      if (size > 0) {
        file_.write(bytes, size);
        position_ += size;
      }
    } catch (...) {
      failure_ = std::current_exception();
      return 0;
    }
    return count;
  }

  void rethrow() {
    if (failure_) {
      std::exception_ptr failure = failure_;
      failure_ = nullptr;
      std::rethrow_exception(failure);
    }
  }

  [[noreturn]] void fail(const char* why) {
    throw RunError(std::string("cannot write ") + file_.path() + ": " + audioFormatName(format_) + " encoder: " + why);
  }

  OutputFile& file_;
  AudioFormat format_;
  SNDFILE* sndfile_ = nullptr;
  uint64_t position_ = 0;
  std::exception_ptr failure_;
};

// Encoding takes about as long as the machine takes to make the sound, so a
// file is encoded on a thread of its own while the machine runs on. The
// samples go over in blocks of a second, at most kQueued blocks ahead of
// the encoder, so memory stays flat. A pipe is encoded in line instead: a
// reader that stops reading must not leave a thread blocked in a write
// that a signal cannot end.
class ThreadedEncoder final : public AudioStream::Encoder {
 public:
  static constexpr std::size_t kBlockSamples = 2 * 48000;
  static constexpr std::size_t kQueued = 4;

  explicit ThreadedEncoder(std::unique_ptr<AudioStream::Encoder> inner) : inner_(std::move(inner)) {
    // Signals are for the machine's thread, which stops the run.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    worker_ = std::thread([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pending_.reserve(kBlockSamples);
  }

  ~ThreadedEncoder() override { stop(); }

  void append(const int16_t* samples, std::size_t count) override {
    pending_.insert(pending_.end(), samples, samples + count);
    if (pending_.size() >= kBlockSamples) hand(false);
  }

  void end() override {
    hand(true);
    stop();
    if (failure_) std::rethrow_exception(failure_);
    inner_->end();
  }

 private:
  // Gives the pending samples to the encoder; rethrows its failure.
  void hand(bool last) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kQueued || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    if (!pending_.empty()) queue_.push_back(std::move(pending_));
    pending_ = {};
    if (!last) pending_.reserve(kBlockSamples);
    work_.notify_one();
  }

  void stop() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    work_.notify_one();
    worker_.join();
  }

  void work() {
    for (;;) {
      std::vector<int16_t> block;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        block = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      if (failed()) continue;
      try {
        inner_->append(block.data(), block.size());
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        room_.notify_one();
      }
    }
  }

  bool failed() {
    std::lock_guard lock(mutex_);
    return failure_ != nullptr;
  }

  std::unique_ptr<AudioStream::Encoder> inner_;
  std::vector<int16_t> pending_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::vector<int16_t>> queue_;
  std::exception_ptr failure_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace

AudioStream::AudioStream(OutputFile& file, AudioFormat format, int sampleRate) : format_(format), file_(file) {
  if (sampleRate <= 0) {
    throw RunError("cannot write " + printablePath(file.path()) + ": sample rate " + std::to_string(sampleRate) +
                   " is not positive");
  }
  if (format == AudioFormat::Wav) {
    encoder_ = std::make_unique<WavEncoder>(file, sampleRate);
  } else {
    std::unique_ptr<Encoder> encoder;
    if (format == AudioFormat::Flac) {
      encoder_ = std::make_unique<FlacStreamEncoder>(file, sampleRate);
      return;
    }
    encoder = std::make_unique<SndfileEncoder>(file, format, sampleRate);
    if (file.seekable()) {
      encoder_ = std::make_unique<ThreadedEncoder>(std::move(encoder));
    } else {
      encoder_ = std::move(encoder);
    }
  }
}

AudioStream::~AudioStream() = default;

AudioFormat audioFormatFor(const std::string& path, std::optional<AudioFormat> format) {
  if (format) return *format;
  if (auto named = audioFormatOfPath(path)) return *named;
  throw UsageError("--audio " + printablePath(path) +
                   ": the name does not say which format to write; end it in .wav, .flac or .ogg, or give "
                   "--audio-format");
}

namespace {

class AudioRunOutput final : public RunOutput {
 public:
  AudioRunOutput(std::string path, AudioFormat format, uint32_t from)
      : path_(std::move(path)), format_(format), from_(from) {}
  std::string option() const override { return "--audio"; }
  std::string path() const override { return path_; }
  bool needsSound() const override { return true; }
  void check(uint32_t framesWritten) const override {
    if (format_ == AudioFormat::Wav && framesWritten > maxWavFrames()) {
      throw UsageError("--audio " + printablePath(path_) + " can hold at most " + std::to_string(maxWavFrames()) +
                       " frames of sound (a WAV file's sizes are 32-bit); this run writes " +
                       std::to_string(framesWritten) + " (write FLAC, or use --from or --frames to write less)");
    }
  }
  void open() override {
    file_ = std::make_unique<OutputFile>(path_);
    stream_ = std::make_unique<AudioStream>(*file_, format_, host::Psg::kSampleRate);
  }
  void frame(uint32_t frame, std::span<const int16_t> sound, const std::vector<FifoPair>&,
             const PixitoneInstrumentState&) override {
    if (frame >= from_) stream_->append(sound.data(), sound.size());
  }
  void finish() override { stream_->finish(); }

 private:
  std::string path_;
  AudioFormat format_;
  uint32_t from_;
  // Destroyed encoder first: its last pages go to the file before an
  // unfinished file is dropped.
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<AudioStream> stream_;
};

}  // namespace

std::shared_ptr<RunOutput> audioRunOutput(const std::string& path, std::optional<AudioFormat> format, uint32_t from) {
  return std::make_shared<AudioRunOutput>(path, audioFormatFor(path, format), from);
}

void writeTakeAs(const Take& take, const std::string& scriptPath, const std::string& soundPath,
                 const std::vector<TakeFile>& with) {
  AudioFormat format = audioFormatOfPath(soundPath).value_or(AudioFormat::Wav);
  auto writeSound = [format](OutputFile& file, const std::vector<int16_t>& samples) {
    AudioStream stream(file, format, host::Psg::kSampleRate);
    stream.append(samples);
    stream.end();
  };
  writeTake(take, scriptPath, soundPath, with, writeSound, format == AudioFormat::Wav ? "--wav" : "--audio");
}

void AudioStream::append(const int16_t* interleavedStereo, std::size_t count) {
  if (ended_) throw RunError("cannot write " + file_.path() + ": the sound has ended");
  if (count % 2 != 0) {
    throw RunError("cannot write " + file_.path() + ": " + std::to_string(count) +
                   " samples are not whole stereo frames");
  }
  if (count > 0) encoder_->append(interleavedStereo, count);
}

void AudioStream::end() {
  if (ended_) return;
  ended_ = true;
  encoder_->end();
}

void AudioStream::finish() {
  end();
  file_.commit();
}

}  // namespace pixitone
