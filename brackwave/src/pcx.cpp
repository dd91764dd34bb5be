#include "pcx.h"

#include <cstdio>

namespace {

// Decodes `planes` planes per scan line into pixels of `stride` bytes,
// plane p into byte p. Returns false when the file ended early.
bool Decode(FILE* f, int width, int height, int planes, int stride, uint8_t* out) {
  if (std::fseek(f, 128, SEEK_SET) != 0) return false;
  for (int r = 0; r < height; ++r) {
    uint8_t* row = out + static_cast<size_t>(r) * width * stride;
    for (int p = 0; p < planes; ++p) {
      int k = 0;
      while (k < width) {
        int c = std::fgetc(f);
        if (c == EOF) return false;
        if (c < 0xC0) {
          row[static_cast<size_t>(k) * stride + p] = static_cast<uint8_t>(c);
          ++k;
          continue;
        }
        int d = std::fgetc(f);
        if (d == EOF) return false;
        int n = c & 0x3F;
        for (int i = 0; i < n && k < width; ++i, ++k) row[static_cast<size_t>(k) * stride + p] = static_cast<uint8_t>(d);
      }
    }
    if (stride == 4)
      for (int k = 0; k < width; ++k) row[static_cast<size_t>(k) * 4 + 3] = 255;
  }
  return true;
}

unsigned Le16(const uint8_t* p) { return p[0] | p[1] << 8u; }

// The header must describe what the decoder reads: maker 10, run-length
// coding, 8 bits a plane pixel, `planes` planes, the caller's size, and
// scan lines of exactly `width` bytes.
bool HeaderFits(FILE* f, int width, int height, int planes) {
  uint8_t h[128];
  if (std::fread(h, 1, sizeof h, f) != sizeof h) return false;
  if (h[0] != 10 || h[2] != 1 || h[3] != 8 || h[65] != planes) return false;
  const long w = static_cast<long>(Le16(h + 8)) - static_cast<long>(Le16(h + 4)) + 1;
  const long ht = static_cast<long>(Le16(h + 10)) - static_cast<long>(Le16(h + 6)) + 1;
  return w == width && ht == height && static_cast<long>(Le16(h + 66)) == width;
}

int Read(const char* name, int width, int height, int planes, int stride, uint8_t* out, bool* complete) {
  if (complete) *complete = false;
  FILE* f = std::fopen(name, "rb");
  if (!f) return 0;
  if (!HeaderFits(f, width, height, planes)) {
    std::fclose(f);
    return -1;
  }
  bool whole = width > 0 && height > 0 ? Decode(f, width, height, planes, stride, out) : true;
  std::fclose(f);
  if (complete) *complete = whole;
  return 1;
}

}  // namespace

int ReadPcxRgb(const char* name, int width, int height, uint8_t* out, bool* complete) {
  return Read(name, width, height, 3, 4, out, complete);
}

int ReadPcxMono(const char* name, int width, int height, uint8_t* out, bool* complete) {
  return Read(name, width, height, 1, 1, out, complete);
}
