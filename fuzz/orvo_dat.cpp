// The show's model reader (".dat"): a model that loads keeps its counts
// within the scenes' tables and every corner on a vertex.
#include "common.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("model.dat", data, size);
  dat_model m;
  clear_model(&m);
  if (load_model(path.c_str(), &m) && m.num_vertices > 0) {
    FUZZ_CHECK(m.num_vertices <= kMaxModelItems && m.num_faces <= kMaxModelItems);
    fuzz::touch(m.vertices, m.num_vertices * sizeof(vec3));
    fuzz::touch(m.transformed, m.num_vertices * sizeof(vec3));
    fuzz::touch(m.normals, m.num_vertices * sizeof(vec3));
    fuzz::touch(m.transformed_normals, m.num_vertices * sizeof(vec3));
    if (m.num_faces) fuzz::touch(m.faces, m.num_faces * sizeof(dat_face));
    for (uint32_t f = 0; f < m.num_faces; ++f)
      for (int k = 0; k < 3; ++k) {
        int32_t c = m.faces[f].corner[k];
        FUZZ_CHECK(c >= 0 && uint32_t(c) < m.num_vertices);
        fuzz::touch(&m.vertices[c], sizeof(vec3));
      }
  }
  free_model(&m);
  return 0;
}
