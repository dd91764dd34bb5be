// Velmora's level reader (.lv) as the arena loads each of its objects.
#include "arena.h"
#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("arena.lv", data, size);
  load_level_file(0, path.c_str());
  const auto& polys = level_objects[0].polygons;
  // Every polygon comes from a whole record of the file.
  FUZZ_CHECK(polys.size() * kLevelRecordSize <= size);
  fuzz::touch(polys.data(), polys.size() * sizeof(LevelPolygon));
  free_levels();
  return 0;
}
