#include "text_output.h"

#include <array>
#include <bit>
#include <cstring>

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

// The two hex digits of every byte.
constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (int value = 0; value < 256; value++) {
    pairs[2 * value] = kHexDigits[value >> 4];
    pairs[2 * value + 1] = kHexDigits[value & 0xF];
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
  if (digits == 0) digits = value == 0 ? 1 : (std::bit_width(value) + 3) / 4;
  if (digits & 1) *at++ = kHexDigits[(value >> (4 * (digits - 1))) & 0xF];
  for (int pair = digits / 2 - 1; pair >= 0; pair--) {
    const uint32_t byte = (value >> (8 * pair)) & 0xFF;
    *at++ = kHexPairs[2 * byte];
    *at++ = kHexPairs[2 * byte + 1];
  }
  return at;
}

char* putText(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  return at;
}

// The longest trace line: 10 + 1 + 5 + 1 + 4 + 1 + 10 + 1 + 3 + 1 + 10 + 1.
constexpr std::size_t kTraceLineBytes = 64;
constexpr std::size_t kFifoLineBytes = 48;
// A trace line's start up to its address's digits: "FRAME LINE CPU 0x", at
// most 10 + 1 + 5 + 1 + 4 + 1 + 2 bytes, copied whole.
constexpr std::size_t kTracePrefixBytes = 32;
static_assert(kTracePrefixBytes <= kTraceLineBytes);

}  // namespace

std::size_t traceLinesRoom(std::size_t writes) { return writes * kTraceLineBytes; }

char* putTraceLines(char* at, std::span<const host::RegisterWrite> writes, uint32_t from) {
  // A frame's writes come in runs on one scanline of one processor: the
  // start they share is written once per run. Each line has
  // kTraceLineBytes of room, so a whole prefix's copy always fits.
  std::array<char, kTracePrefixBytes> prefix{};
  std::size_t prefixBytes = 0;
  const host::RegisterWrite* last = nullptr;
  for (const host::RegisterWrite& write : writes) {
    if (write.frame < from) continue;
    if (last == nullptr || write.frame != last->frame || write.line != last->line || write.cpu != last->cpu) {
      char* end = putDecimal(prefix.data(), write.frame);
      *end++ = ' ';
      end = putDecimal(end, write.line);
      *end++ = ' ';
      end = putText(end, host::cpuName(write.cpu));
      *end++ = ' ';
      *end++ = '0';
      *end++ = 'x';
      prefixBytes = static_cast<std::size_t>(end - prefix.data());
      last = &write;
    }
    std::memcpy(at, prefix.data(), kTracePrefixBytes);
    at += prefixBytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
      const uint32_t byte = (write.address >> shift) & 0xFF;
      *at++ = kHexPairs[2 * byte];
      *at++ = kHexPairs[2 * byte + 1];
    }
    *at++ = ' ';
    at = putDecimal(at, write.width);
    *at++ = ' ';
    at = putHex(at, write.value, 0);
    *at++ = '\n';
  }
  return at;
}

void appendTraceLines(std::string& text, std::span<const host::RegisterWrite> writes, uint32_t from) {
  const std::size_t start = text.size();
  text.resize(start + traceLinesRoom(writes.size()));
  char* end = putTraceLines(text.data() + start, writes, from);
  text.resize(static_cast<std::size_t>(end - text.data()));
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
