// The fly-through's level reader (.m3d), then one bob step and the three
// drawing passes of the drawn block, against the recording OpenGL.
#include "common.h"
#include "fake_gl.h"
#include "level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("level.m3d", data, size);
  fakegl::reset();
  auto level = std::make_unique<Level>();
  level->load(path.c_str());
  for (int r = 0; r < Level::kGrid; ++r)
    for (int c = 0; c < Level::kGrid; ++c) {
      const GridCell& cell = level->cell(r, c);
      for (const Face& f : cell.faces)
        for (int k = 0; k < 3; ++k) FUZZ_CHECK(f.vertex[k] >= 0 && f.vertex[k] < cell.vertex_count());
    }
  level->animate();
  level->draw();
  fakegl::reset();
  return 0;
}
