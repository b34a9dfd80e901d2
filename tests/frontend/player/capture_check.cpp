// Checks what the player sent to SDL's disk audio driver (raw 16-bit
// little-endian stereo at 48 kHz) against the player's timing log:
// the first stylus touch must sound the expected note, and the delays from
// the click and from the frame that sounded it to the tone are reported.
//
//   player_capture_check CAPTURE STATS EXPECTED_HZ MAX_CLICK_TO_TONE_MS
//
// Exit status 0 when the note is right and the delay within bounds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"

namespace {

constexpr double kRate = 48000;

// "word key=value key=value ..." lines of the player's timing log.
struct LogLine {
  std::string kind;
  std::map<std::string, std::string> fields;
  uint64_t number(const std::string& key) const {
    auto found = fields.find(key);
    return found == fields.end() ? 0 : std::stoull(found->second);
  }
};

std::vector<LogLine> readLog(const std::string& path) {
  std::ifstream file(path);
  std::vector<LogLine> lines;
  for (std::string text; std::getline(file, text);) {
    std::istringstream words(text);
    LogLine line;
    words >> line.kind;
    for (std::string word; words >> word;) {
      auto equals = word.find('=');
      if (equals == std::string::npos) {
        line.fields["#"] = word;  // the frame number of a "frame" line
      } else {
        line.fields[word.substr(0, equals)] = word.substr(equals + 1);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

int fail(const std::string& message) {
  std::cerr << "capture check: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: player_capture_check CAPTURE STATS EXPECTED_HZ MAX_CLICK_TO_TONE_MS");
  const double expected = std::stod(argv[3]);
  const double maxClickMs = std::stod(argv[4]);

  std::ifstream raw(argv[1], std::ios::binary);
  if (!raw) return fail(std::string("cannot read ") + argv[1]);
  std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); i++) {
    samples[i] =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  std::vector<double> left = pixitone::test::channelOf(samples, 2, 0);
  const uint64_t fileFrames = left.size();

  std::vector<LogLine> log = readLog(argv[2]);
  std::optional<LogLine> touch, lift, exitLine;
  std::vector<LogLine> frames;
  for (const auto& line : log) {
    if (line.kind == "input" && line.fields.count("touching")) {
      if (!touch && line.number("touching") == 1)
        touch = line;
      else if (touch && !lift && line.number("touching") == 0)
        lift = line;
    }
    if (line.kind == "frame") frames.push_back(line);
    if (line.kind == "exit") exitLine = line;
  }
  if (!touch || !lift) return fail("the log has no touch followed by a lift");
  if (!exitLine || !exitLine->fields.count("delivered")) return fail("the log has no exit line with sound");

  // The driver writes silence while the device is still paused; those
  // frames come first in the file and never passed the player's callback.
  const uint64_t delivered = exitLine->number("delivered");
  if (delivered > fileFrames) return fail("the capture is shorter than what the player delivered");
  const uint64_t lead = fileFrames - delivered;

  const uint64_t clickAt = touch->number("delivered");
  uint64_t onset = 0;
  for (uint64_t i = clickAt + lead; i < fileFrames; i++) {
    if (std::abs(left[i]) > 2000) {
      onset = i - lead;
      break;
    }
  }
  if (onset == 0) return fail("no tone after the click");
  const uint64_t liftAt = lift->number("delivered");
  // Skip the first 50 ms, stop before the lift could reach the sound.
  uint64_t from = onset + 2400, to = std::min<uint64_t>(liftAt, onset + 2400 + 24000);
  if (to <= from + 4800) return fail("the touch was held too briefly to measure");
  std::vector<double> window(left.begin() + static_cast<long>(from + lead),
                             left.begin() + static_cast<long>(to + lead));
  const double frequency = pixitone::test::fundamentalFrequency(window, kRate);

  // The frame whose sound holds the onset: its first sample went into the
  // ring behind `waiting` others while the device stood at `delivered`.
  std::optional<LogLine> soundingFrame;
  for (const auto& frame : frames) {
    if (frame.number("delivered") + frame.number("waiting") <= onset) soundingFrame = frame;
  }
  if (!soundingFrame) return fail("no frame before the onset in the log");
  const double clickMs = (onset - clickAt) * 1000.0 / kRate;
  const double frameMs = (onset - soundingFrame->number("delivered")) * 1000.0 / kRate;
  const double queueMs = soundingFrame->number("waiting") * 1000.0 / kRate;

  std::printf("tone %.2f Hz (expected %.2f)\n", frequency, expected);
  std::printf("click to tone leaving the player: %.1f ms (device position %llu -> onset %llu)\n", clickMs,
              static_cast<unsigned long long>(clickAt), static_cast<unsigned long long>(onset));
  std::printf("frame %s run to its tone leaving the player: %.1f ms (%.1f ms of it queued ahead)\n",
              soundingFrame->fields["#"].c_str(), frameMs, queueMs);
  std::printf("underruns %s, leading silence %llu frames\n", exitLine->fields["underruns"].c_str(),
              static_cast<unsigned long long>(lead));

  if (std::abs(frequency - expected) > 1.5) return fail("wrong note");
  if (clickMs > maxClickMs) return fail("the tone came too late after the click");
  return 0;
}
