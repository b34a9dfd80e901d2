// Measurements for the console checks (scripts/test-ds.sh).
//
//   ds-measure tone FILE [START_S END_S]
//     FILE is a WAV (16-bit PCM) or DeSmuME's raw disk audio (.raw: signed
//     16-bit little-endian stereo at 44100 Hz). Prints the frequency of the
//     tone in the window, or, without a window, in the middle half of the
//     longest stretch of sound, by counting rising zero crossings of the
//     mean-free signal (interpolated between samples).
//   ds-measure tones FILE [MIN_S]
//     Every stretch of sound of at least MIN_S seconds (default 0.4), one
//     line each: its frequency (the median of the frequencies, measured as
//     above, of 50 ms windows in its middle half), start and end in seconds.
//   ds-measure screens A.rgb B.rgb [MASK_FIRST_ROW MASK_LAST_ROW]
//     A and B are both screens as raw 8-bit RGB, 256x384 (ImageMagick's
//     "rgb:" format). Prints how many pixels differ at 5-bit precision per
//     channel, pixel rows MASK_FIRST_ROW..MASK_LAST_ROW left out, and the
//     number of distinct colours in A (a blank capture has one).
//   ds-measure regions SETTINGS ACCESSES
//     SETTINGS holds the main processor's 13 protection-unit words as
//     start-up writes them (hex): regions 0-7, data and instruction
//     cacheable bits, bufferable bits, data and instruction permissions.
//     ACCESSES has one line per range the program reaches: BEGIN END
//     (hex, END exclusive), KIND (data, code or both), CACHED (yes or no)
//     and a name. Prints for each range the region that governs it at every
//     region boundary inside it and whether the access is allowed and cached
//     as expected; exit status 1 if any is not, or if a region is malformed
//     (base not a multiple of its size, or a 4 GiB region).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Audio {
  std::vector<double> mono;
  double rate = 0;
};

uint32_t le32(const std::vector<uint8_t>& b, size_t o) {
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (uint32_t{b[o + 3]} << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }

std::optional<Audio> load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Audio audio;
  size_t data = 0, dataSize = 0;
  unsigned channels = 2;
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(&bytes[8], "WAVE", 4) == 0) {
    size_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= bytes.size()) {
      uint32_t size = le32(bytes, pos + 4);
      if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && pos + 8 + 16 <= bytes.size()) {
        if (le16(bytes, pos + 8) != 1 || le16(bytes, pos + 22) != 16) {
          std::fprintf(stderr, "ds-measure: %s is not 16-bit PCM\n", path.c_str());
          return std::nullopt;
        }
        channels = le16(bytes, pos + 10);
        audio.rate = le32(bytes, pos + 12);
        haveFormat = true;
      } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
        data = pos + 8;
        dataSize = std::min<size_t>(size, bytes.size() - data);
        break;
      }
      pos += 8 + size + (size & 1);
    }
    if (!haveFormat || data == 0 || channels == 0) {
      std::fprintf(stderr, "ds-measure: %s: no format or data chunk\n", path.c_str());
      return std::nullopt;
    }
  } else {
    audio.rate = 44100;
    dataSize = bytes.size();
  }
  size_t frames = dataSize / (2 * channels);
  audio.mono.resize(frames);
  for (size_t i = 0; i < frames; i++) {
    double sum = 0;
    for (unsigned c = 0; c < channels; c++) sum += static_cast<int16_t>(le16(bytes, data + (i * channels + c) * 2));
    audio.mono[i] = sum / channels;
  }
  return audio;
}

// Runs of 10 ms blocks whose RMS exceeds a tenth of the loudest block, as
// sample ranges.
std::vector<std::pair<size_t, size_t>> loudStretches(const Audio& a) {
  size_t block = static_cast<size_t>(a.rate / 100);
  std::vector<double> rms;
  for (size_t s = 0; s + block <= a.mono.size(); s += block) {
    double mean = 0, sq = 0;
    for (size_t i = s; i < s + block; i++) mean += a.mono[i];
    mean /= block;
    for (size_t i = s; i < s + block; i++) sq += (a.mono[i] - mean) * (a.mono[i] - mean);
    rms.push_back(std::sqrt(sq / block));
  }
  double peak = 0;
  for (double r : rms) peak = std::max(peak, r);
  std::vector<std::pair<size_t, size_t>> stretches;
  size_t runStart = 0;
  for (size_t i = 0; i <= rms.size(); i++) {
    bool loud = i < rms.size() && peak > 0 && rms[i] > peak / 10;
    if (!loud) {
      if (i > runStart) stretches.push_back({runStart * block, i * block});
      runStart = i + 1;
    }
  }
  return stretches;
}

// The middle half of the longest stretch.
std::pair<size_t, size_t> loudestStretch(const Audio& a) {
  std::pair<size_t, size_t> best{0, 0};
  for (auto stretch : loudStretches(a)) {
    if (stretch.second - stretch.first > best.second - best.first) best = stretch;
  }
  size_t length = best.second - best.first;
  return {best.first + length / 4, best.first + length * 3 / 4};
}

// Rising zero crossings of the mean-free signal per second, interpolated
// between samples; nullopt with fewer than three.
std::optional<double> frequencyIn(const Audio& audio, size_t begin, size_t end) {
  if (end <= begin + 16) return std::nullopt;
  double mean = 0;
  for (size_t i = begin; i < end; i++) mean += audio.mono[i];
  mean /= static_cast<double>(end - begin);
  double first = -1, last = -1;
  long crossings = 0;
  for (size_t i = begin + 1; i < end; i++) {
    double a = audio.mono[i - 1] - mean, b = audio.mono[i] - mean;
    if (a < 0 && b >= 0) {
      double t = (static_cast<double>(i) - 1 + a / (a - b)) / audio.rate;
      if (first < 0) first = t;
      last = t;
      crossings++;
    }
  }
  if (crossings < 3) return std::nullopt;
  return (crossings - 1) / (last - first);
}

// Every stretch of sound of at least MIN_S seconds: frequency in its middle
// half, start and end in seconds.
int tones(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: ds-measure tones FILE [MIN_S]\n");
    return 2;
  }
  std::optional<Audio> audio = load(argv[2]);
  if (!audio) {
    std::fprintf(stderr, "ds-measure: cannot read %s\n", argv[2]);
    return 1;
  }
  double minimum = argc == 4 ? std::atof(argv[3]) : 0.4;
  const size_t window = static_cast<size_t>(0.05 * audio->rate);
  for (auto [begin, end] : loudStretches(*audio)) {
    if (end - begin < minimum * audio->rate) continue;
    // The median of 50 ms windows in the middle half: a stretch where the
    // emulator paused (a debugger stop) leaves a few odd windows, not a
    // wrong result.
    size_t length = end - begin;
    std::vector<double> estimates;
    for (size_t at = begin + length / 4; at + window <= begin + length * 3 / 4; at += window) {
      if (std::optional<double> f = frequencyIn(*audio, at, at + window)) estimates.push_back(*f);
    }
    if (estimates.empty()) continue;
    std::sort(estimates.begin(), estimates.end());
    double median = estimates.size() % 2 ? estimates[estimates.size() / 2]
                                         : (estimates[estimates.size() / 2 - 1] + estimates[estimates.size() / 2]) / 2;
    std::printf("%.3f %.3f %.3f\n", median, begin / audio->rate, end / audio->rate);
  }
  return 0;
}

int tone(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: ds-measure tone FILE [START_S END_S]\n");
    return 2;
  }
  std::optional<Audio> audio = load(argv[2]);
  if (!audio) {
    std::fprintf(stderr, "ds-measure: cannot read %s\n", argv[2]);
    return 1;
  }
  size_t begin, end;
  if (argc == 5) {
    begin = static_cast<size_t>(std::atof(argv[3]) * audio->rate);
    end = std::min(audio->mono.size(), static_cast<size_t>(std::atof(argv[4]) * audio->rate));
  } else {
    std::tie(begin, end) = loudestStretch(*audio);
  }
  if (end <= begin + 16) {
    std::fprintf(stderr, "ds-measure: no sound to measure in %s\n", argv[2]);
    return 1;
  }
  std::optional<double> frequency = frequencyIn(*audio, begin, end);
  if (!frequency) {
    std::fprintf(stderr, "ds-measure: too few periods in %s\n", argv[2]);
    return 1;
  }
  std::printf("%.3f %.3f %.3f\n", *frequency, begin / audio->rate, end / audio->rate);
  return 0;
}

int screens(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: ds-measure screens A.rgb B.rgb [MASK_FIRST_ROW MASK_LAST_ROW]\n");
    return 2;
  }
  constexpr size_t kWidth = 256, kHeight = 384, kBytes = kWidth * kHeight * 3;
  std::vector<uint8_t> images[2];
  for (int i = 0; i < 2; i++) {
    std::ifstream in(argv[2 + i], std::ios::binary);
    images[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (images[i].size() != kBytes) {
      std::fprintf(stderr, "ds-measure: %s is not a 256x384 RGB image (%zu bytes)\n", argv[2 + i], images[i].size());
      return 1;
    }
  }
  long maskFirst = argc == 6 ? std::atol(argv[4]) : -1;
  long maskLast = argc == 6 ? std::atol(argv[5]) : -1;
  long differing = 0;
  std::vector<bool> seen(1 << 15, false);
  long colours = 0;
  for (size_t y = 0; y < kHeight; y++) {
    for (size_t x = 0; x < kWidth; x++) {
      const uint8_t* a = &images[0][(y * kWidth + x) * 3];
      const uint8_t* b = &images[1][(y * kWidth + x) * 3];
      unsigned colour = (a[0] >> 3) | ((a[1] >> 3) << 5) | ((a[2] >> 3) << 10);
      if (!seen[colour]) {
        seen[colour] = true;
        colours++;
      }
      if (static_cast<long>(y) >= maskFirst && static_cast<long>(y) <= maskLast) continue;
      bool same = (a[0] >> 3) == (b[0] >> 3) && (a[1] >> 3) == (b[1] >> 3) && (a[2] >> 3) == (b[2] >> 3);
      if (!same) differing++;
    }
  }
  std::printf("%ld %ld\n", differing, colours);
  return 0;
}

struct Region {
  bool enabled;
  uint64_t base, end;
};

// The region that governs an address: the highest-numbered enabled region
// that holds it, or -1 (the access aborts).
int governingRegion(const std::vector<Region>& regions, uint64_t address) {
  for (int i = 7; i >= 0; i--) {
    if (regions[i].enabled && address >= regions[i].base && address < regions[i].end) return i;
  }
  return -1;
}

int regions(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ds-measure regions SETTINGS ACCESSES\n");
    return 2;
  }
  std::ifstream settingsFile(argv[2]);
  std::vector<uint32_t> words;
  std::string word;
  while (settingsFile >> word) words.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
  if (words.size() != 13) {
    std::fprintf(stderr, "ds-measure: %s holds %zu words, not 13\n", argv[2], words.size());
    return 2;
  }
  bool allGood = true;
  std::vector<Region> table(8);
  for (int i = 0; i < 8; i++) {
    uint32_t r = words[i];
    int code = (r >> 1) & 31;
    table[i] = {(r & 1) != 0, r & 0xFFFFF000u, 0};
    if (!table[i].enabled) continue;
    uint64_t size = uint64_t{2} << code;
    table[i].end = table[i].base + size;
    bool malformed = code < 11 || code == 31 || table[i].base % size != 0;
    std::printf("%s region %d: 0x%08llX-0x%08llX (size code %d)%s\n", malformed ? "FAIL" : "ok  ", i,
                static_cast<unsigned long long>(table[i].base), static_cast<unsigned long long>(table[i].end - 1), code,
                code == 31  ? ": a 4 GiB region"
                : malformed ? ": base not a multiple of the size"
                            : "");
    allGood = allGood && !malformed;
  }
  uint32_t dataCached = words[8], codeCached = words[9], dataPermissions = words[11], codePermissions = words[12];
  std::ifstream accesses(argv[3]);
  std::string line;
  int ranges = 0;
  while (std::getline(accesses, line)) {
    std::istringstream fields(line);
    std::string beginText, endText, kind, cached, name;
    if (!(fields >> beginText >> endText >> kind >> cached)) continue;
    std::getline(fields, name);
    uint64_t begin = std::stoull(beginText, nullptr, 16), end = std::stoull(endText, nullptr, 16);
    if (end <= begin) continue;
    ranges++;
    std::set<uint64_t> points{begin, end - 1};
    for (const Region& r : table) {
      for (uint64_t p : {r.base, r.end - 1, r.end, r.base - 1}) {
        if (r.enabled && p >= begin && p < end) points.insert(p);
      }
    }
    std::string problem;
    std::set<int> used;
    for (uint64_t p : points) {
      int region = governingRegion(table, p);
      if (region < 0) {
        char text[64];
        std::snprintf(text, sizeof text, " 0x%08llX lies in no region", static_cast<unsigned long long>(p));
        problem += text;
        continue;
      }
      used.insert(region);
      // Permission nibbles 1 to 3 allow privileged reads and writes, all the
      // program's modes are privileged.
      auto allowed = [&](uint32_t permissions) {
        uint32_t nibble = (permissions >> (4 * region)) & 15;
        return nibble >= 1 && nibble <= 3;
      };
      bool data = kind != "code", code = kind != "data";
      if ((data && !allowed(dataPermissions)) || (code && !allowed(codePermissions))) problem += " access not allowed";
      bool wantCached = cached == "yes";
      if ((data && (((dataCached >> region) & 1) != 0) != wantCached) ||
          (code && (((codeCached >> region) & 1) != 0) != wantCached)) {
        problem += wantCached ? " not cached" : " cached";
      }
    }
    std::string regionList;
    for (int r : used) regionList += (regionList.empty() ? "" : ",") + std::to_string(r);
    std::printf("%s 0x%08llX-0x%08llX %-4s %s region %s%s%s\n", problem.empty() ? "ok  " : "FAIL",
                static_cast<unsigned long long>(begin), static_cast<unsigned long long>(end - 1), kind.c_str(),
                cached == "yes" ? "cached  " : "uncached", regionList.empty() ? "none" : regionList.c_str(),
                name.c_str(), problem.c_str());
    allGood = allGood && problem.empty();
  }
  if (ranges == 0) {
    std::fprintf(stderr, "ds-measure: no ranges in %s\n", argv[3]);
    return 2;
  }
  return allGood ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "tone") return tone(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "screens") return screens(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "regions") return regions(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "tones") return tones(argc, argv);
  std::fprintf(stderr,
               "usage: ds-measure tone FILE [START_S END_S] | tones FILE [MIN_S] | screens A.rgb B.rgb [FIRST LAST] | "
               "regions SETTINGS "
               "ACCESSES\n");
  return 2;
}
