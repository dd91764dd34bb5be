// Laser bolts, explosions and their flares.
#include <cmath>
#include <cstring>

#include "world.h"

// Shows laser shots and destroyed entities for a short time. Bolts collect in a list until
// BuildVertices copies them into one line buffer and deletes them; Draw then sends that buffer in
// a single call, so it has to come second. An explosion takes every second triangle of the
// entity's model, drifts the pieces apart and queues a growing flare in the depth list with each
// Update. UpdateParticles ages the explosions and deletes those past their lifetime. Flares share
// cached texture, blend and depth states with other drawing code through globals.
CBoltList* g_boltList = nullptr;
CParticleList* g_particleList = nullptr;

// ---- bolts ----

CLaserBolt::CLaserBolt(const CVector& start, const CVector& end, const unsigned char colour[3]) {
  next = nullptr;
  // Packs an opaque colour: 255, 128, 0 becomes 0xFFFF8000.
  DWORD K = 0xFF000000u | static_cast<DWORD>(colour[0]) << 16 | static_cast<DWORD>(colour[1]) << 8 | colour[2];
  std::memset(&m_start, 0, sizeof m_start);
  std::memset(&m_end, 0, sizeof m_end);
  m_start.x = start.x;
  m_start.y = start.y;
  m_start.z = start.z;
  m_start.color = K;
  m_end.x = end.x;
  m_end.y = end.y;
  m_end.z = end.z;
  m_end.color = K;
}

// Consumes the list, so a second call before Draw would replace the buffer with one that lacks
// these bolts.
void CBoltList::BuildVertices() {
  if (m_built) {
    delete[] m_vertices;
    m_vertices = nullptr;
    m_built = 0;
  }
  int n = 0;
  for (CLaserBolt* b = head; b; b = static_cast<CLaserBolt*>(b->next)) ++n;
  m_boltCount = n;
  // The extra element keeps the array from being empty when there are no bolts. Draw sends 2 *
  // m_boltCount vertices and leaves it out.
  m_vertices = new D3DLVERTEX[2 * n + 1]();
  int k = 0;
  for (CLaserBolt* b = head; b; b = static_cast<CLaserBolt*>(b->next), ++k) {
    m_vertices[2 * k] = b->m_start;
    m_vertices[2 * k + 1] = b->m_end;
  }
  for (CLaserBolt* b = head; b;) {
    CLaserBolt* next = static_cast<CLaserBolt*>(b->next);
    delete b;
    b = next;
  }
  // The bolts are gone: the list must not name them any more.
  head = tail = nullptr;
  count = 0;
  m_built = 1;
}

void CBoltList::Draw(IDirect3DDevice2* device) {
  if (!m_built || !device) return;
  device->SetRenderState(D3DRENDERSTATE_EDGEANTIALIAS, TRUE);
  if (m_boltCount > 0)
    device->DrawPrimitive(D3DPT_LINELIST, D3DVT_LVERTEX, m_vertices, static_cast<DWORD>(2 * m_boltCount), 0);
  device->SetRenderState(D3DRENDERSTATE_EDGEANTIALIAS, FALSE);
}

CBoltList::~CBoltList() {
  delete[] m_vertices;
  m_vertices = nullptr;
}

// ---- flares ----

CFlare::CFlare(IDirect3DDevice2* device) : m_device(device), m_texture(g_shineTextureHandle) {
  next = prev = nullptr;
  // The depth list is ascending, so this value puts flares at its end and they are drawn over the
  // other items.
  m_depth = 1e38f;
}

// Builds the square from the camera's up and right vectors, so it faces the camera only as long as
// the camera keeps its orientation. Colour and alpha must lie in 0 to 1, as a larger value would
// spill into the neighbouring byte; alpha 0.5 with pure red gives 0x7FFF0000.
void CFlare::SetQuad(const CVector& colour, float alpha, const CVector& centre, float size) {
  DWORD A = static_cast<DWORD>(alpha * 255.0f), R = static_cast<DWORD>(colour.x * 255.0f),
        G = static_cast<DWORD>(colour.y * 255.0f), B = static_cast<DWORD>(colour.z * 255.0f);
  DWORD word = A << 24 | R << 16 | G << 8 | B;
  const CVector up = g_cameraUp ? *g_cameraUp : Vec(0, 1, 0);
  for (int i = 0; i < 4; ++i) {
    // Bit 0 of i picks the side along up and bit 1 the side along right: corner 2 is down and to
    // the right.
    int bx = i % 2, hy = i / 2;
    CVector p = centre + (static_cast<float>(2 * bx - 1) * size) * up +
                (static_cast<float>(2 * hy - 1) * size) * g_cameraRight;
    D3DLVERTEX& v = m_vertices[i];
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.color = word;
    v.specular = 0;
    v.tu = 0.5f + 0.25f * bx;
    v.tv = 0.5f + 0.25f * hy;
  }
}

void CFlare::Draw() {
  if (!m_device) return;
  if (m_texture != g_lastTextureHandle) {
    m_device->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, m_texture);
    g_lastTextureHandle = m_texture;
  }
  // The flag is cleared after the switch, so further flares skip it. Additive blending stays on
  // when this returns.
  if (g_needAdditiveBlend == 1) {
    m_device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    g_needAdditiveBlend = 0;
  }
  // Without the depth test the flare is not cut where its square passes through solid objects. The
  // test is switched on again below.
  if (g_depthEnabled == 1) {
    m_device->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    g_depthEnabled = 0;
  }
  D3DMATRIX m;
  // The corners are already in world coordinates, so the world matrix is the identity.
  SetMatrix(m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  m_device->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
  m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, m_vertices, 4, m_indices, 6, 0);
  if (g_depthEnabled == 0) {
    m_device->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    g_depthEnabled = 1;
  }
}

// ---- explosions ----

CExplosion::CExplosion(CEntity* e) {
  next = nullptr;
  m_age = 0;
  m_lifetime = 10000;
  // The pose and velocity are copied because UpdateEntities deletes the entity right after this
  // constructor.
  m_forward = e->m_forward;
  m_up = e->m_up;
  m_position = e->m_position;
  m_velocity = e->m_velocity;
  CModel* model = e->m_model;
  // Every second triangle of the model's meshes is a fragment.
  int count = 0, triangle = 0;
  // Counts first, so the arrays can be sized. The loop below must pick triangles by the same rule:
  // 7 triangles give 3 fragments, and the counter runs on from mesh to mesh.
  if (model)
    for (CMesh* mesh = model->head; mesh; mesh = static_cast<CMesh*>(mesh->next))
      for (int t = 0; t + 2 < mesh->m_indexCount; t += 3)
        if (++triangle % 2 == 0) ++count;
  m_fragmentCount = count;
  m_fragments = new D3DVERTEX[3 * count + 1]();
  m_fragmentVelocities = new CVector[count + 1]();
  int f = 0;
  triangle = 0;
  if (model)
    for (CMesh* mesh = model->head; mesh; mesh = static_cast<CMesh*>(mesh->next))
      for (int t = 0; t + 2 < mesh->m_indexCount; t += 3) {
        if (++triangle % 2 != 0) continue;
        for (int c = 0; c < 3; ++c) {
          int idx = mesh->m_indices[t + c];
          // An index past the vertex array leaves the zeroed vertex in place. 32 bytes is the size
          // of one D3DVERTEX.
          if (idx < mesh->m_vertexCount)
            std::memcpy(&m_fragments[3 * f + c], reinterpret_cast<const char*>(mesh->m_vertices) + 32 * idx, 32);
        }
        float q1 = Random01(), q2 = Random01(), q3 = Random01();
        // Each component falls between -0.015 and 0.015 per 30 ms, so the fragments spread to all
        // sides.
        m_fragmentVelocities[f].Set((q3 - 0.5f) * 0.9f / 30.0f, (q2 - 0.5f) * 0.9f / 30.0f, (q1 - 0.5f) * 0.9f / 30.0f);
        ++f;
      }
  // The device comes from the model (which has one even without meshes).
  m_device = model ? model->m_device : nullptr;
  if (model && model->head && model->head->m_device) m_device = model->head->m_device;
  m_flare = new CFlare(m_device);
  m_radius = model ? model->m_radius : 0;
  m_flare->SetQuad(Vec(1, 0, 0), 0.5f, m_position, m_radius);
}

// The explosion owns the flare, while the depth list holds a bare pointer to it that must not be
// drawn after this.
CExplosion::~CExplosion() {
  delete[] m_fragments;
  delete[] m_fragmentVelocities;
  delete m_flare;
}

void CExplosion::Update() {
  float t = static_cast<float>(static_cast<uint32_t>(g_frameTimeMs));
  m_age += t;
  float g = std::exp(m_age / 3000.0f);
  // Fragments creep for the first 500 ms, then jump to about 1.18 times their own speed and keep
  // accelerating.
  float k = m_age <= 500 ? 0.07f : g;
  if (g_depthList) g_depthList->Insert(m_flare);
  VecAdd(m_position, m_position, (t / 30.0f) * m_velocity);
  // Red stays full until 4000 ms and green at 0.7 until about 2860 ms, then both fade and leave
  // blue: at 8000 ms the colour is 0.5, 0.25, 1.
  CVector colour = {std::fmin(1.0f, 4000.0f / m_age), std::fmin(0.7f, 2000.0f / m_age), 1.0f};
  // The flare grows with the exponential: about 2.4 model radii at 3000 ms and 15 at the end of
  // the lifetime.
  m_flare->SetQuad(colour, 1.0f, m_position, (1 + g / 2) * m_radius);
  // Fragment positions are in the model's own coordinates; the drift of the
  // whole explosion is carried by m_position.
  for (int f = 0; f < m_fragmentCount; ++f) {
    CVector step;
    VecScale(step, k * t / 30.0f, m_fragmentVelocities[f]);
    for (int c = 0; c < 3; ++c) {
      D3DVERTEX& v = m_fragments[3 * f + c];
      v.x += step.x;
      v.y += step.y;
      v.z += step.z;
    }
  }
}

// Draws the fragments alone, in the orientation the entity had when it was destroyed. The flare
// comes from the depth list.
void CExplosion::Draw(IDirect3DDevice2*) {
  if (!m_device || m_fragmentCount == 0) return;
  CVector side;
  Cross(side, m_up, m_forward);
  D3DMATRIX m;
  SetFrameMatrix(m, side, m_up, m_forward, m_position);
  m_device->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
  m_device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_VERTEX, m_fragments, static_cast<DWORD>(3 * m_fragmentCount), 0);
}

void UpdateParticles() {
  if (!g_particleList) return;
  for (CParticle* p = g_particleList->head; p;) {
    CParticle* next = static_cast<CParticle*>(p->next);
    // Age is tested before the update, so a particle that has just passed its lifetime is deleted
    // on the following call. The next pointer is read first because p may be gone by then.
    if (p->m_age > p->m_lifetime) {
      g_particleList->Unlink(p);
      delete p;
    } else {
      p->Update();
    }
    p = next;
  }
}

void DrawParticles(IDirect3DDevice2* device) {
  if (!g_particleList) return;
  for (CParticle* p = g_particleList->head; p; p = static_cast<CParticle*>(p->next)) p->Draw(device);
}
