// The fly-through's light-map reader (headerless 64 x 64 RGB).
#include "common.h"
#include "image.h"

// Writes the input to a file, loads it and checks three bytes per pixel; the buffer is touched
// even when nothing loaded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("light.raw", data, size);
  Image img;
  img.load_raw_light_map(path.c_str());
  if (img.has_pixels()) FUZZ_CHECK(img.pixels.size() == size_t(img.width) * size_t(img.height) * 3);
  fuzz::touch(img.data(), img.pixels.size());
  return 0;
}
