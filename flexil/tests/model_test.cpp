// The document model: points, triangles, edges and the picture list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bmpfiles.h"
#include "fakes.h"
#include "flexil.h"

namespace {

struct Size {
  int w, h;
};

class Model : public ::testing::Test {
 protected:
  // zoom is set here because fake::reset() does not touch it and PaneGeometry leaves it at 3. The
  // pane positions expected in the other tests hold for 2, where a picture is shown at its own
  // size.
  void SetUp() override {
    fake::reset();
    reset_model();
    zoom = 2;
    dir = std::filesystem::temp_directory_path() / ("flexil_model_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    reset_model();
    std::filesystem::remove_all(dir);
  }
  // Pictures without pixels of the given sizes.
  void pictures(std::vector<Size> sizes) {
    numpics = static_cast<int>(sizes.size());
    for (int i = 0; i < numpics; ++i) {
      bmp[i].biWidth = static_cast<uint16_t>(sizes[i].w);
      bmp[i].biHeight = static_cast<uint16_t>(sizes[i].h);
      std::snprintf(bmp_file[i], PATH_SIZE, "pic%d", i);
    }
    // Corner points and pane rectangles are worked out from the sizes, so both calls have to
    // follow the loop.
    init_all_corner_points();
    set_picture_rectangles();
  }
  // The first list sets the number of points. The lists of the other pictures must be at least as
  // long, since they are read up to that number without a check.
  void points(std::vector<std::vector<v_xy>> per_pic) {
    numpoints = static_cast<int>(per_pic[0].size());
    for (size_t i = 0; i < per_pic.size(); ++i)
      for (int n = 0; n < numpoints; ++n) pt[i][n] = per_pic[i][n];
  }
  // Writing to tr directly does not touch the edge list, so it is rebuilt here before a test looks
  // at lines().
  void triangles(std::vector<triangle> t) {
    numtriangles = static_cast<int>(t.size());
    for (int i = 0; i < numtriangles; ++i) tr[i] = t[i];
    init_lines();
  }
  std::vector<std::vector<int>> tris() {
    std::vector<std::vector<int>> r;
    for (int i = 0; i < numtriangles; ++i) r.push_back({tr[i].v[0], tr[i].v[1], tr[i].v[2]});
    return r;
  }
  std::vector<std::vector<int>> lines() {
    std::vector<std::vector<int>> r;
    for (int i = 0; i < numlines; ++i) r.push_back({ln[i].v[0], ln[i].v[1]});
    return r;
  }
  std::string file(const std::string& name, int w, int h, uint32_t colour = 0x804020) {
    std::string p = (dir / name).string();
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(bmpfiles::write24(p, w, h, [=](int, int) { return colour; }));
    return p;
  }
  // Whole pixels in the 16-bit fraction format of pt: px(3, 0).x is 196608.
  static v_xy px(int x, int y) { return {x << 16, y << 16}; }
  std::filesystem::path dir;
};

TEST_F(Model, EdgesAreListedOncePerDistinctPair) {
  pictures({{10, 10}, {10, 10}});
  points({{px(0, 0), px(1, 0), px(0, 1), px(1, 1)}, {px(0, 0), px(1, 0), px(0, 1), px(1, 1)}});
  // The first triangle gives 0-1, 1-2 and 2-0. The second starts with 2-1, which is the edge 1-2
  // in the other direction and is not listed again, then adds 1-3 and 3-2.
  triangles({{{0, 1, 2}}, {{2, 1, 3}}});
  EXPECT_EQ(lines(), (std::vector<std::vector<int>>{{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}}));
}

TEST_F(Model, EdgeTableHoldsThreeEdgesPerTriangle) {
  // 1000 disjoint triangles have 3000 distinct edges, more than 1024.
  pictures({{10, 10}, {10, 10}});
  numpoints = 1000;
  numtriangles = 1000;
  // Joining t with t + 1 and t + 1 with t + 500 gives 1000 different edges each. Joining t with t
  // + 500 gives the same pair again 500 triangles later, so it adds 500. That makes 2500, well
  // above the number of points.
  for (int t = 0; t < 1000; ++t) tr[t] = {{t, (t + 1) % 1000, (t + 500) % 1000}};
  init_lines();
  EXPECT_GT(numlines, 1024);
  EXPECT_LE(numlines, MAX_LINES);
}

TEST_F(Model, TriangleSelectionAppendsRemovesAndToggles) {
  pictures({{10, 10}, {10, 10}});
  numpoints = 10;
  struct Step {
    int click;
    std::vector<int> slots;
    int triangles;
  };
  // A click fills the first free slot, so after slot 0 is emptied point 3 goes there and 2 stays
  // in slot 1. The third different point completes the triangle and empties the slots. An existing
  // triangle is recognised in any corner order: 9, 4, 7 removes the one made as 4, 7, 9.
  const std::vector<Step> steps = {
      {4, {4, -1, -1}, 0}, {7, {4, 7, -1}, 0}, {9, {-1, -1, -1}, 1},  // appends (4, 7, 9)
      {9, {9, -1, -1}, 1}, {4, {9, 4, -1}, 1}, {7, {-1, -1, -1}, 0},  // same three again: removed
      {1, {1, -1, -1}, 0}, {2, {1, 2, -1}, 0}, {1, {-1, 2, -1}, 0},   // a second click empties its slot
      {3, {3, 2, -1}, 0},  {2, {3, -1, -1}, 0},
  };
  for (const auto& s : steps) {
    hilite = s.click;
    toggle_selected_point();
    EXPECT_EQ((std::vector<int>{tripts[0], tripts[1], tripts[2]}), s.slots) << "click " << s.click;
    EXPECT_EQ(numtriangles, s.triangles) << "click " << s.click;
  }
  // The last step leaves point 3 selected. Without clearing it, the second of the following clicks
  // would already complete a triangle.
  tripts[0] = tripts[1] = tripts[2] = -1;
  hilite = 4, toggle_selected_point();
  hilite = 7, toggle_selected_point();
  hilite = 9, toggle_selected_point();
  EXPECT_EQ(tris(), (std::vector<std::vector<int>>{{4, 7, 9}}));
  EXPECT_EQ(lines(), (std::vector<std::vector<int>>{{4, 7}, {7, 9}, {9, 4}}));
}

TEST_F(Model, DeletingAPointRenumbersTrianglesAndSelection) {
  pictures({{100, 100}, {200, 200}});
  points({{px(0, 0), px(1, 1), px(2, 2), px(3, 3), px(4, 4)}, {px(10, 0), px(11, 1), px(12, 2), px(13, 3), px(14, 4)}});
  triangles({{{1, 2, 3}}, {{0, 4, 3}}});
  tripts[0] = 4, tripts[1] = 2, tripts[2] = -1;
  hilite = 2;
  // The last point, 4, takes the place of the deleted 2 in every picture. Triangle (1, 2, 3) used
  // the deleted point and goes; (0, 4, 3) is renumbered to (0, 2, 3). The selection follows the
  // same rule: its 4 becomes 2, and the 2 that stood for the deleted point becomes -1.
  ASSERT_TRUE(delete_point(2));
  EXPECT_EQ(numpoints, 4);
  EXPECT_EQ(pt[0][2].x, 4 << 16);
  EXPECT_EQ(pt[1][2].x, 14 << 16);
  EXPECT_EQ(tris(), (std::vector<std::vector<int>>{{0, 2, 3}}));
  EXPECT_EQ(lines(), (std::vector<std::vector<int>>{{0, 2}, {2, 3}, {3, 0}}));
  EXPECT_EQ(hilite, -1);
  // Point 2 was deleted and point 4 became point 2.
  EXPECT_EQ((std::vector<int>{tripts[0], tripts[1], tripts[2]}), (std::vector<int>{2, -1, -1}));
}

TEST_F(Model, DeletePointRefusesNumbersOutsideTheMesh) {
  pictures({{10, 10}, {10, 10}});
  for (int p : {-1, 0, 3}) {
    // The count is 0 for -1 and 0, so even point 0 is refused in an empty mesh, and 3 for 3, the
    // first number past the end.
    numpoints = p == 3 ? 3 : 0;
    EXPECT_FALSE(delete_point(p)) << p;
  }
  EXPECT_EQ(numpoints, 3);
}

TEST_F(Model, DeletingTheLastPointOfTriangleChains) {
  // A moved triangle is examined again from its first corner.
  pictures({{10, 10}, {10, 10}});
  numpoints = 4;
  triangles({{{0, 1, 2}}, {{1, 2, 3}}, {{0, 2, 3}}, {{3, 1, 0}}});
  // Point 3 will become 0. Triangle 0 goes and (3, 1, 0) moves into its place, which also has the
  // deleted corner and goes; then (0, 2, 3) does the same; then (1, 2, 3) arrives and stays as (1,
  // 2, 0). Renumbering 3 to 0 before looking for the deleted corner 0 would wrongly remove it too.
  ASSERT_TRUE(delete_point(0));
  EXPECT_EQ(tris(), (std::vector<std::vector<int>>{{1, 2, 0}}));
}

TEST_F(Model, CreatedPointKeepsItsRelativePositionInEveryPicture) {
  pictures({{200, 100}, {300, 150}, {200, 100}});
  rect = 0;
  // Pane 0 starts at (8, 8) and shows its picture at zoom/2 = 1.
  ASSERT_TRUE(create_point(8 + 100, 8 + 50));
  EXPECT_EQ(numpoints, 1);
  EXPECT_EQ(hilite, 0);
  EXPECT_EQ(pt[0][0].x, 100 << 16);
  EXPECT_EQ(pt[0][0].y, 50 << 16);
  EXPECT_EQ(pt[1][0].x, 150 << 16);
  EXPECT_EQ(pt[1][0].y, 75 << 16);
  EXPECT_EQ(pt[2][0].x, 100 << 16);
}

TEST_F(Model, PointsAndTrianglesStopOneBelowTheFileLimit) {
  pictures({{100, 100}, {100, 100}});
  rect = 0;
  // Two below the limit leaves room for exactly one more point: the first call succeeds and the
  // second is refused without changing the count.
  numpoints = MAX_POINTS - 2;
  EXPECT_TRUE(create_point(10, 10));
  EXPECT_EQ(numpoints, MAX_POINTS - 1);
  EXPECT_FALSE(create_point(10, 10));
  EXPECT_EQ(numpoints, MAX_POINTS - 1);

  numtriangles = MAX_TRIANGLES - 1;
  // Fills the table with (0, 0, 0) so that the selected 1, 2, 3 matches no triangle. A match would
  // be removed, and the refusal to append would go untested.
  for (auto& t : tr) t = {{0, 0, 0}};
  tripts[0] = 1, tripts[1] = 2, tripts[2] = 3;
  process_selected_triangle();
  EXPECT_EQ(numtriangles, MAX_TRIANGLES - 1);
}

TEST_F(Model, DragClampsToThePicture) {
  pictures({{320, 200}, {320, 200}});
  numpoints = 1;
  pt[0][0] = px(5, 5);
  pt[1][0] = px(0, 0);
  rect = 0;
  hilite = 0;
  struct Case {
    int wx, wy;
    v_xy want;
  };
  // Both axes are limited separately, and the far edge itself is allowed: 400 is cut to 320, not
  // 319, while y stays 10. In the last case -32768 - 8 = -32776 no longer fits 32 bits with 16
  // fraction bits, yet the result must be 0.
  const std::vector<Case> cases = {
      {8 + 400, 8 + 10, px(320, 10)},  // beyond the right edge
      {-3, -40, px(0, 0)},              // left of and above the client area
      {8 + 20, 8 + 500, px(20, 200)},
      {32767, -32768, px(320, 0)},
  };
  for (const auto& c : cases) {
    move_the_point(c.wx, c.wy);
    EXPECT_EQ(pt[0][0].x, c.want.x) << c.wx;
    EXPECT_EQ(pt[0][0].y, c.want.y) << c.wy;
  }
  EXPECT_EQ(pt[1][0].x, 0);  // other pictures keep their position
}

TEST_F(Model, NearestPointFirstOfEqualsAndNoneWithoutPoints) {
  pictures({{100, 100}, {100, 100}});
  EXPECT_EQ(find_nearest_point(0, 0, 0), -1);
  points({{px(10, 10), px(20, 20), px(0, 0), px(20, 0)}, {px(0, 0), px(0, 0), px(0, 0), px(0, 0)}});
  // (15, 15) is equally far from (10, 10) and (20, 20), 50 in squared distance, so the lower
  // number wins.
  EXPECT_EQ(find_nearest_point(0, 15 << 16, 15 << 16), 0);
  EXPECT_EQ(find_nearest_point(0, 19 << 16, 18 << 16), 1);
  EXPECT_EQ(find_nearest_point(0, 99 << 16, 0), 3);
  // The first argument is a pane, and disp says which picture it shows. In picture 1 the points
  // coincide and the first wins; in picture 0 the nearest to (99, 99) would have been point 1.
  disp[1] = 1;
  EXPECT_EQ(find_nearest_point(1, 99 << 16, 99 << 16), 0);
}

TEST_F(Model, PaneGeometry) {
  pictures({{320, 200}, {320, 200}});
  zoom = 2;
  set_picture_rectangles();
  // Zoom counts in halves, so 2 shows 320 pixels as 320. The panes have a margin of 8 and a gap of
  // 8: 8 to 328, then 336 to 656. The right and bottom edges belong to the pane, so 328 is inside
  // and 329 is not.
  EXPECT_EQ(rcPic[0].left, 8);
  EXPECT_EQ(rcPic[0].right, 328);
  EXPECT_EQ(rcPic[1].left, 336);
  EXPECT_EQ(rcPic[1].right, 656);
  EXPECT_EQ(rcPic[1].bottom, 208);
  EXPECT_TRUE(in_rectangle(rcPic[0], 328, 208));
  EXPECT_FALSE(in_rectangle(rcPic[0], 329, 100));
  zoom = 3;
  // A new zoom takes effect on the rectangles after this call.
  set_picture_rectangles();
  v_xy p = window_to_picture(0, 8 + 16, 8 + 3);  // (16 * 2 / 3) = 10, (3 * 2 / 3) = 2
  EXPECT_EQ(p.x, 10 << 16);
  EXPECT_EQ(p.y, 2 << 16);
  int wx, wy;
  // 11 * 3 / 2 = 16.5 is cut to 16, while window pixel 16 converts to picture pixel 10 above. The
  // two conversions both round down, so going there and back can lose a pixel.
  picture_to_window(0, px(11, 0), &wx, &wy);
  EXPECT_EQ(wx, 8 + 16);
  EXPECT_EQ(wy, 8);
}

TEST_F(Model, ReplacingAPictureRescalesItsPoints) {
  std::string a = file("a.bmp", 200, 100), b = file("b.bmp", 400, 100);
  load_one_bmp(a.c_str(), &bmp[0]);
  load_one_bmp(nullptr, &bmp[1]);
  numpics = 2;
  points({{px(50, 40), px(200, 100)}, {px(1, 1), px(2, 2)}});
  // The width doubles from 200 to 400 and the height stays, so 50 becomes 100 and y keeps its 40.
  // Points of picture 1 must not move.
  replace_bmp_file(b.c_str());
  EXPECT_EQ(bmp[0].biWidth, 400);
  EXPECT_EQ(pt[0][0].x, 100 << 16);
  EXPECT_EQ(pt[0][0].y, 40 << 16);
  EXPECT_EQ(pt[0][1].x, 400 << 16);
  EXPECT_EQ(pt[1][0].x, 1 << 16);
  EXPECT_STREQ(bmp_file[0], b.c_str());
  EXPECT_FALSE(fake::only("modify 0").empty());
  EXPECT_FALSE(fake::only("zoom").empty());
}

TEST_F(Model, AddingAPictureCopiesPane0sPoints) {
  std::string c = file("c.bmp", 100, 50);
  pictures({{200, 100}, {300, 300}});
  points({{px(100, 50), px(30, 20)}, {px(0, 0), px(0, 0)}});
  new_bmp_file(c.c_str());
  EXPECT_EQ(numpics, 3);
  EXPECT_EQ(disp[0], 2);
  EXPECT_EQ(pt[2][0].x, 50 << 16);
  EXPECT_EQ(pt[2][0].y, 25 << 16);
  // The division comes first and drops its remainder: 1966080 / 200 = 9830, times 100 is 983000,
  // where the exact half would be 983040. The expected value repeats that order to match to the
  // last bit.
  EXPECT_EQ(pt[2][1].x, (30 << 16) / 200 * 100);
  EXPECT_EQ(fake::only("append"), (std::vector<std::string>{"append 2"}));
  EXPECT_TRUE(fake::locked[2]);
}

TEST_F(Model, DeletingPane0sPictureMovesTheLastIntoItsSlot) {
  pictures({{10, 10}, {20, 20}, {30, 30}, {40, 40}});  // P Q R S
  std::strcpy(bmp_file[0], "P"), std::strcpy(bmp_file[1], "Q");
  std::strcpy(bmp_file[2], "R"), std::strcpy(bmp_file[3], "S");
  numpoints = 1;
  for (int i = 0; i < 4; ++i) pt[i][0] = px(i, i);
  disp[0] = 1;
  disp[1] = 3;
  // Pane 1 shows picture 3, so its lock is set by hand. When that picture moves to slot 1, the
  // lock must move along with its name, size, points and corners, and disp[1] must follow it.
  fake::locked[3] = true;
  delete_bmp_file();
  EXPECT_EQ(numpics, 3);
  EXPECT_STREQ(bmp_file[0], "P");
  EXPECT_STREQ(bmp_file[1], "S");
  EXPECT_STREQ(bmp_file[2], "R");
  EXPECT_EQ(bmp[1].biWidth, 40);
  EXPECT_EQ(pt[1][0].x, 3 << 16);
  EXPECT_EQ(c_pt[1][2].x, 40 << 16);
  EXPECT_EQ(disp[0], 0);
  EXPECT_EQ(disp[1], 1);
  EXPECT_TRUE(fake::locked[1]);
  EXPECT_FALSE(fake::locked[3]);
  EXPECT_EQ(fake::only("remove"), (std::vector<std::string>{"remove 3"}));
  EXPECT_EQ(fake::only("modify"), (std::vector<std::string>{"modify 1"}));
  // Pane 1 keeps its texture: only pane 0 is rebuilt.
  EXPECT_EQ(fake::only("create"), (std::vector<std::string>{"create 0 pic 0"}));
}

TEST_F(Model, DeletingThePictureBothPanesShow) {
  pictures({{10, 10}, {20, 20}, {30, 30}});
  disp[0] = 2;
  disp[1] = 2;
  // The deleted picture is the last one, so nothing moves into its slot. Both panes lose what they
  // showed, fall back to picture 0 and need a new texture, unlike the case before, where pane 1
  // kept its picture.
  delete_bmp_file();
  EXPECT_EQ(numpics, 2);
  EXPECT_EQ(disp[0], 0);
  EXPECT_EQ(disp[1], 0);
  EXPECT_EQ(fake::only("create"), (std::vector<std::string>{"create 0 pic 0", "create 1 pic 0"}));
}

TEST_F(Model, PicturesLoadAsFormat4AndBadFilesAsEmpty) {
  std::string p24 = file("p24.bmp", 5, 3, 0xFF0000);
  std::string p8 = (dir / "p8.bmp").string();
  ASSERT_TRUE(bmpfiles::write8(p8, 6, 2, [](int i) { return i == 1 ? 0x00FF00u : 0u; }, [](int, int) { return 1; }));
  std::string p4 = (dir / "p4.bmp").string();
  ASSERT_TRUE(bmpfiles::write4(p4, 5, 3, [](int i) { return i == 2 ? 0x0000FFu : (i == 3 ? 0xFFFFFFu : 0u); },
                               [](int x, int) { return x < 2 ? 2 : 3; }));
  std::string junk = (dir / "junk.bmp").string();
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);

  // Not one of the model's own slots, so reset_model will not release its pixels and the test
  // frees them after each successful load.
  bmp_info b;
  load_one_bmp(p24.c_str(), &b);
  ASSERT_NE(b.addr, nullptr);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(b.addr)[0], 0xF800);
  std::free(b.addr);

  load_one_bmp(p8.c_str(), &b);
  ASSERT_NE(b.addr, nullptr);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(b.addr)[0], 0x07E0);
  std::free(b.addr);

  // Palette indices become 5:6:5 pixels, rows of 2 bytes per pixel.
  load_one_bmp(p4.c_str(), &b);
  ASSERT_NE(b.addr, nullptr);
  // Five pixels of two bytes take 10 bytes, rounded up to a multiple of four: 12. Three such rows
  // make the size 36.
  EXPECT_EQ(b.linebytes, 12);
  EXPECT_EQ(b.size, 36u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(b.addr) + y * 12)[x], x < 2 ? 0x001F : 0xFFFF);
  std::free(b.addr);

  for (const char* name : {junk.c_str(), "/no/such/file.bmp", ""}) {
    load_one_bmp(name, &b);
    EXPECT_EQ(b.addr, nullptr) << name;
    EXPECT_EQ(b.biWidth, 256);
    EXPECT_EQ(b.biHeight, 256);
  }
}

TEST_F(Model, FreeingAPictureUnlocksItFirst) {
  std::string a = file("a.bmp", 4, 4);
  load_one_bmp(a.c_str(), &bmp[0]);
  numpics = 1;
  lock_picture(0);
  // Locking has recorded a call of its own. Clearing it leaves just what freeing the picture does,
  // which must be an unlock while the pixels still exist.
  fake::calls.clear();
  free_picture(0);
  EXPECT_EQ(fake::calls, (std::vector<std::string>{"unlock 0"}));
  EXPECT_EQ(bmp[0].addr, nullptr);
}

TEST(Message, FormattingIsBoundedAndEndsWithALineBreak) {
  // msg_format takes a va_list, so a variadic lambda is needed to build one from plain arguments.
  auto fmt = [](size_t size, const char* f, ...) {
    std::vector<char> buf(size);
    va_list ap;
    va_start(ap, f);
    msg_format(buf.data(), size, f, ap);
    va_end(ap);
    return std::string(buf.data());
  };
  EXPECT_EQ(fmt(256, "Could not open %s for reading", "a.msh"), "Could not open a.msh for reading\r\n");
  std::string longname(2000, 'x');
  std::string m = fmt(256, "%s:%d: %s", longname.c_str(), 7, "Wrong section");
  // A 256 byte buffer holds 255 characters and the closing zero. The long name pushes the rest of
  // the text out, but room for CR LF is kept at 253 and 254, so a cut message still ends its line.
  EXPECT_EQ(m.size(), 255u);
  EXPECT_EQ(m.substr(253), "\r\n");
}

}  // namespace

namespace {

TEST(CommandLine, OptionsAndTheMeshFile) {
  struct Case {
    std::vector<const char*> args;
    int mode, zoom;
    const char* file;
    int usage_messages;
  };
  // The zoom is held between 1 and 4: 9 and the very long number give 4, while a missing number, 0
  // and -3 give 1. Digits are read up to the first other character, so "3x" is 3. The last mode
  // option wins, the first file name wins, and letter case matters, so "-M" is unknown. An unknown
  // option, a lone "-" included, costs one usage message and parsing goes on.
  const std::vector<Case> cases = {
      {{"-z9", "-t", "a.msh"}, MODE_EDIT_TRIANGLES, 4, "a.msh", 0},
      {{"a.msh", "-w"}, MODE_EDIT, 2, "a.msh", 0},
      {{"-x"}, MODE_EDIT, 2, nullptr, 1},
      {{"-M", "-m"}, MODE_MORPH, 2, nullptr, 1},
      {{"-w", "-f", "-r"}, MODE_RANDOM_FILM, 2, nullptr, 0},
      {{"-e", "b.msh", "c.msh"}, MODE_EDIT, 2, "b.msh", 0},
      {{"-z"}, MODE_EDIT, 1, nullptr, 0},
      {{"-z0"}, MODE_EDIT, 1, nullptr, 0},
      {{"-z-3"}, MODE_EDIT, 1, nullptr, 0},
      {{"-z3x"}, MODE_EDIT, 3, nullptr, 0},
      {{"-z99999999999999999999999"}, MODE_EDIT, 4, nullptr, 0},
      {{"-", "-q"}, MODE_EDIT, 2, nullptr, 2},
  };
  for (const auto& c : cases) {
    fake::reset();
    // The first entry stands for the program name and is not parsed. No null pointer follows the
    // last entry, so the parser has to stop by the count.
    std::vector<char*> argv = {const_cast<char*>("flexil")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    int m = MODE_EDIT, z = 2;
    const char* f = parse_command_line(static_cast<int>(argv.size()), argv.data(), &m, &z);
    std::string what = c.args[0];
    EXPECT_EQ(m, c.mode) << what;
    EXPECT_EQ(z, c.zoom) << what;
    EXPECT_STREQ(f, c.file) << what;
    ASSERT_EQ(static_cast<int>(fake::messages.size()), c.usage_messages) << what;
    for (auto& msg : fake::messages)
      EXPECT_EQ(msg, "usage: flexil [-m] [-w] [-f] [-r] [-e] [-t] [-zN] file.msh\r\n");
  }
}

}  // namespace
