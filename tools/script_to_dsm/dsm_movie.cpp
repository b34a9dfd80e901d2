#include "dsm_movie.h"

#include <cstdio>

namespace pixitone::dsm {

namespace {

// The runner's buttons (held-button word order) and their movie places.
struct ButtonPlace {
  uint16_t script;
  uint16_t movie;
};

constexpr ButtonPlace kButtons[] = {
    {host::kButtonA, kA},         {host::kButtonB, kB},         {host::kButtonX, kX},
    {host::kButtonY, kY},         {host::kButtonL, kL},         {host::kButtonR, kR},
    {host::kButtonUp, kUp},       {host::kButtonDown, kDown},   {host::kButtonLeft, kLeft},
    {host::kButtonRight, kRight}, {host::kButtonStart, kStart}, {host::kButtonSelect, kSelect},
};

// The thirteen places of a movie line, lowest bit first.
constexpr char kPlaces[] = "RLDUTSBAYXWEG";

}  // namespace

std::vector<FrameInput> expandFrames(const InputScript& script, int frameCount) {
  std::vector<FrameInput> frames(static_cast<size_t>(frameCount));
  host::InputState state;
  std::size_t next = 0;
  for (int frame = 0; frame < frameCount; frame++) {
    state = script.apply(static_cast<uint32_t>(frame), state, next);
    FrameInput& input = frames[static_cast<size_t>(frame)];
    for (const ButtonPlace& button : kButtons) {
      if (state.buttons & button.script) input.buttons = static_cast<uint16_t>(input.buttons | button.movie);
    }
    input.touching = state.touching;
    input.x = state.touchX;
    input.y = state.touchY;
    input.lidClosed = state.lidClosed;
  }
  return frames;
}

std::string movieLine(const FrameInput& input, bool lidSwitch) {
  std::string places(13, '.');
  for (int i = 0; i < 13; i++) {
    if (input.buttons & (1u << i)) places[i] = kPlaces[i];
  }
  char line[64];
  int x = input.touching ? input.x : 0;
  int y = input.touching ? input.y : 0;
  std::snprintf(line, sizeof line, "|%d|%s%03d %03d %d|", lidSwitch ? 4 : 0, places.c_str(), x, y,
                input.touching ? 1 : 0);
  return line;
}

std::vector<std::string> movieLines(const std::vector<FrameInput>& frames) {
  std::vector<std::string> lines;
  bool lidClosed = false;
  int lastLidChange = -kLidDebounceFrames - 1;
  for (size_t i = 0; i < frames.size(); i++) {
    const int frame = static_cast<int>(i);
    bool change = frames[i].lidClosed != lidClosed;
    if (change) {
      if (frame - lastLidChange <= kLidDebounceFrames) {
        throw MovieError("frame " + std::to_string(frame) + ": lid changes less than " +
                         std::to_string(kLidDebounceFrames + 1) + " frames apart cannot be replayed in DeSmuME");
      }
      lastLidChange = frame;
      lidClosed = frames[i].lidClosed;
    }
    lines.push_back(movieLine(frames[i], change));
  }
  return lines;
}

std::string writeMovie(const std::vector<FrameInput>& frames, const MovieOptions& options) {
  std::string out;
  out += "version 1\n";
  out += "emuVersion 91100\n";
  out += "rerecordCount 0\n";
  out += "romFilename " + options.romFilename + "\n";
  out += "romChecksum 0\n";
  out += "guid 00000000-0000-0000-0000-000000000000\n";
  for (const std::string& line : movieLines(frames)) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace pixitone::dsm
