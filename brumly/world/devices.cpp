// Ship devices: the laser cannon, the missile launcher and the shields.
#include <cmath>

#include "world.h"

// Handles what ship devices do with their energy: Recharge tops the store up to its maximum, and
// the laser, launcher and shield versions of Fire refuse to act below their cost and subtract it
// when they succeed. The laser strikes at once, walking the global entity list and queueing a bolt
// for display, while the launcher adds a missile entity to that list and leaves the hit to it. The
// laser aims with the global working pose, which must therefore belong to the firing ship at that
// moment. A shield builds up a level over successive frames and turns it into its owner's armour,
// which relies on one Recharge between frames.
void CDevice::Recharge() {
  if (m_energy < m_maxEnergy) m_energy = std::fmin(m_energy + m_recharge, m_maxEnergy);
}

int CDevice::Fire(CShip*, CEntity*) {
  m_cooldown = 2;
  return 1;
}

// Compares the dot product with cos(cone) times the distance, which avoids a division, so f must
// have unit length. With a cone of 60 degrees and a target 10 away, the part of o along f must be
// at least 5.
bool CDevice::InRangeAndCone(const CVector& o, const CVector& f, CEntity*) {
  float d = VecLength(o);
  if (d > m_range || d < m_minRange) return false;
  return VecDot(o, f) >= std::cos(m_cone * 3.14159265358979f / 180.0f) * d;
}

// ---- laser cannon ----

CLaserCannon::CLaserCannon(float range, float cone, float recharge, float energy, float cost, float damage, int red,
                           int green, int blue)
    : m_damage(damage) {
  m_kind = 1;
  m_weapon = 1;
  m_minRange = 0;
  m_range = range;
  m_cone = cone;
  m_recharge = recharge;
  m_energy = m_maxEnergy = energy;
  m_cost = cost;
  m_colour[0] = static_cast<unsigned char>(red);
  m_colour[1] = static_cast<unsigned char>(green);
  m_colour[2] = static_cast<unsigned char>(blue);
}

// Hits the first entity in list order that passes the tests, not the nearest one. Returns 1 for a
// hit. A miss returns -1 and costs no energy, even when the current ship still shows its
// full-length bolt.
int CLaserCannon::Fire(CShip* S, CEntity*) {
  if (m_energy < m_cost) return -1;
  if (!S) return -1;
  VecScale(m_beam, m_range, g_workForward);
  m_beamOrigin = g_workPosition;
  const CVector fullBeam = m_beam;
  if (g_entityList)
    for (CEntity* e = g_entityList->head; e; e = static_cast<CEntity*>(e->next)) {
      if (e == static_cast<CEntity*>(S)) continue;
      CVector o;
      VecSub(o, e->m_position, S->m_position);
      float d = VecLength(o);
      if (d >= m_range || !(d > 0)) continue;
      float cosA = VecDot(o, g_workForward) / d;
      // The sideways distance of the entity's centre from the beam line: at d = 10 and cosA = 0.8
      // it is 6, so the radius must be at least 6. The clamp keeps rounding that pushes cosA past
      // 1 from giving the root of a negative number.
      float off = std::sqrt(std::fmax(0.0f, 1 - cosA * cosA)) * d;
      if (!(off <= e->Radius()) || !(cosA > 0)) continue;
      // Own team and team 0 are passed over, so they do not stop the beam either.
      if (e->m_team == S->m_team || e->m_team == 0) continue;
      if (!RayHits(o, e)) {
        m_beam = fullBeam;
        continue;
      }
      e->Damage(m_damage);
      m_energy = std::fmax(m_energy - m_cost, 0.0f);
      EmitBolt();
      m_cooldown = 2;
      return 1;
    }
  if (S == g_currentShip) {
    m_beam = fullBeam;
    EmitBolt();
  }
  return -1;
}

// Without m_preciseHit the bounding test decides and m_beam keeps its full length. With it, the
// beam is tested against the model in the model's own axes, and m_beam is shortened to the point
// of impact.
bool CLaserCannon::RayHits(const CVector& o, CEntity* e) {
  float oo = VecDot(o, o);
  float r2 = m_range * m_range;
  if (oo > r2) return false;
  float fo = VecDot(g_workForward, o);
  float k = fo * fo / oo;
  if (r2 / oo < (1 - k) / k) return false;
  if (!e->m_preciseHit) return true;
  if (!e->m_model) return false;
  const CVector z = {0, 0, 1}, y = {0, 1, 0};
  CVector dir = g_workForward, up = e->m_up, off = o;
  dir.RotateOnto(z, e->m_forward);
  // The up vector goes through the first rotation too, because the second one needs it in the
  // half-turned frame.
  up.RotateOnto(z, e->m_forward);
  off.RotateOnto(z, e->m_forward);
  dir.RotateOnto(y, up);
  off.RotateOnto(y, up);
  CVector hit;
  if (!e->m_model->IntersectRay(off, dir, hit)) return false;
  m_beam = hit;
  m_beam.RotateFrameBack(e->m_forward, z, e->m_up, y);
  return true;
}

// m_beam is an offset from m_beamOrigin, not an end point. The bolt list owns the new bolt and
// deletes it in BuildVertices.
void CLaserCannon::EmitBolt() {
  if (!g_boltList) return;
  CVector end;
  VecAdd(end, m_beamOrigin, m_beam);
  g_boltList->AddTail(new CLaserBolt(m_beamOrigin, end, m_colour));
}

// ---- missile launcher ----

CMissileLauncher::CMissileLauncher(float lifetime, float blastDamage, float blastDistance, float missileHealth,
                                   float cost, float range, float cone, float recharge, float energy,
                                   float missileThrust, float missileTurnRate, CModel* missileModel)
    : m_lifetime(lifetime),
      m_blastDamage(blastDamage),
      m_triggerDistance(blastDistance),
      m_blastRadius(blastDistance),
      m_missileHealth(missileHealth),
      m_missileThrust(missileThrust),
      m_missileTurnRate(missileTurnRate),
      m_missileModel(missileModel) {
  m_kind = 2;
  m_minRange = 1.5f;
  m_cost = cost;
  m_range = range;
  m_cone = cone;
  m_recharge = recharge;
  m_energy = m_maxEnergy = energy;
}

// Range and cone are not tested here. A target exactly at the ship's position is refused, since it
// gives no direction to launch in.
int CMissileLauncher::Fire(CShip* S, CEntity* T) {
  if (!S || !T) return -1;
  if (m_energy < m_cost) return -1;
  CVector u;
  VecSub(u, T->m_position, S->m_position);
  if (!(VecLength(u) > 0)) return -1;
  u.Normalize();
  CMissile* m = new CMissile(m_missileModel, S->m_team, m_lifetime, m_blastDamage, m_missileHealth,
                             m_triggerDistance, m_blastRadius, m_missileThrust, m_missileTurnRate);
  CVector step;
  // Starts the missile clear of the ship, so that the two do not collide at once: radii of 0.2 and
  // 1 put it 1.3 away.
  VecScale(step, m->Radius() + S->Radius() + 0.1f, u);
  VecAdd(m->m_position, S->m_position, step);
  VecScale(m->m_velocity, m_missileThrust, u);
  m->m_forward = S->m_forward;
  m->m_up = S->m_up;
  m->m_target = T;
  if (g_entityList) g_entityList->AddTail(m);
  m_energy = std::fmax(m_energy - m_cost, 0.0f);
  return 1;
}

// ---- shields ----

CShield::CShield(CShip* owner, int chargeFrames, float maxArmour, float cost, float recharge, float energy)
    : m_chargeFrames(chargeFrames), m_maxArmour(maxArmour), m_owner(owner) {
  m_kind = 3;
  m_selfContained = 1;
  m_range = m_minRange = m_cone = 0;
  m_cost = cost;
  m_recharge = recharge;
  m_energy = m_maxEnergy = energy;
  m_glow = new CShieldGlow;
  m_glow->m_owner = owner;
  m_glow->m_colour = m_colour;
}

CShield::~CShield() { delete m_glow; }

// The level survives only if Fire succeeded since the previous call, so the flag has to be tested
// before it is cleared. Clearing m_active lets ReactToShip fire again.
void CShield::Recharge() {
  CDevice::Recharge();
  if (m_firedThisFrame == 0) m_level = 0;
  m_firedThisFrame = 0;
  m_active = 0;
}

// The squared ratio makes the armour rise slowly at first: with 10 charge frames, level 5 gives x
// = 0.25 and about 38% of the maximum. Past full charge it swings between 40% and 100%.
// m_chargeFrames must not be zero.
float CShield::ArmourForLevel(int level) {
  float x = static_cast<float>(level) / static_cast<float>(m_chargeFrames);
  x *= x;
  const float halfPi = 1.57079632679f;
  if (x <= 1) return std::sin(x * halfPi) * m_maxArmour;
  return (0.7f + 0.3f * std::sin(x * halfPi)) * m_maxArmour;
}

// Returns 0 whether or not it fired. CEntity::PreUpdate clears the armour, so the shield has to
// fire after it in every frame it is to protect.
int CShield::Fire(CShip*, CEntity*) {
  if (m_energy < m_cost) return 0;
  m_active = 1;
  CShieldGlow* glow = Glow();
  if (glow && m_owner && g_depthList && g_cameraOffset) {
    CVector r = *g_cameraOffset;
    r.Normalize();
    // The depth must be set before Insert, which sorts by it.
    glow->m_depth = VecDot(m_owner->m_position, r);
    g_depthList->Insert(glow);
  }
  m_level += 1;
  m_energy = std::fmax(m_energy - m_cost, 0.0f);
  if (m_owner) m_owner->m_armour = ArmourForLevel(m_level);
  m_firedThisFrame = 1;
  return 0;
}

void CShield::ReactToShip(CShip* O) {
  if (m_active || !O || !m_owner) return;
  if (O->m_kind != 1 || O->m_team == 0 || O->m_team == m_owner->m_team) return;
  if (m_owner == g_currentShip) return;
  // Asks for the energy of a complete charge: 10 frames at a cost of 2 need 20 in store.
  if (m_energy < m_chargeFrames * m_cost) return;
  CVector D;
  VecSub(D, O->m_position, g_workPosition);
  float d = VecLength(D);
  float reach = O->Reach();
  if (d <= reach) {
    Fire(nullptr, nullptr);
    return;
  }
  CVector v;
  VecSub(v, m_owner->m_velocity, O->m_velocity);
  float c = VecDot(v, D);
  float vl = VecLength(v);
  // The first inequality says that the angle between the relative velocity and the line to O has a
  // tangent below reach / d: at d = 30 and reach 10, about 18 degrees. The last one asks that the
  // gap closes within the charge time.
  if (c > 0 && VecLengthSq(v) * d * d * d * d / (reach * reach + d * d) < c * c && vl > 0 && d / vl <= m_chargeFrames)
    Fire(nullptr, nullptr);
}

CShield2::CShield2(CShip* owner, int chargeFrames, float maxArmour, float cost, float recharge, float energy)
    : CShield(owner, chargeFrames, maxArmour, cost, recharge, energy) {
  // The base constructor has already made a glow. It is replaced, and the pointer is nulled so
  // that the base destructor does not delete it again.
  delete m_glow;
  m_glow = nullptr;
  m_glow2 = new CShieldGlow;
  m_glow2->m_owner = owner;
  m_glow2->m_colour = m_colour;
}

CShield2::~CShield2() { delete m_glow2; }
