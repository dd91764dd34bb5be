/*
 * Loads triangle meshes from disk, draws them through Direct3D and tests a ray against their
 * triangles. A mesh fills its arrays once, in its constructor, and a failed load leaves it empty.
 * A model passes drawing and ray tests on to the meshes in its list. The last-set material and
 * texture handles are shared through globals, so code that changes either state must keep them in
 * step.
 */
#include "mesh.h"

#include "globals.h"

#include <plat/crt.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {
// A mesh file is read once for every model made from it (the four asteroid
// models all read "s2.xm"): its fault is told the first time only.
bool FirstReportOf(const char* name) {
  static std::set<std::string> reported;
  return reported.insert(name).second;
}
}  // namespace

// The data goes into local vectors and reaches the caller only after the checks have passed, so a
// failure cannot leave half a mesh. The caller owns both arrays and frees them with delete[].
void LoadXmMesh(const char* name, D3DVERTEX** vertices, int* vertexCount, WORD** indices, int* indexCount) {
  *vertices = nullptr;
  *indices = nullptr;
  *vertexCount = 0;
  *indexCount = 0;
  std::FILE* f = std::fopen(name, "rb");
  if (!f) {
    if (FirstReportOf(name)) std::fprintf(stderr, "brumly: cannot open mesh file %s\n", name);
    return;
  }
  int32_t n = 0, m = 0;
  bool ok = std::fread(&n, 4, 1, f) == 1 && std::fread(&m, 4, 1, f) == 1;
  // This check precedes the resize calls, so a corrupt count cannot ask for a huge allocation.
  // 16-bit indices reach 65536 vertices at most.
  if (ok && (n < 0 || n > 65536 || m < 0 || m > 3 * 65536 || m % 3 != 0)) ok = false;
  std::vector<D3DVERTEX> v;
  std::vector<WORD> idx;
  if (ok) {
    v.resize(static_cast<size_t>(n));
    idx.resize(static_cast<size_t>(m));
    ok = (n == 0 || std::fread(v.data(), sizeof(D3DVERTEX), v.size(), f) == v.size()) &&
         (m == 0 || std::fread(idx.data(), 2, idx.size(), f) == idx.size());
  }
  std::fclose(f);
  if (ok)
    for (WORD i : idx)
      if (i >= n) ok = false;
  if (!ok) {
    if (FirstReportOf(name))
      std::fprintf(stderr, "brumly: mesh file %s is short or inconsistent; the mesh is empty\n", name);
    return;
  }
  if (n > 0) {
    *vertices = new D3DVERTEX[static_cast<size_t>(n)];
    std::memcpy(*vertices, v.data(), v.size() * sizeof(D3DVERTEX));
  }
  if (m > 0) {
    *indices = new WORD[static_cast<size_t>(m)];
    std::memcpy(*indices, idx.data(), idx.size() * 2);
  }
  *vertexCount = n;
  *indexCount = m;
}

CMesh::CMesh(const char* name, LPDIRECT3DDEVICE2 device, D3DMATERIALHANDLE material, D3DTEXTUREHANDLE texture)
    : m_device(device), m_materialHandle(material), m_textureHandle(texture) {
  LoadXmMesh(name, &m_vertices, &m_vertexCount, &m_indices, &m_indexCount);
}

CMesh::~CMesh() {
  delete[] m_vertices;
  delete[] m_indices;
}

void CMesh::Draw() {
  if (m_materialHandle != g_lastMaterialHandle) {
    m_device->SetLightState(D3DLIGHTSTATE_MATERIAL, m_materialHandle);
    g_lastMaterialHandle = m_materialHandle;
  }
  if (m_textureHandle != g_lastTextureHandle) {
    m_device->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, m_textureHandle);
    g_lastTextureHandle = m_textureHandle;
  }
  m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<D3DVERTEXTYPE>(m_vertexType), m_vertices,
                                 static_cast<DWORD>(m_vertexCount), m_indices, static_cast<DWORD>(m_indexCount), 0);
}

// Finds w such that w*a + (1-w)*b lies on the line along d through the origin. P is at right
// angles to b, so that point equals w*u*d, which leaves b = w*Q. For a = (2,1,0), b = (-1,1,0), d
// = (0,1,0): u = 3, Q = (-3,3,0), w = 6/18 = 1/3, the point (0,1,0).
float EdgeRayWeight(const CVector& a, const CVector& b, const CVector& d) {
  float bb = VecLengthSq(b);
  if (bb <= 0) return 0;
  CVector P = a - (VecDot(a, b) / bb) * b;
  float dp = VecDot(d, P);
  if (std::fabs(dp) <= 1e-6f) return 0;
  float u = VecDot(a, P) / dp;
  CVector Q = (b - a) + u * d;
  float qq = VecLengthSq(Q);
  if (qq <= 0) return 0;
  return VecDot(b, Q) / qq;
}

// Adding o to the vertices puts the ray's start at the origin, and the hit is given in that
// shifted space. The first hit in index order ends the search, even if a later triangle is nearer.
// Read out only after a return of 1, since a triangle behind the start also writes it.
BOOL CMesh::IntersectRay(const CVector& o, const CVector& d, CVector& out) {
  if (!m_vertices || !m_indices) return 0;
  for (int t3 = 0; t3 + 2 < m_indexCount; t3 += 3) {
    auto pos = [&](int k) {
      const D3DVERTEX& v = m_vertices[m_indices[t3 + k]];
      return Vec(v.x, v.y, v.z) + o;
    };
    CVector p = pos(0), q = pos(1), r = pos(2);
    CVector s, e, f;
    Cross(s, p, q);
    Cross(e, q, r);
    Cross(f, r, p);
    float t = VecDot(r, s);
    // s, e and f are normals of the planes through the origin and one edge each; d must not lie
    // outside any of them. The factor t makes the test independent of the winding.
    if (VecDot(d, s) * t < 0 || VecDot(d, e) * t < 0 || VecDot(d, f) * t < 0) continue;
    if (VecLengthSq(p) <= 1e-10f || VecLengthSq(q) <= 1e-10f || VecLengthSq(r) <= 1e-10f) continue;
    float ss = VecLengthSq(s), ee = VecLengthSq(e), ff = VecLengthSq(f);
    if (ss <= 1e-10f && ee <= 1e-10f) {
      out = p;
      return 1;
    }
    if (ss <= 1e-10f) {
      if (std::fabs(VecDot(e, d)) > 1e-6f) continue;
      float w = EdgeRayWeight(q, r, d);
      if (w >= 0 && w <= 1) {
        out = w * q + (1 - w) * r;
        return 1;
      }
      continue;
    }
    if (ee <= 1e-10f) {
      if (std::fabs(VecDot(s, d)) > 1e-6f) continue;
      float w = EdgeRayWeight(p, q, d);
      if (w >= 0 && w <= 1) {
        out = w * p + (1 - w) * q;
        return 1;
      }
    }
    if (ff <= 1e-10f) {
      if (std::fabs(VecDot(e, d)) > 1e-6f) continue;
      float w = EdgeRayWeight(q, r, d);
      if (w >= 0 && w <= 1) {
        out = w * q + (1 - w) * r;
        return 1;
      }
    }
    CVector qr;
    Cross(qr, q, r);
    float pqr = VecDot(p, qr), dqr = VecDot(d, qr);
    if (std::fabs(pqr) > 1e-6f || std::fabs(dqr) > 1e-6f) {
      // The general case; t close to 0 (the ray's origin in the triangle's
      // plane) cannot be divided by and gives no hit.
      if (std::fabs(t) <= 1e-6f) continue;
      CVector g;
      Cross(g, p, d);
      // v and b are the hit's edge coordinates divided by lambda, which leaves den = p / lambda.
      // For p = (0,0,2), q = (1,0,2), r = (0,1,2), d = (0.25,0.25,1): v = b = 0.25, den = (0,0,1),
      // lambda = 4/2 = 2, hit (0.5,0.5,2).
      float v = -VecDot(g, q) / t;
      float b = (VecDot(g, s) + v * VecDot(f, s)) / ss;
      CVector den = d - b * (q - p) - v * (r - p);
      float dd = VecDot(den, p);
      if (dd == 0) continue;
      float lambda = VecLengthSq(p) / dd;
      out = lambda * d;
      if (lambda >= 0) return 1;
      continue;
    }
    // The ray lies in the triangle's plane: no hit.
  }
  return 0;
}

void CModel::Draw(LPDIRECT3DDEVICE2) {
  for (CMesh* m = head; m; m = Next(m)) m->Draw();
}

BOOL CModel::IntersectRay(const CVector& o, const CVector& d, CVector& hit) {
  for (CMesh* m = head; m; m = Next(m))
    if (m->IntersectRay(o, d, hit)) return 1;
  return 0;
}

// Removes from a helper axis its part along v, then turns the rest about v by a random angle. v
// must have unit length for the subtraction to leave a perpendicular.
CVector& RandomPerpendicular(CVector& out, const CVector& v) {
  CVector c = Vec(1, 0, 0);
  // For a unit v the casts give 0 below 1, so the y axis is taken just when v.x is 1 or -1, where
  // the x axis would leave nothing.
  if (static_cast<int>(std::fabs(v.x)) > static_cast<int>(std::fabs(v.y))) c = Vec(0, 1, 0);
  CVector w = c - VecDot(c, v) * v;
  w.Normalize();
  float angle = static_cast<float>(plat_rand()) * 0.00003051851f * 360.0f;
  RotateAboutAxis(w, v, angle);
  out = w;
  return out;
}
