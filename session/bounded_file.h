#pragma once
// Reading a file a user names, whole, with a bound: the settings file and
// MIDI files (scripts, which may be sessions of a larger bound, have their
// own reader in input_script).
#include <cstddef>
#include <string>

namespace pixitone {

struct BoundedRead {
  std::string text;
  std::string refusal;   // why the file was not read ("it is a directory"), "" when it was
  bool missing = false;  // the refusal is that no such file exists
};

// The whole of the file at `path` if it has at most `limit` bytes: a
// regular file by its size, a pipe or a device until its end or one byte
// past the limit. `what` names the kind of file in the refusal of one too
// large ("more than the 1 MiB a settings file may have"). With
// regularOnly, anything else is refused by its kind, and never waited on
// (a FIFO is opened without blocking).
BoundedRead readBoundedFile(const std::string& path, std::size_t limit, const std::string& what, bool regularOnly);

}  // namespace pixitone
