// Meshes read from .xm files, models made of meshes, and the ray test the
// laser uses.
#pragma once

#include <d3d.h>

#include "list.h"
#include "world/vector.h"

// Reads an .xm mesh file: vertex count n, index count m, n vertices of eight
// floats, m 16-bit indices. A missing, short or inconsistent file (counts
// out of range, m not a multiple of 3, an index >= n) gives counts 0 and no
// arrays, with one stderr line naming the file (the first time only, when
// several models read the same file).
void LoadXmMesh(const char* name, D3DVERTEX** vertices, int* vertexCount, WORD** indices, int* indexCount);

class CMesh : public CListNode {
 public:
  CMesh(const char* name, LPDIRECT3DDEVICE2 device, D3DMATERIALHANDLE material, D3DTEXTUREHANDLE texture);
  ~CMesh() override;
  void Draw();
  BOOL IntersectRay(const CVector& offset, const CVector& direction, CVector& hit);

  LPDIRECT3DDEVICE2 m_device;
  D3DMATERIALHANDLE m_materialHandle;
  D3DTEXTUREHANDLE m_textureHandle;
  D3DVERTEX* m_vertices = nullptr;  // D3DLVERTEX records when m_vertexType is 2
  WORD* m_indices = nullptr;
  int m_vertexCount = 0;
  int m_indexCount = 0;
  int m_vertexType = D3DVT_VERTEX;
};

class CModel : public CListNode, public CNodeList<CMesh> {
 public:
  explicit CModel(LPDIRECT3DDEVICE2 device) : m_device(device) {}
  void Draw(LPDIRECT3DDEVICE2 unused = nullptr);
  BOOL IntersectRay(const CVector& offset, const CVector& direction, CVector& hit);

  LPDIRECT3DDEVICE2 m_device;
  float m_radius = 0;
};

float EdgeRayWeight(const CVector& a, const CVector& b, const CVector& d);
CVector& RandomPerpendicular(CVector& out, const CVector& v);
