/*
 * Builds the map from files and answers height queries on it. The map file names a building list
 * and a seed file; buildings fill the obstacle grid, the seed produces the terrain, and start pads
 * are then drawn where both leave open water. Building colours, terrain and pads share one random
 * generator, so changing the number or order of draws changes the maps that result from the same
 * files.
 */
#include "world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

Building Buildings[kMaxBuildings];
int BuildingCount = 0;
StartPad StartPads[kStartPads];
// One byte per cell, 500 x 500, for x and z from -250 to 249.
uint8_t ObstacleGrid[2 * kArenaHalf * 2 * kArenaHalf];
uint8_t TerrainGrid[kTerrainPoints * kTerrainPoints];
uint64_t RandomState = 0;
bool PadWarningGiven = false;

// Takes 64 bits so that a centre plus a half size read from a file cannot overflow before it is
// limited.
int32_t ClampCell(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kArenaHalf, kArenaHalf - 1));
}

// Integer part of v toward zero, limited to lo..hi (NaN gives lo).
int LimitedTrunc(double v, int lo, int hi) {
  double t = std::trunc(v);
  // The limits are compared as doubles, since converting an out-of-range double to int is
  // undefined.
  if (t >= hi) return hi;
  if (t > lo) return static_cast<int>(t);
  return lo;
}

void GenerateTerrain() {
  // i runs fastest in the draw order. Swapping the loops would give another terrain for the same
  // seed.
  for (int j = 0; j < kTerrainPoints; ++j)
    for (int i = 0; i < kTerrainPoints; ++i) TerrainGrid[kTerrainPoints * i + j] = NextRandom() % 256;
}

// Opens the seed file and, when it opens, seeds the generator and draws the
// terrain. A file without a number seeds with 0.
bool ReadSeedAndGenerate(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  int seed = 0;
  if (std::fscanf(f, "%d", &seed) != 1) seed = 0;
  SeedRandom(seed);
  std::fclose(f);
  GenerateTerrain();
  return true;
}

}  // namespace

uint32_t NextRandom() {
  // Wraps modulo 2^64. From state 0 the first result is 19; the mask below keeps 31 bits, so
  // results also fit a signed int.
  RandomState = RandomState * 0x2895EC0F4A9ull + 19u;
  return static_cast<uint32_t>(RandomState) & 0x7FFFFFFFu;
}

// Going through uint32_t avoids sign extension: seed -1 becomes state 4294967295.
void SeedRandom(int32_t seed) { RandomState = static_cast<uint32_t>(seed); }

void SetObstacleHeight(int32_t x, int32_t z, int32_t height) {
  x = ClampCell(x);
  z = ClampCell(z);
  // Only the low byte is stored, so heights are kept unchanged for 0..255.
  ObstacleGrid[(x + kArenaHalf) * 2 * kArenaHalf + (z + kArenaHalf)] = static_cast<uint8_t>(height & 0xFF);
}

int ObstacleHeight(int32_t x, int32_t z) {
  // Outside the arena there is no obstacle; unlike the setter, a read is not moved to the border
  // cell.
  if (x < -kArenaHalf || x >= kArenaHalf || z < -kArenaHalf || z >= kArenaHalf) return 0;
  return ObstacleGrid[(x + kArenaHalf) * 2 * kArenaHalf + (z + kArenaHalf)];
}

float TerrainPointHeight(int i, int j) {
  // Maps byte 0 to -18 and byte 255 to 6. Byte 191 gives about -0.02 and 192 about 0.07, so land
  // starts at 192.
  return static_cast<float>(TerrainGrid[kTerrainPoints * i + j]) / 255.0f * 24.0f - 18.0f;
}

uint8_t* TerrainGridBytes() { return TerrainGrid; }

float TerrainHeight(float x, float z) {
  // Grid points are 50 units apart: x = -250 is point 0, x = 0 is point 5.
  float gx = x / 50 + 5;
  float gz = z / 50 + 5;
  float fx = gx - std::trunc(gx);
  float fz = gz - std::trunc(gz);
  // Stops at 9 because the corners below also read i + 1 and j + 1, and the last point is 10.
  int i = LimitedTrunc(gx, 0, 9);
  int j = LimitedTrunc(gz, 0, 9);
  float h00 = TerrainPointHeight(i, j);
  float h01 = TerrainPointHeight(i, j + 1);
  float h10 = TerrainPointHeight(i + 1, j);
  float h11 = TerrainPointHeight(i + 1, j + 1);
  if (fx + fz <= 1) {
    float p = h00 + (h01 - h00) * fz;
    float q = h10 + (h01 - h10) * fz;
    return p + (q - p) * fx;
  }
  float q = h10 + (h01 - h10) * fz;
  float r = h10 + (h11 - h10) * fz;
  return q + (r - q) * fx;
}

void LoadBuildings(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return;
  int count = 0;
  if (std::fscanf(f, "%d\n", &count) != 1) count = 0;
  BuildingCount = std::clamp(count, 0, kMaxBuildings);
  // Declared outside the loop, so a number missing from a short file repeats the value of the
  // building before.
  int x = 0, z = 0, hx = 0, hz = 0, height = 0;
  for (int n = 0; n < BuildingCount; ++n) {
    std::fscanf(f, "%d,%d, ", &x, &z);
    std::fscanf(f, "%d,%d, ", &hx, &hz);
    std::fscanf(f, "%d\n", &height);
    Building& b = Buildings[n];
    b.x = x;
    b.z = z;
    b.hx = hx;
    b.hz = hz;
    b.height = height;
    int64_t z0 = int64_t(z) - hz, z1 = int64_t(z) + hz;
    int64_t x0 = int64_t(x) - hx, x1 = int64_t(x) + hx;
    // Negative half sizes must mark nothing. Without this test a reversed range such as 400..300
    // would clamp to 249..249 and mark a border cell.
    if (z0 <= z1 && x0 <= x1) {
      // Both ends count: centre 10 with half size 1 covers cells 9, 10 and 11.
      for (int32_t zz = ClampCell(z0); zz <= ClampCell(z1); ++zz)
        for (int32_t xx = ClampCell(x0); xx <= ClampCell(x1); ++xx) SetObstacleHeight(xx, zz, height);
    }
    // Takes one draw for texture 9, about a quarter of the buildings, and a second draw for the
    // tint of the others.
    uint32_t r = NextRandom();
    if (r % 4 == 0) {
      b.texture = 9;
      b.red = b.green = b.blue = 1;
    } else {
      b.texture = 6;
      static const float kTints[4][3] = {{1, 1, 1}, {1, 0.5f, 0.5f}, {0.5f, 0.5f, 1}, {1, 0.7f, 1}};
      const float* c = kTints[NextRandom() % 4];
      b.red = c[0];
      b.green = c[1];
      b.blue = c[2];
    }
  }
  std::fclose(f);
}

void LoadTerrainSeed(const char* name) { ReadSeedAndGenerate(name); }

void LoadMap(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return;
  char buildings[256] = {0};
  char seed[256] = {0};
  // A name ends at the first white space and holds at most 255 characters.
  if (std::fscanf(f, "%255s\n", buildings) != 1) buildings[0] = 0;
  if (buildings[0]) LoadBuildings(buildings);
  if (std::fscanf(f, "%255s\n", seed) != 1) seed[0] = 0;
  if (seed[0]) ReadSeedAndGenerate(seed);
  std::fclose(f);
  // Must come last, since the candidates are tested against the finished terrain and obstacle
  // grid.
  PlaceStartPads();
}

// Cells of the 3 x 3 around pad candidate (a, b) that are over land or
// under a building.
static int BlockedCells(int32_t a, int32_t b) {
  int blocked = 0;
  // Candidate a stands for cell a - 250, and the loop adds one cell on either side: a = 250 tests
  // -1, 0 and 1.
  for (int32_t xx = a - 251; xx <= a - 249; ++xx)
    for (int32_t zz = b - 251; zz <= b - 249; ++zz)
      if (TerrainHeight(static_cast<float>(xx), static_cast<float>(zz)) > 0 || ObstacleHeight(xx, zz) != 0)
        ++blocked;
  return blocked;
}

bool PadCandidateFree(int32_t a, int32_t b) { return BlockedCells(a, b) == 0; }

void PlaceStartPads() {
  long budget = kPadCandidateLimit;
  // One more than the nine cells a candidate can have blocked, so the first blocked candidate
  // always becomes the best so far.
  int bestBlocked = 10;
  StartPad best{0, 0};
  for (int n = 0; n < kStartPads; ++n) {
    bool placed = false;
    while (budget > 0) {
      --budget;
      int32_t a = static_cast<int32_t>(NextRandom() % 500);
      int32_t b = static_cast<int32_t>(NextRandom() % 500);
      int blocked = BlockedCells(a, b);
      if (blocked == 0) {
        StartPads[n] = {a - 250, b - 250};
        placed = true;
        break;
      }
      if (blocked < bestBlocked) {
        bestBlocked = blocked;
        best = {a - 250, b - 250};
      }
    }
    if (!placed) {
      if (!PadWarningGiven) {
        std::fprintf(stderr, "Brackwave: the map leaves no open water for a start pad; using the best places found\n");
        PadWarningGiven = true;
      }
      StartPads[n] = best;
    }
  }
}

// Limited to the table size, not to the loaded count, so an index past the count gives an unused
// entry. The pointer leads into the table itself, and writes through it change the map.
void GetBuilding(int index, Building** out) {
  *out = &Buildings[std::clamp(index, 0, kMaxBuildings - 1)];
}

int GetBuildingCount() { return BuildingCount; }

void GetStartPad(int index, StartPad** out) { *out = &StartPads[std::clamp(index, 0, kStartPads - 1)]; }

int StartPadCount() { return kStartPads; }

// Zero bytes mean a terrain of -18 at every point, which is open water everywhere.
void ResetWorld() {
  std::memset(Buildings, 0, sizeof Buildings);
  BuildingCount = 0;
  std::memset(StartPads, 0, sizeof StartPads);
  std::memset(ObstacleGrid, 0, sizeof ObstacleGrid);
  std::memset(TerrainGrid, 0, sizeof TerrainGrid);
  RandomState = 0;
  PadWarningGiven = false;
}
