// pixitone-rom-packer: builds the console's cartridge image from the two
// programs' ELF files.
//
//   pixitone-rom-packer --arm9 ARM9.elf --arm7 ARM7.elf --output OUT.nds
//                       [--title PIXITONE] [--game-code PXTN]
//                       [--icon ICON.bin --banner-title TEXT]
//
// ICON.bin holds the banner icon's bitmap and palette (tools/banner_icon);
// TEXT is the banner's title, lines separated by "\n" (backslash, n).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "elf_image.h"
#include "rom_image.h"

namespace {

using namespace pixitone::rom;

std::vector<uint8_t> readFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) throw RomError(path + " is not a readable file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RomError("cannot open " + path);
  try {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::exception&) {
    throw RomError("cannot read " + path);
  }
}

// "\n" in a command-line argument becomes a line break.
std::string lineBreaks(std::string text) {
  for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
  return text;
}

int usage(const char* message) {
  std::fprintf(stderr, "pixitone-rom-packer: %s\n", message);
  std::fprintf(stderr,
               "usage: pixitone-rom-packer --arm9 ARM9.elf --arm7 ARM7.elf --output OUT.nds "
               "[--title TITLE] [--game-code CODE] [--icon ICON.bin --banner-title TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string arm9Path, arm7Path, outputPath, iconPath, bannerTitle;
  RomContents contents;
  contents.title = "PIXITONE";
  contents.gameCode = "PXTN";
  for (int i = 1; i < argc; i++) {
    std::string_view option = argv[i];
    if (i + 1 >= argc) return usage(("missing value after " + std::string(option)).c_str());
    std::string value = argv[++i];
    if (option == "--arm9")
      arm9Path = value;
    else if (option == "--arm7")
      arm7Path = value;
    else if (option == "--output")
      outputPath = value;
    else if (option == "--title")
      contents.title = value;
    else if (option == "--game-code")
      contents.gameCode = value;
    else if (option == "--icon")
      iconPath = value;
    else if (option == "--banner-title")
      bannerTitle = value;
    else
      return usage(("unknown option " + std::string(option)).c_str());
  }
  if (arm9Path.empty() || arm7Path.empty() || outputPath.empty()) {
    return usage("--arm9, --arm7 and --output are required");
  }
  if (iconPath.empty() != bannerTitle.empty()) return usage("--icon and --banner-title go together");
  try {
    contents.arm9 = loadElfProgram(readFile(arm9Path));
    contents.arm7 = loadElfProgram(readFile(arm7Path));
    if (!iconPath.empty()) contents.banner = Banner{readFile(iconPath), lineBreaks(bannerTitle)};
    std::vector<uint8_t> rom = buildRom(contents);
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    if (!out) throw RomError("cannot write " + outputPath);
    for (bool arm9 : {true, false}) {
      ProgramPlacement p = readPlacement(rom, arm9);
      std::printf("%s: rom 0x%06X, ram 0x%08X, entry 0x%08X, %u bytes\n", arm9 ? "arm9" : "arm7", p.romOffset,
                  p.ramAddress, p.entryAddress, p.size);
    }
    if (contents.banner)
      std::printf("banner: rom 0x%06X, %zu bytes\n", readLittle32(rom, kBannerOffsetOffset), kBannerBytes);
    std::printf("wrote %s (%zu bytes, header crc 0x%04X)\n", outputPath.c_str(), rom.size(),
                readLittle16(rom, kHeaderCrcOffset));
  } catch (const RomError& error) {
    std::fprintf(stderr, "pixitone-rom-packer: %s\n", error.what());
    return 1;
  }
  return 0;
}
