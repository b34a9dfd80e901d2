// writeWav for the WebAssembly build, which has no libsndfile: the same
// canonical file that libsndfile writes for 16-bit PCM (a 44-byte RIFF
// header with a 16-byte format chunk, then the samples, little-endian), so
// that the page's WAV files are byte for byte the native program's.
#include <cstdio>
#include <memory>

#include "wav_writer.h"

namespace pixitone {

namespace {

void put16(std::string& bytes, uint32_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& bytes, uint32_t value) {
  put16(bytes, value & 0xFFFF);
  put16(bytes, value >> 16);
}

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool writeWav(const std::string& path, const std::vector<int16_t>& interleavedStereo, int sampleRate,
              std::string* error) {
  if (sampleRate <= 0) return fail(error, "WAV " + path + ": sample rate " + std::to_string(sampleRate) + " is not positive");
  if (interleavedStereo.size() % 2 != 0)
    return fail(error, "WAV " + path + ": " + std::to_string(interleavedStereo.size()) +
                           " samples are not whole stereo frames");
  constexpr uint32_t kChannels = 2;
  constexpr uint32_t kBytesPerSample = 2;
  const uint64_t dataBytes = interleavedStereo.size() * kBytesPerSample;
  if (dataBytes > 0xFFFFFFFFull - 36) return fail(error, "WAV " + path + ": too long for a WAV file");
  std::string bytes;
  bytes.reserve(44 + dataBytes);
  bytes += "RIFF";
  put32(bytes, static_cast<uint32_t>(36 + dataBytes));
  bytes += "WAVEfmt ";
  put32(bytes, 16);
  put16(bytes, 1);  // PCM
  put16(bytes, kChannels);
  put32(bytes, static_cast<uint32_t>(sampleRate));
  put32(bytes, static_cast<uint32_t>(sampleRate) * kChannels * kBytesPerSample);
  put16(bytes, kChannels * kBytesPerSample);
  put16(bytes, 8 * kBytesPerSample);
  bytes += "data";
  put32(bytes, static_cast<uint32_t>(dataBytes));
  for (int16_t sample : interleavedStereo) put16(bytes, static_cast<uint16_t>(sample));

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
  if (!file) return fail(error, "WAV " + path + ": cannot write");
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    return fail(error, "WAV " + path + ": write failed");
  if (std::fclose(file.release()) != 0) return fail(error, "WAV " + path + ": cannot finish the file");
  return true;
}

}  // namespace pixitone
