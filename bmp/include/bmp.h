// BMP picture codec: reads uncompressed 4-, 8- and 24-bit Windows BMP files
// into a board pixel format (with a 4x4 ordered dither for 8- and 24-bit
// pictures, palette indices kept for 4-bit ones) and writes a picture back
// as a 24-bit BMP file.
//
// Two builds of one source: library `bmp` stops the program with an
// assertion report when a caller breaks a precondition; `bmp_noassert`
// checks none of them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Board pixel format codes (bits 0-3 of bmp_info.pixfmt).
enum {
  BMP_FMT_332 = 1,    // 8-bit 3:3:2
  BMP_FMT_8 = 2,      // one 8-bit channel (red, blue with BMP_BGR)
  BMP_FMT_565 = 4,    // 16-bit 5:6:5
  BMP_FMT_4444 = 5,   // 16-bit 4:4:4:4
  BMP_FMT_1555 = 6,   // 16-bit 1:5:5:5
  BMP_FMT_INDEX4 = 8, // 4-bit palette indices
  BMP_FMT_8888 = 12,  // 32-bit 8:8:8:8
  BMP_BGR = 16,       // red and blue exchanged
  BMP_ALFA = 32       // alpha of 4-bit palette colours taken from the palette
};

// Result codes (negative error numbers).
enum {
  BMP_OK = 0,
  BMP_ERR_NOMEM = -2,      // pixel memory cannot be allocated
  BMP_ERR_FORMAT = -100,   // format code not converted for this picture
  BMP_ERR_ROWBUF = -200,   // row buffer cannot be allocated
  BMP_ERR_WRITE = -201,    // file cannot be created or written
  BMP_ERR_READ = -202      // file cannot be opened, is short or not accepted
};

typedef struct bmp_info {
  int32_t pixfmt;        // in: format code | BMP_BGR | BMP_ALFA
  uint32_t* addr;        // out: pixel memory (malloc), top row first
  uint32_t size;         // out: bytes of pixel memory, linebytes * biHeight
  uint16_t biWidth;      // out: width in pixels
  uint16_t biHeight;     // out: height in pixels
  uint16_t linebytes;    // out: bytes from one row to the next, multiple of 4
  uint8_t biBitCount;    // out: bits per pixel of the file (4, 8 or 24)
  uint8_t depth;         // out: bits per pixel of the requested format
  uint16_t biClrTab[16]; // out, 4-bit files: palette colours 0-15 in the format
} bmp_info;

// Reads `fname` into `bmp`, whose pixfmt is set and other fields zero.
// Returns 0 or a negative error number. The pixel memory belongs to the
// caller (release it with free), also after a failure that left it allocated.
int32_t bmp_load(const char* fname, bmp_info* bmp);

// Writes the converted picture in `bmp` (rows linebytes apart) to `fname`
// as a 24-bit BMP file. Returns 0 or a negative error number; on failure any
// earlier file of that name is left as it was.
int32_t bmp_store(bmp_info* bmp, const char* fname);

#ifdef __cplusplus
}
#endif
