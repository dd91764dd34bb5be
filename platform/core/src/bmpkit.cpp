/*
 * Builds BMP files in memory, whole or deliberately malformed, byte by byte in little-endian
 * order. The row builders turn a per-pixel callback into bottom-up rows padded to four bytes, the
 * form in which a layout holds its pixels. bmp_file puts the headers, palette and gap in front of
 * those pixels. Layout fields are written as given, not checked against each other, so a header
 * can contradict its data.
 */
#include <plat/bmpkit.h>

namespace plat::testkit {

namespace {
void bmp16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void bmp32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
}
// Counts from row_start, not from the start of the vector, so earlier contents do not shift the
// padding. A 24-bit row of 3 pixels is 9 bytes and gets 3 zeros; one of 4 pixels gets none.
void bmp_pad4(std::vector<uint8_t>& v, size_t row_start) {
  while ((v.size() - row_start) % 4) v.push_back(0);
}
}  // namespace

std::vector<uint8_t> bmp_file(const BmpLayout& s) {
  std::vector<uint8_t> ih;
  bmp32(ih, s.header_size);
  bmp32(ih, uint32_t(s.width));
  bmp32(ih, uint32_t(s.height));
  bmp16(ih, 1);
  bmp16(ih, s.bits);
  bmp32(ih, s.compression);
  bmp32(ih, s.size_image ? uint32_t(s.pixels.size()) : 0);
  bmp32(ih, s.pels_per_metre);
  bmp32(ih, s.pels_per_metre);
  bmp32(ih, uint32_t(s.clr_used));
  bmp32(ih, 0);
  if (s.header_size >= 108) {
    // What image tools put in the larger headers: channel masks, the sRGB
    // colour space tag, empty end points and gamma, then (V5) intent and
    // an empty profile.
    bmp32(ih, 0x00FF0000);
    bmp32(ih, 0x0000FF00);
    bmp32(ih, 0x000000FF);
    bmp32(ih, 0xFF000000);
    bmp32(ih, 0x73524742);  // 'sRGB'
    while (ih.size() < 108) ih.push_back(0);
    if (s.header_size >= 124) {
      bmp32(ih, 4);  // LCS_GM_IMAGES
      bmp32(ih, 0);
      bmp32(ih, 0);
      bmp32(ih, 0);
    }
  }
  while (ih.size() < s.header_size && ih.size() < 4096) ih.push_back(0);
  if (s.header_size < 40) ih.resize(40);  // a bad header still fills 40 bytes
  std::vector<uint8_t> pal;
  for (const Bgr& c : s.palette) {
    pal.push_back(c.b);
    pal.push_back(c.g);
    pal.push_back(c.r);
    pal.push_back(0);
  }
  // The pixels' true position: with a 40-byte header, 256 colours and no gap, 14 + 40 + 1024 =
  // 1078.
  uint32_t start = uint32_t(14 + ih.size() + pal.size() + s.gap.size());
  std::vector<uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  bmp32(f, uint32_t(start + s.pixels.size()));
  bmp16(f, 0);
  bmp16(f, 0);
  // A negative pixel_offset asks for the true position; any other value goes in unchanged.
  bmp32(f, s.pixel_offset < 0 ? start : uint32_t(s.pixel_offset));
  if (s.truncate_header) {
    // Leaves 14 + 20 = 34 bytes. The header was filled to at least 40 above, so the range is
    // valid.
    f.insert(f.end(), ih.begin(), ih.begin() + 20);
    return f;
  }
  f.insert(f.end(), ih.begin(), ih.end());
  f.insert(f.end(), pal.begin(), pal.end());
  f.insert(f.end(), s.gap.begin(), s.gap.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

std::vector<uint8_t> bmp_rows24(int w, int h, const std::function<Bgr(int, int)>& px) {
  std::vector<uint8_t> v;
  for (int y = h - 1; y >= 0; y--) {
    size_t start = v.size();
    for (int x = 0; x < w; x++) {
      Bgr c = px(x, y);
      v.push_back(c.b);
      v.push_back(c.g);
      v.push_back(c.r);
    }
    bmp_pad4(v, start);
  }
  return v;
}

std::vector<uint8_t> bmp_rows8(int w, int h, const std::function<uint8_t(int, int)>& idx) {
  std::vector<uint8_t> v;
  for (int y = h - 1; y >= 0; y--) {
    size_t start = v.size();
    for (int x = 0; x < w; x++) v.push_back(idx(x, y));
    bmp_pad4(v, start);
  }
  return v;
}

std::vector<uint8_t> bmp_rows4(int w, int h, const std::function<uint8_t(int, int)>& idx) {
  std::vector<uint8_t> v;
  for (int y = h - 1; y >= 0; y--) {
    size_t start = v.size();
    for (int x = 0; x < w; x += 2) {
      // The left pixel takes the high half of the byte. With an odd width the last low half is 0
      // and idx is not asked for a column past the edge.
      uint8_t hi = idx(x, y) & 15, lo = x + 1 < w ? (idx(x + 1, y) & 15) : 0;
      v.push_back(uint8_t(hi << 4 | lo));
    }
    bmp_pad4(v, start);
  }
  return v;
}

}  // namespace plat::testkit
