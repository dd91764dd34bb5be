// Weak stand-ins for the battle world (see world_seam.h): the team-1 ship
// at rest at the origin, a ring of asteroids and a field of stars, so that
// the shell runs and draws before the world does. Every function here gives
// way to a definition of the same name elsewhere in the program.
#include "world_seam.h"

#include "globals.h"
#include "list.h"
#include "mesh.h"
#include "texture.h"

#include <plat/crt.h>

#include <cmath>
#include <initializer_list>
#include <vector>

// The linker prefers an ordinary definition of the same name and reports no clash. Functions can
// be replaced singly, so a pointer below may stay null when its creator is replaced; the draw
// functions check for that.
#define STANDIN __attribute__((weak))

namespace {

// Borrowed without AddRef, and kept because the sky and entity draws receive no device.
LPDIRECT3DDEVICE2 g_dev = nullptr;
CModel* g_ship = nullptr;
CModel* g_rock = nullptr;
D3DTexture* g_sky = nullptr;
std::vector<CVector> g_stars;

void set_world(LPDIRECT3DDEVICE2 dev, const CVector& pos) {
  D3DMATRIX m;
  SetMatrix(m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, pos.x, pos.y, pos.z, 1);
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
}

// The mesh copies the material and texture handles, so both must exist before this runs. An
// unreadable file still gives a model, with an empty mesh.
CModel* load_model(LPDIRECT3DDEVICE2 dev, const char* file, D3DTEXTUREHANDLE tex, float radius) {
  auto* m = new CModel(dev);
  m->AddTail(new CMesh(file, dev, g_meshMaterialHandle, tex));
  m->m_radius = radius;
  return m;
}

}  // namespace

STANDIN void CreateWorldLists() {}

STANDIN void CreateStarSky(LPDIRECT3DDEVICE2 device) {
  g_dev = device;
  g_sky = new D3DTexture;
  g_sky->Load(device, "shine");
  // Star directions from the layer's generator in its initial state.
  for (int i = 0; i < 300; ++i) {
    // A draw of 0 gives -1 and one of 32767 gives 1.
    float x = plat_rand() / 16383.5f - 1, y = plat_rand() / 16383.5f - 1, z = plat_rand() / 16383.5f - 1;
    CVector v = Vec(x, y, z);
    // Near-zero vectors are dropped before Normalize, so the list may hold fewer than 300 stars.
    if (VecLength(v) < 0.1f) continue;
    v.Normalize();
    g_stars.push_back(v);
  }
}

STANDIN void CreateModels(LPDIRECT3DDEVICE2 device) {
  g_dev = device;
  g_ship = load_model(device, "All.xm", g_textureHandle, 1.5f);
  g_rock = load_model(device, "s2.xm", g_asterHandle, 0.4f);
}

STANDIN void CreateShips(LPDIRECT3DDEVICE2) {
  g_shipPosition = Vec(0, 0, 0);
  g_shipForward = Vec(0, 0, 1);
  g_shipUp = Vec(0, 1, 0);
  g_shipVelocity = Vec(0, 0, 0);
}

STANDIN void GetControlledShipFrame(CVector& forward, CVector& up) {
  forward = Vec(0, 0, 1);
  up = Vec(0, 1, 0);
}

// The empty functions have no work because nothing here moves or is listed: sky, ship and rocks
// are drawn straight from the pointers above.
STANDIN void CreateAsteroidField() {}
STANDIN void CreateDustField(LPDIRECT3DDEVICE2) {}
STANDIN void EmptyFrameLists() {}
STANDIN void WorldUpdateEntities() {}
STANDIN void WorldBuildBolts() {}
STANDIN void WorldUpdateParticles() {}
STANDIN void WorldCullDust() {}
STANDIN void WorldCullAsteroids() {}

STANDIN void WorldDrawSky() {
  if (!g_dev || !g_sky || !g_cameraOffset) return;
  LPDIRECT3DDEVICE2 dev = g_dev;
  if (g_sky->m_handle != g_lastTextureHandle) {
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, g_sky->m_handle);
    g_lastTextureHandle = g_sky->m_handle;
  }
  // Clearing the flag lets later additive draws skip these two calls; code that sets another blend
  // must raise it again.
  if (g_needAdditiveBlend) {
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    g_needAdditiveBlend = 0;
  }
  CVector eye = g_shipPosition + *g_cameraOffset;
  CVector right = g_cameraRight, up = *g_cameraUp;
  std::vector<D3DLVERTEX> v;
  std::vector<WORD> idx;
  for (size_t i = 0; i < g_stars.size(); ++i) {
    // The stars stand around the eye, so flying towards them brings them no nearer. The half-size
    // below cycles through 0.6, 1.0 and 1.4.
    CVector c = eye + 100.0f * g_stars[i];
    float h = 0.6f + 0.4f * static_cast<float>(i % 3);
    // Cell (i % 16) of the 4 x 4 atlas.
    float u0 = static_cast<float>(i % 4) * 0.25f, v0 = static_cast<float>((i / 4) % 4) * 0.25f;
    CVector corner[4] = {c - h * right + h * up, c + h * right + h * up, c - h * right - h * up,
                         c + h * right - h * up};
    // Star 5 has column 1 and row 1, so its cell starts at (0.25, 0.25).
    float uv[4][2] = {{u0, v0}, {u0 + 0.25f, v0}, {u0, v0 + 0.25f}, {u0 + 0.25f, v0 + 0.25f}};
    // Corners run top left, top right, bottom left, bottom right, so 0-1-3 and 0-3-2 fill the
    // square. At most 300 stars make 1200 vertices, which a WORD can index.
    WORD base = static_cast<WORD>(v.size());
    for (int k = 0; k < 4; ++k) {
      D3DLVERTEX lv{};
      lv.x = corner[k].x;
      lv.y = corner[k].y;
      lv.z = corner[k].z;
      lv.color = 0xFFFFFFFF;
      lv.tu = uv[k][0];
      lv.tv = uv[k][1];
      v.push_back(lv);
    }
    for (WORD k : {0, 1, 3, 0, 3, 2}) idx.push_back(static_cast<WORD>(base + k));
  }
  // The corners are already in world coordinates, hence the identity matrix.
  D3DMATRIX id;
  SetMatrix(id, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &id);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, v.data(), static_cast<DWORD>(v.size()), idx.data(),
                            static_cast<DWORD>(idx.size()), 0);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
}

STANDIN void WorldDrawAsteroids(LPDIRECT3DDEVICE2 device) {
  if (!g_rock) return;
  for (int i = 0; i < 8; ++i) {
    float a = static_cast<float>(i) * 0.785398f;
    // The angle steps by an eighth of a turn round an ellipse with half-axes 12 and 6; rock 2
    // stands at about (0, 6, 26).
    set_world(device, Vec(12.0f * std::cos(a), 6.0f * std::sin(a), 20.0f + 3.0f * static_cast<float>(i % 3)));
    g_rock->Draw(device);
  }
}

STANDIN void WorldDrawEntities() {
  if (!g_ship || !g_dev) return;
  set_world(g_dev, g_shipPosition);
  g_ship->Draw(g_dev);
}

STANDIN void WorldDrawBolts(LPDIRECT3DDEVICE2) {}
STANDIN void WorldDrawParticles(LPDIRECT3DDEVICE2) {}
STANDIN void WorldDrawDepthList() {}

STANDIN void ReleaseWorld() {
  delete g_ship;
  g_ship = nullptr;
  delete g_rock;
  g_rock = nullptr;
  if (g_sky) {
    // D3DTexture has no destructor to free its surfaces, so Release must come before delete.
    g_sky->Release();
    delete g_sky;
    g_sky = nullptr;
  }
  g_stars.clear();
  g_dev = nullptr;
}
