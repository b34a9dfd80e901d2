// Sound files read back for tests, through libsndfile: kept apart from the
// writer (session/wav_writer.h), which needs no library, so that builds
// without libsndfile (the browser's) and the shipped executable leave it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixitone {

// Reads any sound file libsndfile understands as interleaved 16-bit samples.
// Returns false and sets *error (if given) when the file cannot be opened,
// is not a sound file, or is cut short.
bool readWav(const std::string& path, std::vector<int16_t>& interleaved, int& sampleRate, int& channels,
             std::string* error);

}  // namespace pixitone
