// orvo: a timed show of five board scenes (ride, picture, car, face, text
// scroller) with tracker music; orvo_silent: the same scenes on a timeline
// of their own, without music.
#include <windows.h>

#include <plat/crt.h>

#include <cstdlib>

#include "scenes.h"
#include "show_board.h"
#include "timeline.h"

namespace {

LRESULT CALLBACK show_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    case WM_PAINT: {
      // BeginPaint marks the window as painted. Without the pair WM_PAINT would keep coming, and
      // the main loop, which draws only when no message waits, would never reach the scenes.
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 1;
    }
    case WM_SETCURSOR:
      // Hides the pointer. Returning without DefWindowProcA keeps the class's arrow from being put
      // back.
      SetCursor(nullptr);
      return 1;
    case WM_CHAR:
      if (wparam == 'q') PostQuitMessage(0);
      return DefWindowProcA(window, message, wparam, lparam);
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

uint32_t show_clock() { return static_cast<uint32_t>(plat_clock()); }

// Called from timeline_pass through the lambda in WinMain; an id with no case here draws nothing.
void run_window(int window) {
  switch (window) {
    case kRide:
      scene_ride("rride4.dat", tex_car);
      break;
    case kCar:
      scene_car("car7.dat", "car_base.dat", tex_car);
      // The car has loaded its own model into model_main, which the picture scene also uses.
      // Clearing the picture's set-up makes its next window load kuva.dat again; otherwise it
      // would go on with the car's vertices. The face case does the same.
      scene_picture_clear_setup();
      break;
    case kFace:
      scene_face("naama.dat", tex_bump);
      scene_picture_clear_setup();
      break;
    case kScroller:
      scene_scroller(tex_text);
      break;
#ifdef ORVO_SILENT
    case kPicture1:
      scene_picture("kuva.dat", "dark.bmp");
      break;
    case kPicture2:
      scene_picture("kuva.dat", "keiju.bmp");
      break;
    case kPicture3:
      scene_picture("kuva.dat", "matomies.bmp");
      break;
#else
    // No bitmap is named here because the other scenes load it during their own set-up: the ride
    // dark.bmp, the car keiju.bmp, the face matomies.bmp.
    case kPicture1:
    case kPicture2:
    case kPicture3:
      scene_picture("kuva.dat");
      break;
#endif
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef ORVO_SILENT
  show_program_name = "orvo_silent";
#endif
  clear_model(&model_main);
  clear_model(&model_aux);

  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = show_window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszMenuName = "AppMenu";
  wc.lpszClassName = "Orvo";
  if (!RegisterClassA(&wc)) return 0;

  // 640 x 480 is the outer size, caption and borders included, so the client area is smaller.
  HWND window = CreateWindowExA(WS_EX_APPWINDOW, "Orvo", "Orvo-Demo",
                                WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
  if (!window) {
    show_error_box("Can't create main window");
    exit(1);
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetFocus(window);

  show_open_board(window);
  show_clear_colour();
  VL_SwapDisplaySurface(&show_cmdbuffer, show_display);
  VL_WaitForDisplaySwitch(&show_cmdbuffer);
  show_clear_colour();
  load_scene_textures();
#ifndef ORVO_SILENT
  show_start_music("d1.mod");
  const Timeline& timeline = kShowTimeline;
#else
  const Timeline& timeline = kSilentTimeline;
#endif

  TimelineState state;
  int code = 0;
  for (;;) {
    MSG msg;
    // The peek leaves the message queued so that GetMessageA can take it and return 0 for WM_QUIT,
    // whose wParam becomes the exit code. The continue empties the queue before the next timeline
    // pass.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageA(&msg, nullptr, 0, 0)) {
        code = static_cast<int>(msg.wParam);
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    // One pass of the timeline; a true result ends the show with exit code 0.
    bool over = timeline_pass(timeline, state, show_clock, [&](int w) { run_window(w); });
    if (over) break;
  }

  show_close_board();
  free_model(&model_main);
  free_model(&model_aux);
  show_stop_music();
  return code;
}
