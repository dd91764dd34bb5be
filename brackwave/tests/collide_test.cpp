/*
 * Checks what CollideWithWorld does to single craft states, then follows damage, death and respawn
 * through the simulation. The contact tests write terrain bytes and obstacle cells directly, so
 * that flat land, open water or a block of building is the only thing hit. The respawn tests run
 * the engine under a controlled clock, because restart and respawn depend on ticks.
 */
#include "fixture.h"

#include <cstring>

namespace {

class CollideTest : public GameTest {
 protected:
  static PlayerState Craft(float x, float y, float z, float vx, float vy, float vz) {
    PlayerState s{};
    s.x = x;
    s.y = y;
    s.z = z;
    s.velocity = {vx, vy, vz};
    s.health = 1;
    return s;
  }
};

TEST_F(CollideTest, Contacts) {
  // The expected numbers follow simple patterns. Building: velocity reverses and the craft moves
  // by twice the new velocity, 10.5 - 2 * 0.3 = 9.9, while health drops by 0.2 * (0.3 + 0.4) =
  // 0.14. Walls: velocity halves, the craft is put at 249 minus twice its old speed, and health
  // drops by 0.4 per unit past 249, so 251 costs 0.8 and 249.5 costs 0.2.
  struct Case {
    const char* name;
    uint8_t terrain;   // every grid byte
    int building;      // height of a building on cells (9..11, 9..11), 0 none
    PlayerState in;
    float x, y, z, vx, vy, vz, health;
  } cases[] = {
      {"building", 0, 10, Craft(10.5f, 5, 10.5f, 0.3f, 0, -0.4f), 9.9f, 5, 11.3f, -0.3f, 0, 0.4f, 0.86f},
      {"roof height: no contact", 0, 5, Craft(10.5f, 5, 10.5f, 0.3f, 0, -0.4f), 10.5f, 5, 10.5f, 0.3f, 0, -0.4f, 1},
      {"falling onto land", 255, 0, Craft(0, 5.99f, 0, 0, -0.5f, 0), 0, 6.59f, 0, 0, 0.1f, 0, 0.25f},
      {"resting on land", 255, 0, Craft(0, 6, 0, 0, 0, 0), 0, 6, 0, 0, 0, 0, 1},
      {"on the water", 0, 0, Craft(0, 0.005f, 0, 0, 0, 0), 0, 0, 0, 0, 0, 0, 1},
      {"wall +x", 0, 0, Craft(251, 1, 0, 1, 0, 0), 247, 1, 0, 0.5f, 0, 0, 0.2f},
      {"wall -x", 0, 0, Craft(-250, 1, 0, -1, 0, 0), -247, 1, 0, -0.5f, 0, 0, 0.6f},
      {"wall +z", 0, 0, Craft(0, 1, 250, 0, 0, 2), 0, 1, 245, 0, 0, 1, 0.6f},
      {"wall -z", 0, 0, Craft(0, 1, -249.5f, 0, 0, -1), 0, 1, -247, 0, 0, -0.5f, 0.8f},
      {"under water: back to the surface", 0, 0, Craft(0, -30, 0, 0, 0, 0), 0, 0, 0, 0, 0, 0, 1},
      {"under land: onto the floor", 255, 0, Craft(0, 2, 0, 0, 0.5f, 0), 0, 6, 0, 0, 0.5f, 0, 0.25f},
  };
  for (const auto& c : cases) {
    // The grids are global, so a building from one case would otherwise still stand in the next.
    ResetWorld();
    // 121 is the 11 x 11 terrain points; filled with 255 they make flat land at height 6, with 0 a
    // floor at -18.
    std::memset(TerrainGridBytes(), c.terrain, 121);
    if (c.building)
      for (int x = 9; x <= 11; ++x)
        for (int z = 9; z <= 11; ++z) SetObstacleHeight(x, z, c.building);
    PlayerState s = c.in;
    CollideWithWorld(&s);
    EXPECT_NEAR(s.x, c.x, 1e-4) << c.name;
    EXPECT_NEAR(s.y, c.y, 1e-4) << c.name;
    EXPECT_NEAR(s.z, c.z, 1e-4) << c.name;
    EXPECT_NEAR(s.velocity.x, c.vx, 1e-5) << c.name;
    EXPECT_NEAR(s.velocity.y, c.vy, 1e-5) << c.name;
    EXPECT_NEAR(s.velocity.z, c.vz, 1e-5) << c.name;
    EXPECT_NEAR(s.health, c.health, 1e-5) << c.name;
  }
}

// The bounce ends at 0.5 - 2 = -1.5, still inside the block of cells -5..5. A second contact in
// the same call would cost another 0.4 of health.
TEST_F(CollideTest, OneBuildingContactPerTick) {
  for (int x = -5; x <= 5; ++x)
    for (int z = -5; z <= 5; ++z) SetObstacleHeight(x, z, 50);
  PlayerState s = Craft(0.5f, 1, 0.5f, 1, 0, 1);
  CollideWithWorld(&s);
  EXPECT_NEAR(s.health, 0.6f, 1e-6);
  EXPECT_NEAR(s.x, -1.5f, 1e-6);
}

TEST_F(CollideTest, LandBounceTurnsPitchAndBank) {
  std::memset(TerrainGridBytes(), 255, 121);
  PlayerState s = Craft(0, 5.99f, 0, 0, -0.5f, 0);
  s.pitch = 0.2f;
  s.bank = 10;
  CollideWithWorld(&s);
  // Pitch is multiplied by -0.9, the same factor that takes the bank on water from 10 to -9 to
  // 8.1. On land the bank instead grows, by 1 when falling and by 0.5 in the rising case.
  EXPECT_FLOAT_EQ(s.pitch, -0.18f);
  EXPECT_FLOAT_EQ(s.bank, 11);
  s = Craft(0, 6, 0, 0, 0.1f, 0);
  s.bank = 10;
  CollideWithWorld(&s);
  EXPECT_FLOAT_EQ(s.bank, 10.5f);
  // On the water a left-over bank dies away in alternating sign.
  ResetWorld();
  s = Craft(0, 0, 0, 0, 0, 0);
  s.bank = 10;
  CollideWithWorld(&s);
  EXPECT_FLOAT_EQ(s.bank, -9);
  CollideWithWorld(&s);
  EXPECT_FLOAT_EQ(s.bank, 8.1f);
}

// Checks no values; returning from the call is the whole test.
TEST_F(CollideTest, NonFinitePositionsStayDefined) {
  PlayerState s = Craft(NAN, 0, 1e30f, 0, 0, 0);
  CollideWithWorld(&s);  // must not read outside the grid
  SUCCEED();
}

TEST_F(CollideTest, DeathOnlyFromTheLocalPlayersTicks) {
  PlayerState s = Craft(0, 0, 0, 0, 0, 0);
  // The flag is global, so it is cleared before the check that damage outside a local tick leaves
  // it alone.
  SetLocalPlayerDead(0);
  s.health = 0.1f;
  ApplyDamage(&s, -0.2f);
  // Health may go below zero; it is not cut off there.
  EXPECT_NEAR(s.health, -0.1f, 1e-6);
  EXPECT_EQ(LocalPlayerDead(), 0) << "not during a local tick";
}

// The whole round: damage during a local tick, death, respawn on a pad at
// full health in the next frame, the engine restarted.
TEST_F(CollideTest, DeathAndRespawnOntoAFreePad) {
  // A list of zero buildings leaves only the terrain from seed 77 to decide where pads may go.
  std::string b = WriteFile("rb.txt", "0\n");
  std::string sd = WriteFile("rs.txt", "77\n");
  std::string m = WriteFile("rmap.dat", b + "\n" + sd + "\n");
  InitSimulation(m.c_str());
  EXPECT_EQ(LocalPlayerDead(), 0);
  FrameResult f = SimulateFrame();
  const float startX = f.state->x, startZ = f.state->z;
  EXPECT_EQ(f.state->health, 1.0f);
  // Adding 250 turns a pad position back into the candidate numbers 0..499.
  EXPECT_TRUE(PadCandidateFree(static_cast<int>(startX) + 250, static_cast<int>(startZ) + 250));
  bool hit = false;
  // The engine may run the step for more than one slot, so the flag makes sure that the damage is
  // applied once.
  SetTickStep([&](PlayerState* s) {
    if (!hit) {
      s->health = 0.1f;
      ApplyDamage(s, -0.2f);
      hit = true;
    }
  });
  AtTick(1);
  f = SimulateFrame();
  EXPECT_NEAR(f.state->health, -0.1f, 1e-6);
  EXPECT_EQ(LocalPlayerDead(), 1);
  // Brings back the game's own step and drops the lambda that refers to the local variable hit.
  SetTickStep({});
  AtTick(2);
  f = SimulateFrame();
  EXPECT_EQ(LocalPlayerDead(), 0);
  EXPECT_EQ(f.state->health, 1.0f);
  // The restart happens in the frame at tick 2, so the new window begins there and not at 0.
  EXPECT_EQ(EWindowBase(), 2u) << "the engine started over";
  bool onPad = false;
  for (int i = 0; i < StartPadCount(); ++i) {
    StartPad* pad = nullptr;
    GetStartPad(i, &pad);
    onPad |= pad->x == static_cast<int>(f.state->x) && pad->z == static_cast<int>(f.state->z);
  }
  EXPECT_TRUE(onPad);
}

// The clock moving between the engine restart and the respawn message must
// not lose the player.
TEST_F(CollideTest, RespawnWhileTheClockRuns) {
  // Each reading moves the clock by 40 ms, more than the 33.3 ms of a tick, so two readings in a
  // row never give the same tick.
  SetMillisSource([this] { return ms += 40; });
  // Takes the first reading now, so that the respawn below starts at a later tick than 0.
  CurrentTick();
  // Quit writes its message to standard output, so the text is captured and must turn out empty.
  testing::internal::CaptureStdout();
  CheckRespawn();
  ESimulate();
  PlayerState* s = EGetState(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(EPlayerActive(0));
  EXPECT_EQ(s->health, 1.0f);
}

TEST_F(CollideTest, WithoutAMapEveryRespawnIsAtTheOrigin) {
  // LoadMap returns before placing pads when the file cannot be opened, which leaves every pad at
  // (0, 0).
  InitSimulation(TempPath("nomap.dat").c_str());
  for (int i = 0; i < 3; ++i) {
    SetLocalPlayerDead(1);
    CheckRespawn();
    // Each round needs a later tick than the one before, hence i + 1.
    AtTick(i + 1);
    ESimulate();
    PlayerState* s = EGetState(0);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->x, 0, 1e-3);
    EXPECT_NEAR(s->z, 0, 1e-3);
  }
}

}  // namespace
