// A FLAC encoder made for this machine's sound: 16-bit stereo, blocks of
// 4096 frames, each channel of a block stored as one constant (silence) or
// as the residual of the fixed predictor of order 0, 1 or 2 that is
// smallest, Rice coded in 16 partitions. The square waves the channels make
// are flat between their edges, so this keeps most of what a general
// encoder gains at a fraction of its time. The stream's header (its length
// and sizes) is rewritten when the file can be rewritten; to a pipe it
// says "length unknown". The checksum of the samples is left unset (zero),
// as the format allows.
#pragma once

#include <cstdint>
#include <vector>

#include "output_file.h"

namespace pixitone {

constexpr int kFlacBlockFrames = 4096;

// Blocks encoded apart from the stream, on any thread: FLAC frames
// numbered from firstBlock, ready to be written in their place.
struct FlacChunk {
  std::vector<uint8_t> bytes;
  uint64_t frames = 0;  // stereo frames
  uint64_t blocks = 0;
  uint32_t minFrameBytes = 0xFFFFFF, maxFrameBytes = 0;
};
// Interleaved stereo samples: whole blocks, but for the stream's last.
FlacChunk encodeFlacChunk(const int16_t* interleaved, std::size_t frames, uint64_t firstBlock, int sampleRate);

class FlacEncoder {
 public:
  static constexpr int kBlockFrames = kFlacBlockFrames;

  // Writes the stream's header; throws RunError.
  FlacEncoder(OutputFile& file, int sampleRate);
  // Interleaved stereo samples (whole frames), encoded here.
  void append(const int16_t* interleaved, std::size_t count);
  // Or chunks encoded elsewhere, in order (not both ways in one stream).
  void write(const FlacChunk& chunk);
  // The last block, then the header's figures.
  void end();
  int sampleRate() const { return sampleRate_; }

 private:
  OutputFile& file_;
  int sampleRate_;
  std::vector<int16_t> pending_;  // up to a block of interleaved samples
  uint64_t frames_ = 0;           // stereo frames written
  uint64_t blocks_ = 0;
  uint32_t minFrameBytes_ = 0xFFFFFF, maxFrameBytes_ = 0;
};

}  // namespace pixitone
