// The battle's mesh reader (.xm) through the mesh class the asteroid field
// makes, then the laser's ray test over every triangle it kept.
#include "common.h"
#include "mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("mesh.xm", data, size);
  CMesh mesh(path.c_str(), nullptr, 0, 0);
  FUZZ_CHECK(mesh.m_vertexCount >= 0 && mesh.m_indexCount >= 0);
  FUZZ_CHECK((mesh.m_vertices == nullptr) == (mesh.m_vertexCount == 0));
  if (mesh.m_indices) {
    FUZZ_CHECK(mesh.m_indexCount % 3 == 0);
    for (int i = 0; i < mesh.m_indexCount; ++i) FUZZ_CHECK(mesh.m_indices[i] < mesh.m_vertexCount);
    fuzz::touch(mesh.m_vertices, sizeof(D3DVERTEX) * size_t(mesh.m_vertexCount));
  }
  CVector hit;
  const CVector rays[][2] = {{Vec(0, 0, -100), Vec(0, 0, 1)}, {Vec(5, 5, 5), Vec(-1, -1, -1)}};
  for (const auto& r : rays) mesh.IntersectRay(r[0], r[1], hit);
  return 0;
}
