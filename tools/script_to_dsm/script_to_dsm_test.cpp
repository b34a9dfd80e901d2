#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dsm_movie.h"

namespace {

using namespace pixitone::dsm;

std::vector<std::string> linesOf(const std::string& script, int frames) {
  return movieLines(expandFrames(pixitone::parseScript(script, "test"), frames));
}

struct ConversionCase {
  const char* name;
  const char* script;
  int frames;
  std::vector<std::string> expected;
};

TEST(ScriptToDsm, Conversions) {
  const std::string idle = "|0|.............000 000 0|";
  const ConversionCase cases[] = {
      {"empty script", "", 2, {idle, idle}},
      {"touch then lift",
       "1 touch 45 150\n3 lift\n",
       4,
       {idle, "|0|.............045 150 1|", "|0|.............045 150 1|", idle}},
      {"touch moves",
       "0 touch 1 2\n1 touch 255 191\n",
       2,
       {"|0|.............001 002 1|", "|0|.............255 191 1|"}},
      {"buttons in movie order",
       "0 down RIGHT LEFT DOWN UP SELECT START B A Y X L R\n",
       1,
       {"|0|RLDUTSBAYXWE.000 000 0|"}},
      {"button up", "0 down A B\n1 up A\n", 2, {"|0|......BA.....000 000 0|", "|0|......B......000 000 0|"}},
      {"lid switch pressed on each change", "1 lid close\n33 lid open\n", 35,
       [&] {
         std::vector<std::string> lines(35, idle);
         lines[1] = lines[33] = "|4|.............000 000 0|";
         return lines;
       }()},
      {"same frame: last wins", "2 down X\n2 up X\n2 down Y\n", 3, {idle, idle, "|0|........Y....000 000 0|"}},
      {"comments and blanks", "# header\n\n  0 down L # shoulder\n", 1, {"|0|..........W..000 000 0|"}},
      {"events past the end", "5 down A\n", 2, {idle, idle}},
      {"touch with buttons", "0 down R\n0 touch 100 50\n", 1, {"|0|...........E.100 050 1|"}},
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(linesOf(c.script, c.frames), c.expected) << c.name;
  }
}

TEST(ScriptToDsm, RejectsLidChangesDeSmuMEWouldIgnore) {
  EXPECT_THROW(linesOf("10 lid close\n40 lid open\n", 50), MovieError);
  EXPECT_NO_THROW(linesOf("10 lid close\n41 lid open\n", 50));
  EXPECT_NO_THROW(linesOf("0 lid close\n", 5));
}

TEST(ScriptToDsm, MovieHasHeaderThenOneLinePerFrame) {
  MovieOptions options;
  options.romFilename = "x.nds";
  std::string movie = writeMovie(expandFrames(pixitone::parseScript("1 down A\n", "test"), 3), options);
  std::istringstream in(movie);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "version 1");
  std::vector<std::string> frameLines;
  bool headerHasRom = false;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '|') frameLines.push_back(line);
    if (line == "romFilename x.nds") headerHasRom = true;
  }
  EXPECT_TRUE(headerHasRom);
  EXPECT_EQ(frameLines, (std::vector<std::string>{"|0|.............000 000 0|", "|0|.......A.....000 000 0|",
                                                  "|0|.......A.....000 000 0|"}));
}

}  // namespace
