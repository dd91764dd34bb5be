// The periodic asteroid field, its view scan and instances, and the world's
// models.
#include <cmath>
#include <cstring>

#include "world.h"

// Builds a block of asteroids that repeats through space every 32 units, finds the copies the
// camera can see and draws them; it also makes the asteroid and ship models. CreateModels must run
// before CreateAsteroidField, because Build takes its models from the globals filled there.
// CullVisible turns the view into a range of 8-unit tiles and records pairs of asteroid and tile
// offset in g_instanceList, which CInstanceList::Draw then goes through.
CNodeList<CModel>* g_modelList = nullptr;
CModel* g_asteroidModels[4] = {nullptr, nullptr, nullptr, nullptr};
CModel* g_playerSideModel = nullptr;
CModel* g_enemyModel = nullptr;
CVector g_asteroidLight = {0, 0, 1};
CAsteroidField* g_asteroidField = nullptr;
CInstanceList g_instanceList;

// Wraps a texture coordinate of -1 or more into 0 .. 1: -0.25 gives 0.75 and 1.25 gives 0.25. The
// added 1 is needed because fmod keeps the sign of its argument.
float WrapUnit(float x) { return std::fmod(x + 1.0f, 1.0f); }

// ---- models ----

void CreateAsteroidModels(IDirect3DDevice2* device) {
  g_asteroidLight.Set(0, 0, 0.5f);
  g_asteroidLight.Normalize();
  CVector A = {0, 0, 1}, B = {0, 1, 0};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      int k = 2 * i + j;
      CModel* model = new CModel(device);
      g_asteroidModels[k] = model;
      model->m_radius = 0.4f;
      RotateAboutAxis(A, B, Random01() * 360.0f);
      RotateAboutAxis(B, A, Random01() * 360.0f);
      float a3 = Random01() * 360.0f;
      CMesh* mesh = new CMesh("s2.xm", device, g_meshMaterialHandle, g_asterHandle);
      // The loop below rewrites the vertices in place as prelit ones. This works because D3DVERTEX
      // and D3DLVERTEX are both 32 bytes; the type must change along with the data.
      mesh->m_vertexType = D3DVT_LVERTEX;
      for (int v = 0; v < mesh->m_vertexCount; ++v) {
        D3DVERTEX src;
        std::memcpy(&src, reinterpret_cast<const char*>(mesh->m_vertices) + 32 * v, 32);
        // Each model uses its own quarter of the texture: with i = 1 and j = 0, a tu of 0.75
        // becomes 0.375 + 0.5 = 0.875, while tv stays below 0.5.
        float tu = WrapUnit(src.tu) * 0.5f + 0.5f * i;
        float tv = WrapUnit(src.tv) * 0.5f + 0.5f * j;
        CVector p = {0.6f * src.x, 0.6f * src.y, 0.6f * src.z};
        RotateAboutAxis(p, B, a3);
        CVector n = p;
        n.Normalize();
        float c = 1.8f * VecDot(n, g_asteroidLight);
        // Brightness is held to 0.35 .. 1: a cosine of 0.5 gives 0.9 and a grey of 229, and the
        // dark side stays at 89. The negated test also catches a NaN before the integer
        // conversion.
        if (!(c > 0.35f)) c = 0.35f;
        if (!(c < 1.0f)) c = 1.0f;
        DWORD g = static_cast<DWORD>(c * 255.0f);
        D3DLVERTEX lv;
        std::memcpy(&lv, &src, 32);  // the reserved word keeps the bits of nx
        lv.x = p.x;
        lv.y = p.y;
        lv.z = p.z;
        lv.color = 0xFF000000u | g << 16 | g << 8 | g;
        lv.specular = 0;
        lv.tu = tu;
        lv.tv = tv;
        std::memcpy(reinterpret_cast<char*>(mesh->m_vertices) + 32 * v, &lv, 32);
      }
      model->AddTail(mesh);
      if (g_modelList) g_modelList->AddTail(model);
    }
}

namespace {
CModel* ShipModel(IDirect3DDevice2* device, const char* file) {
  CModel* model = new CModel(device);
  model->m_radius = 1.5f;
  CMesh* mesh = new CMesh(file, device, g_meshMaterialHandle, g_textureHandle);
  mesh->m_vertexType = D3DVT_VERTEX;
  model->AddTail(mesh);
  if (g_modelList) g_modelList->AddTail(model);
  return model;
}
}  // namespace

void CreatePlayerSideModel(IDirect3DDevice2* device) { g_playerSideModel = ShipModel(device, "All.xm"); }
void CreateEnemyModel(IDirect3DDevice2* device) { g_enemyModel = ShipModel(device, "All2.xm"); }

void CreateModels(IDirect3DDevice2* device) {
  CreateAsteroidModels(device);
  CreatePlayerSideModel(device);
  CreateEnemyModel(device);
}

// ---- grid cells ----

CGridCell::CGridCell(int nx, int ny, int nz, bool allocate) {
  if (allocate) {
    Init(nx, ny, nz);
  } else {
    m_nx = nx;
    m_ny = ny;
    m_nz = nz;
  }
}

void CGridCell::Init(int nx, int ny, int nz) {
  m_nx = nx;
  m_ny = ny;
  m_nz = nz;
  m_cells = new (std::nothrow) CGridCell[nx * ny * nz];
}

// Deleting the root deletes its blocks, and each block its sub-cells. An asteroid is referred to
// by both a block list and a sub-cell list, so a cell that has children frees just its references
// and leaves the asteroids to the sub-cells.
CGridCell::~CGridCell() {
  if (m_cells) {
    delete[] m_cells;
    m_cells = nullptr;
  } else if (m_list) {
    // A sub-cell owns the asteroids its list refers to.
    for (CAsteroidRef* r = m_list->head; r; r = static_cast<CAsteroidRef*>(r->next)) {
      delete r->m_asteroid;
      r->m_asteroid = nullptr;
    }
  }
  delete m_list;
  m_list = nullptr;
}

// ---- the field ----

CAsteroidField::~CAsteroidField() {
  delete m_root;
  m_root = nullptr;
}

CGridCell* CAsteroidField::SubCell(int X, int Y, int Z) {
  if (!m_root || !m_root->m_cells) return nullptr;
  if (X < 0 || X > 15 || Y < 0 || Y > 15 || Z < 0 || Z > 15) return nullptr;
  CGridCell* block = m_root->Cell(X / 4, Y / 4, Z / 4);
  if (!block->m_cells) return nullptr;
  return block->Cell(X % 4, Y % 4, Z % 4);
}

void CreateAsteroidField() {
  g_asteroidField = new CAsteroidField;
  g_asteroidField->Build();
}

void CAsteroidField::Build() {
  g_instanceList.BuildSparkle();
  m_root = new CGridCell;
  m_root->Init(4, 4, 4);
  if (!m_root->m_cells) return;
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) m_root->Cell(x, y, z)->Init(4, 4, 4);
  // Picks 15 different slots out of 16 x 16 x 16. N + 1 slots are still free in each round, and k
  // counts through the free ones, so no slot is used twice.
  bool occupied[4096] = {};
  for (int N = 4095; N > 4080; --N) {
    int k = static_cast<int>(Random01() * static_cast<float>(N + 1));
    if (k > N) k = N;
    int s = -1;
    for (int slot = 0, free = 0; slot < 4096; ++slot) {
      if (occupied[slot]) continue;
      if (free == k) {
        s = slot;
        break;
      }
      ++free;
    }
    if (s < 0) break;
    occupied[s] = true;
    // The slot number splits into three base-16 digits: s = 1000 gives X = 3, Y = 14, Z = 8, which
    // is block (0, 3, 2) and sub-cell (3, 2, 0).
    int X = s / 256, Y = (s / 16) % 16, Z = s % 16;
    CVector pos;
    // Positions are relative to the block's corner; CullVisible adds the tile offset. X % 4 = 3
    // gives 6.5 .. 7.5, so the centre keeps 0.5 from the walls of its 2-unit sub-cell.
    pos.x = 2.0f * (X % 4) + Random01() + 0.5f;
    pos.y = 2.0f * (Y % 4) + Random01() + 0.5f;
    pos.z = 2.0f * (Z % 4) + Random01() + 0.5f;
    int u = (4 * WorldRand()) / 32767;
    if (u > 3) u = 3;
    CAsteroid* a = new CAsteroid(g_asteroidModels[u], 3.0f, u);
    a->m_position = pos;
    CGridCell* block = m_root->Cell(X / 4, Y / 4, Z / 4);
    if (!block->m_cells) {
      delete a;
      continue;
    }
    if (!block->m_list) block->m_list = new CAsteroidRefList;
    block->m_list->AddTail(new CAsteroidRef(a));
    CGridCell* sub = block->Cell(X % 4, Y % 4, Z % 4);
    if (!sub->m_list) sub->m_list = new CAsteroidRefList;
    sub->m_list->AddTail(new CAsteroidRef(a));
  }
}

// Finds the box of tiles around the view pyramid, given by the eye E and four far corners at the
// given depth. R points backward, so -R is the viewing direction. On false, out may be partly
// filled and must not be used.
bool ViewTileRange(const CVector& E, const CVector& R, const CVector& S, const CVector& up, float depth, float tile,
                   TileRange& out) {
  if (!VecIsFinite(E) || !VecIsFinite(R) || !VecIsFinite(S) || !VecIsFinite(up)) return false;
  const float e[3] = {E.x, E.y, E.z};
  // Beyond this the tile indices would not fit the loops (or an int).
  for (float c : e)
    if (std::fabs(c) > 1e8f) return false;
  for (int a = 0; a < 3; ++a) out.lo[a] = out.hi[a] = static_cast<int>(e[a] / tile);
  for (int ai = -1; ai <= 1; ai += 2)
    for (int bi = -1; bi <= 1; bi += 2) {
      CVector D;
      D.x = -R.x + ai * g_tanHalfFovY * up.x + bi * g_tanHalfFovX * S.x;
      D.y = -R.y + ai * g_tanHalfFovY * up.y + bi * g_tanHalfFovX * S.y;
      D.z = -R.z + ai * g_tanHalfFovY * up.z + bi * g_tanHalfFovX * S.z;
      const float c[3] = {E.x + depth * D.x, E.y + depth * D.y, E.z + depth * D.z};
      for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(c[a]) || std::fabs(c[a]) > 1e8f) return false;
        int t = static_cast<int>(c[a] / tile);
        if (t < out.lo[a]) out.lo[a] = t;
        if (t > out.hi[a]) out.hi[a] = t;
      }
    }
  // The cast to int rounds toward zero: -3 / 8 gives tile 0 where -1 is meant, and -12 / 8 gives
  // -1 where -2 is meant. Stepping lo down covers this, at the cost of one spare tile when lo was
  // already right.
  for (int a = 0; a < 3; ++a)
    if (out.lo[a] <= 0) out.lo[a] -= 1;
  return true;
}

void CAsteroidField::CullVisible() {
  g_instanceList.m_count = 0;
  if (!m_root || !m_root->m_cells || !g_cameraOffset || !g_cameraUp) return;
  const CVector up = *g_cameraUp;
  CVector E, R = *g_cameraOffset, S;
  VecAdd(E, g_shipPosition, *g_cameraOffset);
  if (!(VecLength(R) > 0)) return;
  R.Normalize();
  UnitCross(S, R, up);
  TileRange tr;
  if (!ViewTileRange(E, R, S, up, 95.99f, 8.0f, tr)) return;
  for (int tx = tr.lo[0]; tx <= tr.hi[0]; ++tx)
    for (int ty = tr.lo[1]; ty <= tr.hi[1]; ++ty)
      for (int tz = tr.lo[2]; tz <= tr.hi[2]; ++tz) {
        // Tiles wrap onto the 4 x 4 x 4 stored blocks, so tile 5 shows block 1 at offset 40, and
        // one asteroid can be added several times with different offsets.
        CGridCell* block = m_root->Cell(Mod4(tx), Mod4(ty), Mod4(tz));
        if (!block->m_list || !block->m_list->head) continue;
        CVector T = {8.0f * tx, 8.0f * ty, 8.0f * tz};
        for (CAsteroidRef* r = block->m_list->head; r; r = static_cast<CAsteroidRef*>(r->next)) {
          CVector P, D;
          VecAdd(P, T, r->m_asteroid->m_position);
          VecSub(D, P, E);
          float rad = r->m_asteroid->Radius();
          float rd = std::fabs(VecDot(R, D));
          // 9214.08 is 95.99 squared, matching the depth given to ViewTileRange. The side tests
          // allow for the radius: with a tangent of 0.5, depth 40 and radius 0.4, a centre is kept
          // until it is 20.4 off the axis.
          if (VecLengthSq(D) <= 9214.08f && g_tanHalfFovY * rd > std::fabs(VecDot(D, up)) - rad &&
              g_tanHalfFovX * rd > std::fabs(VecDot(D, S)) - rad)
            if (!g_instanceList.Add(r->m_asteroid, T)) return;
        }
      }
}

// ---- instances ----

CInstanceList::~CInstanceList() {
  delete[] m_sparkleVertices;
  delete[] m_sparkleIndices;
}

bool CInstanceList::Add(CAsteroid* a, const CVector& offset) {
  if (m_count >= kSlots) return false;
  m_slots[m_count].m_asteroid = a;
  m_slots[m_count].m_offset = offset;
  m_slots[m_count].next = nullptr;
  ++m_count;
  return true;
}

// One asteroid may stand in several slots, so it is moved by the tile offset just for this draw.
// Restore puts it back on leaving the scope; otherwise the offsets would add up from draw to draw.
void CAsteroidInstance::Draw() {
  if (!m_asteroid) return;
  struct Restore {
    CEntity* e;
    CVector saved;
    ~Restore() { e->m_position = saved; }
  } restore{m_asteroid, m_asteroid->m_position};
  VecAdd(m_asteroid->m_position, restore.saved, m_offset);
  m_asteroid->Draw();
}

void CInstanceList::Draw(IDirect3DDevice2*) {
  for (int i = 0; i < m_count && i < kSlots; ++i) m_slots[i].Draw();
}

void CInstanceList::BuildSparkle() {
  delete[] m_sparkleVertices;
  delete[] m_sparkleIndices;
  m_sparkleVertices = nullptr;
  m_sparkleIndices = nullptr;
  m_sparkleVertexCount = 0;
  if (!g_modelList || !g_modelList->head) return;
  CModel* model = g_modelList->head;
  CMesh* mesh = model->head;
  if (!mesh || mesh->m_vertexCount <= 0) return;
  const int n = mesh->m_vertexCount;
  m_sparkleVertexCount = 4 * n;
  m_sparkleVertices = new D3DLVERTEX[4 * n]();
  m_sparkleIndices = new WORD[12 * n]();
  auto put = [&](int i, const CVector& p) {
    D3DLVERTEX& v = m_sparkleVertices[i];
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.color = 0xFFFFFFFFu;
    v.specular = 0;
    v.tu = Random01();
    v.tv = Random01();
  };
  for (int k = 0; k < n; ++k) {
    const float* src = reinterpret_cast<const float*>(reinterpret_cast<const char*>(mesh->m_vertices) + 32 * k);
    CVector p = {src[0], src[1], src[2]};
    float len = VecLength(p);
    // Pushed out to 2.4 .. 3.0 times its distance, turned by up to 30 degrees.
    VecScale(p, 2.4f + 0.6f * Random01(), p);
    CVector axis;
    CVector unit = p;
    unit.Normalize();
    RandomPerpendicular(axis, unit);
    RotateAboutAxis(p, axis, 30.0f * Random01());
    put(k, p);
    // A stroke: from a point 0.01 beside it to a point 0.23 of its distance
    // away in a random direction.
    CVector dir = {Random01() - 0.5f, Random01() - 0.5f, Random01() - 0.5f};
    dir.Normalize();
    CVector a, b;
    VecScale(a, 0.01f, axis);
    VecAdd(a, p, a);
    VecScale(b, 0.23f * len, dir);
    VecAdd(b, p, b);
    put(n + 2 * k, a);
    put(n + 2 * k + 1, b);
    CVector c;
    VecScale(c, 0.95f, p);
    put(3 * n + k, c);
    WORD* ix = m_sparkleIndices + 12 * k;
    // Vertices lie in three runs: outer points from 0, stroke ends from n, inner points from 3n.
    // With n = 10 and k = 3 the four corners are 3, 16, 17 and 33. Indices are 16-bit, so n must
    // not exceed 16384.
    const WORD v0 = static_cast<WORD>(k), v1 = static_cast<WORD>(n + 2 * k), v2 = static_cast<WORD>(n + 2 * k + 1),
               v3 = static_cast<WORD>(3 * n + k);
    const WORD tri[12] = {v0, v1, v2, v0, v2, v3, v0, v3, v1, v1, v3, v2};
    std::memcpy(ix, tri, sizeof tri);
  }
}
