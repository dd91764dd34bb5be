// Ships, their classes, the two starting ships and the player's flight
// control.
#include <cmath>

#include "world.h"

// Defines the ships, places the first two and turns the player's input into motion. A ship owns
// the devices in its slots; Move counts their cooldowns and FireDevice sets them off. Control
// turns the shared g_workForward and g_workUp, each rotation limited by the ship's turn step, then
// handles firing, switches of target and ship, and last of all tracking, which switches mouse
// flight off.
CShip* g_currentShip = nullptr;
CEntity* g_currentTarget = nullptr;

namespace {
const float kDeg = 57.29577951308232f;

// Turns v toward w about axis by at most step degrees given the signed angle.
float Limit(float angle, float step) {
  // The result has the opposite sign to the angle, since it undoes it: with a step of 2.5, an
  // angle of 40 gives -2.5 and an angle of 1 gives -1, which lands exactly without overshooting.
  if (std::fabs(angle) <= step) return -angle;
  return angle > 0 ? -step : step;
}
}  // namespace

CShip::CShip(CModel* model, float thrust, float mass, float turnRate, float health)
    : CEntity(model, thrust, mass, turnRate) {
  m_kind = 1;
  m_health = health;
}

CShip::~CShip() {
  for (CDevice*& d : m_devices) {
    delete d;
    d = nullptr;
  }
}

void CShip::Draw() {
  for (int i = 0; i < 3; ++i) {
    CDevice* d = m_devices[i];
    if (!d) continue;
    if (d->m_cooldown > 0) d->DrawEffect(this, m_deviceTargets[i]);
    if (d->m_cooldown == -1) d->DrawIdle(this);
  }
  CEntity::Draw();
}

// Cooldowns step toward zero from either side, 15 to 14 and -1 to 0. Draw reads the sign: above
// zero shows the effect, exactly -1 the idle look.
void CShip::Move() {
  for (CDevice* d : m_devices)
    if (d && d->m_cooldown != 0) d->m_cooldown -= SignInt(d->m_cooldown);
  m_evading = 0;
  CEntity::Move();
}

void CShip::PreUpdate() {
  CEntity::PreUpdate();
  for (CDevice* d : m_devices)
    if (d) d->Recharge();
}

void CShip::FireDevice(int i) {
  if (i < 0 || i > 2 || !m_devices[i]) return;
  if (m_devices[i]->m_selfContained)
    m_devices[i]->Fire(nullptr, nullptr);
  else
    m_devices[i]->Fire(this, nullptr);
}

// Pushes along the working heading, whereas Control thrusts along m_forward, which its own turns
// do not touch.
void CShip::Thrust() { ApplyThrust(m_velocity, g_workForward, m_thrustStep, g_maxSpeed); }

// ---- ship classes ----

CEnemyShip::CEnemyShip(CModel* model, int, int team) : CShip(model, 0.0002f, 1.0f, 2.5f, 0.7f) {
  m_team = team;
  m_devices[0] = new CLaserCannon(20.5f, 15, 0.5f, 100, 2, 0.0015f, 255, 0, 0);
  m_leash = 9999;
  m_followDistance = 3.0f;
  m_engageDistance = 5.0f;
}
void CEnemyShip::Pursue() {
  PursueSteer();
  PursueOverride();
}

CPlayerSideShip::CPlayerSideShip(CModel* model, int, int team) : CShip(model, 0.0002f, 1.0f, 2.5f, 0.7f) {
  m_team = team;
  m_devices[0] = new CLaserCannon(16.5f, 15, 0.5f, 100, 2, 0.0015f, 0, 255, 0);
  m_leash = 9999;
  m_followDistance = 3.0f;
  m_engageDistance = 5.0f;
}
void CPlayerSideShip::Pursue() {
  PursueSteer();
  PursueOverride();
}

CShieldedShip::CShieldedShip(CModel* model, int team) : CShip(model, 0.001f, 1.0f, 10.0f, 1.0f) {
  m_team = team;
  m_devices[0] = new CLaserCannon(1.5f, 15, 0.5f, 100, 4, 0.006f, 0, 255, 0);
  m_devices[2] = new CShield2(this, 30, 0.8f, 1.0f, 0.5f, 50);
  m_leash = 9999;
  m_followDistance = 2.5f;
  m_engageDistance = 4.0f;
}
void CShieldedShip::Pursue() {
  PursueSteer();
  PursueOverride();
}

CLightShip::CLightShip(CModel* model, int team) : CShip(model, 0.0015f, 0.4f, 15.0f, 0.4f) {
  m_team = team;
  m_devices[0] = new CLaserCannon(1.5f, 15, 0.2f, 100, 2, 0.0005f, 0, 255, 0);
  m_leash = 9999;
  m_followDistance = 3.0f;
  m_engageDistance = 5.0f;
}
void CLightShip::Pursue() {
  PursueSteer();
  PursueOverride();
}

CMissile::CMissile(CModel* model, int team, float lifetime, float blastDamage, float health, float triggerDistance,
                   float blastRadius, float thrust, float turnRate)
    : CShip(model, thrust, 0.01f, turnRate, health),
      m_lifetime(lifetime),
      m_blastDamage(blastDamage),
      m_triggerDistance(triggerDistance) {
  m_team = team;
  m_tag = 3;
  m_state = 0;
  m_blastRadius = blastRadius;
}

// ---- the starting ships ----

void CreateShips() {
  // The entity list must exist by now, and the models too, since their pointers are handed over
  // here. The ship leads itself, and Control passes that leader to NextWingman.
  CPlayerSideShip* p = new CPlayerSideShip(g_playerSideModel, 0, 1);
  p->m_position.Set(1, 1, -3);
  g_entityList->AddTail(p);
  g_currentShip = p;
  p->m_leader = p;
  p->m_health = 100;
  static_cast<CLaserCannon*>(p->m_devices[0])->m_damage = 0.01f;

  CEnemyShip* e = new CEnemyShip(g_enemyModel, 0, 2);
  e->m_position.Set(0, 10, 50);
  e->m_forward.Set(0, 1, 0);
  e->m_up.Set(1, 0, 0);
  g_entityList->AddTail(e);
  e->m_leader = nullptr;
}

// ---- the player's control ----

void CShip::Control() {
  // These are references, so each rotation below changes the shared vectors at once and later
  // steps build on earlier ones.
  CVector& F = g_workForward;
  CVector& U = g_workUp;
  const float s = m_turnStep;

  if (g_thrust) ApplyThrust(m_velocity, m_forward, m_thrustStep, g_maxSpeed);

  if (!g_mouseFlight) {
    if (g_keyDelete) {
      RotateAboutAxis(F, U, s);
      g_trackTarget = 0;
    }
    if (g_keyPageDown) {
      RotateAboutAxis(F, U, -s);
      g_trackTarget = 0;
    }
  }
  if (g_keyUp || g_keyDown) {
    CVector p;
    // Pitch turns F and U about their common perpendicular by the same angle, which keeps them at
    // right angles. Both keys together give no turn but still end tracking.
    Cross(p, F, U);
    p.Normalize();
    float a = g_keyUp ? s : -s;
    if (g_keyUp && g_keyDown) a = 0;
    RotateAboutAxis(F, p, a);
    RotateAboutAxis(U, p, a);
    g_trackTarget = 0;
  }
  if (!g_mouseFlight) {
    if (g_keyLeft) {
      RotateAboutAxis(U, F, s);
      g_trackTarget = 0;
    }
    if (g_keyRight) {
      RotateAboutAxis(U, F, -s);
      g_trackTarget = 0;
    }
  }

  // Flight direction.
  CVector d;
  // At rest there is no flight direction, so the camera's viewing direction serves instead.
  if (VecLength(m_velocity) > 1e-10f) {
    d = m_velocity;
  } else {
    d = g_cameraOffset ? -*g_cameraOffset : Vec(0, 0, 1);
  }
  d.Normalize();
  const CVector camUp = g_cameraUp ? *g_cameraUp : Vec(0, 1, 0);

  if (g_mouseFlight && VecLengthSq(d) > 0) {
    int W = g_screenWidth / 2, H = g_screenHeight / 2;
    // With a screen 600 high, H is 300 and scale 240, so a cursor 120 pixels from the centre has r
    // = 0.5. rawR stays unclamped because it is the divisor that makes the cursor direction a unit
    // vector.
    float scale = 0.8f * static_cast<float>(H);
    float mx = scale > 0 ? (g_mouseX - W) / scale : 0;
    float my = scale > 0 ? (g_mouseY - H) / scale : 0;
    float r = std::sqrt(mx * mx + my * my);
    float rawR = r;
    if (r > 1) r = 1;

    // Swing the nose's side to the cursor's side.
    CVector q;
    // Removes the part of F along d, leaving the side to which the nose leans. Below 0.001 that
    // side is meaningless, and U is taken instead.
    VecScale(q, VecDot(d, F), d);
    VecSub(q, F, q);
    if (VecLength(q) > 0.001f) {
      q.Normalize();
      if (rawR > 0) {
        CVector a, t, b;
        Cross(a, d, camUp);
        a.Normalize();
        // The cursor's side in the plane across the flight direction: screen
        // right is -(d x up) under the look-at, and screen down is -up.
        t.Set(-((mx / rawR) * a.x + (my / rawR) * camUp.x), -((mx / rawR) * a.y + (my / rawR) * camUp.y),
              -((mx / rawR) * a.z + (my / rawR) * camUp.z));
        Cross(b, d, t);
        b.Normalize();
        // The angle of q in the plane across d, measured from the cursor's side t toward b. Limit
        // turns it back, so the nose swings to t; U turns along to stay square to F.
        float alpha = std::atan2(VecDot(q, b), VecDot(q, t)) * kDeg;
        float turn = Limit(alpha, s);
        RotateAboutAxis(F, d, turn);
        RotateAboutAxis(U, d, turn);
      }
      q = F;
    } else {
      q = U;
    }

    // Tilt the nose off the flight direction by the cursor distance.
    float k = (r - 0.1f) / 0.9f;
    k = k < 0 ? 0 : (k > 1 ? 1 : k);
    float sigma = 180.0f * k;
    CVector c, g, h, f;
    Cross(c, q, d);
    if (VecLengthSq(c) > 0) {
      c.Normalize();
      g = d;
      // The axis c is q x d, so a negative turn tips d toward the nose's side and g becomes the
      // wanted nose direction. beta is how far F, flattened into that plane, is from g.
      RotateAboutAxis(g, c, -sigma);
      Cross(h, c, g);
      h.Normalize();
      VecScale(f, VecDot(F, c), c);
      VecSub(f, F, f);
      float beta = std::atan2(VecDot(f, h), VecDot(f, g)) * kDeg;
      float turn = Limit(beta, s);
      RotateAboutAxis(F, c, turn);
      RotateAboutAxis(U, c, turn);
    }

    // Roll about the flight direction.
    if (g_keyLeft) {
      RotateAboutAxis(F, d, s);
      RotateAboutAxis(U, d, s);
      g_trackTarget = 0;
    }
    if (g_keyRight) {
      RotateAboutAxis(F, d, -s);
      RotateAboutAxis(U, d, -s);
      g_trackTarget = 0;
    }

    // Level the wings.
    CVector e;
    UnitCross(e, F, d);
    if (VecLengthSq(e) > 0) {
      CVector w;
      // w is U without its part along e, the wing direction that counts as level. If nothing is
      // left, U lies along e and neither way is shorter, so one step is made to get off that
      // point.
      VecScale(w, VecDot(e, U), e);
      VecSub(w, U, w);
      if (VecLength(w) <= 1e-8f) {
        RotateAboutAxis(U, F, s);
      } else {
        w.Normalize();
        float cg = VecDot(U, w);
        // Rounding can push the cosine just past 1, for which acos gives NaN.
        cg = cg > 1 ? 1 : (cg < -1 ? -1 : cg);
        float gamma = std::acos(cg) * kDeg;
        if (gamma <= s) {
          U = w;
        } else {
          CVector x;
          // U x w points along F when a positive turn is the shorter way to w, and against it
          // otherwise.
          Cross(x, U, w);
          RotateAboutAxis(U, F, VecDot(x, F) >= 0 ? s : -s);
        }
      }
    }
  }

  if (g_fire0) FireDevice(0);
  if (g_fire1) FireDevice(1);
  if (g_fire2) FireDevice(2);

  // Each request is cleared as it is served, so one key press moves on by one target or ship.
  if (g_nextEnemyRequest) {
    g_nextEnemyRequest = 0;
    g_currentTarget = NextEnemyTarget(g_entityList, g_currentTarget);
    m_target = g_currentTarget;
  }
  if (g_nextWingmanRequest) {
    g_nextWingmanRequest = 0;
    if (g_currentShip)
      g_currentShip = static_cast<CShip*>(NextWingman(g_entityList, g_currentShip, g_currentShip->m_leader));
  }
  if (g_nextLeaderRequest) {
    g_nextLeaderRequest = 0;
    if (g_currentShip) g_currentShip = static_cast<CShip*>(NextGroupLeader(g_entityList, g_currentShip));
  }
  if (g_nextNeutralRequest) {
    g_nextNeutralRequest = 0;
    g_currentTarget = NextNeutralTarget(g_entityList, g_currentTarget);
  }

  if (g_trackTarget) {
    // Tracking and mouse flight exclude each other. The steering keys above clear g_trackTarget,
    // so the player's own turn takes precedence in the same call.
    g_mouseFlight = 0;
    if (!g_currentTarget) g_currentTarget = FindNearestEnemy(this);
    if (g_currentTarget && g_currentShip) {
      m_target = g_currentTarget;
      CVector dir;
      VecSub(dir, g_currentTarget->m_position, g_currentShip->m_position);
      TurnToward(dir);
    }
  }
}
