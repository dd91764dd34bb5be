// 4-bit pictures become 16-bit pixels through their colour table before
// they are uploaded as textures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "../src/picture.h"

namespace {

TEST(Picture, FourBitIndicesExpandThroughTheColourTable) {
  for (int w : {1, 2, 3, 5, 8}) {
    const int h = 3;
    bmp_info b;
    std::memset(&b, 0, sizeof b);
    b.pixfmt = 4;
    b.biWidth = uint16_t(w);
    b.biHeight = h;
    b.biBitCount = 4;
    b.depth = 16;
    // Two pixels share a byte and rows are padded to four bytes, so width 5 needs 3 bytes and
    // takes 4.
    b.linebytes = uint16_t(((w + 1) / 2 + 3) & ~3);
    b.size = b.linebytes * h;
    // Entry 3 is 0x3003; with its bytes swapped it would read 0x0330, so a wrong byte order shows
    // up.
    for (int i = 0; i < 16; i++) b.biClrTab[i] = uint16_t(0x1000 * i + i);
    uint8_t* m = static_cast<uint8_t*>(std::calloc(b.size, 1));
    auto index = [](int x, int y) { return (x * 3 + y * 5) & 15; };
    // Even x fills the high nibble, odd x the low one; OR-ing relies on the zeroed buffer.
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) m[y * b.linebytes + x / 2] |= uint8_t(index(x, y) << ((x & 1) ? 0 : 4));
    b.addr = reinterpret_cast<uint32_t*>(m);
    ASSERT_TRUE(expand_index_picture(&b));
    // Width 3 gives 6 bytes of pixels, padded to 8.
    EXPECT_EQ(b.linebytes, (w * 2 + 3) & ~3) << w;
    EXPECT_EQ(b.size, uint32_t(b.linebytes) * h);
    EXPECT_EQ(b.biWidth, w);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.addr);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint16_t v = uint16_t(p[y * b.linebytes + 2 * x] | p[y * b.linebytes + 2 * x + 1] << 8);
        EXPECT_EQ(v, b.biClrTab[index(x, y)]) << w << " wide at " << x << "," << y;
      }
    // Frees through b.addr, not m, as the expansion may have put another buffer there.
    std::free(b.addr);
  }
}

TEST(Picture, OtherDepthsAreLeftAlone) {
  bmp_info b;
  std::memset(&b, 0, sizeof b);
  b.biBitCount = 24;
  b.linebytes = 8;
  uint32_t word = 0x12345678;
  // The pixels live on the stack, so this depth must neither free nor replace them.
  b.addr = &word;
  ASSERT_TRUE(expand_index_picture(&b));
  EXPECT_EQ(b.addr, &word);
  EXPECT_EQ(b.linebytes, 8);
}

}  // namespace
