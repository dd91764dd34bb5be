// A double-buffered RGBA OpenGL pixel format for a window's device context;
// shared by the toon viewer and the arena walk-through.
#pragma once

#include <windows.h>

// 1 on success; 0 after an error box.
int setup_pixel_format(HDC device_context);
