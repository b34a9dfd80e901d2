#include "jpeg_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>

#include "colour.h"
#include "jpeg_decoder.h"
#include "png_writer.h"
#include "printable_text.h"

namespace {

constexpr int kExitBadInput = 2;

int fail(const std::string& file, const std::string& why) {
  std::cerr << "pixitone: " << (file.empty() ? "" : file + ": ") << why << "\n";
  return kExitBadInput;
}

std::string hexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string markerName(uint32_t marker) {
  if (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 && marker != 0xFFCC) {
    return "SOF" + std::to_string(marker - 0xFFC0);
  }
  if (marker >= 0xFFE0 && marker <= 0xFFEF) return "APP" + std::to_string(marker - 0xFFE0);
  switch (marker) {
    case 0xFFC4:
      return "DHT";
    case 0xFFCC:
      return "DAC";
    case 0xFFDA:
      return "SOS";
    case 0xFFDB:
      return "DQT";
    case 0xFFDC:
      return "DNL";
    case 0xFFDD:
      return "DRI";
    case 0xFFDE:
      return "DHP";
    case 0xFFDF:
      return "EXP";
    case 0xFFFE:
      return "COM";
    default:
      return "FF " + hexByte(marker);
  }
}

// How to turn a file of a refused kind into one that the decoder takes: a
// lossless rewrite (jpegtran writes interleaved, Huffman-coded, sequential files
// unless asked otherwise), or a new encoding of the decoded picture.
const char kRewriteLosslessly[] =
    "; rewrite it as an interleaved baseline JPEG without loss: jpegtran -copy none IN.jpg > OUT.jpg";
const char kReencodeAsYCbCr[] = "; re-encode it as YCbCr: djpeg IN.jpg | cjpeg -baseline > OUT.jpg";
const char kReencodeBaseline[] = "; re-encode it with 8-bit tables: djpeg IN.jpg | cjpeg -baseline > OUT.jpg";

// Whether every component of the first scan belongs to the frame, once, and the
// scan holds fewer than the frame: the components are coded in scans of their own.
bool scanIsNotInterleaved(const JPEG_Decoder& decoder) {
  const JPEG_ScanHeader& scan = decoder.scan;
  const JPEG_FrameHeader& frame = decoder.frame;
  if (scan.componentCount < 1 || scan.componentCount >= frame.componentCount) return false;
  for (int32_t j = 0; j < scan.componentCount; j++) {
    int matches = 0;
    for (int32_t i = 0; i < frame.componentCount; i++) {
      if (frame.componentList[i].selector == scan.componentList[j].selector) matches++;
    }
    for (int32_t k = 0; k < j; k++) {
      if (scan.componentList[k].selector == scan.componentList[j].selector) return false;
    }
    if (matches != 1) return false;
  }
  return true;
}

// The reason for a refusal, in words.
std::string describeRefusal(const JPEG_Decoder& decoder, const std::vector<uint8_t>& bytes) {
  uint32_t at = decoder.refusalOffset, value = decoder.refusalValue;
  std::string byte = "byte " + std::to_string(at);
  switch (decoder.refusal) {
    case JPEG_Refusal_None:
      return "cannot be decoded";
    case JPEG_Refusal_HeadersEnd:
      return "data ends at " + byte + " inside the headers, before the image data begins";
    case JPEG_Refusal_SegmentDamaged:
      return "the " + markerName(value) + " segment at " + byte +
             " is damaged (its length disagrees with its contents or runs past the end)";
    case JPEG_Refusal_NoScan:
      return "the end-of-image marker at " + byte + " comes before any image data";
    case JPEG_Refusal_Progressive:
      return "progressive JPEG is not supported (" + markerName(value) + " frame at " + byte + ")" + kRewriteLosslessly;
    case JPEG_Refusal_Lossless:
      return "lossless JPEG is not supported (" + markerName(value) + " frame at " + byte + ")";
    case JPEG_Refusal_Hierarchical:
      return "hierarchical JPEG is not supported (" + markerName(value) + " at " + byte + ")";
    case JPEG_Refusal_Arithmetic:
      return "arithmetic coding is not supported (" + markerName(value) + " at " + byte + ")" + kRewriteLosslessly;
    case JPEG_Refusal_SamplePrecision:
      return std::to_string(value) + "-bit samples are not supported (only 8-bit)";
    case JPEG_Refusal_QuantTablePrecision:
      return "16-bit quantisation tables are not supported (table " + std::to_string(value) +
             " in the DQT segment at " + byte + ")" + kReencodeBaseline;
    case JPEG_Refusal_TableSlot:
      return "table slot " + std::to_string(value) + " (at " + byte + ") does not exist: slots are 0 to 3";
    case JPEG_Refusal_NoFrame:
      return "the scan at " + byte + " comes before any frame header";
    case JPEG_Refusal_ComponentCount:
      return std::to_string(value) + " colour components are not supported, only 1 (greyscale) and 3 (YCbCr)" +
             (value == 4 ? "; four are CMYK or YCCK" : "");
    case JPEG_Refusal_ComponentIds:
      // Identifiers 1 to 3 are refused only when one of them comes twice.
      if (value >= 1 && value <= 3) {
        return "component identifier " + std::to_string(value) + " appears twice in the frame header";
      }
      return "component identifier " + std::to_string(value) +
             " is not supported: a colour picture must be YCbCr with component identifiers 1, 2 and 3 "
             "(RGB-coded pictures are not supported)" +
             kReencodeAsYCbCr;
    case JPEG_Refusal_ColourTransform:
      return std::string(
                 "RGB-coded pictures are not supported: an Adobe segment marks the colour components as RGB, "
                 "not YCbCr") +
             kReencodeAsYCbCr;
    case JPEG_Refusal_ScanComponents:
      if (scanIsNotInterleaved(decoder)) {
        return "the picture is not interleaved: its first scan holds " + std::to_string(decoder.scan.componentCount) +
               " of its " + std::to_string(decoder.frame.componentCount) +
               " colour components (pictures whose components are coded in scans of their own are not supported)" +
               kRewriteLosslessly;
      }
      return "the first scan does not hold every colour component exactly once";
    case JPEG_Refusal_SecondFrame:
      return "a second frame header (" + markerName(value) + " at " + byte +
             ") follows the first: the file is damaged or joins two pictures";
    case JPEG_Refusal_SamplingFactors:
      return "the sampling factors are not supported (each must be 1, 2 or 4 for the largest, with at "
             "most 10 blocks per MCU)";
    case JPEG_Refusal_QuantTableUndefined:
      return "quantisation table " + std::to_string(value) + " is not defined";
    case JPEG_Refusal_DcTableUndefined:
      return "DC Huffman table " + std::to_string(value) + " is not defined";
    case JPEG_Refusal_AcTableUndefined:
      return "AC Huffman table " + std::to_string(value) + " is not defined";
    case JPEG_Refusal_HuffmanTableDamaged:
      return std::string(value >= 16 ? "AC" : "DC") + " Huffman table " + std::to_string(value & 15) + " (at " + byte +
             ") is damaged: it defines no codes, too many, or more than fit";
    case JPEG_Refusal_HuffmanTableCount:
      return std::string("the scan uses more than two ") + (value ? "AC" : "DC") +
             " Huffman tables, which is not supported";
    case JPEG_Refusal_DataDamaged:
      return "the image data is damaged before " + byte +
             " (a code that no Huffman table holds, or "
             "coefficients past the end of a block)";
    case JPEG_Refusal_DataEnds:
      if (at >= bytes.size()) return "data ends at " + byte + " before the last MCU";
      return "the image data breaks off at a marker (FF " + hexByte(at + 1 < bytes.size() ? bytes[at + 1] : 0) +
             ") at " + byte + " before the last MCU";
    case JPEG_Refusal_RestartMarker:
      return "restart marker RST" + std::to_string(value) + " expected at " + byte + ", found " +
             (at + 1 < bytes.size() ? hexByte(bytes[at]) + " " + hexByte(bytes[at + 1]) : "the end of the data");
  }
  return "cannot be decoded";
}

// "-" for IN is standard input, for OUT standard output.
constexpr char kStandardStream[] = "-";

// The name that messages give a file.
std::string displayName(const std::string& path, bool output) {
  if (path != kStandardStream) return pixitone::printablePath(path);
  return output ? "standard output" : "standard input";
}

// Reads the whole input: a regular file by its size, anything else (a pipe, a
// device, standard input) in growing steps as the data arrives, up to the limit.
// Refuses folders and inputs above the limit.
bool readInput(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  bool standardInput = path == kStandardStream;
  int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    *error = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = "is a folder, not a JPEG file";
    return false;
  }
  if (standardInput && ::isatty(fd)) {
    *error = "is a terminal; give IN.jpg, or redirect a file into it (< IN.jpg)";
    return false;
  }
  std::string tooLarge =
      "is larger than " + std::to_string(kJpegCommandMaxInputBytes >> 20) + " MB, more than a JPEG file may be here";
  // A regular file in one read of its size (the extra byte shows a file that grew
  // since); anything else in growing steps, each bounded by the limit.
  size_t capacity = 64 * 1024;
  if (S_ISREG(info.st_mode)) {
    if ((uint64_t)info.st_size > kJpegCommandMaxInputBytes) {
      *error = tooLarge;
      return false;
    }
    capacity = (size_t)info.st_size + 1;
  }
  try {
    bytes->resize(capacity);
    size_t filled = 0;
    for (;;) {
      if (filled == bytes->size()) {
        if (filled > kJpegCommandMaxInputBytes) {
          *error = tooLarge;
          return false;
        }
        bytes->resize(std::min<size_t>(filled * 2, kJpegCommandMaxInputBytes + 1));
      }
      ssize_t got = ::read(fd, bytes->data() + filled, bytes->size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *error = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
      }
      if (got == 0) break;
      filled += (size_t)got;
      // Not a JPEG: no need to read on (a device such as /dev/zero never ends).
      if (filled >= 2 && !JPEG_Match(bytes->data(), 2)) break;
    }
    bytes->resize(filled);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to read the file";
    return false;
  }
  return true;
}

// The file that a path names, or for "-" the one behind the standard stream.
bool identify(const std::string& path, int standardFd, struct stat* info) {
  if (path == kStandardStream) return ::fstat(standardFd, info) == 0;
  return ::stat(path.c_str(), info) == 0;
}

// Whether IN and OUT are one file (written over, the PNG would replace the JPEG).
// Terminals and pipes are never the same file as another name here.
bool sameFile(const std::string& input, const std::string& output) {
  if (input == output && input != kStandardStream) return true;
  struct stat first {
  }, second{};
  if (!identify(input, STDIN_FILENO, &first) || !identify(output, STDOUT_FILENO, &second)) return false;
  if (!S_ISREG(first.st_mode) || !S_ISREG(second.st_mode)) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Refuses an OUT that cannot be a PNG file: a folder, a path in a folder that
// does not exist, or standard output on a terminal.
bool checkOutput(const std::string& path, std::string* error) {
  if (path == kStandardStream) {
    if (::isatty(STDOUT_FILENO)) {
      *error = "is a terminal, which cannot show a PNG; redirect it (> OUT.png) or give OUT.png";
      return false;
    }
    return true;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      *error = "is a folder; give a file name for the PNG";
      return false;
    }
    return true;
  }
  std::string folder = ".";
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "cannot write the PNG: the folder " + pixitone::printablePath(folder) + " does not exist";
    return false;
  }
  return true;
}

// A whole number above 0 (digits only); one too long for 64 bits reads as the
// largest, which every limit refuses.
bool parseCount(const std::string& text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = (uint64_t)(c - '0');
    result = result > (UINT64_MAX - digit) / 10 ? UINT64_MAX : result * 10 + digit;
    any = any || digit != 0;
  }
  *value = result;
  return any;
}

}  // namespace

std::string jpegCommandUsage() {
  return "Usage: pixitone jpeg [--partial] [--max-pixels N] IN.jpg OUT.png\n"
         "Decodes IN (baseline or 8-bit extended sequential, Huffman-coded, interleaved; greyscale or\n"
         "YCbCr) with the console's decoder and writes the picture it gives as a PNG: the decoder's\n"
         "15-bit colour, 5 bits a channel as the console shows it, each channel widened to 8 bits as\n"
         "(v << 3) | (v >> 2), so 32 levels a channel (0, 8, 16, ... 247, 255), RGB without alpha.\n"
         "IN \"-\" reads standard input; OUT \"-\" writes standard output (a file OUT appears whole or\n"
         "not at all).\n"
         "  --partial        write what was decoded of a picture whose data is damaged or cut short\n"
         "                   (of one whose data cannot reach its last rows, only the rows it reaches)\n"
         "  --max-pixels N   refuse pictures of more than N pixels (default 67108864, 2^26; N at most\n"
         "                   " +
         std::to_string(kJpegCommandMaxPixelsCeiling) +
         ", 2^27: about 8 bytes a pixel are needed while the PNG is made)\n"
         "Exit status: 0 when OUT was written, 2 when IN or OUT cannot be used (with --partial\n"
         "OUT may still hold the part of the picture that was decoded).";
}

int runJpegCommand(const std::vector<std::string>& arguments) {
  JpegCommandOptions options;
  std::vector<std::string> files;
  bool onlyFiles = false;
  for (size_t i = 0; i < arguments.size(); i++) {
    const std::string& argument = arguments[i];
    if (onlyFiles || argument.empty() || argument[0] != '-' || argument == "-") {
      files.push_back(argument);
    } else if (argument == "--") {
      onlyFiles = true;
    } else if (argument == "--partial") {
      options.partial = true;
    } else if (argument == "--max-pixels" || argument.rfind("--max-pixels=", 0) == 0) {
      std::string value;
      if (argument == "--max-pixels") {
        if (i + 1 == arguments.size()) return fail("", "--max-pixels needs a number\n" + jpegCommandUsage());
        value = arguments[++i];
      } else {
        value = argument.substr(13);
      }
      if (!parseCount(value, &options.maxPixels)) {
        return fail("", "--max-pixels expects a whole number above 0, got \"" + pixitone::printable(value) + "\"");
      }
      if (options.maxPixels > kJpegCommandMaxPixelsCeiling) {
        return fail("", "--max-pixels may be at most " + std::to_string(kJpegCommandMaxPixelsCeiling) +
                            " (2^27, about 1 GB while the picture is written), got " + pixitone::printable(value));
      }
    } else if (argument == "-h" || argument == "--help") {
      std::cout << jpegCommandUsage() << "\n";
      return 0;
    } else {
      return fail("", "unknown option " + pixitone::printable(argument) + "\n" + jpegCommandUsage());
    }
  }
  if (files.size() != 2) {
    return fail(
        "", "expects IN.jpg and OUT.png, got " + std::to_string(files.size()) + " file names\n" + jpegCommandUsage());
  }
  options.input = files[0];
  options.output = files[1];
  return runJpegCommand(options);
}

int runJpegCommand(const JpegCommandOptions& options) {
  const std::string& input = options.input;
  const std::string& output = options.output;
  std::string inputName = displayName(input, false), outputName = displayName(output, true);
  std::string error;
  if (!checkOutput(output, &error)) return fail(outputName, error);
  if (sameFile(input, output)) {
    return fail(outputName, "is the input file too; the PNG would overwrite the JPEG");
  }

  std::vector<uint8_t> bytes;
  if (!readInput(input, &bytes, &error)) return fail(inputName, error);
  const uint8_t* data = bytes.data();
  uint32_t length = (uint32_t)bytes.size();
  if (length < 2 || !JPEG_Match(data, 2)) {
    return fail(inputName, "not a JPEG file (it does not begin with the SOI marker FF D8)");
  }

  JPEG_Decoder decoder;
  const uint8_t* position = data;
  if (!JPEG_Decoder_ReadHeaders(&decoder, &position, data + length)) {
    return fail(inputName, describeRefusal(decoder, bytes));
  }
  const JPEG_FrameHeader& frame = decoder.frame;
  uint64_t width = frame.width, height = frame.height;
  if (width == 0 || height == 0) {
    return fail(inputName, "the frame header declares " + std::to_string(width) + "x" + std::to_string(height) +
                               " pixels" + (height == 0 ? " (a height given by a DNL marker is not supported)" : ""));
  }
  if (width * height > options.maxPixels) {
    return fail(inputName, std::to_string(width) + "x" + std::to_string(height) + " is " +
                               std::to_string(width * height) + " pixels, more than the limit of " +
                               std::to_string(options.maxPixels) + " (--max-pixels)");
  }
  // Memory follows the data, not the header: a picture whose data is shorter
  // than the least it takes is refused before its bitmap is allocated, or with
  // --partial decoded into the rows that the data can reach.
  JPEG_DataBound bound;
  if (!JPEG_Decoder_CheckImage(&decoder, position, &bound)) return fail(inputName, describeRefusal(decoder, bytes));
  std::string tooShort;
  if (bound.leastBytes > bound.availableBytes) {
    tooShort = "the image data (" + std::to_string(bound.availableBytes) + " bytes from byte " +
               std::to_string(position - data) + ") is too short for " + std::to_string(width) + "x" +
               std::to_string(height) + " pixels, which take at least " + std::to_string(bound.leastBytes) + " bytes";
    if (!options.partial) return fail(inputName, tooShort);
    if (bound.reachableHeight == 0) return fail(inputName, tooShort + "; no row can be decoded");
    height = bound.reachableHeight;
  }

  std::vector<uint16_t> bitmap;
  std::vector<uint8_t> rgb;
  try {
    bitmap.assign((size_t)(width * height), 0x8000);
    rgb.resize((size_t)(width * height * 3));
  } catch (const std::bad_alloc&) {
    return fail(inputName,
                "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
  }
  int decoded = JPEG_Decoder_ReadImage(&decoder, &position, bitmap.data(), (int)width, (int)height);
  int status = 0;
  if (!tooShort.empty()) {
    // The bitmap ends above the picture's last rows, so the decoder stops there
    // or where the data ends; either way the picture is not whole.
    status = fail(inputName, tooShort + "; writing the part that the data can reach (the first " +
                                 std::to_string(height) + " rows)");
  } else if (!decoded) {
    status = fail(inputName,
                  describeRefusal(decoder, bytes) + (options.partial ? "; writing the part that was decoded" : ""));
    bool pixelsDrawn = decoder.refusal == JPEG_Refusal_DataEnds || decoder.refusal == JPEG_Refusal_DataDamaged ||
                       decoder.refusal == JPEG_Refusal_RestartMarker;
    if (!options.partial || !pixelsDrawn) return status;
  }

  for (size_t i = 0; i < bitmap.size(); i++) {
    pixitone::host::toRgb888(bitmap[i], &rgb[i * 3]);
  }
  std::string target = output == kStandardStream ? "/dev/stdout" : output;
  if (!writePng(target, (int)width, (int)height, rgb.data(), &error)) {
    return fail(outputName, "cannot write the PNG: " + error);
  }
  return status;
}
