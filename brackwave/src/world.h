// The map: buildings and their obstacle grid, the generated terrain under
// the water, the 16 start pads, and the game's random generator.
#pragma once

#include <cstdint>

struct Building {
  int32_t x, hx, z, hz;
  int32_t height;
  float red, green, blue;
  int32_t texture;
};

struct StartPad {
  int32_t x, z;
};

constexpr int kMaxBuildings = 200;
constexpr int kStartPads = 16;
constexpr int kArenaHalf = 250;
constexpr int kTerrainPoints = 11;

void LoadMap(const char* name);
void LoadBuildings(const char* name);
void LoadTerrainSeed(const char* name);
void PlaceStartPads();
float TerrainHeight(float x, float z);
uint32_t NextRandom();
void SeedRandom(int32_t seed);
void SetObstacleHeight(int32_t x, int32_t z, int32_t height);
int ObstacleHeight(int32_t x, int32_t z);
void GetBuilding(int index, Building** out);
int GetBuildingCount();
void GetStartPad(int index, StartPad** out);
int StartPadCount();

// Height of the terrain grid point (i, j), each 0..10.
float TerrainPointHeight(int i, int j);
// The 11 x 11 terrain bytes, point (i, j) at 11 i + j.
uint8_t* TerrainGridBytes();
// True when the nine cells around pad candidate (a, b), a and b in 0..499,
// are all over water and free of buildings.
bool PadCandidateFree(int32_t a, int32_t b);
// Candidates tried for all 16 pads together; once they are used up, every
// pad still missing takes the least blocked candidate seen.
constexpr long kPadCandidateLimit = 400000;
// Empties the map and sets the generator state to 0 (program start).
void ResetWorld();
