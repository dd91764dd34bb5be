/*
 * Advances one craft by one tick, in place: throttle, pitch, heading and bank first, then the
 * forces on the velocity, then the position and the angles in degrees. Speed, ground contact and
 * drag stay behind in shared variables that the getters return, overwritten by whichever player
 * ran last. The gauge values change only in the local player's simulation, so other players' ticks
 * leave them alone.
 */
#include "dynamics.h"

#include "engine.h"
#include "vec.h"
#include "world.h"

#include <cmath>

namespace {

constexpr double kTick = 1.0 / 30;
constexpr double kPi = 3.14159265358979323846;

float CraftSpeed = 0;
float Airspeed = 0;
int Grounded = 0;
float DragFactor = 0;
float SpeedGauge = 0;
float HealthGauge = 0;
float AirspeedGauge = 0;

}  // namespace

void UpdateVehicle(PlayerState* s) {
  Vec3 thrust, drag, lift, gravity;

  CraftSpeed = std::sqrt(s->velocity.x * s->velocity.x + s->velocity.y * s->velocity.y +
                         s->velocity.z * s->velocity.z);
  Airspeed = static_cast<float>(CraftSpeed * kTick);
  const float a = Airspeed;
  const float pitchIn = s->pitchInput;
  const float steerIn = s->steerInput;
  const float throttle = s->throttle;

  float h = TerrainHeight(s->x, s->z);
  if (h >= 0.01f)
    Grounded = s->y <= h;
  else
    Grounded = s->y <= 0.01f;

  // The speed follows the throttle by 1/120 a tick, so going from 0 to 1 takes 120 ticks, or four
  // seconds. When both are equal, the else branch steps down and its clamp restores the value.
  if (s->speed < throttle) {
    s->speed = static_cast<float>(s->speed + 1.0 / 120);
    if (s->speed > throttle) s->speed = throttle;
  } else {
    s->speed = static_cast<float>(s->speed - 1.0 / 120);
    if (s->speed < throttle) s->speed = throttle;
  }

  // The 30th root makes the loss per second independent of the tick: after 30 ticks 0.4 of the
  // velocity is left on the ground, 0.6 in the air.
  double k = std::exp(std::log(Grounded ? 0.4 : 0.6) / 30);
  DragFactor = static_cast<float>(1 - (1 - k));

  float target = static_cast<float>(-pitchIn * 35 * a * kTick);
  s->pitch = s->pitch + (target - s->pitch) * 0.1f;
  if (Grounded) {
    // Pitch is in units of 45 degrees, so the limits are 20 and -2 degrees on the ground, 25
    // either way in the air.
    if (s->pitch > 0.44444445f) s->pitch = 0.44444445f;
    if (s->pitch < -0.044444446f) s->pitch = -0.044444446f;
  } else {
    if (s->pitch > 0.5555556f) s->pitch = 0.5555556f;
    if (s->pitch < -0.5555556f) s->pitch = -0.5555556f;
  }

  // On the ground steering turns the craft in proportion to airspeed; in the air only bank does.
  if (Grounded)
    s->heading = static_cast<float>(s->heading + 25 * steerIn * kTick * std::fabs(a));
  else
    s->heading = static_cast<float>(s->heading + s->bank * kTick * 0.03125);

  if (!Grounded) s->bank = static_cast<float>(s->bank + std::fabs(a) * steerIn * kTick * 900);
  if (s->bank > 90) s->bank = 90;
  if (s->bank < -90) s->bank = -90;

  const float pitchRad = static_cast<float>(s->pitch * 45 / 360.0 * kPi * 2);
  Vec3Set(&thrust, 0, 0, -s->speed);
  Vec3Scale(&thrust, &thrust, 0.1f);
  VecRotateX(&thrust, &thrust, pitchRad);
  VecRotateZ(&thrust, &thrust, static_cast<float>(s->bank / 360.0 * kPi * 2));
  VecRotateY(&thrust, &thrust, static_cast<float>(s->heading * 45 / 360.0 * kPi * 2));

  Vec3Scale(&drag, &s->velocity, -(1 - DragFactor));

  // Lift grows with airspeed and fades with height: a 0.1 at y 2 gives 0.55. Only the top is
  // capped, so a high, slow craft gets a negative value.
  float f = static_cast<float>(8 * a - s->y * 0.125);
  if (f > 1.000001f) f = 1.0000009537f;
  Vec3Set(&lift, 0, 1, -0.125f);
  Vec3Scale(&lift, &lift, static_cast<float>(f * kTick));
  VecRotateX(&lift, &lift, pitchRad);

  Vec3Set(&gravity, 0, -0.033333335f, 0);

  Vec3Add(&s->velocity, &s->velocity, &thrust);
  Vec3Add(&s->velocity, &s->velocity, &drag);
  Vec3Add(&s->velocity, &s->velocity, &gravity);
  Vec3Add(&s->velocity, &s->velocity, &lift);

  if (s->y + s->velocity.y < 0) s->velocity.y = 0;

  if (EIsLocalSimulation()) {
    SpeedGauge = s->speed;
    HealthGauge = s->health;
    AirspeedGauge = a;
  }

  s->x += 0.25f * s->velocity.x;
  s->y += s->velocity.y;
  s->z += 0.25f * s->velocity.z;

  s->pitchAngle = 45 * s->pitch;
  s->bankAngle = s->bank;
  s->yawAngle = 45 * s->heading;
}

float GetSpeedGauge() { return SpeedGauge; }
float GetHealthGauge() { return HealthGauge; }
int32_t GetAirspeedGauge() {
  double v = static_cast<double>(AirspeedGauge) * 3000;
  // The negated test also catches NaN, which returns INT32_MIN; converting such values directly
  // would be undefined.
  if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(v);
}
float GetCraftSpeed() { return CraftSpeed; }
int IsAirborne() { return Grounded ? 0 : 1; }
int IsGrounded() { return Grounded; }
float GetDragFactor() { return DragFactor; }

void ResetDynamics() {
  CraftSpeed = Airspeed = DragFactor = 0;
  Grounded = 0;
  SpeedGauge = HealthGauge = AirspeedGauge = 0;
}
