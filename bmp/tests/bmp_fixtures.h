// Builds BMP files byte by byte for the codec's tests and benchmark.
#pragma once

#include <bmp.h>
#include <plat/testkit.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bmpfix {

// The file writer is the test kit's.
using Bgr = plat::testkit::Bgr;
using Layout = plat::testkit::BmpLayout;
inline std::vector<uint8_t> build(const Layout& s) { return plat::testkit::bmp_file(s); }
inline std::vector<uint8_t> rows24(int w, int h, const std::function<Bgr(int x, int y)>& px) {
  return plat::testkit::bmp_rows24(w, h, px);
}
inline std::vector<uint8_t> rows8(int w, int h, const std::function<uint8_t(int x, int y)>& idx) {
  return plat::testkit::bmp_rows8(w, h, idx);
}
inline std::vector<uint8_t> rows4(int w, int h, const std::function<uint8_t(int x, int y)>& idx) {
  return plat::testkit::bmp_rows4(w, h, idx);
}

// Writes bytes to a fresh file in the test area and returns its path.
std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_all(const std::string& path);

// Loads `path` with `pixfmt` into a fresh record.
struct Loaded {
  int32_t result = 0;
  bmp_info info{};
  Loaded() = default;
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded();
  // Pixel word at (x, y), `depth` bits wide, little-endian.
  uint32_t word(int x, int y) const;
};
void load(const std::string& path, int32_t pixfmt, Loaded& out);

}  // namespace bmpfix

namespace bmpfix {
// What bmp_load answers for a file of `bits` per pixel asked for format
// code 0..15 (flags do not change it): '0' success, 'F' -100, 'A' the
// depth-4 precondition, 'Z' the 4-bit-file precondition ("0").
inline const char* result_row(int bits) {
  switch (bits) {
    case 24: return "F00F000FAAAA0FFF";
    case 8: return "F0FF000FAAAA0FFF";
    default: return "ZZZZ000ZZZZZZZZZ";
  }
}

// A small picture of each accepted depth with the same four colours, used
// for the result-code tables: 2x2, top row red, green; bottom row blue,
// grey. The layout, for a case to change; four_colours, the file.
inline Layout four_colours_layout(int bits) {
  static const Bgr cols[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {192, 128, 64}};
  Layout s;
  s.width = 2;
  s.height = 2;
  s.bits = uint16_t(bits);
  if (bits == 24) {
    s.pixels = rows24(2, 2, [](int x, int y) { return cols[y * 2 + x]; });
  } else {
    s.palette.assign(cols, cols + 4);
    s.clr_used = 4;
    auto idx = [](int x, int y) { return uint8_t(y * 2 + x); };
    s.pixels = bits == 8 ? rows8(2, 2, idx) : rows4(2, 2, idx);
  }
  return s;
}

inline std::vector<uint8_t> four_colours(int bits) { return build(four_colours_layout(bits)); }
}  // namespace bmpfix
