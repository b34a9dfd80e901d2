// 16-bit PCM WAV files. The headless runner streams the sound into a
// WavStream frame by frame, so memory stays flat however long the run;
// writeWav writes samples held in memory. Tests read files back with readWav
// (tests/support/wav_reader.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"

namespace pixitone {

// The most sample bytes a WAV file can describe (its sizes are 32-bit).
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

// Stereo 16-bit samples appended to an output file. The header's sizes are
// written by finish(); an output that cannot be rewritten in place (a pipe,
// a device) gets the largest sizes instead, as streamed WAV files do.
class WavStream {
 public:
  WavStream(OutputFile& file, int sampleRate);
  // Throws RunError when the samples are not whole stereo frames or would
  // pass the format's 4 GiB limit.
  void append(const int16_t* interleavedStereo, std::size_t count);
  void append(const std::vector<int16_t>& interleavedStereo) {
    append(interleavedStereo.data(), interleavedStereo.size());
  }
  // Writes the sizes and commits the file.
  void finish();
  // Writes the sizes and leaves the commit to the file's owner.
  void writeSizes();
  uint64_t dataBytes() const { return dataBytes_; }

 private:
  OutputFile& file_;
  uint64_t dataBytes_ = 0;
  std::vector<uint8_t> bytes_;
};

// Writes interleaved stereo 16-bit samples. Returns false and sets *error
// (if given) when the samples are not whole stereo frames, the rate is not
// positive, or the file cannot be written (the path is then left as it was).
bool writeWav(const std::string& path, const std::vector<int16_t>& interleavedStereo, int sampleRate,
              std::string* error);

}  // namespace pixitone
