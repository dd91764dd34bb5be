// Brackwave's world readers share this: a fresh world, the reader, then the
// queries the game makes of what was read (heights over the whole arena,
// every building, every start pad).
#pragma once

#include "common.h"
#include "world.h"

namespace fuzz {

inline void brackwave_query_world() {
  for (int z = -kArenaHalf - 2; z <= kArenaHalf + 2; z += 7)
    for (int x = -kArenaHalf - 2; x <= kArenaHalf + 2; x += 7) {
      float h = TerrainHeight(float(x), float(z));
      sink = sink + (h > 0) + uint32_t(ObstacleHeight(x, z));
    }
  for (int i = 0; i < GetBuildingCount(); ++i) {
    Building* b = nullptr;
    GetBuilding(i, &b);
    FUZZ_CHECK(b != nullptr);
    touch(b, sizeof *b);
  }
  for (int i = 0; i < StartPadCount(); ++i) {
    StartPad* p = nullptr;
    GetStartPad(i, &p);
    FUZZ_CHECK(p != nullptr);
    touch(p, sizeof *p);
  }
}

}  // namespace fuzz
