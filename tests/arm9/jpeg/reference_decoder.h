// Reference decoder, see reference_decoder.cpp.
#pragma once

#include <stdint.h>

#include "jpeg.h"  // the shared records

namespace jpeg_reference {

struct JPEG_BitReader {
  const uint8_t* data;
  uint32_t length;
  uint32_t position;
  uint32_t bits_left;
  uint32_t bits_data;
  uint32_t zeros_fed;
};

extern uint64_t rowPassWraps;  // row-pass samples outside -128..127, since start
// When rangeMask is set, the conversion stores at rangeMask[pixel - rangeMaskBitmap]
// 1 for a pixel that has a sample outside the nominal -64..63, else 0.
extern const uint16_t* rangeMaskBitmap;
extern uint8_t* rangeMask;

// The stages, for the kernel tests.
int JPEG_HuffmanTable_Read(JPEG_HuffmanTable* huffmanTable, const uint8_t** dataBase, const uint8_t* dataEnd);
int JPEG_DecodeCoefficients(int32_t* dcLast, int32_t* zz, const int32_t* quant, const JPEG_HuffmanTable* dcTable,
                            const JPEG_HuffmanTable* acTable, JPEG_BitReader* reader, const uint8_t* toZigZag);
void JPEG_IDCT(int32_t* zz, int8_t* chunk, int chunkStride);

int JPEG_DecompressImage(const unsigned char* data, unsigned int length, unsigned short* output, int outputWidth,
                         int outputHeight);
int JPEG_Decoder_ReadHeaders(JPEG_Decoder* decoder, const uint8_t** dataBase, const uint8_t* dataEnd);
int JPEG_Decoder_ReadImage(JPEG_Decoder* decoder, const uint8_t** dataBase, uint16_t* out, int outWidth, int outHeight);

}  // namespace jpeg_reference
