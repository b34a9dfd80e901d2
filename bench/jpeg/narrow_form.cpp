// The decoder's narrow form (plain 32-bit integers, byte-wise refills: the form the
// console's build takes) compiled into the benchmark beside the wide form, its
// names prefixed with narrow_, so that one program can time both.
#include <string.h>

#include "jpeg_decoder.h"

#define PIXITONE_JPEG_NARROW 1
#define JPEG_ToZigZag narrow_JPEG_ToZigZag
#define JPEG_AANScaleFactor narrow_JPEG_AANScaleFactor
#define JPEG_ComponentRange narrow_JPEG_ComponentRange
#define JPEG_DecompressImage narrow_JPEG_DecompressImage
#define JPEG_Decoder_ReadHeaders narrow_JPEG_Decoder_ReadHeaders
#define JPEG_Decoder_ReadImage narrow_JPEG_Decoder_ReadImage
#define JPEG_Decoder_CheckImage narrow_JPEG_Decoder_CheckImage
#define JPEG_FrameHeader_Read narrow_JPEG_FrameHeader_Read
#define JPEG_ScanHeader_Read narrow_JPEG_ScanHeader_Read
#define JPEG_HuffmanTable_Skip narrow_JPEG_HuffmanTable_Skip
#define JPEG_HuffmanTable_Read narrow_JPEG_HuffmanTable_Read
#define JPEG_HuffmanTable_BuildFastAc narrow_JPEG_HuffmanTable_BuildFastAc
#define JPEG_Match narrow_JPEG_Match
#define JPEG_BitReader_UnreadPosition narrow_JPEG_BitReader_UnreadPosition
#define JPEG_DecodeCoefficients narrow_JPEG_DecodeCoefficients
#define JPEG_DecodeCoefficients_Fast narrow_JPEG_DecodeCoefficients_Fast
#define JPEG_IDCT narrow_JPEG_IDCT
#define JPEG_IDCT_Spread narrow_JPEG_IDCT_Spread
#define JPEG_IDCT_Columns narrow_JPEG_IDCT_Columns
#define JPEG_IDCT_Rows narrow_JPEG_IDCT_Rows
#define JPEG_ConvertBlock narrow_JPEG_ConvertBlock
#include "jpeg_decoder.cpp"
