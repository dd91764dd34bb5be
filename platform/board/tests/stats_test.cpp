// The board's per-frame counters (PLAT_BOARD_STATS): a scene of known counts,
// counted alike on any number of threads, and the same pixels as without them.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fixture.h"

using namespace boardtest;

namespace {

struct SceneRun {
  std::vector<uint16_t> shown;
  plat::board::Stats stats;
};

// On a 32x32 display surface with Z: a fill of the colour buffer and one of
// Z, a rectangle of 8x4 at depth 10 and another of 8x4 at depth 20 half
// behind it (two triangles each), a horizontal AA line through 10 pixel
// centres, a copy of 4x2 pixels, and one swap.
SceneRun run_scene(int threads, bool simd, const std::string& stats_file) {
  if (stats_file.empty())
    unsetenv("PLAT_BOARD_STATS");
  else
    setenv("PLAT_BOARD_STATS", stats_file.c_str(), 1);
  plat::reload_options();
  plat::board::Settings s;
  s.threads = threads;
  s.simd = simd;
  plat::testkit::fresh_headless_board(s);
  plat::board::reset_stats();
  V_Handle board = nullptr;
  SceneRun out;
  EXPECT_EQ(VL_OpenVerite(fake_window(), &board), VL_SUCCESS);
  V_CmdBuffer cur = V_CreateCmdBuffer(board, 0, 0);
  VL_Surface d = nullptr;
  EXPECT_EQ(VL_CreateSurface(board, &d, 3, 3, 4, 32, 32), VL_SUCCESS);
  VL_InstallDstBuffer(&cur, d);
  VL_InstallZBuffer(&cur, d);
  VL_SetSrcFunc(&cur, 0);
  VL_SetZBufMode(&cur, VL_Z_LEQUAL);
  VL_SetZBufWrMode(&cur, 1);
  VL_FillBuffer(&cur, d, 1, 0, 0, 32, 32, 0x0841);
  VL_FillBuffer(&cur, d, 2, 0, 0, 32, 32, 0xFFFF);
  auto rect = [&](double x0, double y0, double x1, double y1, uint32_t z, uint32_t colour) {
    uint32_t v[4][4] = {{colour, fx(x0), fx(y0), z}, {colour, fx(x1), fx(y0), z},
                        {colour, fx(x1), fx(y1), z}, {colour, fx(x0), fx(y1), z}};
    VL_Triangle(&cur, 18, v[0], v[1], v[2]);
    VL_Triangle(&cur, 18, v[0], v[2], v[3]);
  };
  rect(2, 2, 10, 6, fx(10), 0xFF0000);
  rect(6, 2, 14, 6, fx(20), 0x00FF00);
  uint32_t line[2][4] = {{0x0000FF, fx(2), fx(10.5), 0}, {0xFFFFFF, fx(12), fx(10.5), 0}};
  VL_AALine(&cur, 18, line[0], line[1]);
  VL_CopyBuffer(&cur, d, 1, 12, 20, 20, 4, 2, 2, 2);
  VL_SwapDisplaySurface(&cur, d);
  EXPECT_EQ(V_IssueCmdBuffer(board, cur), V_SUCCESS);
  EXPECT_TRUE(plat::board::read_buffer(d, 0, out.shown));
  out.stats = plat::board::stats();
  unsetenv("PLAT_BOARD_STATS");
  plat::reload_options();
  plat::board::reset_for_tests();
  return out;
}

uint64_t kernel_pixels(const plat::board::Stats& s) {
  uint64_t n = 0;
  for (const auto& [name, v] : s.totals)
    if (name.rfind("pixels.", 0) == 0) n += v;
  return n;
}

TEST(BoardStats, AKnownSceneIsCountedAlikeOnAnyThreadsAndKeepsEveryPixel) {
  const std::string file = ::testing::TempDir() + "board_stats.txt";
  const SceneRun plain = run_scene(1, true, "");
  EXPECT_EQ(plain.stats.frames, 0);   // off: nothing counted
  EXPECT_EQ(plain.stats.get("triangles"), 0u);
  struct Case {
    int threads;
    bool simd;
    const char* kernel;   // the row kernel every triangle pixel goes to
  };
  const Case cases[] = {{1, false, "pixels.scalar.gouraud.opaque.z"},
                        {4, false, "pixels.scalar.gouraud.opaque.z"},
                        {1, true, nullptr},
                        {4, true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, simd " << c.simd);
    const SceneRun r = run_scene(c.threads, c.simd, file);
    EXPECT_EQ(r.shown, plain.shown);
    const plat::board::Stats& s = r.stats;
    EXPECT_EQ(s.frames, 1);
    EXPECT_EQ(s.get("fills"), 1u);
    EXPECT_EQ(s.get("fill_pixels"), 1024u);
    EXPECT_EQ(s.get("zfills"), 1u);
    EXPECT_EQ(s.get("zfill_pixels"), 1024u);
    EXPECT_EQ(s.get("triangles"), 4u);
    EXPECT_EQ(s.get("triangle_pixels"), 64u);
    EXPECT_EQ(kernel_pixels(s), 64u);
    if (c.kernel) {
      EXPECT_EQ(s.get(c.kernel), 64u);
    }
    EXPECT_EQ(s.get("zpass_pixels"), 48u);   // the second rectangle's left half is behind the first
    EXPECT_EQ(s.get("aa_lines"), 1u);
    EXPECT_EQ(s.get("aa_edges"), 0u);
    EXPECT_EQ(s.get("aa_columns"), 10u);
    EXPECT_EQ(s.get("aa_pixels"), 10u);   // through the pixel centres: one pixel a column
    EXPECT_EQ(s.get("aa_on_caller"), 0u);   // (it reads no buffer: queued like the triangles)
    EXPECT_EQ(s.get("copy_pixels"), 8u);
    EXPECT_EQ(s.get("presents"), 1u);
    EXPECT_EQ(s.get("present_pixels"), 1024u);
  }
  // The file the run control names: averages per frame and totals.
  ASSERT_TRUE(plat::board::write_stats(file));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\nframes 1\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\ntriangle_pixels 64.0 64\n"), std::string::npos) << text.str();
  std::remove(file.c_str());
}

}  // namespace
