// The twinkling star sky around the eye.
#include <cmath>

#include "world.h"

CStarSky* g_starSky = nullptr;
D3DTEXTUREHANDLE g_shineTextureHandle = 0;

CStarSky::CStarSky(const CVector* centre, float halfSize, IDirect3DDevice2* device) : m_device(device) {
  m_position = centre ? *centre : Vec(0, 0, 0);
  m_halfSize = halfSize;
  const float h = halfSize;
  // Corners run lower left, lower right, upper left, upper right. The uv table, UpdateCorners and
  // SetCell rely on the same order.
  const float pos[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    D3DLVERTEX& v = m_vertices[i];
    v.x = pos[i][0];
    v.y = pos[i][1];
    v.z = 0;
    v.dwReserved = 0;
    v.color = 0xFFFFFFFFu;
    v.specular = 0;
    v.tu = uv[i][0];
    v.tv = uv[i][1];
  }
  // Without the atlas the handle stays 0 and the stars are drawn untextured.
  if (device) m_shine.Load(device, "shine");
  g_shineTextureHandle = m_shine.m_handle;

  m_starCount = 0;
  // Nine sectors of 40 degrees, two signs of e and three bands of 30 degrees. The bands get 10, 8
  // and 3 stars, so the sky holds 9 * 2 * 21 = 378, under the limit of 1080.
  for (int c = 0; c <= 8; ++c)
    for (int e = -30; e <= 30; e += 60)
      for (int m = 0; m <= 2; ++m) {
        // The cosine is taken at the middle of the band, 15, 45 or 75 degrees, because rings
        // shrink towards the poles: 1 + 10 * cos 75 is 3.59, cut to 3 stars.
        double band = 1.0 + 10.0 * std::cos((m * e + e / 2.0) * 3.14159265358979 / 180.0);
        int n = static_cast<int>(std::fmin(band, 10.0));
        for (int i = 0; i < n && m_starCount < 1080; ++i) {
          SkyStar& s = m_stars[m_starCount++];
          float r1 = WorldRand() / 32767.0f;
          float r2 = WorldRand() / 32767.0f;
          s.m_size = 0.2f + 0.8f * WorldRand() / 32767.0f;
          for (int j = 0; j < 3; ++j) s.m_cell[j] = WorldRand() * 9 / 32767;
          CVector v = {1, 0, 0};
          // The direction starts on +x, turns about y into its sector, then tilts about a
          // horizontal axis by m * e plus a random part of e.
          RotateAboutAxis(v, Vec(0, 1, 0), 40.0f * c + 40.0f * r2);
          CVector axis;
          UnitCross(axis, Vec(0, 1, 0), v);
          RotateAboutAxis(v, axis, static_cast<float>(m * e) + e * r1);
          VecScale(s.m_position, 22.0f, v);
        }
      }
}

void CStarSky::Release() { m_shine.Release(); }

void CStarSky::UpdateCorners() {
  const float x = m_position.x, y = m_position.y, h = m_halfSize;
  const float pos[4][2] = {{x - h, y - h}, {x + h, y - h}, {x - h, y + h}, {x + h, y + h}};
  for (int i = 0; i < 4; ++i) {
    m_vertices[i].x = pos[i][0];
    m_vertices[i].y = pos[i][1];
    m_vertices[i].z = 0;
  }
}

void CStarSky::SetColour(const CVector& c) {
  // Channels must lie in 0 to 1, as a product above 255 would spill into the neighbouring byte.
  // Green (0, 1, 0) packs to 0xFF00FF00.
  DWORD r = static_cast<DWORD>(c.x * 255.0f), g = static_cast<DWORD>(c.y * 255.0f),
        b = static_cast<DWORD>(c.z * 255.0f);
  DWORD word = 0xFF000000u | r << 16 | g << 8 | b;
  for (D3DLVERTEX& v : m_vertices) v.color = word;
}

void CStarSky::SetHalfSize(float h) {
  m_halfSize = h;
  UpdateCorners();
}

void CStarSky::SetPosition(const CVector& centre) {
  m_position = centre;
  UpdateCorners();
}

void CStarSky::SetCell(int n) {
  // The atlas has 4 by 4 cells counted along the rows: n = 6 is column 2, row 1, so ua is 0.5 and
  // va 0.25.
  float ua = (n % 4) * 0.25f, va = (n / 4) * 0.25f;
  m_vertices[0].tu = ua;
  m_vertices[0].tv = va;
  m_vertices[1].tu = ua + 0.25f;
  m_vertices[1].tv = va;
  m_vertices[2].tu = ua;
  m_vertices[2].tv = va + 0.25f;
  m_vertices[3].tu = ua + 0.25f;
  m_vertices[3].tv = va + 0.25f;
}

void CStarSky::AdvanceClock(DWORD ms) {
  // Only the clock's value modulo 200 matters; keeping it small keeps the
  // float precise for any length of run.
  m_clock += 0.05f * static_cast<float>(ms);
  if (m_clock >= 200.0f) m_clock = std::fmod(m_clock, 200.0f);
}

// Uses Twinkle's phase, but returns the finished half-size. With k = 0, j = 0 and clock 1, t is
// 12400 and q is 0, giving the full m_size; at clock 101, q is 100 and the size is 0.
float TwinkleStep(SkyStar& star, float clock, int k, int j) {
  long long t = (200LL * (k + j)) / 3 + static_cast<long long>(k + 2321) * k + static_cast<long long>(clock) + 12399;
  int q = static_cast<int>(t % 200);
  if (q == 100) star.m_cell[j] = (star.m_cell[j] + 1) % 10;
  return std::fabs(static_cast<float>(q - 100)) * 0.005f * 2.0f * star.m_size;
}

// The first term of t sets a star's three colours about a third of a cycle apart. The call also
// changes the star: at phase 100 it steps the cell, wrapping from 9 to 0.
int CStarSky::Twinkle(int k, int j) {
  long long t = (200LL * (k + j)) / 3 + static_cast<long long>(k + 2321) * k + static_cast<long long>(m_clock) + 12399;
  int q = static_cast<int>(t % 200);
  if (q == 100) m_stars[k].m_cell[j] = (m_stars[k].m_cell[j] + 1) % 10;
  return q;
}

void CStarSky::Draw() {
  AdvanceClock(g_frameTimeMs);
  if (!m_device || !g_cameraOffset || !g_cameraUp) return;
  IDirect3DDevice2* dev = m_device;
  if (g_needAdditiveBlend == 1) {
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    g_needAdditiveBlend = 0;
  }
  g_lastTextureHandle = g_shineTextureHandle;
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, g_shineTextureHandle);
  const CVector up = *g_cameraUp;
  CVector R = *g_cameraOffset, S, X;
  // The negated comparison refuses a NaN length as well as zero; an infinite one passes it and is
  // caught by VecIsFinite.
  if (!(VecLength(R) > 0) || !VecIsFinite(R)) return;
  R.Normalize();
  UnitCross(S, up, R);
  Cross(X, up, R);
  const CVector* colours[3] = {&g_red, &g_green, &g_blue};
  for (int k = 0; k < m_starCount; ++k) {
    SkyStar& star = m_stars[k];
    CVector P = star.m_position;
    P.Normalize();
    float rp = VecDot(R, P);
    // R points against the view direction, so -rp is the depth ahead. Behind the eye it is
    // negative and fails both tests. Only the star's centre is tested.
    if (!(-g_tanHalfFovY * rp > std::fabs(VecDot(P, up))) || !(-g_tanHalfFovX * rp > std::fabs(VecDot(P, S)))) continue;
    CVector W;
    VecAdd(W, star.m_position, *g_cameraOffset);
    VecAdd(W, W, g_shipPosition);
    D3DMATRIX m;
    SetMatrix(m, X.x, X.y, X.z, 0, up.x, up.y, up.z, 0, R.x, R.y, R.z, 0, W.x, W.y, W.z, 1);
    dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
    for (int j = 0; j < 3; ++j) {
      SetColour(*colours[j]);
      // Twinkle may step the cell, so it runs before SetCell. That happens at q = 100, when the
      // half-size is 0 and the swap can't be seen.
      int q = Twinkle(k, j);
      m_halfSize = std::fabs(static_cast<float>(q - 100)) * 0.005f * 2.0f * star.m_size;
      UpdateCorners();
      SetCell(star.m_cell[j]);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, m_vertices, 4, m_indices, 6, 0);
    }
  }
}
