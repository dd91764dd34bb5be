// Brackwave's terrain seed file: one number that seeds the terrain.
#include "brackwave_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("terrain.txt", data, size);
  ResetWorld();
  LoadTerrainSeed(path.c_str());
  PlaceStartPads();
  fuzz::brackwave_query_world();
  return 0;
}
