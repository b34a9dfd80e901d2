#include "command_line.h"

#include <algorithm>
#include <charconv>

#include "input_script.h"
#include "run_error.h"

namespace pixitone {

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours each count one.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); i++) {
    for (std::size_t j = 1; j <= b.size(); j++) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> closestMatch(const std::string& word, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t bestDistance = 3;
  std::string letters = word;
  while (letters.starts_with("-")) letters.erase(0, 1);
  for (const std::string& candidate : candidates) {
    std::size_t distance = editDistance(word, candidate);
    if (distance < bestDistance && distance < std::max<std::size_t>(letters.size(), 2)) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::string didYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  auto match = closestMatch(word, candidates);
  return match ? " (did you mean " + *match + "?)" : "";
}

uint32_t parseFrameNumber(const std::string& text, const std::string& option, uint32_t first, uint32_t last) {
  uint64_t value = 0;
  bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  bool negative = text.size() > 1 && text[0] == '-' && text.find_first_not_of("0123456789", 1) == std::string::npos;
  std::string range = " is out of range (" + std::to_string(first) + " to " + std::to_string(last) + ")";
  if (negative) throw UsageError(option + " " + text + range);
  if (!digits) throw UsageError(option + " \"" + printable(text) + "\" is not a number");
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value < first || value > last) throw UsageError(option + " " + text + range);
  return static_cast<uint32_t>(value);
}

}  // namespace pixitone
