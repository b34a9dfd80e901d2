// readWav (wav_reader.h) through libsndfile.
#include <sndfile.h>

#include <limits>
#include <memory>

#include "wav_reader.h"

namespace pixitone {

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool readWav(const std::string& path, std::vector<int16_t>& interleaved, int& sampleRate, int& channels,
             std::string* error) {
  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return fail(error, "WAV " + path + ": cannot read: " + sf_strerror(nullptr));
  if (info.channels <= 0 || info.frames < 0 ||
      static_cast<uint64_t>(info.frames) >
          std::numeric_limits<size_t>::max() / 2 / static_cast<uint64_t>(info.channels))
    return fail(error, "WAV " + path + ": implausible header");
  std::vector<int16_t> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_short(file.get(), samples.data(), info.frames);
  if (got != info.frames)
    return fail(error, "WAV " + path + ": file cut short (" + std::to_string(got) + " of " +
                           std::to_string(info.frames) + " frames)");
  interleaved = std::move(samples);
  sampleRate = info.samplerate;
  channels = info.channels;
  return true;
}

}  // namespace pixitone
