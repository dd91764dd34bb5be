// bmp_load (the build without precondition checks) into every format code
// it knows, with and without exchanged red and blue and palette alpha: the
// first byte picks the code, the rest is the file.
#include <cstdlib>
#include <cstring>

#include "bmp.h"
#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int32_t codes[] = {BMP_FMT_332, BMP_FMT_8,      BMP_FMT_565, BMP_FMT_4444,
                                  BMP_FMT_1555, BMP_FMT_INDEX4, BMP_FMT_8888, 0, 3, 7, 15};
  const int32_t code = codes[(data[0] & 15) % (sizeof codes / sizeof codes[0])] |
                       ((data[0] & 16) ? BMP_BGR : 0) | ((data[0] & 32) ? BMP_ALFA : 0);
  static const std::string path = fuzz::put("picture.bmp", nullptr, 0);
  fuzz::put("picture.bmp", data + 1, size - 1);
  bmp_info info;
  std::memset(&info, 0, sizeof info);
  info.pixfmt = code;
  if (bmp_load(path.c_str(), &info) == 0) {
    FUZZ_CHECK(info.addr != nullptr);
    FUZZ_CHECK(info.size == uint32_t(info.linebytes) * info.biHeight);
    fuzz::touch(info.addr, info.size);
    // A picture that loaded writes back out as the program's capture would.
    std::string out = fuzz::dir() + "/out.bmp";
    if ((code & 15) != BMP_FMT_INDEX4) bmp_store(&info, out.c_str());
  }
  std::free(info.addr);
  return 0;
}
