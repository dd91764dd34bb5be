// The drawing code: the exact command words and render state of edit and
// animation frames, and the fixed-point interpolation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_vl.h"
#include "fakes.h"
#include "flexil_board.h"

namespace {

using Log = std::vector<std::string>;

// Prints the raw 16.16 integer in decimal, the form the logged command words take, so one pixel
// reads "65536".
std::string fx(int32_t pixels_16_16) { return std::to_string(pixels_16_16); }
// Turns pixels into 16.16 fixed point, truncating toward zero; F(1.5) is 98304.
int32_t F(double v) { return static_cast<int32_t>(v * 65536); }

// The drawing code works on global model state, so each test starts from the same small model: two
// 10 x 8 pictures, both textured, 100 frames.
class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_model();
    // Taking the log also empties it, so calls logged before the test cannot appear in its first
    // comparison.
    fakevl::take();
    numpics = 2;
    for (int i = 0; i < 2; ++i) bmp[i].biWidth = 10, bmp[i].biHeight = 8;
    init_all_corner_points();
    // Screen positions are scaled by zoom / 2, so zoom 2 maps one picture pixel to one screen
    // pixel and expected positions are simply point plus offset.
    zoom = 2;
    frames = 100;
    bIsStarted = 1;
    texture[0] = &tex0;
    texture[1] = &tex1;
  }
  // The global texture pointers refer to members of this fixture, which die with it. They are
  // nulled first, so the reset does not see them either.
  void TearDown() override {
    texture[0] = texture[1] = nullptr;
    reset_model();
  }
  // Expects twelve words: for each of three corners the screen x and y, then the texture x and y,
  // all 16.16.
  static std::string tri(std::vector<int32_t> w) {
    std::string s = "cmd 00020018";
    for (int32_t v : w) s += " " + std::to_string(v);
    return s;
  }
  VL_SurfaceRec tex0{}, tex1{};
};

// Colour components are logged as 16.16 values, so 255 appears as 16711680.
Log colour(int r, int g, int b) {
  return {"SetR " + std::to_string(r << 16), "SetG " + std::to_string(g << 16), "SetB " + std::to_string(b << 16)};
}
void append(Log& a, const Log& b) { a.insert(a.end(), b.begin(), b.end()); }

// Compares the whole log, so an added, dropped or reordered call fails. With no mesh triangles,
// pane 0 shows its whole picture.
TEST_F(Render, EditViewFrame) {
  mode = MODE_EDIT;
  texture[1] = nullptr;
  numpoints = 2;
  pt[0][0] = {1 << 16, 2 << 16};
  pt[0][1] = {3 << 16, 4 << 16};
  pt[1][0] = {5 << 16, 6 << 16};
  pt[1][1] = {7 << 16, 0};
  numtriangles = 0;
  numlines = 1;
  ln[0] = {{0, 1}};
  // Point 1 is the picked one: it gets the extra command whose first word is 655360, which is 10.0
  // in 16.16.
  tripts[0] = 1;
  // Point 0 is highlighted: it is marked last in its pane, with 327680 (5.0) as the first word.
  hilite = 0;
  display_pictures();
  const int32_t o = 8 << 16;    // pane 0 offset
  // This offset is horizontal only; pane 1 keeps pane 0's vertical offset, so its y values below
  // still start from o.
  const int32_t o1 = 26 << 16;  // pane 1: zoom * 10 / 2 + 16
  // The 10 x 8 picture is two triangles sharing the diagonal from (10, 0) to (0, 8). Blending is
  // switched off again before the overlay.
  Log want = {"SetBlendEnable 1", "SetSrcFunc 1", "SetBlendSrcFunc 7", "SetBlendDstFunc 7",
              "InstallTextureMap tex0 10000 10000",
              tri({o, o, 0, 0, o + F(10), o, F(10), 0, o, o + F(8), 0, F(8)}),
              tri({o + F(10), o + F(8), F(10), F(8), o + F(10), o, F(10), 0, o, o + F(8), 0, F(8)}),
              "SetBlendSrcFunc 7", "SetBlendDstFunc 7", "SetBlendEnable 0", "SetSrcFunc 0"};
  // The overlay order is points, picked point, lines, highlight; later commands are drawn over
  // earlier ones.
  append(want, colour(255, 0, 255));
  append(want, {"cmd 0001000f " + fx(o + F(1)) + " " + fx(o + F(2)), "cmd 0001000f " + fx(o + F(3)) + " " + fx(o + F(4)),
                "cmd 00010016 655360 " + fx(o + F(3)) + " " + fx(o + F(4))});
  append(want, colour(0, 100, 0));
  append(want, {"cmd 00010010 " + fx(o + F(1)) + " " + fx(o + F(2)) + " " + fx(o + F(3)) + " " + fx(o + F(4))});
  append(want, colour(0, 255, 0));
  append(want, {"cmd 00010016 327680 " + fx(o + F(1)) + " " + fx(o + F(2))});
  // Pane 1 has no texture: only the overlay, on picture 1's points.
  append(want, {"SetBlendEnable 0", "SetSrcFunc 0"});
  append(want, colour(255, 0, 255));
  append(want, {"cmd 0001000f " + fx(o1 + F(5)) + " " + fx(o + F(6)), "cmd 0001000f " + fx(o1 + F(7)) + " " + fx(o),
                "cmd 00010016 655360 " + fx(o1 + F(7)) + " " + fx(o)});
  append(want, colour(0, 100, 0));
  append(want, {"cmd 00010010 " + fx(o1 + F(5)) + " " + fx(o + F(6)) + " " + fx(o1 + F(7)) + " " + fx(o)});
  append(want, colour(0, 255, 0));
  append(want, {"cmd 00010016 327680 " + fx(o1 + F(5)) + " " + fx(o + F(6)), "flip"});
  EXPECT_EQ(fakevl::take(), want);
}

TEST_F(Render, EditModesChooseWhatCarriesThePicture) {
  // Without triangles, Edit still shows both whole pictures; Edit Showing
  // Triangles shows only the overlay.
  auto triangles_drawn = [] {
    int n = 0;
    // Searching backwards from position 0 can match only at the start of the string, so this is a
    // prefix test whose result adds 0 or 1.
    for (auto& s : fakevl::take()) n += s.rfind("cmd 00020018", 0) == 0;
    return n;
  };
  mode = MODE_EDIT;
  display_pictures();
  // Two pictures of two triangles each.
  EXPECT_EQ(triangles_drawn(), 4);
  mode = MODE_EDIT_TRIANGLES;
  display_pictures();
  EXPECT_EQ(triangles_drawn(), 0);
  numpoints = 3;
  numtriangles = 1;
  tr[0] = {{0, 1, 2}};
  display_pictures();
  // The single mesh triangle is drawn once in each pane.
  EXPECT_EQ(triangles_drawn(), 2);
  // Nothing is drawn while drawing is suspended or in an animation mode.
  bIsStarted = 0;
  display_pictures();
  bIsStarted = 1;
  mode = MODE_MORPH;
  display_pictures();
  EXPECT_TRUE(fakevl::take().empty());
}

TEST_F(Render, MorphAlphaAndInterpolation) {
  struct Case {
    int frame, frames;
    int32_t alpha;
  };
  // The fraction frame / frames is truncated to 16.16 before the multiplication by 255. For 1 of 3
  // that gives 21845 * 255 = 5570475; multiplying first would give 5570560.
  const std::vector<Case> cases = {
      {0, 100, 0}, {50, 100, 32768 * 255}, {100, 100, 255 << 16}, {1, 3, 21845 * 255}, {25, 50, 32768 * 255}};
  for (const auto& c : cases) EXPECT_EQ(morph_alpha(c.frame, c.frames), c.alpha) << c.frame << "/" << c.frames;

  mode = MODE_MORPH;
  numpoints = 3;
  pt[0][0] = {0, 0}, pt[0][1] = {10 << 16, 0}, pt[0][2] = {0, 8 << 16};
  pt[1][0] = {0, 0}, pt[1][1] = {5 << 16, 3 << 16}, pt[1][2] = {F(1.5), 8 << 16};
  numtriangles = 1;
  tr[0] = {{0, 1, 2}};
  display_animation(50);
  const int32_t o = 8 << 16;
  // Step = (p1 - p0) / frames, truncated, times the frame.
  int32_t sx1 = (10 << 16) + ((5 << 16) - (10 << 16)) / 100 * 50, sy1 = (3 << 16) / 100 * 50;
  int32_t sx2 = F(1.5) / 100 * 50;
  // The second picture starts from its own points and moves toward picture 0's. Truncation then
  // falls the other way: bx1 is 327680 + 163800 = 491480, 80 units from sx1, so the two passes
  // need separate expected values.
  int32_t bx1 = (5 << 16) + ((10 << 16) - (5 << 16)) / 100 * 50, by1 = (3 << 16) + (-(3 << 16)) / 100 * 50;
  int32_t bx2 = F(1.5) + (-F(1.5)) / 100 * 50;
  // Picture 0 is drawn solid, then picture 1 is blended over it with the morph alpha. Only screen
  // positions are interpolated; texture coordinates stay at each picture's own points.
  Log want = {"SetSrcFunc 1", "SetBlendEnable 0", "InstallTextureMap tex0 10000 10000",
              tri({o, o, 0, 0, o + sx1, o + sy1, 10 << 16, 0, o + sx2, o + (8 << 16), 0, 8 << 16}),
              "SetSrcFunc 2", "SetA " + std::to_string(32768 * 255), "SetBlendEnable 1", "SetBlendSrcFunc 2",
              "SetBlendDstFunc 3", "InstallTextureMap tex1 10000 10000",
              tri({o, o, 0, 0, o + bx1, o + by1, 5 << 16, 3 << 16, o + bx2, o + (8 << 16), F(1.5), 8 << 16}),
              "flip"};
  EXPECT_EQ(fakevl::take(), want);
}

TEST_F(Render, WarpAndMorphNeedTheirTextures) {
  numpoints = 3;
  numtriangles = 1;
  tr[0] = {{0, 1, 2}};
  mode = MODE_WARP;
  texture[1] = nullptr;
  display_animation(10);
  Log got = fakevl::take();
  // Two state calls, the texture install, one triangle and the flip. The assertion also guards the
  // index used next.
  ASSERT_EQ(got.size(), 5u);  // solid pass only
  EXPECT_EQ(got[2], "InstallTextureMap tex0 10000 10000");
  mode = MODE_FILM;
  display_animation(10);
  EXPECT_EQ(fakevl::take(), Log{"flip"});  // morph needs both textures
  texture[0] = nullptr;
  mode = MODE_WARP;
  display_animation(10);
  EXPECT_EQ(fakevl::take(), Log{"flip"});
  // A mesh without triangles animates as a cleared frame.
  texture[0] = &tex0, texture[1] = &tex1;
  // Both passes still set their state, but no triangle command follows either install. Alpha at
  // frame 10 of 100 is 6553 * 255.
  numtriangles = 0;
  mode = MODE_MORPH;
  display_animation(10);
  EXPECT_EQ(fakevl::take(), (Log{"SetSrcFunc 1", "SetBlendEnable 0", "InstallTextureMap tex0 10000 10000", "SetSrcFunc 2",
                                 "SetA " + std::to_string(morph_alpha(10, 100)), "SetBlendEnable 1", "SetBlendSrcFunc 2",
                                 "SetBlendDstFunc 3", "InstallTextureMap tex1 10000 10000", "flip"}));
}

TEST_F(Render, ScreenMapping) {
  struct Case {
    int zoom;
    int32_t p;
    int offset;
    int64_t want;
  };
  // The mapping is p * zoom / 2 plus the offset in pixels: 11 at zoom 3 is 16.5, plus 8 gives
  // 24.5. In the large case 536870912 * 4 is exactly 2^31, one more than a signed 32-bit value
  // holds, though the halved result fits.
  const std::vector<Case> cases = {
      {3, 11 << 16, 8, F(16.5) + (8 << 16)},       // fraction kept
      {1, 11 << 16, 0, F(5.5)},
      {1, -(3 << 16), 0, -F(1.5)},                // truncated toward zero
      {1, -1, 0, 0},
      {4, 8192 << 16, 8, int64_t(16384 + 8) << 16},  // would pass 32 bits in the product
      {4, INT32_MAX, 0, INT32_MAX},                // clamped
      {4, INT32_MIN, 0, INT32_MIN},
  };
  for (const auto& c : cases) {
    zoom = c.zoom;
    EXPECT_EQ(screen_coord(c.p, c.offset), c.want) << c.zoom << " " << c.p;
  }
}

TEST_F(Render, StillPointsStayAndEndsMeetTheOtherPicture) {
  numpoints = 3;
  // Point 0 is the same in both pictures, so its step is zero and it must not drift at any frame.
  pt[0][0] = {F(3), F(4)}, pt[1][0] = {F(3), F(4)};
  pt[0][1] = {F(1), F(1)}, pt[1][1] = {F(9), F(7)};
  pt[0][2] = {0, 0}, pt[1][2] = {F(2), F(2)};
  numtriangles = 1;
  tr[0] = {{0, 1, 2}};
  for (int f : {0, 1, 37, 99, 100}) {
    render_triangle(tr, pt[0], pt[1], 0, f, 100, 0, 0);
    Log got = fakevl::take();
    ASSERT_EQ(got.size(), 1u);
    // The trailing space makes the y word match whole, not as the beginning of a longer number.
    std::string want_start = "cmd 00020018 " + fx(F(3)) + " " + fx(F(4)) + " ";
    EXPECT_EQ(got[0].rfind(want_start, 0), 0u) << f;
  }
  render_triangle(tr, pt[0], pt[1], 0, 100, 100, 0, 0);
  std::string s = fakevl::take()[0];
  // At the last frame the corners are within (frames - 1) / 65536 pixel of p1.
  int32_t x1 = F(1) + (F(9) - F(1)) / 100 * 100;
  EXPECT_NE(s.find(" " + fx(x1) + " "), std::string::npos);
  EXPECT_LE(F(9) - x1, 99);
}

}  // namespace
