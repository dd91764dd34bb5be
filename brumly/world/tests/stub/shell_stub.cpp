// The stand-in shell for the world's tests.
#include "shell_stub.h"

#include <plat/crt.h>

#include <cmath>
#include <cstring>

CNodeList<CModel>* g_modelList = nullptr;
DWORD g_frameTimeMs = 0;
// Null until a test points both at vectors of its own; CStarSky::Draw draws nothing while either
// is null.
CVector* g_cameraOffset = nullptr;
CVector* g_cameraUp = nullptr;
CVector g_cameraRight = {1, 0, 0};
CVector g_shipPosition = {0, 0, 0}, g_shipForward = {0, 0, 1}, g_shipUp = {0, 1, 0}, g_shipVelocity = {0, 0, 0};
int g_keyUp, g_keyDown, g_keyLeft, g_keyRight, g_keyDelete, g_keyPageDown, g_thrust, g_fire0, g_fire1, g_fire2;
int g_nextEnemyRequest, g_nextNeutralRequest, g_nextWingmanRequest, g_nextLeaderRequest;
int g_trackTarget, g_autopilot = 1, g_mouseFlight = 1;
int g_mouseX = 400, g_mouseY = 300;
int g_screenWidth = 800, g_screenHeight = 600;
D3DTEXTUREHANDLE g_lastTextureHandle = 0;
int g_needAdditiveBlend = 0, g_depthEnabled = 1;
D3DMATERIALHANDLE g_meshMaterialHandle = 0;
D3DTEXTUREHANDLE g_asterHandle = 0, g_textureHandle = 0;
D3DTexture* g_alphaTexture = nullptr;

// The file holds two 32-bit counts, then n vertices of 32 bytes and m 16-bit indices; one triangle
// takes 8 + 96 + 6 = 110 bytes. A file that fails a check leaves the mesh empty.
CMesh::CMesh(const char* file, IDirect3DDevice2* dev, D3DMATERIALHANDLE mat, D3DTEXTUREHANDLE tex)
    : m_device(dev), m_material(mat), m_texture(tex) {
  std::FILE* f = std::fopen(file, "rb");
  if (!f) return;
  int32_t n = 0, m = 0;
  bool ok = std::fread(&n, 4, 1, f) == 1 && std::fread(&m, 4, 1, f) == 1 && n >= 0 && n <= 65536 && m >= 0 &&
            m % 3 == 0 && m <= 3 * 65536;
  if (ok) {
    m_vertices = new D3DVERTEX[n + 1];
    m_indices = new WORD[m + 1];
    ok = std::fread(m_vertices, 32, n, f) == static_cast<size_t>(n) &&
         std::fread(m_indices, 2, m, f) == static_cast<size_t>(m);
    // Draw and IntersectRay use the indices unchecked, so one that points past the vertices
    // rejects the whole file.
    for (int i = 0; ok && i < m; ++i) ok = m_indices[i] < n;
  }
  std::fclose(f);
  if (!ok) {
    delete[] m_vertices;
    delete[] m_indices;
    m_vertices = nullptr;
    m_indices = nullptr;
    return;
  }
  // The counts are set last, so a rejected file keeps them at 0 beside null arrays and
  // IntersectRay's loop doesn't run.
  m_vertexCount = n;
  m_indexCount = m;
}

void CMesh::Draw() {
  if (!m_device) return;
  m_device->SetLightState(D3DLIGHTSTATE_MATERIAL, m_material);
  m_device->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, m_texture);
  m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<D3DVERTEXTYPE>(m_vertexType), m_vertices,
                                 m_vertexCount, m_indices, m_indexCount, 0);
}

// The general case of the ray test only (enough for the world's tests).
BOOL CMesh::IntersectRay(const CVector& o, const CVector& d, CVector& out) {
  // The ray starts at zero and o places the mesh relative to it, so out is relative to the ray's
  // start too. The first triangle hit in index order wins, which need not be the nearest.
  for (int i = 0; i + 2 < m_indexCount; i += 3) {
    const float* a = &m_vertices[m_indices[i]].x;
    const float* b = &m_vertices[m_indices[i + 1]].x;
    const float* c = &m_vertices[m_indices[i + 2]].x;
    CVector p = Vec(a[0], a[1], a[2]) + o, q = Vec(b[0], b[1], b[2]) + o, r = Vec(c[0], c[1], c[2]) + o;
    CVector s, e, f, qr;
    Cross(s, p, q);
    Cross(e, q, r);
    Cross(f, r, p);
    float t = VecDot(r, s);
    // d must lie on the inner side of the three planes through the ray's start and a triangle
    // edge. Multiplying by t makes the test work for either winding.
    if (VecDot(d, s) * t < 0 || VecDot(d, e) * t < 0 || VecDot(d, f) * t < 0) continue;
    if (VecLengthSq(p) <= 1e-10f || VecLengthSq(q) <= 1e-10f || VecLengthSq(r) <= 1e-10f) continue;
    Cross(qr, q, r);
    if (std::fabs(t) <= 1e-6f) continue;
    CVector g;
    Cross(g, p, d);
    float v = -VecDot(g, q) / t;
    float bb = (VecDot(g, s) + v * VecDot(f, s)) / VecLengthSq(s);
    // With d = u * p + bb * q + v * r, den comes to (u + bb + v) * p, so lambda is 1 / (u + bb +
    // v). For a triangle at z = 2 and d = (0, 0, 1) the sum is 0.5 and the hit is 2 * d.
    CVector den = d - bb * (q - p) - v * (r - p);
    float lambda = VecLengthSq(p) / VecDot(den, p);
    if (lambda >= 0) {
      out = lambda * d;
      return 1;
    }
  }
  return 0;
}

CVector& RandomPerpendicular(CVector& out, const CVector& v) {
  CVector cand = {1, 0, 0};
  // The candidate must not be parallel to v. The casts drop fractions, so for a unit v the y axis
  // is chosen only at exactly +x or -x; (0.8, 0.6, 0) still starts from x.
  if (static_cast<int>(std::fabs(v.x)) > static_cast<int>(std::fabs(v.y))) cand.Set(0, 1, 0);
  CVector w = cand - VecDot(cand, v) * v;
  w.Normalize();
  RotateAboutAxis(w, v, plat_rand() * 0.00003051851f * 360.0f);
  out = w;
  return out;
}

struct CDepthList;
CDepthList* g_depthList = nullptr;
