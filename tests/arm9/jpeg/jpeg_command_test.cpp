// `pixitone jpeg IN OUT` (frontend/jpeg_command) and the PNG writer.
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "jpeg_command.h"
#include "jpeg_test_support.h"
#include "keyboard_drawing.h"
#include "myImage_jpg.h"
#include "png_writer.h"

namespace {

std::string temporaryPath(const std::string& name) { return testing::TempDir() + "pixitone_jpeg_command_" + name; }

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a command opens it.
void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary).write((const char*)data, (std::streamsize)size);
}

// Uses libpng's simplified interface in its two steps: the first reads the header, the second
// converts the pixels to packed 8-bit RGB. False if either step fails; width and height are set
// once the header has been read.
bool readPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format has to be chosen before PNG_IMAGE_SIZE, which computes the buffer size from it: 5 x
  // 3 pixels at 3 bytes each give 45 bytes.
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  *width = (int)image.width;
  *height = (int)image.height;
  // A row stride of 0 asks for rows without padding, so pixel (x, y) starts at (y * width + x) *
  // 3, as the tests index it.
  return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

TEST(PngWriter, RoundTrip) {
  std::vector<uint8_t> rgb(5 * 3 * 3);
  // 17 is odd, so the 45 bytes all differ even though the products wrap at 256 (44 * 17 = 748
  // becomes 236). A swapped row, column or channel therefore shows up, and the unequal sides
  // reveal exchanged dimensions.
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 17);
  std::string path = temporaryPath("roundtrip.png"), error;
  ASSERT_TRUE(writePng(path, 5, 3, rgb.data(), &error)) << error;
  int width = 0, height = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(readPng(path, &width, &height, &back));
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  EXPECT_EQ(back, rgb);
  EXPECT_FALSE(writePng("/nonexistent-folder/x.png", 5, 3, rgb.data(), &error));
  EXPECT_FALSE(error.empty());
}

// Runs the command in this process and replaces *message with what it wrote to stderr during this
// call only. Standard output is not captured here.
int run(const std::vector<std::string>& arguments, std::string* message) {
  testing::internal::CaptureStderr();
  int status = runJpegCommand(arguments);
  *message = testing::internal::GetCapturedStderr();
  return status;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

TEST(JpegCommand, DecodesTheKeyboardPicture) {
  std::string in = temporaryPath("keyboard.jpg"), out = temporaryPath("keyboard.png"), message;
  writeBytes(in, myImage_jpg, myImage_jpg_size);
  ASSERT_EQ(run({in, out}, &message), 0) << message;
  EXPECT_EQ(message, "");
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(readPng(out, &width, &height, &rgb));
  ASSERT_EQ(width, 256);
  ASSERT_EQ(height, 192);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint8_t expected = keyboard_drawing::isBlack(x, y) ? 0 : 255;  // 31 -> (31<<3)|(31>>2)
      // ASSERT ends the test at the first wrong channel; EXPECT could report up to 256 * 192 * 3 =
      // 147456 failures.
      for (int c = 0; c < 3; c++) ASSERT_EQ(rgb[(y * width + x) * 3 + c], expected);
    }
  }
}

TEST(JpegCommand, OddSizedPictureKeepsItsSize) {
  // A 13 x 9 grey picture: two MCUs across and two down, clipped to the picture.
  using namespace jpegtest;
  Bytes stream = {0xFF, 0xD8};
  append(stream, dqt(0, 1));
  append(stream, dht(0, 0, singleCode(0)));
  append(stream, dht(1, 0, singleCode(0)));
  append(stream, sof0(13, 9, {{1, 1, 1, 0}}));
  append(stream, sos({{1, 0, 0}}));
  // The one data byte serves the whole picture: four MCUs of one block each, two bits a block,
  // make 8 bits. FF D9 is the end-of-image marker.
  append(stream, Bytes{0x00, 0xFF, 0xD9});
  std::string in = temporaryPath("odd.jpg"), out = temporaryPath("odd.png"), message;
  writeBytes(in, stream.data(), stream.size());
  ASSERT_EQ(run({in, out}, &message), 0) << message;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(readPng(out, &width, &height, &rgb));
  EXPECT_EQ(width, 13);
  EXPECT_EQ(height, 9);
  // The expected value is 120 | 3 = 123 in each channel, by the same widening from 5 to 8 bits as
  // in the keyboard test.
  for (uint8_t v : rgb) EXPECT_EQ(v, (15 << 3) | (15 >> 2));  // DC 0: 5-bit 15
}

// Streams of the kinds the decoder refuses, made from a small valid picture.
using jpegtest::Bytes;

// A 40 x 24 colour picture. By default the first component is sampled 2 x 2 and the others 1 x 1,
// so an MCU covers 16 x 16 pixels with six blocks, and the picture takes 3 x 2 = 6 MCUs. The sizes
// and bit counts expected by the tests below rest on these numbers.
Bytes smallPicture(std::vector<jpegtest::FrameComponent> frame = {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}},
                   int restartInterval = 0) {
  jpegtest::SyntheticStream s;
  s.width = 40;
  s.height = 24;
  s.frame = std::move(frame);
  s.restartInterval = restartInterval;
  s.block = jpegtest::photographLike(21);
  return s.bytes();
}

// Offset of the first match in the raw bytes; segments are not parsed. The bound is written as a
// sum because bytes.size() - pattern.size() would wrap for a stream shorter than the pattern.
// Without a match the test fails, but the caller goes on with offset 0.
size_t find(const Bytes& bytes, std::initializer_list<uint8_t> pattern) {
  for (size_t i = 0; i + pattern.size() <= bytes.size(); i++) {
    if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + (long)i)) return i;
  }
  ADD_FAILURE() << "pattern not found";
  return 0;
}

struct PngImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The PNG at path, or an empty image and a failure.
PngImage loadPng(const std::string& path) {
  PngImage image;
  // EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value.
  EXPECT_TRUE(readPng(path, &image.width, &image.height, &image.rgb)) << path;
  return image;
}

// The picture with an Adobe APP14 segment behind its SOI, with the given colour
// transform (0: RGB, 1: YCbCr).
Bytes withAdobeSegment(const Bytes& picture, uint8_t transform) {
  // The length 0x000E counts itself: 2 length bytes, 5 letters, 6 bytes of version and flags and 1
  // transform byte make 14.
  Bytes segment = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, transform};
  Bytes b(picture.begin(), picture.begin() + 2);
  b.insert(b.end(), segment.begin(), segment.end());
  b.insert(b.end(), picture.begin() + 2, picture.end());
  return b;
}

// One refused input and the outcome expected of it. The message is matched as a substring, so a
// row may give only its telling part. partialPng can be false even with --partial, as in
// two-frames.jpg, where the refusal leaves no output.
struct RefusedFile {
  std::string name;
  Bytes bytes;
  std::vector<std::string> options;
  std::string message;  // must appear in the message
  bool partialPng;      // with --partial among the options, OUT is written
};

// Builds most of the streams by changing a few bytes of one valid picture, so each row differs
// from a decodable file in a single respect and the expected message can only come from that
// change. Byte offsets in the messages are computed from the stream, not written as constants.
std::vector<RefusedFile> refusedFiles() {
  std::vector<RefusedFile> table;
  Bytes good = smallPicture();
  // Offsets from here follow the frame header: +1 marker code, +4 sample precision, +5 and +6
  // height, +7 and +8 width, high byte first, +9 component count, then three bytes a component
  // starting with its identifier at +10, +13 and +16.
  size_t sof = find(good, {0xFF, 0xC0});
  // Works on a copy, so good stays intact for the rows that follow.
  auto patched = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const std::string lossless =
      "; rewrite it as an interleaved baseline JPEG without loss: jpegtran -copy none IN.jpg > "
      "OUT.jpg";
  const std::string reencoded = "; re-encode it as YCbCr: djpeg IN.jpg | cjpeg -baseline > OUT.jpg";
  // Only the marker code changes; the coded data is still baseline. The refusal has to come from
  // the header alone.
  table.push_back({"progressive.jpg",
                   patched(sof + 1, 0xC2),
                   {},
                   "progressive JPEG is not supported (SOF2 frame at byte " + std::to_string(sof) + ")" + lossless,
                   false});
  table.push_back({"arithmetic.jpg",
                   patched(sof + 1, 0xC9),
                   {},
                   "arithmetic coding is not supported (SOF9 at byte " + std::to_string(sof) + ")" + lossless,
                   false});
  table.push_back({"lossless.jpg", patched(sof + 1, 0xC3), {}, "lossless JPEG is not supported", false});
  table.push_back({"twelve-bit.jpg", patched(sof + 4, 12), {}, "12-bit samples are not supported", false});
  // 'R' is 82 in ASCII, the number the message must show.
  table.push_back({"rgb-ids.jpg",
                   patched(sof + 10, 'R'),
                   {},
                   "component identifier 82 is not supported: a colour picture must be YCbCr with component "
                   "identifiers 1, 2 and 3 (RGB-coded pictures are not supported)" +
                       reencoded,
                   false});
  table.push_back({"duplicate-ids.jpg", patched(sof + 13, 1), {}, "component identifier 1 appears twice", false});
  table.push_back({"adobe-rgb.jpg",
                   withAdobeSegment(good, 0),
                   {},
                   "an Adobe segment marks the colour components as RGB, not YCbCr" + reencoded,
                   false});
  {
    // Each component in a scan of its own: the first scan holds the luminance only.
    jpegtest::SyntheticStream s;
    s.width = 40;
    s.height = 24;
    // Only component 1 gets a scan, while the frame header still declares three.
    s.scanOrder = {1};
    s.block = jpegtest::photographLike(21);
    table.push_back({"non-interleaved.jpg",
                     s.bytes(),
                     {},
                     "the picture is not interleaved: its first scan holds 1 of its 3 colour components "
                     "(pictures whose components are coded in scans of their own are not supported)" +
                         lossless,
                     false});
  }
  {
    // A second frame header, of another size, behind the first.
    Bytes b = good;
    size_t sos = find(b, {0xFF, 0xDA});
    // 19 bytes are the 2 marker bytes plus a segment length of 17 for three components (8 + 3 *
    // 3). Byte 6 is the low half of the height, so the copy says 12 rows instead of 24. Inserted
    // at sos, it starts at exactly the offset the message names.
    Bytes frame(b.begin() + (long)sof, b.begin() + (long)sof + 19);
    frame[6] = 12;
    b.insert(b.begin() + (long)sos, frame.begin(), frame.end());
    table.push_back({"two-frames.jpg",
                     b,
                     {"--partial"},
                     "a second frame header (SOF0 at byte " + std::to_string(sos) +
                         ") follows the first: the file is damaged or joins two pictures",
                     false});
  }
  {
    // 4000 x 2400 declared over the data of 40 x 24: far less than 2 bits a block.
    Bytes b = good;
    b[sof + 5] = 2400 >> 8;
    b[sof + 6] = 2400 & 255;
    b[sof + 7] = 4000 >> 8;
    b[sof + 8] = 4000 & 255;
    // The scan header for three components takes 14 bytes: 2 for the marker and a length of 12 (6
    // + 2 * 3). The coded data starts behind it. The minimum expected below is 250 * 150 * 6 * 2 /
    // 8 = 56250 bytes.
    size_t data = find(b, {0xFF, 0xDA}) + 14;
    // 250 x 150 MCUs of six blocks, two bits each.
    table.push_back({"too-short.jpg",
                     b,
                     {},
                     "the image data (" + std::to_string(b.size() - data) + " bytes from byte " + std::to_string(data) +
                         ") is too short for 4000x2400 pixels, which take at least " +
                         std::to_string(250 * 150 * 6 * 2 / 8) + " bytes",
                     false});
  }
  {
    // A 16-bit table: precision nibble 1 and 128 bytes.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x83, 0x10};
    // The length 0x0083 is 131: 2 length bytes, 1 byte for precision and table number, and 64
    // entries of 2 bytes. The valid picture follows without its own SOI.
    b.insert(b.end(), 128, 1);
    b.insert(b.end(), good.begin() + 2, good.end());
    table.push_back({"sixteen-bit-table.jpg", b, {}, "16-bit quantisation tables are not supported (table 0", false});
  }
  table.push_back({"cmyk.jpg",
                   smallPicture({{1, 1, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 1, 1, 1}}),
                   {},
                   "4 colour components are not supported",
                   false});
  {
    // The second component's scan entry names DC table 2, which no DHT defines.
    Bytes b = good;
    size_t sos = find(b, {0xFF, 0xDA});
    // Behind the marker, length and count, each entry is an identifier and a table byte, so the
    // second table byte is at +8. Its high nibble picks the DC table and its low one the AC table:
    // 0x21 means DC 2, AC 1.
    b[sos + 8] = 0x21;
    table.push_back({"undefined-table.jpg", b, {}, "DC Huffman table 2 is not defined", false});
  }
  {
    Bytes b = smallPicture({{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}, 1);
    // With an interval of 1 a restart marker follows each MCU but the last, counting up from RST0.
    // Turning RST1 into RST3 breaks the order after two MCUs, so --partial has something to write.
    b[find(b, {0xFF, 0xD1}) + 1] = 0xD3;
    table.push_back({"restart-order.jpg", b, {"--partial"}, "restart marker RST1 expected at byte", true});
  }
  {
    Bytes b = good;
    // The cut falls inside the coded data. The same bytes make two rows: without --partial nothing
    // is written, with it the decoded part is.
    b.resize(b.size() - 30);
    table.push_back(
        {"cut-in-scan.jpg", b, {}, "data ends at byte " + std::to_string(b.size()) + " before the last MCU", false});
    table.push_back({"cut-in-scan-partial.jpg", b, {"--partial"}, "writing the part that was decoded", true});
  }
  {
    Bytes b(myImage_jpg, myImage_jpg + 300);
    table.push_back({"cut-in-headers.jpg", b, {"--partial"}, "data ends at byte 300 inside the headers", false});
  }
  {
    // 16384 x 16384 declared in a file of a few hundred bytes.
    Bytes b = good;
    // 0x4000 is 16384, and its square is four times the limit of 67108864. The data is also far
    // too short for this size, so the row fixes that the pixel limit is reported first.
    b[sof + 5] = 0x40;
    b[sof + 6] = 0x00;
    b[sof + 7] = 0x40;
    b[sof + 8] = 0x00;
    table.push_back({"huge.jpg", b, {}, "16384x16384 is 268435456 pixels, more than the limit of 67108864", false});
  }
  // 959 is one below 40 * 24 = 960. The test that uses this table also decodes the picture with a
  // limit of exactly 960, so the limit is inclusive.
  table.push_back(
      {"limit.jpg", good, {"--max-pixels", "959"}, "40x24 is 960 pixels, more than the limit of 959", false});
  table.push_back({"not-a-jpeg.jpg", Bytes{0x89, 'P', 'N', 'G'}, {}, "not a JPEG file", false});
  table.push_back({"empty.jpg", Bytes{}, {}, "not a JPEG file", false});
  table.push_back({"eoi-only.jpg",
                   Bytes{0xFF, 0xD8, 0xFF, 0xD9},
                   {},
                   "end-of-image marker at byte 2 comes before any image data",
                   false});
  return table;
}

TEST(JpegCommand, RefusalsNameTheReasonAndExitWithTwo) {
  for (const RefusedFile& file : refusedFiles()) {
    SCOPED_TRACE(file.name);
    std::string in = temporaryPath(file.name), out = temporaryPath(file.name + ".png"), message;
    writeBytes(in, file.bytes.data(), file.bytes.size());
    // A PNG left by an earlier run would make the exists check below meaningless.
    std::remove(out.c_str());
    std::vector<std::string> arguments = file.options;
    arguments.push_back(in);
    arguments.push_back(out);
    // The status is 2 even when --partial writes a picture, so a caller can tell it from a full
    // decode.
    EXPECT_EQ(run(arguments, &message), 2);
    EXPECT_NE(message.find("pixitone: " + in + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(file.message), std::string::npos) << message;
    // Exactly one newline: the reason, the advice and any note on partial output share a single
    // line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(exists(out), file.partialPng) << message;
  }
  // The same pictures, intact, decode.
  std::string in = temporaryPath("good.jpg"), out = temporaryPath("good.png"), message;
  Bytes good = smallPicture();
  writeBytes(in, good.data(), good.size());
  EXPECT_EQ(run({in, out}, &message), 0) << message;
  EXPECT_EQ(run({"--max-pixels", "960", in, out}, &message), 0) << message;
  // An Adobe segment that says YCbCr changes nothing.
  Bytes marked = withAdobeSegment(good, 1);
  std::string markedIn = temporaryPath("adobe-ycbcr.jpg"), markedOut = temporaryPath("adobe-ycbcr.png");
  writeBytes(markedIn, marked.data(), marked.size());
  EXPECT_EQ(run({markedIn, markedOut}, &message), 0) << message;
  PngImage plain = loadPng(out), withSegment = loadPng(markedOut);
  EXPECT_EQ(withSegment.width, plain.width);
  EXPECT_EQ(withSegment.height, plain.height);
  EXPECT_EQ(withSegment.rgb, plain.rgb);
}

// A picture cut inside its data, written with --partial: the decoded MCUs are
// there, the rest black.
TEST(JpegCommand, PartialWritesWhatWasDecoded) {
  Bytes good = smallPicture();
  std::string whole = temporaryPath("whole.jpg"), cut = temporaryPath("cut.jpg");
  std::string wholePng = temporaryPath("whole.png"), cutPng = temporaryPath("cut.png"), message;
  writeBytes(whole, good.data(), good.size());
  Bytes b = good;
  b.resize(b.size() - 20);  // inside the last MCU
  writeBytes(cut, b.data(), b.size());
  ASSERT_EQ(run({whole, wholePng}, &message), 0);
  // The option stands behind the file names here and in front of them in other tests; both orders
  // must work.
  ASSERT_EQ(run({cut, cutPng, "--partial"}, &message), 2);
  PngImage wholeImage = loadPng(wholePng), cutImage = loadPng(cutPng);
  ASSERT_EQ(cutImage.width, wholeImage.width);
  ASSERT_EQ(cutImage.height, wholeImage.height);
  // The rows compared first are 16 * 40 * 3 = 1920 bytes at the start of the buffer.
  int width = wholeImage.width;
  const std::vector<uint8_t>& wholeRgb = wholeImage.rgb;
  const std::vector<uint8_t>& cutRgb = cutImage.rgb;
  // The first MCU row (16 rows of 4:2:0) decoded before the cut.
  EXPECT_TRUE(std::equal(wholeRgb.begin(), wholeRgb.begin() + 16 * width * 3, cutRgb.begin()));
  // Makes sure the cut really cost pixels; otherwise the comparison of the first rows would prove
  // nothing.
  EXPECT_FALSE(wholeRgb == cutRgb);
  EXPECT_EQ(cutRgb.back(), 0);  // the last pixel was not decoded: black
}

// A picture whose header declares more rows than its data can reach, written
// with --partial: only the rows that the data can reach (two bits a block at
// least) are allocated and written, and those hold the picture.
TEST(JpegCommand, PartialOfDataTooShortWritesTheRowsItCanReach) {
  Bytes good = smallPicture();
  size_t sof = find(good, {0xFF, 0xC0});
  Bytes tall = good;
  // 60000 is stored as 234 and 96 (234 * 256 + 96). Width and coded data stay as they were, so the
  // top of the picture still decodes the same.
  tall[sof + 5] = 60000 >> 8;  // 40 x 60000
  tall[sof + 6] = 60000 & 255;
  size_t data = find(tall, {0xFF, 0xDA}) + 14;
  std::string goodIn = temporaryPath("short-good.jpg"), goodPng = temporaryPath("short-good.png");
  std::string in = temporaryPath("short.jpg"), out = temporaryPath("short.png"), message;
  writeBytes(goodIn, good.data(), good.size());
  writeBytes(in, tall.data(), tall.size());
  ASSERT_EQ(run({goodIn, goodPng}, &message), 0) << message;
  std::remove(out.c_str());
  ASSERT_EQ(run({"--partial", in, out}, &message), 2);
  // Three MCUs of six blocks a row of 16 pixel rows: 36 bits a row of MCUs.
  size_t rows = ((tall.size() - data) * 8 + 35) / 36 * 16;
  // The row count rounds up to whole MCU rows: 100 bytes of data would be 800 bits, (800 + 35) /
  // 36 = 23 MCU rows, hence 368 pixel rows. The bytes are counted to the end of the file,
  // end-of-image marker included.
  EXPECT_NE(message.find("writing the part that the data can reach (the first " + std::to_string(rows) + " rows)"),
            std::string::npos)
      << message;
  PngImage goodImage = loadPng(goodPng), image = loadPng(out);
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.height, (int)rows);
  // Has to stop the test on failure: std::equal below reads as many bytes from image as goodImage
  // holds and would run past a smaller buffer.
  ASSERT_GE(image.rgb.size(), goodImage.rgb.size());
  EXPECT_TRUE(std::equal(goodImage.rgb.begin(), goodImage.rgb.end(), image.rgb.begin()));
}

// Files and arguments that cannot be used at all, whatever the JPEG.
TEST(JpegCommand, FilesAndArgumentsThatCannotBeUsed) {
  std::string in = temporaryPath("args.jpg"), out = temporaryPath("args.png");
  writeBytes(in, myImage_jpg, myImage_jpg_size);
  std::string big = temporaryPath("big.jpg");
  {
    int fd = ::open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // One byte over the limit, the smallest size that must be refused. Extending with ftruncate
    // writes no data, so the test needs no 256 MB of output.
    ASSERT_EQ(::ftruncate(fd, (off_t)kJpegCommandMaxInputBytes + 1), 0);  // sparse
    ::close(fd);
  }
  std::string folder = testing::TempDir();
  // file is the path the message must name, empty for errors in the arguments themselves.
  // /dev/zero never ends, so that row also needs the command to give up without reading its input
  // to the end.
  struct Case {
    std::vector<std::string> arguments;
    std::string file, message;
  } cases[] = {
      {{temporaryPath("missing.jpg"), out}, temporaryPath("missing.jpg"), "cannot read the file: No such file"},
      {{folder, out}, folder, "is a folder, not a JPEG file"},
      {{"/dev/zero", out}, "/dev/zero", "not a JPEG file"},
      {{big, out}, big, "is larger than 256 MB"},
      {{in, in}, in, "is the input file too"},
      {{in, folder}, folder, "is a folder"},
      {{in, "/nonexistent-folder/out.png"},
       "/nonexistent-folder/out.png",
       "the folder /nonexistent-folder does not exist"},
      {{in}, "", "expects IN.jpg and OUT.png, got 1 file names"},
      {{in, out, out}, "", "expects IN.jpg and OUT.png, got 3"},
      {{"--fast", in, out}, "", "unknown option --fast"},
      {{"--max-pixels", "lots", in, out}, "", "--max-pixels expects a whole number above 0, got \"lots\""},
      {{"--max-pixels=0", in, out}, "", "--max-pixels expects a whole number above 0"},
      {{"--max-pixels", "134217729", in, out},
       "",
       "--max-pixels may be at most 134217728 (2^27, about 1 GB while the picture is written), got 134217729"},
      {{"--max-pixels=99999999999999999999999", in, out}, "", "--max-pixels may be at most 134217728"},
      {{in, out, "--max-pixels"}, "", "--max-pixels needs a number"},
  };
  for (const Case& c : cases) {
    std::string message;
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    EXPECT_EQ(run(c.arguments, &message), 2);
    std::string prefix = "pixitone: " + (c.file.empty() ? "" : c.file + ": ");
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with the prefix.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  std::remove(big.c_str());
  EXPECT_EQ(exists(in), true);  // never overwritten
  std::string message;
  // The help text goes to standard output and exits with 0, unlike the refusals; run captures only
  // stderr, so stdout is captured around it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--help"}, &message), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Usage: pixitone jpeg"), std::string::npos);
}

}  // namespace
