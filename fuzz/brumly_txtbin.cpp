// The battle's alpha texture: "txt.bin" in the working folder, words of
// the 512 x 512 dust texture read into the device's alpha format.
#include "brumly_shell.h"
#include "texture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::brumly_frame();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMainFrame* frame = fuzz::brumly_frame();
  fuzz::put("txt.bin", data, size);
  D3DTexture t;
  t.LoadAlpha(frame->m_device, frame->m_ddraw);
  t.Release();
  return 0;
}
