#include "font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool isPrintable(int code) { return code >= 0x21 && code <= 0x7E; }

bool isBlank(int code) {
  for (int row = 0; row < 8; row++) {
    if (consoleFont[code][row] != 0) {
      return false;
    }
  }
  return true;
}

bool pixel(char c, int column, int row) { return (consoleFont[(unsigned char)c][row] & (0x80 >> column)) != 0; }

// Renders a glyph as ASCII art so a failure shows the drawing.
std::string drawing(int code) {
  std::string art;
  for (int row = 0; row < 8; row++) {
    for (int column = 0; column < 8; column++) {
      art += (consoleFont[code][row] & (0x80 >> column)) ? '#' : '.';
    }
    art += '\n';
  }
  return art;
}

TEST(Font, EveryPrintableCharacterHasInk) {
  for (int code = 0x21; code <= 0x7E; code++) {
    EXPECT_FALSE(isBlank(code)) << "'" << (char)code << "' has no drawing";
  }
}

TEST(Font, SpaceAndUndrawnCodesAreBlank) {
  for (int code = 0; code < 256; code++) {
    if (!isPrintable(code)) {
      EXPECT_TRUE(isBlank(code)) << "code " << code << "\n" << drawing(code);
    }
  }
}

// The console read-back identifies characters by their pixels, so no two
// drawn glyphs may share a pattern.
TEST(Font, DrawnGlyphsArePairwiseDistinct) {
  for (int a = 0; a < 256; a++) {
    if (isBlank(a)) {
      continue;
    }
    for (int b = a + 1; b < 256; b++) {
      EXPECT_NE(0, std::memcmp(consoleFont[a], consoleFont[b], 8)) << "codes " << a << " and " << b << " look alike\n"
                                                                   << drawing(a);
    }
  }
}

// Column 7 and row 7 are the gap between neighbouring characters; only
// descenders may use row 7.
TEST(Font, GlyphsLeaveTheSpacingColumnAndRowFree) {
  const std::string descenders = "gjpqy,;_";
  for (int code = 0x21; code <= 0x7E; code++) {
    for (int row = 0; row < 8; row++) {
      EXPECT_EQ(0, consoleFont[code][row] & 0x01) << "'" << (char)code << "' touches column 7\n" << drawing(code);
    }
    if (descenders.find((char)code) == std::string::npos) {
      EXPECT_EQ(0, consoleFont[code][7]) << "'" << (char)code << "' touches row 7\n" << drawing(code);
    }
  }
  for (char c : descenders) {
    EXPECT_NE(0, consoleFont[(unsigned char)c][7]) << "'" << c << "' should descend";
  }
}

// These catch a font that is mirrored, flipped or shifted by a pixel.
TEST(Font, LHasItsStemOnTheLeftAndItsFootAtTheBottom) {
  for (int row = 0; row < 7; row++) {
    EXPECT_TRUE(pixel('L', 1, row)) << row;
    EXPECT_FALSE(pixel('L', 0, row)) << row;
  }
  for (int column = 1; column <= 5; column++) {
    EXPECT_TRUE(pixel('L', column, 6)) << column;
    EXPECT_FALSE(pixel('L', column, 7)) << column;
  }
  EXPECT_FALSE(pixel('L', 5, 0));
}

TEST(Font, SevenHasItsBarAtTheTop) {
  for (int column = 1; column <= 5; column++) {
    EXPECT_TRUE(pixel('7', column, 0)) << column;
  }
  // Its stem falls from the top right to the lower left.
  EXPECT_TRUE(pixel('7', 5, 1));
  EXPECT_TRUE(pixel('7', 2, 6));
  EXPECT_FALSE(pixel('7', 5, 6));
  EXPECT_FALSE(pixel('7', 1, 1));
}

TEST(Font, BottomAndTopMarksSitWhereTheyBelong) {
  // A full stop sits low, a caret high.
  for (int row = 0; row < 5; row++) {
    EXPECT_EQ(0, consoleFont['.'][row]) << row;
  }
  for (int row = 3; row < 8; row++) {
    EXPECT_EQ(0, consoleFont['^'][row]) << row;
  }
  // A slash climbs to the right: top-right and bottom-left are inked.
  EXPECT_TRUE(pixel('/', 5, 0));
  EXPECT_TRUE(pixel('/', 1, 6));
  EXPECT_FALSE(pixel('/', 1, 0));
  EXPECT_FALSE(pixel('/', 5, 6));
}

TEST(Font, LookalikesStayApart) {
  // Zero carries a slash through its middle that the letter O lacks.
  EXPECT_TRUE(pixel('0', 3, 3));
  EXPECT_FALSE(pixel('O', 3, 3));
  // Only I has a serif bar on top; only l turns right at the foot.
  EXPECT_EQ(0x38, consoleFont['I'][0]);
  EXPECT_NE(0x38, consoleFont['1'][0]);
  EXPECT_NE(0x38, consoleFont['l'][0]);
  EXPECT_TRUE(pixel('l', 5, 6));
  EXPECT_FALSE(pixel('1', 5, 6));
  EXPECT_FALSE(pixel('I', 5, 6));
}

}  // namespace
