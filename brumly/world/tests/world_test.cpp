// Tests of the battle world: entities, collisions, ships, AI, devices, the
// asteroid field, sky, dust, bolts and explosions, picture regions.
#include <gtest/gtest.h>
#include <plat/crt.h>
#include <plat/testkit.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <algorithm>
#include <vector>

#include "world/tests/turn_sweep.h"
#include "world/world.h"

namespace {

// ---------------------------------------------------------------------------
// A device that records what the world asks of it.

struct FakeDevice : IDirect3DDevice2 {
  // lit is filled only for D3DVT_LVERTEX draws. For other vertex types it stays empty, so a test
  // of those can check the type and the counts but not the positions.
  struct Draw {
    D3DPRIMITIVETYPE type;
    D3DVERTEXTYPE vt;
    DWORD vertices, indices;
    std::vector<D3DLVERTEX> lit;
  };
  // One entry per render state, light state, transform or draw, in call order, with the enum
  // values in decimal. Tests compare whole strings such as "RS 40 1", so changing this format
  // breaks them. Scene, viewport and caps calls leave no entry.
  std::vector<std::string> log;
  std::vector<Draw> draws;
  D3DMATRIX world = {};

  // A negative HRESULT means failure, so a caller that checks the result will not use the output
  // pointer, which is left unwritten here.
  HRESULT QueryInterface(REFIID, void**) override { return -1; }
  // The count is a constant and nothing is deleted on Release, because the device is a plain
  // member of the fixture and lives exactly as long as it does.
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
  // Each call leaves one XF entry whatever the matrix holds. The sky test counts these entries to
  // work out how many stars were drawn.
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, LPD3DMATRIX m) override {
    if (s == D3DTRANSFORMSTATE_WORLD) world = *m;
    log.push_back("XF " + std::to_string(s));
    return 0;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, LPD3DMATRIX) override { return 0; }
  // The vertices are copied during the call because the pointer belongs to the caller, who may
  // reuse or free the buffer before the test looks at it. The index count is recorded as 0 for a
  // draw without indices.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, D3DVERTEXTYPE vt, LPVOID v, DWORD n, DWORD) override {
    Draw d{t, vt, n, 0, {}};
    if (vt == D3DVT_LVERTEX) d.lit.assign(static_cast<D3DLVERTEX*>(v), static_cast<D3DLVERTEX*>(v) + n);
    draws.push_back(d);
    log.push_back("DP " + std::to_string(t) + " " + std::to_string(n));
    return 0;
  }
  // Only the number of indices is kept, not their values, so a test of triangle order has to read
  // the index array of the object itself.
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
  // The file is two int32 counts, then eight floats per vertex (position, normal, two texture
  // coordinates), then 16-bit indices. For this body that is 8 + 6 x 32 + 24 x 2 = 248 bytes.
  const float r = radius;
  const float P[6][3] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
  // The corner order makes the normals point outward. For {0, 2, 4} the edges (-r, r, 0) and (-r,
  // 0, r) have the cross product (r², r², r²), which points away from the centre.
  const uint16_t T[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A fatal assertion returns from the function it stands in, which must therefore return void. It
  // ends this helper only; the calling SetUp carries on with its next line.
  ASSERT_TRUE(f);
  // The second count is of indices, not triangles: 8 triangles x 3 corners = 24.
  int32_t n = 6, m = 24;
  std::fwrite(&n, 4, 1, f);
  std::fwrite(&m, 4, 1, f);
  for (auto& p : P) {
    // Each corner lies on an axis at distance r, so dividing by r gives a normal of length 1: 1.5
    // / 1.5 = 1. The radius must not be zero.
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
  // MakeWorld points g_cameraOffset and g_cameraUp at these two members, so a test moves the
  // camera just by assigning to them. TearDown clears the pointers before the members go away.
  CVector offset, up;
  std::string dir, oldDir;

  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/brumly_world_XXXXXX";
    dir = mkdtemp(tmpl);
    char cwd[4096];
    // The mesh names are relative, so the test runs inside the temp folder. The old folder is
    // remembered here for TearDown to return to.
    oldDir = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    WriteOctahedron("s2.xm", 1.0f);
    WriteOctahedron("All.xm", 1.5f);
    WriteOctahedron("All2.xm", 1.5f);
    // A fixed seed makes every test start from the same random sequence, whichever tests ran
    // before it.
    plat_srand(1);
    // The globals outlive a single test, so each one set here goes back to a known value. The key
    // and fire flags are not among them; a test that sets those has to clear them itself.
    g_frameTimeMs = 30;
    g_autopilot = 1;
    g_mouseFlight = 1;
    g_trackTarget = 0;
    g_mouseX = 400;
    g_mouseY = 300;
    g_screenWidth = 800;
    g_screenHeight = 600;
    g_currentTarget = nullptr;
    // The lists are made before any world object, since MakeWorld and the tests fill them.
    // MakeWorld is a separate step so that a test can first change the mesh files in the folder.
    g_modelList = new CNodeList<CModel>;
    g_entityList = new CEntityList;
    g_depthList = new CDepthList;
    g_boltList = new CBoltList;
    g_particleList = new CParticleList;
  }

  // With withField false no asteroid field is created and g_asteroidField stays null, which Frame
  // checks before culling. Tests of ships alone use this to keep stray asteroid collisions out of
  // their numbers.
  void MakeWorld(bool withField = true) {
    g_starSky = new CStarSky(nullptr, 0.5f, &dev);
    CreateModels(&dev);
    CreateShips();
    // The camera sits 30 units behind the nose: for a ship facing +z the offset is (0, 0, -30).
    // The ships must exist by now, because the offset and up vector come from g_currentShip.
    offset = -30.0f * g_currentShip->m_forward;
    up = g_currentShip->m_up;
    g_cameraOffset = &offset;
    g_cameraUp = &up;
    UnitCross(g_cameraRight, offset, up);
    // Seeding again just before the field makes its layout independent of how many random numbers
    // were drawn earlier. Moving this line, or drawing numbers after it, changes where the
    // asteroids are.
    plat_srand(111);
    if (withField) CreateAsteroidField();
    g_dustField = new CDustField(&dev);
    g_shipPosition = g_currentShip->m_position;
  }

  // One frame's world steps (the frame loop's order, without drawing).
  void Frame() {
    // Both per-frame lists are emptied first, because the update adds this frame's bolts and the
    // later steps queue this frame's depth items.
    g_depthList->Empty();
    g_boltList->Empty();
    UpdateEntities(g_entityList);
    // This must follow the entity update, which fires the shots. It turns the bolts into vertices
    // and empties the list, but m_boltCount keeps the number, and the battle tests read it after
    // Frame returns.
    g_boltList->BuildVertices();
    UpdateParticles();
    g_dustField->CullVisible();
    if (g_asteroidField) g_asteroidField->CullVisible();
  }

  void TearDown() override {
    // The entities go first, and the two ship pointers are cleared with them since they pointed
    // into this list.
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
    // The models go last because ships, asteroids and explosions are built on them. A test that
    // adds its own model to g_modelList hands it over for deletion here.
    delete g_modelList;
    g_modelList = nullptr;
    g_cameraOffset = g_cameraUp = nullptr;
    // rmdir removes only an empty folder, so the files go first, while their relative names still
    // resolve. A name that was not created just makes remove return an error, which is ignored.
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
  // Fatal, because the lines below follow head and next without checking them for null.
  ASSERT_EQ(g_entityList->count, 2);
  CShip* p = static_cast<CShip*>(g_entityList->head);
  CShip* e = static_cast<CShip*>(p->next);
  EXPECT_EQ(p, g_currentShip);
  EXPECT_EQ(p->m_team, 1);
  EXPECT_FLOAT_EQ(p->m_position.x, 1);
  EXPECT_FLOAT_EQ(p->m_position.z, -3);
  EXPECT_FLOAT_EQ(p->m_forward.z, 1);
  EXPECT_FLOAT_EQ(p->m_health, 100);
  // The player's ship is its own leader while the enemy has none. The group selection test relies
  // on this when it asks for the leader's next wingman.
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

// ---------------------------------------------------------------------------
// Collisions, damage, removal and respawn

namespace {
// Returns the first listed entity of team 2, or null. It does not look at m_dead, so a ship marked
// dead is still found until it is taken off the list.
CShip* Enemy() {
  for (CEntity* e = g_entityList->head; e; e = static_cast<CEntity*>(e->next))
    if (e->m_team == 2) return static_cast<CShip*>(e);
  return nullptr;
}
}  // namespace

TEST_F(World, HeadOnAsteroidHitTable) {
  MakeWorld(false);
  struct Case {
    float v;
    bool survives;
  } cases[] = {{0.3f, true}, {0.32f, false}, {0.1f, true}};
  for (const Case& c : cases) {
    CShip* e = Enemy();
    CAsteroid rock(g_asteroidModels[0], 3.0f, 0);
    e->m_health = 0.7f;
    e->m_position.Set(0, 0, 0);
    rock.m_position.Set(0, 0, 1.5f);
    e->m_velocity.Set(0, 0, c.v);
    // Cleared before each case, since Collide only raises the flag and an earlier case would
    // otherwise hide a missed hit.
    g_collisionResponse = 0;
    e->Collide(&rock);
    EXPECT_EQ(g_collisionResponse, 1);
    // The ship bounces back with 0.6 of its speed: 0.3 becomes -0.18. The rock keeps its full
    // health, as the last check of the loop shows.
    EXPECT_NEAR(e->m_velocity.z, -0.6f * c.v, 1e-4f) << c.v;
    EXPECT_EQ(e->m_health > 0, c.survives) << c.v << " health " << e->m_health;
    EXPECT_FLOAT_EQ(rock.m_health, 1.0f);
  }
}

TEST_F(World, RestingOrCoincidentOverlapsExchangeNothing) {
  MakeWorld(false);
  CShip* e = Enemy();
  CAsteroid rock(g_asteroidModels[0], 3.0f, 0);
  struct Case {
    CVector rockPos, velocity;
  } cases[] = {
      {{0, 0, 1}, {0, 0, 0}},       // at rest inside the rock's reach
      {{0, 0, 1}, {0, 0.2f, 0}},    // sliding across the line of centres
      {{0, 0, 0}, {0, 0, 0.3f}},    // coincident centres
      {{0, 0, 1}, {0, 0, -0.1f}},   // moving away
  };
  for (const Case& c : cases) {
    e->m_position.Set(0, 0, 0);
    e->m_velocity = c.velocity;
    e->m_health = 0.7f;
    rock.m_position = c.rockPos;
    g_collisionResponse = 0;
    e->Collide(&rock);
    EXPECT_EQ(g_collisionResponse, 0);
    // Normalising the zero vector between coincident centres would give NaN, and once in the
    // velocity it would spread to the position on the next move.
    EXPECT_TRUE(VecIsFinite(e->m_velocity));
    EXPECT_FLOAT_EQ(e->m_health, 0.7f);
  }
  // A ship at rest inside an asteroid keeps its turns and can leave.
  e->m_position.Set(0, 0, 0);
  e->m_velocity.Set(0, 0, 0);
  e->PreUpdate();
  // The turn is made on the working copy that PreUpdate loaded from the ship. A collision response
  // would mean the turn is refused, and a ship resting in a rock could then not turn to fly out.
  RotateAboutAxis(g_workForward, Vec(1, 0, 0), 10);
  g_collisionResponse = 0;
  int avoid = 0;
  e->TestCollision(&rock, avoid, 0);
  EXPECT_EQ(g_collisionResponse, 0);
}

TEST_F(World, ControlledShipNeverLosesHealth) {
  MakeWorld(false);
  g_currentShip->Damage(5);
  EXPECT_FLOAT_EQ(g_currentShip->m_health, 100);
  CShip* e = Enemy();
  e->m_armour = 0.5f;
  e->Damage(0.2f);
  // Armour 0.5 halves the damage: the 0.2 becomes 0.1 and the health goes from 0.7 to 0.6.
  EXPECT_FLOAT_EQ(e->m_health, 0.6f);
  e->m_armour = 0;
  e->Damage(5);
  // Damage stops at exactly zero and does not go negative: 0.6 - 5 would be -4.4.
  EXPECT_EQ(e->m_health, 0);
}

TEST_F(World, DeathExplosionRemovalAndRespawn) {
  MakeWorld(false);
  CShip* e = Enemy();
  // Three separate pointers to the enemy are set up so that the test can see each of them cleared
  // in the pass that deletes it. One left behind would point to freed memory.
  g_currentTarget = e;
  g_currentShip->m_target = e;
  g_currentShip->m_deviceTargets[0] = e;
  e->m_health = 0;
  // Death takes several passes: the first marks the ship, the second replaces it with an explosion
  // and drops the pointers to it, the third finds no enemy and makes a new one.
  UpdateEntities(g_entityList);  // marked dead, still listed
  EXPECT_EQ(e->m_dead, 1);
  EXPECT_EQ(e->m_removed, 1);
  EXPECT_EQ(g_entityList->count, 2);
  EXPECT_EQ(g_particleList->count, 0);
  UpdateEntities(g_entityList);  // exploded and deleted; still counted
  EXPECT_EQ(g_entityList->count, 1);
  EXPECT_EQ(g_particleList->count, 1);
  EXPECT_EQ(g_currentTarget, nullptr);
  EXPECT_EQ(g_currentShip->m_target, nullptr);
  EXPECT_EQ(g_currentShip->m_deviceTargets[0], nullptr);
  // Taken before the pass, because the update may turn and move the player's ship, while the new
  // enemy is placed from where the ship stood and faced beforehand.
  CVector shipPos = g_currentShip->m_position, fwd = g_currentShip->m_forward;
  UpdateEntities(g_entityList);  // no enemy: a new one 600 ahead
  ASSERT_EQ(g_entityList->count, 2);
  CShip* n = Enemy();
  ASSERT_NE(n, nullptr);
  EXPECT_NEAR(n->m_position.x, shipPos.x + 600 * fwd.x, 1e-3f);
  EXPECT_NEAR(n->m_position.z, shipPos.z + 600 * fwd.z, 1e-2f);
  EXPECT_FLOAT_EQ(n->m_forward.y, 1);
  EXPECT_FLOAT_EQ(n->m_up.x, 1);
  EXPECT_EQ(n->m_state, 0);
}

TEST_F(World, ApplyThrustStagesFromRest) {
  // With these values the stages are 0.02 per step up to 0.225, 0.01 up to 0.45, 0.003 up to 0.6
  // and 0.001 up to the limit of 0.9.
  const float a = 0.01f, m = 0.9f;
  CVector v = {0, 0, 0};
  const CVector f = {0, 0, 1};
  std::vector<float> steps;
  float last = 0;
  // From rest the stages take roughly 12, 22, 50 and 300 steps, about 385 together, so 600 steps
  // reach the limit with room to spare.
  for (int i = 0; i < 600; ++i) {
    ApplyThrust(v, f, a, m);
    steps.push_back(v.z - last);
    last = v.z;
    EXPECT_LE(VecLength(v), m + 1e-6f);
  }
  EXPECT_NEAR(steps[0], 2 * a, 1e-6f);
  // Passing 0.225, 0.45 and 0.6 the steps become a, 0.3a and 0.1a.
  for (size_t i = 0; i < steps.size(); ++i) {
    // The speed before step i is rebuilt as the sum of the earlier steps. It decides which stage
    // the step belongs to.
    float speedBefore = 0;
    for (size_t j = 0; j < i; ++j) speedBefore += steps[j];
    // The margins keep out steps that cross a threshold, whose size may belong to either stage. A
    // step that matches no branch is not compared.
    if (speedBefore + 2 * a <= m / 4) {
      EXPECT_NEAR(steps[i], 2 * a, 1e-5f);
    } else if (speedBefore > m / 2 + 1e-4f && speedBefore + 0.3f * a <= 2 * m / 3) {
      EXPECT_NEAR(steps[i], 0.3f * a, 1e-5f);
    } else if (speedBefore > 2 * m / 3 + 1e-4f && speedBefore < m - 0.1f * a) {
      EXPECT_NEAR(steps[i], 0.1f * a, 1e-5f);
    }
  }
  EXPECT_NEAR(VecLength(v), m, 1e-4f);
  // At the limit thrust only turns the velocity.
  ApplyThrust(v, Vec(1, 0, 0), a, m);
  // From (0, 0, 0.9) a push along +x must leave the length at 0.9, so z has to shrink while x
  // grows.
  EXPECT_NEAR(VecLength(v), m, 1e-4f);
  EXPECT_GT(v.x, 0);
  // Thrust against the motion brakes by 2a.
  CVector w = {0, 0, 0.5f};
  ApplyThrust(w, Vec(0, 0, -1), a, m);
  // Braking from 0.5 takes 0.02 off in one step and leaves 0.48, the same step as in the first
  // stage from rest.
  EXPECT_NEAR(w.z, 0.5f - 2 * a, 1e-6f);
}

TEST_F(World, SelectionWrapsAndKeepsTheShipWithoutWingmen) {
  MakeWorld(false);
  CShip* e = Enemy();
  // Passing null starts the search at the head of the list.
  EXPECT_EQ(NextEnemyTarget(g_entityList, nullptr), e);
  EXPECT_EQ(NextEnemyTarget(g_entityList, e), e);  // the current target last: from the head
  // There is no neutral ship in this world, so the search ends with null and does not fall back on
  // a ship of another team.
  EXPECT_EQ(NextNeutralTarget(g_entityList, nullptr), nullptr);
  // The player's ship has no wingmen, and the search then returns the ship itself, so a caller
  // keeps a valid ship to control.
  EXPECT_EQ(NextWingman(g_entityList, g_currentShip, g_currentShip), g_currentShip);
  EXPECT_EQ(NextGroupLeader(g_entityList, g_currentShip), g_currentShip);
  e->m_dead = 1;
  // A ship marked dead is passed over even though it is still in the list, so it cannot be chosen
  // in the pass before its deletion.
  EXPECT_EQ(NextEnemyTarget(g_entityList, nullptr), nullptr);
}

namespace {
// Drawing only writes down the id, which makes the list's drawing order visible. The vector
// belongs to the test and must outlive the item.
struct Item : CDepthItem {
  int id;
  std::vector<int>* order;
  // m_depth belongs to the base class, so it is set in the body; a member initialiser list cannot
  // name it.
  Item(int i, float d, std::vector<int>* o) : id(i), order(o) { m_depth = d; }
  void Draw() override { order->push_back(id); }
};
}  // namespace

TEST(DepthList, AscendingDepthNewestFirstAmongEqualsQueuedOnce) {
  std::vector<int> order;
  // Sorted by depth these are -3 (2), 0 (5), 5 (3), 5 (1) and 1e38 (4). Items 1 and 3 share depth
  // 5, and the one inserted later comes first.
  Item a(1, 5, &order), b(2, -3, &order), c(3, 5, &order), d(4, 1e38f, &order), e(5, 0, &order);
  CDepthList list;
  for (Item* it : {&a, &b, &c, &d, &e}) list.Insert(it);
  list.Insert(&a);  // already queued this frame
  EXPECT_EQ(list.count, 5);
  list.Draw();
  EXPECT_EQ(order, (std::vector<int>{2, 5, 3, 1, 4}));
  // Empty unlinks the items without deleting them and clears their queued mark. Without that the
  // next Insert of a would be taken for a repeat and ignored.
  list.Empty();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.head, nullptr);
  list.Insert(&a);
  EXPECT_EQ(list.count, 1);
  list.Empty();
}

// ---------------------------------------------------------------------------
// Asteroid field

TEST_F(World, FieldHoldsFifteenAsteroidsInDistinctSubCells) {
  MakeWorld();
  int total = 0, blockTotal = 0;
  std::vector<CAsteroid*> seen;
  // There are 16 sub-cells along each axis: 4 blocks of side 8, each cut into 4 sub-cells of side
  // 2. X = 7 means block 1, sub-cell 3.
  for (int X = 0; X < 16; ++X)
    for (int Y = 0; Y < 16; ++Y)
      for (int Z = 0; Z < 16; ++Z) {
        CGridCell* c = g_asteroidField->SubCell(X, Y, Z);
        ASSERT_NE(c, nullptr);
        // A sub-cell without an asteroid may have no list at all, so a null list counts as empty.
        if (!c->m_list) continue;
        EXPECT_LE(c->m_list->count, 1);
        for (CAsteroidRef* r = c->m_list->head; r; r = static_cast<CAsteroidRef*>(r->next)) {
          ++total;
          const CVector p = r->m_asteroid->m_position;
          const float q[3] = {p.x, p.y, p.z};
          const int sub[3] = {X % 4, Y % 4, Z % 4};
          for (int a = 0; a < 3; ++a) {
            EXPECT_GE(q[a], 0.5f);
            EXPECT_LE(q[a], 7.5f);
            // An asteroid's position is relative to its block, not to the world. In sub-cell 3 it
            // must lie between 6.5 and 7.5, which keeps its centre at least 0.5 from the
            // sub-cell's faces.
            float rel = q[a] - 2.0f * sub[a];
            EXPECT_GE(rel, 0.5f);
            EXPECT_LE(rel, 1.5f);
          }
          EXPECT_EQ(r->m_asteroid->m_kind, 5);
          EXPECT_FLOAT_EQ(r->m_asteroid->m_mass, 100000);
          seen.push_back(r->m_asteroid);
        }
      }
  EXPECT_EQ(total, 15);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y)
      for (int z = 0; z < 4; ++z) {
        // Each asteroid is listed twice, once in its block and once in one of the block's 64
        // sub-cells, and the two counts must agree. A coarse scan can then skip a block with an
        // empty list.
        CGridCell* b = g_asteroidField->m_root->Cell(x, y, z);
        int inSubs = 0;
        for (int i = 0; i < 64; ++i)
          if (b->m_cells[i].m_list) inSubs += b->m_cells[i].m_list->count;
        EXPECT_EQ(b->m_list ? b->m_list->count : 0, inSubs);
        blockTotal += inSubs;
      }
  EXPECT_EQ(blockTotal, 15);
}

TEST(Field, TileIndicesWrapIntoBlocks) {
  struct Case {
    // In C++ the remainder of a negative number is negative or zero: -1 % 4 is -1, which would
    // index before the array. Mod4 has to bring it to 3, and -5 likewise to 3.
    int t, block;
  } cases[] = {{-1, 3}, {-4, 0}, {0, 0}, {5, 1}, {-5, 3}, {7, 3}};
  for (const Case& c : cases) EXPECT_EQ(Mod4(c.t), c.block) << c.t;
  // The copy of block (1, 2, 3) at (2.6, 4.9, 0.7) in tiles 1+4k, 2+4k, 3+4k.
  const CVector pos = {2.6f, 4.9f, 0.7f};
  // Tiles that differ by a multiple of 4 show the same block: -3, 1 and 5 are all block 1. With
  // tiles 8 wide, x = 2.6 becomes 8 x 1 + 2.6 = 10.6, -24 + 2.6 = -21.4 and 40 + 2.6 = 42.6.
  const int tiles[3][3] = {{1, 2, 3}, {-3, 2, 3}, {5, 6, 7}};
  const CVector want[3] = {{10.6f, 20.9f, 24.7f}, {-21.4f, 20.9f, 24.7f}, {42.6f, 52.9f, 56.7f}};
  for (int i = 0; i < 3; ++i) {
    CVector p = {8.0f * tiles[i][0] + pos.x, 8.0f * tiles[i][1] + pos.y, 8.0f * tiles[i][2] + pos.z};
    EXPECT_NEAR(p.x, want[i].x, 1e-4f);
    EXPECT_NEAR(p.y, want[i].y, 1e-4f);
    EXPECT_NEAR(p.z, want[i].z, 1e-4f);
    const float c[3] = {p.x, p.y, p.z};
    const int sub[3] = {5, 10, 12};
    // Floor matters left of the origin: -21.4 / 2 = -10.7 floors to -11, which wraps to 5, the
    // same sub-cell as 10.6 gives. Truncation would give -10 and sub-cell 6.
    for (int a = 0; a < 3; ++a) EXPECT_EQ((((static_cast<int>(std::floor(c[a] / 2))) % 16) + 16) % 16, sub[a]);
  }
}

TEST(Field, ViewTileRangeAtTheOriginAndWithABrokenCamera) {
  TileRange tr;
  // R points from the scene back toward the camera, as the camera offset does, so this camera
  // looks along +z.
  const CVector R = {0, 0, -1}, up = {0, 1, 0};
  CVector S;
  UnitCross(S, R, up);
  ASSERT_TRUE(ViewTileRange(Vec(0, 0, 0), R, S, up, 95.99f, 8, tr));
  // The eye is at a corner shared by eight tiles, so on each axis the range has to include tile -1
  // as well as tile 0.
  for (int a = 0; a < 3; ++a) EXPECT_LE(tr.lo[a], -1);
  // With tiles 8 wide the view distance of 95.99 ends in tile 11, since 95.99 / 8 is just under
  // 12.
  EXPECT_GE(tr.hi[2], 11);  // 96 units ahead along +z
  EXPECT_FALSE(ViewTileRange(Vec(INFINITY, 0, 0), R, S, up, 95.99f, 8, tr));
  EXPECT_FALSE(ViewTileRange(Vec(0, 0, 0), Vec(NAN, 0, 0), S, up, 95.99f, 8, tr));
  // This position is finite but still refused. Near 3e9 neighbouring floats are 256 apart, many
  // tiles wide, so tile numbers there would mean nothing.
  EXPECT_FALSE(ViewTileRange(Vec(3e9f, 0, 0), R, S, up, 95.99f, 8, tr));
}

TEST_F(World, CullingKeepsCopiesInViewAndDrawingRestoresPositions) {
  MakeWorld();
  g_asteroidField->CullVisible();
  int n = g_instanceList.m_count;
  EXPECT_GT(n, 0);
  EXPECT_LE(n, CInstanceList::kSlots);
  // The eye is the ship's position plus the camera offset, and distances are measured from there,
  // not from the ship.
  CVector E = g_shipPosition + *g_cameraOffset;
  std::vector<CVector> before;
  for (int i = 0; i < n; ++i) {
    // A slot holds the offset of a copy and a pointer to the shared asteroid; the world position
    // is the sum of the two. Several slots can point to the same asteroid.
    CVector P = g_instanceList.m_slots[i].m_offset + g_instanceList.m_slots[i].m_asteroid->m_position;
    // 9214.08 is 95.99 squared, the view distance. Comparing squares needs no square root.
    EXPECT_LE(VecLengthSq(P - E), 9214.08f);
    before.push_back(g_instanceList.m_slots[i].m_asteroid->m_position);
  }
  dev.draws.clear();
  g_instanceList.Draw(&dev);
  EXPECT_EQ(static_cast<int>(dev.draws.size()), n);
  for (int i = 0; i < n; ++i) {
    // Since copies share one asteroid, a position left changed by the drawing of one copy would
    // shift the later copies and the collision scan.
    CVector p = g_instanceList.m_slots[i].m_asteroid->m_position;
    EXPECT_EQ(p.x, before[i].x);
    EXPECT_EQ(p.z, before[i].z);
  }
  // The grey of every pre-lit asteroid vertex lies in 89..255.
  for (CModel* m : g_asteroidModels)
    for (CMesh* mesh = m->head; mesh; mesh = static_cast<CMesh*>(mesh->next)) {
      EXPECT_EQ(mesh->m_vertexType, D3DVT_LVERTEX);
      // The vertex bytes are read as pre-lit vertices, which is only valid for the vertex type
      // checked on the line before.
      const D3DLVERTEX* v = reinterpret_cast<const D3DLVERTEX*>(mesh->m_vertices);
      for (int i = 0; i < mesh->m_vertexCount; ++i) {
        int g = v[i].color & 0xFF;
        EXPECT_GE(g, 89);
        EXPECT_LE(g, 255);
        EXPECT_EQ(v[i].color >> 24, 0xFFu);
      }
    }
  // A camera that zoomed to nothing or infinity culls nothing (and no
  // undefined conversion happens).
  offset.Set(0, 0, 0);
  g_asteroidField->CullVisible();
  EXPECT_EQ(g_instanceList.m_count, 0);
  offset.Set(INFINITY, 0, 0);
  g_asteroidField->CullVisible();
  EXPECT_EQ(g_instanceList.m_count, 0);
  g_dustField->CullVisible();
  // The asteroids go to the instance list and not to the depth list, so a count of zero here shows
  // that the dust culling has queued nothing.
  EXPECT_EQ(g_depthList->count, 0);
}

TEST(Field, InstanceListStopsAtItsSlots) {
  static CInstanceList list;
  CAsteroid a(nullptr, 3, 0);
  int added = 0;
  // More tries than there are slots. Add must return false once the list is full and leave m_count
  // alone, so that nothing is written behind the array.
  for (int i = 0; i < 600; ++i) added += list.Add(&a, Vec(0, 0, 0)) ? 1 : 0;
  EXPECT_EQ(added, CInstanceList::kSlots);
  EXPECT_EQ(list.m_count, CInstanceList::kSlots);
  // The slots point to an asteroid on this function's stack while the list is static, so the count
  // is reset before the asteroid goes out of scope.
  list.m_count = 0;
}

TEST_F(World, CollisionScanSeesAsteroidsAcrossATileEdge) {
  MakeWorld();
  // Put the enemy just outside an asteroid copy in the neighbouring tile and
  // move it into it: the scan finds the copy where it is drawn.
  CGridCell* cell = nullptr;
  int bx = 0, by = 0, bz = 0;
  // Finds the first occupied sub-cell. The loop conditions test cell as well, so all three loops
  // end as soon as it is set.
  for (int X = 0; X < 16 && !cell; ++X)
    for (int Y = 0; Y < 16 && !cell; ++Y)
      for (int Z = 0; Z < 16 && !cell; ++Z) {
        CGridCell* c = g_asteroidField->SubCell(X, Y, Z);
        if (c->m_list && c->m_list->head) {
          cell = c;
          bx = X / 4;
          by = Y / 4;
          bz = Z / 4;
        }
      }
  ASSERT_NE(cell, nullptr);
  CAsteroid* rock = cell->m_list->head->m_asteroid;
  // The copy in tiles (bx - 4, by + 8, bz - 4): another period away.
  CVector copy = rock->m_position + Vec(8.0f * (bx - 4), 8.0f * (by + 8), 8.0f * (bz - 4));
  CShip* e = Enemy();
  e->m_position = copy - Vec(0, 0, 2.2f);
  e->m_velocity.Set(0, 0, 0.5f);
  e->m_health = 0.7f;
  // PreUpdate has to come before Move, since it loads the working position and axes from the ship
  // that the test has just placed.
  e->PreUpdate();
  e->Move();
  EXPECT_EQ(g_collisionResponse, 1);
  EXPECT_LT(e->m_velocity.z, 0);
  EXPECT_EQ(rock->m_position.x, cell->m_list->head->m_asteroid->m_position.x);
}

// ---------------------------------------------------------------------------
// Star sky

TEST_F(World, SkyHas378StarsOnTheSphereInNineSectors) {
  MakeWorld(false);
  ASSERT_EQ(g_starSky->m_starCount, 378);
  int sectors[9] = {};
  for (int k = 0; k < 378; ++k) {
    const SkyStar& s = g_starSky->m_stars[k];
    EXPECT_NEAR(VecLength(s.m_position), 22.0f, 1e-3f);
    EXPECT_GE(s.m_size, 0.2f);
    EXPECT_LE(s.m_size, 1.0f);
    // Each star has separate picture numbers in m_cell, ten pictures numbered 0 to 9.
    for (int c : s.m_cell) {
      EXPECT_GE(c, 0);
      EXPECT_LE(c, 9);
    }
    // Longitude measured the way the stars were placed: (1,0,0) turned about +y.
    float lon = std::atan2(-s.m_position.z, s.m_position.x) * 57.29578f;
    if (lon < 0) lon += 360;
    // The small addend lifts a star on a sector border that rounding put just below it: 79.999 /
    // 40 + 0.0001 is just over 2. The remainder sends a longitude of almost 360 back to sector 0.
    int sector = static_cast<int>(lon / 40.0f + 1e-4f) % 9;
    sectors[sector]++;
    EXPECT_LE(std::fabs(s.m_position.y), 22.0f);
  }
  // 378 stars in 9 sectors make 42 each.
  for (int c : sectors) EXPECT_EQ(c, 42);
}

TEST_F(World, TwinkleTableAndClockWrap) {
  MakeWorld(false);
  CStarSky& sky = *g_starSky;
  sky.m_clock = 0;
  sky.m_stars[0].m_size = 0.5f;
  int cell = sky.m_stars[0].m_cell[0];
  // The results fit the whole part of the clock less one, wrapped at 200: clock 0 gives 199, 1.5
  // gives 0 and 101 gives 100.
  EXPECT_EQ(sky.Twinkle(0, 0), 199);
  EXPECT_EQ(sky.m_stars[0].m_cell[0], cell);
  sky.m_clock = 1.5f;
  EXPECT_EQ(sky.Twinkle(0, 0), 0);
  sky.m_clock = 101;
  EXPECT_EQ(sky.Twinkle(0, 0), 100);  // shrunk to nothing: the picture changes
  // The picture number wraps at ten, so a star showing picture 9 goes on to picture 0.
  EXPECT_EQ(sky.m_stars[0].m_cell[0], (cell + 1) % 10);
  // TwinkleStep works on a copy so that a picture change it might make does not reach the sky's
  // own star.
  SkyStar copy = sky.m_stars[0];
  EXPECT_NEAR(TwinkleStep(copy, 0, 0, 0), 0.99f * 0.5f, 1e-6f);
  // The clock stays below 200 and keeps the phase of the unbounded clock.
  sky.m_clock = 0;
  double unbounded = 0;
  for (int i = 0; i < 100000; ++i) {
    // 7 and 23 have no common factor, so the frame times run through every value from 1 to 23 ms.
    DWORD ms = static_cast<DWORD>(1 + (i * 7) % 23);
    sky.AdvanceClock(ms);
    // The clock advances 0.05 per millisecond, so one cycle of 200 takes 4000 ms. The reference
    // sum is kept in double so that its own rounding stays far below the tolerance.
    unbounded += 0.05 * ms;
    ASSERT_LT(sky.m_clock, 200.0f);
  }
  EXPECT_NEAR(sky.m_clock, std::fmod(unbounded, 200.0), 0.05);
  // Five hours of 1 ms frames still advance the clock.
  sky.m_clock = 199.99f;
  sky.AdvanceClock(1);
  // 199.99 + 0.05 = 200.04, which wraps to 0.04. The remainder must be kept, since resetting to 0
  // would lose phase at each wrap.
  EXPECT_NEAR(sky.m_clock, 0.04f, 1e-3f);
  sky.m_clock = 0;
  float c0 = sky.m_clock;
  sky.AdvanceClock(0);  // a frame of 0 ms moves nothing
  EXPECT_EQ(sky.m_clock, c0);
}

TEST_F(World, SkyDrawsThreeSquaresPerVisibleStarAdditively) {
  MakeWorld(false);
  // Raised first, so that the check after Draw shows the sky itself set the blend mode and cleared
  // the request.
  g_needAdditiveBlend = 1;
  dev.log.clear();
  dev.draws.clear();
  g_starSky->Draw();
  EXPECT_EQ(g_needAdditiveBlend, 0);
  ASSERT_GE(dev.log.size(), 3u);
  EXPECT_EQ(dev.log[0], "RS " + std::to_string(D3DRENDERSTATE_SRCBLEND) + " " + std::to_string(D3DBLEND_ONE));
  EXPECT_EQ(dev.log[1], "RS " + std::to_string(D3DRENDERSTATE_DESTBLEND) + " " + std::to_string(D3DBLEND_ONE));
  EXPECT_EQ(g_lastTextureHandle, g_shineTextureHandle);
  ASSERT_GT(dev.draws.size(), 0u);
  EXPECT_EQ(dev.draws.size() % 3, 0u);
  int transforms = 0;
  // rfind with start 0 succeeds only when the entry begins with "XF ". One transform serves the
  // three squares of a star, so three times this count must equal the number of draws.
  for (auto& l : dev.log) transforms += l.rfind("XF ", 0) == 0;
  EXPECT_EQ(static_cast<size_t>(transforms) * 3, dev.draws.size());
  // Red, green, blue in turn.
  EXPECT_EQ(dev.draws[0].lit[0].color, 0xFFFF0000u);
  EXPECT_EQ(dev.draws[1].lit[0].color, 0xFF00FF00u);
  EXPECT_EQ(dev.draws[2].lit[0].color, 0xFF0000FFu);
}

// ---------------------------------------------------------------------------
// Space dust

TEST(Dust, AlphaByDistance) {
  struct Case {
    float d;
    int alpha;
  } cases[] = {{0, 255}, {60, 67}, {69.9f, 16}, {100, 16}, {30, 208}};
  for (const Case& c : cases) EXPECT_EQ(DustAlpha(c.d), c.alpha) << c.d;
}

TEST_F(World, DustLatticeOffsetsSortAndQueue) {
  MakeWorld(false);
  EXPECT_EQ(g_dustField->m_pieceCount, 64);
  for (int i = 0; i < 64; ++i) {
    const CVector& o = g_dustField->m_offsets[i];
    for (float c : {o.x, o.y, o.z}) {
      EXPECT_GE(c, 10.655f);
      EXPECT_LE(c, 21.313f);
    }
    ASSERT_NE(g_dustField->m_pieces[i], nullptr);
    EXPECT_NEAR(g_dustField->m_pieces[i]->m_radius, 17.3205f, 1e-3f);
  }
  // Pieces are numbered (x * 4 + y) * 4 + z with each tile index wrapped to 0..3. Here that is (3
  // * 4 + 1) * 4 + 1 = 53.
  EXPECT_EQ((Mod4(-1) * 4 + Mod4(5)) * 4 + Mod4(9), 53);

  // After a sort the first triangle is the one farthest ahead along D.
  CDustPiece* p = g_dustField->m_pieces[7];
  // The direction need not have length 1, because scaling it scales every key alike and leaves the
  // order as it is.
  const CVector D = {0.3f, -0.5f, 0.8f};
  p->SortTriangles(D);
  // The key is the sum of the three corners measured along D, which is three times the depth of
  // the triangle's centre. The factor does not affect the order, so nothing is divided.
  auto key = [&](int t) {
    CVector s = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      const D3DLVERTEX& v = p->m_vertices[p->m_indices[3 * t + c]];
      s = s + Vec(v.x, v.y, v.z);
    }
    return VecDot(D, s);
  };
  for (int t = 1; t < 24; ++t) EXPECT_GE(key(0), key(t));
  for (int t = 1; t < 24; ++t) EXPECT_GE(key(t - 1), key(t) - 1e-4f);
  // Every triangle is still there once.
  std::vector<int> tris;
  // Packs the three indices into one number, so (4, 12, 7) becomes 41207. This is unique as long
  // as the indices stay below 100, and it also shows whether the corner order within a triangle
  // was kept.
  for (int t = 0; t < 24; ++t) tris.push_back(p->m_indices[3 * t] * 10000 + p->m_indices[3 * t + 1] * 100 + p->m_indices[3 * t + 2]);
  std::vector<int> base;
  for (int t = 0; t < 24; ++t)
    base.push_back(p->m_baseIndices[3 * t] * 10000 + p->m_baseIndices[3 * t + 1] * 100 + p->m_baseIndices[3 * t + 2]);
  std::sort(tris.begin(), tris.end());
  std::sort(base.begin(), base.end());
  EXPECT_EQ(tris, base);

  // The visible pieces are queued farthest first, each once.
  g_dustField->CullVisible();
  ASSERT_GT(g_depthList->count, 0);
  int n = 0;
  float last = -1e30f;
  std::vector<CDepthItem*> items;
  for (CDepthItem* it = g_depthList->head; it; it = static_cast<CDepthItem*>(it->next), ++n) {
    // The list is in ascending depth and the farthest piece comes first, so a smaller m_depth
    // means farther away.
    EXPECT_GE(it->m_depth, last);
    last = it->m_depth;
    for (CDepthItem* other : items) EXPECT_NE(other, it);
    items.push_back(it);
  }
  EXPECT_EQ(n, g_depthList->count);
  g_dustField->CullVisible();  // a second scan in the same frame queues nothing twice
  EXPECT_EQ(n, g_depthList->count);
}

// ---------------------------------------------------------------------------
// Bolts, explosions and flares

TEST_F(World, BoltsBecomeVerticesInOrderAndLeaveTheList) {
  MakeWorld(false);
  const unsigned char red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
  // The list takes ownership of the bolt. BuildVertices later deletes it, so the test must not
  // keep a pointer to it.
  g_boltList->AddTail(new CLaserBolt(Vec(1, 2, 3), Vec(4, 5, 6), red));
  g_boltList->AddTail(new CLaserBolt(Vec(7, 8, 9), Vec(10, 11, 12), green));
  g_boltList->BuildVertices();
  EXPECT_EQ(g_boltList->m_boltCount, 2);
  EXPECT_EQ(g_boltList->head, nullptr);  // deleted and forgotten at once
  EXPECT_EQ(g_boltList->count, 0);
  dev.log.clear();
  dev.draws.clear();
  g_boltList->Draw(&dev);
  ASSERT_EQ(dev.draws.size(), 1u);
  // Two vertices per bolt, its start and its end, with both bolts in one line-list draw.
  ASSERT_EQ(dev.draws[0].lit.size(), 4u);
  EXPECT_EQ(dev.draws[0].type, D3DPT_LINELIST);
  EXPECT_EQ(dev.draws[0].lit[0].x, 1);
  EXPECT_EQ(dev.draws[0].lit[1].x, 4);
  EXPECT_EQ(dev.draws[0].lit[2].x, 7);
  EXPECT_EQ(dev.draws[0].lit[3].z, 12);
  EXPECT_EQ(dev.draws[0].lit[0].color, 0xFFFF0000u);
  EXPECT_EQ(dev.draws[0].lit[2].color, 0xFF00FF00u);
  EXPECT_EQ(dev.draws[0].lit[2].specular, 0u);
  // A frame without shots draws no line but still switches antialiasing.
  g_boltList->BuildVertices();
  dev.log.clear();
  dev.draws.clear();
  g_boltList->Draw(&dev);
  EXPECT_EQ(dev.draws.size(), 0u);
  EXPECT_EQ(dev.log, (std::vector<std::string>{"RS 40 1", "RS 40 0"}));
}

namespace {
// A model of one mesh with the given number of triangles (fan of a square).
CModel* FanModel(FakeDevice* dev, int triangles) {
  // A fan of t triangles needs t + 2 vertices: the hub and t + 1 points on the rim. For 7
  // triangles that is 9 vertices and 21 indices, the highest being 8.
  std::FILE* f = std::fopen("fan.xm", "wb");
  int32_t n = triangles + 2, m = 3 * triangles;
  std::fwrite(&n, 4, 1, f);
  std::fwrite(&m, 4, 1, f);
  for (int i = 0; i < n; ++i) {
    float v[8] = {std::cos(i * 0.3f), std::sin(i * 0.3f), 0, 0, 0, -1, 0, 0};
    // Vertex 0 is the hub; without this line it would lie on the rim at (1, 0).
    if (i == 0) v[0] = v[1] = 0;
    std::fwrite(v, 4, 8, f);
  }
  for (int t = 0; t < triangles; ++t) {
    uint16_t idx[3] = {0, static_cast<uint16_t>(t + 1), static_cast<uint16_t>(t + 2)};
    std::fwrite(idx, 2, 3, f);
  }
  std::fclose(f);
  CModel* model = new CModel(dev);
  model->m_radius = 1.5f;
  model->AddTail(new CMesh("fan.xm", dev, 0, 0));
  // The mesh has been read by now, so the file can go. The caller gets the model and must give it
  // an owner, which the explosion test does by adding it to g_modelList.
  std::remove("fan.xm");
  return model;
}
}  // namespace

TEST_F(World, ExplosionFragmentsSpreadFlareAndLifetime) {
  MakeWorld(false);
  CModel* model = FanModel(&dev, 7);
  g_modelList->AddTail(model);
  CEnemyShip ship(model, 0, 2);
  ship.m_position.Set(10, 0, 0);
  ship.m_velocity.Set(0.3f, 0, 0);
  CExplosion* x = new CExplosion(&ship);
  EXPECT_EQ(x->m_fragmentCount, 3);  // triangles 2, 4 and 6
  EXPECT_EQ(x->m_fragments[0].x, model->head->m_vertices[0].x);
  // Triangles are counted from 1 here and every second one becomes a fragment: 7 / 2 = 3. The
  // first fragment's second corner is therefore vertex 2 of the mesh.
  EXPECT_EQ(x->m_fragments[1].x, model->head->m_vertices[2].x);  // triangle 2 is (0, 2, 3)
  g_particleList->AddTail(x);
  std::vector<CVector> start;
  // Three fragments of three corners each. The positions are copied before the update because it
  // moves the vertices in place.
  for (int i = 0; i < 9; ++i) start.push_back(Vec(x->m_fragments[i].x, x->m_fragments[i].y, x->m_fragments[i].z));

  // The fragments move in model space by their own spread only; the drift of
  // the whole explosion is in its position.
  g_frameTimeMs = 250;
  UpdateParticles();
  EXPECT_FLOAT_EQ(x->m_age, 250);
  // Velocities are per 30 ms: 0.3 x 250 / 30 = 2.5, so the explosion goes from 10 to 12.5.
  EXPECT_NEAR(x->m_position.x, 10 + 0.3f * 250 / 30, 1e-4f);
  for (int f = 0; f < 3; ++f)
    for (int c = 0; c < 3; ++c) {
      const D3DVERTEX& v = x->m_fragments[3 * f + c];
      // By the same measure the spread in this step is 0.07 x 250 / 30, about 0.583 times the
      // fragment's own velocity. The ship's velocity must not appear here, or the drift would
      // count twice.
      CVector want = start[3 * f + c] + (0.07f * 250 / 30.0f) * x->m_fragmentVelocities[f];
      EXPECT_NEAR(v.x, want.x, 1e-5f);
      EXPECT_NEAR(v.y, want.y, 1e-5f);
      EXPECT_NEAR(v.z, want.z, 1e-5f);
    }
  EXPECT_EQ(g_depthList->count, 1);  // the flare is queued
  // At 4000 ms the flare is (1.0, 0.5, 1.0) and (1 + e^(4/3) / 2) x radius.
  g_depthList->Empty();
  // Set one frame short, so that the update itself brings the age to exactly 4000 ms before it
  // works out the flare.
  x->m_age = 4000 - 250;
  UpdateParticles();
  // The half-strength green becomes 127, or 7F, so the fraction is cut and not rounded up to 80.
  EXPECT_EQ(x->m_flare->m_vertices[0].color, 0xFFFF7FFFu);
  CVector d = Vec(x->m_flare->m_vertices[3].x, x->m_flare->m_vertices[3].y, x->m_flare->m_vertices[3].z) - x->m_position;
  // 1 + 3.794 / 2 = 2.897. The corner of a square is √2 times its half side away from the centre,
  // which gives about 6.145 for radius 1.5.
  EXPECT_NEAR(VecLength(d), 2.897f * 1.5f * std::sqrt(2.0f), 0.01f);
  dev.draws.clear();
  DrawParticles(&dev);
  // DrawParticles draws only the fragments. The flare is drawn separately, from the depth list.
  ASSERT_EQ(dev.draws.size(), 1u);
  EXPECT_EQ(dev.draws[0].vertices, 9u);
  EXPECT_EQ(dev.draws[0].vt, D3DVT_VERTEX);
  // The update that passes 10000 ms still keeps it; the next removes it.
  x->m_age = 9990;
  g_frameTimeMs = 20;
  UpdateParticles();
  EXPECT_EQ(g_particleList->count, 1);
  UpdateParticles();
  EXPECT_EQ(g_particleList->count, 0);
}

TEST_F(World, ExplosionOfAModelWithoutTrianglesHasOnlyAFlare) {
  MakeWorld(false);
  CModel* empty = new CModel(&dev);
  empty->m_radius = 1;
  g_modelList->AddTail(empty);
  CEnemyShip ship(empty, 0, 2);
  CExplosion x(&ship);
  EXPECT_EQ(x.m_fragmentCount, 0);
  // The device comes from the model itself, so it is there even when the model has no mesh to ask.
  EXPECT_EQ(x.m_device, &dev);
  dev.draws.clear();
  x.Draw(&dev);
  EXPECT_EQ(dev.draws.size(), 0u);
  // The flare switches the z test off while it draws, so the flag starts at 1 to let the test see
  // both the flag and the device state put back.
  g_depthEnabled = 1;
  x.m_flare->Draw();
  EXPECT_EQ(dev.draws.size(), 1u);
  EXPECT_EQ(g_depthEnabled, 1);
  EXPECT_EQ(dev.log.back(), "RS 7 1");  // z test back on
}

// ---------------------------------------------------------------------------
// Laser cannon

namespace {
// Puts the player's ship at the origin facing +z and the enemy at p.
void Duel(CShip* player, CShip* enemy, const CVector& p) {
  player->m_position.Set(0, 0, 0);
  player->m_forward.Set(0, 0, 1);
  player->m_up.Set(0, 1, 0);
  player->m_velocity.Set(0, 0, 0);
  enemy->m_position = p;
  enemy->m_velocity.Set(0, 0, 0);
  // Fire aims along the working copies, not the ship's own members, so both are set. The enemy
  // keeps the direction it already had.
  g_workForward = player->m_forward;
  g_workPosition = player->m_position;
  g_workUp = player->m_up;
}
}  // namespace

TEST_F(World, LaserHitsTheFirstHostileShipOnTheBeam) {
  MakeWorld(false);
  CShip* me = g_currentShip;
  CShip* e = Enemy();
  CLaserCannon* laser = static_cast<CLaserCannon*>(me->m_devices[0]);
  struct Case {
    CVector at;
    bool hit;
  } cases[] = {
      {{0, 0, 10}, true},       // dead ahead
      {{0, 0, 16.5f}, false},   // exactly at range: not hit
      {{0, 0, 16.4f}, true},
      {{0, 0, -5}, false},      // behind
      {{1.4f, 0, 8}, true},     // the beam passes the octahedron's edge region
      {{3, 0, 8}, false},       // the sphere misses the beam
      {{1.4f, 1.4f, 8}, false}, // in the sphere, but the triangles miss
      {{0, 0, 0}, false},       // coincident: no direction to the target
  };
  for (const Case& c : cases) {
    Duel(me, e, c.at);
    e->m_health = 0.7f;
    laser->m_energy = 100;
    // Removes the bolt of the previous case, so the count of one below belongs to this shot alone.
    g_boltList->BuildVertices();
    int r = laser->Fire(me, nullptr);
    EXPECT_EQ(r == 1, c.hit) << c.at.x << "," << c.at.y << "," << c.at.z;
    EXPECT_EQ(e->m_health < 0.7f, c.hit);
    // The player always sees a bolt; a miss is full length and free.
    ASSERT_EQ(g_boltList->count, 1);
    CVector end = Vec(g_boltList->head->m_end.x, g_boltList->head->m_end.y, g_boltList->head->m_end.z);
    if (c.hit) {
      // A hit costs 2 of the 100 units of energy.
      EXPECT_FLOAT_EQ(laser->m_energy, 98);
      CVector toTarget = end - c.at;
      // The corners of the octahedron are its farthest points, 1.5 from the centre, so no point of
      // the surface lies beyond that.
      EXPECT_LE(VecLength(toTarget), 1.5f + 1e-3f);  // on the model
      EXPECT_NEAR(end.x, 0, 1e-4f);                  // on the beam
      EXPECT_NEAR(end.y, 0, 1e-4f);
    } else {
      EXPECT_FLOAT_EQ(laser->m_energy, 100);
      EXPECT_NEAR(end.z, 16.5f, 1e-4f);
    }
  }
}

TEST_F(World, DeadAheadTargetsAreHitWheneverTheNosePointsAtThem) {
  MakeWorld(false);
  CShip* me = g_currentShip;
  CShip* e = Enemy();
  CLaserCannon* laser = static_cast<CLaserCannon*>(me->m_devices[0]);
  uint32_t s = 7;
  int hits = 0;
  for (int i = 0; i < 500; ++i) {
    // A fixed generator in unsigned arithmetic, where overflow simply wraps, gives the same 500
    // directions on every platform.
    s = s * 1103515245u + 12345u;
    CVector f = {((s >> 8) & 1023) / 1023.0f - 0.5f, ((s >> 18) & 1023) / 1023.0f - 0.5f, 0.7f};
    f.Normalize();
    // Distances run from 3 to 15, inside the laser's range of 16.5.
    float dist = 3 + (i % 13);
    Duel(me, e, Vec(0, 0, 0));
    e->m_position = dist * f;
    // Only the working direction is turned. The beam then passes through the target's centre, so
    // each shot has to hit whatever the direction.
    g_workForward = f;
    laser->m_energy = 100;
    hits += laser->Fire(me, nullptr) == 1;
    g_boltList->BuildVertices();
  }
  EXPECT_EQ(hits, 500);
}

TEST_F(World, BoltEndsOnTheSurfaceOfATargetFacingPlusZRolled) {
  MakeWorld(false);
  CShip* me = g_currentShip;
  CShip* e = Enemy();
  CLaserCannon* laser = static_cast<CLaserCannon*>(me->m_devices[0]);
  // The enemy faces exactly +z with its up rolled: the hit point must come
  // back into the world, on the beam and on the model.
  for (float roll : {0.0f, 30.0f, 90.0f, 200.0f}) {
    Duel(me, e, Vec(0.2f, 0.1f, 10));
    // With roll 0 the beam is 0.2 and 0.1 off the centre, which leaves 1.5 - 0.3 = 1.2 along z, so
    // the bolt ends at z = 10 - 1.2 = 8.8.
    e->m_forward.Set(0, 0, 1);
    CVector up = {0, 1, 0};
    RotateAboutAxis(up, Vec(0, 0, 1), roll);
    e->m_up = up;
    laser->m_energy = 100;
    g_boltList->BuildVertices();
    ASSERT_EQ(laser->Fire(me, nullptr), 1) << roll;
    CVector end = Vec(g_boltList->head->m_end.x, g_boltList->head->m_end.y, g_boltList->head->m_end.z);
    EXPECT_NEAR(end.x, 0, 1e-3f) << roll;
    EXPECT_NEAR(end.y, 0, 1e-3f) << roll;
    // The octahedron |x| + |y| + |z| = 1.5 around the target, in its frame.
    CVector rel = end - e->m_position;
    CVector side;
    Cross(side, e->m_up, e->m_forward);
    // The sum is taken along the target's own axes, because the octahedron rolls with it. Measured
    // on the world axes it would be 1.5 only at some roll angles.
    float l1 = std::fabs(VecDot(rel, side)) + std::fabs(VecDot(rel, e->m_up)) + std::fabs(VecDot(rel, e->m_forward));
    EXPECT_NEAR(l1, 1.5f, 1e-3f) << roll;
  }
}

TEST_F(World, FullLaserScores66HitsThenOneEveryFourFrames) {
  MakeWorld(false);
  CShip* me = g_currentShip;
  CShip* e = Enemy();
  CLaserCannon* laser = static_cast<CLaserCannon*>(me->m_devices[0]);
  Duel(me, e, Vec(0, 0, 8));
  std::vector<int> hitFrames;
  // The counts fit a refill of 0.5 per frame against 2 per hit. The energy before shot i is 100 -
  // 1.5i: 2.5 at frame 65, only 1 at frame 66, and 2 again at frame 68. From then on 2 units take
  // 4 frames.
  for (int frame = 0; frame < 90; ++frame) {
    laser->Recharge();
    g_workForward.Set(0, 0, 1);
    g_workPosition.Set(0, 0, 0);
    if (laser->Fire(me, nullptr) == 1) hitFrames.push_back(frame);
    g_boltList->BuildVertices();
  }
  ASSERT_GE(hitFrames.size(), 66u);
  for (int i = 0; i < 66; ++i) EXPECT_EQ(hitFrames[i], i);
  // Starts at 67 because the wait before hit 66 is shorter: that hit still uses the energy left
  // over from the first run.
  for (size_t i = 67; i < hitFrames.size(); ++i) EXPECT_EQ(hitFrames[i] - hitFrames[i - 1], 4);
  // An AI ship never fires without a hit (no bolt).
  CLaserCannon* theirs = static_cast<CLaserCannon*>(e->m_devices[0]);
  g_workForward.Set(0, 1, 0);
  g_workPosition = e->m_position;
  g_boltList->BuildVertices();
  EXPECT_EQ(theirs->Fire(e, nullptr), -1);
  EXPECT_EQ(g_boltList->count, 0);
}

// ---------------------------------------------------------------------------
// AI

namespace {
// Checks that both axes are finite, of length 1 and at right angles. The default tolerance suits a
// few steps; long runs pass a wider one for the rounding that builds up.
bool Orthonormal(const CVector& f, const CVector& u, float tol = 1e-3f) {
  return VecIsFinite(f) && VecIsFinite(u) && std::fabs(VecLength(f) - 1) < tol && std::fabs(VecLength(u) - 1) < tol &&
         std::fabs(VecDot(f, u)) < tol;
}
}  // namespace

TEST_F(World, NewEnemyAcquiresThePlayerAndEngages) {
  MakeWorld(false);
  CShip* e = Enemy();
  EXPECT_EQ(e->m_state, 0);
  // PreUpdate loads the working position and axes that Think steers with, so every test here calls
  // it first.
  e->PreUpdate();
  e->Think();
  EXPECT_EQ(e->m_state, 2);
  EXPECT_EQ(e->m_target, g_currentShip);
}

TEST_F(World, EngageInRangeAimsWithoutThrustAndBrakesWithoutEnergy) {
  MakeWorld(false);
  CShip* e = Enemy();
  CShip* me = g_currentShip;
  me->m_position.Set(0, 0, 0);
  e->m_position.Set(0, 0, 10);
  e->m_forward.Set(0, 0, -1);
  e->m_up.Set(0, 1, 0);
  e->m_velocity.Set(0, 0, 0);
  e->m_target = me;
  // The state is set directly, so that the test does not depend on how a target is picked.
  e->m_state = 1;
  CLaserCannon* laser = static_cast<CLaserCannon*>(e->m_devices[0]);
  // In range with energy: turns and fires, no thrust.
  e->PreUpdate();
  e->Think();
  EXPECT_EQ(e->m_aimOnly, 1);
  EXPECT_FLOAT_EQ(VecLength(e->m_velocity), 0);
  EXPECT_FLOAT_EQ(laser->m_energy, 98);
  EXPECT_LT(me->m_health, 100.0001f);
  // Off the nose by more than the cone: no shot.
  e->m_forward.Set(1, 0, 0);
  laser->m_energy = 100;
  e->PreUpdate();
  e->Think();
  EXPECT_FLOAT_EQ(laser->m_energy, 100.0f);
  // Without energy it brakes: steers against its velocity.
  laser->m_energy = 0;
  // With the refill set to zero as well, the laser cannot regain enough for a shot before Think
  // looks at it.
  laser->m_recharge = 0;
  e->m_velocity.Set(0.1f, 0, 0);
  e->PreUpdate();
  e->Think();
  EXPECT_NEAR(e->m_steer.x, -0.1f, 1e-6f);
  // At rest, braking keeps the nose and does not thrust.
  e->m_velocity.Set(0, 0, 0);
  e->m_forward.Set(0, 0, -1);
  e->PreUpdate();
  e->Brake();
  EXPECT_EQ(e->m_aimOnly, 1);
  // At rest there is no velocity to steer against, and a zero direction could not be normalised,
  // so the nose direction is used instead.
  EXPECT_FLOAT_EQ(e->m_steer.z, -1);
}

TEST_F(World, TurnTowardIsBoundedPerStepAndHandlesStraightBehind) {
  MakeWorld(false);
  CShip* e = Enemy();
  g_frameTimeMs = 30;
  struct Case {
    CVector dir;
  } cases[] = {{{0, 0, -1}}, {{0, 1e-4f, -1}}, {{1, 0, 0}}, {{0.3f, -0.7f, 0.2f}}, {{0, 0, 0}}, {{0, 0, 1}}};
  for (const Case& c : cases) {
    e->m_forward.Set(0, 0, 1);
    e->m_up.Set(0, 1, 0);
    e->PreUpdate();
    CVector f0 = g_workForward, u0 = g_workUp;
    e->TurnToward(c.dir);
    EXPECT_TRUE(Orthonormal(g_workForward, g_workUp));
    // Rounding can push the dot product of two unit vectors just above 1, where acos returns NaN;
    // fmin prevents that. The factor turns radians into degrees.
    float df = std::acos(std::fmin(1.0f, VecDot(f0, g_workForward))) * 57.29578f;
    EXPECT_LE(df, e->m_turnStep + 1e-3f);
    (void)u0;
  }
  // Many steps bring the nose onto the target direction.
  e->m_forward.Set(0, 0, 1);
  e->m_up.Set(0, 1, 0);
  e->PreUpdate();
  CVector dir = {0.3f, -0.7f, -0.6f};
  CVector unit = dir;
  unit.Normalize();
  // The turns add up in the working axes, since no PreUpdate comes between them to load the ship's
  // own axes again.
  for (int i = 0; i < 100; ++i) e->TurnToward(dir);
  EXPECT_GT(VecDot(g_workForward, unit), std::cos(3.2f / 57.29578f));  // close enough to thrust
  for (int i = 0; i < 500; ++i) e->TurnToward(dir);
  EXPECT_GT(VecDot(g_workForward, unit), std::cos(0.31f / 57.29578f));
  EXPECT_TRUE(Orthonormal(g_workForward, g_workUp));
}

// The turn brings the nose within the thrust cone (3 degrees) of every
// direction of a sweep (a grid round the nose and 300 random directions) in
// at most 2 x 180 / s frames: a roll of at most half a turn and a pull of at
// most half a turn. A pull that swung the target back round to the side of
// the nose every frame took thousands of frames for targets near the nose.
TEST_F(World, TurnTowardFacesEveryDirectionOfASweepInTwoHalfTurns) {
  MakeWorld(false);
  CShip* e = Enemy();
  const std::vector<CVector> dirs = TurnSweepDirections(300, 1);
  for (DWORD ms : {16u, 33u}) {
    g_frameTimeMs = ms;
    // PreUpdate derives m_turnStep from the frame time, so it has to run again after each change
    // and before the bound is computed.
    e->PreUpdate();
    const float bound = 2 * 180 / e->m_turnStep;
    int worst = 0, over = 0;
    for (const CVector& d : dirs) {
      // The last argument caps the count, so a turn that does not converge shows up as a large
      // number and not as a hang.
      int frames = FramesToFace(*e, d, 3.0f, 20000);
      worst = std::max(worst, frames);
      if (frames > bound) {
        // Only the first five slow directions are reported one by one; the total and the slowest
        // are in the check after the loop.
        if (++over <= 5) ADD_FAILURE() << ms << " ms frames: " << frames << " frames for (" << d.x << ", " << d.y << ", " << d.z << ")";
      }
    }
    EXPECT_EQ(over, 0) << ms << " ms frames, " << dirs.size() << " directions, the slowest took " << worst;
    EXPECT_TRUE(Orthonormal(e->m_forward, e->m_up, 2e-3f));
  }
  // 20 degrees to the right: the roll of a quarter turn, then the pull.
  g_frameTimeMs = 16;
  e->PreUpdate();
  const float k20 = 20 / 57.29578f;
  // A quarter turn of roll and 20 degrees of pull make 110 degrees, well inside the 180 allowed
  // here.
  EXPECT_LE(FramesToFace(*e, CVector{std::sin(k20), 0, std::cos(k20)}, 3.0f, 20000), 180 / e->m_turnStep);
}

TEST_F(World, PursuitTooFastHeadOnSteersAway) {
  MakeWorld(false);
  CShip* e = Enemy();
  CShip* me = g_currentShip;
  me->m_position.Set(0, 0, 10);
  me->m_velocity.Set(0, 0, 0);
  e->m_position.Set(0, 0, 0);
  e->m_forward.Set(0, 0, 1);
  e->m_up.Set(0, 1, 0);
  // Closing at 0.6 with only 10 units left, the ship has to start braking, so it must steer away
  // from the target.
  e->m_velocity.Set(0, 0, 0.6f);
  e->m_target = me;
  e->PreUpdate();
  e->Pursue();
  EXPECT_LT(e->m_steer.z, 0);  // away from the target
  // Slowly and off the line, it steers toward the target.
  e->m_velocity.Set(0.001f, 0, 0.001f);
  e->Pursue();
  EXPECT_GT(e->m_steer.z, 0);
}

TEST_F(World, CoincidentShipsSteerWithoutNaN) {
  MakeWorld(false);
  CShip* e = Enemy();
  CShip* me = g_currentShip;
  // The vector from one ship to the other is now zero. Normalising it anywhere in steering,
  // turning or collision would give NaN, so each of these steps is run.
  e->m_position = me->m_position;
  e->m_velocity.Set(0.1f, 0, 0);
  e->m_target = me;
  e->m_state = 1;
  for (int i = 0; i < 5; ++i) {
    e->PreUpdate();
    e->Pursue();
    e->TurnToward(me->m_position - e->m_position);
    e->Think();
    EXPECT_TRUE(VecIsFinite(e->m_steer));
    EXPECT_TRUE(Orthonormal(g_workForward, g_workUp));
  }
  int avoid = 0;
  e->TestCollision(me, avoid, 0);
  EXPECT_TRUE(VecIsFinite(e->m_velocity));
  EXPECT_TRUE(VecIsFinite(me->m_velocity));
}

TEST_F(World, AvoidCollisionHeadOnEvadesAcrossAndReturns) {
  MakeWorld(false);
  CShip* e = Enemy();
  CShip* me = g_currentShip;
  e->m_position.Set(0, 0, 0);
  e->m_velocity.Set(0, 0, 0.5f);
  e->m_state = 1;
  me->m_position.Set(0, 0, 8);
  me->m_velocity.Set(0, 0, 0);
  e->PreUpdate();
  // The first argument is the gap left between the two ships: centres 8 apart, less 3.
  int r = e->AvoidCollision(8 - 3.0f, me);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(e->m_state, 3);
  // The old state is saved when the evasion begins, so that Evade can go back to it afterwards.
  EXPECT_EQ(e->m_savedState, 1);
  EXPECT_EQ(e->m_evading, 1);
  // Across the line of approach and away from it.
  EXPECT_LT(e->m_steer.z, 0);
  EXPECT_NEAR(VecLength(e->m_steer), 1, 1e-4f);
  // The first evasion step after the move cleared the flag restores the state.
  e->m_evading = 0;
  e->Evade();
  EXPECT_EQ(e->m_state, 1);
  // A frame of 0 ms never switches to evasion.
  g_frameTimeMs = 0;
  e->PreUpdate();
  EXPECT_EQ(e->AvoidCollision(5, me), 0);
  EXPECT_EQ(e->m_state, 1);
}

TEST_F(World, RandomPursuitsKeepEveryFrameOrthonormal) {
  MakeWorld(false);
  CShip* me = g_currentShip;
  CShip* e = Enemy();
  uint32_t s = 99;
  auto rnd = [&]() {
    s = s * 1664525u + 1013904223u;
    // Takes 16 bits and maps them to -1..1: 0 becomes -1 and 65535 becomes 1.
    return static_cast<float>((s >> 8) & 0xFFFF) / 65535.0f * 2 - 1;
  };
  auto unit = [&]() {
    for (;;) {
      CVector v = {rnd(), rnd(), rnd()};
      float l = VecLength(v);
      // Points outside the unit sphere are thrown away so that the corners of the cube are not
      // favoured, and very short ones so that 1 / l stays small.
      if (l > 0.1f && l < 1) return (1 / l) * v;
    }
  };
  int bad = 0;
  g_frameTimeMs = 20;
  for (int run = 0; run < 2000; ++run) {
    for (CShip* x : {me, e}) {
      x->m_position = 30.0f * unit();
      x->m_forward = unit();
      CVector side;
      // A random direction crossed with the nose gives a side at right angles to it, and nose and
      // side then give an up vector that starts the run orthonormal.
      UnitCross(side, unit(), x->m_forward);
      Cross(x->m_up, x->m_forward, side);
      x->m_up.Normalize();
      x->m_velocity = 0.5f * rnd() * unit();
      x->m_state = run % 2 ? 1 : 0;
      x->m_target = x == me ? static_cast<CEntity*>(e) : me;
      // The huge health keeps the enemy alive through every run. If it died it would be deleted,
      // and the pointer e would be used after that.
      x->m_health = x == me ? 100 : 1e9f;
      static_cast<CLaserCannon*>(x->m_devices[0])->m_energy = 100;
    }
    for (int frame = 0; frame < 400; ++frame) {
      UpdateEntities(g_entityList);
      // Clears the frame's bolts, since Frame is not used here and the list would otherwise grow
      // through the whole run.
      g_boltList->BuildVertices();
    }
    // Checked once after the 400 frames, because errors in the axes build up and a NaN does not go
    // away. Failures are counted and not reported singly, which keeps the output short.
    for (CShip* x : {me, e})
      if (!Orthonormal(x->m_forward, x->m_up, 2e-3f) || !VecIsFinite(x->m_position) || !VecIsFinite(x->m_velocity))
        ++bad;
  }
  EXPECT_EQ(bad, 0);
}

// ---------------------------------------------------------------------------
// The player's control

TEST_F(World, MouseFlightTurnsTheNoseTowardTheCursor) {
  MakeWorld(false);
  struct Case {
    int mx, my;
    int wantX, wantY;  // sign of the nose's screen offset (right, up)
  } cases[] = {{600, 300, 1, 0}, {200, 300, -1, 0}, {400, 450, 0, -1}, {400, 150, 0, 1}, {560, 420, 1, -1}};
  for (const Case& c : cases) {
    CShip* me = g_currentShip;
    me->m_position.Set(0, 0, 0);
    me->m_forward.Set(0, 0, 1);
    me->m_up.Set(0, 1, 0);
    me->m_velocity.Set(0, 0, 0.3f);
    // Far out of laser range, so that fighting does not disturb the flight.
    Enemy()->m_position.Set(0, 500, 0);
    offset.Set(0, 0, -30);
    up.Set(0, 1, 0);
    g_autopilot = 0;
    g_mouseFlight = 1;
    g_mouseX = c.mx;
    g_mouseY = c.my;
    g_frameTimeMs = 30;
    for (int i = 0; i < 150; ++i) UpdateEntities(g_entityList);
    // Camera looking along +z with up +y: screen right is +x, screen up +y.
    const CVector f = me->m_forward;
    SCOPED_TRACE(std::to_string(c.mx) + "," + std::to_string(c.my));
    // Multiplying by the wanted sign lets one comparison serve both directions; 0.05 asks for a
    // clear turn and not just rounding.
    if (c.wantX) EXPECT_GT(c.wantX * f.x, 0.05f);
    else EXPECT_NEAR(f.x, 0, 1e-3f);
    if (c.wantY) EXPECT_GT(c.wantY * f.y, 0.05f);
    else EXPECT_NEAR(f.y, 0, 1e-3f);
    EXPECT_TRUE(Orthonormal(me->m_forward, me->m_up));
  }
  // The cursor at the centre keeps the nose on the flight direction.
  g_mouseX = 400;
  g_mouseY = 300;
  for (int i = 0; i < 200; ++i) UpdateEntities(g_entityList);
  EXPECT_GT(VecDot(g_currentShip->m_forward, Vec(0, 0, 1)), 0.99f);
}

TEST_F(World, AutopilotIgnoresFlightKeysAndKeyboardFlightObeysThem) {
  MakeWorld(false);
  CShip* me = g_currentShip;
  Enemy()->m_position.Set(0, 500, 0);
  g_keyUp = 1;
  g_fire0 = 1;
  g_autopilot = 1;
  int bolts = 0;
  for (int i = 0; i < 3; ++i) {
    UpdateEntities(g_entityList);
    // Counted before BuildVertices, which deletes the bolts. A shot by the player shows a bolt
    // even when it misses, so a sum of 0 proves that the fire key was ignored.
    bolts += g_boltList->count;
    g_boltList->BuildVertices();
  }
  EXPECT_EQ(bolts, 0);
  // Keyboard flight: Up pitches toward the up vector, fire keys fire (a
  // miss still shows a full-length bolt).
  g_autopilot = 0;
  g_mouseFlight = 0;
  me->m_forward.Set(0, 0, 1);
  me->m_up.Set(0, 1, 0);
  UpdateEntities(g_entityList);
  EXPECT_GT(me->m_forward.y, 0);
  EXPECT_EQ(g_boltList->count, 1);
  g_boltList->BuildVertices();
  // SetUp does not reset the key flags, so they are cleared here; otherwise they would stay
  // pressed in the tests that follow.
  g_keyUp = 0;
  g_fire0 = 0;
  g_keyLeft = 1;
  CVector f0 = me->m_forward;
  UpdateEntities(g_entityList);
  EXPECT_NEAR(VecDot(me->m_forward, f0), 1, 1e-5f);  // roll keeps the nose
  g_keyLeft = 0;
  // E selects the enemy as target; tracking then turns toward it.
  g_nextEnemyRequest = 1;
  UpdateEntities(g_entityList);
  // The request is a one-shot flag that the update clears once it has acted. Left set, it would
  // select again in every frame.
  EXPECT_EQ(g_nextEnemyRequest, 0);
  EXPECT_EQ(g_currentTarget, Enemy());
  EXPECT_EQ(me->m_target, Enemy());
  g_trackTarget = 1;
  g_mouseFlight = 1;
  for (int i = 0; i < 300; ++i) UpdateEntities(g_entityList);
  // Tracking and mouse flight would both steer the nose, so tracking switches mouse flight off.
  EXPECT_EQ(g_mouseFlight, 0);
  CVector to = Enemy()->m_position - me->m_position;
  to.Normalize();
  EXPECT_GT(VecDot(me->m_forward, to), 0.99f);
  g_trackTarget = 0;
  g_autopilot = 1;
}

// ---------------------------------------------------------------------------
// Scenario runs

TEST_F(World, RespawnedEnemiesNeverStartInsideAnAsteroid) {
  MakeWorld();
  uint32_t s = 5;
  auto rnd = [&]() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>((s >> 8) & 0xFFFF) / 65535.0f;
  };
  for (int i = 0; i < 3000; ++i) {
    CShip* e = Enemy();
    ASSERT_NE(e, nullptr);
    // Taken off the list by hand before deletion, so there is no explosion and the next pass finds
    // no enemy at once.
    g_entityList->Unlink(e);
    delete e;
    g_currentShip->m_position.Set(100 * rnd(), 100 * rnd(), 100 * rnd());
    CVector f = {rnd() - 0.5f, rnd() - 0.5f, rnd() - 0.5f};
    f.Normalize();
    g_currentShip->m_forward = f;
    g_autopilot = 1;
    // Respawn straight away (the pass counts no enemy).
    g_frameTimeMs = 0;
    UpdateEntities(g_entityList);
    CShip* n = Enemy();
    ASSERT_NE(n, nullptr);
    CVector p = n->m_position;
    for (int X = 0; X < 16; ++X)
      for (int Y = 0; Y < 16; ++Y)
        for (int Z = 0; Z < 16; ++Z) {
          CGridCell* c = g_asteroidField->SubCell(X, Y, Z);
          if (!c->m_list) continue;
          for (CAsteroidRef* r = c->m_list->head; r; r = static_cast<CAsteroidRef*>(r->next)) {
            // The nearest copy of this asteroid.
            CVector a = r->m_asteroid->m_position + Vec(8.0f * (X / 4), 8.0f * (Y / 4), 8.0f * (Z / 4));
            CVector d = p - a;
            // Reduces the difference to the nearest copy of a field that repeats every 32 units:
            // for d.x = 30 the floor of 1.4375 is 1, which leaves -2.
            d.x -= 32.0f * std::floor(d.x / 32.0f + 0.5f);
            d.y -= 32.0f * std::floor(d.y / 32.0f + 0.5f);
            d.z -= 32.0f * std::floor(d.z / 32.0f + 0.5f);
            EXPECT_GE(VecLength(d), 1.9f) << i;
          }
        }
  }
}

TEST_F(World, PinnedBattleOnAutopilot) {
  MakeWorld();
  g_autopilot = 1;
  g_frameTimeMs = 20;
  int kills = 0;
  long bolts = 0;
  for (int frame = 0; frame < 6000; ++frame) {
    // Read before the frame: a count that grows during it means a new explosion, and so a kill.
    int before = g_particleList->count;
    Frame();
    bolts += g_boltList->m_boltCount;
    if (g_particleList->count > before) ++kills;
    ASSERT_TRUE(Orthonormal(g_currentShip->m_forward, g_currentShip->m_up, 2e-3f));
  }
  EXPECT_GT(bolts, 100);
  // The exact count holds for this seed and 20 ms frames over 120 s. A change in the order of
  // random draws or in flight behaviour can alter it without any rule being broken.
  EXPECT_EQ(kills, 1);
  EXPECT_FLOAT_EQ(g_currentShip->m_health, 100);
}

// The battle on autopilot with the sample meshes, for 600 s of game time at
// 16 and 33 ms frames: the player's laser kills the enemy of the moment
// again and again, and an enemy never lives more than 200 s. With a turn
// that circled round its target the pursuers seldom had their noses on it:
// one laser kill at 16 ms frames, the first at 524 s at 33 ms.
struct BattleRate : World, ::testing::WithParamInterface<int> {};

TEST_P(BattleRate, AutopilotBattleKillsAtASteadyRate) {
  // The sample meshes replace the octahedra that SetUp wrote under the same names. This must
  // happen before MakeWorld, which loads them.
  const std::string sample = plat::testkit::temp_dir("brumly_battle");
  ASSERT_TRUE(plat::testkit::make_sample_data("brumly", sample));
  for (const char* f : {"s2.xm", "All.xm", "All2.xm"})
    std::filesystem::copy_file(sample + "/" + f, f, std::filesystem::copy_options::overwrite_existing);
  MakeWorld();
  g_autopilot = 1;
  const DWORD ms = static_cast<DWORD>(GetParam());
  g_frameTimeMs = ms;
  const float seconds = 600;
  // 600 s make 37500 frames at 16 ms and 18181 at 33 ms.
  const int frames = static_cast<int>(seconds) * 1000 / static_cast<int>(ms);
  // Starts far in the past, so that a kill in the first frames without a shot is not credited to
  // the laser.
  int lastBolt = -100, laser = 0;
  std::string when;
  float longest = 0, last = 0;
  for (int frame = 0; frame < frames; ++frame) {
    int before = g_particleList->count;
    Frame();
    // Relies on m_boltCount keeping its value after Frame has emptied the list itself.
    if (g_boltList->m_boltCount > 0) lastBolt = frame;
    if (g_particleList->count > before) {
      float t = static_cast<float>(frame) * static_cast<float>(ms) / 1000.0f;
      // A laser kill: the explosion follows the killing hit within two passes.
      bool byLaser = frame - lastBolt <= 3;
      laser += byLaser;
      when += " " + std::to_string(static_cast<int>(t)) + (byLaser ? " laser" : " collision");
      longest = std::max(longest, t - last);
      last = t;
    }
  }
  // The time from the last kill to the end counts too. Without it a battle with no kill would show
  // a longest wait of 0 and pass.
  longest = std::max(longest, seconds - last);
  EXPECT_GE(laser, 3) << ms << " ms frames, kills at (s):" << when;
  EXPECT_LE(longest, 200.0f) << ms << " ms frames, kills at (s):" << when;
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, BattleRate, ::testing::Values(16, 33));

// ---------------------------------------------------------------------------
// Picture regions and canvas

namespace {
// The last cut bytes are left out of the file, while its header still describes the full picture;
// this makes a truncated file.
void WriteBmp(const char* name, int w, int h, int bits, size_t cut = 0) {
  plat::testkit::BmpLayout bmp;
  bmp.width = w;
  bmp.height = h;
  bmp.bits = static_cast<uint16_t>(bits);
  bmp.size_image = false;
  bmp.pels_per_metre = 0;
  bmp.pixels.resize(static_cast<size_t>(3 * w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) bmp.pixels[3 * (y * w + x) + c] = static_cast<unsigned char>(y + x * c + 1);
  std::vector<uint8_t> f = plat::testkit::bmp_file(bmp);
  std::FILE* out = std::fopen(name, "wb");
  std::fwrite(f.data(), 1, f.size() - cut, out);
  std::fclose(out);
}
}  // namespace

TEST_F(World, RegionsFindByPointAndId) {
  CRegionList list;
  // The pixels are static storage, so the list may refer to them but must not free them.
  static unsigned char pixels[3];
  list.Add(0, 0, 127, 127, pixels, 1);
  list.Add(100, 100, 200, 150, pixels, 2);
  EXPECT_EQ(list.FindAt(127, 127)->m_id, 1);
  // Both corners belong to the region, but nothing beyond them: 127 is inside and 127.5 is already
  // outside.
  EXPECT_EQ(list.FindAt(127.5f, 0), nullptr);
  EXPECT_EQ(list.FindAt(110, 110)->m_id, 1);  // the earlier of two overlapping regions
  EXPECT_EQ(list.FindAt(150, 140)->m_id, 2);
  // Since the corners are inclusive the width is 200 - 100 + 1 = 101, and the height 150 - 100 + 1
  // = 51.
  EXPECT_EQ(list.FindById(2)->m_width, 101);
  EXPECT_EQ(list.FindById(2)->m_height, 51);
  EXPECT_EQ(list.FindById(3), nullptr);
}

TEST_F(World, RegionPictureFillsTheCanvasCornerAndReadsAreBounded) {
  WriteBmp("e0.bmp", 128, 128, 24);
  ASSERT_TRUE(LoadRegionPicture("e0.bmp"));
  EXPECT_EQ(g_canvas[0], 1);  // row 0 holds the file's first pixel row
  EXPECT_EQ(g_canvas[3 * 5 + 1], 1 + 5);
  // A canvas row is 256 pixels x 3 bytes = 768 bytes, so this is the start of row 2, whose first
  // byte is 2 + 1 = 3.
  EXPECT_EQ(g_canvas[768 * 2], 3);
  // Byte 384 is pixel 128 of row 0, the first one to the right of the 128-pixel picture.
  EXPECT_EQ(g_canvas[384], 0);  // outside the corner: zero
  EXPECT_EQ(g_canvas[768 * 200 + 10], 0);
  EXPECT_EQ(g_regionList->FindById(1)->m_pixels[0], 1);
  int sum = 0;
  // The canvas is 256 x 256 x 3 = 196608 bytes, and the loop reads each of them once.
  for (int i = 0; i < 196608; ++i) sum += NextCanvasByte() >= 0;
  EXPECT_EQ(sum, 196608);
  EXPECT_EQ(g_canvasCursor, 196608);
  EXPECT_EQ(NextCanvasByte(), 0);  // past the end: nothing read
  // The cursor stops at the end, so further reads keep returning 0 and do not run past the buffer.
  EXPECT_EQ(g_canvasCursor, 196608);
  // Each load is paired with a release, after failed loads too, since those also leave a canvas
  // behind.
  ReleaseRegionPicture();

  struct Case {
    const char* what;
    int w, h, bits;
    size_t cut;
  } bad[] = {{"short", 128, 128, 24, 1000}, {"8-bit", 128, 128, 8, 0}, {"small", 64, 64, 24, 0}};
  for (const Case& c : bad) {
    WriteBmp("e0.bmp", c.w, c.h, c.bits, c.cut);
    EXPECT_FALSE(LoadRegionPicture("e0.bmp")) << c.what;
    // A refused picture still leaves a canvas, filled with zeros, so a reader needs no special
    // case for a failed load.
    ASSERT_NE(g_canvas, nullptr);
    // Looks at every 97th byte to keep the test short. 97 is not a multiple of 3, so the samples
    // fall on all three channels.
    for (int i = 0; i < 196608; i += 97) ASSERT_EQ(g_canvas[i], 0) << c.what;
    ReleaseRegionPicture();
  }
  // With the file gone, the last load covers a picture that cannot be opened at all.
  std::remove("e0.bmp");
  EXPECT_FALSE(LoadRegionPicture("e0.bmp"));
  EXPECT_EQ(NextCanvasByte(), 0);
  ReleaseRegionPicture();
}
