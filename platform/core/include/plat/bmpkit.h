// BMP files made byte by byte, for tests and fuzz harnesses: every field
// of the headers can be set, a bad one too. No other dependency, so that a
// harness can link it without the rest of the test kit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace plat::testkit {

struct Bgr {
  uint8_t b, g, r;
};

struct BmpLayout {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  int32_t clr_used = 0;              // the header's palette count field
  uint32_t header_size = 40;         // 40, 108 (V4), 124 (V5), or a bad one
  std::vector<Bgr> palette;          // entries written after the header
  std::vector<uint8_t> gap;          // bytes between palette and rows
  int64_t pixel_offset = -1;         // -1: where the rows really start
  std::vector<uint8_t> pixels;       // raw row bytes, bottom row first
  bool truncate_header = false;      // stop inside the information header
  bool size_image = true;            // the image size field: the rows' size, or 0
  uint32_t pels_per_metre = 2835;    // both resolution fields
};

// The whole file.
std::vector<uint8_t> bmp_file(const BmpLayout& s);

// Raw rows of a picture given top row first, padded to 4 bytes, bottom row
// first as the file stores them.
std::vector<uint8_t> bmp_rows24(int w, int h, const std::function<Bgr(int x, int y)>& px);
std::vector<uint8_t> bmp_rows8(int w, int h, const std::function<uint8_t(int x, int y)>& idx);
std::vector<uint8_t> bmp_rows4(int w, int h, const std::function<uint8_t(int x, int y)>& idx);

}  // namespace plat::testkit
