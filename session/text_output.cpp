#include "text_output.h"

#include <array>

namespace pixitone {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The two decimal digits of every number below 100.
constexpr std::array<char, 200> kDecimalPairs = [] {
  std::array<char, 200> pairs{};
  for (int value = 0; value < 100; value++) {
    pairs[2 * value] = static_cast<char>('0' + value / 10);
    pairs[2 * value + 1] = static_cast<char>('0' + value % 10);
  }
  return pairs;
}();

unsigned decimalDigits(uint32_t value) {
  unsigned digits = 1;
  for (uint32_t limit = 10; digits < 10 && value >= limit; limit *= 10) digits++;
  return digits;
}

// Writes value in decimal at `at`, two digits at a time from the last, and
// returns the end.
char* putDecimal(char* at, uint32_t value) {
  char* const end = at + decimalDigits(value);
  char* digit = end;
  while (value >= 100) {
    const uint32_t pair = value % 100;
    value /= 100;
    digit -= 2;
    digit[0] = kDecimalPairs[2 * pair];
    digit[1] = kDecimalPairs[2 * pair + 1];
  }
  if (value >= 10) {
    digit[-2] = kDecimalPairs[2 * value];
    digit[-1] = kDecimalPairs[2 * value + 1];
  } else {
    digit[-1] = static_cast<char>('0' + value);
  }
  return end;
}

char* putSigned(char* at, int32_t value) {
  if (value < 0) {
    *at++ = '-';
    return putDecimal(at, 0u - static_cast<uint32_t>(value));
  }
  return putDecimal(at, static_cast<uint32_t>(value));
}

// "0x" and `digits` hex digits of value, or as few as it needs (at least
// one) with digits 0.
char* putHex(char* at, uint32_t value, int digits) {
  *at++ = '0';
  *at++ = 'x';
  if (digits == 0) {
    digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0) digits++;
  }
  for (int digit = digits - 1; digit >= 0; digit--) *at++ = kHexDigits[(value >> (4 * digit)) & 0xF];
  return at;
}

char* putText(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  return at;
}

// The longest trace line: 10 + 1 + 5 + 1 + 4 + 1 + 10 + 1 + 3 + 1 + 10 + 1.
constexpr std::size_t kTraceLineBytes = 64;
constexpr std::size_t kFifoLineBytes = 48;

}  // namespace

void appendTraceLines(std::string& text, std::span<const host::RegisterWrite> writes, uint32_t from) {
  const std::size_t start = text.size();
  text.resize(start + writes.size() * kTraceLineBytes);
  char* at = text.data() + start;
  for (const host::RegisterWrite& write : writes) {
    if (write.frame < from) continue;
    at = putDecimal(at, write.frame);
    *at++ = ' ';
    at = putDecimal(at, write.line);
    *at++ = ' ';
    at = putText(at, host::cpuName(write.cpu));
    *at++ = ' ';
    at = putHex(at, write.address, 8);
    *at++ = ' ';
    at = putDecimal(at, write.width);
    *at++ = ' ';
    at = putHex(at, write.value, 0);
    *at++ = '\n';
  }
  text.resize(static_cast<std::size_t>(at - text.data()));
}

void appendFifoLines(std::string& text, std::span<const FifoPair> pairs, uint32_t from) {
  const std::size_t start = text.size();
  text.resize(start + pairs.size() * kFifoLineBytes);
  char* at = text.data() + start;
  for (const FifoPair& pair : pairs) {
    if (pair.frame < from) continue;
    at = putDecimal(at, pair.frame);
    *at++ = ' ';
    at = putDecimal(at, pair.code);
    *at++ = ' ';
    at = putSigned(at, static_cast<int32_t>(pair.content));
    *at++ = '\n';
  }
  text.resize(static_cast<std::size_t>(at - text.data()));
}

}  // namespace pixitone
