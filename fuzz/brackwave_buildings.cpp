// Brackwave's buildings file: a count, then per building its centre, half
// sizes and height, each marked on the obstacle grid.
#include "brackwave_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("buildings.txt", data, size);
  ResetWorld();
  LoadBuildings(path.c_str());
  FUZZ_CHECK(GetBuildingCount() >= 0 && GetBuildingCount() <= kMaxBuildings);
  PlaceStartPads();
  fuzz::brackwave_query_world();
  return 0;
}
