/*
 * Replaces a 4-bit picture's pixel block with a 16-bit one, looking each index up in the picture's
 * own colour table.
 */
#include "picture.h"

#include <cstdlib>
#include <cstring>

bool expand_index_picture(bmp_info* bmp) {
  if (bmp->biBitCount != 4 || !bmp->addr) return true;
  const uint32_t w = bmp->biWidth, h = bmp->biHeight;
  // Rows are padded to a multiple of 4 bytes: 5 pixels need 10 bytes and take 12.
  const uint32_t linebytes = (w * 2u + 3u) & ~3u;
  uint8_t* out = static_cast<uint8_t*>(std::calloc(size_t(linebytes) * h, 1));
  if (!out) return false;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(bmp->addr);
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* src = in + size_t(y) * bmp->linebytes;
    uint8_t* dst = out + size_t(y) * linebytes;
    for (uint32_t x = 0; x < w; x++) {
      // The high half of each byte is the left pixel.
      const unsigned idx = (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4);
      const uint16_t c = bmp->biClrTab[idx];
      dst[2 * x] = uint8_t(c);
      dst[2 * x + 1] = uint8_t(c >> 8);
    }
  }
  // The old block is freed only once fully read, and must have come from malloc or calloc.
  std::free(bmp->addr);
  bmp->addr = reinterpret_cast<uint32_t*>(out);
  bmp->linebytes = uint16_t(linebytes);
  bmp->size = linebytes * h;
  bmp->biBitCount = 16;
  return true;
}
