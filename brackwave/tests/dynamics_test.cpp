/*
 * Runs UpdateVehicle on hand-made states, mostly for a single tick, and compares speed, attitude,
 * drag, thrust and lift with worked numbers. The gauge test goes through the engine instead, since
 * only ticks of the local player may move the gauges. The last test checks the vector functions by
 * themselves, including an output that is also an input.
 */
#include "fixture.h"

#include "vec.h"

#include <cmath>
#include <cstring>

namespace {

class DynamicsTest : public GameTest {
 protected:
  // Everything but health is zero: on the surface, level, motionless and with the throttle closed.
  // A test then sets only the values it is about.
  static PlayerState Resting() {
    PlayerState s{};
    s.health = 1;
    return s;
  }
};

TEST_F(DynamicsTest, EngineSpeedMovesTowardTheThrottle) {
  PlayerState s = Resting();
  s.throttle = 1;
  int ticks = 0;
  // The limit of 500 ends the loop even if the speed never arrives at 1.
  while (s.speed < 1 && ticks < 500) {
    UpdateVehicle(&s);
    ++ticks;
  }
  // 120 steps of 1/120 in floats fall just short of 1; the next one is cut
  // at the throttle.
  EXPECT_EQ(ticks, 121) << "about four seconds from 0 to full";
  EXPECT_EQ(s.speed, 1.0f);
  s.throttle = 0;
  UpdateVehicle(&s);
  EXPECT_NEAR(s.speed, 1 - 1.0 / 120, 1e-6);
  // About 119 ticks reach 0; the rest show that the speed stays there and does not swing past the
  // throttle.
  for (int i = 0; i < 200; ++i) UpdateVehicle(&s);
  EXPECT_EQ(s.speed, 0.0f) << "stops at the throttle";
  s.throttle = -0.2f;
  // From 0 to -0.2 takes about 24 ticks at 1/120 each, so 100 leave plenty to spare.
  for (int i = 0; i < 100; ++i) UpdateVehicle(&s);
  EXPECT_EQ(s.speed, -0.2f);
}

TEST_F(DynamicsTest, OneTickUnderEachInput) {
  // The pitch results fit a factor of 8/9: 0.5 becomes 0.4444. The low ones fit the same factor
  // after a lower limit, -0.05 on the ground (-0.0444) and -0.625 in the air (-0.5556).
  struct Case {
    const char* name;
    float y, vx, vz, bank, pitch, pitchIn, steerIn;
    float wantPitch, wantBank;  // NAN: do not check
    bool wantHeadingChange;
  } cases[] = {
      {"at rest, steer", 0, 0, 0, 0, 0, 0, 1, 0, 0, false},
      {"grounded pitch cut", 0, 0, 0, 0, 0.5f, 0, 0, 0.44444445f, 0, false},
      {"grounded low pitch cut", 0, 0, 0, 0, -0.5f, 0, 0, -0.044444446f, 0, false},
      {"airborne pitch cut", 30, 0, 0, 0, -0.7f, 0, 0, -0.5555556f, 0, false},
      {"airborne left-over bank turns", 30, 0, 0, 45, 0, 0, 0, NAN, 45, true},
      {"bank limited", 30, 0, 0, 120, 0, 0, 0, NAN, 90, true},
      {"moving, grounded steer", 0, 0, -6, 0, 0, 0, 1, NAN, 0, true},
  };
  for (const auto& c : cases) {
    PlayerState s = Resting();
    s.y = c.y;
    s.velocity = {c.vx, 0, c.vz};
    s.bank = c.bank;
    s.pitch = c.pitch;
    s.pitchInput = c.pitchIn;
    s.steerInput = c.steerIn;
    UpdateVehicle(&s);
    // NAN compares unequal even to itself, so the marker has to be found with isnan.
    if (!std::isnan(c.wantPitch)) {
      EXPECT_FLOAT_EQ(s.pitch, c.wantPitch) << c.name;
    }
    EXPECT_FLOAT_EQ(s.bank, c.wantBank) << c.name;
    // An exact comparison is enough, because Resting starts the heading at exactly 0.
    EXPECT_EQ(s.heading != 0, c.wantHeadingChange) << c.name;
    // Heading and pitch count in units of 45 degrees, so heading 2 is a quarter turn; the bank is
    // in degrees already.
    EXPECT_FLOAT_EQ(s.yawAngle, 45 * s.heading) << c.name;
    EXPECT_FLOAT_EQ(s.pitchAngle, 45 * s.pitch) << c.name;
    EXPECT_FLOAT_EQ(s.bankAngle, s.bank) << c.name;
  }
}

TEST_F(DynamicsTest, GroundTestAndDrag) {
  PlayerState s = Resting();
  UpdateVehicle(&s);
  EXPECT_EQ(IsGrounded(), 1);
  // The factor applies per tick and a second has 30 ticks, so its 30th power is the share of
  // velocity left after one second: 0.4 grounded, 0.6 airborne.
  EXPECT_NEAR(std::pow(GetDragFactor(), 30.0), 0.4, 1e-5);
  s = Resting();
  s.y = 10;
  UpdateVehicle(&s);
  EXPECT_EQ(IsAirborne(), 1);
  EXPECT_NEAR(std::pow(GetDragFactor(), 30.0), 0.6, 1e-5);
  // Over land the craft is grounded at or below the terrain.
  std::memset(TerrainGridBytes(), 255, 121);
  s = Resting();
  // Bytes of 255 put the land at 6, so 5.5 lies below it, although it is well above the water
  // surface.
  s.y = 5.5f;
  UpdateVehicle(&s);
  EXPECT_EQ(IsGrounded(), 1);
}

TEST_F(DynamicsTest, ThrustFollowsTheHeading) {
  Vec3 t{0, 0, -0.1f};
  // The angle works out to pi / 2, which is heading 2 in radians, and turns -z into -x.
  VecRotateY(&t, &t, static_cast<float>(2 * 45 / 360.0 * 3.14159265358979 * 2));
  EXPECT_NEAR(t.x, -0.1f, 1e-6);
  EXPECT_NEAR(t.z, 0, 1e-6);
  // A craft with heading 2 at full speed gains velocity along -x.
  PlayerState s = Resting();
  s.heading = 2;
  s.speed = 1;
  // The throttle equals the speed, so the engine speed stays at 1 and the full thrust of 0.1 acts
  // in this tick.
  s.throttle = 1;
  UpdateVehicle(&s);
  EXPECT_NEAR(s.velocity.x, -0.1f, 1e-6);
  EXPECT_NEAR(s.velocity.z, 0, 1e-6);
  EXPECT_NEAR(s.x, -0.025f, 1e-6) << "a quarter of the horizontal velocity";
}

TEST_F(DynamicsTest, NoSinkingBelowTheSurface) {
  PlayerState s = Resting();
  // Starts on the surface with a strong downward velocity; both the velocity and the height must
  // end at exactly 0.
  s.velocity = {0, -3, 0};
  UpdateVehicle(&s);
  EXPECT_EQ(s.velocity.y, 0.0f);
  EXPECT_EQ(s.y, 0.0f);
}

TEST_F(DynamicsTest, LiftIsLimitedAboveAndPullsDownHigh) {
  PlayerState s = Resting();
  s.y = 100;  // f = -12.5: lift pulls down
  UpdateVehicle(&s);
  // 0.0333 is 1/30, the fall gained in one tick without lift, so a lower value shows that lift
  // itself pulls down.
  EXPECT_LT(s.velocity.y, -0.033333335f);
  s = Resting();
  s.velocity = {0, 0, -30};  // a = 1, f = 8: cut to 1.000001
  UpdateVehicle(&s);
  // The limited lift almost exactly cancels the fall. With the full 8 the result would be 8/30 -
  // 1/30, about 0.23.
  EXPECT_NEAR(s.velocity.y, 1.0000009537f / 30 - 0.033333335f, 1e-7);
}

TEST_F(DynamicsTest, GaugesOnlyFromTheLocalPlayersTicks) {
  PlayerState s = Resting();
  s.speed = 0.5f;
  s.throttle = 0.5f;
  UpdateVehicle(&s);  // outside the engine: not a local tick
  EXPECT_EQ(GetSpeedGauge(), 0.0f);
  EXPECT_EQ(GetHealthGauge(), 0.0f);
  EInitialize(2);
  // Only player 1 is active, so a tick can be simulated without being one of the local player's.
  EActivatePlayer(1);
  AtTick(3);
  ESimulate();
  EXPECT_EQ(GetHealthGauge(), 0.0f) << "player 1 is not local";
  // Starting the engine again removes player 1 before player 0 joins.
  EInitialize(2);
  EActivatePlayer(0);
  AtTick(4);
  ESimulate();
  EXPECT_EQ(GetHealthGauge(), 1.0f);
}

TEST_F(DynamicsTest, VectorOperations) {
  Vec3 a{1, 2, 3}, b{4, 5, 6}, r;
  Vec3Add(&r, &a, &b);
  EXPECT_EQ(r.x, 5);
  Vec3Sub(&r, &b, &a);
  EXPECT_EQ(r.z, 3);
  // 1 * 4 + 2 * 5 + 3 * 6 = 32.
  EXPECT_EQ(Vec3Dot(&a, &b), 32);
  Vec3Cross(&r, &a, &b);
  EXPECT_EQ(r.x, -3);
  EXPECT_EQ(r.y, 6);
  EXPECT_EQ(r.z, -3);
  // Output aliasing an input.
  Vec3Cross(&a, &a, &b);
  // Had the function written a.x = -3 before working out y, the result would be 3 * 4 + 3 * 6 =
  // 30.
  EXPECT_EQ(a.y, 6);
  Vec3 p1{0, 0, 0}, p2{1, 0, 0}, p3{0, 1, 0};
  TriangleNormal(&r, &p1, &p2, &p3);
  EXPECT_EQ(r.z, 1);
  Vec3 x{1, 0, 0};
  VecRotateZ(&x, &x, 3.14159265f / 2);
  // A float cannot hold pi / 2 exactly, so rotated values are compared with a tolerance.
  EXPECT_NEAR(x.y, 1, 1e-6);
  Vec3 y{0, 1, 0};
  VecRotateX(&y, &y, 3.14159265f / 2);
  EXPECT_NEAR(y.z, 1, 1e-6);
  EXPECT_EQ(Sign(-2), -1);
  EXPECT_EQ(Sign(3), 1);
  EXPECT_EQ(Sign(0), 0);
  EXPECT_EQ(Square(-3), 9);
}

}  // namespace
