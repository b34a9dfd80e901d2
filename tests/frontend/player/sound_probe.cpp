// The sound of a stretch of frames as the player handed it to SDL's disk
// audio driver (raw 16-bit little-endian stereo at 48 kHz), placed with the
// player's timing log: the sound of frame N starts at device position
// delivered + waiting of its "frame N" line, and the file begins with the
// silence the driver wrote before the device started.
//
//   player_sound_probe CAPTURE STATS FIRST_FRAME LAST_FRAME
//
// Prints "hz=F rms=R" of the left channel over frames FIRST..LAST; the
// RMS leaves out samples of exact silence, which an underrun on a loaded
// machine (or a sanitizer build) may have put into the window.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: player_sound_probe CAPTURE STATS FIRST_FRAME LAST_FRAME\n";
    return 2;
  }
  std::ifstream raw(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); i++) {
    samples[i] =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  std::vector<double> left = pixitone::test::channelOf(samples, 2, 0);
  const uint64_t first = std::stoull(argv[3]), last = std::stoull(argv[4]);

  std::ifstream log(argv[2]);
  std::map<uint64_t, uint64_t> frameStart;
  uint64_t delivered = 0;
  for (std::string line; std::getline(log, line);) {
    std::istringstream words(line);
    std::string kind, number;
    words >> kind;
    std::map<std::string, uint64_t> fields;
    for (std::string word; words >> word;) {
      auto equals = word.find('=');
      if (equals == std::string::npos)
        number = word;
      else if (word.find_first_not_of("0123456789", equals + 1) == std::string::npos && equals + 1 < word.size())
        fields[word.substr(0, equals)] = std::stoull(word.substr(equals + 1));
    }
    if (kind == "frame" && !number.empty()) frameStart[std::stoull(number)] = fields["delivered"] + fields["waiting"];
    if (kind == "exit") delivered = fields["delivered"];
  }
  if (!frameStart.contains(first) || !frameStart.contains(last + 1) || delivered == 0 || delivered > left.size()) {
    std::cerr << "player_sound_probe: frames " << first << " to " << last << " are not in the log with sound\n";
    return 1;
  }
  const uint64_t lead = left.size() - delivered;
  uint64_t from = frameStart[first] + lead, to = frameStart[last + 1] + lead;
  if (to > left.size() || to <= from) {
    std::cerr << "player_sound_probe: the capture does not hold those frames\n";
    return 1;
  }
  std::vector<double> window(left.begin() + static_cast<long>(from), left.begin() + static_cast<long>(to));
  std::vector<double> sounding;
  for (double sample : window) {
    if (sample != 0) sounding.push_back(sample);
  }
  std::printf("hz=%.1f rms=%.1f\n", pixitone::test::fundamentalFrequency(window, 48000), pixitone::test::rms(sounding));
  return 0;
}
