// The show's sample data fits the ranges its scenes assume: model sizes,
// outward winding, the face's depth range, a sky that covers the screen,
// and two modules that play and sound different.
#include <midasdll.h>
#include <plat/midas_test.h>
#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "math3d.h"
#include "model.h"

namespace fs = std::filesystem;
namespace tk = plat::testkit;

namespace {

// Generates the sample data once per process, loads its models and modules and measures them
// against the limits the scenes depend on. Geometry tests rotate the vertices with the program's
// own matrix functions over a sweep of angles, then check depth or screen coverage. The sound test
// renders two modules and compares loudness and zero crossings. The directory is shared through a
// static pointer, while a model returned by load belongs to the test, which must pass it to
// free_model.
class OrvoData : public ::testing::Test {
 protected:
  // One data set per process (ctest runs each test in a process of its own).
  void SetUp() override {
    if (!dir) {
      dir = new std::string(tk::temp_dir("orvo_data_" + std::to_string(getpid())));
      ASSERT_TRUE(tk::make_sample_data("orvo", *dir));
    }
  }
  dat_model load(const char* name) {
    dat_model m;
    clear_model(&m);
    // The result is not examined, because a missing or refused file also returns 1; it shows up as
    // a model with zero counts.
    load_model((*dir + "/" + name).c_str(), &m);
    return m;
  }
  static std::string* dir;
};
std::string* OrvoData::dir = nullptr;

// This is the mean of the vertices, not of the volume, so densely modelled parts pull it toward
// them. With no vertices it stays at the origin.
vec3 centre_of(const dat_model& m) {
  vec3 c = {0, 0, 0};
  for (uint32_t i = 0; i < m.num_vertices; ++i) {
    c.x += m.vertices[i].x / m.num_vertices;
    c.y += m.vertices[i].y / m.num_vertices;
    c.z += m.vertices[i].z / m.num_vertices;
  }
  return c;
}

// Share of faces whose (p1-p0)x(p2-p0) points away from the model's centre.
double outward_share(const dat_model& m) {
  vec3 c = centre_of(m);
  int out = 0;
  for (uint32_t i = 0; i < m.num_faces; ++i) {
    const vec3& a = m.vertices[m.faces[i].corner[0]];
    const vec3& b = m.vertices[m.faces[i].corner[1]];
    const vec3& d = m.vertices[m.faces[i].corner[2]];
    vec3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {d.x - a.x, d.y - a.y, d.z - a.z};
    vec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    vec3 r = {(a.x + b.x + d.x) / 3 - c.x, (a.y + b.y + d.y) / 3 - c.y, (a.z + b.z + d.z) / 3 - c.z};
    // The sign of the dot product decides. With the centre at the origin, corners (0,0,1),
    // (1,0,1), (0,1,1) give n = (0,0,1) and r = (1/3,1/3,1), so 1 > 0 counts as outward. A face of
    // zero area gives 0 and does not count.
    out += (n.x * r.x + n.y * r.y + n.z * r.z) > 0;
  }
  return m.num_faces ? double(out) / m.num_faces : 0;
}

TEST_F(OrvoData, EveryModelLoadsWithinTheTables) {
  for (const char* name : {"rride4.dat", "car7.dat", "car_base.dat", "kuva.dat", "naama.dat", "taivas.dat"}) {
    SCOPED_TRACE(name);
    dat_model m = load(name);
    EXPECT_GT(m.num_faces, 0u);
    EXPECT_LE(m.num_vertices, kMaxModelItems);
    EXPECT_LE(m.num_faces, kMaxModelItems);
    free_model(&m);
  }
  dat_model k = load("kuva.dat");
  EXPECT_EQ(k.num_vertices, 4u);
  free_model(&k);
}

TEST_F(OrvoData, ClosedModelsWindOutward) {
  // The car's cabin and wheels sit off its centre, so some of their faces
  // point toward it; a wrong winding would give the complement.
  struct Case {
    const char* name;
    double share;
  } cases[] = {{"car7.dat", 0.75}, {"naama.dat", 0.9}, {"taivas.dat", 0.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dat_model m = load(c.name);
    EXPECT_GT(outward_share(m), c.share);
    free_model(&m);
  }
}

TEST_F(OrvoData, FaceStaysInFrontOfItsProjection) {
  dat_model m = load("naama.dat");
  // sinf(a / 2) repeats after about 12.6, so the sweep to 20 takes both angles through a full
  // cycle: 140 to 220 about y, -40 to 40 about x.
  for (float a = 0; a < 20; a += 0.1f) {
    matrix4 ry, rx, mm;
    matrix_rotate_y(180 + 40 * sinf(a), &ry);
    matrix_rotate_x(40 * sinf(a / 2), &rx);
    matrix_multiply(&ry, &rx, &mm);
    for (uint32_t i = 0; i < m.num_vertices; ++i) {
      vec3 p;
      transform_vector(&m.vertices[i], &p, &mm);
      ASSERT_GT(p.z + 50, 5.0f) << "perspective word stays positive";
      ASSERT_LT(p.z, 140.0f) << "the division stays away from zero";
    }
  }
  free_model(&m);
}

// The point must lie on the same side of the three edges, whichever way the triangle winds; zero
// fits both signs, so edges count as inside. For (0,0), (4,0), (0,4) and the point (1,1) the sides
// are 4, 8 and 4.
bool inside(const vec3& a, const vec3& b, const vec3& c, float x, float y) {
  auto side = [](const vec3& p, const vec3& q, float x, float y) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
  float s1 = side(a, b, x, y), s2 = side(b, c, x, y), s3 = side(c, a, x, y);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

TEST_F(OrvoData, SkyCoversTheScreenInEveryOrientation) {
  dat_model m = load("taivas.dat");
  const float points[][2] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 240}, {320, 0}, {0, 240}};
  for (float a = 0; a < 12; a += 0.37f) {
    matrix4 ry, rx, mm;
    matrix_rotate_y(90 * sinf(a), &ry);
    matrix_rotate_x(90 * cosf(a / 2), &rx);
    matrix_multiply(&ry, &rx, &mm);
    std::vector<vec3> t(m.num_vertices);
    for (uint32_t i = 0; i < m.num_vertices; ++i) transform_vector(&m.vertices[i], &t[i], &mm);
    for (auto& pt : points) {
      bool covered = false;
      for (uint32_t f = 0; f < m.num_faces && !covered; ++f) {
        const dat_face& face = m.faces[f];
        vec3 p[3];
        for (int k = 0; k < 3; ++k) p[k] = t[face.corner[k]];
        // Faces turned away are skipped before projection, so they cannot count as cover. Written
        // as a negation, the test also skips a NaN.
        if (!(face_cross(p[0], p[1], p[2]) > 0)) continue;
        // Depth is dropped and the origin lands at mid-screen. Reaching the left edge takes x =
        // -320/7, about -45.7, and the top edge y = -48.
        for (auto& q : p) q = {320 + 7 * q.x, 240 + 5 * q.y, 0};
        covered = inside(p[0], p[1], p[2], pt[0], pt[1]);
      }
      EXPECT_TRUE(covered) << "a=" << a << " point " << pt[0] << "," << pt[1];
    }
  }
  free_model(&m);
}

double crossings_per_s(const std::vector<int16_t>& pcm) {
  int n = 0;
  // Samples are interleaved stereo, so steps of two stay on one channel. A plain tone crosses zero
  // twice per period: 440 Hz gives about 880 per second.
  for (size_t i = 2; i < pcm.size(); i += 2)
    if ((pcm[i] >= 0) != (pcm[i - 2] >= 0)) ++n;
  return n / (double(pcm.size() / 2) / plat::midas::kRate);
}

TEST_F(OrvoData, ModulesPlayAndSoundDifferent) {
  plat::midas::set_output(plat::midas::Output::Manual);
  ASSERT_TRUE(MIDASstartup());
  ASSERT_TRUE(MIDASinit());
  ASSERT_TRUE(MIDASstartBackgroundPlay(0));
  double rate[2];
  int i = 0;
  for (const char* name : {"d1.mod", "d3.mod"}) {
    SCOPED_TRACE(name);
    MIDASmodule m = MIDASloadModule((*dir + "/" + name).c_str());
    ASSERT_NE(m, nullptr);
    MIDASmodulePlayHandle h = MIDASplayModule(m, TRUE);
    std::vector<int16_t> pcm(44100 * 2 * 4);
    // The length is in stereo frames, half the number of samples in the buffer.
    plat::midas::render(pcm.data(), 44100 * 4);
    double s = 0;
    for (int16_t x : pcm) s += double(x) * x;
    // The root mean square level rules out silence, which would make the crossing rate
    // meaningless.
    EXPECT_GT(std::sqrt(s / pcm.size()), 300.0);
    rate[i++] = crossings_per_s(pcm);
    MIDASstopModule(h);
    MIDASfreeModule(m);
  }
  MIDASclose();
  // The gap between 1200 and 2000 keeps the two modules distinguishable, not merely unequal.
  EXPECT_LT(rate[0], 1200) << "d1 is low";
  EXPECT_GT(rate[1], 2000) << "d3 is bright";
}

}  // namespace
