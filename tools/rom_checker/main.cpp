// pixitone-rom-check: checks a cartridge image's header and banner against
// the documented layout and prints the fields that loaders read.
//
//   pixitone-rom-check ROM.nds [--icon-png FILE]
//
// --icon-png writes the banner's icon as a loader renders it (32 x 32 RGBA,
// palette entry 0 transparent). Exit status: 0 if every check passes, 1 if
// any fails, 2 if the file cannot be read or an argument is wrong.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "png_file.h"
#include "rom_check.h"

namespace {

using namespace pixitone::romcheck;

int refuse(const std::string& message) {
  std::fprintf(stderr, "pixitone-rom-check: %s\n", message.c_str());
  return 2;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "pixitone-rom-check: %s\nusage: pixitone-rom-check ROM.nds [--icon-png FILE]\n",
               message.c_str());
  return 2;
}

void printFields(const char* heading, std::vector<Field> fields) {
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.offset < b.offset; });
  std::printf("%s\n", heading);
  for (const Field& f : fields) std::printf("  0x%03X  %-34s %s\n", f.offset, f.name.c_str(), f.value.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string romPath, iconPath;
  for (int i = 1; i < argc; i++) {
    std::string_view argument = argv[i];
    if (argument == "--icon-png") {
      if (i + 1 >= argc) return usage("--icon-png needs a file name");
      iconPath = argv[++i];
    } else if (!argument.empty() && argument[0] == '-') {
      return usage("unknown option " + std::string(argument));
    } else if (romPath.empty()) {
      romPath = argument;
    } else {
      return usage("one ROM at a time");
    }
  }
  if (romPath.empty()) return usage("no ROM given");

  std::error_code error;
  if (!std::filesystem::is_regular_file(romPath, error)) return refuse(romPath + " is not a readable file");
  std::ifstream in(romPath, std::ios::binary);
  if (!in) return refuse("cannot open " + romPath);
  std::vector<uint8_t> rom;
  try {
    rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return refuse("cannot read " + romPath);
  }
  if (in.bad()) return refuse("cannot read " + romPath);

  Report report = checkRom(rom);
  std::printf("%s: %zu bytes\n", romPath.c_str(), rom.size());
  printFields("header", report.header);
  if (!report.banner.empty()) printFields("banner (offsets from its start)", report.banner);
  std::printf("checks\n");
  for (const Check& c : report.checks) std::printf("  %-4s %s\n", c.passed ? "ok" : "FAIL", c.what.c_str());
  std::printf("%zu checks, %zu failed\n", report.checks.size(), report.failures());

  if (!iconPath.empty()) {
    if (!report.icon) {
      std::fprintf(stderr, "pixitone-rom-check: no banner icon to write\n");
      return 1;
    }
    std::vector<uint8_t> png = encodePng(Icon::kSize, Icon::kSize, report.icon->rgba);
    std::ofstream out(iconPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) return refuse("cannot write " + iconPath);
  }
  return report.failures() == 0 ? 0 : 1;
}
