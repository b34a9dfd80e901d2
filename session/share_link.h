// The compact form of a session for shared links: its frame count and
// events in a few bytes each. Frames go as differences from the event
// before, a touch as its move from the last touched point, so a drag of a
// pixel or two a frame costs two or three bytes before compression (the
// page deflates the bytes and writes them in base64url).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input_script.h"

namespace pixitone {

// The bytes of a session of `frames` frames with these events (frames and
// scanlines never going back, as a session's input log has them).
std::vector<uint8_t> packSession(const std::vector<ScriptEvent>& events, uint32_t frames);
// The session file text that the bytes stand for (its header and one line
// an event). Throws ScriptError saying what is wrong with bytes that no
// packSession gave.
std::string unpackSession(std::span<const uint8_t> bytes);

}  // namespace pixitone
