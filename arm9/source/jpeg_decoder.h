// Baseline JPEG decoder: decodes a Huffman-coded JPEG held in
// memory straight into a 15-bit bitmap, in integer arithmetic, without allocation.
//
// Safety rules: every stream operation is bounded by
// the stream's end (`dataEnd`, or the record's `streamEnd`); operations return 0
// for streams that cannot be decoded safely (see jpeg_decoder.cpp, "Refusals").
// Result codes: 1 success, 0 failure.
#ifndef PIXITONE_JPEG_DECODER_H
#define PIXITONE_JPEG_DECODER_H

#include <stdint.h>

#include "jpeg.h"

// Constant tables.
extern const uint8_t JPEG_ToZigZag[64];        // zig-zag index -> row * 8 + column
extern const int32_t JPEG_AANScaleFactor[64];  // 256 * s(r) * s(c), truncated
extern const uint8_t JPEG_ComponentRange[96];  // clamp table, read from entry 32

// Entry point: decodes data[0 .. length) into output (outputWidth x outputHeight,
// row stride outputWidth). Returns 1 when the image was decoded (every pixel of the
// bitmap that the picture covers is written), 0 when the stream cannot be decoded
// (the bitmap may then hold part of the picture). Callers that want to know why
// use JPEG_Decoder_ReadHeaders and JPEG_Decoder_ReadImage, which record the reason
// in the decoder record (JPEG_Refusal, jpeg.h).
int JPEG_DecompressImage(const unsigned char* data, unsigned int length, unsigned short* output, int outputWidth,
                         int outputHeight);

// Header walk: up to and including the first SOS. Clears the record,
// records the stream's bounds, leaves *dataBase on the entropy-coded data. 0 (with
// the reason in decoder->refusal) when the walk reaches dataEnd, a segment is
// damaged, or the stream is of a kind that the decoder does not decode.
int JPEG_Decoder_ReadHeaders(JPEG_Decoder* decoder, const uint8_t** dataBase, const uint8_t* dataEnd);
// Segment readers: the position is on the segment's length field.
int JPEG_FrameHeader_Read(JPEG_FrameHeader* frame, const uint8_t** dataBase, const uint8_t* dataEnd,
                          JPEG_Marker marker);
int JPEG_ScanHeader_Read(JPEG_ScanHeader* scan, const uint8_t** dataBase, const uint8_t* dataEnd);
// The position is on a table body's 16 count bytes.
int JPEG_HuffmanTable_Skip(const uint8_t** dataBase, const uint8_t* dataEnd);
int JPEG_HuffmanTable_Read(JPEG_HuffmanTable* huffmanTable, const uint8_t** dataBase, const uint8_t* dataEnd);
// 1 when the buffer can begin a JPEG stream. Reads at most two bytes.
int JPEG_Match(const uint8_t* data, int length);

// Inverse transform of one dequantised block into half-scale samples.
void JPEG_IDCT(int32_t* zz, int8_t* chunk, int chunkStride);

// Checks a walked stream against what JPEG_Decoder_ReadImage decodes, with the
// same refusals before its first MCU, without decoding anything; and bounds what
// its data (from dataBase to streamEnd) can hold. Every block takes two bits at
// least: a DC code and one AC code (an end of block or a run to coefficient 63),
// each at least one bit long; and the driver draws no MCU whose bits it has not
// read. So a picture whose data is shorter than bound->leastBytes does not
// decode, and its MCU rows beyond reachableHeight stay undrawn: a caller can size
// its bitmap by the data it has rather than by what the header says.
int JPEG_Decoder_CheckImage(JPEG_Decoder* decoder, const uint8_t* dataBase, JPEG_DataBound* bound);

// Image driver: decodes the first scan of a walked stream into out. MCUs
// that overhang the bitmap are drawn clipped to it; decoding stops at the first MCU
// row that lies wholly below the bitmap. *dataBase ends two bytes past the
// entropy-coded data (at most streamEnd). 0 when the stream cannot be decoded,
// with the reason in decoder->refusal (the driver writes nothing else there).
int JPEG_Decoder_ReadImage(JPEG_Decoder* decoder, const uint8_t** dataBase, uint16_t* out, int outWidth, int outHeight);

// ---------------------------------------------------------------------------
// Private stages of the decoder module. They are declared here only so that the
// unit tests can drive them one at a time; nothing else in the system calls them.

// Bit-reader state of the entropy-coded data. The reader never steps over a
// marker: at one (or at the stream's end) it stays put and feeds zero bytes, which
// it counts, so that the driver can tell a stream that ran out (zero bits consumed:
// zeros_fed * 8 > bits_left) from one that ended where it should.
struct JPEG_BitReader {
  const uint8_t* data;  // the whole stream
  uint32_t length;      // bytes at data
  uint32_t position;    // next byte to fetch; at most length
  uint32_t bits_left;   // unconsumed bits in bits_data
  uint64_t bits_data;   // unconsumed bits are the low bits_left bits (at most 32 in
                        // the plain path, up to 63 in the wide form's driver path)
  uint32_t zeros_fed;   // zero bytes fed in place of data; they follow all data bits
};

// Decodes one block into zz (row-major, dequantised). 0 for a code that matches no
// table entry within 16 bits, a DC category above 16, or a run past position 63.
int JPEG_DecodeCoefficients(int32_t* dcLast, int32_t* zz, const int32_t* quant, const JPEG_HuffmanTable* dcTable,
                            const JPEG_HuffmanTable* acTable, JPEG_BitReader* reader, const uint8_t* toZigZag);

// The position behind the last data byte whose bits the reader has begun to
// consume: the read position less the whole data bytes still in the buffer (a 0xFF
// 0x00 pair counting as one). It depends only on the bits consumed, not on when
// the reader fetched bytes.
uint32_t JPEG_BitReader_UnreadPosition(const JPEG_BitReader* reader);

// The driver's block decode: with acFast (JPEG_HuffmanTable_BuildFastAc of
// acTable) AC codes of up to 8 bits with their magnitude bits take one look-up.
// *spread receives the rows (bits 8 to 15) and columns (bits 0 to 7) of the stored
// coefficients.
void JPEG_HuffmanTable_BuildFastAc(const JPEG_HuffmanTable* table, int16_t* fast);
int JPEG_DecodeCoefficients_Fast(int32_t* dcLast, int32_t* zz, const int32_t* quant, const JPEG_HuffmanTable* dcTable,
                                 const JPEG_HuffmanTable* acTable, const int16_t* acFast, JPEG_BitReader* reader,
                                 const uint8_t* toZigZag, uint32_t* spread);
// The driver's transform: both passes with the shortcuts that `spread` allows
// (coefficients only in those rows and columns); leaves zz all zero.
void JPEG_IDCT_Spread(int32_t* zz, uint32_t spread, int8_t* chunk, int chunkStride);

void JPEG_IDCT_Columns(int32_t* zz);
void JPEG_IDCT_Rows(const int32_t* zz, int8_t* chunk, int chunkStride);

// The clamp of JPEG_ComponentRange is computed (min and max), which gives the
// table's values for every index; a ComponentRange parameter is not needed.
void JPEG_ConvertBlock(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock, int YHorzFactor,
                       int YVertFactor, int CbHorzFactor, int CbVertFactor, int CrHorzFactor, int CrVertFactor,
                       int horzMax, int vertMax, char M211, uint16_t* out, int outStride);

// The AVX2 copy of the wide form (x86-64 hosts: PIXITONE_JPEG_AVX2 is defined
// where it is linked). JPEG_Decoder_ReadImage above picks it by itself on
// processors with AVX2 and BMI2; the tests call its stages directly, on such
// processors only.
#if defined(PIXITONE_JPEG_AVX2) && !defined(PIXITONE_JPEG_AVX2_COPY)
namespace jpeg_avx2 {
int JPEG_Decoder_ReadImage(JPEG_Decoder* decoder, const uint8_t** dataBase, uint16_t* out, int outWidth, int outHeight);
void JPEG_IDCT(int32_t* zz, int8_t* chunk, int chunkStride);
void JPEG_IDCT_Spread(int32_t* zz, uint32_t spread, int8_t* chunk, int chunkStride);
void JPEG_ConvertBlock(const int8_t* YBlock, const int8_t* CbBlock, const int8_t* CrBlock, int YHorzFactor,
                       int YVertFactor, int CbHorzFactor, int CbVertFactor, int CrHorzFactor, int CrVertFactor,
                       int horzMax, int vertMax, char M211, uint16_t* out, int outStride);
}  // namespace jpeg_avx2
#endif

#endif
