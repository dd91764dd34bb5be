/*
 * Checks level and TGA parsing, collision, camera movement, key mapping and the release of loaded
 * data without opening a window. Small builders assemble file images in memory, with counts and
 * sizes that can disagree with the data that follows, and the parsers' results and reports are
 * compared with tables. The camera and collision tests work on global state such as current_arena,
 * camera_offset and held_keys, so they reset or restore what they depend on.
 */
#include "arena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Appends the lowest byte first: 0x11223344 becomes 44 33 22 11.
void put_u32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put_f32(std::vector<uint8_t>& v, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  put_u32(v, u);
}

// Builds one 100-byte polygon: 4 bytes of flags, filler and texture number, 48 of corner floats,
// 16 of colour bytes and 32 of texture coordinates. Every value follows from its index, so a field
// read from the wrong place shows up as a wrong number.
std::vector<uint8_t> record(uint8_t flags, uint16_t tex, float base) {
  std::vector<uint8_t> r;
  r.push_back(flags);
  r.push_back(0xEE);
  r.push_back(static_cast<uint8_t>(tex));
  r.push_back(static_cast<uint8_t>(tex >> 8));
  for (int c = 0; c < 12; ++c) put_f32(r, base + c);
  for (int c = 0; c < 16; ++c) r.push_back(static_cast<uint8_t>(c * 10));
  for (int c = 0; c < 8; ++c) put_f32(r, c * 0.25f);
  return r;
}

// The 12-byte header states count, while records says how many polygons really follow, so the two
// can be made to disagree. Odd-numbered records carry flag 0x10, and record i has corner values
// starting at i * 100.
std::vector<uint8_t> level(uint32_t count, int records) {
  std::vector<uint8_t> v;
  put_u32(v, count);
  put_u32(v, 0xDEADBEEF);
  put_u32(v, 7);
  for (int i = 0; i < records; ++i) {
    auto r = record(i % 2 ? 0x10 : 0x00, static_cast<uint16_t>(i), static_cast<float>(i * 100));
    v.insert(v.end(), r.begin(), r.end());
  }
  return v;
}

// Builds an uncompressed 24-bit image. pixels_written is independent of w * h, which allows
// cut-off files, and id_length is only stored in the header: no ID bytes are added.
std::vector<uint8_t> tga(int w, int h, int pixels_written, uint8_t id_length = 0) {
  std::vector<uint8_t> v(18, 0);
  v[0] = id_length;
  v[2] = 2;
  v[12] = static_cast<uint8_t>(w);
  v[13] = static_cast<uint8_t>(w >> 8);
  v[14] = static_cast<uint8_t>(h);
  v[15] = static_cast<uint8_t>(h >> 8);
  v[16] = 24;
  for (int i = 0; i < pixels_written; ++i) {
    v.push_back(static_cast<uint8_t>(i));        // blue
    v.push_back(100);                            // green
    v.push_back(static_cast<uint8_t>(200 + i));  // red
  }
  return v;
}

}  // namespace

TEST(LevelFile, Table) {
  struct Case { const char* name; std::vector<uint8_t> bytes; size_t polygons; bool report; };
  // A count of 42949673 times 100 bytes is 4294967300, which wraps to 4 in 32 bits, so a size
  // check done in 32 bits would accept it. The partial case has 12 + 199 bytes, enough for one
  // whole record. Trailing bytes beyond the stated count are not reported.
  const Case cases[] = {
      {"whole", level(3, 3), 3, false},
      {"empty level", level(0, 0), 0, false},
      {"short: count trusted no further than the file", level(5, 2), 2, true},
      {"huge count", level(0xFFFFFFFFu, 1), 1, true},
      {"count overflowing 32-bit size", level(42949673u, 1), 1, true},
      {"header only partly there", std::vector<uint8_t>{1, 0, 0, 0, 0}, 0, true},
      {"partial last record dropped", [] { auto v = level(2, 2); v.resize(v.size() - 1); return v; }(), 1, true},
      {"extra bytes after the records", [] { auto v = level(1, 2); return v; }(), 1, false},
  };
  for (const Case& c : cases) {
    std::string report;
    auto polys = parse_level(c.bytes, report);
    EXPECT_EQ(polys.size(), c.polygons) << c.name;
    EXPECT_EQ(!report.empty(), c.report) << c.name << ": " << report;
  }
}

// Expected values come from the builder's indices. Corner 3, axis 2 is float 11; corner 1, axis 1
// of the second record is 100 + 4; the last colour byte is 15 * 10; the last texture coordinate is
// 7 * 0.25.
TEST(LevelFile, RecordFields) {
  std::string report;
  auto polys = parse_level(level(2, 2), report);
  ASSERT_EQ(polys.size(), 2u);
  const LevelPolygon& q = polys[0];
  EXPECT_EQ(q.flags & 0x10, 0);
  EXPECT_EQ(polys[1].flags & 0x10, 0x10);
  EXPECT_EQ(polys[1].texture, 1);
  EXPECT_FLOAT_EQ(q.corner[0][0], 0.f);
  EXPECT_FLOAT_EQ(q.corner[3][2], 11.f);
  EXPECT_FLOAT_EQ(polys[1].corner[1][1], 104.f);
  EXPECT_EQ(q.colour[0][0], 0);
  EXPECT_EQ(q.colour[3][3], 150);
  EXPECT_FLOAT_EQ(q.texcoord[3][1], 1.75f);
}

TEST(TgaFile, Table) {
  struct Case { const char* name; std::vector<uint8_t> bytes; bool ok; int w, h; };
  // A refused file must leave the texture at 0 x 0 with no pixels, so the expected sizes are zero
  // there. The 4 x 4 case is one pixel short of 16.
  const Case cases[] = {
      {"2 x 2", tga(2, 2, 4), true, 2, 2},
      {"short pixels refused", tga(4, 4, 15), false, 0, 0},
      {"huge size refused before allocating", tga(65535, 65535, 3), false, 0, 0},
      {"header cut", std::vector<uint8_t>(10, 0), false, 0, 0},
      {"0 x 0", tga(0, 0, 0), true, 0, 0},
  };
  for (const Case& c : cases) {
    ArenaTexture t;
    std::string report;
    EXPECT_EQ(parse_tga(c.bytes, t, report), c.ok) << c.name;
    EXPECT_EQ(report.empty(), c.ok) << c.name;
    EXPECT_EQ(t.width, c.w) << c.name;
    EXPECT_EQ(t.height, c.h) << c.name;
    EXPECT_EQ(t.pixels.size(), static_cast<size_t>(c.w * c.h * 4)) << c.name;
  }
  ArenaTexture t;
  std::string report;
  ASSERT_TRUE(parse_tga(tga(2, 1, 2), t, report));
  // Blue-green-red becomes red-green-blue, widened with alpha 255.
  const uint8_t want[8] = {200, 100, 0, 255, 201, 100, 1, 255};
  EXPECT_EQ(std::memcmp(t.pixels.data(), want, 8), 0);
  // An ID field is not skipped: the pixels start right after the header.
  auto with_id = tga(1, 1, 1, 3);
  ASSERT_TRUE(parse_tga(with_id, t, report));
  EXPECT_EQ(t.pixels[0], 200);
}

TEST(Collision, FreeAndBlockedPositions) {
  struct Case { int arena; float t[3]; int blocked; };
  // Positions are camera offsets, the negated eye position. The start box is centred on (0,
  // -485.49036, 0) and reaches 512, 544 and 511 along the axes, with its faces counted as inside.
  // In arena 1 the boxes share a centre and differ by turn, so each point is picked to lie in just
  // one of them.
  const Case cases[] = {
      {0, {0, -128, -256}, 0},                    // the start position
      {0, {512, -485.49036f, 0}, 0},              // exactly on a face: inside
      {0, {512.5f, -485.49036f, 0}, 1},
      {0, {0, -485.49036f + 544, 511}, 0},        // on the upper face and the far face
      {0, {0, -485.49036f + 545, 0}, 1},
      {0, {-512, -485.49036f - 544, -511}, 0},    // on the three lower faces at once
      {0, {-512, -485.49036f, 0}, 0},             // on each lower face alone
      {0, {0, -485.49036f - 544, 0}, 0},
      {0, {0, -485.49036f, -511}, 0},
      {0, {-512.5f, -485.49036f, 0}, 1},          // just past each lower face
      {0, {0, -485.49036f - 545, 0}, 1},
      {0, {0, -485.49036f, -511.5f}, 1},
      {7, {0, -128, -256}, 0},                    // any other arena: the start box
      {1, {0, 0, 0}, 0},
      {1, {8.56f, -218, 275.12f + 893}, 0},       // inside the unturned box
      {1, {8.56f + 890, -218, 275.12f}, 0},       // only inside the box turned by 90
      {1, {8.56f + 600, -218, 275.12f + 600}, 0}, // only inside the box turned by 45
      {1, {8.56f + 600, -218, 275.12f - 600}, 0}, // only inside the one turned by 135
      {1, {8.56f + 800, -218, 275.12f + 800}, 1}, // outside every box
      {1, {8.56f, -218 + 431, 275.12f}, 1},       // above them
      {2, {16, -85.49f, 1520}, 0},                // the first tube
      {2, {16 + 300, -85.49f, 1520}, 1},          // beside it
      {2, {-13808, -85.49f, 9584 + 1600}, 0},     // the last tube
      {2, {0, -128, -256}, 1},                    // the start box position is not in the tube
  };
  for (const Case& c : cases) {
    current_arena = c.arena;
    EXPECT_EQ(camera_position_blocked(c.t), c.blocked)
        << "arena " << c.arena << " at " << c.t[0] << " " << c.t[1] << " " << c.t[2];
  }
  current_arena = 0;
  // With no volumes nothing is walkable, so every position is blocked.
  const CollisionSet empty{0, nullptr};
  const float t[3] = {0, 0, 0};
  EXPECT_EQ(camera_position_blocked_in(empty, t), 1);
  // An obstacle inside a walkable volume blocks.
  CollisionVolume vols[2] = {collision_set(0).volumes[0], collision_set(0).volumes[0]};
  // Both volumes are the same box, so the start position is inside each; the one flagged 1 as an
  // obstacle must win.
  vols[1].flags = 1;
  const CollisionSet with_obstacle{2, vols};
  const float start[3] = {0, -128, -256};
  EXPECT_EQ(camera_position_blocked_in(with_obstacle, start), 1);
}

TEST(Collision, RotateVectorXyz) {
  struct Case { uint16_t a[3]; float v[3]; float out[3]; };
  // Angles are whole degrees. Each case turns about one axis at most, so the order in which the
  // axes combine is not covered.
  const Case cases[] = {
      {{0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
      {{0, 90, 0}, {1, 0, 0}, {0, 0, 1}},   // z2 = z cos Y + x sin Y
      {{90, 0, 0}, {0, 1, 0}, {0, 0, -1}},  // z1 = z cos X - y sin X
      {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},   // y3 = y cos Z + x sin Z
  };
  for (const Case& c : cases) {
    float out[3];
    rotate_vector_xyz(c.a, c.v, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-5) << k;
  }
}

TEST(Camera, PitchLimitsAndWrap) {
  arena_reset_state();
  float seen[20];
  // Each press takes 5 degrees off, wrapped into positive values: 0 becomes 355, the 13th press
  // gives 295, and further presses leave it there. Looking the other way stops at 65.
  for (int i = 0; i < 15; ++i) {
    apply_key_action(33);
    seen[i] = camera_angles[0];
  }
  EXPECT_FLOAT_EQ(seen[0], 355.f);
  EXPECT_FLOAT_EQ(seen[11], 300.f);
  EXPECT_FLOAT_EQ(seen[12], 295.f);
  EXPECT_FLOAT_EQ(seen[14], 295.f);
  apply_key_action(36);
  EXPECT_FLOAT_EQ(camera_angles[0], 0.f);
  for (int i = 0; i < 15; ++i) apply_key_action(34);
  EXPECT_FLOAT_EQ(camera_angles[0], 65.f);

  struct W { float in, out; };
  // At most one turn is added or removed, so 725 becomes 365 rather than 5. Exactly 359 stays as
  // it is.
  const W wraps[] = {{359.5f, -0.5f + 360.f}, {360.f, 0.f}, {-5.f, 355.f}, {359.f, 359.f}, {725.f, 365.f}};
  for (const W& w : wraps) {
    float a = w.in, b = 0, c = 0;
    wrap_angles(a, b, c);
    EXPECT_FLOAT_EQ(a, w.out) << w.in;
  }
  // Yaw runs free until a pitch key wraps it.
  arena_reset_state();
  for (int i = 0; i < 3; ++i) apply_key_action(37);
  EXPECT_FLOAT_EQ(camera_angles[1], -15.f);
  apply_key_action(33);
  EXPECT_FLOAT_EQ(camera_angles[1], 345.f);
}

TEST(Camera, MovesSlideAndStopAtWalls) {
  struct Case { int slot; float yaw; float dt[3]; };
  // The offset moves opposite to the eye, so forward at yaw 0 raises z by 20. Slot 37 only turns
  // and must not move the walker.
  const Case cases[] = {
      {38, 0, {0, 0, 20}},     {40, 0, {0, 0, -20}},    {99, 0, {-20, 0, 0}},
      {120, 0, {20, 0, 0}},    {97, 0, {0, -20, 0}},    {122, 0, {0, 20, 0}},
      {38, 90, {-20, 0, 0}},   {37, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    arena_reset_state();
    camera_angles[1] = c.yaw;
    const float t0[3] = {camera_offset[0], camera_offset[1], camera_offset[2]};
    apply_key_action(c.slot);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(camera_offset[k] - t0[k], c.dt[k], 1e-3) << c.slot << " " << k;
  }
  // Walking forward in the start box stops at the wall.
  arena_reset_state();
  // From z = -256, 38 steps of 20 reach 504; the next would be 524, past the face at 511, and is
  // refused.
  for (int i = 0; i < 100; ++i) apply_key_action(38);
  EXPECT_LE(camera_offset[2], 511.f);
  EXPECT_GT(camera_offset[2], 511.f - 20.f);
  // At 45 degrees into the wall the move slides along it.
  const float z_at_wall = camera_offset[2];
  // The step splits into about 14.14 on each axis. 504 + 14.14 passes 511, so z stays put while x
  // still moves.
  camera_angles[1] = -45.f;
  const float x0 = camera_offset[0];
  apply_key_action(38);
  EXPECT_EQ(camera_offset[2], z_at_wall);
  EXPECT_NE(camera_offset[0], x0);
}

TEST(Camera, FrameStepSpinsAndRunsHeldSlotsInOrder) {
  arena_reset_state();
  held_keys[38] = 1;
  held_keys[39] = 1;
  arena_step_state();
  // Slot 38's move uses the yaw before slot 39's turn.
  EXPECT_NEAR(camera_offset[2], -256.f + 20.f, 1e-4);
  EXPECT_NEAR(camera_offset[0], 0.f, 1e-4);
  EXPECT_FLOAT_EQ(camera_angles[1], 5.f);
  EXPECT_FLOAT_EQ(spin_angles[0], 3.f);
  EXPECT_FLOAT_EQ(spin_angles[1], 5.f);
  EXPECT_FLOAT_EQ(spin_angles[2], 5.f);
  struct K { unsigned vk; int slot; };
  // Letters map to their lowercase codes, such as 'A' to slot 97. Code 0x61 is also 97 but is a
  // numpad key, so it must give -1 and not act as 'A'.
  const K keys[] = {{33, 33}, {34, 34}, {36, 36}, {37, 37}, {38, 38}, {39, 39}, {40, 40},
                    {'A', 97}, {'C', 99}, {'X', 120}, {'Z', 122}, {'T', -1}, {'W', -1}, {35, -1}, {0x61, -1}};
  for (const K& k : keys) EXPECT_EQ(key_slot(k.vk), k.slot) << k.vk;
}

// Fills the globals by hand so the first round has something to free; the second must cope with
// already emptied data.
TEST(Resources, FreeTwiceIsSafe) {
  level_objects[0].polygons.resize(3);
  arena_textures[2].pixels.resize(16);
  arena_textures[2].width = 2;
  arena_textures[2].height = 2;
  free_levels();
  free_arena_textures();
  free_levels();
  free_arena_textures();
  EXPECT_TRUE(level_objects[0].polygons.empty());
  EXPECT_TRUE(arena_textures[2].pixels.empty());
  EXPECT_EQ(arena_textures[2].width, 0);
}
