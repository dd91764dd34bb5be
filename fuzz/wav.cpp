// PlaySound with a WAV file (SND_FILENAME | SND_ASYNC, as Tarsk plays its
// splash), through the shared mixer on SDL's silent audio driver; then the
// sound is stopped.
#include <windows.h>
#include <mmsystem.h>

#include <plat/test.h>

#include "common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_layers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  const std::string path = fuzz::put("sound.wav", data, size);
  PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
  PlaySoundA(nullptr, nullptr, 0);
  if (++runs % 4096 == 0) plat::test::clear_sinks();
  return 0;
}
