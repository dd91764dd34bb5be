// The fly-through's texture reader (uncompressed true-colour TGA).
#include "common.h"
#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("texture.tga", data, size);
  Image img;
  img.load_tga(path.c_str());
  if (img.has_pixels()) {
    FUZZ_CHECK(img.width > 0 && img.height > 0);
    FUZZ_CHECK(img.pixels.size() == size_t(img.width) * size_t(img.height) * 3);
    // At most a small multiple of the file: the pixels come from it.
    FUZZ_CHECK(img.pixels.size() <= size * 2);
  }
  return 0;
}
