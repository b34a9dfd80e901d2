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
      return "progressive JPEG is not supported (" + markerName(value) + " frame at " + byte + ")";
    case JPEG_Refusal_Lossless:
      return "lossless JPEG is not supported (" + markerName(value) + " frame at " + byte + ")";
    case JPEG_Refusal_Hierarchical:
      return "hierarchical JPEG is not supported (" + markerName(value) + " at " + byte + ")";
    case JPEG_Refusal_Arithmetic:
      return "arithmetic coding is not supported (" + markerName(value) + " at " + byte + ")";
    case JPEG_Refusal_SamplePrecision:
      return std::to_string(value) + "-bit samples are not supported (only 8-bit)";
    case JPEG_Refusal_QuantTablePrecision:
      return "16-bit quantisation tables are not supported (table " + std::to_string(value) +
             " in the DQT segment at " + byte + ")";
    case JPEG_Refusal_TableSlot:
      return "table slot " + std::to_string(value) + " (at " + byte + ") does not exist: slots are 0 to 3";
    case JPEG_Refusal_NoFrame:
      return "the scan at " + byte + " comes before any frame header";
    case JPEG_Refusal_ComponentCount:
      return std::to_string(value) + " colour components are not supported, only 1 (greyscale) and 3 (YCbCr)" +
             (value == 4 ? "; four are CMYK or YCCK" : "");
    case JPEG_Refusal_ComponentIds:
      return "component identifier " + std::to_string(value) +
             " is not supported: a colour picture must be YCbCr with component identifiers 1, 2 and 3 "
             "(RGB-coded pictures are not supported)";
    case JPEG_Refusal_ColourTransform:
      return "RGB-coded pictures are not supported: an Adobe segment marks the colour components as RGB, "
             "not YCbCr";
    case JPEG_Refusal_ScanComponents:
      return "the first scan does not hold every colour component exactly once (pictures coded in "
             "several scans are not supported)";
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

// Reads the whole input: a regular file by its size, anything else (a pipe, a
// device) up to the limit. Refuses folders and inputs above the limit.
bool readInput(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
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

bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {
  }, second{};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Refuses an OUT that cannot be a PNG file: a folder, or a path in a folder that
// does not exist.
bool checkOutput(const std::string& path, std::string* error) {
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
    *error = "cannot write the PNG: the folder " + folder + " does not exist";
    return false;
  }
  return true;
}

bool parseCount(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 15) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (uint64_t)(c - '0');
  }
  *value = result;
  return result > 0;
}

}  // namespace

std::string jpegCommandUsage() {
  return "Usage: pixitone jpeg [--partial] [--max-pixels N] IN.jpg OUT.png\n"
         "  --partial        write what was decoded of a picture whose data is damaged or cut short\n"
         "  --max-pixels N   refuse pictures of more than N pixels (default 67108864, 2^26)\n"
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
        return fail("", "--max-pixels expects a whole number above 0, got \"" + value + "\"");
      }
    } else if (argument == "-h" || argument == "--help") {
      std::cout << jpegCommandUsage() << "\n";
      return 0;
    } else {
      return fail("", "unknown option " + argument + "\n" + jpegCommandUsage());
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
  if (sameFile(input, output)) {
    return fail(output, "is the input file too; the PNG would overwrite the JPEG");
  }
  std::string error;
  if (!checkOutput(output, &error)) return fail(output, error);

  std::vector<uint8_t> bytes;
  if (!readInput(input, &bytes, &error)) return fail(input, error);
  const uint8_t* data = bytes.data();
  uint32_t length = (uint32_t)bytes.size();
  if (length < 2 || !JPEG_Match(data, 2)) {
    return fail(input, "not a JPEG file (it does not begin with the SOI marker FF D8)");
  }

  JPEG_Decoder decoder;
  const uint8_t* position = data;
  if (!JPEG_Decoder_ReadHeaders(&decoder, &position, data + length)) {
    return fail(input, describeRefusal(decoder, bytes));
  }
  const JPEG_FrameHeader& frame = decoder.frame;
  uint64_t width = frame.width, height = frame.height;
  if (width == 0 || height == 0) {
    return fail(input, "the frame header declares " + std::to_string(width) + "x" + std::to_string(height) + " pixels" +
                           (height == 0 ? " (a height given by a DNL marker is not supported)" : ""));
  }
  if (width * height > options.maxPixels) {
    return fail(input, std::to_string(width) + "x" + std::to_string(height) + " is " + std::to_string(width * height) +
                           " pixels, more than the limit of " + std::to_string(options.maxPixels) + " (--max-pixels)");
  }

  std::vector<uint16_t> bitmap;
  std::vector<uint8_t> rgb;
  try {
    bitmap.assign((size_t)(width * height), 0x8000);
    rgb.resize((size_t)(width * height * 3));
  } catch (const std::bad_alloc&) {
    return fail(input, "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
  }
  int decoded = JPEG_Decoder_ReadImage(&decoder, &position, bitmap.data(), (int)width, (int)height);
  int status = 0;
  if (!decoded) {
    status =
        fail(input, describeRefusal(decoder, bytes) + (options.partial ? "; writing the part that was decoded" : ""));
    bool pixelsDrawn = decoder.refusal == JPEG_Refusal_DataEnds || decoder.refusal == JPEG_Refusal_DataDamaged ||
                       decoder.refusal == JPEG_Refusal_RestartMarker;
    if (!options.partial || !pixelsDrawn) return status;
  }

  for (size_t i = 0; i < bitmap.size(); i++) {
    pixitone::host::toRgb888(bitmap[i], &rgb[i * 3]);
  }
  if (!writePng(output, (int)width, (int)height, rgb.data(), &error)) {
    return fail(output, "cannot write the PNG: " + error);
  }
  return status;
}
