/*
 * Turns interleaved stereo 16-bit samples into a WAV file through an OutputFile. The constructor
 * writes a header with provisional sizes, append adds sample bytes and counts them in dataBytes_,
 * and finish puts the real sizes into the header before it commits, so it has to come last.
 * writeWav runs the same steps over samples held in memory and turns a RunError into false and a
 * message.
 */
#include "wav_writer.h"

#include <array>
#include <bit>
#include <limits>
#include <memory>

#include "printable_text.h"

namespace pixitone {

namespace {

// Returns false so that a caller can report and leave in one statement; with a null error the
// message is dropped.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr std::size_t kHeaderBytes = 44;

// Lowest byte first, whatever the machine's own order: 192000 (0x0002EE00) in 4 bytes becomes 00
// EE 02 00.
void putLittle(uint8_t* at, uint32_t value, int bytes) {
  for (int index = 0; index < bytes; index++) at[index] = static_cast<uint8_t>(value >> (8 * index));
}

// The canonical 44-byte header: RIFF, a 16-byte PCM fmt chunk, data.
std::array<uint8_t, kHeaderBytes> header(int sampleRate, uint32_t dataBytes) {
  std::array<uint8_t, kHeaderBytes> bytes{};
  auto tag = [&](std::size_t at, const char* text) {
    for (int index = 0; index < 4; index++) bytes[at + index] = static_cast<uint8_t>(text[index]);
  };
  // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36 (44 - 8). For the
  // streaming size 0xFFFFFFFF that sum would wrap to 35, so the largest value goes in as it is.
  uint32_t riffBytes = dataBytes > kWavMaxDataBytes ? 0xFFFFFFFFu : dataBytes + 36;
  tag(0, "RIFF");
  putLittle(&bytes[4], riffBytes, 4);
  tag(8, "WAVE");
  tag(12, "fmt ");
  putLittle(&bytes[16], 16, 4);
  putLittle(&bytes[20], 1, 2);  // PCM
  putLittle(&bytes[22], kChannels, 2);
  putLittle(&bytes[24], static_cast<uint32_t>(sampleRate), 4);
  putLittle(&bytes[28], static_cast<uint32_t>(sampleRate) * kChannels * kBytesPerSample, 4);
  putLittle(&bytes[32], kChannels * kBytesPerSample, 2);
  putLittle(&bytes[34], 8 * kBytesPerSample, 2);
  tag(36, "data");
  putLittle(&bytes[40], dataBytes, 4);
  return bytes;
}

}  // namespace

WavStream::WavStream(OutputFile& file, int sampleRate) : file_(file) {
  if (sampleRate <= 0) {
    throw RunError("WAV " + printablePath(file.path()) + ": sample rate " + std::to_string(sampleRate) +
                   " is not positive");
  }
  // A stream that cannot be rewritten says "as long as it goes on".
  auto bytes = header(sampleRate, file.seekable() ? 0 : 0xFFFFFFFFu);
  file_.write(bytes.data(), bytes.size());
}

void WavStream::append(const int16_t* interleavedStereo, std::size_t count) {
  if (count % kChannels != 0) {
    throw RunError("WAV " + file_.path() + ": " + std::to_string(count) + " samples are not whole stereo frames");
  }
  // Checked before the write, so a block that is too long leaves both the file and the count as
  // they were.
  if (dataBytes_ + count * kBytesPerSample > kWavMaxDataBytes) {
    throw RunError("cannot write " + file_.path() + ": the sound passes the 4 GiB a WAV file can hold");
  }
  const std::size_t bytes = count * kBytesPerSample;
  if constexpr (std::endian::native == std::endian::little) {
    // The samples in memory are the file's bytes already.
    file_.write(interleavedStereo, bytes);
  } else {
    bytes_.resize(bytes);
    for (std::size_t index = 0; index < count; index++) {
      auto sample = static_cast<uint16_t>(interleavedStereo[index]);
      bytes_[2 * index] = static_cast<uint8_t>(sample);
      bytes_[2 * index + 1] = static_cast<uint8_t>(sample >> 8);
    }
    file_.write(bytes_.data(), bytes);
  }
  dataBytes_ += bytes;
}

void WavStream::finish() {
  writeSizes();
  file_.commit();
}

void WavStream::writeSizes() {
  if (file_.seekable()) {
    uint8_t sizes[4];
    // append keeps dataBytes_ within kWavMaxDataBytes, so adding 36 still fits 32 bits. Offsets 4
    // and 40 are where header() put the two sizes.
    putLittle(sizes, static_cast<uint32_t>(dataBytes_ + 36), 4);
    file_.writeAt(4, sizes, 4);
    putLittle(sizes, static_cast<uint32_t>(dataBytes_), 4);
    file_.writeAt(40, sizes, 4);
  }
}

bool writeWav(const std::string& path, const std::vector<int16_t>& interleavedStereo, int sampleRate,
              std::string* error) {
  // Bad input is turned away before OutputFile is given the path.
  if (sampleRate <= 0)
    return fail(error,
                "WAV " + printablePath(path) + ": sample rate " + std::to_string(sampleRate) + " is not positive");
  if (interleavedStereo.size() % 2 != 0)
    return fail(error, "WAV " + printablePath(path) + ": " + std::to_string(interleavedStereo.size()) +
                           " samples are not whole stereo frames");
  try {
    OutputFile file(path);
    WavStream wav(file, sampleRate);
    wav.append(interleavedStereo);
    wav.finish();
  } catch (const RunError& failure) {
    return fail(error, failure.what());
  }
  return true;
}

}  // namespace pixitone
