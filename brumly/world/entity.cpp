// Entities, the per-frame entity update, collisions, thrust, selection and
// the depth-sorted list of transparent items.
#include <plat/crt.h>

#include <cmath>

#include "world.h"

// Moves the world on by one frame. UpdateEntities takes an entity through PreUpdate, then Control
// or Think, then Move, while its new pose sits in three global working vectors; the pose is stored
// only if no collision changed its velocity. Because the vectors are shared, one entity must be
// finished before the next begins. Health at zero marks an entity dead in one pass, and the next
// pass replaces it with an explosion and clears the pointers to it. The searches for targets and
// ships and the depth-sorted draw list work on linked lists of their own accord, outside that
// sequence.
CVector g_workForward = {0, 0, 1}, g_workPosition = {0, 0, 0}, g_workUp = {0, 1, 0};
// Cleared at the start of Move, set by Collide and read by UpdateEntities, which then drops the
// frame's new pose.
int g_collisionResponse = 0;
CEntityList* g_entityList = nullptr;
CDepthList* g_depthList = nullptr;
// Also the scale for collision damage: a velocity change of this size costs 1 health without
// armour.
const float g_maxSpeed = 0.9f;

int WorldRand() { return plat_rand(); }
float Random01() { return static_cast<float>(plat_rand()) / 32767.0f; }

// Brings a negative value into the range from 0 up to b: -30 with b = 360 gives 330. The outer
// fmod turns the b that an exact multiple such as -360 would give into 0.
float PositiveFmod(float a, float b) {
  if (a >= 0) return std::fmod(a, b);
  return std::fmod(b + std::fmod(a, b), b);
}

// ---- depth list ----

void CDepthList::Insert(CDepthItem* item) {
  for (CDepthItem* it = head; it; it = static_cast<CDepthItem*>(it->next))
    if (it == item) return;  // already queued this frame
  // Finds the first item that is not below the new depth, so of two equal depths the newcomer is
  // drawn first. An item's depth must be set before it is inserted, as the list is not sorted
  // again.
  CDepthItem* at = head;
  while (at && at->m_depth < item->m_depth) at = static_cast<CDepthItem*>(at->next);
  if (!at) {
    AddTail(item);
    return;
  }
  item->next = at;
  item->prev = at->prev;
  if (at->prev)
    at->prev->next = item;
  else
    head = item;
  at->prev = item;
  ++count;
}

void CDepthList::Draw() {
  for (CDepthItem* it = head; it; it = static_cast<CDepthItem*>(it->next)) it->Draw();
}

void CDepthList::Empty() {
  // The items may be gone by now (the release deletes their owners first):
  // they are not touched.
  head = tail = nullptr;
  count = 0;
}

// ---- entity ----

CEntity::CEntity(CModel* model, float thrust, float mass, float turnRate)
    : m_model(model), m_thrust(thrust), m_turnRate(turnRate), m_mass(mass) {}

// The cast is unchecked, so kind 1 must be given to CShip objects only.
CShip* CEntity::AsShip() { return m_kind == 1 ? static_cast<CShip*>(this) : nullptr; }

// Loads the working pose and scales the rates to the frame time, with 30 ms as the unit: a turn
// rate of 3 at 16 ms gives a step of 1.6. Armour starts at zero each frame, so a shield has to
// renew it.
void CEntity::PreUpdate() {
  g_workForward = m_forward;
  g_workPosition = m_position;
  g_workUp = m_up;
  m_armour = 0;
  uint32_t ms = static_cast<uint32_t>(g_frameTimeMs);
  m_turnStep = static_cast<float>(ms) * m_turnRate / 30.0f;
  m_thrustStep = static_cast<float>(ms) * m_thrust / 30.0f;
}

// The base version does not steer: it resets the working pose to the stored one, and Move then
// adds just the velocity.
void CEntity::Control() {
  g_workForward = m_forward;
  g_workPosition = m_position;
  g_workUp = m_up;
}

void CEntity::Draw() {
  if (!m_model || !m_model->m_device) return;
  CVector side;
  Cross(side, m_up, m_forward);
  D3DMATRIX m;
  SetFrameMatrix(m, side, m_up, m_forward, m_position);
  m_model->m_device->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
  m_model->Draw();
}

namespace {
// Moves an asteroid to one of its copies and back, also when the test throws.
struct PositionSwap {
  CEntity* e;
  CVector saved;
  // Moving the asteroid itself lets TestCollision read m_position as it does for other entities.
  PositionSwap(CEntity* ent, const CVector& offset) : e(ent), saved(ent->m_position) {
    VecAdd(e->m_position, saved, offset);
  }
  ~PositionSwap() { e->m_position = saved; }
};

// Rounds down for negative numbers as well: -1 and -4 give -1, -5 gives -2. Plain division would
// put -1 into block 0.
int FloorDiv4(int i) { return i >= 0 ? i / 4 : -((-i + 3) / 4); }
}  // namespace

// Advances the working position and tests it against the asteroids in the 27 cells around it, then
// against the entity list. m_position keeps the old value until UpdateEntities accepts the move.
void CEntity::Move() {
  g_collisionResponse = 0;
  int avoid = 0;
  int proximity = 0;
  // Only a ship whose third device is a shield needs to look out for other ships.
  if (CShip* s = AsShip()) proximity = (s->m_devices[2] && s->m_devices[2]->m_kind == 3) ? 1 : 0;

  float steps = static_cast<float>(static_cast<uint32_t>(g_frameTimeMs)) / 30.0f;
  CVector d;
  VecScale(d, steps, m_velocity);
  VecAdd(g_workPosition, g_workPosition, d);

  if (g_asteroidField && g_asteroidField->m_root && VecIsFinite(g_workPosition)) {
    int s[3];
    const float p[3] = {g_workPosition.x, g_workPosition.y, g_workPosition.z};
    for (int a = 0; a < 3; ++a) {
      // Far beyond the field's reach the integer conversion would overflow.
      float c = std::fmax(std::fmin(p[a], 1e9f), -1e9f);
      // Cells are 2 units wide. The cast cuts towards zero, so negative values go one lower: -3
      // becomes -1, then -2.
      s[a] = static_cast<int>(c / 2.0f);
      if (c < 0) s[a] -= 1;
    }
    for (int ix = s[0] - 1; ix <= s[0] + 1; ++ix)
      for (int iy = s[1] - 1; iy <= s[1] + 1; ++iy)
        for (int iz = s[2] - 1; iz <= s[2] + 1; ++iz) {
          // Reset for each cell: once AvoidCollision returns non-zero, the remaining asteroids of
          // that cell are not passed to it.
          avoid = 0;
          // The second modulo makes negative indices wrap: -1 becomes 15.
          int cx = ((ix % 16) + 16) % 16, cy = ((iy % 16) + 16) % 16, cz = ((iz % 16) + 16) % 16;
          CGridCell* cell = g_asteroidField->SubCell(cx, cy, cz);
          if (!cell || !cell->m_list) continue;
          // Asteroid positions count from a block of 4 cells, or 8 units, so the block's origin is
          // added: cell 5 shifts by 8, cell -1 by -8.
          CVector offset = {8.0f * FloorDiv4(ix), 8.0f * FloorDiv4(iy), 8.0f * FloorDiv4(iz)};
          for (CAsteroidRef* r = cell->m_list->head; r; r = static_cast<CAsteroidRef*>(r->next)) {
            PositionSwap swap(r->m_asteroid, offset);
            TestCollision(r->m_asteroid, avoid, proximity);
          }
        }
  }
  if (g_entityList)
    for (CEntity* e = g_entityList->head; e; e = static_cast<CEntity*>(e->next)) TestCollision(e, avoid, proximity);
}

// Works from the working position of this entity and the stored one of the other. Collide comes
// before the avoidance test, which therefore sees the velocities after the impact.
void CEntity::TestCollision(CEntity* other, int& avoid, int proximity) {
  if (other == this) return;
  CVector rel;
  VecSub(rel, other->m_position, g_workPosition);
  float d = VecLength(rel);
  // The entity's own radius is not counted: with a radius of 2 for the other and a margin of 1,
  // the call comes within 3 of its centre.
  if (d - other->Radius() - m_nearMissMargin < 0) NearMiss(other);
  float gap = d - (Radius() + other->Radius());
  if (gap < 0) Collide(other);
  if (m_kind == 1 && avoid == 0) {
    CVector dv;
    VecSub(dv, m_velocity, other->m_velocity);
    // Avoidance is for closing courses; when the two move apart there is nothing to steer round.
    if (VecDot(dv, rel) > 0) avoid = AvoidCollision(gap, other);
  }
  if (other->m_kind == 1 && proximity == 1) {
    CShip* self = AsShip();
    if (self && self->m_devices[2]) self->m_devices[2]->ReactToShip(static_cast<CShip*>(other));
  }
}

// Exchanges velocity along the line between the centres as in an elastic impact, but applies just
// 80% of the change. With equal masses, 0.5 against 0 would swap; the result is 0.1 and 0.4.
// Damage uses the full change, here 0.5 / 0.9, or about 0.56 for each before armour.
void CEntity::Collide(CEntity* other) {
  CVector n, dv;
  VecSub(n, other->m_position, m_position);
  VecSub(dv, m_velocity, other->m_velocity);
  // Separating or at rest relative to each other: no exchange. (A ship at
  // rest inside an asteroid's reach must stay free to turn and leave.)
  if (VecDot(n, dv) <= 0) return;
  float len = VecLength(n);
  if (!(len > 0)) return;
  VecScale(n, 1.0f / len, n);
  float a = VecDot(n, m_velocity), b = VecDot(n, other->m_velocity);
  float mA = m_mass, mB = other->m_mass;
  float a2 = (a * (mA - mB) + 2 * mB * b) / (mA + mB);
  float b2 = (b * (mB - mA) + 2 * mA * a) / (mA + mB);
  CVector t;
  VecScale(t, 0.8f * (b2 - b), n);
  VecAdd(other->m_velocity, other->m_velocity, t);
  VecScale(t, 0.8f * (a2 - a), n);
  VecAdd(m_velocity, m_velocity, t);
  g_collisionResponse = 1;
  Damage(std::fabs(a2 - a) / g_maxSpeed);
  // Kind 5 is the asteroid, which takes no damage from impacts.
  if (other->m_kind != 5) other->Damage(std::fabs(b2 - b) / g_maxSpeed);
}

// Armour is the share absorbed: 0.5 at armour 0.4 takes 0.3. The current ship loses no health
// here. Health stops at zero, which UpdateEntities reads as death.
void CEntity::Damage(float amount) {
  if (this != static_cast<CEntity*>(g_currentShip)) m_health -= (1 - m_armour) * amount;
  if (m_health < 0) m_health = 0;
}

// ---- other kinds ----

CAsteroid::CAsteroid(CModel* model, float turnRate, int modelIndex) : CEntity(model, 0, 1.0f, turnRate) {
  m_kind = 5;
  // Replaces the mass of 1 passed to the base. Against it, a ship of mass 1 at speed 0.5 bounces
  // back while the asteroid gains about 0.00001.
  m_mass = 100000;
  m_modelIndex = modelIndex;
}

CSpinner::CSpinner(CModel* model, float mass, float turnRate, int tag, float nearMissMargin)
    : CEntity(model, 0, mass, turnRate) {
  m_kind = 2;
  m_tag = tag;
  m_nearMissMargin = nearMissMargin;
}

// Turns the up vector about the forward one, a roll in place that keeps pace with the frame time.
void CSpinner::Think() { RotateAboutAxis(g_workUp, g_workForward, m_turnStep); }

COrbiter::COrbiter(CModel* model, const CVector& centre, int team) : CEntity(model, 0, 4.0f, 0), m_centre(centre) {
  m_kind = 4;
  m_team = team;
}

// Writes the working position directly, so Move tests the new place on the circle. Both angles are
// fixed per call and do not depend on the frame time.
void COrbiter::Think() {
  CVector rel;
  VecSub(rel, g_workPosition, m_centre);
  RotateAboutAxis(rel, g_workUp, 1.0f);
  VecAdd(g_workPosition, m_centre, rel);
  RotateAboutAxis(g_workForward, g_workUp, 3.0f);
}

// ---- the per-frame pass ----

void ForgetEntity(CEntity* e) {
  // These are bare pointers, so they have to be cleared before the entity is deleted.
  // UpdateEntities unlinks it first, and the walk below does not meet it.
  if (g_currentTarget == e) g_currentTarget = nullptr;
  if (static_cast<CEntity*>(g_currentShip) == e) g_currentShip = nullptr;
  if (!g_entityList) return;
  for (CEntity* x = g_entityList->head; x; x = static_cast<CEntity*>(x->next)) {
    CShip* s = x->AsShip();
    if (!s) continue;
    if (s->m_target == e) s->m_target = nullptr;
    if (s->m_leader == e) s->m_leader = nullptr;
    for (int i = 0; i < 3; ++i) {
      if (s->m_deviceTargets[i] == e) s->m_deviceTargets[i] = nullptr;
      if (s->m_devices[i]) s->m_devices[i]->Forget(e);
    }
  }
}

namespace {
// True when a ship of radius r at p overlaps a copy of an asteroid.
bool InsideAsteroid(const CVector& p, float r) {
  // Unlike Move, this looks two cells each way and adds the block offset to a copy of the
  // position, so no asteroid is moved.
  if (!g_asteroidField || !g_asteroidField->m_root || !VecIsFinite(p)) return false;
  const float c[3] = {p.x, p.y, p.z};
  int s[3];
  for (int a = 0; a < 3; ++a) s[a] = static_cast<int>(std::floor(std::fmax(std::fmin(c[a], 1e9f), -1e9f) / 2.0f));
  for (int ix = s[0] - 2; ix <= s[0] + 2; ++ix)
    for (int iy = s[1] - 2; iy <= s[1] + 2; ++iy)
      for (int iz = s[2] - 2; iz <= s[2] + 2; ++iz) {
        CGridCell* cell = g_asteroidField->SubCell(((ix % 16) + 16) % 16, ((iy % 16) + 16) % 16, ((iz % 16) + 16) % 16);
        if (!cell || !cell->m_list) continue;
        CVector offset = {8.0f * FloorDiv4(ix), 8.0f * FloorDiv4(iy), 8.0f * FloorDiv4(iz)};
        for (CAsteroidRef* ref = cell->m_list->head; ref; ref = static_cast<CAsteroidRef*>(ref->next)) {
          CVector q, d;
          VecAdd(q, ref->m_asteroid->m_position, offset);
          VecSub(d, q, p);
          float reach = r + ref->m_asteroid->Radius();
          if (VecLengthSq(d) < reach * reach) return true;
        }
      }
  return false;
}
}  // namespace

void UpdateEntities(CEntityList* list) {
  if (!list) return;
  int enemies = 0;
  for (CEntity* e = list->head; e;) {
    // Read before e can be deleted. An entity appended during the pass is still reached, unless
    // the last one in the list appended it, since its next was already null.
    CEntity* next = static_cast<CEntity*>(e->next);
    // An enemy about to be removed still counts, so its replacement appears one pass later.
    if (e->m_team == 2) ++enemies;
    if (e->m_removed) {
      // The explosion copies the entity's pose and mesh, so it has to be built before the delete.
      if (g_particleList) g_particleList->AddTail(new CExplosion(e));
      list->Unlink(e);
      ForgetEntity(e);
      delete e;
      e = next;
      continue;
    }
    // Set after the test above, so the entity stays in the list for one more pass, without
    // thinking or moving.
    if (e->m_health <= 0) e->m_dead = e->m_removed = 1;
    e->PreUpdate();
    if (!e->m_dead) {
      if (e == static_cast<CEntity*>(g_currentShip) && g_autopilot == 0)
        e->Control();
      else
        e->Think();
      e->Move();
      // After a collision the entity keeps its old place and heading, but the changed velocity
      // carries it away in the next pass.
      if (g_collisionResponse == 0) {
        e->m_forward = g_workForward;
        e->m_up = g_workUp;
        e->m_position = g_workPosition;
        if (e == static_cast<CEntity*>(g_currentShip)) {
          g_shipPosition = e->m_position;
          g_shipUp = e->m_up;
          g_shipForward = e->m_forward;
          g_shipVelocity = e->m_velocity;
        }
      }
    }
    e = next;
  }
  if (enemies == 0 && g_currentShip) {
    CEnemyShip* s = new CEnemyShip(g_enemyModel, 0, 2);
    CVector ahead;
    VecScale(ahead, 600, g_currentShip->m_forward);
    VecAdd(s->m_position, g_currentShip->m_position, ahead);
    // Never start inside an asteroid: step on along the line of sight.
    for (int i = 0; i < 32 && InsideAsteroid(s->m_position, s->Radius()); ++i) {
      CVector step;
      VecScale(step, 2.0f, g_currentShip->m_forward);
      // A zero forward vector would leave the ship on the same spot for every try.
      if (VecLengthSq(step) == 0) step.Set(2, 0, 0);
      VecAdd(s->m_position, s->m_position, step);
    }
    s->m_forward.Set(0, 1, 0);
    s->m_up.Set(1, 0, 0);
    s->m_leader = nullptr;
    list->AddTail(s);
  }
}

void DrawEntities(CEntityList* list) {
  if (!list) return;
  for (CEntity* e = list->head; e; e = static_cast<CEntity*>(e->next)) e->Draw();
}

// Adds a thrust of a along f, weaker as speed nears the limit m. Thrust that does not raise the
// speed counts double, which helps braking. With m = 0.9 and a = 0.03, a ship flying forward at
// 0.5 is past the bands at 0.225 and 0.45 but below 0.6, so it gains 0.3 * a and reaches 0.509.
void ApplyThrust(CVector& v, const CVector& f, float a, float m) {
  CVector old = v, t;
  auto with = [&](float k) {
    CVector r;
    VecScale(r, k * a, f);
    return VecAdd(r, v, r);
  };
  float speed = VecLength(v);
  if (VecLength(with(1)) <= speed) {
    v = with(2);
  } else if (VecLength(with(2)) <= m / 4) {
    v = with(2);
  } else if (VecLength(with(1)) <= m / 2) {
    v = with(1);
  } else if (VecLength(with(0.3f)) <= 2 * m / 3) {
    v = with(0.3f);
  } else {
    v = with(0.1f);
  }
  float len = VecLength(v);
  if (len > m) {
    CVector dv;
    VecSub(dv, v, old);
    float vv = VecDot(v, v);
    // Above the limit, the part of the change along the velocity is removed and the sideways part
    // added once more before scaling back to m, so thrust at top speed still bends the course.
    VecScale(t, VecDot(dv, v) / vv, v);
    VecSub(dv, dv, t);
    VecAdd(v, v, dv);
    len = VecLength(v);
    if (len > 0) VecScale(v, m / len, v);
  }
}

// ---- selection ----

namespace {
// Starts behind current and wraps round to end with current itself, which is returned if nothing
// else fits. current must be null or still in the list, as its next pointer is read.
template <class Pred>
CEntity* Search(CEntityList* list, CEntity* current, Pred pred) {
  if (!list || !list->head) return nullptr;
  CEntity* first = current ? static_cast<CEntity*>(current->next) : list->head;
  for (CEntity* e = first; e; e = static_cast<CEntity*>(e->next))
    if (pred(e)) return e;
  for (CEntity* e = list->head; e && e != first; e = static_cast<CEntity*>(e->next))
    if (pred(e)) return e;
  return nullptr;
}
}  // namespace

// Enemies are seen from team 1: any team but 1 and 0 counts. Null means that no entity fits.
CEntity* NextEnemyTarget(CEntityList* list, CEntity* current) {
  return Search(list, current,
                [](CEntity* e) { return !e->m_dead && e->m_team != 1 && e->m_team != 0 && e->m_selectable; });
}

CEntity* NextNeutralTarget(CEntityList* list, CEntity* current) {
  return Search(list, current, [](CEntity* e) {
    return !e->m_dead && e != static_cast<CEntity*>(g_currentShip) && e->m_team == 0 && e->m_selectable;
  });
}

// A leader is a ship whose m_leader points to itself. If there is none, the current choice stays.
CEntity* NextGroupLeader(CEntityList* list, CEntity* current) {
  CEntity* r = Search(list, current, [](CEntity* e) {
    return !e->m_dead && e != static_cast<CEntity*>(g_currentShip) && e->m_team == 1 && e->m_kind == 1 &&
           static_cast<CShip*>(e)->m_leader == e;
  });
  return r ? r : current;
}

// A leader that leads itself matches too, so the cycle includes it along with its wingmen.
CEntity* NextWingman(CEntityList* list, CEntity* current, CEntity* leader) {
  CEntity* r = Search(list, current, [leader](CEntity* e) {
    return !e->m_dead && e != static_cast<CEntity*>(g_currentShip) && e->m_team == 1 && e->m_kind == 1 &&
           static_cast<CShip*>(e)->m_leader == leader;
  });
  return r ? r : current;
}

// Takes the first fitting ship from the head of the list and makes it the current one. On -1 the
// current ship is unchanged.
int NextControlledShip(CEntityList* list) {
  if (!list) return -1;
  for (CEntity* e = list->head; e; e = static_cast<CEntity*>(e->next))
    if (!e->m_dead && e != static_cast<CEntity*>(g_currentShip) && e->m_team == 1 && e->m_kind == 1) {
      g_currentShip = static_cast<CShip*>(e);
      return 1;
    }
  return -1;
}
