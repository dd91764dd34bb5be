// Brackwave's map file: the names of a buildings file and a terrain seed
// file, both then read (the sample ones sit in the working folder; a map
// may name any other file, which is only read).
#include "brackwave_world.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter();
  static const char buildings[] = "3\n-80,3, 4,3, 30\n-112,-30, 6,6, 20\n40,40, 10,2, 12\n";
  static const char seed[] = "12\n";
  fuzz::put("buildings.txt", reinterpret_cast<const uint8_t*>(buildings), sizeof buildings - 1);
  fuzz::put("terrain.txt", reinterpret_cast<const uint8_t*>(seed), sizeof seed - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put("map.dat", data, size);
  ResetWorld();
  LoadMap("map.dat");
  fuzz::brackwave_query_world();
  return 0;
}
