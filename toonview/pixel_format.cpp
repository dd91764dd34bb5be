/*
 * Describes the wanted format, lets the system pick its nearest match and sets that on the device
 * context, stopping at the first failure.
 */
#include "pixel_format.h"

int setup_pixel_format(HDC device_context) {
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DOUBLEBUFFER | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 16;
  pfd.cDepthBits = 16;
  // The match is approximate, so colour and depth bits may differ from those requested.
  int format = ChoosePixelFormat(device_context, &pfd);
  if (format == 0) {
    MessageBoxA(NULL, "ChoosePixelFormat failed", "Error", MB_OK);
    return 0;
  }
  if (!SetPixelFormat(device_context, format, &pfd)) {
    MessageBoxA(NULL, "SetPixelFormat failed", "Error", MB_OK);
    return 0;
  }
  return 1;
}
