// The ship AI: state machine, target choice, pursuit, aiming, braking,
// collision avoidance and the bank-and-pull turn.
#include <cmath>

#include "world.h"

namespace {
// Steers ships and missiles one frame at a time. Think runs the method of the current state, which
// chooses a target and leaves a wanted direction in m_steer; Approach or Evade then turns the nose
// toward it and thrusts. m_aimOnly passes between them whether thrust is allowed, 0 meaning yes.
// Nose, up and position are partly read from the g_work globals, which must therefore hold the
// thinking ship's values. AvoidCollision can force state 3 and saves the earlier state, which
// Evade restores.
const float kDeg = 57.29577951308232f;
// The cosines are compared as dot > cos * length, which tests an angle without normalising the
// steering vector; a zero vector fails the test.
const float kCos3 = 0.99862953475f;    // cos 3 degrees
const float kCos40 = 0.76604444312f;   // cos 40 degrees
const float kCos03 = 0.99998629224f;   // cos 0.3 degrees

float Dist(const CVector& a, const CVector& b) {
  CVector d;
  return VecLength(VecSub(d, a, b));
}
}  // namespace

void CShip::Think() {
  BeginThink();
  DispatchState();
}

// State 0 is a start value only: it becomes 1 with a target or 2 without one, before the dispatch,
// so the ship acts in its first frame.
void CShip::BeginThink() {
  if (m_state == 0) m_state = m_target ? 1 : 2;
}

void CShip::DispatchState() {
  switch (m_state) {
    case 1: Engage(); break;
    // State 2 is never left here; AcquireTarget returns at once while a target is held, so it
    // searches again only after the target is lost.
    case 2:
      AcquireTarget();
      Engage();
      break;
    case 3: Evade(); break;
    case 4: Brake(); break;
    case 5: FollowLeader(); break;
    case 6: EngageNearest(); break;
    default: break;
  }
}

// Measures from g_workPosition, not from the ship's own field. Team 0 is nobody's enemy, nothing
// beyond 1000 is found, and on a tie the later entity in the list wins. Returns null if none
// qualifies.
CEntity* FindNearestEnemy(CShip* ship) {
  CEntity* best = nullptr;
  float bestD = 1000;
  if (!g_entityList) return nullptr;
  for (CEntity* e = g_entityList->head; e; e = static_cast<CEntity*>(e->next)) {
    if (e->m_dead || e->m_team == ship->m_team || e->m_team == 0) continue;
    float d = Dist(e->m_position, g_workPosition);
    if (d <= bestD) {
      bestD = d;
      best = e;
    }
  }
  return best;
}

float CShip::MaxDeviceRange() const {
  float r = 0;
  for (CDevice* d : m_devices)
    if (d && d->m_range > r) r = d->m_range;
  return r;
}

// Counts only devices that hold enough energy for a shot, so the result shrinks while they
// recharge and is 0 when none is ready.
float CShip::MaxReadyRange() const {
  float r = 0;
  for (CDevice* d : m_devices)
    if (d && d->m_energy >= d->m_cost && d->m_range > r) r = d->m_range;
  return r;
}

float CShip::Reach() const {
  float r = 0;
  for (CDevice* d : m_devices)
    if (d && d->m_weapon && d->m_range > r) r = d->m_range;
  return r;
}

// Keeps a target it already has. Otherwise the lowest score wins: distance / 400 plus relative
// speed, so an entity 400 away at equal velocity scores 1, as does one close by that differs in
// velocity by 1.
void CShip::AcquireTarget() {
  if (m_target) return;
  float best = 1000;
  CEntity* candidate = nullptr;
  // Only a follower is tied to its leader; for the others L is 0 and the leash does not hold them
  // back.
  float L = (m_leader && m_state == 5) ? Dist(m_leader->m_position, m_position) : 0;
  if (g_entityList)
    for (CEntity* e = g_entityList->head; e; e = static_cast<CEntity*>(e->next)) {
      // L does not depend on e: a follower farther from its leader than the leash rejects every
      // entity and finds no target.
      if (!(L <= m_leash) || e->m_team == m_team || e->m_dead || e->m_team == 0 || e->m_tag == 3) continue;
      float score = Dist(e->m_position, m_position) / 400.0f + Dist(e->m_velocity, m_velocity);
      if (score <= best) {
        best = score;
        candidate = e;
      }
    }
  if (candidate) m_target = candidate;
  // The leash holds for one search; FollowLeader sets it again before the next.
  m_leash = 9999;
}

// Shoots at the nearest enemy if a ready device reaches it, closes in if the target is beyond all
// devices, and otherwise brakes while it waits. Without a target or a near enemy it returns before
// Approach, so the ship neither turns nor thrusts.
void CShip::Engage() {
  m_aimOnly = 0;
  if (m_target && m_target->m_dead) m_target = nullptr;
  if (!m_target) return;
  float ready = MaxReadyRange();
  float maximum = MaxDeviceRange();
  CEntity* n = FindNearestEnemy(this);
  if (!n) return;
  if (Dist(n->m_position, m_position) <= ready) {
    // AimAndFire works on m_target, so the nearest enemy is put there for one call; the chosen
    // target must be put back or the ship would forget it.
    CEntity* saved = m_target;
    m_target = n;
    AimAndFire();
    // Any value but 0 makes Approach turn without thrusting, so the ship keeps its course while it
    // shoots.
    m_aimOnly = 1;
    m_target = saved;
  } else if (Dist(m_target->m_position, m_position) > maximum) {
    Pursue();
  } else {
    Brake();
  }
  Approach();
}

// Like Engage but without braking: it pursues only while both the target and the nearest enemy are
// beyond the ready devices.
void CShip::EngageNearest() {
  m_aimOnly = 0;
  if (m_target && m_target->m_dead) m_target = nullptr;
  if (!m_target) return;
  float ready = MaxReadyRange();
  CEntity* n = FindNearestEnemy(this);
  if (!n) return;
  if (Dist(m_target->m_position, m_position) > ready) {
    if (Dist(n->m_position, m_position) > ready) {
      Pursue();
    } else {
      AimAndFire();
      m_aimOnly = 1;
    }
  } else {
    CEntity* saved = m_target;
    m_target = n;
    AimAndFire();
    m_aimOnly = 1;
    m_target = saved;
  }
  Approach();
}

void CShip::AimAndFire() {
  m_aimOnly = -1;
  if (!m_target) return;
  // The offset keeps its full length, because the range test below takes it along with the
  // direction; the turning code normalises for itself.
  VecSub(m_steer, m_target->m_position, m_position);
  for (int i = 0; i < 3; ++i) {
    CDevice* d = m_devices[i];
    if (!d || d->m_kind == 3) continue;
    if (d->InRangeAndCone(m_steer, g_workForward, m_target)) {
      m_deviceTargets[i] = m_target;
      d->Fire(this, m_target);
    }
  }
}

// Points the steering against the velocity so that thrust slows the ship. At rest there is no
// direction to oppose, so it keeps the nose where it is and forbids thrust.
void CShip::Brake() {
  if (VecLength(m_velocity) <= 0) {
    m_steer = m_forward;
    m_aimOnly = 1;
  } else {
    m_steer = -m_velocity;
  }
}

void CShip::Approach() {
  SteeringHook();
  float sl = VecLength(m_steer);
  // Within 3 degrees of the wanted direction the ship thrusts and leaves the turn out.
  if (m_aimOnly == 0 && VecDot(g_workForward, m_steer) > kCos3 * sl) {
    Thrust();
    return;
  }
  TurnToward(m_steer);
  // Tested again because TurnToward has moved g_workForward; a turn that brings the nose within
  // the cone thrusts in the same frame.
  if (m_aimOnly == 0 && VecDot(g_workForward, m_steer) > kCos3 * sl) Thrust();
  SteeringHook();
}

// Accepts 40 degrees instead of 3 and ignores m_aimOnly, because getting away early matters more
// than an exact course.
void CShip::Evade() {
  SteeringHook();
  float sl = VecLength(m_steer);
  if (VecDot(g_workForward, m_steer) > kCos40 * sl) {
    Thrust();
  } else {
    TurnToward(m_steer);
    if (VecDot(g_workForward, m_steer) > kCos40 * sl) Thrust();
  }
  // AvoidCollision sets m_evading to 1; once it is 0 again, the state from before the evasion
  // takes over from the next frame.
  if (m_evading == 0) m_state = m_savedState;
}

// Splits the relative velocity into a part along the line to the target and a sideways part. It
// steers to cancel the sideways drift and, by the room left, to speed up or brake. rv is negative
// while the two are closing.
void CShip::PursueSteer() {
  CEntity* T = m_target;
  if (!T) return;
  CVector relV, relP;
  VecSub(relV, T->m_velocity, m_velocity);
  VecSub(relP, T->m_position, m_position);
  float dist = VecLength(relP);
  if (!(dist > 0)) return;  // coincident: no direction to steer by
  CVector u;
  VecScale(u, 1.0f / dist, relP);
  float gap = dist - Radius() - T->Radius();
  float rv = VecDot(relV, u);
  float relVLen = VecLength(relV);
  // The target is drawing away, so thrust along the velocity difference and match its motion
  // first.
  if (rv >= 0.1f * relVLen && relVLen > 0) {
    m_steer = relV;
    return;
  }
  CVector radial, lateral, l = {0, 0, 0};
  VecScale(radial, rv, u);
  VecSub(lateral, relV, radial);
  float latLen = VecLength(lateral);
  // A sideways drift of 0.01 or less counts as none; normalising it would turn rounding noise into
  // a direction.
  if (latLen > 0.01f) VecScale(l, 1.0f / latLen, lateral);
  CVector offset;
  if (rv > 0)
    VecScale(offset, Radius() + T->Radius(), l);
  else
    offset = g_workUp;
  CVector aim;
  VecAdd(aim, relP, offset);
  aim.Normalize();
  float a = m_thrustStep;
  // rv * rv / (2a) is the distance needed to brake. Closing at 10 with a = 0.5 needs 100: with a
  // gap of 150 the ship still speeds up, with 80 it brakes.
  if (rv * rv / (2 * a) <= gap)
    m_steer = 0.5f * l + 0.5f * aim;
  else
    m_steer = 0.5f * l - 0.5f * aim;
}

// Replaces m_steer only if the present course would hit the target and time is running out; every
// early return leaves the steering as it was.
void CShip::PursueOverride() {
  CEntity* T = m_target;
  if (!T) return;
  CVector relP, cv;
  VecSub(relP, T->m_position, m_position);
  float dist = VecLength(relP);
  if (!(dist > 0)) return;
  CVector u;
  VecScale(u, 1.0f / dist, relP);
  float gap = dist - Radius() - T->Radius();
  VecSub(cv, m_velocity, T->m_velocity);
  float vl = VecLength(cv);
  if (vl <= 1e-5f) return;
  float cosA = VecDot(cv, relP) / (dist * vl);
  if (cosA <= 0.0001f) return;
  // How far the course passes from the target's centre. fmax keeps rounding from putting a
  // negative number under the root.
  float miss = std::sqrt(std::fmax(0.0f, 1 - cosA * cosA)) * dist;
  if (miss > Radius() + T->Radius()) return;
  float a = m_thrustStep, s = m_turnStep;
  float toImpact = gap / (cosA * vl);
  // Frames needed to get clear: time to thrust aside, a turn of 135 degrees and two spare. With
  // miss 2, a = 0.5 and s = 5 that is 4 + 27 + 2 = 33.
  float needed = std::sqrt(4 * miss / a) + 135 / s + 2;
  if (needed < toImpact) return;
  if (cosA > 0.8f) {
    float fu = VecDot(g_workForward, u);
    if (fu < 0.9f) {
      CVector side;
      VecScale(side, fu, u);
      VecSub(side, g_workForward, side);
      side.Normalize();
      m_steer = 0.5f * side - 0.5f * u;
    } else {
      // With the nose almost on the target its sideways part is too short to give a good
      // direction, so the up vector serves instead.
      m_steer = 0.5f * g_workUp - 0.5f * u;
    }
  } else {
    CVector side;
    VecScale(side, vl * cosA / dist, relP);
    VecSub(side, cv, side);
    side.Normalize();
    m_steer = 0.5f * side - 0.5f * u;
  }
}

void CShip::Pursue() { PursueSteer(); }

// Works as PursueSteer does, but aims to stop short of the leader.
void CShip::FollowSteer() {
  CEntity* T = m_leader;
  if (!T) return;
  CVector relV, relP;
  VecSub(relV, T->m_velocity, m_velocity);
  VecSub(relP, T->m_position, m_position);
  float dist = VecLength(relP);
  if (!(dist > 0)) return;
  CVector u;
  VecScale(u, 1.0f / dist, relP);
  // Twice the summed radii are kept free, and the radii come off once more below: with radii 5 and
  // 5 at distance 100 the gap is 70. Inside that space the gap is negative and the ship backs off.
  float shorten = 2 * (Radius() + T->Radius());
  CVector shortP;
  VecScale(shortP, dist - shorten, u);
  float sdist = dist - shorten;
  float gap = sdist - Radius() - T->Radius();
  float rv = VecDot(relV, u);
  float relVLen = VecLength(relV);
  if (rv >= 0.1f * relVLen && relVLen > 0) {
    m_steer = relV;
    return;
  }
  CVector radial, lateral, l = {0, 0, 0};
  VecScale(radial, rv, u);
  VecSub(lateral, relV, radial);
  float latLen = VecLength(lateral);
  if (latLen > 0.01f) VecScale(l, 1.0f / latLen, lateral);
  CVector aim = u;
  float a = m_thrustStep;
  if (rv * rv / (2 * a) <= gap)
    m_steer = 0.5f * l + 0.5f * aim;
  else
    m_steer = 0.5f * l - 0.5f * aim;
}

void CShip::Rejoin() {
  m_aimOnly = 0;
  if (!m_leader) {
    m_state = 1;
    return;
  }
  FollowSteer();
  Approach();
}

// A follower takes over its leader's target while that is near the leader, fights on its own only
// near the leader, and otherwise returns to him. If the leader is gone, it goes over to state 1.
void CShip::FollowLeader() {
  if (!m_leader || m_leader->m_dead) {
    m_state = 1;
    return;
  }
  m_leash = m_followDistance;
  CShip* leader = m_leader->AsShip();
  if (leader && leader->m_target && Dist(leader->m_target->m_position, leader->m_position) <= m_engageDistance) {
    m_target = leader->m_target;
    EngageNearest();
    return;
  }
  float toLeader = Dist(m_leader->m_position, m_position);
  if (toLeader <= m_followDistance || m_target) {
    // A target is no reason to stray: beyond the engage distance a ship that has one rejoins
    // instead of fighting.
    if (toLeader <= m_engageDistance || !m_target) {
      if (!m_target) {
        m_leash = m_engageDistance;
        AcquireTarget();
      }
      EngageNearest();
    } else {
      Rejoin();
    }
  } else {
    Rejoin();
  }
}

// Returns 1 and switches to evasion if the ship can no longer get clear of `other` in time, else
// 0. Here the relative velocity is own minus other, so closing is positive on approach.
int CShip::AvoidCollision(float gap, CEntity* other) {
  float a = m_thrustStep;
  // A frame of 0 ms moves nothing; without a thrust step every closing
  // course would look dangerous.
  if (!(a > 0)) return 0;
  float R = other->Radius() + Radius();
  CVector n;
  VecSub(n, other->m_position, g_workPosition);
  float nl = VecLength(n);
  if (!(nl > 0)) return 0;
  VecScale(n, 1.0f / nl, n);
  CVector relV, lateral;
  VecSub(relV, m_velocity, other->m_velocity);
  VecScale(lateral, VecDot(relV, n), n);
  VecSub(lateral, relV, lateral);
  float closing = VecDot(n, relV);
  if (!(closing > 0)) return 0;
  float t = gap / closing;
  // The sideways distance still missing at contact: the summed radii less what the present drift
  // will cover by then.
  float margin = R - VecLength(lateral) * t;
  // The time left for thrust after a half turn.
  float t2 = t - 180.0f / m_turnRate;
  if (t2 < 0) t2 = 0;
  // No danger while 0.7 of what thrust can shift covers the margin. With a = 0.5 and t2 = 10 that
  // is 17.5, enough for a margin of 10; with t2 = 4 it is 2.8, and the ship must evade.
  if (margin <= 0.7f * a * t2 * t2 / 2) return 0;
  // A ship already evading must not save state 3, or Evade would restore evasion for ever.
  if (m_state != 3) m_savedState = m_state;
  m_state = 3;
  CVector dir;
  float ll = VecLength(lateral);
  // Goes on the way it already drifts; head-on there is no drift, so any side will do.
  if (ll > 0.001f)
    VecScale(dir, 1.0f / ll, lateral);
  else
    RandomPerpendicular(dir, n);
  VecSub(m_steer, dir, n);
  m_steer.Normalize();
  m_evading = 1;
  return 1;
}

// Turns g_workForward and g_workUp in place by at most one step of roll and one of pitch per call,
// both in degrees.
void CShip::TurnToward(const CVector& direction) {
  CVector& F = g_workForward;
  CVector& U = g_workUp;
  const float s = m_turnStep;
  float dl = VecLength(direction);
  if (!(dl > 0) || !std::isfinite(dl)) return;
  CVector t;
  VecScale(t, 1.0f / dl, direction);
  CVector R;
  Cross(R, F, U);
  R.Normalize();

  // Bank: roll until the pitch axis lies on the turn axis, that is, until
  // the target lies above the nose. phi is how far the target lies round
  // the nose from straight above it.
  float phi = 0;
  bool banking = false;  // the roll still has more than this frame's step to go
  // With the target dead ahead or dead behind, nose and target span no usable turn axis, so the
  // roll is left out; the fabs covers both.
  if (std::fabs(VecDot(F, t)) < kCos03) {
    CVector k;
    Cross(k, F, t);
    k.Normalize();
    float c = VecDot(k, R);
    CVector w;
    VecScale(w, c, R);
    VecSub(w, k, w);
    // atan2 stays exact for small angles, where an arc cosine would lose precision.
    phi = std::atan2(VecLength(w), c) * kDeg;
    CVector b;
    UnitCross(b, R, w);
    if (VecLengthSq(b) > 0) {
      // The roll axis lies along the nose, so only the up vector has to turn.
      RotateAboutAxis(U, b, phi <= s ? phi : s);
      banking = phi > s;
    }
  }

  // Pull the nose toward the target in the pitch plane.
  Cross(R, F, U);
  // The roll has moved U, so the pitch axis is worked out anew.
  R.Normalize();
  const float x = VecDot(t, R);
  CVector tp;
  VecScale(tp, x, R);
  VecSub(t, t, tp);
  // The target lies along the pitch axis, where no pull can bring the nose nearer; the roll must
  // do its work first.
  if (VecLength(t) < 0.001f) return;
  t.Normalize();
  float c = VecDot(t, F);
  CVector w;
  VecScale(w, c, F);
  VecSub(w, t, w);
  float theta = std::atan2(VecLength(w), c) * kDeg;
  if (theta < 0.3f) return;
  float turn = theta <= s ? theta : s;
  if (banking) {
    // While the roll is under way the pull must not undo it. Pulling up
    // toward a target off the pitch plane swings it round the nose, away
    // from straight above: a whole pull every frame left it out on the wing
    // and the nose circled round it. So the pull takes at most a quarter of
    // what this frame's roll made good: afterwards the target lies round the
    // nose from straight above by no more than phi less three quarters of a
    // step (or by one step, which the next roll takes up whole). Pushing
    // toward a target below the nose swings it toward straight above and
    // needs no limit.
    const float y = VecDot(direction, U) / dl, z = VecDot(direction, F) / dl;
    if (y > 0) {
      float allow = phi - 0.75f * s;
      // With phi = 40 and s = 4 the limit is 37; with phi = 5 it would be 2 and is raised to 4.
      if (allow < s) allow = s;
      const float rho = std::sqrt(y * y + z * z);
      // Round the nose by at most `allow` after a pull p: y cos p - z sin p,
      // that is rho cos (p + beta), at least |x| cot allow.
      const float q = std::fabs(x) * std::cos(allow / kDeg) / (std::sin(allow / kDeg) * rho);
      // At 1 or more no pull satisfies the limit; at -1 or less every pull does, and the turn
      // stays as it is.
      if (!(q < 1)) return;
      if (q > -1) {
        const float beta = std::atan2(z, y) * kDeg;
        // The largest pull that keeps the limit. With |x| = 0.5, y = z = 0.612 and allow = 45, q
        // is 0.577 and beta 45, so 54.7 - 45 leaves 9.7 degrees.
        const float keep = std::acos(q) * kDeg - beta;
        if (!(keep > 0)) return;
        if (keep < turn) turn = keep;
      }
    }
  }
  CVector axis;
  Cross(axis, F, w);
  float al = VecLength(axis);
  // A target exactly behind gives no axis, as every way round is equally long, so one is picked at
  // random.
  if (std::fabs(theta - 180.0f) <= 1e-10f || !(al > 0)) {
    RandomPerpendicular(axis, F);
  } else {
    VecScale(axis, 1.0f / al, axis);
  }
  RotateAboutAxis(F, axis, turn);
  // Both vectors turn by the same angle about the same axis, which keeps them perpendicular.
  RotateAboutAxis(U, axis, turn);
}

// ---- missile ----

void CMissile::PreUpdate() {
  CEntity::PreUpdate();
  // The lifetime counts calls, not milliseconds; the call that brings it to 0 marks the missile
  // dead.
  m_lifetime -= 1;
  if (m_lifetime <= 0) m_dead = 1;
}

// Without a live target the missile neither turns nor thrusts and flies on as it is.
void CMissile::Think() {
  if (m_state == 3) {
    Evade();
    return;
  }
  if (m_target && m_target->m_dead) m_target = nullptr;
  if (m_target) {
    if (TargetInReach() < 1)
      Pursue();
    else
      Detonate();
    Approach();
  }
}

// Unlike a ship it never brakes, since it is meant to hit: 0.7 of the steering cancels sideways
// drift and 0.3 goes toward the target.
void CMissile::Pursue() {
  CEntity* T = m_target;
  if (!T) return;
  CVector relV, relP;
  VecSub(relV, T->m_velocity, m_velocity);
  VecSub(relP, T->m_position, m_position);
  float dist = VecLength(relP);
  if (!(dist > 0)) return;
  CVector u;
  VecScale(u, 1.0f / dist, relP);
  float rv = VecDot(relV, u);
  if (rv < 0.1f * VecLength(relV)) {
    CVector radial, lateral, l = {0, 0, 0};
    VecScale(radial, rv, u);
    VecSub(lateral, relV, radial);
    float latLen = VecLength(lateral);
    if (latLen > 0.01f) VecScale(l, 1.0f / latLen, lateral);
    m_steer = 0.7f * l + 0.3f * u;
  } else {
    m_steer = relV;
  }
}

// Looks at every entity of another team, not just the target, so anyone near enough sets the
// missile off. Returns 1 or -1, never 0.
int CMissile::TargetInReach() {
  if (!g_entityList) return -1;
  float speed = VecLength(m_velocity);
  for (CEntity* e = g_entityList->head; e; e = static_cast<CEntity*>(e->next)) {
    if (e == this || e->m_team == m_team) continue;
    // The speed stands for one step of travel, so that a fast missile does not jump past. With
    // speed 8, trigger 5 and radii 1 and 6 it reacts at 20.
    if (Dist(e->m_position, m_position) <= speed + m_triggerDistance + Radius() + e->Radius()) return 1;
  }
  return -1;
}

// Spares nobody within the blast: its own team and the missile itself, at distance 0, are damaged
// too. Damage must leave the list links intact, because e->next is read after it.
void CMissile::Detonate() {
  if (!g_entityList) return;
  float speed = VecLength(m_velocity);
  for (CEntity* e = g_entityList->head; e; e = static_cast<CEntity*>(e->next))
    if (Dist(e->m_position, m_position) <= speed + m_blastRadius + Radius() + e->Radius()) e->Damage(m_blastDamage);
}
