// The battle's texture loader (a bitmap file read through GDI, copied into
// a system surface of the format the device enumerates, then loaded into
// the device's copy), on the running shell's device.
#include "brumly_shell.h"
#include "texture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::brumly_frame();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMainFrame* frame = fuzz::brumly_frame();
  const std::string path = fuzz::put("fuzz.bmp", data, size);
  D3DTexture t;
  if (t.Load(frame->m_device, path.c_str())) FUZZ_CHECK(t.m_handle != 0);
  t.Release();
  return 0;
}
