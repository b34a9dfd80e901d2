/*
 * Turns interleaved 16-bit stereo into a FLAC stream. append gathers samples into whole blocks,
 * encodeFlacChunk makes frames of them, and write stores the bytes and adds up the totals; end
 * encodes what is left and, where the file can seek, rewrites the stream header with those totals.
 * encodeFlacChunk keeps nothing between calls, so chunks can be encoded apart as long as each is
 * given its first block number and they are written in order. Every chunk but the last must hold
 * whole blocks, because a frame's number gives its position in the stream.
 */
#include "flac_encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "printable_text.h"
#include "run_error.h"

namespace pixitone {

namespace {

constexpr int kPartitionOrder = 4;  // 16 partitions of 256 samples in a whole block
// The value 15 in the 4-bit parameter field is FLAC's escape for residuals stored without Rice
// coding, so 14 is the largest usable parameter.
constexpr int kMaxRiceParameter = 14;

// CRC-8 (polynomial 0x07) of frame headers and CRC-16 (0x8005) of whole
// frames, most significant bit first, from zero. crc16[k][x] is the CRC of
// byte x followed by k zero bytes, so that eight bytes are taken at once
// (the CRC of a sum of messages is the sum of their CRCs).
struct CrcTables {
  std::array<uint8_t, 256> crc8{};
  std::array<std::array<uint16_t, 256>, 8> crc16{};
  CrcTables() {
    for (int byte = 0; byte < 256; byte++) {
      unsigned c8 = static_cast<unsigned>(byte);
      unsigned c16 = static_cast<unsigned>(byte) << 8;
      for (int bit = 0; bit < 8; bit++) {
        c8 = (c8 & 0x80) ? ((c8 << 1) ^ 0x07) : (c8 << 1);
        c16 = (c16 & 0x8000) ? ((c16 << 1) ^ 0x8005) : (c16 << 1);
      }
      crc8[byte] = static_cast<uint8_t>(c8);
      crc16[0][byte] = static_cast<uint16_t>(c16);
    }
    for (int k = 1; k < 8; k++) {
      for (int byte = 0; byte < 256; byte++) {
        uint16_t previous = crc16[k - 1][byte];
        // One more zero byte moves the CRC up by a byte; the high byte that falls out comes back
        // through the one-byte table.
        crc16[k][byte] = static_cast<uint16_t>((previous << 8) ^ crc16[0][previous >> 8]);
      }
    }
  }
};

// Built once by the first call, even if several threads arrive together, and only read afterwards.
const CrcTables& crcTables() {
  static const CrcTables tables;
  return tables;
}

uint8_t crc8(const uint8_t* data, std::size_t size) {
  uint8_t crc = 0;
  for (std::size_t index = 0; index < size; index++) crc = crcTables().crc8[crc ^ data[index]];
  return crc;
}

uint16_t crc16(const uint8_t* data, std::size_t size) {
  uint16_t crc = 0;
  const auto& t = crcTables().crc16;
  std::size_t index = 0;
  for (; index + 8 <= size; index += 8) {
    const uint8_t* d = data + index;
    // The running CRC is folded into the first two bytes of the group. d[0] has seven bytes after
    // it and d[7] none, which is why the tables run from t[7] down to t[0].
    unsigned high = (crc >> 8) ^ d[0], low = (crc & 0xFF) ^ d[1];
    crc = static_cast<uint16_t>(t[7][high] ^ t[6][low] ^ t[5][d[2]] ^ t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^
                                t[1][d[6]] ^ t[0][d[7]]);
  }
  for (; index < size; index++) crc = static_cast<uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ data[index]]);
  return crc;
}

// Bits, most significant first, appended to a byte vector.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // The low `count` bits of value, count 0 to 32. Fewer than 32 bits wait
  // in the accumulator; whole words go out together.
  void put(uint32_t value, int count) {
    if (count == 0) return;
    // At most 31 bits wait, so with 32 new ones the 64-bit accumulator loses none. Bits already
    // sent are not cleared: they lie above bits_ and are cut off by the casts. A count of 32 has
    // its own mask because shifting a 32-bit one by 32 is undefined.
    accumulator_ = (accumulator_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
    bits_ += count;
    if (bits_ >= 32) {
      bits_ -= 32;
      auto word = static_cast<uint32_t>(accumulator_ >> bits_);
      const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
      out_.insert(out_.end(), bytes, bytes + 4);
    }
  }
  // u as a Rice code with parameter k: u >> k zeros, a one, the low k bits.
  void rice(uint32_t u, int k) {
    uint32_t quotient = u >> k;
    // A code longer than 32 bits does not fit one put, so zeros go ahead in sixteens. With k = 2,
    // u = 163 has quotient 40: 16 zeros go first, then 24 zeros, the one and the bits 11 in a put
    // of 27. As k is at most 14, the loop runs only for quotients of 18 or more and the
    // subtraction cannot wrap.
    while (quotient + 1 + static_cast<uint32_t>(k) > 32) {
      put(0, 16);
      quotient -= 16;
    }
    put((1u << k) | (u & ((1u << k) - 1)), static_cast<int>(quotient) + 1 + k);
  }
  // Zeros to the next byte, and every waiting byte out.
  void align() {
    // With 13 bits waiting, 3 zeros make two whole bytes. This must come before anything is pushed
    // straight to the vector, such as a frame's CRC, or the waiting bits would land after it.
    if (bits_ % 8 != 0) put(0, 8 - bits_ % 8);
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<uint8_t>(accumulator_ >> bits_));
    }
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t accumulator_ = 0;
  int bits_ = 0;
};

// Folds signed values into small unsigned ones for the Rice code: 0, -1, 1, -2 become 0, 1, 2, 3.
uint32_t zigzag(int32_t value) { return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31); }

// The fixed predictor order (0-2) whose residual is smallest, and that sum;
// order 0 at cost 0 for a constant channel.
struct Choice {
  int order = 0;
  uint64_t cost = 0;
  bool constant = false;
};

// Needs at least one sample; a single sample counts as constant.
Choice choose(const int32_t* x, int n) {
  Choice choice;
  // Most channels that are not constant show it within a few samples.
  if (std::all_of(x + 1, x + n, [&](int32_t value) { return value == x[0]; })) {
    choice.constant = true;
    return choice;
  }
  // The sums start at the third sample so that all three orders are compared over the same ones.
  // For 10, 20, 30, 40 they are 70, 20 and 0, and order 2 wins. A tie keeps the lower order, which
  // stores fewer raw samples.
  uint64_t sum0 = 0, sum1 = 0, sum2 = 0;
  for (int i = 2; i < n; i++) {
    int32_t e1 = x[i] - x[i - 1];
    int32_t e2 = e1 - (x[i - 1] - x[i - 2]);
    sum0 += static_cast<uint32_t>(std::abs(x[i]));
    sum1 += static_cast<uint32_t>(std::abs(e1));
    sum2 += static_cast<uint32_t>(std::abs(e2));
  }
  choice.order = 0;
  choice.cost = sum0;
  if (sum1 < choice.cost) choice = {1, sum1, false};
  if (sum2 < choice.cost) choice = {2, sum2, false};
  return choice;
}

// Writes one channel: its header, then either a single value or the raw first samples and the
// coded residual. `residual` is scratch space that the caller keeps to spare allocations; its
// first `order` entries are stale and not read.
void subframe(BitWriter& writer, const int32_t* x, int n, int bitsPerSample, const Choice& choice,
              std::vector<int32_t>& residual) {
  uint32_t sampleMask = (1u << bitsPerSample) - 1;
  writer.put(0, 1);
  if (choice.constant) {
    writer.put(0, 6);  // CONSTANT
    writer.put(0, 1);
    writer.put(static_cast<uint32_t>(x[0]) & sampleMask, bitsPerSample);
    return;
  }
  const int order = std::min(choice.order, n - 1);
  writer.put(0x08 | static_cast<uint32_t>(order), 6);  // FIXED, order
  writer.put(0, 1);
  // A decoder needs these raw samples before it can predict the next one.
  for (int i = 0; i < order; i++) writer.put(static_cast<uint32_t>(x[i]) & sampleMask, bitsPerSample);
  residual.resize(static_cast<std::size_t>(n));
  for (int i = order; i < n; i++) {
    residual[i] = order == 0 ? x[i] : order == 1 ? x[i] - x[i - 1] : x[i] - 2 * x[i - 1] + x[i - 2];
  }
  // Splitting needs equal partitions and a first one longer than the raw samples taken out of it.
  // A block of 4096 gives 16 of 256; one of 1000 does not divide by 16 and stays whole.
  int partitionOrder = (n % (1 << kPartitionOrder) == 0 && (n >> kPartitionOrder) > order) ? kPartitionOrder : 0;
  writer.put(0, 2);  // Rice, 4-bit parameters
  writer.put(static_cast<uint32_t>(partitionOrder), 4);
  const int partitionSize = n >> partitionOrder;
  for (int partition = 0; partition < (1 << partitionOrder); partition++) {
    int first = partition == 0 ? order : partition * partitionSize;
    int end = (partition + 1) * partitionSize;
    uint64_t sum = 0;
    for (int i = first; i < end; i++) sum += zigzag(residual[i]);
    auto count = static_cast<uint64_t>(end - first);
    // Takes the largest k for which count * 2^k is within the sum, about the log2 of the mean. For
    // 256 values with sum 5120, 256 * 16 = 4096 fits and 256 * 32 = 8192 does not, so k is 4. An
    // all-zero partition gets k = 0, one bit a value.
    int k = 0;
    while (k < kMaxRiceParameter && (count << (k + 1)) <= sum) k++;
    writer.put(static_cast<uint32_t>(k), 4);
    for (int i = first; i < end; i++) writer.rice(zigzag(residual[i]), k);
  }
}

// UTF-8's scheme carried on to six bytes, enough for 31 bits. 300 takes two bytes: C4, then AC.
void putUtf8(std::vector<uint8_t>& out, uint64_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<uint8_t>(value));
    return;
  }
  int bytes = value < 0x800 ? 2 : value < 0x10000 ? 3 : value < 0x200000 ? 4 : value < 0x4000000 ? 5 : 6;
  out.push_back(static_cast<uint8_t>((0xFF00 >> bytes) | (value >> (6 * (bytes - 1)))));
  for (int index = bytes - 2; index >= 0; index--) {
    out.push_back(static_cast<uint8_t>(0x80 | ((value >> (6 * index)) & 0x3F)));
  }
}

// The fields fill 18 of the 34 bytes. Equal smallest and largest block sizes declare a fixed size,
// matching the frame headers; zero for a frame size or the length means unknown. Channels and bits
// are stored less one, and the 36-bit length is put in two parts.
std::array<uint8_t, 34> streamInfo(int sampleRate, uint64_t frames, uint32_t minFrame, uint32_t maxFrame) {
  std::array<uint8_t, 34> info{};
  std::vector<uint8_t> bytes;
  BitWriter writer(bytes);
  writer.put(kFlacBlockFrames, 16);
  writer.put(kFlacBlockFrames, 16);
  writer.put(minFrame, 24);
  writer.put(maxFrame, 24);
  writer.put(static_cast<uint32_t>(sampleRate), 20);
  writer.put(1, 3);   // two channels
  writer.put(15, 5);  // 16 bits
  writer.put(static_cast<uint32_t>(frames >> 32) & 0xF, 4);
  writer.put(static_cast<uint32_t>(frames), 32);
  writer.align();
  // The samples' checksum stays zero: not computed.
  std::copy(bytes.begin(), bytes.end(), info.begin());
  return info;
}

int sampleRateCode(int sampleRate) {
  switch (sampleRate) {
    case 44100:
      return 9;
    case 48000:
      return 10;
    case 96000:
      return 11;
    default:
      return 0;  // from the stream's header
  }
}

// One block as one FLAC frame, appended to the chunk.
void encodeFrame(FlacChunk& chunk, const int16_t* interleaved, int n, uint64_t number, int sampleRate,
                 std::vector<int32_t>& channels, std::vector<int32_t>& residual) {
  // Left, right and side (left - right): the channels play centred, so the
  // side is mostly silence.
  channels.resize(3 * static_cast<std::size_t>(n));
  int32_t* left = channels.data();
  int32_t* right = left + n;
  int32_t* side = right + n;
  for (int i = 0; i < n; i++) {
    left[i] = interleaved[2 * i];
    right[i] = interleaved[2 * i + 1];
    side[i] = left[i] - right[i];
  }
  Choice leftChoice = choose(left, n), sideChoice = choose(side, n);
  // When left and right differ by a constant, the side costs one value, so right is not examined
  // and its empty Choice goes unused. Otherwise a constant right channel beats any side.
  Choice rightChoice = sideChoice.constant ? Choice{} : choose(right, n);
  bool leftSide = sideChoice.constant || (!rightChoice.constant && sideChoice.cost < rightChoice.cost);

  std::vector<uint8_t>& bytes = chunk.bytes;
  std::size_t start = bytes.size();
  bytes.push_back(0xFF);
  bytes.push_back(0xF8);  // sync, fixed block size
  // Any other length, such as a short last block, takes code 7 and has n - 1 in two bytes after
  // the frame number: 1000 gives 03 E7.
  int sizeCode = n == kFlacBlockFrames ? 12 : 7;
  bytes.push_back(static_cast<uint8_t>((sizeCode << 4) | sampleRateCode(sampleRate)));
  bytes.push_back(static_cast<uint8_t>(((leftSide ? 8 : 1) << 4) | (4 << 1)));  // 16 bits a sample
  putUtf8(bytes, number);
  if (sizeCode == 7) {
    bytes.push_back(static_cast<uint8_t>((n - 1) >> 8));
    bytes.push_back(static_cast<uint8_t>(n - 1));
  }
  // Counted from `start`, because the chunk may already hold earlier frames.
  bytes.push_back(crc8(bytes.data() + start, bytes.size() - start));
  bytes.reserve(bytes.size() + 8 * static_cast<std::size_t>(n));
  BitWriter writer(bytes);
  subframe(writer, left, n, 16, leftChoice, residual);
  if (leftSide) {
    // The difference of two 16-bit samples reaches from -65535 to 65535, which needs a 17th bit.
    subframe(writer, side, n, 17, sideChoice, residual);
  } else {
    subframe(writer, right, n, 16, rightChoice, residual);
  }
  writer.align();
  uint16_t crc = crc16(bytes.data() + start, bytes.size() - start);
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  bytes.push_back(static_cast<uint8_t>(crc));
  auto size = static_cast<uint32_t>(bytes.size() - start);
  chunk.minFrameBytes = std::min(chunk.minFrameBytes, size);
  chunk.maxFrameBytes = std::max(chunk.maxFrameBytes, size);
  chunk.frames += static_cast<uint64_t>(n);
  chunk.blocks++;
}

}  // namespace

// encodeFrame raises chunk.blocks, which numbers the next frame. No frames give an empty chunk.
FlacChunk encodeFlacChunk(const int16_t* interleaved, std::size_t frames, uint64_t firstBlock, int sampleRate) {
  FlacChunk chunk;
  std::vector<int32_t> channels, residual;
  for (std::size_t at = 0; at < frames; at += kFlacBlockFrames) {
    int n = static_cast<int>(std::min<std::size_t>(kFlacBlockFrames, frames - at));
    encodeFrame(chunk, interleaved + 2 * at, n, firstBlock + chunk.blocks, sampleRate, channels, residual);
  }
  return chunk;
}

FlacEncoder::FlacEncoder(OutputFile& file, int sampleRate) : file_(file), sampleRate_(sampleRate) {
  // The header has 20 bits for the rate, so 1048575 is the highest it can hold.
  if (sampleRate <= 0 || sampleRate >= (1 << 20)) {
    throw RunError("cannot write " + printablePath(file.path()) + ": FLAC cannot say a sample rate of " +
                   std::to_string(sampleRate));
  }
  static const uint8_t kMarker[] = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};  // the last (only) block: STREAMINFO
  file_.write(kMarker, sizeof kMarker);
  // A pipe keeps this: length and frame sizes unknown.
  auto info = streamInfo(sampleRate_, 0, 0, 0);
  file_.write(info.data(), info.size());
  pending_.reserve(2 * kBlockFrames);
}

void FlacEncoder::append(const int16_t* interleaved, std::size_t count) {
  while (count > 0) {
    std::size_t room = 2 * kBlockFrames - pending_.size();
    // With nothing pending, whole blocks are encoded straight from the caller's samples without a
    // copy. Otherwise pending_ is filled and written first, which keeps the samples in order. A
    // rest shorter than a block waits for the next append or for end.
    if (pending_.empty() && count >= 2 * kBlockFrames) {
      std::size_t blocks = count / (2 * kBlockFrames);
      write(encodeFlacChunk(interleaved, blocks * kBlockFrames, blocks_, sampleRate_));
      interleaved += 2 * kBlockFrames * blocks;
      count -= 2 * kBlockFrames * blocks;
      continue;
    }
    std::size_t taken = std::min(room, count);
    pending_.insert(pending_.end(), interleaved, interleaved + taken);
    interleaved += taken;
    count -= taken;
    if (pending_.size() == 2 * kBlockFrames) {
      write(encodeFlacChunk(pending_.data(), kBlockFrames, blocks_, sampleRate_));
      pending_.clear();
    }
  }
}

// blocks_ numbers the next chunk's first frame, so a chunk must be written before the following
// one is encoded.
void FlacEncoder::write(const FlacChunk& chunk) {
  file_.write(chunk.bytes.data(), chunk.bytes.size());
  frames_ += chunk.frames;
  blocks_ += chunk.blocks;
  minFrameBytes_ = std::min(minFrameBytes_, chunk.minFrameBytes);
  maxFrameBytes_ = std::max(maxFrameBytes_, chunk.maxFrameBytes);
}

void FlacEncoder::end() {
  // The only place a block may be cut short; samples appended afterwards would follow a short
  // frame in mid-stream.
  if (!pending_.empty()) write(encodeFlacChunk(pending_.data(), pending_.size() / 2, blocks_, sampleRate_));
  pending_.clear();
  if (frames_ >= (uint64_t{1} << 36)) return;  // longer than the header can say: left unknown
  if (file_.seekable()) {
    // With no block written there is no smallest frame to report, so 0 stands for unknown.
    auto info = streamInfo(sampleRate_, frames_, blocks_ ? minFrameBytes_ : 0, maxFrameBytes_);
    // Offset 8 skips the 4-byte marker and the 4-byte block header, so these 34 bytes exactly
    // replace the ones the constructor wrote.
    file_.writeAt(8, info.data(), info.size());
  }
}

}  // namespace pixitone
