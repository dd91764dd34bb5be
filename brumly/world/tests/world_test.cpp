// Tests of the battle world: entities, collisions, ships, AI, devices, the
// asteroid field, sky, dust, bolts and explosions, picture regions.
#include <gtest/gtest.h>
#include <plat/crt.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "world/world.h"

namespace {

// ---------------------------------------------------------------------------
// A device that records what the world asks of it.

struct FakeDevice : IDirect3DDevice2 {
  struct Draw {
    D3DPRIMITIVETYPE type;
    D3DVERTEXTYPE vt;
    DWORD vertices, indices;
    std::vector<D3DLVERTEX> lit;
  };
  std::vector<std::string> log;
  std::vector<Draw> draws;
  D3DMATRIX world = {};

  HRESULT QueryInterface(REFIID, void**) override { return -1; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetCaps(LPD3DDEVICEDESC, LPD3DDEVICEDESC) override { return 0; }
  HRESULT AddViewport(LPDIRECT3DVIEWPORT2) override { return 0; }
  HRESULT DeleteViewport(LPDIRECT3DVIEWPORT2) override { return 0; }
  HRESULT SetCurrentViewport(LPDIRECT3DVIEWPORT2) override { return 0; }
  HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK, LPVOID) override { return 0; }
  HRESULT GetRenderTarget(LPDIRECTDRAWSURFACE*) override { return -1; }
  HRESULT BeginScene() override { return 0; }
  HRESULT EndScene() override { return 0; }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    log.push_back("RS " + std::to_string(s) + " " + std::to_string(v));
    return 0;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, LPDWORD) override { return 0; }
  HRESULT SetLightState(D3DLIGHTSTATETYPE s, DWORD v) override {
    log.push_back("LS " + std::to_string(s) + " " + std::to_string(v));
    return 0;
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, LPD3DMATRIX m) override {
    if (s == D3DTRANSFORMSTATE_WORLD) world = *m;
    log.push_back("XF " + std::to_string(s));
    return 0;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, LPD3DMATRIX) override { return 0; }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, D3DVERTEXTYPE vt, LPVOID v, DWORD n, DWORD) override {
    Draw d{t, vt, n, 0, {}};
    if (vt == D3DVT_LVERTEX) d.lit.assign(static_cast<D3DLVERTEX*>(v), static_cast<D3DLVERTEX*>(v) + n);
    draws.push_back(d);
    log.push_back("DP " + std::to_string(t) + " " + std::to_string(n));
    return 0;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, D3DVERTEXTYPE vt, LPVOID v, DWORD n, LPWORD, DWORD m,
                               DWORD) override {
    Draw d{t, vt, n, m, {}};
    if (vt == D3DVT_LVERTEX) d.lit.assign(static_cast<D3DLVERTEX*>(v), static_cast<D3DLVERTEX*>(v) + n);
    draws.push_back(d);
    log.push_back("DIP " + std::to_string(t) + " " + std::to_string(n) + " " + std::to_string(m));
    return 0;
  }
};

// ---------------------------------------------------------------------------
// Mesh files: a closed octahedron of radius 1 (8 triangles, outward normals).

void WriteOctahedron(const std::string& path, float radius) {
  const float r = radius;
  const float P[6][3] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
  const uint16_t T[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  int32_t n = 6, m = 24;
  std::fwrite(&n, 4, 1, f);
  std::fwrite(&m, 4, 1, f);
  for (auto& p : P) {
    float v[8] = {p[0], p[1], p[2], p[0] / r, p[1] / r, p[2] / r, 0.25f, 0.75f};
    std::fwrite(v, 4, 8, f);
  }
  for (auto& t : T) std::fwrite(t, 2, 3, f);
  std::fclose(f);
}

// The world as the scene set-up makes it, on a fake device, in a temp folder
// holding the meshes.
struct World : ::testing::Test {
  FakeDevice dev;
  CVector offset, up;
  std::string dir, oldDir;

  void SetUp() override {
    char tmpl[] = "/tmp/brumly_world_XXXXXX";
    dir = mkdtemp(tmpl);
    char cwd[4096];
    oldDir = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    WriteOctahedron("s2.xm", 1.0f);
    WriteOctahedron("All.xm", 1.5f);
    WriteOctahedron("All2.xm", 1.5f);
    plat_srand(1);
    g_frameTimeMs = 30;
    g_autopilot = 1;
    g_mouseFlight = 1;
    g_trackTarget = 0;
    g_mouseX = 400;
    g_mouseY = 300;
    g_currentTarget = nullptr;
    g_modelList = new CNodeList<CModel>;
    g_entityList = new CEntityList;
    g_depthList = new CDepthList;
    g_boltList = new CBoltList;
    g_particleList = new CParticleList;
  }

  void MakeWorld(bool withField = true) {
    g_starSky = new CStarSky(nullptr, 0.5f, &dev);
    CreateModels(&dev);
    CreateShips();
    offset = -30.0f * g_currentShip->m_forward;
    up = g_currentShip->m_up;
    g_cameraOffset = &offset;
    g_cameraUp = &up;
    UnitCross(g_cameraRight, offset, up);
    plat_srand(111);
    if (withField) CreateAsteroidField();
    g_dustField = new CDustField(&dev);
    g_shipPosition = g_currentShip->m_position;
  }

  // One frame's world steps (the frame loop's order, without drawing).
  void Frame() {
    g_depthList->Empty();
    g_boltList->Empty();
    UpdateEntities(g_entityList);
    g_boltList->BuildVertices();
    UpdateParticles();
    g_dustField->CullVisible();
    if (g_asteroidField) g_asteroidField->CullVisible();
  }

  void TearDown() override {
    delete g_entityList;
    g_entityList = nullptr;
    g_currentShip = nullptr;
    g_currentTarget = nullptr;
    delete g_particleList;
    g_particleList = nullptr;
    delete g_depthList;
    g_depthList = nullptr;
    delete g_boltList;
    g_boltList = nullptr;
    delete g_dustField;
    g_dustField = nullptr;
    if (g_starSky) g_starSky->Release();
    delete g_starSky;
    g_starSky = nullptr;
    delete g_asteroidField;
    g_asteroidField = nullptr;
    delete g_modelList;
    g_modelList = nullptr;
    g_cameraOffset = g_cameraUp = nullptr;
    for (const char* f : {"s2.xm", "All.xm", "All2.xm", "e0.bmp"}) std::remove(f);
    EXPECT_EQ(chdir(oldDir.c_str()), 0);
    rmdir(dir.c_str());
  }
};


}  // namespace

// ---------------------------------------------------------------------------
// Start-up

TEST_F(World, TheTwoStartingShips) {
  MakeWorld();
  ASSERT_EQ(g_entityList->count, 2);
  CShip* p = static_cast<CShip*>(g_entityList->head);
  CShip* e = static_cast<CShip*>(p->next);
  EXPECT_EQ(p, g_currentShip);
  EXPECT_EQ(p->m_team, 1);
  EXPECT_FLOAT_EQ(p->m_position.x, 1);
  EXPECT_FLOAT_EQ(p->m_position.z, -3);
  EXPECT_FLOAT_EQ(p->m_forward.z, 1);
  EXPECT_FLOAT_EQ(p->m_health, 100);
  EXPECT_EQ(p->m_leader, p);
  EXPECT_FLOAT_EQ(static_cast<CLaserCannon*>(p->m_devices[0])->m_damage, 0.01f);
  EXPECT_EQ(e->m_team, 2);
  EXPECT_FLOAT_EQ(e->m_position.y, 10);
  EXPECT_FLOAT_EQ(e->m_forward.y, 1);
  EXPECT_FLOAT_EQ(e->m_up.x, 1);
  EXPECT_EQ(e->m_leader, nullptr);
  EXPECT_EQ(e->m_selectable, 1);
  EXPECT_FLOAT_EQ(static_cast<CLaserCannon*>(e->m_devices[0])->m_range, 20.5f);
  EXPECT_EQ(g_modelList->count, 6);
}
