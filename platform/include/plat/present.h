// The present service: every layer that shows a frame calls one of these
// exactly once per shown frame (board swaps and blits, DirectDraw Flip or
// primary Blt, WGL SwapBuffers, the aux toolkit's swap). Part of plat_win32.
//
// A present: draws the window's menu strip (and an open drop-down), paces
// (60 Hz, or the display mode's rate, real clock only), counts the frame
// through plat::frame_presented (screenshots of the client area, virtual
// clock step), moves the audio capture along, and at the frame limit asks
// the program to stop its own way (PLAT_FRAMES_ACTION: close = WM_CLOSE to
// the window [default], quit = PostQuitMessage(0), exit = exit at once).
#pragma once

#include <windows.h>

#include <plat/core.h>

#include <cstdint>

namespace plat {

// RGBA8888As565: RGBA rows shown as a 5:6:5 picture of them would be (each
// channel cut to its top 5, 6 and 5 bits, then widened by repeating them),
// e.g. a 16-bit target's picture as GL keeps it.
enum class PixelFormat { RGB565, XRGB8888, RGBA8888, RGBA8888As565 };

// Shows a CPU picture (rows top to bottom, `pitch` bytes apart; a negative
// pitch walks rows kept bottom first, as GL reads them) in window
// `h`, scaled into `dst` (client coordinates; nullptr = the whole client
// area). Under PLAT_VIDEO=null nothing is drawn but the frame is counted and
// kept for screenshots. A window in a full-screen display mode is shown
// letterboxed with its aspect kept. Returns false for an invalid window.
// `defer_update`: a caller whose own waits call plat::finish_pending_show()
// (the board's, when it waits for its workers) lets the window's update
// be left pending (plat::defer_show), so that its workers draw the next
// frame while the X server takes this one. Else the frame reaches the
// screen before the call returns.
bool present_cpu(HWND h, const void* pixels, PixelFormat fmt, int w, int h_px, int pitch,
                 const RECT* dst = nullptr, bool defer_update = false);

// A way to run a per-row job over rows [0, rows) of `row_pixels` pixels on
// several threads: job(ctx, y0, y1) for runs of rows that together cover
// them once each, returning when all are done (the runner decides when a
// picture is too small to share). A layer with worker threads of its own
// (the board's rasterizer) sets one; present_cpu then converts the
// picture's rows with it (the window system's calls stay on the calling
// thread). nullptr (the default) converts on the calling thread.
using RowRunner = void (*)(int64_t rows, int64_t row_pixels, void (*job)(void* ctx, int64_t y0, int64_t y1), void* ctx);
void set_row_runner(RowRunner runner);

// A layer that keeps a GL context of its own current on the program's
// thread between its calls (Direct3D's) names how to let go of it; the
// layers that make a window's GL context current (a dialog, WGL) call
// release_layer_gl() first. CPU presents use no GL and leave it current.
void set_gl_release(void (*release)());
void release_layer_gl();

// For GL windows, with the window's context current, just before the native
// swap: draws the menu strip, screenshots the client area from the back
// buffer, counts the frame. The caller then swaps (SDL_GL_SwapWindow).
// WGL's SwapBuffers does all of this itself.
void present_gl(HWND h);

// The last CPU picture shown in `h` as RGBA (tests; also used to re-show a
// window after its menu changed). False when none.
bool last_frame(HWND h, Image& out);

// n RGBA pixels to B G R A in memory (the X server's 24-bit visual, and
// DirectDraw's X8R8G8B8), four at a time where SSE2 is there; the fourth
// byte is the alpha kept, or 0.
void swap_red_blue_row(const uint8_t* s, uint8_t* d, int n, bool keep_alpha);

}  // namespace plat
