// Latency of every stylus press of a player run, from SDL's disk audio
// capture and the player's timing log. Not a test: prints the figures.
//
//   player_latency_report CAPTURE STATS DEVICE_BUFFER_FRAMES
//
// For each press: the device position when the player got the event
// (delivered), less the device's buffer, is the moment of the simulated DS
// that the speaker was playing; the first sample of the tone after it is
// found in the capture (heard a device buffer later).
//   DS's own delay: from the scanline at which the player put the stylus
//     down in the machine (its "applied" line) to the tone, in simulated
//     time: the touch relay's next samples, the main processor's pass and
//     the sound command. Measured on a booted machine with the stylus put
//     down at each line of a frame (a line hook).
//   ours: event to speaker, less the DS's own delay: the wait for the next
//     block of scanlines the player runs (input enters at its first line),
//     the samples queued ahead of it and the device's buffer.
// Also shown: the same with the DS's delay counted from the speaker's
// moment instead, as if the stylus had gone down in the machine at the very
// line being heard; that one adds a whole frame whenever the relay's sample
// falls between the heard line and the applied one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"
#include "runner.h"

namespace {

struct LogLine {
  std::string kind;
  std::string number;
  std::map<std::string, uint64_t> fields;
};

// Samples from the start of a frame to the tone, for the stylus put down
// (at 45, 150) at each line of that frame.
std::vector<uint64_t> toneAfterLine() {
  constexpr uint32_t kFrame = 60;
  pixitone::ProgramPaths paths = pixitone::defaultProgramPaths();
  auto arm9 = pixitone::host::ProgramImage::fromFile(paths.arm9);
  auto arm7 = pixitone::host::ProgramImage::fromFile(paths.arm7);
  std::vector<uint64_t> tone(pixitone::host::Machine::kLinesPerFrame);
  for (int line = 0; line < pixitone::host::Machine::kLinesPerFrame; line++) {
    pixitone::host::MachineConfig config;
    config.arm9 = arm9;
    config.arm7 = arm7;
    config.recordWrites = false;
    pixitone::host::Machine machine(config);
    machine.setLineHook([line](pixitone::host::Machine& m, int now) {
      if (m.frame() == kFrame && now == line) m.setInput({true, 45, 150, 0, false});
    });
    uint64_t start = 0, index = 0;
    while (machine.frame() < kFrame + 6) {
      uint32_t frame = machine.frame();
      machine.runFrame();
      std::vector<int16_t> audio = machine.takeAudio();
      if (frame == kFrame) start = index;
      for (std::size_t i = 0; frame >= kFrame && i < audio.size(); i += 2, index++) {
        if (std::abs(audio[i]) > 2000 && tone[line] == 0) tone[line] = index - start;
      }
      if (frame < kFrame) index += audio.size() / 2;
    }
  }
  return tone;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: player_latency_report CAPTURE STATS DEVICE_BUFFER_FRAMES\n";
    return 2;
  }
  std::ifstream raw(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  std::vector<int16_t> left(bytes.size() / 4);
  for (std::size_t i = 0; i < left.size(); i++) {
    left[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[4 * i]) | (static_cast<uint8_t>(bytes[4 * i + 1]) << 8));
  }
  const double bufferMs = std::stod(argv[3]) * 1000.0 / 48000;

  std::vector<LogLine> lines;
  std::ifstream log(argv[2]);
  for (std::string text; std::getline(log, text);) {
    std::istringstream words(text);
    LogLine line;
    words >> line.kind;
    for (std::string word; words >> word;) {
      auto equals = word.find('=');
      if (equals == std::string::npos) {
        line.number = word;
      } else if (equals + 1 < word.size() && word.find_first_not_of("0123456789", equals + 1) == std::string::npos) {
        line.fields[word.substr(0, equals)] = std::stoull(word.substr(equals + 1));
      }
    }
    lines.push_back(line);
  }
  std::map<uint64_t, uint64_t> frameStart;
  uint64_t delivered = 0, underruns = 0;
  for (const auto& line : lines) {
    if (line.kind == "frame" && !line.number.empty()) {
      frameStart[std::stoull(line.number)] = line.fields.at("delivered") + line.fields.at("waiting");
    }
    if (line.kind == "exit") {
      delivered = line.fields.at("delivered");
      underruns = line.fields.at("underruns");
    }
  }
  if (delivered == 0 || delivered > left.size()) {
    std::cerr << "player_latency_report: no exit line with sound\n";
    return 1;
  }
  const uint64_t lead = left.size() - delivered;
  const uint64_t bufferFrames = std::stoull(argv[3]);
  const std::vector<uint64_t> toneAt = toneAfterLine();
  std::map<uint64_t, uint64_t> starts;  // stream position of each frame's first sample
  for (const auto& [frame, start] : frameStart) starts[start] = frame;
  std::vector<double> ours, ds, total, fromHeard, predictedOff;
  bool touching = false;
  for (std::size_t index = 0; index < lines.size(); index++) {
    const LogLine& line = lines[index];
    if (line.kind != "input") continue;
    bool now = line.fields.at("touching") == 1;
    // The scanline where this press entered the machine.
    const LogLine* applied = nullptr;
    for (std::size_t later = index + 1; now && !touching && later < lines.size(); later++) {
      if (lines[later].kind == "applied" && lines[later].fields.at("touching") == 1) {
        applied = &lines[later];
        break;
      }
    }
    if (now && !touching && applied) {
      uint64_t event = line.fields.at("delivered");
      uint64_t heard = event > bufferFrames ? event - bufferFrames : 0;  // the speaker's moment
      auto next = starts.upper_bound(heard);
      if (next == starts.begin() || next == starts.end()) {
        touching = now;
        continue;
      }
      auto frame = std::prev(next);
      uint64_t into = heard - frame->first, length = next->first - frame->first;
      auto scanline = static_cast<std::size_t>(into * pixitone::host::Machine::kLinesPerFrame / length);
      double heardDelay = (static_cast<double>(toneAt[scanline]) - static_cast<double>(into)) * 1000.0 / 48000;
      auto appliedStart = frameStart.find(applied->fields.at("frame"));
      if (appliedStart == frameStart.end()) {
        touching = now;
        continue;
      }
      const auto appliedLine = static_cast<std::size_t>(applied->fields.at("line"));
      const uint64_t appliedInto = applied->fields.at("position") - appliedStart->second;
      double dsDelay = (static_cast<double>(toneAt[appliedLine]) - static_cast<double>(appliedInto)) * 1000.0 / 48000;
      // Where the tone should start in the stream, from simulated time alone.
      const uint64_t predicted = appliedStart->second + toneAt[appliedLine];
      uint64_t onset = 0;
      for (uint64_t i = event + lead; i < left.size() && i < event + lead + 48000; i++) {
        if (std::abs(left[i]) > 2000) {
          onset = i - lead;
          break;
        }
      }
      if (onset == 0) {
        std::cerr << "press at device position " << event << ": no tone found\n";
      } else {
        double toSpeaker = (onset - event) * 1000.0 / 48000 + bufferMs;
        total.push_back(toSpeaker);
        ds.push_back(dsDelay);
        ours.push_back(toSpeaker - dsDelay);
        fromHeard.push_back(toSpeaker - heardDelay);
        predictedOff.push_back(std::abs(static_cast<double>(onset) - static_cast<double>(predicted)) * 1000.0 / 48000);
      }
    }
    touching = now;
  }
  std::printf("DS's own delay by the line the stylus goes down: line 0 %.1f ms, 80 %.1f ms, 130 %.1f ms, 200 %.1f ms\n",
              toneAt[0] / 48.0, (toneAt[80] - 80 * 802.0 / 263) / 48.0, (toneAt[130] - 130 * 802.0 / 263) / 48.0,
              (toneAt[200] - 200 * 802.0 / 263) / 48.0);
  auto summary = [](const char* label, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    std::printf("%-30s median %.1f ms  mean %.1f ms  min %.1f ms  worst %.1f ms\n", label, values[values.size() / 2],
                sum / values.size(), values.front(), values.back());
  };
  std::printf("%zu presses, %llu underruns in the run\n", ours.size(), static_cast<unsigned long long>(underruns));
  summary("event to speaker", total);
  summary("DS's own delay", ds);
  summary("ours (the rest)", ours);
  summary("ours, DS's delay from speaker", fromHeard);
  summary("tone onset vs simulated time", predictedOff);
  auto within = std::count_if(ours.begin(), ours.end(), [](double ms) { return ms < 10; });
  std::printf("%ld of %zu presses within 10 ms of the DS's own delay\n", static_cast<long>(within), ours.size());
  return 0;
}
