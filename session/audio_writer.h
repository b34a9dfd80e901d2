// Sound files in the format their name asks for: .wav (16-bit PCM,
// wav_writer.h), .flac (lossless, 16-bit, flac_encoder.h) or .ogg/.oga
// (Vorbis, by libsndfile). Every format streams into an OutputFile, so the
// file appears complete or not at all, and memory stays flat however long
// the run. FLAC is encoded on two threads of its own and Vorbis into a file
// on one, while the machine runs on.
//
// A pipe or a device is written as it goes. WAV then carries the largest
// sizes (see wav_writer.h); a FLAC stream keeps its header as first written,
// with the length left unknown (0), as decoders allow for a stream; Ogg
// Vorbis never looks back, so it is the same either way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output_file.h"
#include "runner.h"
#include "session.h"

namespace pixitone {

enum class AudioFormat { Wav, Flac, Ogg };

// "wav", "flac", "ogg".
const char* audioFormatName(AudioFormat format);
// The file name ending: ".wav", ".flac", ".ogg".
const char* audioFormatExtension(AudioFormat format);
// From a name ("wav", "flac", "ogg", any case); nothing for another.
std::optional<AudioFormat> audioFormatFromName(const std::string& name);
// From a path's ending (.wav, .flac, .ogg or .oga, any case); nothing for
// another ending or none (/dev/stdout).
std::optional<AudioFormat> audioFormatOfPath(const std::string& path);

class AudioStream {
 public:
  // Writes the format's header to the file; throws RunError.
  AudioStream(OutputFile& file, AudioFormat format, int sampleRate);
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Interleaved stereo 16-bit samples; throws RunError when they are not
  // whole stereo frames, the format's limit is passed, or the file fails.
  void append(const int16_t* interleavedStereo, std::size_t count);
  void append(const std::vector<int16_t>& interleavedStereo) {
    append(interleavedStereo.data(), interleavedStereo.size());
  }
  // Ends the encoding (sizes, last pages) and leaves the commit to the
  // file's owner.
  void end();
  // Ends the encoding and commits the file.
  void finish();
  AudioFormat format() const { return format_; }

  class Encoder;

 private:
  AudioFormat format_;
  OutputFile& file_;
  std::unique_ptr<Encoder> encoder_;
  bool ended_ = false;
};

// The format --audio writes to path: `format` when given, else the name's
// ending; throws UsageError when neither says.
AudioFormat audioFormatFor(const std::string& path, std::optional<AudioFormat> format);

// A run's --audio output: the sound of frames `from` on, in the format
// audioFormatFor gives; throws UsageError for a path that names none.
std::shared_ptr<RunOutput> audioRunOutput(const std::string& path, std::optional<AudioFormat> format, uint32_t from);

// writeTake with the sound in the format its name ends in (WAV for an
// ending that names none).
void writeTakeAs(const Take& take, const std::string& scriptPath, const std::string& soundPath,
                 const std::vector<TakeFile>& with = {});

}  // namespace pixitone
