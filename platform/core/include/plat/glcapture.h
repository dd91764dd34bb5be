// The one GL frame capture every layer uses for screenshots (Win32/WGL
// presents, GLUT swaps, the dialogs' test shots).
#pragma once

#include <plat/core.h>

namespace plat::gl {

// The w x h picture at the lower left of `read_buffer` (GL_BACK,
// GL_COLOR_ATTACHMENT0, ...; 0 keeps the current one) of the current
// context into img, rows top first, alpha 255. The pixel-store and read
// buffer settings are put back; the buffers are kept from call to call.
bool capture(int w, int h, unsigned read_buffer, Image& img);

}  // namespace plat::gl
