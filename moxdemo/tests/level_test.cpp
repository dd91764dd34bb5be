// The level: its file, the bob rule, the texture uploads and the three
// drawing passes (recorded GL state, not pixels).
#include "fake_gl.h"
#include "level.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <memory>

using namespace moxtest;

namespace {

// The contents of one cell before they are turned into bytes.
struct CellSpec {
  std::vector<LevelVertex> vertices;
  std::vector<Face> faces;
};

// A level file: every cell empty except those `fill` gives, in file order
// (column outer, row inner).
template <class Fill>
Bytes level_bytes(Fill&& fill) {
  // The counts are taken from the vectors, so a file built here has headers that match its data.
  // The callback receives the row first, although the column is the outer loop.
  Bytes b;
  for (int c = 0; c < 10; ++c)
    for (int r = 0; r < 10; ++r) {
      CellSpec s = fill(r, c);
      b.i32(static_cast<int32_t>(s.vertices.size())).i32(static_cast<int32_t>(s.faces.size()));
      for (auto& v : s.vertices) b.f32(v.x).f32(v.y).f32(v.z).f32(v.w);
      for (auto& f : s.faces) b.face(f);
    }
  return b;
}

CellSpec tagged(int r, int c) {
  // Cell (r, c) holds r+1 vertices tagged with its place and one face.
  CellSpec s;
  // The vertex count depends on the row and the coordinates on both indices, so a cell loaded into
  // the wrong place can be recognised.
  for (int i = 0; i <= r; ++i) s.vertices.push_back({float(r), float(c), float(i), 0});
  // Index 0 is the only one valid in every row, as row 0 has a single vertex.
  s.faces.push_back(make_face(0, 0, 0, c % 3, r % 2));
  return s;
}

}  // namespace

class LevelFile : public ScratchDir {
 protected:
  std::unique_ptr<Level> level = std::make_unique<Level>();
};

TEST_F(LevelFile, CellsComeColumnByColumnIntoTheCorner) {
  write_bytes("e1m1.m3d", level_bytes(tagged));
  auto r = reports_of([&] { level->load("e1m1.m3d"); });
  EXPECT_TRUE(r.empty());
  // Reading rows and columns the wrong way round would fail here: cell (2, 5) must have 3 vertices
  // with x = 2 and y = 5.
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 10; ++col) {
      const GridCell& g = level->cell(row, col);
      ASSERT_EQ(g.vertex_count(), row + 1);
      EXPECT_EQ(g.vertices[0].x, row);
      EXPECT_EQ(g.vertices[0].y, col);
      ASSERT_EQ(g.face_count(), 1);
      EXPECT_EQ(g.faces[0].texture_index, col % 3);
    }
  // The file covers rows and columns 0 to 9, so cells beyond them stay empty.
  EXPECT_EQ(level->cell(10, 0).vertex_count(), 0);
  EXPECT_EQ(level->cell(99, 99).face_count(), 0);
}

TEST_F(LevelFile, SaveWritesTheSameBytes) {
  Bytes b = level_bytes(tagged);
  write_bytes("e1m1.m3d", b);
  level->load("e1m1.m3d");
  EXPECT_TRUE(level->save("copy.m3d"));
  // Comparing whole files checks the cell order, the counts and the record layout together.
  EXPECT_EQ(read_bytes("copy.m3d"), b.v);
}

// A case spoils the file in one of two ways. Bytes written to the first argument replace the whole
// record and end the file there; if it stays empty, the changed cell is written normally and the
// rest of the file follows.
struct BadLevelCase {
  const char* name;
  // The record of cell (row 0, column 1), the 11th in the file, is spoiled.
  void (*spoil)(Bytes& rest_of_file_start, CellSpec& cell);
  std::vector<std::string> reports;
  int loaded_cells;  // cells filled before the load stopped
};
void PrintTo(const BadLevelCase& c, std::ostream* os) { *os << c.name; }

class BadLevelFiles : public ScratchDir, public ::testing::WithParamInterface<BadLevelCase> {};

TEST_P(BadLevelFiles, StopAtTheBadCellWithOneReport) {
  const BadLevelCase& c = GetParam();
  Bytes b;
  int index = 0;
  for (int col = 0; col < 10; ++col)
    for (int row = 0; row < 10; ++row, ++index) {
      CellSpec s = tagged(row, col);
      // Ten rows make a column, so index 10 is row 0 of column 1, with ten good cells before it.
      if (index == 10) {
        Bytes head;
        c.spoil(head, s);
        if (!head.v.empty()) {
          b.raw(head.v);
          // Leaves both loops at once, so nothing follows the replaced record.
          goto written;
        }
      }
      b.i32(static_cast<int32_t>(s.vertices.size())).i32(static_cast<int32_t>(s.faces.size()));
      for (auto& v : s.vertices) b.f32(v.x).f32(v.y).f32(v.z).f32(v.w);
      for (auto& f : s.faces) b.face(f);
    }
written:
  write_bytes("e1m1.m3d", b);
  auto level = std::make_unique<Level>();
  auto r = reports_of([&] { level->load("e1m1.m3d"); });
  EXPECT_EQ(r, c.reports);
  int filled = 0;
  for (int col = 0; col < 10; ++col)
    for (int row = 0; row < 10; ++row) {
      const GridCell& g = level->cell(row, col);
      // Each good cell has at least one vertex, so a non-zero count marks a cell that was loaded.
      if (g.vertex_count() > 0) ++filled;
      for (const Face& f : g.faces) EXPECT_TRUE(face_indices_valid(f, g.vertex_count()));
    }
  EXPECT_EQ(filled, c.loaded_cells);
}

// The first four cases stop with the ten cells of column 0 loaded. A count of 1 << 30 faces needs
// about 73 billion bytes. In the fourth case the counts call for 16 + 2 * 68 = 152 bytes but 84
// follow, so the cell is refused as a whole and its one complete vertex is not kept. The last case
// has only bad faces, which does not stop the load: all 100 cells arrive.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadLevelFiles,
    ::testing::Values(
        BadLevelCase{"negative_vertex_count",
                     [](Bytes& h, CellSpec&) { h.i32(-1).i32(0); }, {"Bad vertex or face count"}, 10},
        BadLevelCase{"huge_face_count",
                     [](Bytes& h, CellSpec&) { h.i32(1).i32(1 << 30); }, {"Bad vertex or face count"}, 10},
        BadLevelCase{"file_ends_inside_a_count", [](Bytes& h, CellSpec&) { h.u16(1); },
                     {"Error on file read"}, 10},
        BadLevelCase{"file_ends_inside_the_faces",
                     [](Bytes& h, CellSpec&) { h.i32(1).i32(2).f32(0).f32(0).f32(0).f32(0).face(make_face(0, 0, 0)); },
                     {"Bad vertex or face count"}, 10},
        BadLevelCase{"bad_face_index_dropped",
                     [](Bytes&, CellSpec& s) {
                       // This cell has one vertex, so 7 and -3 are both out of range. Two faces
                       // are dropped from it, with a single report.
                       s.faces.push_back(make_face(0, 7, 0));
                       s.faces.push_back(make_face(0, 0, -3));
                     },
                     {"Face with a vertex index out of range dropped"}, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelFile, MissingFileLeavesEveryCellEmpty) {
  auto r = reports_of([&] { level->load("e1m1.m3d"); });
  EXPECT_EQ(r, std::vector<std::string>{"Couldn't open file"});
  EXPECT_EQ(level->cell(3, 3).vertex_count(), 0);
}

// --- bobbing ---------------------------------------------------------------

struct BobCase {
  // w is the speed and direction, z the starting height.
  float w, z;
  std::vector<float> heights;  // after each of the following frames
  float final_w;
};
void PrintTo(const BobCase& c, std::ostream* os) { *os << "w" << c.w << "_z" << c.z; }

class Bob : public ::testing::TestWithParam<BobCase> {};

TEST_P(Bob, Heights) {
  LevelVertex v{0, 0, GetParam().z, GetParam().w};
  for (float h : GetParam().heights) {
    // Changes the vertex in place, so each expected height builds on the frame before.
    bob_vertex(v);
    EXPECT_EQ(v.z, h);
  }
  EXPECT_EQ(v.w, GetParam().final_w);
}

// A frame moves a vertex by 2 * w. From 30 with w = 1 it reaches 32, and the following frame turns
// w to -1 and gives 30. The turn needs exactly 32 or -32 and a speed of exactly 1 or -1: a start
// at 31 steps over 32 to 33, and a speed of 0.5 passes through 32 unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rule, Bob,
    ::testing::Values(BobCase{1, 30, {32, 30, 28}, -1},           // 32 is shown once
                      BobCase{-1, -30, {-32, -30, -28}, 1},
                      BobCase{-1, 32, {30, 28}, -1},              // sinking from the top
                      BobCase{1, -32, {-30}, 1},
                      BobCase{0, 5, {5, 5, 5}, 0},                // at rest
                      BobCase{1, 31, {33, 35, 37}, 1},            // odd height never turns
                      BobCase{0.5f, 31, {32, 33, 34}, 0.5f}));   // other speeds never turn

TEST(LevelAnimate, OnlyTheDrawnBlockMoves) {
  auto level = std::make_unique<Level>();
  // Fills the block of rows and columns 3 to 5 plus a ring one cell wide around it, so a range
  // that is off by one moves a vertex in the ring.
  for (int r = 2; r <= 6; ++r)
    for (int c = 2; c <= 6; ++c) level->cell(r, c).vertices = {{0, 0, 0, 1}, {0, 0, 32, 1}};
  level->animate();
  for (int r = 2; r <= 6; ++r)
    for (int c = 2; c <= 6; ++c) {
      bool inside = r >= 3 && r <= 5 && c >= 3 && c <= 5;
      const auto& vs = level->cell(r, c).vertices;
      EXPECT_EQ(vs[0].z, inside ? 2 : 0) << r << "," << c;
      // A vertex already at 32 and still rising turns before it moves, so it goes to 30 and not to
      // 34.
      EXPECT_EQ(vs[1].z, inside ? 30 : 32) << r << "," << c;
    }
}

// --- drawing ---------------------------------------------------------------

class LevelDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorded state is global, so batches from an earlier test would spoil the counts.
    fakegl::reset();
    level->texture_count = 3;
    level->light_map_count = 2;
    // The names are set by hand, in separate ranges for textures and light maps, so a batch's
    // bound name tells which picture it used.
    for (int i = 0; i < 3; ++i) level->texture_ids[i] = 11 + i;
    for (int i = 0; i < 2; ++i) level->light_map_ids[i] = 21 + i;
  }
  std::unique_ptr<Level> level = std::make_unique<Level>();
};

TEST_F(LevelDraw, EmptyLevelIssuesFiftyFourEmptyBatchesInThreePasses) {
  level->draw();
  const auto& s = fakegl::state();
  // Nine cells times three textures, two light maps and one tint: 27 + 18 + 9 = 54. Batches are
  // issued even when a cell has no faces, which lets the tests below find a batch by its index.
  ASSERT_EQ(s.batches.size(), 54u);
  EXPECT_EQ(s.misuse, 0);
  for (size_t i = 0; i < s.batches.size(); ++i) {
    const auto& b = s.batches[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(b.mode, GLenum(GL_TRIANGLES));
    EXPECT_TRUE(b.vertices.empty());
    EXPECT_EQ(b.depth_func, GLenum(GL_LEQUAL));
    if (i < 27) {  // pass 1: decal textures, no blending
      EXPECT_FALSE(b.blend);
      EXPECT_TRUE(b.texture_2d);
      EXPECT_EQ(b.env_mode, GL_DECAL);
      // The texture changes fastest within a cell: batch 4 is the second cell's second texture,
      // 12.
      EXPECT_EQ(b.texture, 11u + i % 3);
    } else if (i < 45) {  // pass 2: light maps multiplied in
      EXPECT_TRUE(b.blend);
      EXPECT_TRUE(b.texture_2d);
      EXPECT_EQ(b.env_mode, GL_REPLACE);
      // These factors give source * destination + 0, so the light map scales the colour from pass
      // 1.
      EXPECT_EQ(b.blend_src, GLenum(GL_DST_COLOR));
      EXPECT_EQ(b.blend_dst, GLenum(GL_ZERO));
      EXPECT_EQ(b.texture, 21u + (i - 27) % 2);
    } else {  // pass 3: untextured translucent tint
      EXPECT_TRUE(b.blend);
      EXPECT_FALSE(b.texture_2d);
      EXPECT_EQ(b.blend_src, GLenum(GL_SRC_ALPHA));
      EXPECT_EQ(b.blend_dst, GLenum(GL_ONE_MINUS_SRC_ALPHA));
    }
  }
  // The drawing must switch off what it enabled, or later drawing would be blended or textured.
  EXPECT_FALSE(s.enabled_now(GL_BLEND));
  EXPECT_FALSE(s.enabled_now(GL_TEXTURE_2D));
}

TEST_F(LevelDraw, FacesGoToTheirTextureLightMapAndTint) {
  // Cell (row 4, column 3) is the second cell walked (column 3 first, rows 3 to 5).
  GridCell& g = level->cell(4, 3);
  g.vertices = {{1, 2, 32, 0}, {3, 4, -32, 0}, {5, 6, 0, 0}};
  // The first face uses texture 0 and light map 1, the second texture 2 and light map 0. The third
  // names texture 5 and light map 7, which do not exist here, so no batch may contain it.
  g.faces = {make_face(0, 1, 2, 0, 1), make_face(2, 1, 0, 2, 0), make_face(0, 1, 2, 5, 7)};
  // Outside the block: never drawn.
  level->cell(2, 3) = g;
  level->cell(3, 6) = g;
  level->draw();
  const auto& b = fakegl::state().batches;
  ASSERT_EQ(b.size(), 54u);
  size_t total = 0;
  for (const auto& x : b) total += x.vertices.size();
  // 15 vertices in all. The copies in cells (2, 3) and (3, 6) would raise the total if they were
  // drawn.
  EXPECT_EQ(total, 3u + 3 + 3 + 3 + 3);  // pass 1: two faces, pass 2: two, pass 3: one

  // Pass 1, second cell: texture 0 batch, then 1 (empty), then 2.
  const auto& t0 = b[1 * 3 + 0];
  ASSERT_EQ(t0.vertices.size(), 3u);
  EXPECT_EQ(t0.vertices[0].pos, (std::array<float, 3>{1, 2, 32}));
  EXPECT_EQ(t0.vertices[2].pos, (std::array<float, 3>{5, 6, 0}));
  // The second corner must carry its own coordinate pair, not the first corner's.
  EXPECT_FLOAT_EQ(t0.vertices[1].tex[0], 0.2f);
  EXPECT_FLOAT_EQ(t0.vertices[1].tex[1], 0.3f);
  EXPECT_TRUE(b[1 * 3 + 1].vertices.empty());
  ASSERT_EQ(b[1 * 3 + 2].vertices.size(), 3u);
  // This face lists its vertices as 2, 1, 0, so it starts with the third vertex.
  EXPECT_EQ(b[1 * 3 + 2].vertices[0].pos, (std::array<float, 3>{5, 6, 0}));

  // Pass 2, second cell: light map 0 has the second face, 1 the first.
  const auto& l0 = b[27 + 1 * 2 + 0];
  const auto& l1 = b[27 + 1 * 2 + 1];
  ASSERT_EQ(l0.vertices.size(), 3u);
  ASSERT_EQ(l1.vertices.size(), 3u);
  EXPECT_EQ(l1.vertices[0].pos, (std::array<float, 3>{1, 2, 32}));
  // These differ from the texture coordinates of the same corner, so using the wrong set would
  // show.
  EXPECT_FLOAT_EQ(l1.vertices[1].tex[0], 0.1f);
  EXPECT_FLOAT_EQ(l1.vertices[1].tex[1], 0.15f);

  // Pass 3, second cell: the texture-0 face tinted by height.
  const auto& tint = b[45 + 1];
  ASSERT_EQ(tint.vertices.size(), 3u);
  // Red follows 0.65 + z / 64: 1.15 at height 32, 0.65 at 0 and 0.15 at -32. The recorder stores
  // colours unclamped, so values above 1 and below 0 can be compared.
  EXPECT_FLOAT_EQ(tint.vertices[0].color[0], 1.15f);
  EXPECT_FLOAT_EQ(tint.vertices[0].color[1], 0.9f);
  EXPECT_FLOAT_EQ(tint.vertices[0].color[2], 0.4f);
  EXPECT_FLOAT_EQ(tint.vertices[0].color[3], 0.15f);
  EXPECT_FLOAT_EQ(tint.vertices[1].color[0], 0.15f);
  EXPECT_FLOAT_EQ(tint.vertices[1].color[1], -0.1f);
  EXPECT_FLOAT_EQ(tint.vertices[2].color[0], 0.65f);
}

// --- textures and light maps ----------------------------------------------

class LevelPictures : public ScratchDir {};

TEST_F(LevelPictures, UploadedOnceEachWithRepeatAndLinear) {
  fakegl::reset();
  Bytes t;
  // An 18-byte header for an uncompressed 2 x 1 picture with 24 bits per pixel, followed by its
  // two pixels in blue, green, red order.
  t.u8(0).u8(0).u8(2).u16(0).u16(0).u8(0).u16(0).u16(0).u16(2).u16(1).u8(24).u8(0);
  t.u8(10).u8(20).u8(30).u8(40).u8(50).u8(60);
  write_bytes("new1-2.tga", t);
  write_bytes("newwall.tga", t);
  // "star.tga" is missing.
  Bytes lm;
  for (int i = 0; i < 12288; ++i) lm.u8(200);
  write_bytes("amblit.raw", lm);
  write_bytes("circlit.raw", lm);

  auto level = std::make_unique<Level>();
  auto r = reports_of([&] {
    level->load_textures();
    level->load_light_maps();
  });
  EXPECT_EQ(r, std::vector<std::string>{"Couldn't open file"});
  const auto& s = fakegl::state();
  // Names are requested once per group, three for the textures and then two for the light maps.
  EXPECT_EQ(s.gen_calls, (std::vector<GLsizei>{3, 2}));
  EXPECT_EQ(level->texture_count, 3);
  EXPECT_EQ(level->light_map_count, 2);
  // The missing picture is still uploaded, so its slot keeps its place and the light maps begin at
  // index 3.
  ASSERT_EQ(s.uploads.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const auto& u = s.uploads[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(u.texture, i < 3 ? level->texture_ids[i] : level->light_map_ids[i - 3]);
    EXPECT_EQ(u.level, 0);
    EXPECT_EQ(u.internal, GL_RGB);
    EXPECT_EQ(u.format, GLenum(GL_RGB));
    EXPECT_EQ(u.type, GLenum(GL_UNSIGNED_BYTE));
    // With OpenGL's default alignment of 4, a row of 2 * 3 = 6 bytes would be taken as padded to
    // 8. Tightly packed rows need 1.
    EXPECT_EQ(u.unpack_alignment, 1);
    // The recorder copies the parameters during the upload, so these checks also require them to
    // be set before it.
    EXPECT_EQ(u.params.wrap_s, GL_REPEAT);
    EXPECT_EQ(u.params.wrap_t, GL_REPEAT);
    EXPECT_EQ(u.params.mag, GL_LINEAR);
    EXPECT_EQ(u.params.min, GL_LINEAR);
  }
  EXPECT_EQ(s.uploads[0].width, 2);
  EXPECT_EQ(s.uploads[0].height, 1);
  // The file's 10, 20, 30 arrives as 30, 20, 10: red and blue have been exchanged before the
  // upload.
  EXPECT_EQ(s.uploads[0].first_bytes, (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
  EXPECT_EQ(s.uploads[2].width, 0);  // the missing picture: no size, no pixels
  EXPECT_FALSE(s.uploads[2].has_pixels);
  EXPECT_EQ(s.uploads[3].width, 64);
  EXPECT_EQ(s.uploads[4].height, 64);
  EXPECT_TRUE(s.enabled_now(GL_TEXTURE_2D));
}
