// The cube demo's music: an XM module started and stopped the way each
// scene plays its tune, through the MIDAS layer on SDL's silent driver.
#include <windows.h>

#include "common.h"
#include "scenes.h"
#include "shell.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_layers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  // The kit's event record grows with every call: start it afresh now and then.
  if (runs++ % 2048 == 0) {
    cube_close_music();
    FUZZ_CHECK(cube_init_music(nullptr));
  }
  const std::string path = fuzz::put("tune.xm", data, size);
  cube_play_module(path.c_str());
  cube_stop_module();
  return 0;
}
