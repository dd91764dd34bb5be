/*
 * Exercises the GDI layer by drawing into plain memory buffers and checking exact pixel values.
 * Two tiny bitmaps are built as BMP files in memory and registered as resources during static
 * initialisation, so that the tests can load them by name through LoadImageA. The drawing tests
 * wrap a local buffer in a surface DC, draw text or blit a bitmap into it, then read the buffer
 * back. Two of them also compare the live object count before and after, which makes a leaked DC,
 * font or bitmap a failure.
 */
#include <windows.h>

#include <plat/gdi.h>
#include <plat/resources.h>
#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A BMP file in memory: w x h, bpp 24 or 8, bottom-up, with `pixel(x, y)`
// (y from the top) giving BGR bytes or an index.
std::vector<uint8_t> make_bmp(int w, int h, int bpp, const std::vector<uint8_t>& top_down_pixels,
                              const std::vector<RGBQUAD>& colors = {}) {
  plat::testkit::BmpLayout s;
  s.width = w;
  s.height = h;
  s.bits = static_cast<uint16_t>(bpp);
  s.clr_used = static_cast<int32_t>(colors.size());
  s.size_image = false;
  s.pels_per_metre = 0;
  // RGBQUAD and the palette entries both run blue, green, red, so the channels keep their order.
  for (const RGBQUAD& c : colors) s.palette.push_back({c.rgbBlue, c.rgbGreen, c.rgbRed});
  const std::vector<uint8_t>& td = top_down_pixels;
  if (bpp == 24)
    s.pixels = plat::testkit::bmp_rows24(w, h, [&](int x, int y) {
      // Three bytes per pixel, rows packed without padding: for w = 2, pixel (1, 1) starts at (1 *
      // 2 + 1) * 3 = 9, the white one in g_bmp24.
      size_t at = (static_cast<size_t>(y) * w + x) * 3;
      return plat::testkit::Bgr{td[at], td[at + 1], td[at + 2]};
    });
  else
    s.pixels = plat::testkit::bmp_rows8(w, h, [&](int x, int y) { return td[static_cast<size_t>(y) * w + x]; });
  return plat::testkit::bmp_file(s);
}

// Both vectors must stay above PLAT_RESOURCES: dynamic initialisation within a file runs in order
// of definition, and the registration reads their data pointers and sizes.
std::vector<uint8_t> g_bmp24 = make_bmp(2, 2, 24, {0, 0, 255, 0, 255, 0,  // top row: red, green
                                                   255, 0, 0, 255, 255, 255});  // bottom: blue, white
// Entry 1 is red 200; entry 2 is blue 10, green 20, red 30. The channels of entry 2 all differ, so
// a swapped order would show.
std::vector<uint8_t> g_bmp8 = make_bmp(2, 1, 8, {1, 2}, {{0, 0, 0, 0}, {0, 0, 200, 0}, {10, 20, 30, 0}});

PLAT_RESOURCES {
  plat::res::add(RT_BITMAP, "TESTBMP", g_bmp24.data(), g_bmp24.size());
  plat::res::add(RT_BITMAP, "TESTPAL", g_bmp8.data(), g_bmp8.size());
}

TEST(GdiText, TimesNewRoman24HasTheMeasuredSampleExtent) {
  int base = gdi::test::live_objects();
  HFONT f = CreateFontA(24, 0, 0, 0, 400, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Times New Roman");
  ASSERT_NE(f, nullptr);
  // 200 pixels of 2 bytes give the pitch of 400 passed below.
  std::vector<uint16_t> px(200 * 30, 0);
  HDC dc = gdi::create_surface_dc(px.data(), 200, 30, 400, gdi::Layout::RGB565);
  SelectObject(dc, f);
  SIZE sz{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "000.00 fps                   ", 29, &sz));
  EXPECT_EQ(sz.cx, 186);
  EXPECT_EQ(sz.cy, 24);
  // Yellow text on black, the rest of the overlay black.
  SetTextColor(dc, RGB(255, 255, 0));
  SetBkColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, OPAQUE);
  // A filler that is neither text nor background colour, so a pixel the call fails to paint is
  // counted in `other`.
  std::fill(px.begin(), px.end(), 0x1234);
  RECT rc{0, 0, 186, 24};
  // ETO_OPAQUE fills the whole rectangle with the background colour, including the part the
  // shorter string does not reach.
  ASSERT_TRUE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rc, "50.00 fps   ", 12, nullptr));
  int yellow = 0, black = 0, other = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 186; ++x) {
      uint16_t v = px[static_cast<size_t>(y) * 200 + x];
      // Yellow in 5:6:5 is full red and green: 0xF800 | 0x07E0 = 0xFFE0. Blended edge shades would
      // land in `other`.
      if (v == 0xFFE0) ++yellow;
      else if (v == 0) ++black;
      else ++other;
    }
  EXPECT_GT(yellow, 40);
  EXPECT_GT(black, 3000);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(px[static_cast<size_t>(24) * 200], 0x1234);  // below the rectangle: untouched
  // The font is still selected here, so the DC goes first; GDI does not delete a font that a DC
  // holds.
  gdi::delete_surface_dc(dc);
  DeleteObject(f);
  EXPECT_EQ(gdi::test::live_objects(), base);
}

TEST(GdiBitmap, ResourceBitmapBlitsTopDownIntoEachLayout) {
  int base = gdi::test::live_objects();
  // The lower-case name also checks that lookup ignores case.
  HBITMAP bm = static_cast<HBITMAP>(LoadImageA(plat::res::module(), "testbmp", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bm, nullptr);
  BITMAP info{};
  ASSERT_EQ(GetObjectA(bm, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 2);
  EXPECT_EQ(info.bmBitsPixel, 24);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bm);
  ASSERT_NE(old, nullptr);
  struct Case { gdi::Layout layout; int bytes; uint32_t red, green, blue, white; };
  for (Case c : {Case{gdi::Layout::RGB565, 2, 0xF800, 0x07E0, 0x001F, 0xFFFF},
                 Case{gdi::Layout::XRGB8888, 4, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF}}) {
    // Two rows of 12 bytes use 24 of the 32 bytes in either layout.
    std::vector<uint8_t> px(2 * 2 * 4 + 16, 0);  // pitch padded to 12 bytes
    HDC dc = gdi::create_surface_dc(px.data(), 2, 2, 12, c.layout);
    ASSERT_TRUE(BitBlt(dc, 0, 0, 2, 2, mem, 0, 0, SRCCOPY));
    auto at = [&](int x, int y) {
      uint32_t v = 0;
      // Assembles the pixel low byte first. For XRGB8888 all four bytes count, so the unused top
      // byte must be 0 as well.
      for (int i = 0; i < c.bytes; ++i) v |= static_cast<uint32_t>(px[static_cast<size_t>(y) * 12 + x * c.bytes + i]) << (8 * i);
      return v;
    };
    EXPECT_EQ(at(0, 0), c.red);
    EXPECT_EQ(at(1, 0), c.green);
    EXPECT_EQ(at(0, 1), c.blue);
    EXPECT_EQ(at(1, 1), c.white);
    gdi::delete_surface_dc(dc);
  }
  // Putting the old bitmap back releases `bm`, which could not be deleted while selected.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bm);
  EXPECT_EQ(gdi::test::live_objects(), base);
}

TEST(GdiBitmap, EightBitBitmapIntoPalettedSurfaceKeepsColours) {
  HBITMAP bm = static_cast<HBITMAP>(LoadImageA(plat::res::module(), "TESTPAL", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bm, nullptr);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bm);
  RGBQUAD tab[256];
  // 256 entries are requested, but the bitmap carries only three colours.
  ASSERT_EQ(GetDIBColorTable(mem, 0, 256, tab), 3u);
  PALETTEENTRY pal[3];
  // PALETTEENTRY starts with red where RGBQUAD starts with blue, hence the copy by field.
  for (int i = 0; i < 3; ++i) pal[i] = {tab[i].rgbRed, tab[i].rgbGreen, tab[i].rgbBlue, 0};
  uint8_t px[4] = {9, 9, 9, 9};
  // Source and target share the same three distinct colours, so indices 1 and 2 must arrive
  // unchanged; px[2] is row padding and keeps its 9.
  HDC dc = gdi::create_surface_dc(px, 2, 1, 4, gdi::Layout::PAL8, pal, 3);
  ASSERT_TRUE(BitBlt(dc, 0, 0, 2, 1, mem, 0, 0, SRCCOPY));
  EXPECT_EQ(px[0], 1);
  EXPECT_EQ(px[1], 2);
  EXPECT_EQ(px[2], 9);
  gdi::delete_surface_dc(dc);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bm);
}

TEST(GdiBitmap, RefusesMissingAndBrokenBitmaps) {
  EXPECT_EQ(LoadImageA(nullptr, "no-such-file.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(LoadImageA(plat::res::module(), "NOSUCH", IMAGE_BITMAP, 0, 0, 0), nullptr);
  // After the usual 14 + 40 header bytes only 6 remain, while two padded rows of 8 need 16.
  std::vector<uint8_t> cut(g_bmp24.begin(), g_bmp24.begin() + 60);
  plat::res::add(RT_BITMAP, "CUT", cut.data(), cut.size());
  EXPECT_EQ(LoadImageA(plat::res::module(), "CUT", IMAGE_BITMAP, 0, 0, 0), nullptr);
}

}  // namespace
