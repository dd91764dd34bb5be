#include "bmp_fixtures.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace bmpfix {
namespace {
void p16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void p32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
}
void pad4(std::vector<uint8_t>& v, size_t row_start) {
  while ((v.size() - row_start) % 4) v.push_back(0);
}
}  // namespace

std::vector<uint8_t> build(const Layout& s) {
  std::vector<uint8_t> ih;
  p32(ih, s.header_size);
  p32(ih, uint32_t(s.width));
  p32(ih, uint32_t(s.height));
  p16(ih, 1);
  p16(ih, s.bits);
  p32(ih, s.compression);
  p32(ih, uint32_t(s.pixels.size()));
  p32(ih, 2835);
  p32(ih, 2835);
  p32(ih, uint32_t(s.clr_used));
  p32(ih, 0);
  if (s.header_size >= 108) {
    // What image tools put in the larger headers: channel masks, the sRGB
    // colour space tag, empty end points and gamma, then (V5) intent and
    // an empty profile.
    p32(ih, 0x00FF0000);
    p32(ih, 0x0000FF00);
    p32(ih, 0x000000FF);
    p32(ih, 0xFF000000);
    p32(ih, 0x73524742);  // 'sRGB'
    while (ih.size() < 108) ih.push_back(0);
    if (s.header_size >= 124) {
      p32(ih, 4);  // LCS_GM_IMAGES
      p32(ih, 0);
      p32(ih, 0);
      p32(ih, 0);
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
  uint32_t start = uint32_t(14 + ih.size() + pal.size() + s.gap.size());
  std::vector<uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  p32(f, uint32_t(start + s.pixels.size()));
  p16(f, 0);
  p16(f, 0);
  p32(f, s.pixel_offset < 0 ? start : uint32_t(s.pixel_offset));
  if (s.truncate_header) {
    f.insert(f.end(), ih.begin(), ih.begin() + 20);
    return f;
  }
  f.insert(f.end(), ih.begin(), ih.end());
  f.insert(f.end(), pal.begin(), pal.end());
  f.insert(f.end(), s.gap.begin(), s.gap.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

std::vector<uint8_t> rows24(int w, int h, const std::function<Bgr(int, int)>& px) {
  std::vector<uint8_t> v;
  for (int y = h - 1; y >= 0; y--) {
    size_t start = v.size();
    for (int x = 0; x < w; x++) {
      Bgr c = px(x, y);
      v.push_back(c.b);
      v.push_back(c.g);
      v.push_back(c.r);
    }
    pad4(v, start);
  }
  return v;
}

std::vector<uint8_t> rows8(int w, int h, const std::function<uint8_t(int, int)>& idx) {
  std::vector<uint8_t> v;
  for (int y = h - 1; y >= 0; y--) {
    size_t start = v.size();
    for (int x = 0; x < w; x++) v.push_back(idx(x, y));
    pad4(v, start);
  }
  return v;
}

std::vector<uint8_t> rows4(int w, int h, const std::function<uint8_t(int, int)>& idx) {
  std::vector<uint8_t> v;
  for (int y = h - 1; y >= 0; y--) {
    size_t start = v.size();
    for (int x = 0; x < w; x += 2) {
      uint8_t hi = idx(x, y) & 15, lo = x + 1 < w ? (idx(x + 1, y) & 15) : 0;
      v.push_back(uint8_t(hi << 4 | lo));
    }
    pad4(v, start);
  }
  return v;
}

std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
  static std::atomic<int> seq{0};
  static const std::string dir = [] {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/bmp_tests_XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  std::string path = dir + "/" + std::to_string(getpid()) + "_" + std::to_string(seq++) + "_" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return path;
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Loaded::~Loaded() { std::free(info.addr); }

uint32_t Loaded::word(int x, int y) const {
  const uint8_t* row = reinterpret_cast<const uint8_t*>(info.addr) + size_t(y) * info.linebytes;
  int bytes = info.depth / 8;
  const uint8_t* p = row + size_t(x) * bytes;
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

void load(const std::string& path, int32_t pixfmt, Loaded& out) {
  std::memset(&out.info, 0, sizeof out.info);
  out.info.pixfmt = pixfmt;
  out.result = bmp_load(path.c_str(), &out.info);
}

}  // namespace bmpfix
