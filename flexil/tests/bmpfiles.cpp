/*
 * Builds small BMP files from callbacks that give a colour or palette index for each pixel. Each
 * writer fills a layout, has the test kit encode the rows at its depth and saves the finished
 * bytes, returning false if that fails.
 */
#include "bmpfiles.h"

#include <plat/testkit.h>

#include <cstdio>
#include <vector>

namespace bmpfiles {

using plat::testkit::Bgr;
using plat::testkit::BmpLayout;

// Takes the lowest byte first, so 0xFF0000 becomes Bgr{0, 0, 255}.
static Bgr bgr(uint32_t c) { return Bgr{uint8_t(c & 255), uint8_t((c >> 8) & 255), uint8_t((c >> 16) & 255)}; }

static bool save(const std::string& path, const std::vector<uint8_t>& v) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(v.data(), 1, v.size(), f) == v.size();
  // fclose stands first so that it runs even after a short write; buffered bytes may also fail
  // only here.
  return std::fclose(f) == 0 && ok;
}

static BmpLayout layout(int w, int h, int bits, int ncolours, const std::function<uint32_t(int)>& pal) {
  BmpLayout s;
  s.width = w;
  s.height = h;
  s.bits = uint16_t(bits);
  s.clr_used = ncolours;
  // With ncolours 0 pal is never called, which lets write24 pass nullptr.
  for (int i = 0; i < ncolours; ++i) s.palette.push_back(bgr(pal(i)));
  return s;
}

bool write24(const std::string& path, int w, int h, const Colour& c) {
  BmpLayout s = layout(w, h, 24, 0, nullptr);
  s.pixels = plat::testkit::bmp_rows24(w, h, [&](int x, int y) { return bgr(c(x, y)); });
  return save(path, plat::testkit::bmp_file(s));
}

bool write8(const std::string& path, int w, int h, const std::function<uint32_t(int)>& pal,
            const std::function<int(int, int)>& idx) {
  BmpLayout s = layout(w, h, 8, 256, pal);
  s.pixels = plat::testkit::bmp_rows8(w, h, [&](int x, int y) { return uint8_t(idx(x, y)); });
  return save(path, plat::testkit::bmp_file(s));
}

bool write4(const std::string& path, int w, int h, const std::function<uint32_t(int)>& pal,
            const std::function<int(int, int)>& idx) {
  BmpLayout s = layout(w, h, 4, 16, pal);
  s.pixels = plat::testkit::bmp_rows4(w, h, [&](int x, int y) { return uint8_t(idx(x, y)); });
  return save(path, plat::testkit::bmp_file(s));
}

}  // namespace bmpfiles
