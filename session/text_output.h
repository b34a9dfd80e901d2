// The runner's text outputs, line by line: register writes for --trace
// ("FRAME LINE CPU 0xADDRESS WIDTH 0xVALUE", the address in eight upper-case
// hex digits, the value in as few as it needs) and FIFO pairs for --fifo
// ("FRAME CODE CONTENT", the content as a signed 32-bit number). Digits come
// from tables into the caller's string, with no formatting call per line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fifo_pairs.h"
#include "machine.h"

namespace pixitone {

// Appends the lines of the writes (and pairs) made in frame `from` or later.
void appendTraceLines(std::string& text, std::span<const host::RegisterWrite> writes, uint32_t from = 0);
void appendFifoLines(std::string& text, std::span<const FifoPair> pairs, uint32_t from = 0);
// The trace lines written at `at`, which has traceLinesRoom(writes.size())
// bytes of room; returns their end.
std::size_t traceLinesRoom(std::size_t writes);
char* putTraceLines(char* at, std::span<const host::RegisterWrite> writes, uint32_t from = 0);

}  // namespace pixitone
