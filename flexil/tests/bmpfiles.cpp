#include "bmpfiles.h"

#include <cstdio>
#include <vector>

namespace bmpfiles {

static void u16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 255);
  v.push_back((x >> 8) & 255);
}
static void u32(std::vector<uint8_t>& v, uint32_t x) {
  u16(v, x & 0xFFFF);
  u16(v, x >> 16);
}

static bool write(const std::string& path, int w, int h, int bits, int ncolours,
                  const std::function<uint32_t(int)>& pal, const std::function<void(std::vector<uint8_t>&, int)>& row,
                  int rowbytes) {
  int stride = (rowbytes + 3) & ~3;
  std::vector<uint8_t> v;
  uint32_t off = 14 + 40 + 4 * ncolours;
  v.push_back('B');
  v.push_back('M');
  u32(v, off + stride * h);
  u32(v, 0);
  u32(v, off);
  u32(v, 40);
  u32(v, w);
  u32(v, h);
  u16(v, 1);
  u16(v, bits);
  u32(v, 0);
  u32(v, stride * h);
  u32(v, 2835);
  u32(v, 2835);
  u32(v, ncolours);
  u32(v, 0);
  for (int i = 0; i < ncolours; ++i) {
    uint32_t c = pal(i);
    v.push_back(c & 255);
    v.push_back((c >> 8) & 255);
    v.push_back((c >> 16) & 255);
    v.push_back(0);
  }
  for (int y = h - 1; y >= 0; --y) {
    size_t start = v.size();
    row(v, y);
    while (v.size() - start < static_cast<size_t>(stride)) v.push_back(0);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(v.data(), 1, v.size(), f) == v.size();
  return std::fclose(f) == 0 && ok;
}

bool write24(const std::string& path, int w, int h, const Colour& c) {
  return write(path, w, h, 24, 0, nullptr,
               [&](std::vector<uint8_t>& v, int y) {
                 for (int x = 0; x < w; ++x) {
                   uint32_t col = c(x, y);
                   v.push_back(col & 255);
                   v.push_back((col >> 8) & 255);
                   v.push_back((col >> 16) & 255);
                 }
               },
               3 * w);
}

bool write8(const std::string& path, int w, int h, const std::function<uint32_t(int)>& pal,
            const std::function<int(int, int)>& idx) {
  return write(path, w, h, 8, 256, pal,
               [&](std::vector<uint8_t>& v, int y) {
                 for (int x = 0; x < w; ++x) v.push_back(static_cast<uint8_t>(idx(x, y)));
               },
               w);
}

bool write4(const std::string& path, int w, int h, const std::function<uint32_t(int)>& pal,
            const std::function<int(int, int)>& idx) {
  return write(path, w, h, 4, 16, pal,
               [&](std::vector<uint8_t>& v, int y) {
                 for (int x = 0; x < w; x += 2) {
                   int a = idx(x, y) & 15;
                   int b = x + 1 < w ? idx(x + 1, y) & 15 : 0;
                   v.push_back(static_cast<uint8_t>(a << 4 | b));
                 }
               },
               (w + 1) / 2);
}

}  // namespace bmpfiles
