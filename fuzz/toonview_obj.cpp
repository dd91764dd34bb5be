// toonview's OBJ reader, with the edge list and vertex normals it builds:
// every face and edge it keeps names vertices and faces that exist.
#include "common.h"
#include "toon_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("model.obj", data, size);
  ToonMesh m;
  if (m.load_obj(path.c_str())) {
    FUZZ_CHECK(m.vertex_count <= int32_t(m.vertices.size()));
    FUZZ_CHECK(m.face_count <= int32_t(m.faces.size()) && m.edge_count <= int32_t(m.edges.size()));
    for (int32_t f = 0; f < m.face_count; ++f) {
      if (m.faces[f].is_colour) continue;
      for (int k = 0; k < 3; ++k) FUZZ_CHECK(m.faces[f].vertex[k] >= 0 && m.faces[f].vertex[k] < m.vertex_count);
    }
    for (int32_t e = 0; e < m.edge_count; ++e) {
      const ToonEdge& ed = m.edges[e];
      FUZZ_CHECK(ed.vertex_a >= 0 && ed.vertex_a < m.vertex_count && ed.vertex_b >= 0 && ed.vertex_b < m.vertex_count);
      FUZZ_CHECK(ed.first_face >= -1 && ed.first_face < m.face_count);
      FUZZ_CHECK(ed.second_face >= -1 && ed.second_face < m.face_count);
      m.edge_is_outline(e);
    }
  }
  return 0;
}
