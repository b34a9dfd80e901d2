// Baseline JPEG decoder, in code order: constant tables, header
// walk, Huffman tables and coefficient decoding, inverse transform, colour
// conversion, image driver and entry point.
//
// Refusals (result 0), for streams that cannot be decoded safely:
// - the header walk reaches the end of the stream before an SOS, or a segment
//   (its length, a table body, a header's fields) runs past the end;
// - a DQT or DHT slot, a frame component's quantisation slot or a scan's table slot
//   above 3; more than 4 components in a frame or a scan;
// - a scan naming a Huffman slot that no DHT defined (the record is cleared first);
//   a scan whose components are not exactly the frame's components (each frame
//   component once, no other); duplicate component identifiers in the frame;
// - a frame without components, a sampling factor outside 1..4, a largest factor
//   of 3, more than 10 blocks per MCU, or sample planes larger than blockBase;
// - a Huffman body with no codes, more than 255 symbols, or more codes of some
//   length than the lengths before it leave room for (over-subscribed: it would
//   index outside the look-ahead tables and the symbol list);
// - a code that matches no table entry within 16 bits, a DC category above 16, or
//   a run or sixteen-zeros symbol that goes past coefficient 63.
// Past the end of the data the bit reader feeds zero bytes. Coefficient and
// transform arithmetic wraps around modulo 2^32 (done in unsigned arithmetic), so
// hostile coefficients give defined, if meaningless, samples.
// A frame of one component is decoded one block per MCU, as T.81 codes a
// non-interleaved scan, whatever its sampling factors say.
//
// Speed, with results unchanged bit for bit (tests/arm9/jpeg/reference_decoder.cpp is
// the literal transcription that the tests compare against): in the wide form a
// 64-bit bit buffer refilled up to eight bytes at once and combined
// code-and-magnitude tables for every Huffman table, looked up before the refill;
// in the narrow form a fast AC table for the first AC table; transform shortcuts
// for blocks whose coefficients lie in one row, one column or the low half (DC-only
// blocks filled in the driver), the general transform
// on four-lane vectors where the processor has vector registers (eight-lane in the
// AVX2 copy; on the console column by column, its row pass writing the samples
// straight into the plane by word stores), and colour conversion in 16-bit
// lanes (by table clamps on the console).
#include <string.h>

// Three stages come in two forms with the same results: the bit reader's refill,
// the transform and the colour conversion. The wide form suits processors with
// 64-bit registers and vector units (x86-64, AArch64): refills through 64-bit
// shifts, and lanes that compilers map onto vector registers. The console's ARM9
// has 32-bit registers and no vector unit, and would carry a vector program out
// lane by lane, in twice the code and time; its narrow form refills byte by byte
// and works in plain 32-bit integers. Defining PIXITONE_JPEG_NARROW picks the
// narrow form anywhere, which lets the host tests check it too.
#if !defined(PIXITONE_JPEG_NARROW) && ((defined(__x86_64__) && defined(__SSE2__)) || defined(__aarch64__))
#define PIXITONE_JPEG_WIDE 1
#else
#define PIXITONE_JPEG_WIDE 0
#endif

// On x86-64 the wide form comes in two copies of this file (cmake/JpegDecoder.cmake
// compiles it twice): the base copy for every x86-64 processor (SSE2, four-lane
// transform), and one for processors with AVX2 and BMI2 (PIXITONE_JPEG_AVX2_COPY),
// whose external names lie in namespace jpeg_avx2. That copy is compiled for BMI2,
// and its transform (a whole block row per eight-lane vector) and colour
// conversion (16 pixels per vector), the code between PIXITONE_JPEG_AVX2_BEGIN and
// _END, for AVX2 as well: with the whole file compiled for AVX2, compilers made
// the entropy decoding slower. PIXITONE_JPEG_AVX2 says that both copies are
// linked; the base copy's JPEG_Decoder_ReadImage then hands images to the AVX2
// copy's on processors that have both instruction sets. Both copies give the same
// results. The AVX2 copy takes the header's declarations into its namespace (the
// records of jpeg.h stay global), so that calls within it cannot reach the base
// copy's.
#if PIXITONE_JPEG_WIDE && defined(PIXITONE_JPEG_AVX2_COPY) && defined(__x86_64__)
#define PIXITONE_JPEG_EIGHT_LANES 1
#include <immintrin.h>
#if defined(__clang__)
#define PIXITONE_JPEG_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define PIXITONE_JPEG_AVX2_END _Pragma("clang attribute pop")
#else
#define PIXITONE_JPEG_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define PIXITONE_JPEG_AVX2_END _Pragma("GCC pop_options")
#endif
#else
#define PIXITONE_JPEG_EIGHT_LANES 0
#endif
#if PIXITONE_JPEG_WIDE && defined(PIXITONE_JPEG_AVX2) && !defined(PIXITONE_JPEG_AVX2_COPY) && defined(__x86_64__)
#define PIXITONE_JPEG_DISPATCH 1
#else
#define PIXITONE_JPEG_DISPATCH 0
#endif

#if defined(PIXITONE_JPEG_AVX2_COPY)
#include "jpeg.h"
namespace jpeg_avx2 {
#include "jpeg_decoder.h"
#else
#include "jpeg_decoder.h"
#endif

// ---------------------------------------------------------------------------
// Constant tables

const uint8_t JPEG_ToZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

const int32_t JPEG_AANScaleFactor[64] = {
    256, 355, 334, 301, 256, 201, 138, 70,  //
    355, 492, 463, 417, 355, 278, 192, 97,  //
    334, 463, 437, 393, 334, 262, 181, 92,  //
    301, 417, 393, 353, 301, 236, 162, 83,  //
    256, 355, 334, 301, 256, 201, 138, 70,  //
    201, 278, 262, 236, 201, 158, 108, 55,  //
    138, 192, 181, 162, 138, 108, 74,  38,  //
    70,  97,  92,  83,  70,  55,  38,  19,
};

const uint8_t JPEG_ComponentRange[96] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 31, 31, 31, 31, 31, 31, 31, 31,
    31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31,
};

namespace {

// Wrap-around arithmetic: the decoder's signed 32-bit operations, done modulo 2^32 so
// that overflow on hostile input is defined. Conversions back to int32_t and
// right shifts of negative values are modular and arithmetic (C++20, and GCC and
// Clang in every mode).
inline int32_t wrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t wrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t wrapMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

inline uint32_t readBigEndian16(const uint8_t* p) { return ((uint32_t)p[0] << 8) | p[1]; }

inline bool available(const uint8_t* position, const uint8_t* dataEnd, uint32_t count) {
  return position <= dataEnd && (uint32_t)(dataEnd - position) >= count;
}

// The end of the marker segment whose length field is at p (the length counts
// itself), or nullptr when the field or the segment runs past the data's end.
inline const uint8_t* segmentEndOf(const uint8_t* p, const uint8_t* dataEnd) {
  if (!available(p, dataEnd, 2)) return nullptr;
  uint32_t length = readBigEndian16(p);
  if (!available(p, dataEnd, length)) return nullptr;
  return p + length;
}

}  // namespace

// ---------------------------------------------------------------------------
// Header walk

int JPEG_Match(const uint8_t* data, int length) {
  if (length <= 0) return 0;
  if (data[0] != 0xFF) return 0;
  if (length == 1) return 1;
  return data[1] == 0xD8 ? 1 : 0;
}

int JPEG_FrameHeader_Read(JPEG_FrameHeader* frame, const uint8_t** dataBase, const uint8_t* dataEnd,
                          JPEG_Marker marker) {
  const uint8_t* p = *dataBase;
  if (!available(p, dataEnd, 8)) return 0;
  int32_t componentCount = p[7];
  if (componentCount > 4) return 0;
  if (!available(p, dataEnd, 8 + 3 * (uint32_t)componentCount)) return 0;
  for (int32_t i = 0; i < componentCount; i++) {
    if (p[10 + 3 * i] > 3) return 0;
  }
  frame->marker = marker;
  frame->encoding = (marker >= 0xFFC0 && marker <= 0xFFC7) ? 0 : 1;
  frame->differential = 1;
  frame->precision = p[2];
  frame->height = (uint16_t)readBigEndian16(p + 3);
  frame->width = (uint16_t)readBigEndian16(p + 5);
  frame->componentCount = componentCount;
  for (int32_t i = 0; i < componentCount; i++) {
    JPEG_FrameHeader_Component* component = &frame->componentList[i];
    component->selector = p[8 + 3 * i];
    component->horzFactor = p[9 + 3 * i] >> 4;
    component->vertFactor = p[9 + 3 * i] & 15;
    component->quantTable = p[10 + 3 * i];
  }
  *dataBase = p + 8 + 3 * componentCount;
  return 1;
}

int JPEG_ScanHeader_Read(JPEG_ScanHeader* scan, const uint8_t** dataBase, const uint8_t* dataEnd) {
  const uint8_t* p = *dataBase;
  if (!available(p, dataEnd, 3)) return 0;
  int32_t componentCount = p[2];
  if (componentCount > 4) return 0;
  if (!available(p, dataEnd, 6 + 2 * (uint32_t)componentCount)) return 0;
  for (int32_t j = 0; j < componentCount; j++) {
    uint8_t tables = p[4 + 2 * j];
    if ((tables >> 4) > 3 || (tables & 15) > 3) return 0;
  }
  scan->componentCount = componentCount;
  for (int32_t j = 0; j < componentCount; j++) {
    JPEG_ScanHeader_Component* component = &scan->componentList[j];
    component->selector = p[3 + 2 * j];
    component->dcTable = p[4 + 2 * j] >> 4;
    component->acTable = p[4 + 2 * j] & 15;
  }
  const uint8_t* tail = p + 3 + 2 * componentCount;
  scan->spectralStart = tail[0];
  scan->spectralEnd = tail[1];
  scan->successiveApproximationBitPositionHigh = tail[2] >> 4;
  scan->successiveApproximationBitPositionLow = tail[2] & 15;
  *dataBase = tail + 3;
  return 1;
}

int JPEG_HuffmanTable_Skip(const uint8_t** dataBase, const uint8_t* dataEnd) {
  const uint8_t* p = *dataBase;
  if (!available(p, dataEnd, 16)) return 0;
  uint32_t total = 0;
  for (int i = 0; i < 16; i++) total += p[i];
  if (!available(p, dataEnd, 16 + total)) return 0;
  *dataBase = p + 16 + total;
  return 1;
}

namespace {

// Records the first reason for a refusal; returns 0, the refusing result.
inline int refuse(JPEG_Decoder* decoder, JPEG_Refusal reason, const uint8_t* at, uint32_t value) {
  if (decoder->refusal == JPEG_Refusal_None) {
    decoder->refusal = reason;
    decoder->refusalOffset = (uint32_t)(at - decoder->streamStart);
    decoder->refusalValue = value;
  }
  return 0;
}

// The frame markers of T.81 that the decoder does not decode, by kind. SOF0
// (baseline) and SOF1 (extended sequential, Huffman) are decoded alike; SOF1 with
// 12-bit samples or 16-bit tables is refused for those.
inline JPEG_Refusal unsupportedFrameKind(uint32_t marker) {
  switch (marker) {
    case 0xFFC2:
    case 0xFFC6:
      return JPEG_Refusal_Progressive;
    case 0xFFC3:
    case 0xFFC7:
      return JPEG_Refusal_Lossless;
    case 0xFFC5:
    case 0xFFDE:
    case 0xFFDF:
      return JPEG_Refusal_Hierarchical;
    case 0xFFC9:
    case 0xFFCA:
    case 0xFFCB:
    case 0xFFCC:
    case 0xFFCD:
    case 0xFFCE:
    case 0xFFCF:
      return JPEG_Refusal_Arithmetic;
    default:
      return JPEG_Refusal_None;
  }
}

}  // namespace

int JPEG_Decoder_ReadHeaders(JPEG_Decoder* decoder, const uint8_t** dataBase, const uint8_t* dataEnd) {
  memset(decoder, 0, sizeof *decoder);
  decoder->restartInterval = 0;
  const uint8_t* start = *dataBase;
  decoder->streamStart = start;
  decoder->streamEnd = dataEnd;
  if (!available(start, dataEnd, 2)) return refuse(decoder, JPEG_Refusal_HeadersEnd, dataEnd, 0);
  const uint8_t* p = start + 2;  // SOI, not looked at
  bool haveFrame = false;
  for (;;) {
    // A marker is 0xFF and a code byte; any number of 0xFF fill bytes may come
    // before it. Bytes that belong to no marker are stepped over one at a time.
    if (!available(p, dataEnd, 2)) return refuse(decoder, JPEG_Refusal_HeadersEnd, dataEnd, 0);
    if (p[0] != 0xFF || p[1] == 0xFF || p[1] == 0x00) {
      p++;
      continue;
    }
    const uint8_t* markerAt = p;
    uint32_t word = readBigEndian16(p);
    p += 2;
    // TEM, reserved codes, RST0..RST7 and SOI stand alone; every other marker opens
    // a segment that starts with its length.
    if (word < 0xFFC0 || (word >= 0xFFD0 && word <= 0xFFD8)) continue;
    if (word == JPEG_Marker_EOI) return refuse(decoder, JPEG_Refusal_NoScan, markerAt, 0);
    JPEG_Refusal kind = unsupportedFrameKind(word);
    if (kind != JPEG_Refusal_None) return refuse(decoder, kind, markerAt, word);
    const uint8_t* segmentEnd = segmentEndOf(p, dataEnd);
    if (segmentEnd == nullptr) return refuse(decoder, JPEG_Refusal_HeadersEnd, dataEnd, word);
    if (readBigEndian16(p) < 2) return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
    uint32_t segmentLength = readBigEndian16(p);
    switch (word) {
      case JPEG_Marker_SOF0:
      case 0xFFC1: {
        // One frame a stream: a second header would change the picture's size and
        // layout under tables and a scan meant for the first.
        if (haveFrame) return refuse(decoder, JPEG_Refusal_SecondFrame, markerAt, word);
        if (segmentLength < 8) return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
        uint32_t count = p[7];
        if (count == 0 || count > 4) return refuse(decoder, JPEG_Refusal_ComponentCount, markerAt, count);
        if (segmentLength != 8 + 3 * count) {
          return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
        }
        if (p[2] != 8) return refuse(decoder, JPEG_Refusal_SamplePrecision, markerAt, p[2]);
        for (uint32_t i = 0; i < count; i++) {
          if (p[10 + 3 * i] > 3) return refuse(decoder, JPEG_Refusal_TableSlot, markerAt, p[10 + 3 * i]);
        }
        if (!JPEG_FrameHeader_Read(&decoder->frame, &p, dataEnd, (JPEG_Marker)word)) {
          return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
        }
        haveFrame = true;
        break;
      }
      case JPEG_Marker_DHT: {
        p += 2;
        while (p < segmentEnd) {
          uint8_t classAndSlot = *p++;
          uint8_t slot = classAndSlot & 15;
          if ((classAndSlot >> 4) > 1) return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
          if (slot > 3) return refuse(decoder, JPEG_Refusal_TableSlot, markerAt, slot);
          if ((classAndSlot >> 4) == 0) {
            decoder->dcTables[slot] = p;
          } else {
            decoder->acTables[slot] = p;
          }
          if (!JPEG_HuffmanTable_Skip(&p, segmentEnd)) {
            return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
          }
        }
        if (p != segmentEnd) return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
        break;
      }
      case JPEG_Marker_SOS: {
        if (!haveFrame) return refuse(decoder, JPEG_Refusal_NoFrame, markerAt, 0);
        if (segmentLength < 3) return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
        uint32_t count = p[2];
        if (count == 0 || count > 4) return refuse(decoder, JPEG_Refusal_ScanComponents, markerAt, count);
        if (segmentLength != 6 + 2 * count) {
          return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
        }
        for (uint32_t j = 0; j < count; j++) {
          uint8_t tables = p[4 + 2 * j];
          if ((tables >> 4) > 3) return refuse(decoder, JPEG_Refusal_TableSlot, markerAt, tables >> 4);
          if ((tables & 15) > 3) return refuse(decoder, JPEG_Refusal_TableSlot, markerAt, tables & 15);
        }
        if (!JPEG_ScanHeader_Read(&decoder->scan, &p, dataEnd)) {
          return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
        }
        *dataBase = p;
        return 1;
      }
      case JPEG_Marker_DQT: {
        p += 2;
        while (p < segmentEnd) {
          uint8_t precisionAndSlot = *p++;
          uint8_t slot = precisionAndSlot & 15;
          if ((precisionAndSlot >> 4) == 1) {
            return refuse(decoder, JPEG_Refusal_QuantTablePrecision, markerAt, slot);
          }
          if ((precisionAndSlot >> 4) != 0) {
            return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
          }
          if (slot > 3) return refuse(decoder, JPEG_Refusal_TableSlot, markerAt, slot);
          if (!available(p, segmentEnd, 64)) {
            return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
          }
          for (int k = 0; k < 64; k++) {
            decoder->quantTables[slot][k] = ((int32_t)p[k] << 8) * JPEG_AANScaleFactor[JPEG_ToZigZag[k]] >> 8;
          }
          decoder->quantTablesDefined |= (uint8_t)(1u << slot);
          p += 64;
        }
        break;
      }
      case JPEG_Marker_DRI:
        if (segmentLength != 4) return refuse(decoder, JPEG_Refusal_SegmentDamaged, markerAt, word);
        decoder->restartInterval = readBigEndian16(p + 2);
        p += 4;
        break;
      case JPEG_Marker_APP14:
        // Adobe's segment: "Adobe", version, two flag words, then the colour
        // transform (0: the components are RGB or CMYK as they stand, 1: YCbCr).
        if (segmentLength >= 14 && memcmp(p + 2, "Adobe", 5) == 0) decoder->adobeTransform = (uint8_t)(1 + p[13]);
        p = segmentEnd;
        break;
      default:
        // APPn, COM, DNL, JPGn and the rest: passed over by their length.
        p = segmentEnd;
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Huffman tables and coefficient decoding

int JPEG_HuffmanTable_Read(JPEG_HuffmanTable* huffmanTable, const uint8_t** dataBase, const uint8_t* dataEnd) {
  const uint8_t* bits = *dataBase;
  if (!available(bits, dataEnd, 16)) return 0;
  uint32_t total = 0;
  for (int i = 0; i < 16; i++) total += bits[i];
  if (total == 0 || total > 255) return 0;
  if (!available(bits, dataEnd, 16 + total)) return 0;
  const uint8_t* huffval = bits + 16;
  huffmanTable->huffval = huffval;

  // T.81 Figures C.1, C.2 and F.15 in one pass: the codes of one length are
  // consecutive, starting at the doubled successor of the previous length's last
  // code, so no huffsize or huffcode array is needed.
  memset(huffmanTable->look_nbits, 0, sizeof huffmanTable->look_nbits);
  uint32_t code = 0;
  int32_t j = 0;
  for (int i = 0; i < 16; i++) {
    uint32_t count = bits[i];
    uint32_t length = (uint32_t)i + 1;
    if (count == 0) {
      huffmanTable->maxcode[i] = -1;
    } else {
      // Over-subscribed: the last code would not fit in `length` bits.
      if (code + count > (1u << length)) return 0;
      huffmanTable->valptr[i] = j - (int32_t)code;
      if (length <= 8) {
        uint32_t fill = 1u << (8 - length);
        for (uint32_t n = 0; n < count; n++) {
          uint32_t first = (code + n) << (8 - length);
          memset(huffmanTable->look_nbits + first, (int)length, fill);
          memset(huffmanTable->look_sym + first, huffval[j + (int32_t)n], fill);
        }
      }
      j += (int32_t)count;
      code += count;
      huffmanTable->maxcode[i] = (int32_t)code - 1;
    }
    code <<= 1;
  }
  *dataBase = huffval + total;
  return 1;
}

namespace {

// The bit reader's refill: whole bytes while 24 bits or fewer remain. A 0xFF byte
// followed by 0x00 is a data byte 0xFF (the 0x00 is skipped); a 0xFF followed by
// anything else starts a marker (or a fill byte before one), where the data ends: the
// reader stays there and feeds zero bytes, as it does past the end of the stream,
// and counts them in zeros_fed.
__attribute__((always_inline)) inline uint32_t nextByte(const uint8_t* data, uint32_t length, uint32_t& position,
                                                        uint32_t& zeros_fed) {
  uint32_t byte = 0;
  if (position < length) {
    byte = data[position];
    if (byte != 0xFF) {
      position++;
    } else if (position + 1 < length && data[position + 1] == 0) {
      position += 2;
    } else {
      byte = 0;
      zeros_fed++;
    }
  } else {
    zeros_fed++;
  }
  return byte;
}

__attribute__((always_inline)) inline void refillBytes(const uint8_t* data, uint32_t length, uint32_t& position,
                                                       uint32_t& bits_left, uint32_t& bits_data, uint32_t& zeros_fed) {
  while (bits_left <= 24) {
    bits_data = (bits_data << 8) | nextByte(data, length, position, zeros_fed);
    bits_left += 8;
  }
}

// EXTEND of T.81 Figure F.12 for 1 <= s <= 16.
inline int32_t extend(uint32_t v, uint32_t s) {
  return v < (1u << (s - 1)) ? (int32_t)v - (int32_t)((1u << s) - 1) : (int32_t)v;
}

// The bit-by-bit search for codes longer than 8 bits (the slow path of the code search), bounded
// at 16 bits: -1 when nothing matches.
__attribute__((noinline)) int32_t decodeLongSymbol(const JPEG_HuffmanTable* table, uint32_t& bits_left,
                                                   uint32_t bits_data) {
  for (uint32_t length = 9; length <= 16; length++) {
    int32_t code = (int32_t)((bits_data >> (bits_left - length)) & ((1u << length) - 1));
    if (code <= table->maxcode[length - 1]) {
      bits_left -= length;
      return table->huffval[table->valptr[length - 1] + code];
    }
  }
  return -1;
}

// One Huffman symbol; -1 for a bit sequence that matches no code within 16 bits.
// The buffer holds at least 25 bits (a refill came just before).
__attribute__((always_inline)) inline int32_t decodeSymbol(const JPEG_HuffmanTable* table, uint32_t& bits_left,
                                                           uint32_t bits_data) {
  uint32_t look = (bits_data >> (bits_left - 8)) & 0xFF;
  uint32_t nbits = table->look_nbits[look];
  if (nbits != 0) {
    bits_left -= nbits;
    return table->look_sym[look];
  }
  return decodeLongSymbol(table, bits_left, bits_data);
}

// s magnitude bits (1 <= s <= 16), refilling first if the buffer holds fewer: a
// code and its bits can need up to 32 bits, more than one refill guarantees.
__attribute__((always_inline)) inline uint32_t takeBits(const uint8_t* data, uint32_t length, uint32_t& position,
                                                        uint32_t& bits_left, uint32_t& bits_data, uint32_t& zeros_fed,
                                                        uint32_t s) {
  if (bits_left < s) refillBytes(data, length, position, bits_left, bits_data, zeros_fed);
  bits_left -= s;
  return (bits_data >> bits_left) & ((1u << s) - 1);
}

}  // namespace

namespace {

// Row (bits 8 to 15) and column (bits 0 to 7) of each row-major position, for the
// masks that tell the inverse transform which rows and columns hold coefficients.
struct Spread {
  uint16_t bits[64];
  constexpr Spread() : bits() {
    for (int z = 0; z < 64; z++) bits[z] = (uint16_t)((1u << (8 + z / 8)) | (1u << (z % 8)));
  }
};
constexpr Spread kSpread;

// A code of at most 8 bits together with its magnitude bits, for each value of the
// next 8 bits of the stream: (coefficient << 8) | (run << 4) | bits, or 0 where the
// code is longer, is an end-of-block or sixteen-zeros symbol, or its magnitude bits
// do not fit in the 8. Built from the table's look-ahead entries; decoding with it
// consumes exactly the bits that the code and its magnitude would.
void buildFastAc(const JPEG_HuffmanTable* table, int16_t* fast) {
  for (uint32_t b = 0; b < 256; b++) {
    fast[b] = 0;
    uint32_t nbits = table->look_nbits[b];
    if (nbits == 0) continue;
    uint32_t symbol = table->look_sym[b];
    uint32_t run = symbol >> 4, size = symbol & 15;
    if (size == 0 || nbits + size > 8) continue;
    uint32_t v = (b >> (8 - nbits - size)) & ((1u << size) - 1);
    int32_t coefficient = extend(v, size);  // -127..127
    fast[b] = (int16_t)(coefficient * 256 + (int32_t)((run << 4) | (nbits + size)));
  }
}

// One block into zz, which must be all zero on entry. *spread receives
// the rows and columns of the stored coefficients (a stored product may still be
// 0; the mask only errs on that side). acFast, if not null, is acTable's fast table.
// The narrow form's driver path (out of line, which keeps its code in the
// instruction TCM small) and both forms' plain path (acFast null), whose refills
// fetch the same bytes at the same times as the reference transcription's.
inline int decodeBlock(int32_t* dcLast, int32_t* zz, const int32_t* quant, const JPEG_HuffmanTable* dcTable,
                       const JPEG_HuffmanTable* acTable, const int16_t* acFast, JPEG_BitReader* reader,
                       const uint8_t* toZigZag, uint32_t* spread) {
  const uint8_t* data = reader->data;
  uint32_t length = reader->length;
  uint32_t position = reader->position;
  uint32_t bits_left = reader->bits_left;
  uint32_t bits_data = (uint32_t)reader->bits_data;  // this path keeps at most 32 bits
  uint32_t zeros_fed = reader->zeros_fed;
  int result = 0;
  uint32_t mask = kSpread.bits[toZigZag[0]];

  refillBytes(data, length, position, bits_left, bits_data, zeros_fed);
  int32_t s = decodeSymbol(dcTable, bits_left, bits_data);
  if (s < 0 || s > 16) goto done;
  if (s != 0) {
    uint32_t v = takeBits(data, length, position, bits_left, bits_data, zeros_fed, (uint32_t)s);
    *dcLast = wrapAdd(*dcLast, extend(v, (uint32_t)s));
  }
  zz[toZigZag[0]] = wrapMul(*dcLast, quant[0]);

  for (uint32_t k = 1;;) {
    refillBytes(data, length, position, bits_left, bits_data, zeros_fed);
    uint32_t look = (bits_data >> (bits_left - 8)) & 0xFF;
    if (acFast != nullptr) {
      int32_t fast = acFast[look];
      uint32_t pos = k + (((uint32_t)fast >> 4) & 15);
      // A run past coefficient 63 goes the plain way, which refuses it.
      if (fast != 0 && pos <= 63) {
        bits_left -= (uint32_t)fast & 15;
        uint32_t z = toZigZag[pos];
        zz[z] = wrapMul(fast >> 8, quant[pos]);
        mask |= kSpread.bits[z];
        if (pos == 63) break;
        k = pos + 1;
        continue;
      }
    }
    int32_t symbol = decodeSymbol(acTable, bits_left, bits_data);
    if (symbol < 0) goto done;
    uint32_t r = (uint32_t)symbol >> 4;
    uint32_t size = (uint32_t)symbol & 15;
    if (size == 0) {
      if (r != 15) break;  // end of block
      k += 16;
      if (k > 63) goto done;  // sixteen zeros past coefficient 63
      continue;
    }
    uint32_t pos = k + r;
    if (pos > 63) goto done;  // run past coefficient 63
    uint32_t v = takeBits(data, length, position, bits_left, bits_data, zeros_fed, size);
    uint32_t z = toZigZag[pos];
    zz[z] = wrapMul(extend(v, size), quant[pos]);
    mask |= kSpread.bits[z];
    if (pos == 63) break;
    k = pos + 1;
  }
  result = 1;

done:
  reader->position = position;
  reader->bits_left = bits_left;
  reader->bits_data = bits_data;
  reader->zeros_fed = zeros_fed;
  *spread = mask;
  return result;
}

#if PIXITONE_JPEG_WIDE
// The wide form's driver path. The bit buffer is 64 bits wide and left-aligned:
// the next bit is bit 63, so a look-up takes the top bits with a constant shift and
// consuming n bits is one shift. A refill appends whole bytes until 56 or more bits
// are held; a code with its magnitude bits takes at most 32, so after a refill the
// symbol and its bits are at hand and 24 bits or more are left for the next
// symbol's look-up, which therefore comes before its own refill.
struct WideReader {
  uint64_t bits;       // unconsumed bits from bit 63 down; the bits below them are 0
                       // or copies of the bytes at `position` onwards
  uint32_t count;      // unconsumed bits, 0 to 63
  uint32_t position;   // next byte to fetch
  uint32_t zeros_fed;  // as in JPEG_BitReader
};

// Look-up width of the combined tables: 10 bits (1024 four-byte entries a table).
constexpr uint32_t kWideLookBits = 10;
constexpr uint32_t kWideEntries = 1u << kWideLookBits;

// Combined table entries: bits 0 to 5 the bits to consume, the code's and its
// magnitude's together; bit 6 set for an entry that holds a code (one of at most
// kWideLookBits bits); bit 7 for an AC end of block; bits 8 to 11 the AC run; bits
// 12 to 16 the magnitude size; bit 17 set where the magnitude lies within the
// look-up too, its coefficient (or DC difference; 0 for size 0) then in bits 21 to
// 31. 0 where the code is longer than the look-up, matches nothing, or is the AC
// sixteen-zeros symbol: the plain search decodes those.
constexpr uint32_t kEntryComplete = 1u << 6;
constexpr uint32_t kEntryEndOfBlock = 1u << 7;
constexpr uint32_t kEntryFits = 1u << 17;

// The symbol and code length that the plain search (look-ahead table, then the
// bit-by-bit search) finds for the kWideLookBits bits b, or length 0.
inline uint32_t lookUpWide(const JPEG_HuffmanTable* table, uint32_t b, uint32_t* symbol) {
  uint32_t look = b >> (kWideLookBits - 8);
  if (table->look_nbits[look] != 0) {
    *symbol = table->look_sym[look];
    return table->look_nbits[look];
  }
  for (uint32_t length = 9; length <= kWideLookBits; length++) {
    int32_t code = (int32_t)(b >> (kWideLookBits - length));
    if (code <= table->maxcode[length - 1]) {
      *symbol = table->huffval[table->valptr[length - 1] + code];
      return length;
    }
  }
  return 0;
}

void buildWideTable(const JPEG_HuffmanTable* table, bool ac, uint32_t* entries) {
  for (uint32_t b = 0; b < kWideEntries; b++) {
    uint32_t symbol = 0;
    uint32_t nbits = lookUpWide(table, b, &symbol);
    uint32_t entry = 0;
    uint32_t run = ac ? symbol >> 4 : 0, size = ac ? symbol & 15 : symbol;
    if (nbits == 0 || (ac && size == 0 && run == 15) || (!ac && size > 16)) {
      entry = 0;
    } else {
      // Any AC symbol of size 0 but sixteen zeros ends the block, whatever its run.
      entry = (nbits + size) | kEntryComplete | size << 12;
      entry |= ac && size == 0 ? kEntryEndOfBlock : run << 8;
      if (nbits + size <= kWideLookBits) {
        uint32_t v = size == 0 ? 0 : (b >> (kWideLookBits - nbits - size)) & ((1u << size) - 1);
        entry |= kEntryFits | (uint32_t)(size == 0 ? 0 : extend(v, size)) << 21;
      }
    }
    entries[b] = entry;
  }
}

// The byte loop for the rare cases (a 0xFF among the next bytes, the data's last
// bytes), out of line; fills to at least 56 bits.
__attribute__((noinline)) WideReader refillWideSlowly(const uint8_t* data, uint32_t length, WideReader reader) {
  uint64_t bits = reader.count == 0 ? 0 : reader.bits & (~0ull << (64 - reader.count));
  uint32_t count = reader.count, position = reader.position, zeros_fed = reader.zeros_fed;
  while (count < 56) {
    bits |= (uint64_t)nextByte(data, length, position, zeros_fed) << (56 - count);
    count += 8;
  }
  return {bits, count, position, zeros_fed};
}

// The refill: in the common case (eight bytes at hand below fastLimit8, the length
// less 7, no 0xFF among those it takes) the next bytes in one load, taking as many
// whole bytes as fit. The bytes loaded beyond those are ORed in below the held bits, where the
// next refill puts the same bytes again.
__attribute__((always_inline)) inline void refillWide(const uint8_t* data, uint32_t length, uint32_t fastLimit8,
                                                      WideReader& reader) {
  if (reader.position < fastLimit8) {
    uint64_t word;
    memcpy(&word, data + reader.position, 8);
    word = __builtin_bswap64(word);
    // A zero byte of ~word is a 0xFF of the data; the test may also flag bytes
    // before a real one (a borrow runs towards the first byte), never after it.
    // The bytes before the first flagged one are data bytes, and a 0xFF behind
    // those that the refill takes only goes in below the held bits as a copy.
    uint64_t flagged = (~word - 0x0101010101010101ull) & word & 0x8080808080808080ull;
    uint32_t before = flagged == 0 ? 8 : (uint32_t)__builtin_clzll(flagged) >> 3;
    if (((63 - reader.count) >> 3) <= before) {
      reader.bits |= word >> reader.count;
      reader.position += (63 - reader.count) >> 3;
      reader.count |= 56;
      return;
    }
  }
  // By value, so that the reader's address never escapes and it stays in registers.
  reader = refillWideSlowly(data, length, reader);
}

// Consumes n (0 to 63) bits from a buffer that holds them.
__attribute__((always_inline)) inline void skipWide(WideReader& reader, uint32_t n) {
  reader.bits <<= n;
  reader.count -= n;
}

// Consumes n (1 to 32) bits from a buffer that holds them; returns them.
__attribute__((always_inline)) inline uint32_t takeWide(WideReader& reader, uint32_t n) {
  uint32_t v = (uint32_t)(reader.bits >> (64 - n));
  skipWide(reader, n);
  return v;
}

// A symbol by the plain search: the look-ahead table, then bit by bit up to 16 bits,
// on a buffer holding 56 bits or more. Returns the code's length times 65536 plus
// the symbol, 0 when nothing matches. Out of line (the combined tables decode
// nearly every symbol); scalars in and out, so that the reader stays in registers.
__attribute__((noinline)) uint32_t decodeSymbolWide(const JPEG_HuffmanTable* table, uint64_t bits) {
  uint32_t look = (uint32_t)(bits >> 56);
  uint32_t nbits = table->look_nbits[look];
  if (nbits != 0) return nbits << 16 | table->look_sym[look];
  // Bit by bit from 9 bits, in the top 16 bits of the buffer, in this one call.
  uint32_t top = (uint32_t)(bits >> 48);
  for (uint32_t length = 9; length <= 16; length++) {
    int32_t code = (int32_t)(top >> (16 - length));
    if (code <= table->maxcode[length - 1]) return length << 16 | table->huffval[table->valptr[length - 1] + code];
  }
  return 0;
}

// The coefficient (or DC difference) of a combined table entry: its magnitude
// bits, behind its code in a buffer that holds both, by EXTEND; 0 for size 0.
__attribute__((always_inline)) inline int32_t magnitudeWide(const WideReader& reader, uint32_t entry) {
  uint32_t size = (entry >> 12) & 31;
  uint32_t ones = (1u << size) - 1;
  uint32_t v = (uint32_t)(reader.bits >> (64 - (entry & 63))) & ones;
  return (int32_t)(v - (v < ((ones + 1) >> 1) ? ones : 0));
}

// One block into zz (all zero on entry), as decodeBlock does it, with the combined
// tables dcWide and acWide (buildWideTable of dcTable and acTable). The reader must
// hold 24 bits or more (startWide), and does so again afterwards. Two ways with the
// same results: with magnitudesFromBuffer every code of the look-up takes one path,
// its magnitude read from the buffer; without, codes whose magnitude fits the
// look-up take their coefficient from the entry, and the others a second path.
// The first costs a few more operations a coefficient; the second, a mispredicted
// branch wherever the two kinds of code mix unpredictably (decodeScanWide picks).
template <bool magnitudesFromBuffer>
__attribute__((always_inline)) inline int decodeBlockWide(int32_t* dcLast, int32_t* zz, const int32_t* quant,
                                                          const JPEG_HuffmanTable* dcTable, const uint32_t* dcWide,
                                                          const JPEG_HuffmanTable* acTable, const uint32_t* acWide,
                                                          const uint8_t* data, uint32_t length, uint32_t fastLimit8,
                                                          WideReader& reader, const uint8_t* toZigZag, uint32_t* spread,
                                                          uint32_t* splitCodes) {
  constexpr uint32_t shift = 64 - kWideLookBits;
  constexpr uint32_t fastPath = magnitudesFromBuffer ? kEntryComplete : kEntryFits;
  uint32_t entry = dcWide[reader.bits >> shift];
  refillWide(data, length, fastLimit8, reader);
  if (entry & fastPath) {
    *dcLast = wrapAdd(*dcLast, magnitudesFromBuffer ? magnitudeWide(reader, entry) : (int32_t)entry >> 21);
    skipWide(reader, entry & 63);
  } else {
    uint32_t s;
    if (entry != 0) {
      s = (entry >> 12) & 31;
      skipWide(reader, (entry & 63) - s);
    } else {
      uint32_t found = decodeSymbolWide(dcTable, reader.bits);
      if (found == 0) return 0;
      skipWide(reader, found >> 16);
      int32_t symbol = (int32_t)(found & 0xFFFF);
      if (symbol > 16) return 0;
      s = (uint32_t)symbol;
    }
    // The code took at most 16 of the 56 bits or more: the magnitude bits are at hand.
    if (s != 0) {
      *dcLast = wrapAdd(*dcLast, extend(takeWide(reader, s), s));
    }
  }
  zz[toZigZag[0]] = wrapMul(*dcLast, quant[0]);
  uint32_t mask = kSpread.bits[toZigZag[0]];

  for (uint32_t k = 1;;) {
    // The look-up first, from the 24 bits or more held (its code is at most 10 of
    // them), then the refill, so that the look-up does not wait for the refill's
    // load; the refill then covers the code's and the magnitude's bits.
    entry = acWide[reader.bits >> shift];
    refillWide(data, length, fastLimit8, reader);
    uint32_t pos = k + ((entry >> 8) & 15);
    // A run past coefficient 63 leaves the fast path: only its code is consumed
    // before the refusal, as in the plain path.
    if ((entry & fastPath) && pos <= 63) {
      if (entry & kEntryEndOfBlock) {
        skipWide(reader, entry & 63);
        break;
      }
      int32_t value = magnitudesFromBuffer ? magnitudeWide(reader, entry) : (int32_t)entry >> 21;
      skipWide(reader, entry & 63);
      uint32_t z = toZigZag[pos];
      zz[z] = wrapMul(value, quant[pos]);
      mask |= kSpread.bits[z];
      if (pos == 63) break;
      k = pos + 1;
      continue;
    }
    // A code without its magnitude bits, or one for the plain search.
    uint32_t run, size;
    if (entry != 0) {
      if (!magnitudesFromBuffer) (*splitCodes)++;
      run = (entry >> 8) & 15;
      size = (entry >> 12) & 31;
      skipWide(reader, (entry & 63) - size);
    } else {
      uint32_t found = decodeSymbolWide(acTable, reader.bits);
      if (found == 0) return 0;
      skipWide(reader, found >> 16);
      int32_t symbol = (int32_t)(found & 0xFFFF);
      run = (uint32_t)symbol >> 4;
      size = (uint32_t)symbol & 15;
      if (size == 0) {
        if (run != 15) break;  // end of block
        k += 16;
        if (k > 63) return 0;  // sixteen zeros past coefficient 63
        continue;
      }
    }
    pos = k + run;
    if (pos > 63) return 0;  // run past coefficient 63
    uint32_t z = toZigZag[pos];
    zz[z] = wrapMul(extend(takeWide(reader, size), size), quant[pos]);
    mask |= kSpread.bits[z];
    if (pos == 63) break;
    k = pos + 1;
  }
  *spread = mask;
  return 1;
}

inline uint32_t fastLimitOf8(uint32_t length) { return length >= 8 ? length - 7 : 0; }

// A reader for decodeBlockWide: the buffer filled, at position, of a JPEG_BitReader.
inline WideReader startWide(const JPEG_BitReader& from) {
  WideReader reader = {from.bits_left == 0 ? 0 : from.bits_data << (64 - from.bits_left), from.bits_left, from.position,
                       from.zeros_fed};
  refillWide(from.data, from.length, fastLimitOf8(from.length), reader);
  return reader;
}

inline JPEG_BitReader asBitReader(const WideReader& reader, const uint8_t* data, uint32_t length) {
  return {data,
          length,
          reader.position,
          reader.count,
          reader.count == 0 ? 0 : reader.bits >> (64 - reader.count),
          reader.zeros_fed};
}
#endif

}  // namespace

int JPEG_DecodeCoefficients(int32_t* dcLast, int32_t* zz, const int32_t* quant, const JPEG_HuffmanTable* dcTable,
                            const JPEG_HuffmanTable* acTable, JPEG_BitReader* reader, const uint8_t* toZigZag) {
  uint32_t spread;
  memset(zz, 0, 64 * sizeof *zz);
  return decodeBlock(dcLast, zz, quant, dcTable, acTable, nullptr, reader, toZigZag, &spread);
}

uint32_t JPEG_BitReader_UnreadPosition(const JPEG_BitReader* reader) {
  uint32_t whole = reader->bits_left / 8;
  uint32_t dataBytes = whole > reader->zeros_fed ? whole - reader->zeros_fed : 0;
  uint32_t at = reader->position;
  for (; dataBytes > 0 && at > 0; dataBytes--) {
    at--;
    // 0xFF 0x00 is one data byte: a 0x00 behind a 0xFF is its stuffed zero.
    if (at > 0 && reader->data[at] == 0x00 && reader->data[at - 1] == 0xFF) at--;
  }
  return at;
}

void JPEG_HuffmanTable_BuildFastAc(const JPEG_HuffmanTable* table, int16_t* fast) { buildFastAc(table, fast); }

int JPEG_DecodeCoefficients_Fast(int32_t* dcLast, int32_t* zz, const int32_t* quant, const JPEG_HuffmanTable* dcTable,
                                 const JPEG_HuffmanTable* acTable, const int16_t* acFast, JPEG_BitReader* reader,
                                 const uint8_t* toZigZag, uint32_t* spread) {
  memset(zz, 0, 64 * sizeof *zz);
#if PIXITONE_JPEG_WIDE
  // The wide form's driver path, with combined tables built from the two tables
  // (acFast, not null, stands for them).
  if (acFast == nullptr) return decodeBlock(dcLast, zz, quant, dcTable, acTable, nullptr, reader, toZigZag, spread);
  uint32_t dcWide[kWideEntries], acWide[kWideEntries];
  buildWideTable(dcTable, false, dcWide);
  buildWideTable(acTable, true, acWide);
  WideReader wide = startWide(*reader);
  uint32_t splitCodes = 0;
  int result = decodeBlockWide<false>(dcLast, zz, quant, dcTable, dcWide, acTable, acWide, reader->data, reader->length,
                                      fastLimitOf8(reader->length), wide, toZigZag, spread, &splitCodes);
  *reader = asBitReader(wide, reader->data, reader->length);
  return result;
#else
  return decodeBlock(dcLast, zz, quant, dcTable, acTable, acFast, reader, toZigZag, spread);
#endif
}

// ---------------------------------------------------------------------------
// Inverse DCT (AAN, 8-bit fractions)

namespace {

// M(x, K): x * K shifted right arithmetically by 8, the product taken modulo 2^32.
inline int32_t fixMul(int32_t x, int32_t k) { return wrapMul(x, k) >> 8; }

// The butterfly of one column (or row): inputs in0 to in7, outputs through out0 to out7.
__attribute__((always_inline)) inline void butterfly(int32_t in0, int32_t in1, int32_t in2, int32_t in3, int32_t in4,
                                                     int32_t in5, int32_t in6, int32_t in7, int32_t& out0,
                                                     int32_t& out1, int32_t& out2, int32_t& out3, int32_t& out4,
                                                     int32_t& out5, int32_t& out6, int32_t& out7) {
  int32_t tmp10 = wrapAdd(in0, in4);
  int32_t tmp11 = wrapSub(in0, in4);
  int32_t tmp13 = wrapAdd(in2, in6);
  int32_t tmp12 = wrapSub(fixMul(wrapSub(in2, in6), 362), tmp13);

  int32_t tmp0 = wrapAdd(tmp10, tmp13);
  int32_t tmp3 = wrapSub(tmp10, tmp13);
  int32_t tmp1 = wrapAdd(tmp11, tmp12);
  int32_t tmp2 = wrapSub(tmp11, tmp12);

  int32_t z13 = wrapAdd(in5, in3);
  int32_t z10 = wrapSub(in5, in3);
  int32_t z11 = wrapAdd(in1, in7);
  int32_t z12 = wrapSub(in1, in7);

  int32_t tmp7 = wrapAdd(z11, z13);
  int32_t z5 = fixMul(wrapAdd(z10, z12), 473);
  int32_t tmp6 = wrapSub(wrapAdd(fixMul(z10, -668), z5), tmp7);
  int32_t tmp5 = wrapSub(fixMul(wrapSub(z11, z13), 362), tmp6);
  int32_t tmp4 = wrapAdd(wrapSub(fixMul(z12, 277), z5), tmp5);

  out0 = wrapAdd(tmp0, tmp7);
  out1 = wrapAdd(tmp1, tmp6);
  out2 = wrapAdd(tmp2, tmp5);
  out3 = wrapSub(tmp3, tmp4);
  out4 = wrapAdd(tmp3, tmp4);
  out5 = wrapSub(tmp2, tmp5);
  out6 = wrapSub(tmp1, tmp6);
  out7 = wrapSub(tmp0, tmp7);
}

// The transform's butterfly on `lanes` columns of a block at once, in place:
// column x takes its inputs from block[k * 8 + x] (k = 0 to 7) and its outputs go
// back there. One loop over the columns, each touching only its own entries, so
// that compilers can run the columns side by side in vector registers. With
// upperZero, inputs 4 to 7 are known to be 0 and are not read (the arithmetic is
// the same with them written as 0, so the results are too).
template <int lanes, bool upperZero>
inline void butterflyColumns(int32_t* block) {
  for (int x = 0; x < lanes; x++) {
    int32_t* c = block + x;
    butterfly(c[0], c[8], c[16], c[24], upperZero ? 0 : c[32], upperZero ? 0 : c[40], upperZero ? 0 : c[48],
              upperZero ? 0 : c[56], c[0], c[8], c[16], c[24], c[32], c[40], c[48], c[56]);
  }
}

inline void butterflyColumns(int32_t* block) { butterflyColumns<8, false>(block); }

inline void transpose(int32_t* block) {
  for (int y = 0; y < 8; y++) {
    for (int x = y + 1; x < 8; x++) {
      int32_t t = block[y * 8 + x];
      block[y * 8 + x] = block[x * 8 + y];
      block[x * 8 + y] = t;
    }
  }
}

inline int8_t sampleOf(int32_t value) { return (int8_t)(value >> 12); }

// Row by row from a constant zero row: a plain loop or memset of the 256 bytes
// becomes a string instruction (rep stos) on x86, slow to start at this size.
const int32_t kZeroRow[8] = {};
inline void clearBlock(int32_t* block) {
  for (int y = 0; y < 8; y++) memcpy(block + y * 8, kZeroRow, sizeof kZeroRow);
}

#if !PIXITONE_JPEG_WIDE
// Word stores into the sample planes, whose rows start at multiples of 4 bytes
// (the driver's planes do; the driver's transform, JPEG_IDCT_Spread, needs it in
// this form). The console's build compiles without the compiler's own memset and
// memcpy, where 8-byte fills and copies would be calls to byte loops.
typedef uint32_t __attribute__((may_alias)) SampleWord;

// Four samples (values before sampleOf) as the word that holds them in memory order.
inline uint32_t packSamples(int32_t a, int32_t b, int32_t c, int32_t d) {
  uint32_t first = (uint8_t)sampleOf(a), second = (uint8_t)sampleOf(b);
  uint32_t third = (uint8_t)sampleOf(c), fourth = (uint8_t)sampleOf(d);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return first << 24 | second << 16 | third << 8 | fourth;
#else
  return first | second << 8 | third << 16 | fourth << 24;
#endif
}

inline void storeSampleWords(int8_t* row, uint32_t left, uint32_t right) {
  SampleWord* words = (SampleWord*)(void*)row;
  words[0] = left;
  words[1] = right;
}
#endif

// Eight equal samples at row.
inline void fillSamples8(int8_t* row, int8_t sample) {
#if PIXITONE_JPEG_WIDE
  memset(row, sample, 8);
#else
  uint32_t word = (uint8_t)sample * 0x01010101u;
  storeSampleWords(row, word, word);
#endif
}

// Eight samples from samples[0 .. 8) at row.
inline void copySamples8(int8_t* row, const int8_t* samples) {
#if PIXITONE_JPEG_WIDE
  memcpy(row, samples, 8);
#else
  const SampleWord* words = (const SampleWord*)(const void*)samples;
  storeSampleWords(row, words[0], words[1]);
#endif
}

// Writes the transposed row pass's results: entry k * 8 + y is sample (y, k).
inline void storeTransposed(const int32_t* block, int8_t* chunk, int chunkStride) {
  for (int y = 0; y < 8; y++) {
    int8_t row[8];
    for (int k = 0; k < 8; k++) row[k] = sampleOf(block[k * 8 + y]);
    memcpy(chunk + y * chunkStride, row, 8);
  }
}

// The column pass on the columns and rows that may hold coefficients, the
// transposition, and the row pass, for one combination of the two shortcuts.
//
// The wide form runs on four-lane vectors, the narrow one column by column.
#if !PIXITONE_JPEG_WIDE
// rowInputs: rows from it on hold no coefficients (4 or 8); likewise columnInputs
// for the columns.
// The row pass reads each row of the column pass's results, clears it and
// writes its eight samples (two words) straight into the plane: no transposition.
// The arithmetic is that of the transposed pass, so the samples are the same.
template <int rowInputs, int columnInputs>
__attribute__((noinline)) void transformGeneral(int32_t* zz, int8_t* chunk, int chunkStride) {
  butterflyColumns<columnInputs, rowInputs == 4>(zz);
  constexpr bool upperZero = columnInputs == 4;
  for (int y = 0; y < 8; y++) {
    int32_t* r = zz + y * 8;
    int32_t s0, s1, s2, s3, s4, s5, s6, s7;
    butterfly(r[0], r[1], r[2], r[3], upperZero ? 0 : r[4], upperZero ? 0 : r[5], upperZero ? 0 : r[6],
              upperZero ? 0 : r[7], s0, s1, s2, s3, s4, s5, s6, s7);
    for (int k = 0; k < columnInputs; k++) r[k] = 0;
    storeSampleWords(chunk + y * chunkStride, packSamples(s0, s1, s2, s3), packSamples(s4, s5, s6, s7));
  }
}
#else
#if PIXITONE_JPEG_EIGHT_LANES
PIXITONE_JPEG_AVX2_BEGIN
#endif
// The vector forms (the vector extension of GCC and Clang). The base copy's:
// the block is two halves of 8 rows x 4 columns; the column pass runs on each
// half, 4x4 shuffles transpose the block in registers, the row pass runs on the
// two halves of the transposed block (rows 0 to 3, rows 4 to 7), and a second
// transposition brings the samples back into rows. The arithmetic is the
// butterfly's, lane by lane, modulo 2^32.
typedef uint32_t Lanes __attribute__((vector_size(16)));
typedef int32_t SignedLanes __attribute__((vector_size(16)));

// V: unsigned lanes, S: the signed lanes of the same shape.
template <typename V, typename S>
__attribute__((always_inline)) inline V fixMulLanes(V x, int32_t k) {
  return (V)((S)(x * (uint32_t)k) >> 8);
}

// in[k] holds input k of one butterfly per lane; inputs from `inputs` on are 0.
template <int inputs, typename V = Lanes, typename S = SignedLanes>
__attribute__((always_inline)) inline void butterflyLanes(const V* in, V* out) {
  const V zero = {};
  V in0 = in[0], in1 = in[1], in2 = in[2], in3 = in[3];
  V in4 = inputs > 4 ? in[4] : zero, in5 = inputs > 4 ? in[5] : zero;
  V in6 = inputs > 4 ? in[6] : zero, in7 = inputs > 4 ? in[7] : zero;

  V tmp10 = in0 + in4, tmp11 = in0 - in4, tmp13 = in2 + in6;
  V tmp12 = fixMulLanes<V, S>(in2 - in6, 362) - tmp13;
  V tmp0 = tmp10 + tmp13, tmp3 = tmp10 - tmp13, tmp1 = tmp11 + tmp12, tmp2 = tmp11 - tmp12;
  V z13 = in5 + in3, z10 = in5 - in3, z11 = in1 + in7, z12 = in1 - in7;
  V tmp7 = z11 + z13;
  V z5 = fixMulLanes<V, S>(z10 + z12, 473);
  V tmp6 = fixMulLanes<V, S>(z10, -668) + z5 - tmp7;
  V tmp5 = fixMulLanes<V, S>(z11 - z13, 362) - tmp6;
  V tmp4 = fixMulLanes<V, S>(z12, 277) - z5 + tmp5;
  out[0] = tmp0 + tmp7;
  out[1] = tmp1 + tmp6;
  out[2] = tmp2 + tmp5;
  out[3] = tmp3 - tmp4;
  out[4] = tmp3 + tmp4;
  out[5] = tmp2 - tmp5;
  out[6] = tmp1 - tmp6;
  out[7] = tmp0 - tmp7;
}

// Transposes the 4x4 matrix whose rows are a[0..3] into rows b[0..3].
__attribute__((always_inline)) inline void transpose4(const Lanes* a, Lanes* b) {
  Lanes t0 = __builtin_shufflevector(a[0], a[1], 0, 4, 1, 5);
  Lanes t1 = __builtin_shufflevector(a[0], a[1], 2, 6, 3, 7);
  Lanes t2 = __builtin_shufflevector(a[2], a[3], 0, 4, 1, 5);
  Lanes t3 = __builtin_shufflevector(a[2], a[3], 2, 6, 3, 7);
  b[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  b[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  b[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

#if !PIXITONE_JPEG_EIGHT_LANES
// The butterfly on one half of zz in place (half 0: columns 0 to 3, half 1: 4 to
// 7), lane x being column 4 * half + x; inputs from `inputs` on are 0.
template <int inputs>
__attribute__((always_inline)) inline void butterflyHalf(int32_t* zz, int half) {
  Lanes v[8];
  for (int k = 0; k < inputs; k++) memcpy(&v[k], zz + k * 8 + 4 * half, 16);
  butterflyLanes<inputs>(v, v);
  for (int k = 0; k < 8; k++) memcpy(zz + k * 8 + 4 * half, &v[k], 16);
}

// Transposes the 4x4 quarter of zz at (row, column) into the quarter at
// (column, row); `kept` holds a copy of the destination's old contents first when
// the two differ and both are needed.
__attribute__((always_inline)) inline void loadQuarter(const int32_t* zz, int row, int column, Lanes* q) {
  for (int i = 0; i < 4; i++) memcpy(&q[i], zz + (row + i) * 8 + column, 16);
}
__attribute__((always_inline)) inline void storeQuarter(int32_t* zz, int row, int column, const Lanes* q) {
  for (int i = 0; i < 4; i++) memcpy(zz + (row + i) * 8 + column, &q[i], 16);
}

// zz transposed in place, by quarters. With `upperOnly`, only rows 0 to 3 of the
// result are made (the quarters that the next pass reads).
template <bool upperOnly>
__attribute__((always_inline)) inline void transposeBlock(int32_t* zz) {
  Lanes a[4], b[4];
  loadQuarter(zz, 0, 0, a);
  transpose4(a, b);
  storeQuarter(zz, 0, 0, b);
  if (upperOnly) {
    loadQuarter(zz, 4, 0, a);
    transpose4(a, b);
    storeQuarter(zz, 0, 4, b);
    return;
  }
  loadQuarter(zz, 4, 4, a);
  transpose4(a, b);
  storeQuarter(zz, 4, 4, b);
  Lanes c[4];
  loadQuarter(zz, 0, 4, a);
  loadQuarter(zz, 4, 0, c);
  transpose4(a, b);
  storeQuarter(zz, 4, 0, b);
  transpose4(c, b);
  storeQuarter(zz, 0, 4, b);
}

#endif

#if PIXITONE_JPEG_EIGHT_LANES
// The AVX2 copy's: a whole block row per eight-lane vector. The column pass runs
// on the rows that may hold coefficients in registers, shuffles transpose the
// block, the row pass runs on its columns (lane y of vector k: entry (y, k)), and
// the samples are narrowed and transposed back as bytes. With only columns 0 to 3
// coded, the column pass takes their four lanes and the transposition gives the
// four columns that the row pass reads. The arithmetic is the butterfly's, lane by
// lane, modulo 2^32.
typedef uint32_t Lanes8 __attribute__((vector_size(32)));
typedef int32_t SignedLanes8 __attribute__((vector_size(32)));

// Transposes the 8x8 matrix whose rows are a[0..7]; b[k] receives column k, for
// k below `columns` (4 or 8).
template <int columns>
__attribute__((always_inline)) inline void transpose8(const Lanes8* a, Lanes8* b) {
  Lanes8 t[8], u[8];
  for (int i = 0; i < 4; i++) {
    t[2 * i] = __builtin_shufflevector(a[2 * i], a[2 * i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[2 * i + 1] = __builtin_shufflevector(a[2 * i], a[2 * i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  // u[4 * h + k]: rows 4h to 4h + 3 of columns k (low half) and k + 4 (high half).
  for (int h = 0; h < 2; h++) {
    const Lanes8* th = t + 4 * h;
    u[4 * h] = __builtin_shufflevector(th[0], th[2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[4 * h + 1] = __builtin_shufflevector(th[0], th[2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[4 * h + 2] = __builtin_shufflevector(th[1], th[3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[4 * h + 3] = __builtin_shufflevector(th[1], th[3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int k = 0; k < 4; k++) {
    b[k] = __builtin_shufflevector(u[k], u[4 + k], 0, 1, 2, 3, 8, 9, 10, 11);
    if (columns > 4) b[4 + k] = __builtin_shufflevector(u[k], u[4 + k], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// Stores the samples of s, where lane y of s[k] is the value of sample (y, k):
// each value's sampleOf byte (bits 12 to 19), packed to bytes (in 128-bit halves:
// byte 4j + i of half h of packed[c] is sample (4h + i, 4c + j)), transposed in
// each half, and the rows' 8 bytes interleaved from the two packed vectors.
__attribute__((always_inline)) inline void storeSamples(const Lanes8* s, int8_t* chunk, int chunkStride) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  __m256i v[8];
  for (int k = 0; k < 8; k++) v[k] = _mm256_and_si256(_mm256_srli_epi32((__m256i)s[k], 12), low);
  const __m256i transpose4x4 = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                                9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m256i packed[2];
  for (int c = 0; c < 2; c++) {
    __m256i words0 = _mm256_packus_epi32(v[4 * c], v[4 * c + 1]);
    __m256i words1 = _mm256_packus_epi32(v[4 * c + 2], v[4 * c + 3]);
    packed[c] = _mm256_shuffle_epi8(_mm256_packus_epi16(words0, words1), transpose4x4);
  }
  // Rows 0, 1 (low half) and 4, 5 (high half); rows 2, 3 and 6, 7.
  __m256i rows[2] = {_mm256_unpacklo_epi32(packed[0], packed[1]), _mm256_unpackhi_epi32(packed[0], packed[1])};
  for (int r = 0; r < 2; r++) {
    __m128i top = _mm256_castsi256_si128(rows[r]), bottom = _mm256_extracti128_si256(rows[r], 1);
    _mm_storel_epi64((__m128i*)(void*)(chunk + (2 * r) * chunkStride), top);
    _mm_storeh_pd((double*)(void*)(chunk + (2 * r + 1) * chunkStride), _mm_castsi128_pd(top));
    _mm_storel_epi64((__m128i*)(void*)(chunk + (2 * r + 4) * chunkStride), bottom);
    _mm_storeh_pd((double*)(void*)(chunk + (2 * r + 5) * chunkStride), _mm_castsi128_pd(bottom));
  }
}

// rowInputs: rows from it on hold no coefficients (4 or 8); likewise columnInputs
// for the columns. zz is read once and cleared; out of line, so that its frame is
// not added to the driver's.
template <int rowInputs, int columnInputs>
__attribute__((noinline)) void transformGeneral(int32_t* zz, int8_t* chunk, int chunkStride) {
  Lanes8 columns[8];  // after the column pass: columns[x] lane y is entry (y, x)
  if (columnInputs == 4) {
    Lanes left[8];
    for (int k = 0; k < rowInputs; k++) memcpy(&left[k], zz + k * 8, sizeof left[k]);
    butterflyLanes<rowInputs>(left, left);
    Lanes top[4], bottom[4];
    transpose4(left, top);
    transpose4(left + 4, bottom);
    for (int x = 0; x < 4; x++) columns[x] = __builtin_shufflevector(top[x], bottom[x], 0, 1, 2, 3, 4, 5, 6, 7);
  } else {
    Lanes8 rows[8];
    for (int k = 0; k < rowInputs; k++) memcpy(&rows[k], zz + k * 8, sizeof rows[k]);
    butterflyLanes<rowInputs, Lanes8, SignedLanes8>(rows, rows);
    transpose8<8>(rows, columns);
  }
  Lanes8 samples[8];
  butterflyLanes<columnInputs, Lanes8, SignedLanes8>(columns, samples);
  storeSamples(samples, chunk, chunkStride);
  for (int k = 0; k < rowInputs; k++) memcpy(zz + k * 8, kZeroRow, sizeof kZeroRow);
}
PIXITONE_JPEG_AVX2_END
#else
// rowInputs: rows from it on hold no coefficients (4 or 8); likewise columnInputs
// for the columns, and with 4 the right half is all zero. Everything happens in
// zz, half a block at a time, to keep the stack small; out of line, so that its
// frame is not added to the driver's.
template <int rowInputs, int columnInputs>
__attribute__((noinline)) void transformGeneral(int32_t* zz, int8_t* chunk, int chunkStride) {
  butterflyHalf<rowInputs>(zz, 0);
  if (columnInputs > 4) butterflyHalf<rowInputs>(zz, 1);
  transposeBlock<columnInputs == 4>(zz);
  // Row pass: lanes are rows now; afterwards entry k * 8 + y is sample (y, k).
  butterflyHalf<columnInputs>(zz, 0);
  butterflyHalf<columnInputs>(zz, 1);
  transposeBlock<false>(zz);
  for (int y = 0; y < 8; y++) {
    int8_t* __restrict row = chunk + y * chunkStride;
    const int32_t* __restrict values = zz + y * 8;
    for (int x = 0; x < 8; x++) row[x] = sampleOf(values[x]);
  }
}
#endif
#endif

// Both passes of the inverse transform on zz, which holds coefficients only in the rows and
// columns of `spread` (bits 8 to 15 rows, 0 to 7 columns). Shortcuts that give the
// same samples: a column whose AC entries are 0 transforms to its DC entry in every
// row, and a row whose entries 1 to 7 are 0 to its entry 0 in every sample. The
// general case runs the column pass on all columns (a zero column stays zero),
// transposes, and runs the row pass as a second column pass. zz is left all zero,
// ready for the next block.
void transformBlock(int32_t* zz, uint32_t spread, int8_t* chunk, int chunkStride) {
  uint32_t rows = spread >> 8, columns = spread & 0xFF;
  if (rows == 1 && columns == 1) {
    int8_t sample = sampleOf(zz[0]);
    zz[0] = 0;
    for (int y = 0; y < 8; y++) fillSamples8(chunk + y * chunkStride, sample);
    return;
  }
  if (rows == 1) {
    // Only vertical frequency 0: each column is constant, every row equals row 0,
    // whose row pass runs as column 0 of the transposed block.
    for (int k = 1; k < 8; k++) {
      zz[k * 8] = zz[k];
      zz[k] = 0;
    }
    if (columns & 0xF0) {
      butterflyColumns<1, false>(zz);
    } else {
      butterflyColumns<1, true>(zz);
    }
    alignas(4) int8_t row[8];
    for (int k = 0; k < 8; k++) {
      row[k] = sampleOf(zz[k * 8]);
      zz[k * 8] = 0;  // the other columns stayed zero
    }
    for (int y = 0; y < 8; y++) copySamples8(chunk + y * chunkStride, row);
    return;
  }
  if (columns == 1) {
    // Only horizontal frequency 0: column 0 alone is non-zero, each row constant.
    if (rows & 0xF0) {
      butterflyColumns<1, false>(zz);
    } else {
      butterflyColumns<1, true>(zz);
    }
    for (int y = 0; y < 8; y++) {
      fillSamples8(chunk + y * chunkStride, sampleOf(zz[y * 8]));
      zz[y * 8] = 0;
    }
    return;
  }
  // Columns 4 to 7 or rows 4 to 7 free of coefficients halve the passes' work.
  bool lowColumns = (columns & 0xF0) == 0, lowRows = (rows & 0xF0) == 0;
  if (lowColumns) {
    if (lowRows) {
      transformGeneral<4, 4>(zz, chunk, chunkStride);
    } else {
      transformGeneral<8, 4>(zz, chunk, chunkStride);
    }
  } else {
    if (lowRows) {
      transformGeneral<4, 8>(zz, chunk, chunkStride);
    } else {
      transformGeneral<8, 8>(zz, chunk, chunkStride);
    }
  }
#if PIXITONE_JPEG_WIDE && !PIXITONE_JPEG_EIGHT_LANES
  clearBlock(zz);  // the eight-lane and the narrow transform clear the rows they read
#endif
}

}  // namespace

void JPEG_IDCT_Spread(int32_t* zz, uint32_t spread, int8_t* chunk, int chunkStride) {
  transformBlock(zz, spread, chunk, chunkStride);
}

void JPEG_IDCT_Columns(int32_t* zz) { butterflyColumns(zz); }

void JPEG_IDCT_Rows(const int32_t* zz, int8_t* chunk, int chunkStride) {
  int32_t transposed[64];
  memcpy(transposed, zz, sizeof transposed);
  transpose(transposed);
  butterflyColumns(transposed);
  storeTransposed(transposed, chunk, chunkStride);
}

void JPEG_IDCT(int32_t* zz, int8_t* chunk, int chunkStride) {
  JPEG_IDCT_Columns(zz);
  JPEG_IDCT_Rows(zz, chunk, chunkStride);
}

// ---------------------------------------------------------------------------
// Colour conversion and block output

namespace {

// The clamp of JPEG_ComponentRange (entry 32 + i is i clamped to 0..31), computed:
// the same value for every index, inside the table's range and beyond it, and
// open to vector instructions.
constexpr int32_t clampChannel(int32_t index) { return index < 0 ? 0 : index > 31 ? 31 : index; }

#if !PIXITONE_JPEG_EIGHT_LANES
inline int16_t highHalf(int16_t a, int16_t b) { return (int16_t)(((int32_t)a * b) >> 16); }

// Each of 8 chroma terms twice, for the two pixel columns that share a chroma
// sample. The wide form interleaves them in a vector register (stored terms read
// back at another width would stall the loads that follow).
#if PIXITONE_JPEG_WIDE
typedef int16_t ShortLanes __attribute__((vector_size(16)));
__attribute__((always_inline)) inline void doubleTerms8(const int16_t* in, int16_t* out) {
  ShortLanes terms;
  memcpy(&terms, in, sizeof terms);
  ShortLanes low = __builtin_shufflevector(terms, terms, 0, 0, 1, 1, 2, 2, 3, 3);
  ShortLanes high = __builtin_shufflevector(terms, terms, 4, 4, 5, 5, 6, 6, 7, 7);
  memcpy(out, &low, sizeof low);
  memcpy(out + 8, &high, sizeof high);
}
#else
inline void doubleTerms8(const int16_t* in, int16_t* out) {
  for (int g = 0; g < 8; g++) out[2 * g] = out[2 * g + 1] = in[g];
}
#endif
#endif

#if !PIXITONE_JPEG_WIDE
// Channel clamps for the narrow form: entry 128 + i is i clamped to 0..31, for every
// i that a 2 x 2 group's sums can give (-292..416, shifted right by 2: -73..104).
struct ChannelClamp {
  uint8_t value[256];
};
constexpr ChannelClamp makeChannelClamp() {
  ChannelClamp clamp{};
  for (int i = 0; i < 256; i++) clamp.value[i] = (uint8_t)(i < 128 ? 0 : i - 128 > 31 ? 31 : i - 128);
  return clamp;
}
constexpr ChannelClamp kChannelClamp = makeChannelClamp();

inline uint16_t convertBiased(const uint8_t* clamp, int32_t y, int32_t redBias, int32_t greenBias, int32_t blueBias) {
  return (uint16_t)(0x8000 | clamp[(y + blueBias) >> 2] << 10 | clamp[(y + greenBias) >> 2] << 5 |
                    clamp[(y + redBias) >> 2]);
}
#endif

inline uint16_t convertPixel(int32_t y, int32_t redTerm, int32_t greenTerm, int32_t blueTerm) {
  int32_t eY = y + 63;
  int32_t red = clampChannel((eY + redTerm) >> 2);
  int32_t green = clampChannel((eY - greenTerm) >> 2);
  int32_t blue = clampChannel((eY + blueTerm) >> 2);
  return (uint16_t)(0x8000 | (blue << 10) | (green << 5) | red);
}

// The general path over the drawn part of the MCU, its top-left drawWidth x
// drawHeight pixels (all of it, or what lies inside the bitmap at its edges).
void convertGeneral(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock, int YHorzFactor,
                    int YVertFactor, int CbHorzFactor, int CbVertFactor, int CrHorzFactor, int CrVertFactor,
                    int horzMax, int vertMax, int drawWidth, int drawHeight, uint16_t* out, int outStride) {
  (void)vertMax;
  int yStride = YHorzFactor * horzMax >> 8;
  int cbStride = CbHorzFactor * horzMax >> 8;
  int crStride = CrHorzFactor * horzMax >> 8;
  int yRowSum = 0, cbRowSum = 0, crRowSum = 0;
  for (int py = 0; py < drawHeight; py++) {
    const int8_t* YScan = YBlock + (yRowSum >> 8) * yStride;
    const int8_t* CbScan = CbBlock + (cbRowSum >> 8) * cbStride;
    const int8_t* CrScan = CrBlock + (crRowSum >> 8) * crStride;
    uint16_t* outRow = out + py * outStride;
    int yColumnSum = 0, cbColumnSum = 0, crColumnSum = 0;
    for (int px = 0; px < drawWidth; px++) {
      int32_t cb = CbScan[cbColumnSum >> 8];
      int32_t cr = CrScan[crColumnSum >> 8];
      outRow[px] = convertPixel(YScan[yColumnSum >> 8], cr * 359 >> 8, (cb * 88 >> 8) + (cr * 183 >> 8), cb * 454 >> 8);
      yColumnSum += YHorzFactor;
      cbColumnSum += CbHorzFactor;
      crColumnSum += CrHorzFactor;
    }
    yRowSum += YVertFactor;
    cbRowSum += CbVertFactor;
    crRowSum += CrVertFactor;
  }
}

// Fixed paths for the other common layouts, in 16-bit lanes like the wide fast
// path of JPEG_ConvertBlock (plain loops in the narrow form), with the same pixels
// as the general path.

#if PIXITONE_JPEG_EIGHT_LANES
PIXITONE_JPEG_AVX2_BEGIN
// The AVX2 copy's paths: 16 pixels per vector register, in 16-bit lanes, with the
// arithmetic of convertRow; the 63 of eY is added to the chroma terms first (every
// value lies within -512..512, so no sum wraps either way).

// The biased terms of 16 pixels from their 16 Cb and Cr samples: 63 plus red's
// term, 63 less green's, 63 plus blue's.
__attribute__((always_inline)) inline void biasedTerms16(__m128i cbBytes, __m128i crBytes, __m256i* red, __m256i* green,
                                                         __m256i* blue) {
  __m256i cb = _mm256_slli_epi16(_mm256_cvtepi8_epi16(cbBytes), 8);
  __m256i cr = _mm256_slli_epi16(_mm256_cvtepi8_epi16(crBytes), 8);
  const __m256i bias = _mm256_set1_epi16(63);
  *red = _mm256_add_epi16(bias, _mm256_mulhi_epi16(cr, _mm256_set1_epi16(359)));
  *green = _mm256_sub_epi16(bias, _mm256_add_epi16(_mm256_mulhi_epi16(cb, _mm256_set1_epi16(88)),
                                                   _mm256_mulhi_epi16(cr, _mm256_set1_epi16(183))));
  *blue = _mm256_add_epi16(bias, _mm256_mulhi_epi16(cb, _mm256_set1_epi16(454)));
}

// One channel: (y + biased term) >> 2, clamped to 0..31.
__attribute__((always_inline)) inline __m256i channel16(__m256i y, __m256i biased) {
  __m256i value = _mm256_srai_epi16(_mm256_add_epi16(y, biased), 2);
  return _mm256_min_epi16(_mm256_max_epi16(value, _mm256_setzero_si256()), _mm256_set1_epi16(31));
}

__attribute__((always_inline)) inline __m256i pixels16(__m128i yBytes, __m256i red, __m256i green, __m256i blue) {
  __m256i y = _mm256_cvtepi8_epi16(yBytes);
  __m256i high = _mm256_or_si256(_mm256_set1_epi16((int16_t)0x8000), _mm256_slli_epi16(channel16(y, blue), 10));
  return _mm256_or_si256(high, _mm256_or_si256(_mm256_slli_epi16(channel16(y, green), 5), channel16(y, red)));
}

inline __m128i load8(const int8_t* p) { return _mm_loadl_epi64((const __m128i*)(const void*)p); }
inline __m128i load16(const int8_t* p) { return _mm_loadu_si128((const __m128i*)(const void*)p); }
inline void storeRow16(uint16_t* p, __m256i pixels) { _mm256_storeu_si256((__m256i*)(void*)p, pixels); }
// Pixels 0 to 7 to one row, 8 to 15 to the next.
inline void storeTwoRows8(uint16_t* p, int stride, __m256i pixels) {
  _mm_storeu_si128((__m128i*)(void*)p, _mm256_castsi256_si128(pixels));
  _mm_storeu_si128((__m128i*)(void*)(p + stride), _mm256_extracti128_si256(pixels, 1));
}

// Y 2 x 2, Cb and Cr 1 x 1 (JPEG_ConvertBlock's M211 path): each chroma row serves
// two pixel rows, each sample two pixel columns (its bytes doubled before widening).
void convert420(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock, uint16_t* out, int outStride) {
  for (int p = 0; p < 8; p++) {
    __m128i cb = load8(CbBlock + p * 8), cr = load8(CrBlock + p * 8);
    __m256i red, green, blue;
    biasedTerms16(_mm_unpacklo_epi8(cb, cb), _mm_unpacklo_epi8(cr, cr), &red, &green, &blue);
    for (int row = 0; row < 2; row++) {
      storeRow16(out + (2 * p + row) * outStride, pixels16(load16(YBlock + (2 * p + row) * 16), red, green, blue));
    }
  }
}

// Y, Cb and Cr 1 x 1: two block rows (16 samples, back to back) per register.
__attribute__((noinline)) void convert444(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock,
                                          uint16_t* out, int outStride) {
  for (int y = 0; y < 8; y += 2) {
    __m256i red, green, blue;
    biasedTerms16(load16(CbBlock + y * 8), load16(CrBlock + y * 8), &red, &green, &blue);
    storeTwoRows8(out + y * outStride, outStride, pixels16(load16(YBlock + y * 8), red, green, blue));
  }
}

// Y 2 x 1, Cb and Cr 1 x 1: one 16-pixel row per register.
__attribute__((noinline)) void convert422(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock,
                                          uint16_t* out, int outStride) {
  for (int y = 0; y < 8; y++) {
    __m128i cb = load8(CbBlock + y * 8), cr = load8(CrBlock + y * 8);
    __m256i red, green, blue;
    biasedTerms16(_mm_unpacklo_epi8(cb, cb), _mm_unpacklo_epi8(cr, cr), &red, &green, &blue);
    storeRow16(out + y * outStride, pixels16(load16(YBlock + y * 16), red, green, blue));
  }
}

// One component: two block rows per register, the level times 0x421 (three equal
// channels).
__attribute__((noinline)) void convertGrey(const int8_t* YBlock, uint16_t* out, int outStride) {
  for (int y = 0; y < 8; y += 2) {
    __m256i level = channel16(_mm256_cvtepi8_epi16(load16(YBlock + y * 8)), _mm256_set1_epi16(63));
    __m256i pixels =
        _mm256_or_si256(_mm256_set1_epi16((int16_t)0x8000), _mm256_mullo_epi16(level, _mm256_set1_epi16(0x421)));
    storeTwoRows8(out + y * outStride, outStride, pixels);
  }
}
PIXITONE_JPEG_AVX2_END
#else
// The three chroma terms of n sample pairs (c * K >> 8 as the high half of
// (c * 256) * K; green's two products summed).
template <int n>
__attribute__((always_inline)) inline void chromaTerms(const int8_t* __restrict cbRow, const int8_t* __restrict crRow,
                                                       int16_t* red, int16_t* green, int16_t* blue) {
  for (int g = 0; g < n; g++) {
    int16_t cb = (int16_t)(cbRow[g] * 256), cr = (int16_t)(crRow[g] * 256);
    red[g] = highHalf(cr, 359);
    green[g] = (int16_t)(highHalf(cb, 88) + highHalf(cr, 183));
    blue[g] = highHalf(cb, 454);
  }
}

// n pixels of one row from their Y samples and chroma terms.
template <int n>
__attribute__((always_inline)) inline void convertRow(const int8_t* __restrict yRow, const int16_t* redTerms,
                                                      const int16_t* greenTerms, const int16_t* blueTerms,
                                                      uint16_t* __restrict outRow) {
  for (int x = 0; x < n; x++) {
    int16_t eY = (int16_t)(yRow[x] + 63);
    int16_t red = (int16_t)((int16_t)(eY + redTerms[x]) >> 2);
    int16_t green = (int16_t)((int16_t)(eY - greenTerms[x]) >> 2);
    int16_t blue = (int16_t)((int16_t)(eY + blueTerms[x]) >> 2);
    red = red < 0 ? 0 : red > 31 ? 31 : red;
    green = green < 0 ? 0 : green > 31 ? 31 : green;
    blue = blue < 0 ? 0 : blue > 31 ? 31 : blue;
    outRow[x] = (uint16_t)(0x8000 | (blue << 10) | (green << 5) | red);
  }
}

#if !PIXITONE_JPEG_WIDE
// The narrow form's 4:4:4 and 4:2:2 paths: each chroma sample's three terms with
// the 63 of eY folded in (green's negated), then per pixel one look-up a channel in
// tables that clamp, place the channel in the pixel and (red's) set bit 15: entry
// i + kChannelOffset is the channel of the sum i, clampChannel(i >> 2), at its
// place. The sums lie within -292..415 (Y -128..127 plus the biases).
constexpr int kChannelOffset = 320;
struct ChannelBits {
  uint16_t red[768], green[768], blue[768];
};
constexpr ChannelBits makeChannelBits() {
  ChannelBits bits{};
  for (int i = 0; i < 768; i++) {
    uint16_t channel = (uint16_t)clampChannel((i - kChannelOffset) >> 2);
    bits.red[i] = (uint16_t)(0x8000 | channel);
    bits.green[i] = (uint16_t)(channel << 5);
    bits.blue[i] = (uint16_t)(channel << 10);
  }
  return bits;
}
constexpr ChannelBits kChannelBits = makeChannelBits();

// The biases of one chroma sample pair, offset into the tables.
__attribute__((always_inline)) inline void chromaBiases(int32_t cb, int32_t cr, uint32_t& red, uint32_t& green,
                                                        uint32_t& blue) {
  red = (uint32_t)(kChannelOffset + 63 + (cr * 359 >> 8));
  green = (uint32_t)(kChannelOffset + 63 - ((cb * 88 >> 8) + (cr * 183 >> 8)));
  blue = (uint32_t)(kChannelOffset + 63 + (cb * 454 >> 8));
}

__attribute__((always_inline)) inline uint16_t pixelOfBiases(int32_t y, uint32_t red, uint32_t green, uint32_t blue) {
  return (uint16_t)(kChannelBits.red[red + (uint32_t)y] | kChannelBits.green[green + (uint32_t)y] |
                    kChannelBits.blue[blue + (uint32_t)y]);
}

// Y, Cb and Cr 1 x 1: an 8 x 8 MCU, every pixel with chroma of its own.
__attribute__((noinline)) void convert444(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock,
                                          uint16_t* out, int outStride) {
  for (int y = 0; y < 8; y++) {
    uint16_t* outRow = out + y * outStride;
    for (int x = 0; x < 8; x++) {
      uint32_t red, green, blue;
      chromaBiases(CbBlock[y * 8 + x], CrBlock[y * 8 + x], red, green, blue);
      outRow[x] = pixelOfBiases(YBlock[y * 8 + x], red, green, blue);
    }
  }
}

// Y 2 x 1, Cb and Cr 1 x 1: a 16 x 8 MCU, two pixel columns to a chroma sample.
__attribute__((noinline)) void convert422(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock,
                                          uint16_t* out, int outStride) {
  for (int y = 0; y < 8; y++) {
    const int8_t* yRow = YBlock + y * 16;
    uint16_t* outRow = out + y * outStride;
    for (int g = 0; g < 8; g++) {
      uint32_t red, green, blue;
      chromaBiases(CbBlock[y * 8 + g], CrBlock[y * 8 + g], red, green, blue);
      outRow[2 * g] = pixelOfBiases(yRow[2 * g], red, green, blue);
      outRow[2 * g + 1] = pixelOfBiases(yRow[2 * g + 1], red, green, blue);
    }
  }
}
#else
// Y, Cb and Cr 1 x 1: an 8 x 8 MCU, every pixel with chroma of its own.
// Out of line, each: inlined into the driver they would not be vectorised.
__attribute__((noinline)) void convert444(const int8_t* __restrict YBlock, const int8_t* __restrict CbBlock,
                                          const int8_t* __restrict CrBlock, uint16_t* __restrict out, int outStride) {
  for (int y = 0; y < 8; y++) {
    int16_t red[8], green[8], blue[8];
    chromaTerms<8>(CbBlock + y * 8, CrBlock + y * 8, red, green, blue);
    convertRow<8>(YBlock + y * 8, red, green, blue, out + y * outStride);
  }
}

// Y 2 x 1, Cb and Cr 1 x 1: a 16 x 8 MCU, two pixel columns to a chroma sample.
__attribute__((noinline)) void convert422(const int8_t* __restrict YBlock, const int8_t* __restrict CbBlock,
                                          const int8_t* __restrict CrBlock, uint16_t* __restrict out, int outStride) {
  for (int y = 0; y < 8; y++) {
    int16_t red[8], green[8], blue[8], redTerms[16], greenTerms[16], blueTerms[16];
    chromaTerms<8>(CbBlock + y * 8, CrBlock + y * 8, red, green, blue);
    doubleTerms8(red, redTerms);
    doubleTerms8(green, greenTerms);
    doubleTerms8(blue, blueTerms);
    convertRow<16>(YBlock + y * 16, redTerms, greenTerms, blueTerms, out + y * outStride);
  }
}
#endif

// One component: an 8 x 8 MCU of grey pixels (chroma 0).
__attribute__((noinline)) void convertGrey(const int8_t* __restrict YBlock, uint16_t* __restrict out, int outStride) {
  for (int y = 0; y < 8; y++) {
    const int8_t* __restrict yRow = YBlock + y * 8;
    uint16_t* __restrict outRow = out + y * outStride;
    for (int x = 0; x < 8; x++) {
      int16_t level = (int16_t)((int16_t)(yRow[x] + 63) >> 2);
      level = level < 0 ? 0 : level > 31 ? 31 : level;
      outRow[x] = (uint16_t)(0x8000 | (level * 0x421));
    }
  }
}
#endif

#if PIXITONE_JPEG_EIGHT_LANES
PIXITONE_JPEG_AVX2_BEGIN
// An MCU of the 2 x 2, 1 x 1, 1 x 1 layout whose chroma blocks held their DC
// coefficients alone: one Cb and one Cr value for all 256 pixels, so the chroma
// terms are computed once, and 16 pixels per register as in convert420. A Y block
// that held its DC coefficient alone has 64 equal samples, so converting them one
// by one gives the one pixel value the other forms repeat: yFlat is not needed.
__attribute__((noinline)) void convertFlatChroma420(const int8_t* YBlock, int32_t cb, int32_t cr, uint32_t yFlat,
                                                    uint16_t* out, int outStride) {
  (void)yFlat;
  const __m256i red = _mm256_set1_epi16((int16_t)(63 + (cr * 359 >> 8)));
  const __m256i green = _mm256_set1_epi16((int16_t)(63 - ((cb * 88 >> 8) + (cr * 183 >> 8))));
  const __m256i blue = _mm256_set1_epi16((int16_t)(63 + (cb * 454 >> 8)));
  for (int y = 0; y < 16; y++) storeRow16(out + y * outStride, pixels16(load16(YBlock + y * 16), red, green, blue));
}
PIXITONE_JPEG_AVX2_END
#else
// An MCU of the 2 x 2, 1 x 1, 1 x 1 layout whose chroma blocks held their DC
// coefficients alone: one Cb and one Cr value for all 256 pixels, so the chroma
// terms are computed once. Each Y block that held its DC coefficient alone is one
// pixel value; with chroma 0 (grey) the three channels are equal. The same pixels
// as the other paths.
__attribute__((noinline)) void convertFlatChroma420(const int8_t* YBlock, int32_t cb, int32_t cr, uint32_t yFlat,
                                                    uint16_t* out, int outStride) {
  int32_t redTerm = cr * 359 >> 8, greenTerm = (cb * 88 >> 8) + (cr * 183 >> 8);
  int32_t blueTerm = cb * 454 >> 8;
  bool grey = redTerm == 0 && greenTerm == 0 && blueTerm == 0;
  bool pairs = ((uintptr_t)out & 3) == 0 && (outStride & 1) == 0;
  for (int q = 0; q < 4; q++) {
    const int8_t* yQuarter = YBlock + (q >> 1) * 8 * 16 + (q & 1) * 8;
    uint16_t* outQuarter = out + (q >> 1) * 8 * outStride + (q & 1) * 8;
    if (yFlat & (1u << q)) {
      uint16_t pixel = convertPixel(yQuarter[0], redTerm, greenTerm, blueTerm);
      if (pairs) {
        // Two pixels a store (video memory takes 32-bit stores as well as 16-bit
        // ones; only 8-bit stores are lost).
        uint32_t two = pixel * 0x10001u;
        for (int y = 0; y < 8; y++) {
          uint32_t* row = (uint32_t*)(void*)(outQuarter + y * outStride);
          row[0] = two;
          row[1] = two;
          row[2] = two;
          row[3] = two;
        }
      } else {
        for (int y = 0; y < 8; y++) {
          uint16_t* row = outQuarter + y * outStride;
          for (int x = 0; x < 8; x++) row[x] = pixel;
        }
      }
    } else if (grey) {
      for (int y = 0; y < 8; y++) {
        const int8_t* samples = yQuarter + y * 16;
        uint16_t* row = outQuarter + y * outStride;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (pairs) {
          uint32_t* rowPairs = (uint32_t*)(void*)row;
          for (int x = 0; x < 8; x += 2) {
            uint32_t left = (uint32_t)clampChannel((samples[x] + 63) >> 2);
            uint32_t right = (uint32_t)clampChannel((samples[x + 1] + 63) >> 2);
            rowPairs[x / 2] = 0x80008000u | ((left | right << 16) * 0x421);
          }
          continue;
        }
#endif
        for (int x = 0; x < 8; x++) {
          row[x] = (uint16_t)(0x8000 | clampChannel((samples[x] + 63) >> 2) * 0x421);
        }
      }
    } else {
      for (int y = 0; y < 8; y++) {
        const int8_t* samples = yQuarter + y * 16;
        uint16_t* row = outQuarter + y * outStride;
        for (int x = 0; x < 8; x++) row[x] = convertPixel(samples[x], redTerm, greenTerm, blueTerm);
      }
    }
  }
}
#endif

// The layouts with paths of their own.
enum Layout { kLayoutGeneral, kLayout420, kLayout422, kLayout444, kLayoutGrey };

}  // namespace

void JPEG_ConvertBlock(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock, int YHorzFactor,
                       int YVertFactor, int CbHorzFactor, int CbVertFactor, int CrHorzFactor, int CrVertFactor,
                       int horzMax, int vertMax, char M211, uint16_t* out, int outStride) {
  if (M211) {
#if !PIXITONE_JPEG_WIDE
    // One chroma sample per 2 x 2 group: its three terms, with the 63 of eY folded
    // in (green's negated), then the group's four pixels by table clamps.
    const uint8_t* clamp = kChannelClamp.value + 128;
    for (int p = 0; p < 8; p++) {
      const int8_t* cbRow = CbBlock + p * 8;
      const int8_t* crRow = CrBlock + p * 8;
      const int8_t* yTop = YBlock + 2 * p * 16;
      const int8_t* yBottom = yTop + 16;
      uint16_t* outTop = out + 2 * p * outStride;
      uint16_t* outBottom = outTop + outStride;
      for (int g = 0; g < 8; g++) {
        int32_t cb = cbRow[g], cr = crRow[g];
        int32_t redBias = 63 + (cr * 359 >> 8);
        int32_t greenBias = 63 - ((cb * 88 >> 8) + (cr * 183 >> 8));
        int32_t blueBias = 63 + (cb * 454 >> 8);
        outTop[2 * g] = convertBiased(clamp, yTop[2 * g], redBias, greenBias, blueBias);
        outTop[2 * g + 1] = convertBiased(clamp, yTop[2 * g + 1], redBias, greenBias, blueBias);
        outBottom[2 * g] = convertBiased(clamp, yBottom[2 * g], redBias, greenBias, blueBias);
        outBottom[2 * g + 1] = convertBiased(clamp, yBottom[2 * g + 1], redBias, greenBias, blueBias);
      }
    }
    return;
#elif PIXITONE_JPEG_EIGHT_LANES
    convert420(YBlock, CbBlock, CrBlock, out, outStride);
    return;
#else
    // Each row pair p shares one chroma row: its terms, computed once per 2 x 2
    // group (green's two products summed, which changes nothing in integers), are
    // spread over the 16 pixel columns, then both rows are converted.
    for (int p = 0; p < 8; p++) {
      const int8_t* __restrict cbRow = CbBlock + p * 8;
      const int8_t* __restrict crRow = CrBlock + p * 8;
      int16_t redGroup[8], greenGroup[8], blueGroup[8];
      for (int g = 0; g < 8; g++) {
        // c * K >> 8 computed as (c * 256) * K >> 16, the same value, in the form
        // of a 16-bit multiply's high half that vector units have.
        int16_t cb = (int16_t)(cbRow[g] * 256), cr = (int16_t)(crRow[g] * 256);
        redGroup[g] = highHalf(cr, 359);
        greenGroup[g] = (int16_t)(highHalf(cb, 88) + highHalf(cr, 183));
        blueGroup[g] = highHalf(cb, 454);
      }
      // Each term twice, for the group's two pixel columns.
      int16_t redTerms[16], greenTerms[16], blueTerms[16];
      doubleTerms8(redGroup, redTerms);
      doubleTerms8(greenGroup, greenTerms);
      doubleTerms8(blueGroup, blueTerms);
      for (int row = 0; row < 2; row++) {
        // __restrict: the planes (signed char) could alias anything, which would
        // keep the loop out of vector registers.
        const int8_t* __restrict yRow = YBlock + (2 * p + row) * 16;
        uint16_t* __restrict outRow = out + (2 * p + row) * outStride;
        // In 16-bit lanes: every value here lies within -512..512.
        for (int x = 0; x < 16; x++) {
          int16_t eY = (int16_t)(yRow[x] + 63);
          int16_t red = (int16_t)((int16_t)(eY + redTerms[x]) >> 2);
          int16_t green = (int16_t)((int16_t)(eY - greenTerms[x]) >> 2);
          int16_t blue = (int16_t)((int16_t)(eY + blueTerms[x]) >> 2);
          red = red < 0 ? 0 : red > 31 ? 31 : red;
          green = green < 0 ? 0 : green > 31 ? 31 : green;
          blue = blue < 0 ? 0 : blue > 31 ? 31 : blue;
          outRow[x] = (uint16_t)(0x8000 | (blue << 10) | (green << 5) | red);
        }
      }
    }
    return;
#endif
  }

  convertGeneral(YBlock, CbBlock, CrBlock, YHorzFactor, YVertFactor, CbHorzFactor, CbVertFactor, CrHorzFactor,
                 CrVertFactor, horzMax, vertMax, horzMax, vertMax, out, outStride);
}

// ---------------------------------------------------------------------------
// Image driver and entry point
//
// The driver runs in three steps: planScan checks the headers and works out what
// the MCU loop needs (tables, block order, planes, layout), the MCU loop of the
// form that this build takes (decodeScanWide or decodeScanNarrow, chosen in
// JPEG_Decoder_ReadImage alone) decodes and draws, and finishScan sets the end
// position. What the forms share (drawing an MCU, refusing a block, restarts) are
// functions of their own.

namespace {

// The step shift for a direction's largest factor; -1 where the table has none.
inline int stepShift(int largestFactor) {
  switch (largestFactor) {
    case 1:
      return 8;
    case 2:
      return 7;
    case 4:
      return 6;
    default:
      return -1;
  }
}

// Builds the table of DHT slot `slot` from its body into the first free one of the
// two tables of its class, unless one of them holds that slot already. 0 when the
// body cannot be read, -1 when both tables are taken by other slots.
int useTableSlot(int32_t slot, const uint8_t* body, int32_t use[2], JPEG_HuffmanTable list[2],
                 const uint8_t* streamEnd) {
  if (slot == use[0] || slot == use[1]) return 1;
  for (int i = 0; i < 2; i++) {
    if (use[i] == -1) {
      use[i] = slot;
      const uint8_t* position = body;
      return JPEG_HuffmanTable_Read(&list[i], &position, streamEnd);
    }
  }
  return -1;
}

// What the MCU loop needs, worked out from the headers before the first MCU.
struct ScanPlan {
  JPEG_HuffmanTable dcTableList[2], acTableList[2];
  int32_t dcTableUse[2], acTableUse[2];  // the slot of each list entry, or -1
  int32_t componentCount;
  // Per scan component: the factors that form the MCU, quantisation table,
  // Huffman tables, target plane.
  uint8_t horzFactors[4], vertFactors[4];
  const int32_t* quants[4];
  const JPEG_HuffmanTable* dcTables[4];
  const JPEG_HuffmanTable* acTables[4];
  int8_t* planes[4];
  int yIndex, cbIndex, crIndex;  // the scan components of the three planes
  int8_t *YBlock, *CbBlock, *CrBlock;
  int YHorzStep, YVertStep, CbHorzStep, CbVertStep, CrHorzStep, CrVertStep;
  char M211;
  Layout layout;
  int mcuWidth, mcuHeight;
  uint32_t mcuColumns, mcuRows;
  uint32_t decodedRows;               // MCU rows that reach into the bitmap
  alignas(16) int8_t blockBase[640];  // the rows of its planes start at multiples of 8 bytes
};

// Checks the walked headers against what the driver decodes and fills *plan; 0
// (with the reason recorded) for a stream that it refuses.
int planScan(JPEG_Decoder* decoder, const uint8_t* scanAt, int outHeight, ScanPlan* plan) {
  const JPEG_FrameHeader* frame = &decoder->frame;
  const JPEG_ScanHeader* scan = &decoder->scan;
  const uint8_t* streamEnd = decoder->streamEnd;
  const JPEG_FrameHeader_Component* frameComponents[4] = {nullptr, nullptr, nullptr, nullptr};
  plan->dcTableUse[0] = plan->dcTableUse[1] = plan->acTableUse[0] = plan->acTableUse[1] = -1;

  int32_t componentCount = frame->componentCount;
  if (componentCount == 0) return refuse(decoder, JPEG_Refusal_NoFrame, scanAt, 0);
  // Greyscale (one component, whatever its identifier) or YCbCr (identifiers 1, 2, 3).
  if (componentCount != 1 && componentCount != 3) {
    return refuse(decoder, JPEG_Refusal_ComponentCount, scanAt, (uint32_t)componentCount);
  }
  if (scan->componentCount != componentCount) {
    return refuse(decoder, JPEG_Refusal_ScanComponents, scanAt, (uint32_t)scan->componentCount);
  }
  plan->componentCount = componentCount;

  // A frame of one component is coded one block per MCU (non-interleaved scan).
  bool singleComponent = componentCount == 1;
  int YHorzFactor = 0, YVertFactor = 0, CbHorzFactor = 1, CbVertFactor = 1, CrHorzFactor = 1, CrVertFactor = 1;
  int horzMax = 0, vertMax = 0;
  int blocksPerMcu = 0;
  for (int32_t i = 0; i < componentCount; i++) {
    const JPEG_FrameHeader_Component* component = &frame->componentList[i];
    if (!singleComponent && (component->selector < 1 || component->selector > 3)) {
      return refuse(decoder, JPEG_Refusal_ComponentIds, scanAt, component->selector);
    }
    for (int32_t other = 0; other < i; other++) {
      if (frame->componentList[other].selector == component->selector) {
        return refuse(decoder, JPEG_Refusal_ComponentIds, scanAt, component->selector);
      }
    }
    int32_t c = 0;
    while (c < scan->componentCount && scan->componentList[c].selector != component->selector) c++;
    if (c == scan->componentCount) {
      return refuse(decoder, JPEG_Refusal_ScanComponents, scanAt, component->selector);
    }
    const JPEG_ScanHeader_Component* scanComponent = &scan->componentList[c];

    if (!(decoder->quantTablesDefined & (1u << component->quantTable))) {
      return refuse(decoder, JPEG_Refusal_QuantTableUndefined, scanAt, component->quantTable);
    }
    const uint8_t* dcBody = decoder->dcTables[scanComponent->dcTable];
    const uint8_t* acBody = decoder->acTables[scanComponent->acTable];
    if (dcBody == nullptr) return refuse(decoder, JPEG_Refusal_DcTableUndefined, scanAt, scanComponent->dcTable);
    if (acBody == nullptr) return refuse(decoder, JPEG_Refusal_AcTableUndefined, scanAt, scanComponent->acTable);
    int built = useTableSlot(scanComponent->dcTable, dcBody, plan->dcTableUse, plan->dcTableList, streamEnd);
    if (built < 0) return refuse(decoder, JPEG_Refusal_HuffmanTableCount, scanAt, 0);
    if (built == 0) {
      return refuse(decoder, JPEG_Refusal_HuffmanTableDamaged, dcBody - 1, scanComponent->dcTable);
    }
    built = useTableSlot(scanComponent->acTable, acBody, plan->acTableUse, plan->acTableList, streamEnd);
    if (built < 0) return refuse(decoder, JPEG_Refusal_HuffmanTableCount, scanAt, 1);
    if (built == 0) {
      return refuse(decoder, JPEG_Refusal_HuffmanTableDamaged, acBody - 1, 16 + scanComponent->acTable);
    }

    frameComponents[c] = component;
    int h = component->horzFactor, v = component->vertFactor;
    if (h < 1 || h > 4 || v < 1 || v > 4) {
      return refuse(decoder, JPEG_Refusal_SamplingFactors, scanAt, component->selector);
    }
    if (singleComponent) h = v = 1;
    plan->horzFactors[c] = (uint8_t)h;
    plan->vertFactors[c] = (uint8_t)v;
    blocksPerMcu += h * v;
    if (h > horzMax) horzMax = h;
    if (v > vertMax) vertMax = v;
    if (singleComponent || component->selector == 1) {
      YHorzFactor = h;
      YVertFactor = v;
    } else if (component->selector == 2) {
      CbHorzFactor = h;
      CbVertFactor = v;
    } else {
      CrHorzFactor = h;
      CrVertFactor = v;
    }
  }
  if (blocksPerMcu > 10) return refuse(decoder, JPEG_Refusal_SamplingFactors, scanAt, 0);
  // Components 1, 2 and 3 that an Adobe segment marks as RGB would come out in the
  // wrong colours through the YCbCr conversion.
  if (componentCount == 3 && decoder->adobeTransform == 1) {
    return refuse(decoder, JPEG_Refusal_ColourTransform, scanAt, 0);
  }
  int horzShift = stepShift(horzMax), vertShift = stepShift(vertMax);
  // A largest factor of 3 has no 8.8 step.
  if (horzShift < 0 || vertShift < 0) return refuse(decoder, JPEG_Refusal_SamplingFactors, scanAt, 0);

  // Sample planes, back to back; the planes of absent chroma components take 64
  // samples each and must fit as well.
  int YSize = YHorzFactor * YVertFactor * 64;
  int CbSize = CbHorzFactor * CbVertFactor * 64;
  int CrSize = CrHorzFactor * CrVertFactor * 64;
  if (YSize + CbSize + CrSize > (int)sizeof plan->blockBase) {
    return refuse(decoder, JPEG_Refusal_SamplingFactors, scanAt, 0);
  }
  int8_t* YBlock = plan->blockBase;
  int8_t* CbBlock = YBlock + YSize;
  int8_t* CrBlock = CbBlock + CbSize;
  memset(CbBlock, 0, 64);
  memset(CrBlock, 0, 64);
  plan->YBlock = YBlock;
  plan->CbBlock = CbBlock;
  plan->CrBlock = CrBlock;

  int YHorzStep = YHorzFactor << horzShift, YVertStep = YVertFactor << vertShift;
  int CbHorzStep = CbHorzFactor << horzShift, CbVertStep = CbVertFactor << vertShift;
  int CrHorzStep = CrHorzFactor << horzShift, CrVertStep = CrVertFactor << vertShift;
  plan->YHorzStep = YHorzStep;
  plan->YVertStep = YVertStep;
  plan->CbHorzStep = CbHorzStep;
  plan->CbVertStep = CbVertStep;
  plan->CrHorzStep = CrHorzStep;
  plan->CrVertStep = CrVertStep;
  plan->M211 = (YHorzStep == 256 && YVertStep == 256 && CbHorzStep == 128 && CbVertStep == 128 && CrHorzStep == 128 &&
                CrVertStep == 128)
                   ? 1
                   : 0;
  plan->layout = plan->M211 ? kLayout420 : kLayoutGeneral;
  if (singleComponent) {
    plan->layout = kLayoutGrey;
  } else if (YVertStep == 256 && CbVertStep == 256 && CrVertStep == 256 && CbHorzStep == CrHorzStep) {
    if (YHorzStep == 256 && CbHorzStep == 256) plan->layout = kLayout444;
    if (YHorzStep == 256 && CbHorzStep == 128) plan->layout = kLayout422;
  }

  plan->yIndex = plan->cbIndex = plan->crIndex = 0;
  for (int32_t c = 0; c < componentCount; c++) {
    const JPEG_FrameHeader_Component* fc = frameComponents[c];
    const JPEG_ScanHeader_Component* sc = &scan->componentList[c];
    plan->quants[c] = decoder->quantTables[fc->quantTable];
    plan->dcTables[c] = sc->dcTable == plan->dcTableUse[1] ? &plan->dcTableList[1] : &plan->dcTableList[0];
    plan->acTables[c] = sc->acTable == plan->acTableUse[1] ? &plan->acTableList[1] : &plan->acTableList[0];
    plan->planes[c] = singleComponent || fc->selector == 1 ? YBlock : fc->selector == 2 ? CbBlock : CrBlock;
    if (plan->planes[c] == YBlock) plan->yIndex = c;
    if (plan->planes[c] == CbBlock) plan->cbIndex = c;
    if (plan->planes[c] == CrBlock) plan->crIndex = c;
  }

  // The MCU grid covers the frame rounded up to whole MCUs. Rows that lie wholly
  // below the bitmap have nothing to draw and are not decoded.
  plan->mcuWidth = horzMax * 8;
  plan->mcuHeight = vertMax * 8;
  uint32_t mcuWidth = (uint32_t)plan->mcuWidth, mcuHeight = (uint32_t)plan->mcuHeight;
  plan->mcuColumns = ((uint32_t)frame->width + mcuWidth - 1) / mcuWidth;
  plan->mcuRows = ((uint32_t)frame->height + mcuHeight - 1) / mcuHeight;
  uint32_t visibleRows = outHeight > 0 ? ((uint32_t)outHeight + mcuHeight - 1) / mcuHeight : 0;
  plan->decodedRows = plan->mcuRows < visibleRows ? plan->mcuRows : visibleRows;
  return 1;
}

// Draws the MCU whose planes are decoded at (bx, by) of the bitmap, clipped to it.
// flat: per scan component, bit cy * h + cx for each block that held its DC
// coefficient alone (64 equal samples).
void drawMcu(const ScanPlan& plan, const uint32_t flat[4], int bx, int by, uint16_t* out, int outWidth, int outHeight) {
  if (bx >= outWidth || by >= outHeight) return;
  int mcuWidth = plan.mcuWidth, mcuHeight = plan.mcuHeight;
  uint16_t* at = out + (intptr_t)by * outWidth + bx;
  const int8_t* YBlock = plan.YBlock;
  const int8_t* CbBlock = plan.CbBlock;
  const int8_t* CrBlock = plan.CrBlock;
  if (bx + mcuWidth <= outWidth && by + mcuHeight <= outHeight) {
    if (plan.layout == kLayout444) {
      convert444(YBlock, CbBlock, CrBlock, at, outWidth);
    } else if (plan.layout == kLayout422) {
      convert422(YBlock, CbBlock, CrBlock, at, outWidth);
    } else if (plan.layout == kLayoutGrey) {
      convertGrey(YBlock, at, outWidth);
    } else if (plan.layout == kLayout420 && (flat[plan.cbIndex] & flat[plan.crIndex] & 1)) {
      convertFlatChroma420(YBlock, CbBlock[0], CrBlock[0], flat[plan.yIndex], at, outWidth);
    } else {
      JPEG_ConvertBlock(YBlock, CbBlock, CrBlock, plan.YHorzStep, plan.YVertStep, plan.CbHorzStep, plan.CbVertStep,
                        plan.CrHorzStep, plan.CrVertStep, mcuWidth, mcuHeight, plan.M211, at, outWidth);
    }
    return;
  }
  // An MCU at the bitmap's right or bottom edge: its pixels inside the bitmap.
  int drawWidth = outWidth - bx < mcuWidth ? outWidth - bx : mcuWidth;
  int drawHeight = outHeight - by < mcuHeight ? outHeight - by : mcuHeight;
  convertGeneral(YBlock, CbBlock, CrBlock, plan.YHorzStep, plan.YVertStep, plan.CbHorzStep, plan.CbVertStep,
                 plan.CrHorzStep, plan.CrVertStep, mcuWidth, mcuHeight, drawWidth, drawHeight, at, outWidth);
}

// Whether the bit reader has consumed any of the zero bits it fed in place of data.
inline bool zerosConsumed(const JPEG_BitReader& reader) {
  return reader.zeros_fed != 0 && reader.zeros_fed * 8 > reader.bits_left;
}

// The refusal of a block that did not decode: the data ran out, or is damaged
// where the reader stands.
int refuseBlock(JPEG_Decoder* decoder, const JPEG_BitReader& state) {
  if (zerosConsumed(state)) return refuse(decoder, JPEG_Refusal_DataEnds, state.data + state.position, 0);
  return refuse(decoder, JPEG_Refusal_DataDamaged, state.data + JPEG_BitReader_UnreadPosition(&state), 0);
}

// The position of the marker at `at`, past any 0xFF fill bytes before it.
inline uint32_t skipFillBytes(const uint8_t* data, uint32_t length, uint32_t at) {
  while (length - at >= 2 && data[at] == 0xFF && data[at + 1] == 0xFF) at++;
  return at;
}

// Restart: after every restartInterval MCUs but the image's last, the data ends at
// the marker RSTn (n counting 0 to 7 and round again), perhaps after fill bytes;
// predictors and bit buffer start afresh behind it. *state is the reader when
// the interval ends, and the reader behind the marker on return; 0 (refused) when
// the marker is not the one due.
int restartAt(JPEG_Decoder* decoder, JPEG_BitReader* state, uint32_t* restartNumber, int32_t dcLast[4]) {
  const uint8_t* data = state->data;
  uint32_t length = state->length;
  uint32_t at = skipFillBytes(data, length, JPEG_BitReader_UnreadPosition(state));
  if (length - at < 2 || data[at] != 0xFF || data[at + 1] != 0xD0 + *restartNumber) {
    return refuse(decoder, JPEG_Refusal_RestartMarker, data + at, *restartNumber);
  }
  *state = {data, length, at + 2, 0, 0, 0};
  for (int c = 0; c < 4; c++) dcLast[c] = 0;
  *restartNumber = (*restartNumber + 1) & 7;
  return 1;
}

// The end of the scan: the reader stopped at the marker behind the data (end of
// image) or short of it; *dataBase goes two bytes past it, at most to the end.
int finishScan(const JPEG_BitReader& state, const uint8_t** dataBase) {
  uint32_t end = skipFillBytes(state.data, state.length, JPEG_BitReader_UnreadPosition(&state)) + 2;
  if (end > state.length) end = state.length;
  *dataBase = state.data + end;
  return 1;
}

#if PIXITONE_JPEG_WIDE
int decodeMcusWide(JPEG_Decoder* decoder, ScanPlan& plan, const uint8_t** dataBase, uint16_t* out, int outWidth,
                   int outHeight, const uint32_t* const dcWide[4], const uint32_t* const acWide[4]);

// The wide form's MCU loop: 64-bit reader in registers, combined tables for every
// Huffman table, DC-only blocks filled in line.
int decodeScanWide(JPEG_Decoder* decoder, ScanPlan& plan, const uint8_t** dataBase, uint16_t* out, int outWidth,
                   int outHeight) {
  int32_t componentCount = plan.componentCount;

  // Combined tables (16 KiB) for each Huffman table in use.
  uint32_t dcWideTable[2][kWideEntries], acWideTable[2][kWideEntries];
  const uint32_t* dcWide[4];
  const uint32_t* acWide[4];
  for (int t = 0; t < 2; t++) {
    if (plan.dcTableUse[t] != -1) buildWideTable(&plan.dcTableList[t], false, dcWideTable[t]);
    if (plan.acTableUse[t] != -1) buildWideTable(&plan.acTableList[t], true, acWideTable[t]);
  }
  for (int32_t c = 0; c < componentCount; c++) {
    dcWide[c] = dcWideTable[plan.dcTables[c] == &plan.dcTableList[1] ? 1 : 0];
    acWide[c] = acWideTable[plan.acTables[c] == &plan.acTableList[1] ? 1 : 0];
  }

  return decodeMcusWide(decoder, plan, dataBase, out, outWidth, outHeight, dcWide, acWide);
}

// One MCU row of decodeMcusWide: 1 when decoded, else the refusal's result, with
// *finished set.
template <bool magnitudesFromBuffer>
__attribute__((always_inline)) inline int decodeRowWide(JPEG_Decoder* decoder, ScanPlan& plan, uint16_t* out,
                                                        int outWidth, int outHeight, const uint32_t* const dcWide[4],
                                                        const uint32_t* const acWide[4], uint32_t row,
                                                        WideReader& reader, int32_t* zz, int32_t dcLast[4],
                                                        uint32_t& restartCountdown, uint32_t& restartNumber,
                                                        uint32_t* splitCodes, bool* finished) {
  const uint8_t* streamStart = decoder->streamStart;
  uint32_t streamLength = (uint32_t)(decoder->streamEnd - streamStart);
  uint32_t fastLimit8 = fastLimitOf8(streamLength);
  int32_t componentCount = plan.componentCount;
  int by = (int)row * plan.mcuHeight;
  for (uint32_t column = 0; column < plan.mcuColumns; column++) {
    uint32_t flat[4] = {0, 0, 0, 0};
    for (int32_t c = 0; c < componentCount; c++) {
      int h = plan.horzFactors[c], v = plan.vertFactors[c];
      int stride = h * 8;
      for (int cy = 0; cy < v; cy++) {
        for (int cx = 0; cx < h; cx++) {
          uint32_t spread;
          if (!decodeBlockWide<magnitudesFromBuffer>(&dcLast[c], zz, plan.quants[c], plan.dcTables[c], dcWide[c],
                                                     plan.acTables[c], acWide[c], streamStart, streamLength, fastLimit8,
                                                     reader, JPEG_ToZigZag, &spread, splitCodes)) {
            clearBlock(zz);
            *finished = true;
            return refuseBlock(decoder, asBitReader(reader, streamStart, streamLength));
          }
          int8_t* chunk = plan.planes[c] + cy * 8 * stride + cx * 8;
          if (spread == 0x101) {
            // The DC coefficient alone (the commonest block): 64 equal samples.
            flat[c] |= 1u << (cy * h + cx);
            int8_t sample = sampleOf(zz[0]);
            zz[0] = 0;
            for (int y = 0; y < 8; y++) memset(chunk + y * stride, sample, 8);
            continue;
          }
          transformBlock(zz, spread, chunk, stride);
        }
      }
    }
    // The data ran out within this MCU: what follows would be decoded from zeros.
    if (zerosConsumed(asBitReader(reader, streamStart, streamLength))) {
      *finished = true;
      return refuse(decoder, JPEG_Refusal_DataEnds, streamStart + reader.position, 0);
    }
    drawMcu(plan, flat, (int)column * plan.mcuWidth, by, out, outWidth, outHeight);

    bool lastMcu = row + 1 == plan.mcuRows && column + 1 == plan.mcuColumns;
    if (decoder->restartInterval != 0 && --restartCountdown == 0 && !lastMcu) {
      JPEG_BitReader state = asBitReader(reader, streamStart, streamLength);
      if (!restartAt(decoder, &state, &restartNumber, dcLast)) {
        *finished = true;
        return 0;
      }
      reader = startWide(state);
      restartCountdown = decoder->restartInterval;
    }
  }
  return 1;
}

// The MCU loop of decodeScanWide, with its combined tables. Rows go one of
// decodeBlockWide's two ways: every 16th row the way without magnitudesFromBuffer,
// which counts the codes whose magnitude lies beyond the look-up, and the 15 rows
// after it the way that those counts favour. Where such codes come at half a
// code a block or more (fine detail at high quality), mixed with ones that fit,
// reading every magnitude from the buffer has proved the faster.
int decodeMcusWide(JPEG_Decoder* decoder, ScanPlan& plan, const uint8_t** dataBase, uint16_t* out, int outWidth,
                   int outHeight, const uint32_t* const dcWide[4], const uint32_t* const acWide[4]) {
  const uint8_t* streamStart = decoder->streamStart;
  uint32_t streamLength = (uint32_t)(decoder->streamEnd - streamStart);
  int32_t dcLast[4] = {0, 0, 0, 0};
  int32_t zz[64];
  memset(zz, 0, sizeof zz);  // decodeBlockWide needs it zero; transformBlock leaves it so
  uint32_t restartCountdown = decoder->restartInterval;
  uint32_t restartNumber = 0;  // n of the next RSTn
  // The reader's state stays in registers: its address never leaves this function.
  WideReader reader = startWide({streamStart, streamLength, (uint32_t)(*dataBase - streamStart), 0, 0, 0});
  uint32_t blocksPerRow = 0;
  for (int32_t c = 0; c < plan.componentCount; c++) {
    blocksPerRow += (uint32_t)(plan.horzFactors[c] * plan.vertFactors[c]) * plan.mcuColumns;
  }
  bool fromBuffer = false;
  for (uint32_t row = 0; row < plan.decodedRows; row++) {
    bool finished = false;
    int result;
    if (row % 16 == 0 || !fromBuffer) {
      uint32_t splitCodes = 0;
      result = decodeRowWide<false>(decoder, plan, out, outWidth, outHeight, dcWide, acWide, row, reader, zz, dcLast,
                                    restartCountdown, restartNumber, &splitCodes, &finished);
      if (row % 16 == 0) fromBuffer = splitCodes * 2 >= blocksPerRow;
    } else {
      result = decodeRowWide<true>(decoder, plan, out, outWidth, outHeight, dcWide, acWide, row, reader, zz, dcLast,
                                   restartCountdown, restartNumber, nullptr, &finished);
    }
    if (finished) return result;
  }
  return finishScan(asBitReader(reader, streamStart, streamLength), dataBase);
}
#else
// The narrow form's MCU loop: the byte-wise reader, a fast AC table for the first
// AC table, every block through the transform's shortcuts.
int decodeScanNarrow(JPEG_Decoder* decoder, ScanPlan& plan, const uint8_t** dataBase, uint16_t* out, int outWidth,
                     int outHeight) {
  const uint8_t* streamStart = decoder->streamStart;
  uint32_t streamLength = (uint32_t)(decoder->streamEnd - streamStart);
  int32_t componentCount = plan.componentCount;

  // A fast AC table for the first AC table only, the one of the first frame
  // component (luminance, which carries most of the coefficients): a second would
  // take the decoder's stack past 6 KiB on the console.
  int16_t acFastTable[256];
  const int16_t* acFast[4];
  if (plan.acTableUse[0] != -1) buildFastAc(&plan.acTableList[0], acFastTable);
  for (int32_t c = 0; c < componentCount; c++) {
    acFast[c] = plan.acTables[c] == &plan.acTableList[0] ? acFastTable : nullptr;
  }

  int32_t dcLast[4] = {0, 0, 0, 0};
  int32_t zz[64];
  memset(zz, 0, sizeof zz);  // decodeBlock needs it zero; transformBlock leaves it so
  uint32_t restartCountdown = decoder->restartInterval;
  uint32_t restartNumber = 0;  // n of the next RSTn
  JPEG_BitReader reader = {streamStart, streamLength, (uint32_t)(*dataBase - streamStart), 0, 0, 0};

  for (uint32_t row = 0; row < plan.decodedRows; row++) {
    int by = (int)row * plan.mcuHeight;
    for (uint32_t column = 0; column < plan.mcuColumns; column++) {
      uint32_t flat[4] = {0, 0, 0, 0};
      for (int32_t c = 0; c < componentCount; c++) {
        int h = plan.horzFactors[c], v = plan.vertFactors[c];
        int stride = h * 8;
        for (int cy = 0; cy < v; cy++) {
          for (int cx = 0; cx < h; cx++) {
            uint32_t spread;
            if (!decodeBlock(&dcLast[c], zz, plan.quants[c], plan.dcTables[c], plan.acTables[c], acFast[c], &reader,
                             JPEG_ToZigZag, &spread)) {
              clearBlock(zz);
              return refuseBlock(decoder, reader);
            }
            if (spread == 0x101) flat[c] |= 1u << (cy * h + cx);
            transformBlock(zz, spread, plan.planes[c] + cy * 8 * stride + cx * 8, stride);
          }
        }
      }
      // The data ran out within this MCU: what follows would be decoded from zeros.
      if (zerosConsumed(reader)) return refuse(decoder, JPEG_Refusal_DataEnds, streamStart + reader.position, 0);
      drawMcu(plan, flat, (int)column * plan.mcuWidth, by, out, outWidth, outHeight);

      bool lastMcu = row + 1 == plan.mcuRows && column + 1 == plan.mcuColumns;
      if (decoder->restartInterval != 0 && --restartCountdown == 0 && !lastMcu) {
        if (!restartAt(decoder, &reader, &restartNumber, dcLast)) return 0;
        restartCountdown = decoder->restartInterval;
      }
    }
  }
  return finishScan(reader, dataBase);
}
#endif

#if PIXITONE_JPEG_DISPATCH
// Whether this processor runs the AVX2 copy (AVX2 and BMI2), asked once. The
// processor model is read here first, in case a static constructor of some other
// file decodes an image before the run-time library's own constructor has done so.
bool askAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}
bool avx2Available() {
  static const bool available = askAvx2();
  return available;
}
#endif

}  // namespace

int JPEG_Decoder_CheckImage(JPEG_Decoder* decoder, const uint8_t* dataBase, JPEG_DataBound* bound) {
  const uint8_t* streamStart = decoder->streamStart;
  if (streamStart == nullptr || dataBase < streamStart || dataBase > decoder->streamEnd) {
    return refuse(decoder, JPEG_Refusal_NoFrame, streamStart, 0);
  }
  ScanPlan plan;
  uint32_t height = decoder->frame.height;
  if (!planScan(decoder, dataBase, (int)height, &plan)) return 0;
  uint64_t blocksPerMcu = 0;
  for (int32_t c = 0; c < plan.componentCount; c++) blocksPerMcu += (uint64_t)plan.horzFactors[c] * plan.vertFactors[c];
  uint64_t bitsPerRow = 2 * blocksPerMcu * plan.mcuColumns;
  uint64_t leastBits = bitsPerRow * plan.mcuRows;
  uint32_t available = (uint32_t)(decoder->streamEnd - dataBase);
  uint64_t availableBits = (uint64_t)available * 8;
  bound->leastBytes = (leastBits + 7) / 8;
  bound->availableBytes = available;
  bound->reachableHeight = height;
  if (availableBits < leastBits) {
    // An MCU of row k is drawn only after the bits of rows 0 to k - 1 and its own.
    uint64_t rows = (availableBits + bitsPerRow - 1) / bitsPerRow;
    uint64_t rowsHeight = rows * (uint32_t)plan.mcuHeight;
    if (rowsHeight < height) bound->reachableHeight = (uint32_t)rowsHeight;
  }
  return 1;
}

// The one place that picks the form: the AVX2 copy where the processor has it,
// else this copy's own MCU loop (wide on 64-bit hosts, narrow on the console and
// where PIXITONE_JPEG_NARROW asks for it).
int JPEG_Decoder_ReadImage(JPEG_Decoder* decoder, const uint8_t** dataBase, uint16_t* out, int outWidth,
                           int outHeight) {
#if PIXITONE_JPEG_DISPATCH
  if (avx2Available()) return jpeg_avx2::JPEG_Decoder_ReadImage(decoder, dataBase, out, outWidth, outHeight);
#endif
  const uint8_t* streamStart = decoder->streamStart;
  if (streamStart == nullptr || *dataBase < streamStart || *dataBase > decoder->streamEnd) {
    return refuse(decoder, JPEG_Refusal_NoFrame, streamStart, 0);
  }
  ScanPlan plan;
  if (!planScan(decoder, *dataBase, outHeight, &plan)) return 0;
#if PIXITONE_JPEG_WIDE
  return decodeScanWide(decoder, plan, dataBase, out, outWidth, outHeight);
#else
  return decodeScanNarrow(decoder, plan, dataBase, out, outWidth, outHeight);
#endif
}

int JPEG_DecompressImage(const unsigned char* data, unsigned int length, unsigned short* output, int outputWidth,
                         int outputHeight) {
  if (data == nullptr || output == nullptr) return 0;
  JPEG_Decoder decoder;
  const uint8_t* position = data;
  if (!JPEG_Decoder_ReadHeaders(&decoder, &position, data + length)) return 0;
  return JPEG_Decoder_ReadImage(&decoder, &position, output, outputWidth, outputHeight) ? 1 : 0;
}

#if defined(PIXITONE_JPEG_AVX2_COPY)
}  // namespace jpeg_avx2
#endif
