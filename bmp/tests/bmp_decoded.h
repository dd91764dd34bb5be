// What the codec gives for a BMP file, for tests that compare a program's
// textures with it.
#pragma once

#include <bmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace bmpfix {

// The picture loaded in format 4: 5:6:5 words, rows top first, 4-bit palette
// indices expanded through the codec's colour table.
inline std::vector<uint16_t> decoded(const std::string& path, int& w, int& h) {
  bmp_info b{};
  b.pixfmt = 4;
  EXPECT_EQ(bmp_load(path.c_str(), &b), 0);
  w = b.biWidth;
  h = b.biHeight;
  std::vector<uint16_t> out;
  const uint8_t* m = reinterpret_cast<const uint8_t*>(b.addr);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t* p = m + y * b.linebytes;
      if (b.biBitCount == 4)
        out.push_back(b.biClrTab[(x & 1) ? p[x / 2] & 15 : p[x / 2] >> 4]);
      else
        out.push_back(uint16_t(p[2 * x] | p[2 * x + 1] << 8));
    }
  std::free(b.addr);
  return out;
}

}  // namespace bmpfix
