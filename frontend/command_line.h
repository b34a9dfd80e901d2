// Command-line habits shared by every pixitone command: numbers read with
// clear messages, and "did you mean" for a mistyped option or command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixitone {

// The candidate closest to word by edit distance, if it is close enough to
// be the word mistyped (at most 2 edits, fewer than the word has letters).
std::optional<std::string> closestMatch(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean X?)", or nothing.
std::string didYouMean(const std::string& word, const std::vector<std::string>& candidates);

// A whole decimal number from first to last, for an option's value; throws
// RunError "OPTION VALUE is not a number" or "... is out of range (A to B)".
uint32_t parseFrameNumber(const std::string& text, const std::string& option, uint32_t first, uint32_t last);

}  // namespace pixitone
