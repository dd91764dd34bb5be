// Velmora's texture reader (TGA into RGBA) as the arena loads a slot.
#include "arena.h"
#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("TEXTURE.TGA", data, size);
  if (load_tga_texture(0, path.c_str())) {
    const ArenaTexture& t = arena_textures[0];
    FUZZ_CHECK(t.width >= 0 && t.height >= 0);
    FUZZ_CHECK(t.pixels.size() == size_t(t.width) * size_t(t.height) * 4);
    // RGBA from at least one byte a pixel of the file.
    FUZZ_CHECK(size_t(t.width) * size_t(t.height) <= size);
  }
  free_arena_textures();
  return 0;
}
