// The script parser under arbitrary bytes: every input is either a script
// or a ScriptError saying "NAME:LINE: ..." in printable text of bounded
// length; and what formatEvent writes reads back as the same events.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "input_script.h"

namespace {

using pixitone::InputScript;
using pixitone::parseScript;
using pixitone::ScriptError;

// Pieces of real scripts, so that random joins reach deep into the parser.
const char* const kPieces[] = {"10",
                               " ",
                               "touch",
                               "lift",
                               "down",
                               "up",
                               "lid",
                               "close",
                               "open",
                               "A",
                               "SELECT",
                               "255",
                               "191",
                               "-1",
                               "\n",
                               "\r",
                               "\r\n",
                               "#",
                               "\t",
                               "\0",
                               "\xEF\xBB\xBF",
                               "99999999999999999999",
                               "2147483587",
                               "x",
                               "\xFF",
                               "  ",
                               ":",
                               "262"};

std::string randomScript(std::mt19937& random) {
  std::string text;
  int pieces = static_cast<int>(random() % 40);
  for (int index = 0; index < pieces; index++) {
    if (random() % 8 == 0) {
      text += static_cast<char>(random() % 256);
    } else {
      const char* piece = kPieces[random() % std::size(kPieces)];
      text += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
    }
  }
  return text;
}

TEST(ScriptParser, AnyBytesGiveAScriptOrAPrintableLineMessage) {
  std::mt19937 random(20261222);
  int parsed = 0, refused = 0;
  for (int round = 0; round < 20000; round++) {
    std::string text = randomScript(random);
    try {
      InputScript script = parseScript(text, "fuzz");
      parsed++;
      uint32_t previous = 0;
      int previousScanline = 0;
      for (const auto& event : script.events) {
        EXPECT_GE(event.frame, previous);
        if (event.frame == previous) {
          EXPECT_GE(event.scanline, previousScanline);
        }
        EXPECT_LE(event.frame, pixitone::kLastEventFrame);
        EXPECT_GE(event.scanline, 0);
        EXPECT_LE(event.scanline, pixitone::kLastScanline);
        EXPECT_GE(event.line, 1);
        previous = event.frame;
        previousScanline = event.scanline;
      }
    } catch (const ScriptError& error) {
      refused++;
      std::string message = error.what();
      ASSERT_TRUE(message.starts_with("fuzz:")) << message;
      EXPECT_NE(message.find_first_of("0123456789", 5), std::string::npos);
      EXPECT_LT(message.size(), 400u) << message;
      // Control bytes never; bytes above 0x7F only as visible UTF-8.
      for (std::size_t at = 0; at < message.size();) {
        auto byte = static_cast<unsigned char>(message[at]);
        ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "raw control byte in: " << pixitone::printable(message);
        std::size_t length = byte < 0x80 ? 1 : pixitone::detail::safeSequence(message, at);
        ASSERT_GT(length, 0u) << "a raw byte " << int{byte} << " in: " << pixitone::printable(message);
        at += length;
      }
    }
  }
  // Both outcomes are reached, or the generator tests nothing.
  EXPECT_GT(parsed, 100);
  EXPECT_GT(refused, 100);
}

// What a message shows of text from outside: visible text as it is,
// everything a terminal would act on (or that hides or reorders text)
// escaped, long text cut short.
TEST(Printable, EscapesWhatATerminalWouldActOn) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain words 123", "plain words 123"},
      {std::string("a\0b\tc\rd\ne", 9), "a\\0b\\tc\\rd\\ne"},
      {"back\\slash", "back\\\\slash"},
      {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"\xC2\x9B"
       "31m",
       "\\xC2\\x9B31m"},                                                 // C1 CSI
      {"\xE2\x80\xAEtxt", "\\xE2\\x80\\xAEtxt"},                         // right-to-left override
      {"\xE2\x80\x8B|\xEF\xBB\xBF", "\\xE2\\x80\\x8B|\\xEF\\xBB\\xBF"},  // zero width, BOM
      {"\xC0\xAF", "\\xC0\\xAF"},                                        // overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                               // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                      // past U+10FFFF
      {"\xC3(", "\\xC3("},                                               // a lead byte alone
      {"\x80\xBF", "\\x80\\xBF"},                                        // continuation bytes alone
      {"\xFF\xFE", "\\xFF\\xFE"},
      {std::string(47, 'a') + "\xC3\xA9", std::string(47, 'a') + "\\xC3... (49 bytes)"},
      {std::string(60, 'z'), std::string(48, 'z') + "... (60 bytes)"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(pixitone::printable(text), shown) << shown;
  EXPECT_EQ(pixitone::printablePath("/tmp/" + std::string(2000, 'p')),
            "/tmp/" + std::string(1019, 'p') + "... (2005 bytes)");
}

TEST(ScriptParser, FormattedEventsReadBackTheSame) {
  std::mt19937 random(7);
  std::string text;
  uint32_t frame = 0;
  int scanline = 0;
  for (int index = 0; index < 2000; index++) {
    uint32_t step = random() % 50;
    frame += step;
    if (step != 0) scanline = 0;
    // Scanlines from 0 to 262 that never go back within a frame.
    if (random() % 2) scanline += static_cast<int>(random() % (pixitone::kLastScanline + 1 - scanline));
    pixitone::ScriptEvent event;
    event.frame = frame;
    event.scanline = scanline;
    event.kind = static_cast<pixitone::ScriptEvent::Kind>(random() % 6);
    event.x = static_cast<int>(random() % 256);
    event.y = static_cast<int>(random() % 192);
    event.buttons = static_cast<uint16_t>(1 + random() % 0xFFF);
    text += pixitone::formatEvent(event) + (index % 3 == 0 ? "\r\n" : index % 3 == 1 ? "\r" : "\n");
  }
  InputScript first = parseScript(text, "first");
  std::string again;
  for (const auto& event : first.events) again += pixitone::formatEvent(event) + "\n";
  InputScript second = parseScript(again, "second");
  ASSERT_EQ(first.events.size(), 2000u);
  EXPECT_GT(std::count_if(first.events.begin(), first.events.end(), [](const auto& e) { return e.scanline != 0; }),
            500);
  ASSERT_EQ(second.events.size(), first.events.size());
  for (std::size_t index = 0; index < first.events.size(); index++) {
    EXPECT_EQ(pixitone::formatEvent(second.events[index]), pixitone::formatEvent(first.events[index]));
  }
}

}  // namespace
