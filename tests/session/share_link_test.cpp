// The session bytes of shared links: what a damaged or hostile link's bytes
// give (the page shows the message), and the bytes of real sessions
// unpacking to the session file they came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_script.h"
#include "session.h"
#include "share_link.h"

namespace pixitone {
namespace {

std::string refusal(const std::vector<uint8_t>& bytes) {
  try {
    unpackSession(bytes);
  } catch (const ScriptError& error) {
    return error.what();
  }
  return "(unpacked)";
}

// The number as packSession writes it, seven bits a byte.
void number(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

TEST(ShareLink, HostileBytesAreRefusedWithTheByteAndTheReason) {
  // Format 1, 0 frames, 2 events: a touch 111 pixels in (its head, then
  // its move), then one whose move is the largest a number holds, which
  // added to the point before would overflow.
  std::vector<uint8_t> farTouch = {1, 0, 2, 0};
  number(farTouch, 222);
  number(farTouch, 0);
  farTouch.push_back(0);
  number(farTouch, 0xFFFFFFFFFFFFFFFEull);
  number(farTouch, 0);
  struct Case {
    std::vector<uint8_t> bytes;
    std::string message;
  };
  for (const Case& c : {Case{{}, "byte 0: there is nothing in it"}, Case{{2}, "byte 1: it is of an unknown format"},
                        Case{{1, 0, 1, 0x80}, "byte 4: it ends inside a number"},
                        Case{{1, 0, 1, 12}, "byte 4: an event is of no known kind"},
                        Case{farTouch, "byte 19: a touch is off the screen"}}) {
    EXPECT_EQ(refusal(c.bytes), c.message);
  }
}

TEST(ShareLink, ASessionUnpacksToItsOwnFile) {
  InputScript script =
      parseScript("5 touch 45 150\n6:12 touch 44 151\n9 lift\n10 down Y A\n11 up A\n30 lid close\n", "session");
  std::string text = unpackSession(packSession(script.events, 90));
  EXPECT_EQ(text,
            sessionHeader(90) + "5 touch 45 150\n6:12 touch 44 151\n9 lift\n10 down A Y\n11 up A\n30 lid close\n");
}

}  // namespace
}  // namespace pixitone
