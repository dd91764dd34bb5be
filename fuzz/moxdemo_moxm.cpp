// The fly-through's model reader (.moxm), then the model drawn as the
// scene draws its translucent instance, against the recording OpenGL.
#include "common.h"
#include "fake_gl.h"
#include "model.h"
#include "scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("model.moxm", data, size);
  fakegl::reset();
  Model m;
  m.load(path.c_str());
  for (const Face& f : m.faces)
    for (int k = 0; k < 3; ++k) FUZZ_CHECK(f.vertex[k] >= 0 && f.vertex[k] < m.vertex_count());
  ModelInstance instance;
  instance.model = &m;
  instance.draw();
  fakegl::reset();
  return 0;
}
