/*
 * Draws the sky, the world and the console strip into the recorder and checks what was drawn, in
 * which state and in what order. The fixture sets up the renderer and fog once the recorder is in
 * place, so their state is recorded too. Most tests call single drawing functions; Frame runs a
 * complete frame. Scene state such as built lists and scroll times lasts from call to call, which
 * is why ResetScene runs around each test.
 */
#include "fixture.h"

#include "console.h"
#include "gl_recorder.h"
#include "gauges.h"
#include "render.h"
#include "scene.h"

namespace {

class SceneTest : public GameTest {
 protected:
  GlRecorder r;
  void SetUp() override {
    GameTest::SetUp();
    ResetRenderLayer();
    ResetScene();
    r.Install();
    InitRenderer();
    SetupFog();
  }
  void TearDown() override {
    // Done while the recorder still exists, since the installed calls lead to it.
    ResetRenderLayer();
    ResetScene();
    GameTest::TearDown();
  }
  // Two buildings, one with a mast (height 25 from the sea floor at -18).
  void TwoBuildings() {
    // Measured from -18, the tops come to 7 and -14, one above the water and one below.
    std::string b = WriteFile("sb.txt", "2\n30,30, 2,2, 25\n-30,-30, 3,3, 4\n");
    LoadBuildings(b.c_str());
  }
  static PlayerState At(float y) {
    PlayerState s{};
    s.y = y;
    s.health = 1;
    return s;
  }
  // The camera comes first because it picks the clear colour, and the console last so that it lies
  // over the scene. With dt at 0 nothing scrolls.
  void Frame(const PlayerState& s, float dt = 0) {
    SetupCamera(&s);
    ClearScreen();
    DrawSky(dt);
    DrawWorld(dt);
    DrawConsole(dt);
    FinishFrame();
  }
};

TEST_F(SceneTest, TerrainColours) {
  // Colours blend linearly between fixed heights: 0.75 is halfway from 0 to 1.5, so red is (0.75 +
  // 1) / 2 = 0.875. Below 0 the colour stays that of 0.
  struct Case { float h, r, g, b; } cases[] = {
      {-3, 0.75f, 0.5f, 0.25f},       {0, 0.75f, 0.5f, 0.25f},   {0.75f, 0.875f, 0.6875f, 0.4375f},
      {1.5f, 1.0f, 0.875f, 0.625f},   {3, 0.125f, 0.875f, 0.25f}, {4.5f, 0.125f, 0.5f, 0.0f},
      {6, 0.9f, 0.9f, 0.9f},
  };
  for (const auto& c : cases) {
    float red, green, blue;
    TerrainColor(c.h, &red, &green, &blue);
    EXPECT_NEAR(red, c.r, 1e-6) << c.h;
    EXPECT_NEAR(green, c.g, 1e-6) << c.h;
    EXPECT_NEAR(blue, c.b, 1e-6) << c.h;
  }
}

TEST_F(SceneTest, SunAndCloudsOnlyWithTransparency) {
  DrawSky(0.1f);
  ASSERT_EQ(r.primitives.size(), 2u);
  EXPECT_EQ(r.primitives[0].texture2d, 3u);
  EXPECT_EQ(r.primitives[1].texture2d, 4u);
  EXPECT_FALSE(r.primitives[1].depth) << "clouds without depth test";
  EXPECT_FALSE(r.primitives[1].fog) << "clouds without fog";
  // The clouds switch depth test and fog off for themselves and must put both back.
  EXPECT_TRUE(r.On(GL_DEPTH_TEST));
  EXPECT_TRUE(r.On(GL_FOG));
  EXPECT_EQ(GetFogCode(), 97);
  r.primitives.clear();
  ToggleOptions(1);
  DrawSky(0.1f);
  EXPECT_TRUE(r.primitives.empty());
  // Without texturing the sun is not textured either.
  ToggleOptions(1);
  ToggleOptions(2);
  DrawSky(0.1f);
  ASSERT_EQ(r.primitives.size(), 2u);
  EXPECT_FALSE(r.primitives[0].texture);
  EXPECT_FALSE(r.primitives[1].texture);
}

TEST_F(SceneTest, WorldIsDrawnFromTwoListsAndBoxes) {
  TwoBuildings();
  DrawWorld(0);
  DrawWorld(0);
  EXPECT_EQ(r.listsCompiled, (std::vector<GLuint>{1, 2})) << "lists are built once";
  EXPECT_EQ(r.listsCalled, (std::vector<GLuint>{1, 2, 1, 2}));
  long compiledTriangles = 0, compiledFans = 0;
  for (const auto& p : r.primitives) {
    // The lists are compiled during the first DrawWorld, so these triangles appear once although
    // the world is drawn twice. A fan of n vertices makes n - 2 triangles.
    if (p.compiling && p.mode == GL_TRIANGLES) compiledTriangles += p.vertices / 3;
    if (p.compiling && p.mode == GL_TRIANGLE_FAN) compiledFans += p.vertices - 2;
  }
  // Two triangles for each of the 10 x 10 terrain cells.
  EXPECT_EQ(compiledTriangles, 200);
  EXPECT_EQ(compiledFans, 242);
  // Per frame: four walls, two quads per box (2 buildings, 16 pads), one
  // mast with its light.
  EXPECT_EQ(r.Count(GL_TRIANGLE_STRIP), 8);
  // Two frames, two quads per box, 2 + 16 boxes: 72.
  EXPECT_EQ(r.Count(GL_QUADS), 2 * 2 * 18);
  EXPECT_EQ(r.Count(GL_LINES), 2);
  EXPECT_EQ(r.Count(GL_POINTS), 2);
  for (auto d : r.depth) EXPECT_EQ(d, 0) << "matrix stacks balanced";
}

TEST_F(SceneTest, WaterAndPadsUnderTheTransparencyOption) {
  struct Case { bool option; bool waterBlended; } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    if (c.option) EnableOptions(1); else DisableOptions(1);
    r.callStates.clear();
    r.primitives.clear();
    DrawWorld(0);
    ASSERT_EQ(r.callStates.size(), 2u);
    // Index 1 is the second list called, the water.
    EXPECT_EQ(r.callStates[1].blend, c.waterBlended);
    EXPECT_EQ(r.callStates[1].texture2d, 1u);
    EXPECT_TRUE(r.callStates[1].cull);
    // The pads are the last 16 boxes: translucent either way.
    const auto& pad = r.primitives.back();
    EXPECT_EQ(pad.mode, static_cast<GLenum>(GL_QUADS));
    EXPECT_TRUE(pad.blend);
  }
}

TEST_F(SceneTest, CameraBelowTheSurface) {
  SetupCamera(&LocalState());
  EXPECT_FLOAT_EQ(r.clearColour[2], 1.0f);
  PlayerState s = At(-2);
  SetupCamera(&s);
  EXPECT_FLOAT_EQ(r.clearColour[0], 0.15f);
  EXPECT_FLOAT_EQ(r.clearColour[2], 0.55f);
  EXPECT_EQ(IsBelowSurface(), 1);
  r.callStates.clear();
  DrawWorld(0);
  // From below, the water shows its back faces, so culling must be off for it and on again
  // afterwards.
  EXPECT_FALSE(r.callStates[1].cull) << "water seen from below";
  EXPECT_TRUE(r.On(GL_CULL_FACE));
  EXPECT_EQ(r.frontFace, static_cast<GLenum>(GL_CCW));
}

TEST_F(SceneTest, PerspectiveFollowsTheAspect) {
  PlayerState s = At(0);
  SetupCamera(&s);
  ASSERT_EQ(r.perspective.size(), 4u);
  EXPECT_NEAR(r.perspective[1], 640.0 / 480.0, 1e-6);
  SetAspect(800.0f / 600.0f);
  SetupCamera(&s);
  EXPECT_EQ(r.perspective[0], 60);
  EXPECT_NEAR(r.perspective[1], 1.3333333, 1e-6);
  EXPECT_NEAR(r.perspective[2], 0.2, 1e-7);
  // 500 times the square root of 2: the diagonal of the 500 x 500 arena, so its far corner is
  // still in view.
  EXPECT_NEAR(r.perspective[3], 707.1068, 1e-3);
}

TEST_F(SceneTest, ConsoleStripIsUploadedAndDrawnLast) {
  PlayerState s = At(0);
  Frame(s);
  EXPECT_EQ(r.TexImages, 1) << "the console picture goes up every frame";
  const auto& strip = r.primitives.back();
  EXPECT_EQ(strip.texture2d, 8u);
  EXPECT_TRUE(strip.texture);
  EXPECT_FALSE(strip.depth);
  EXPECT_TRUE(strip.blend);
  for (auto d : r.depth) EXPECT_EQ(d, 0);
  ToggleOptions(1);
  Frame(s);
  EXPECT_FALSE(r.primitives.back().blend) << "opaque without transparency";
  // The count runs on from the first frame, so 2 means one more upload.
  EXPECT_EQ(r.TexImages, 2);
}

TEST_F(SceneTest, ScrollingStaysWithinItsPeriod) {
  for (int i = 0; i < 11; ++i) DrawSeaSurface(59);
  // 11 x 59 = 649 seconds, wrapped at the period of 600, leaves 49.
  EXPECT_NEAR(SeaScrollTime(), 649 - 600, 1e-3);
  for (int i = 0; i < 100; ++i) DrawClouds(10);
  float cs, ct;
  CloudOffset(&cs, &ct);
  // 100 x 0.24 = 24 periods and 100 x 0.36 = 36 periods: back where they began.
  auto fromZero = [](float v) { return std::fmin(std::fabs(v), std::fabs(1 - v)); };
  EXPECT_GE(cs, 0.0f);
  EXPECT_LT(cs, 1.0f);
  EXPECT_LT(fromZero(cs), 1e-3);
  EXPECT_LT(fromZero(ct), 1e-3);
  cs = ct = 0;
  float s0, t0;
  CloudOffset(&s0, &t0);
  DrawClouds(1);
  CloudOffset(&cs, &ct);
  // Adding 1 before fmod covers a wrap between the two readings: from 0.99 to 0.014 gives 0.024.
  EXPECT_NEAR(std::fmod(cs - s0 + 1, 1.0f), 0.024f, 1e-3);
  EXPECT_NEAR(std::fmod(ct - t0 + 1, 1.0f), 0.036f, 1e-3);
}

// Where the water and the clouds are drawn, their textures' offsets (in
// texture widths, as the texture matrix places them) move on by their speed
// times the frame time, every frame, also where the scroll times wrap: the
// picture never jumps. A whole width is no move at all.
TEST_F(SceneTest, WaterAndCloudsDriftWithoutJumps) {
  // Each case runs past the 600-second wrap: about 667, 693 and 1460 seconds. In 600 seconds the
  // water moves 600 / 200 = 3 widths along s and 600 / 300 = 2 along t, both whole, so the wrap
  // doesn't show.
  struct Case { float dt; int frames; } cases[] = {{1.0f / 30, 20000}, {0.33f, 2100}, {7.3f, 200}};
  // Distance to the nearest whole number: -0.995 gives 0.005.
  auto offWhole = [](double v) { return std::fabs(v - std::floor(v + 0.5)); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dt);
    ResetScene();
    GlRecorder::TexMatrix water0{}, cloud0{};
    // The largest error along each axis is kept and checked after the loop, so a drift fault
    // reports once and not for each frame.
    double worst[4] = {};
    for (int i = 0; i < c.frames; ++i) {
      r.callStates.clear();
      r.primitives.clear();
      DrawClouds(c.dt);
      DrawSeaSurface(c.dt);
      ASSERT_EQ(r.primitives.front().texture2d, 4u);
      // The clouds are drawn first, so theirs is the front primitive even when the water's list is
      // compiled in the same frame. The water's matrix is taken at its list call.
      const GlRecorder::TexMatrix cloud = r.primitives.front().tex, water = r.callStates.back().tex;
      ASSERT_FLOAT_EQ(water.ss, 0.1f);
      ASSERT_FLOAT_EQ(water.ts, 0.1f);
      // The first frame has no earlier offsets to compare with.
      if (i > 0) {
        const double moves[4] = {water.st - water0.st - c.dt / 200.0, water.tt - water0.tt - c.dt / 300.0,
                                 cloud.st - cloud0.st - c.dt * 0.024, cloud.tt - cloud0.tt - c.dt * 0.036};
        for (int k = 0; k < 4; ++k) worst[k] = std::fmax(worst[k], offWhole(moves[k]));
      }
      water0 = water;
      cloud0 = cloud;
    }
    EXPECT_LT(worst[0], 1e-5) << "water along s";
    EXPECT_LT(worst[1], 1e-5) << "water along t";
    EXPECT_LT(worst[2], 1e-5) << "clouds along s";
    EXPECT_LT(worst[3], 1e-5) << "clouds along t";
  }
}

}  // namespace
