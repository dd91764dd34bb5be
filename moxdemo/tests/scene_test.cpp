// The camera's square path, its view, the translucent model and the scene's
// start-up.
#include "fake_gl.h"
#include "scene.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace moxtest;

namespace {

// Puts the global camera and travel direction back to the same start, so no case depends on ticks
// run by an earlier one.
void start_path() {
  camera.init(3232, 3520, 128, 0, 0, 0, 1);
  travel_direction = {1, 0, 0};
}

}  // namespace

struct PathCase {
  long frames;
  float x, y;
  Float3 direction;
};
// GoogleTest finds this overload by argument-dependent lookup and names the failing case with it
// instead of dumping raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.frames << " frames"; }

class CameraPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CameraPath, Corners) {
  fakegl::reset();
  start_path();
  // The hook is global; clearing it keeps another test's drawing callback out of these ticks.
  scene_frame_function = nullptr;
  for (long i = 0; i < GetParam().frames; ++i) scene_tick();
  // Exact comparison works because steps of 0.5 at these coordinates have no rounding error in a
  // float.
  EXPECT_EQ(camera.position.x, GetParam().x);
  EXPECT_EQ(camera.position.y, GetParam().y);
  EXPECT_EQ(camera.position.z, 128);
  EXPECT_EQ(travel_direction.x, GetParam().direction.x);
  EXPECT_EQ(travel_direction.y, GetParam().direction.y);
  EXPECT_EQ(travel_direction.z, 0);
}

// The square spans 3072 to 3520 on both axes. A side is 448 units, or 896 frames at 0.5 each, and
// the first leg is shorter: 288 units, 576 frames. At frame 576 the camera stands on the corner
// still heading +x; the turn and the first step along -y both come with frame 577. A lap is 4 *
// 896 = 3584 frames.
INSTANTIATE_TEST_SUITE_P(
    Square, CameraPath,
    ::testing::Values(PathCase{1, 3232.5f, 3520, {1, 0, 0}},
                      PathCase{576, 3520, 3520, {1, 0, 0}},
                      PathCase{577, 3520, 3519.5f, {0, -1, 0}},
                      PathCase{576 + 896, 3520, 3072, {0, -1, 0}},
                      PathCase{576 + 897, 3519.5f, 3072, {-1, 0, 0}},
                      PathCase{576 + 2 * 896, 3072, 3072, {-1, 0, 0}},
                      PathCase{576 + 2 * 896 + 1, 3072, 3072.5f, {0, 1, 0}},
                      PathCase{576 + 3 * 896, 3072, 3520, {0, 1, 0}},
                      PathCase{576 + 3 * 896 + 1, 3072.5f, 3520, {1, 0, 0}},
                      PathCase{3584, 3232, 3520, {1, 0, 0}},
                      PathCase{3584 + 576 + 1, 3520, 3519.5f, {0, -1, 0}}));

TEST(CameraTurn, YawSumsInSinglePrecisionAndWraps) {
  start_path();
  for (int i = 0; i < 576; ++i) scene_tick();
  EXPECT_NEAR(camera.yaw, 57.86f, 0.01f);
  // Repeats the additions one by one, since 576 rounded float sums need not equal a single
  // multiplication.
  float expected = 0;
  for (int i = 0; i < 576; ++i) expected += 90.0f / 896.0f;
  EXPECT_EQ(camera.yaw, expected);

  // Exactly 360 is kept as it is; the next half degree gives 0.5, not 360.5.
  Camera c;
  c.yaw = 359.5f;
  c.turn(0.5f);
  EXPECT_EQ(c.yaw, 360.0f);
  c.yaw = 360.0f;
  c.turn(0.5f);
  EXPECT_EQ(c.yaw, 0.5f);
}

TEST(CameraInit, UpIsNormalised) {
  Float3 n = normalize_vector({0, 0, 2});
  EXPECT_EQ(n.x, 0);
  EXPECT_EQ(n.y, 0);
  EXPECT_EQ(n.z, 1);
  Camera c;
  c.init(1, 2, 3, 45, 0, 0, 5);
  EXPECT_EQ(c.up.z, 1);
  EXPECT_EQ(c.yaw, 45);
}

struct ViewCase {
  const char* name;
  float yaw;
  double px, py, pz;  // a world point, relative to the camera
  // Zero means within 1e-6 of the centre, which absorbs the rounding left by the sines and cosines
  // of the rotation.
  int sx, sy;          // expected sign of its normalised x and y (0: centre)
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class CameraView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(CameraView, WorldPointsLandWhereTheCameraLooks) {
  fakegl::reset();
  Camera c;
  c.init(3232, 3520, 128, GetParam().yaw, 0, 0, 1);
  c.apply_view();
  const auto& p = GetParam();
  auto ndc = fakegl::project(3232 + p.px, 3520 + p.py, 128 + p.pz);
  // A negative w would flip the signs of x and y in the divide, so the checks below mean nothing
  // for a point behind the camera.
  ASSERT_GT(ndc[3], 0) << "behind the camera";
  auto sign = [](double v) { return std::fabs(v) < 1e-6 ? 0 : v > 0 ? 1 : -1; };
  EXPECT_EQ(sign(ndc[0]), p.sx) << ndc[0];
  EXPECT_EQ(sign(ndc[1]), p.sy) << ndc[1];
  EXPECT_GT(ndc[2], -1);
  EXPECT_LT(ndc[2], 1);
}

// Yaw 0 looks along -y with -x on the right; yaw 90 looks along -x with +y on the right. So (-300,
// 50, -20) at yaw 90 is 300 ahead, 50 to the right and 20 down, giving signs 1 and -1.
INSTANTIATE_TEST_SUITE_P(
    Points, CameraView,
    ::testing::Values(ViewCase{"ahead_at_yaw_0", 0, 0, -300, 0, 0, 0},
                      ViewCase{"up_is_plus_z", 0, 0, -300, 50, 0, 1},
                      ViewCase{"minus_x_is_right", 0, -50, -300, 0, 1, 0},
                      ViewCase{"ahead_at_yaw_90", 90, -300, 0, 0, 0, 0},
                      ViewCase{"right_at_yaw_90", 90, -300, 50, -20, 1, -1},
                      ViewCase{"ahead_at_yaw_180", 180, 0, 300, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraView, ModelviewHoldsOnlyTheTranslation) {
  fakegl::reset();
  Camera c;
  // The yaw of 33 is there to show up: a rotation placed in the modelview matrix would move its
  // diagonal away from 1.
  c.init(10, 20, 30, 33, 0, 0, 1);
  c.apply_view();
  const auto& mv = fakegl::state().modelview.back();
  // Matrices are column-major, so elements 12 to 14 hold the translation, the negated camera
  // position.
  EXPECT_EQ(mv[12], -10);
  EXPECT_EQ(mv[13], -20);
  EXPECT_EQ(mv[14], -30);
  EXPECT_EQ(mv[0], 1);
  EXPECT_EQ(mv[5], 1);
  EXPECT_EQ(mv[10], 1);
  EXPECT_EQ(fakegl::state().matrix_mode, GLenum(GL_MODELVIEW));
}

TEST(ModelInstanceDraw, TranslucentUntexturedBatchInFaceOrder) {
  fakegl::reset();
  Model m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The second face runs backwards through the vertices, so batch entries 3 and 5 must be model
  // vertices 3 and 1.
  m.faces = {make_face(0, 1, 2), make_face(3, 2, 1)};
  ModelInstance mi;
  mi.model = &m;
  mi.position = {3232, 3232, 140};
  mi.scale = {3, 3, 3};
  mi.color[3] = 0.25f;
  mi.draw();
  const auto& s = fakegl::state();
  ASSERT_EQ(s.batches.size(), 1u);
  const auto& b = s.batches[0];
  EXPECT_EQ(b.depth_func, GLenum(GL_LESS));
  EXPECT_FALSE(b.texture_2d);
  EXPECT_TRUE(b.blend);
  EXPECT_EQ(b.blend_src, GLenum(GL_SRC_ALPHA));
  EXPECT_EQ(b.blend_dst, GLenum(GL_ONE_MINUS_SRC_ALPHA));
  ASSERT_EQ(b.vertices.size(), 6u);
  // Positions arrive unscaled and unmoved; scale and position act through the matrix, not the
  // vertex data.
  EXPECT_EQ(b.vertices[3].pos, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(b.vertices[5].pos, (std::array<float, 3>{1, 0, 0}));
  for (const auto& v : b.vertices) EXPECT_EQ(v.color, (std::array<float, 4>{1, 1, 1, 0.25f}));
  // Blending left on would carry over into whatever is drawn next.
  EXPECT_FALSE(s.enabled_now(GL_BLEND));
  EXPECT_EQ(s.modelview.size(), 1u);
  EXPECT_EQ(s.modelview.back()[12], 0);  // the push was popped

  fakegl::reset();
  Model none;
  mi.model = &none;
  mi.draw();
  ASSERT_EQ(fakegl::state().batches.size(), 1u);
  EXPECT_TRUE(fakegl::state().batches[0].vertices.empty());
}

class SceneStart : public ScratchDir {};

TEST_F(SceneStart, WithoutDataReportsEachFileAndRuns) {
  fakegl::reset();
  int frames = 0;
  // Static storage lets the lambda reach the local count without a capture.
  static int* counter;
  counter = &frames;
  scene_frame_function = [] {
    ++*counter;
    camera.apply_view();
    level.draw();
    model_instance.draw();
  };
  auto r = reports_of([] { scene_init(); });
  // The scratch folder is empty, so all seven opens fail, and start-up must still go on to the
  // state checked below.
  EXPECT_EQ(r, std::vector<std::string>(7, "Couldn't open file"));
  const auto& s = fakegl::state();
  EXPECT_TRUE(s.enabled_now(GL_DEPTH_TEST));
  EXPECT_TRUE(s.enabled_now(GL_CULL_FACE));
  EXPECT_EQ(s.front_face, GLenum(GL_CW));
  EXPECT_EQ(s.cull_face, GLenum(GL_BACK));
  EXPECT_EQ(s.shade_model, GLenum(GL_SMOOTH));
  EXPECT_EQ(s.perspective_hint, GLenum(GL_NICEST));
  EXPECT_EQ(camera.position.x, 3232);
  EXPECT_EQ(camera.position.y, 3520);
  EXPECT_EQ(model_instance.color[3], 0.25f);
  EXPECT_EQ(model_instance.scale.x, 3);
  EXPECT_EQ(model_instance.position.z, 140);

  for (int i = 0; i < 100; ++i) scene_tick();
  EXPECT_EQ(frames, 100);
  EXPECT_EQ(fakegl::state().misuse, 0);
  // A push without its pop would deepen a stack on each of the 100 frames.
  EXPECT_EQ(fakegl::state().modelview.size(), 1u);
  EXPECT_EQ(fakegl::state().projection.size(), 1u);
  EXPECT_EQ(fakegl::state().batches.size(), 100u * 55);
  // The callback writes through a pointer to a local of this test, so it must not stay installed
  // after the return.
  scene_frame_function = nullptr;
}
