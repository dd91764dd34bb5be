// The battle world end to end: the program on its sample data, windowed
// 800x600 through the mode dialog's default, frames under the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "brumly_e2e.h"

namespace {

using plat::testkit::Rgb;

using brumly_e2e::Outcome;

// `prepare` may change the sample data before the run.
Outcome RunBrumly(const std::string& name, const std::string& script, int frames,
                  const std::function<void(const std::string&)>& prepare = {}) {
  std::map<std::string, std::string> env = {{"PLAT_FRAMES", std::to_string(frames)}};
  if (!script.empty()) env["PLAT_SCRIPT_TEXT"] = script;
  return brumly_e2e::run_brumly("world_" + name, env, false, prepare);
}

// Pixels of one strong hue: the channel at least lo, the others at most hi.
long Hue(const plat::Image& img, int channel, int lo, int hi, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = img.width;
  if (y1 < 0) y1 = img.height;
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgb p = plat::testkit::pixel(img, x, y);
      int c[3] = {p.r, p.g, p.b};
      bool hit = c[channel] >= lo;
      for (int k = 0; k < 3; ++k)
        if (k != channel && c[k] > hi) hit = false;
      n += hit;
    }
  return n;
}

// Grey pixels (asteroids, dust): channels close to each other, not dark.
long Grey(const plat::Image& img) {
  long n = 0;
  for (int y = 24; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      Rgb p = plat::testkit::pixel(img, x, y);
      int mx = std::max(p.r, std::max(p.g, p.b)), mn = std::min(p.r, std::min(p.g, p.b));
      n += mx > 60 && mx - mn < 40;
    }
  return n;
}

}  // namespace

// On autopilot: the sky's coloured stars, asteroids, the ship near the
// centre and the frame rate in the corner.
TEST(BrumlyWorldE2E, AutopilotBattleShowsSkyAsteroidsShipAndOverlay) {
  Outcome s = RunBrumly("autopilot", "answer dialog end IDOK", 101);
  ASSERT_TRUE(s.have_shot) << s.r.err;
  EXPECT_EQ(s.r.status, 0) << s.r.err;
  ASSERT_EQ(s.shot.width, 800);
  ASSERT_EQ(s.shot.height, 600);
  EXPECT_GT(plat::testkit::count_near(s.shot, Rgb{255, 255, 0}, 8, 0, 0, 186, 24), 60);  // "50.50 fps"
  // Stars: small squares of pure red, green and blue light added together.
  EXPECT_GT(Hue(s.shot, 0, 120, 60, 0, 24) + Hue(s.shot, 1, 120, 60, 0, 24) + Hue(s.shot, 2, 120, 60, 0, 24), 10);
  EXPECT_GT(Grey(s.shot), 300);  // asteroids and dust
  // The controlled ship in front of the camera, near the centre.
  EXPECT_GT(plat::testkit::lit_fraction(s.shot), 0.05);
  EXPECT_GT(brumly_e2e::bright_pixels(s.shot, 200, 340, 250, 460, 350), 400);
}

// The player takes over (A), the camera stops following (V) and orbits
// (Insert held), and the fire key (Ctrl) shows the green laser line along
// the nose.
TEST(BrumlyWorldE2E, PlayerLaserLineIsDrawn) {
  Outcome s = RunBrumly("laser", "1 key press V;1 key down Insert;3 key press A;50 key down Left Ctrl", 62);
  ASSERT_TRUE(s.have_shot) << s.r.err;
  EXPECT_EQ(s.r.status, 0) << s.r.err;
  // A line of at least a few hundred green pixels left of the ship.
  EXPECT_GT(Hue(s.shot, 1, 100, 80, 0, 200, 400, 400), 150);
  // Without the fire key there is no line.
  Outcome quiet = RunBrumly("nolaser", "1 key press V;1 key down Insert;3 key press A", 62);
  ASSERT_TRUE(quiet.have_shot) << quiet.r.err;
  EXPECT_LT(Hue(quiet.shot, 1, 100, 80, 0, 200, 400, 400), 40);
}

// The four asteroid models are all made from "s2.xm": a bad or missing one
// is told once, and the battle goes on with empty asteroids.
TEST(BrumlyWorldE2E, BadAsteroidMeshIsToldOnce) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file
    const char* message;
  } cases[] = {{"short", "\x05\x00\x00", "brumly: mesh file s2.xm is short or inconsistent; the mesh is empty"},
               {"missing", nullptr, "brumly: cannot open mesh file s2.xm"}};
  for (const Case& c : cases) {
    Outcome s = RunBrumly(std::string("badmesh_") + c.name, "answer dialog end IDOK", 5, [&](const std::string& dir) {
      std::string path = dir + "/s2.xm";
      std::remove(path.c_str());
      if (c.bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(c.bytes, 1, std::char_traits<char>::length(c.bytes), f);
        std::fclose(f);
      }
    });
    EXPECT_EQ(s.r.status, 0) << c.name << "\n" << s.r.err;
    EXPECT_TRUE(s.have_shot) << c.name;
    EXPECT_EQ(brumly_e2e::times_told(s.r.err, c.message), 1u) << c.name << "\n" << s.r.err;
    EXPECT_EQ(brumly_e2e::times_told(s.r.err, "s2.xm"), 1u) << c.name << "\n" << s.r.err;
  }
}
