// The toon viewer's window and frame loop.
#pragma once

#include <windows.h>

#include "viewer_state.h"

extern HWND main_window;
extern HDC device_context;
// NULL until a context is current; viewer_resize and viewer_render_frame then do nothing, but
// viewer_init makes GL calls without checking.
extern HGLRC gl_context;

LRESULT CALLBACK viewer_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void viewer_init(int width, int height);
void viewer_resize(int width, int height);
void viewer_render_frame();
void viewer_swap_buffers();
