// Records shared by the JPEG decoder's stages: the marker codes, the
// frame and scan headers, a built Huffman table and the decoder record that the
// header walk fills and the image driver reads. Plain C-style structures with no
// constructors, so that the console build can keep them on the stack.
#ifndef PIXITONE_JPEG_H
#define PIXITONE_JPEG_H

#include <stdint.h>

enum JPEG_Marker : uint16_t {
  JPEG_Marker_SOF0 = 0xFFC0,
  JPEG_Marker_DHT = 0xFFC4,
  JPEG_Marker_SOI = 0xFFD8,
  JPEG_Marker_EOI = 0xFFD9,
  JPEG_Marker_SOS = 0xFFDA,
  JPEG_Marker_DQT = 0xFFDB,
  JPEG_Marker_DRI = 0xFFDD,
  JPEG_Marker_APP0 = 0xFFE0,
  JPEG_Marker_APP1 = 0xFFE1,
  JPEG_Marker_APP2 = 0xFFE2,
  JPEG_Marker_APP3 = 0xFFE3,
  JPEG_Marker_APP4 = 0xFFE4,
  JPEG_Marker_APP5 = 0xFFE5,
  JPEG_Marker_APP6 = 0xFFE6,
  JPEG_Marker_APP7 = 0xFFE7,
  JPEG_Marker_APP8 = 0xFFE8,
  JPEG_Marker_APP9 = 0xFFE9,
  JPEG_Marker_APP10 = 0xFFEA,
  JPEG_Marker_APP11 = 0xFFEB,
  JPEG_Marker_APP12 = 0xFFEC,
  JPEG_Marker_APP13 = 0xFFED,
  JPEG_Marker_APP14 = 0xFFEE,
  JPEG_Marker_APP15 = 0xFFEF,
  JPEG_Marker_COM = 0xFFFE,
};

struct JPEG_FrameHeader_Component {
  uint8_t selector;    // Ci
  uint8_t horzFactor;  // Hi
  uint8_t vertFactor;  // Vi
  uint8_t quantTable;  // Tqi
};

struct JPEG_FrameHeader {
  JPEG_Marker marker;
  int32_t encoding;  // 0 for 0xFFC0..0xFFC7, else 1; information only
  char differential;
  uint8_t precision;
  uint16_t height;
  uint16_t width;
  JPEG_FrameHeader_Component componentList[4];
  int32_t componentCount;
};

struct JPEG_ScanHeader_Component {
  uint8_t selector;  // Csj
  uint8_t dcTable;   // Tdj
  uint8_t acTable;   // Taj
};

struct JPEG_ScanHeader {
  JPEG_ScanHeader_Component componentList[4];
  int32_t componentCount;
  uint8_t spectralStart;
  uint8_t spectralEnd;
  uint8_t successiveApproximationBitPositionHigh;
  uint8_t successiveApproximationBitPositionLow;
};

struct JPEG_HuffmanTable {
  const uint8_t* huffval;  // symbols in code order, inside the input stream
  int32_t maxcode[16];     // largest code of length i + 1, or -1
  // Signed offset into huffval (in place of a pointer): the
  // symbol of a code c of length i + 1 is huffval[valptr[i] + c]. An offset, unlike
  // a moved pointer, never points outside the symbol list.
  int32_t valptr[16];
  uint8_t look_nbits[256];  // code length for the next 8 bits, 0 if longer
  uint8_t look_sym[256];    // its symbol, where look_nbits is not 0
};

// Why the decoder refused a stream (result 0). The decoder writes the reason, once,
// into its record when it gives up; `refusalOffset` is then a byte offset from the
// stream's first byte and `refusalValue` a number that the reason names.
enum JPEG_Refusal : uint8_t {
  JPEG_Refusal_None = 0,
  JPEG_Refusal_HeadersEnd,           // the data ends at refusalOffset before a scan begins
  JPEG_Refusal_SegmentDamaged,       // the segment of marker refusalValue at refusalOffset
                                     // runs past the data or disagrees with its length
  JPEG_Refusal_NoScan,               // end of image at refusalOffset before any scan
  JPEG_Refusal_Progressive,          // refusalValue: the frame marker
  JPEG_Refusal_Lossless,             // refusalValue: the frame marker
  JPEG_Refusal_Hierarchical,         // refusalValue: the marker
  JPEG_Refusal_Arithmetic,           // refusalValue: the marker
  JPEG_Refusal_SamplePrecision,      // refusalValue: bits per sample (not 8)
  JPEG_Refusal_QuantTablePrecision,  // a 16-bit quantisation table; refusalValue: slot
  JPEG_Refusal_TableSlot,            // a table slot above 3; refusalValue: the slot
  JPEG_Refusal_NoFrame,              // a scan at refusalOffset without a frame header
  JPEG_Refusal_ComponentCount,       // refusalValue: components (not 1 or 3)
  JPEG_Refusal_ComponentIds,         // refusalValue: an identifier that is not 1, 2 or 3
  JPEG_Refusal_ScanComponents,       // the scan does not hold each frame component once
  JPEG_Refusal_SamplingFactors,      // a factor outside 1..4, a largest of 3, > 10 blocks
  JPEG_Refusal_QuantTableUndefined,  // refusalValue: the slot
  JPEG_Refusal_DcTableUndefined,     // refusalValue: the slot
  JPEG_Refusal_AcTableUndefined,     // refusalValue: the slot
  JPEG_Refusal_HuffmanTableDamaged,  // refusalValue: class * 16 + slot
  JPEG_Refusal_HuffmanTableCount,    // a scan names three DC (refusalValue 0) or AC (1)
                                     // table slots; the driver builds two of each
  JPEG_Refusal_DataDamaged,          // a code that no table holds, or a run past
                                     // coefficient 63, before byte refusalOffset
  JPEG_Refusal_DataEnds,             // the scan's data stops at refusalOffset (the end of
                                     // the stream, or a marker) before the last MCU
  JPEG_Refusal_RestartMarker,        // no restart marker RSTn (n = refusalValue) at
                                     // refusalOffset
  JPEG_Refusal_ColourTransform,      // three components that an Adobe segment marks
                                     // as RGB (transform 0), not YCbCr
  JPEG_Refusal_SecondFrame,          // a frame header (marker refusalValue) at
                                     // refusalOffset after the first one
};

// What the entropy-coded data of a walked stream can decode at most
// (JPEG_Decoder_CheckImage), worked out before anything is decoded or allocated.
struct JPEG_DataBound {
  uint64_t leastBytes;       // the bytes that the whole picture takes at least
  uint32_t availableBytes;   // the bytes from the data's start to the stream's end
  uint32_t reachableHeight;  // rows of the picture that those bytes can reach: the
                             // frame's height, or a whole number of MCU rows below it
};

struct JPEG_Decoder {
  const uint8_t* acTables[4];  // body (16 count bytes) of each AC slot, or null
  const uint8_t* dcTables[4];  // the same for DC
  int32_t quantTables[4][64];  // zig-zag order, times the AAN scale factor
  uint8_t quantTablesDefined;  // bit n: a DQT segment defined slot n
  uint32_t restartInterval;
  uint8_t adobeTransform;  // 1 + the transform flag of the last Adobe APP14 segment;
                           // 0 without one
  JPEG_FrameHeader frame;
  JPEG_ScanHeader scan;
  // The stream's bounds (an addition for safety): the header walk stores them
  // and every later read stays inside [streamStart, streamEnd).
  const uint8_t* streamStart;
  const uint8_t* streamEnd;
  JPEG_Refusal refusal;  // JPEG_Refusal_None until the decoder refuses the stream
  uint32_t refusalOffset;
  uint32_t refusalValue;
};

#endif
