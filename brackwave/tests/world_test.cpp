#include "fixture.h"

#include <chrono>
#include <cstring>

namespace {

class WorldTest : public GameTest {};

TEST_F(WorldTest, RandomSequence) {
  EXPECT_EQ(NextRandom(), 19u);
  uint64_t state = 19ull * 0x2895EC0F4A9ull + 19;
  EXPECT_EQ(NextRandom(), static_cast<uint32_t>(state) & 0x7FFFFFFFu);
  SeedRandom(-1);
  state = 0xFFFFFFFFull * 0x2895EC0F4A9ull + 19;
  EXPECT_EQ(NextRandom(), static_cast<uint32_t>(state) & 0x7FFFFFFFu);
}

TEST_F(WorldTest, TerrainHeights) {
  uint8_t* g = TerrainGridBytes();
  EXPECT_FLOAT_EQ(TerrainHeight(0, 0), -18);
  EXPECT_FLOAT_EQ(TerrainHeight(-250, 249), -18);
  std::memset(g, 255, 121);
  EXPECT_FLOAT_EQ(TerrainHeight(13, -77), 6);
  // Distinct heights: every grid point is met exactly.
  for (int i = 0; i < 121; ++i) g[i] = static_cast<uint8_t>(i * 2);
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j <= 10; ++j) {
      float want = TerrainPointHeight(i, j);
      if (i == 10 || j == 10) continue;  // the last column reads as column 9
      EXPECT_FLOAT_EQ(TerrainHeight(50.0f * i - 250, 50.0f * j - 250), want) << i << "," << j;
    }
  for (float z : {-250.0f, -13.0f, 0.0f, 120.0f})
    EXPECT_FLOAT_EQ(TerrainHeight(250, z), TerrainHeight(200, z)) << z;
  EXPECT_NEAR(TerrainHeight(249.999f, -250), TerrainPointHeight(10, 0), 1e-2);
  // Non-finite positions read a grid point instead of going anywhere.
  EXPECT_TRUE(std::isnan(TerrainHeight(NAN, 0)));
  EXPECT_TRUE(std::isfinite(TerrainHeight(1e30f, -1e30f)));
}

TEST_F(WorldTest, ObstacleCells) {
  SetObstacleHeight(0, 0, 300);
  EXPECT_EQ(ObstacleHeight(0, 0), 44);
  SetObstacleHeight(1000, -1000, 7);
  EXPECT_EQ(ObstacleHeight(249, -250), 7) << "outside cells go to the border";
  EXPECT_EQ(ObstacleHeight(250, 0), 0);
  EXPECT_EQ(ObstacleHeight(-251, 0), 0);
}

TEST_F(WorldTest, BuildingsFile) {
  std::string path = WriteFile("b1.txt", "3\n0,0, 1,2, 30\n100,-40, 3,5, 300\n-200,200, 0,0, 5\n");
  LoadBuildings(path.c_str());
  ASSERT_EQ(GetBuildingCount(), 3);
  for (int x = -2; x <= 2; ++x)
    for (int z = -3; z <= 3; ++z) {
      bool inside = x >= -1 && x <= 1 && z >= -2 && z <= 2;
      EXPECT_EQ(ObstacleHeight(x, z), inside ? 30 : 0) << x << "," << z;
    }
  EXPECT_EQ(ObstacleHeight(103, -35), 44);
  Building* b = nullptr;
  GetBuilding(1, &b);
  EXPECT_EQ(b->x, 100);
  EXPECT_EQ(b->z, -40);
  EXPECT_EQ(b->hx, 3);
  EXPECT_EQ(b->hz, 5);
  EXPECT_EQ(b->height, 300);
  // The looks come from the unseeded generator.
  ResetWorld();
  uint32_t r = NextRandom();
  ResetWorld();
  LoadBuildings(path.c_str());
  GetBuilding(0, &b);
  EXPECT_EQ(b->texture, r % 4 == 0 ? 9 : 6);
}

TEST_F(WorldTest, BuildingsFileEdges) {
  struct Case { const char* name; std::string text; int count; } cases[] = {
      {"empty", "", 0},
      {"zero", "0\n", 0},
      {"negative", "-5\n1,1, 1,1, 1\n", 0},
      {"above 200", "5000\n1,1, 1,1, 1\n", 200},
      {"not a number", "many\n", 0},
  };
  for (const auto& c : cases) {
    ResetWorld();
    std::string path = WriteFile("edge.txt", c.text);
    LoadBuildings(path.c_str());
    EXPECT_EQ(GetBuildingCount(), c.count) << c.name;
    if (c.count == 0) {
      EXPECT_EQ(NextRandom(), 19u) << c.name << ": no draws";
    }
  }
  // A short file leaves the last values read in the remaining records.
  ResetWorld();
  std::string path = WriteFile("short.txt", "3\n5,6, 1,1, 9\n");
  LoadBuildings(path.c_str());
  Building* b = nullptr;
  GetBuilding(2, &b);
  EXPECT_EQ(b->x, 5);
  EXPECT_EQ(b->height, 9);
  // Enormous extents are cut to the arena border at once.
  ResetWorld();
  path = WriteFile("huge.txt", "1\n0,0, 2147483647,2147483647, 3\n");
  auto t0 = std::chrono::steady_clock::now();
  LoadBuildings(path.c_str());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(ObstacleHeight(-250, -250), 3);
  EXPECT_EQ(ObstacleHeight(249, 249), 3);
  // Reversed extents write nothing.
  ResetWorld();
  path = WriteFile("neg.txt", "1\n300,0, -10,1, 3\n");
  LoadBuildings(path.c_str());
  EXPECT_EQ(ObstacleHeight(249, 0), 0);
}

TEST_F(WorldTest, MapFileAndSeed) {
  std::string b = WriteFile("mb.txt", "1\n10,10, 1,1, 20\n");
  std::string s = WriteFile("ms.txt", "1234\n");
  std::string m = WriteFile("map.dat", b + "\n" + s + "\n");
  LoadMap(m.c_str());
  EXPECT_EQ(GetBuildingCount(), 1);
  // The terrain comes from the seed.
  uint8_t grid[121];
  std::memcpy(grid, TerrainGridBytes(), 121);
  ResetWorld();
  SeedRandom(1234);
  for (int j = 0; j <= 10; ++j)
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(grid[11 * i + j], NextRandom() % 256) << i << "," << j;
  // Pads lie over free water.
  ResetWorld();
  LoadMap(m.c_str());
  for (int p = 0; p < StartPadCount(); ++p) {
    StartPad* pad = nullptr;
    GetStartPad(p, &pad);
    EXPECT_TRUE(PadCandidateFree(pad->x + 250, pad->z + 250)) << p;
  }
}

TEST_F(WorldTest, MapFileEdges) {
  // No map file: no pads placed, no terrain.
  LoadMap(TempPath("missing.dat").c_str());
  StartPad* pad = nullptr;
  GetStartPad(5, &pad);
  EXPECT_EQ(pad->x, 0);
  EXPECT_EQ(pad->z, 0);
  EXPECT_EQ(NextRandom(), 19u);
  // A name longer than 255 characters is cut, never overrun.
  ResetWorld();
  std::string m = WriteFile("long.dat", std::string(5000, 'x') + "\n");
  LoadMap(m.c_str());
  EXPECT_EQ(GetBuildingCount(), 0);
  // A seed file without a number seeds with 0.
  ResetWorld();
  std::string s = WriteFile("noseed.txt", "none\n");
  m = WriteFile("noseed.dat", "nobuildings.txt\n" + s + "\n");
  LoadMap(m.c_str());
  uint8_t grid[121];
  std::memcpy(grid, TerrainGridBytes(), 121);
  ResetWorld();
  SeedRandom(0);
  EXPECT_EQ(grid[0], NextRandom() % 256);
}

TEST_F(WorldTest, PadCandidates) {
  // Land where x < 0 (grid columns 0..5 high), water beyond.
  uint8_t* g = TerrainGridBytes();
  std::memset(g, 0, 121);
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 10; ++j) g[11 * i + j] = 255;
  EXPECT_GT(TerrainHeight(-60, 0), 0);
  EXPECT_LE(TerrainHeight(100, 0), 0);
  EXPECT_TRUE(PadCandidateFree(350, 250));
  // Find the shore: a candidate whose first two columns of cells are land
  // and whose third is water is refused.
  int shore = -1;
  for (int a = 200; a < 300; ++a)
    if (TerrainHeight(a - 250.0f, 0) > 0 && TerrainHeight(a - 249.0f, 0) <= 0) shore = a;
  ASSERT_GE(shore, 0);
  EXPECT_FALSE(PadCandidateFree(shore, 250));
  EXPECT_FALSE(PadCandidateFree(shore + 1, 250));
  EXPECT_TRUE(PadCandidateFree(shore + 2, 250));
  SetObstacleHeight(shore + 2 - 250, 1, 5);
  EXPECT_FALSE(PadCandidateFree(shore + 2, 250));
}

TEST_F(WorldTest, PadSearchEndsOnAnAllLandMap) {
  std::memset(TerrainGridBytes(), 255, 121);
  testing::internal::CaptureStderr();
  PlaceStartPads();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no open water"), std::string::npos);
  EXPECT_EQ(err.find("no open water"), err.rfind("no open water")) << "one warning";
}

}  // namespace
