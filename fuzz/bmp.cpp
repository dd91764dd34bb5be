// bmp_load as Tarsk, flexil and orvo call it: 5:6:5 asked for, so a 24- or
// 8-bit file takes the dithered conversion and a 4-bit file comes back as
// palette indices with its colour table; every byte of the result is read.
#include <cstdlib>
#include <cstring>

#include "bmp.h"
#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::put("picture.bmp", nullptr, 0);
  fuzz::put("picture.bmp", data, size);
  bmp_info info;
  std::memset(&info, 0, sizeof info);
  info.pixfmt = BMP_FMT_565;
  int32_t r = bmp_load(path.c_str(), &info);
  if (r == 0) {
    FUZZ_CHECK(info.addr != nullptr);
    FUZZ_CHECK(info.linebytes % 4 == 0);
    FUZZ_CHECK(info.size == uint32_t(info.linebytes) * info.biHeight);
    // What the programs read: rows linebytes apart, and for a 4-bit file the
    // colour table its indices go through.
    fuzz::touch(info.addr, info.size);
    if (info.biBitCount == 4) {
      const auto* px = reinterpret_cast<const uint8_t*>(info.addr);
      for (uint32_t y = 0; y < info.biHeight; ++y)
        for (uint32_t x = 0; x < info.biWidth; ++x) {
          uint8_t b = px[size_t(y) * info.linebytes + x / 2];
          fuzz::touch(&info.biClrTab[(x & 1) ? (b & 15) : (b >> 4)], 2);
        }
    } else {
      FUZZ_CHECK(uint32_t(info.biWidth) * 2 <= info.linebytes);
    }
  }
  std::free(info.addr);
  return 0;
}
