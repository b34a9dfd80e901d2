// The reference decoder: the decoding rules and the safety rules written out
// plainly, one step at a time, in namespace jpeg_reference. The production decoder
// (arm9/source/jpeg_decoder.cpp) is tuned for speed and must give the same results
// bit for bit; the conformance, robustness and fuzz tests compare the two. It also
// counts the samples that wrap around in the row pass (the transform does not
// saturate).
//
// Changes of behaviour (what is refused and why, restart marker checks, clipped
// edge MCUs, the reader stopping at markers, end positions) are made here and in
// the decoder alike; speed work goes into the decoder only, never here.
#include "reference_decoder.h"

#include <string.h>

namespace jpeg_reference {

uint64_t rowPassWraps = 0;
const uint16_t* rangeMaskBitmap = nullptr;
uint8_t* rangeMask = nullptr;

namespace {
// Test instrumentation: marks the pixel at `out` when one of its samples lies
// outside the nominal half-scale range -64..63 (an overshoot that libjpeg-turbo
// would clamp before its colour conversion, and our decoder keeps).
inline void noteRange(const uint16_t* out, int32_t y, int32_t cb, int32_t cr) {
  if (rangeMask == nullptr) return;
  bool outside = y < -64 || y > 63 || cb < -64 || cb > 63 || cr < -64 || cr > 63;
  rangeMask[out - rangeMaskBitmap] = outside ? 1 : 0;
}
}  // namespace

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

// The bit reader's refill: whole bytes while 24 bits or fewer remain. 0xFF 0x00 is
// the data byte 0xFF; a 0xFF followed by anything else starts a marker, where the
// data ends: there, and past the end of the stream, the reader stays put and feeds
// zero bytes, counting them.
inline void refill(const uint8_t* data, uint32_t length, uint32_t& position, uint32_t& bits_left, uint32_t& bits_data,
                   uint32_t& zeros_fed) {
  while (bits_left <= 24) {
    uint32_t byte = 0;
    if (position < length && data[position] != 0xFF) {
      byte = data[position];
      position += 1;
    } else if (position + 1 < length && data[position + 1] == 0x00) {
      byte = 0xFF;
      position += 2;
    } else {
      zeros_fed++;
    }
    bits_data = (bits_data << 8) | byte;
    bits_left += 8;
  }
}

// EXTEND of T.81 Figure F.12 for 1 <= s <= 16.
inline int32_t extend(uint32_t v, uint32_t s) {
  return v < (1u << (s - 1)) ? (int32_t)v - (int32_t)((1u << s) - 1) : (int32_t)v;
}

// One Huffman symbol; -1 for a bit sequence that matches no code within 16 bits.
// The buffer holds at least 25 bits (a refill came just before).
inline int32_t decodeSymbol(const JPEG_HuffmanTable* table, uint32_t& bits_left, uint32_t bits_data) {
  uint32_t look = (bits_data >> (bits_left - 8)) & 0xFF;
  uint32_t nbits = table->look_nbits[look];
  if (nbits != 0) {
    bits_left -= nbits;
    return table->look_sym[look];
  }
  for (uint32_t length = 9; length <= 16; length++) {
    int32_t code = (int32_t)((bits_data >> (bits_left - length)) & ((1u << length) - 1));
    if (code <= table->maxcode[length - 1]) {
      bits_left -= length;
      return table->huffval[table->valptr[length - 1] + code];
    }
  }
  return -1;
}

// s magnitude bits (1 <= s <= 16), refilling first if the buffer holds fewer: a
// code and its bits can need up to 32 bits, more than one refill guarantees.
inline uint32_t takeBits(const uint8_t* data, uint32_t length, uint32_t& position, uint32_t& bits_left,
                         uint32_t& bits_data, uint32_t& zeros_fed, uint32_t s) {
  if (bits_left < s) refill(data, length, position, bits_left, bits_data, zeros_fed);
  bits_left -= s;
  return (bits_data >> bits_left) & ((1u << s) - 1);
}

}  // namespace

int JPEG_DecodeCoefficients(int32_t* dcLast, int32_t* zz, const int32_t* quant, const JPEG_HuffmanTable* dcTable,
                            const JPEG_HuffmanTable* acTable, JPEG_BitReader* reader, const uint8_t* toZigZag) {
  const uint8_t* data = reader->data;
  uint32_t length = reader->length;
  uint32_t position = reader->position;
  uint32_t bits_left = reader->bits_left;
  uint32_t bits_data = reader->bits_data;
  uint32_t zeros_fed = reader->zeros_fed;
  int result = 0;

  memset(zz, 0, 64 * sizeof *zz);
  refill(data, length, position, bits_left, bits_data, zeros_fed);
  int32_t s = decodeSymbol(dcTable, bits_left, bits_data);
  if (s < 0 || s > 16) goto done;
  if (s != 0) {
    uint32_t v = takeBits(data, length, position, bits_left, bits_data, zeros_fed, (uint32_t)s);
    *dcLast = wrapAdd(*dcLast, extend(v, (uint32_t)s));
  }
  zz[toZigZag[0]] = wrapMul(*dcLast, quant[0]);

  for (uint32_t k = 1;;) {
    refill(data, length, position, bits_left, bits_data, zeros_fed);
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
    zz[toZigZag[pos]] = wrapMul(extend(v, size), quant[pos]);
    if (pos == 63) break;
    k = pos + 1;
  }
  result = 1;

done:
  reader->position = position;
  reader->bits_left = bits_left;
  reader->bits_data = bits_data;
  reader->zeros_fed = zeros_fed;
  return result;
}

// ---------------------------------------------------------------------------
// Inverse DCT (AAN, 8-bit fractions)

namespace {

// M(x, K): x * K shifted right arithmetically by 8, the product taken modulo 2^32.
inline int32_t fixMul(int32_t x, int32_t k) { return wrapMul(x, k) >> 8; }

// The transform's butterfly on in[0], in[step], ..., in[7 * step]; out likewise.
inline void butterfly(const int32_t* in, int inStep, int32_t* out) {
  int32_t in0 = in[0], in1 = in[inStep], in2 = in[2 * inStep], in3 = in[3 * inStep];
  int32_t in4 = in[4 * inStep], in5 = in[5 * inStep], in6 = in[6 * inStep], in7 = in[7 * inStep];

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

  out[0] = wrapAdd(tmp0, tmp7);
  out[1] = wrapAdd(tmp1, tmp6);
  out[2] = wrapAdd(tmp2, tmp5);
  out[3] = wrapSub(tmp3, tmp4);
  out[4] = wrapAdd(tmp3, tmp4);
  out[5] = wrapSub(tmp2, tmp5);
  out[6] = wrapSub(tmp1, tmp6);
  out[7] = wrapSub(tmp0, tmp7);
}

}  // namespace

void JPEG_IDCT_Columns(int32_t* zz) {
  for (int x = 0; x < 8; x++) {
    int32_t* column = zz + x;
    if (x != 0 &&
        (column[8] | column[16] | column[24] | column[32] | column[40] | column[48] | column[56] | column[0]) == 0) {
      continue;
    }
    int32_t out[8];
    butterfly(column, 8, out);
    for (int k = 0; k < 8; k++) column[k * 8] = out[k];
  }
}

void JPEG_IDCT_Rows(const int32_t* zz, int8_t* chunk, int chunkStride) {
  for (int y = 0; y < 8; y++) {
    int32_t out[8];
    butterfly(zz + y * 8, 1, out);
    int8_t* row = chunk + y * chunkStride;
    for (int k = 0; k < 8; k++) {
      int32_t sample = out[k] >> 12;
      if (sample < -128 || sample > 127) rowPassWraps++;
      row[k] = (int8_t)sample;
    }
  }
}

void JPEG_IDCT(int32_t* zz, int8_t* chunk, int chunkStride) {
  JPEG_IDCT_Columns(zz);
  JPEG_IDCT_Rows(zz, chunk, chunkStride);
}

// ---------------------------------------------------------------------------
// Colour conversion and block output

namespace {

// The clamp table read at index i (-32..63 inside the table; beyond it, i clamped
// to the table's ends, which give the same 0 and 31).
inline uint32_t clampChannel(const uint8_t* componentRange, int32_t index) {
  if (index < -32) index = -32;
  if (index > 63) index = 63;
  return componentRange[32 + index];
}

inline uint16_t convertPixel(int32_t y, int32_t redTerm, int32_t cbGreenTerm, int32_t crGreenTerm, int32_t blueTerm,
                             const uint8_t* componentRange) {
  int32_t eY = y + 63;
  uint32_t red = clampChannel(componentRange, (eY + redTerm) >> 2);
  uint32_t green = clampChannel(componentRange, (eY - cbGreenTerm - crGreenTerm) >> 2);
  uint32_t blue = clampChannel(componentRange, (eY + blueTerm) >> 2);
  return (uint16_t)(0x8000 | (blue << 10) | (green << 5) | red);
}

}  // namespace

void JPEG_ConvertBlock(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock, int YHorzFactor,
                       int YVertFactor, int CbHorzFactor, int CbVertFactor, int CrHorzFactor, int CrVertFactor,
                       int horzMax, int vertMax, char M211, uint16_t* out, int outStride, const uint8_t* ComponentRange,
                       int drawWidth, int drawHeight) {
  if (M211) {
    for (int p = 0; p < 8; p++) {
      const int8_t* yUpper = YBlock + 2 * p * 16;
      const int8_t* yLower = yUpper + 16;
      uint16_t* outUpper = out + 2 * p * outStride;
      uint16_t* outLower = outUpper + outStride;
      for (int g = 0; g < 8; g++) {
        int32_t cb = CbBlock[p * 8 + g];
        int32_t cr = CrBlock[p * 8 + g];
        int32_t redTerm = cr * 359 >> 8;
        int32_t cbGreenTerm = cb * 88 >> 8;
        int32_t crGreenTerm = cr * 183 >> 8;
        int32_t blueTerm = cb * 454 >> 8;
        outUpper[2 * g] = convertPixel(yUpper[2 * g], redTerm, cbGreenTerm, crGreenTerm, blueTerm, ComponentRange);
        outUpper[2 * g + 1] =
            convertPixel(yUpper[2 * g + 1], redTerm, cbGreenTerm, crGreenTerm, blueTerm, ComponentRange);
        outLower[2 * g] = convertPixel(yLower[2 * g], redTerm, cbGreenTerm, crGreenTerm, blueTerm, ComponentRange);
        outLower[2 * g + 1] =
            convertPixel(yLower[2 * g + 1], redTerm, cbGreenTerm, crGreenTerm, blueTerm, ComponentRange);
        noteRange(&outUpper[2 * g], yUpper[2 * g], cb, cr);
        noteRange(&outUpper[2 * g + 1], yUpper[2 * g + 1], cb, cr);
        noteRange(&outLower[2 * g], yLower[2 * g], cb, cr);
        noteRange(&outLower[2 * g + 1], yLower[2 * g + 1], cb, cr);
      }
    }
    return;
  }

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
      outRow[px] = convertPixel(YScan[yColumnSum >> 8], cr * 359 >> 8, cb * 88 >> 8, cr * 183 >> 8, cb * 454 >> 8,
                                ComponentRange);
      noteRange(&outRow[px], YScan[yColumnSum >> 8], cb, cr);
      yColumnSum += YHorzFactor;
      cbColumnSum += CbHorzFactor;
      crColumnSum += CrHorzFactor;
    }
    yRowSum += YVertFactor;
    cbRowSum += CbVertFactor;
    crRowSum += CrVertFactor;
  }
}

// ---------------------------------------------------------------------------
// Image driver and entry point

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

}  // namespace

int JPEG_Decoder_ReadImage(JPEG_Decoder* decoder, const uint8_t** dataBase, uint16_t* out, int outWidth,
                           int outHeight) {
  const JPEG_FrameHeader* frame = &decoder->frame;
  const JPEG_ScanHeader* scan = &decoder->scan;
  const uint8_t* streamStart = decoder->streamStart;
  const uint8_t* streamEnd = decoder->streamEnd;
  if (streamStart == nullptr || *dataBase < streamStart || *dataBase > streamEnd) {
    return refuse(decoder, JPEG_Refusal_NoFrame, streamStart, 0);
  }
  const uint8_t* scanAt = *dataBase;

  JPEG_HuffmanTable dcTableList[2], acTableList[2];
  int32_t dcTableUse[2] = {-1, -1}, acTableUse[2] = {-1, -1};
  const JPEG_FrameHeader_Component* frameComponents[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t dcLast[4];
  int32_t zz[64];
  int8_t blockBase[640];

  int32_t componentCount = frame->componentCount;
  if (componentCount == 0) return refuse(decoder, JPEG_Refusal_NoFrame, scanAt, 0);
  if (componentCount != 1 && componentCount != 3) {
    return refuse(decoder, JPEG_Refusal_ComponentCount, scanAt, (uint32_t)componentCount);
  }
  if (scan->componentCount != componentCount) {
    return refuse(decoder, JPEG_Refusal_ScanComponents, scanAt, (uint32_t)scan->componentCount);
  }

  // A frame of one component is coded one block per MCU (non-interleaved scan); it
  // is the luminance whatever its identifier.
  bool singleComponent = componentCount == 1;
  uint8_t horzFactors[4], vertFactors[4];  // the factors that form the MCU, by scan index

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
    int32_t t = scanComponent->dcTable;
    if (t != dcTableUse[0] && t != dcTableUse[1]) {
      const uint8_t* position = dcBody;
      int slot = dcTableUse[0] == -1 ? 0 : dcTableUse[1] == -1 ? 1 : -1;
      if (slot < 0) return refuse(decoder, JPEG_Refusal_HuffmanTableCount, scanAt, 0);
      dcTableUse[slot] = t;
      if (!JPEG_HuffmanTable_Read(&dcTableList[slot], &position, streamEnd)) {
        return refuse(decoder, JPEG_Refusal_HuffmanTableDamaged, dcBody - 1, (uint32_t)t);
      }
    }
    t = scanComponent->acTable;
    if (t != acTableUse[0] && t != acTableUse[1]) {
      const uint8_t* position = acBody;
      int slot = acTableUse[0] == -1 ? 0 : acTableUse[1] == -1 ? 1 : -1;
      if (slot < 0) return refuse(decoder, JPEG_Refusal_HuffmanTableCount, scanAt, 1);
      acTableUse[slot] = t;
      if (!JPEG_HuffmanTable_Read(&acTableList[slot], &position, streamEnd)) {
        return refuse(decoder, JPEG_Refusal_HuffmanTableDamaged, acBody - 1, 16 + (uint32_t)t);
      }
    }

    frameComponents[c] = component;
    int h = component->horzFactor, v = component->vertFactor;
    if (h < 1 || h > 4 || v < 1 || v > 4) {
      return refuse(decoder, JPEG_Refusal_SamplingFactors, scanAt, component->selector);
    }
    if (singleComponent) h = v = 1;
    horzFactors[c] = (uint8_t)h;
    vertFactors[c] = (uint8_t)v;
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
  if (horzShift < 0 || vertShift < 0) return refuse(decoder, JPEG_Refusal_SamplingFactors, scanAt, 0);

  int YSize = YHorzFactor * YVertFactor * 64;
  int CbSize = CbHorzFactor * CbVertFactor * 64;
  int CrSize = CrHorzFactor * CrVertFactor * 64;
  if (YSize + CbSize + CrSize > (int)sizeof blockBase) {
    return refuse(decoder, JPEG_Refusal_SamplingFactors, scanAt, 0);
  }
  int8_t* YBlock = blockBase;
  int8_t* CbBlock = YBlock + YSize;
  int8_t* CrBlock = CbBlock + CbSize;
  memset(CbBlock, 0, 64);
  memset(CrBlock, 0, 64);

  int YHorzStep = YHorzFactor << horzShift, YVertStep = YVertFactor << vertShift;
  int CbHorzStep = CbHorzFactor << horzShift, CbVertStep = CbVertFactor << vertShift;
  int CrHorzStep = CrHorzFactor << horzShift, CrVertStep = CrVertFactor << vertShift;
  char M211 = (YHorzStep == 256 && YVertStep == 256 && CbHorzStep == 128 && CbVertStep == 128 && CrHorzStep == 128 &&
               CrVertStep == 128)
                  ? 1
                  : 0;

  const int32_t* quants[4];
  const JPEG_HuffmanTable* dcTables[4];
  const JPEG_HuffmanTable* acTables[4];
  int8_t* planes[4];
  for (int32_t c = 0; c < componentCount; c++) {
    const JPEG_FrameHeader_Component* fc = frameComponents[c];
    const JPEG_ScanHeader_Component* sc = &scan->componentList[c];
    quants[c] = decoder->quantTables[fc->quantTable];
    dcTables[c] = sc->dcTable == dcTableUse[1] ? &dcTableList[1] : &dcTableList[0];
    acTables[c] = sc->acTable == acTableUse[1] ? &acTableList[1] : &acTableList[0];
    planes[c] = singleComponent || fc->selector == 1 ? YBlock : fc->selector == 2 ? CbBlock : CrBlock;
  }

  for (int c = 0; c < 4; c++) dcLast[c] = 0;
  uint32_t restartCountdown = decoder->restartInterval;
  uint32_t restartNumber = 0;

  JPEG_BitReader reader;
  reader.data = streamStart;
  reader.length = (uint32_t)(streamEnd - streamStart);
  reader.position = (uint32_t)(*dataBase - streamStart);
  reader.bits_left = 0;
  reader.bits_data = 0;
  reader.zeros_fed = 0;
  auto zerosConsumed = [&reader]() { return reader.zeros_fed * 8 > reader.bits_left; };
  // Behind the last data byte whose bits have begun to be consumed: the position
  // less the whole data bytes still in the buffer, 0xFF 0x00 counting as one.
  auto unreadPosition = [&reader]() {
    uint32_t whole = reader.bits_left / 8;
    uint32_t dataBytes = whole > reader.zeros_fed ? whole - reader.zeros_fed : 0;
    uint32_t at = reader.position;
    for (; dataBytes > 0 && at > 0; dataBytes--) {
      at--;
      if (at > 0 && reader.data[at] == 0x00 && reader.data[at - 1] == 0xFF) at--;
    }
    return at;
  };
  auto skipFillBytes = [&reader](uint32_t at) {
    while (at + 1 < reader.length && reader.data[at] == 0xFF && reader.data[at + 1] == 0xFF) at++;
    return at;
  };

  int mcuWidth = horzMax * 8, mcuHeight = vertMax * 8;
  for (int by = 0; by < frame->height && by < outHeight; by += mcuHeight) {
    for (int bx = 0; bx < frame->width; bx += mcuWidth) {
      for (int32_t c = 0; c < componentCount; c++) {
        int h = horzFactors[c], v = vertFactors[c];
        int stride = h * 8;
        for (int cy = 0; cy < v; cy++) {
          for (int cx = 0; cx < h; cx++) {
            if (!JPEG_DecodeCoefficients(&dcLast[c], zz, quants[c], dcTables[c], acTables[c], &reader, JPEG_ToZigZag)) {
              if (zerosConsumed()) return refuse(decoder, JPEG_Refusal_DataEnds, streamStart + reader.position, 0);
              return refuse(decoder, JPEG_Refusal_DataDamaged, streamStart + unreadPosition(), 0);
            }
            JPEG_IDCT_Columns(zz);
            JPEG_IDCT_Rows(zz, planes[c] + cy * 8 * stride + cx * 8, stride);
          }
        }
      }
      if (zerosConsumed()) return refuse(decoder, JPEG_Refusal_DataEnds, streamStart + reader.position, 0);

      if (bx < outWidth) {
        int drawWidth = outWidth - bx < mcuWidth ? outWidth - bx : mcuWidth;
        int drawHeight = outHeight - by < mcuHeight ? outHeight - by : mcuHeight;
        bool whole = drawWidth == mcuWidth && drawHeight == mcuHeight;
        JPEG_ConvertBlock(YBlock, CbBlock, CrBlock, YHorzStep, YVertStep, CbHorzStep, CbVertStep, CrHorzStep,
                          CrVertStep, mcuWidth, mcuHeight, whole ? M211 : 0, out + (intptr_t)by * outWidth + bx,
                          outWidth, JPEG_ComponentRange, drawWidth, drawHeight);
      }

      bool lastMcu = by + mcuHeight >= frame->height && bx + mcuWidth >= frame->width;
      if (decoder->restartInterval != 0 && --restartCountdown == 0 && !lastMcu) {
        uint32_t at = skipFillBytes(unreadPosition());
        if (at + 1 >= reader.length || streamStart[at] != 0xFF || streamStart[at + 1] != 0xD0 + restartNumber) {
          return refuse(decoder, JPEG_Refusal_RestartMarker, streamStart + at, restartNumber);
        }
        reader.position = at + 2;
        reader.bits_left = 0;
        reader.bits_data = 0;
        reader.zeros_fed = 0;
        for (int c = 0; c < 4; c++) dcLast[c] = 0;
        restartCountdown = decoder->restartInterval;
        restartNumber = (restartNumber + 1) % 8;
      }
    }
  }

  uint32_t end = skipFillBytes(unreadPosition()) + 2;
  if (end > reader.length) end = reader.length;
  *dataBase = streamStart + end;
  return 1;
}

int JPEG_DecompressImage(const unsigned char* data, unsigned int length, unsigned short* output, int outputWidth,
                         int outputHeight) {
  if (data == nullptr || output == nullptr) return 0;
  JPEG_Decoder decoder;
  const uint8_t* position = data;
  if (!JPEG_Decoder_ReadHeaders(&decoder, &position, data + length)) return 0;
  return JPEG_Decoder_ReadImage(&decoder, &position, output, outputWidth, outputHeight) ? 1 : 0;
}

}  // namespace jpeg_reference
