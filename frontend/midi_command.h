// `pixitone import-midi FILE.mid [--track N] [--output FILE.script]`: a
// melody as an input script, with what had to change said on stderr.
#pragma once

#include <optional>
#include <string>

namespace pixitone {

// Returns the exit status: 0, or 2 for a file that cannot be read or used
// (a RunError for an output that cannot be written propagates).
int runImportMidi(const std::string& path, std::optional<int> track, const std::string& output);

}  // namespace pixitone
