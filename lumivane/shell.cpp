/*
 * Runs the show with a window, a 40-second timer and a loop that draws on each pass. A timer
 * message moves cube_scene on, stopping the old scene and starting the next through kScenes; the
 * fifth, like q or closing the window, posts the quit message that ends the loop. Music is
 * optional: while cube_music_ok is 0, the play and stop calls do nothing. At the end the running
 * scene is stopped before board and music are closed, and a report gives the frame rate.
 */
#include "shell.h"

#include <cstdio>

#include <plat/crt.h>

#include "cube.h"
#include "scenes.h"

int cube_scene = 0;
UINT_PTR cube_timer_id = 0;
MIDASmodule cube_module = nullptr;
MIDASmodulePlayHandle cube_play_handle = 0;
int cube_music_ok = 0;

namespace {

struct Scene {
  void (*start)();
  void (*stop)();
  void (*frame)();
};

const Scene kScenes[5] = {
    {recursive_cube_start, recursive_cube_stop, recursive_cube_frame},
    {voxel_blobs_start, voxel_blobs_stop, voxel_blobs_frame},
    {palette_cube_start, palette_cube_stop, palette_cube_frame},
    {cube_trail_start, cube_trail_stop, cube_trail_frame},
    {cube_zoom_start, cube_zoom_stop, cube_zoom_frame},
};

HWND g_window = nullptr;

}  // namespace

LRESULT CALLBACK cube_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return 0;
    case WM_CHAR:
      if (wparam == 'q') PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      cube_next_scene();
      return 0;
    case WM_CLOSE:
      // Closing the window ends the show like q; the window stays until the
      // report has been shown.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

void cube_next_scene() {
  // Once the show has ended, later timer messages change nothing.
  if (cube_scene >= 5) return;
  // The value 5 marks the end of the show. The last scene is not stopped here; lumivane_main does
  // that after its loop.
  cube_scene += 1;
  if (cube_scene > 4) {
    PostQuitMessage(0);
    return;
  }
  kScenes[cube_scene - 1].stop();
  kScenes[cube_scene].start();
}

void cube_render_frame() {
  step_color_phase();
  // Once the show has ended cube_scene is 5, outside the table, yet the loop may still make a
  // pass.
  if (cube_scene >= 0 && cube_scene < 5) kScenes[cube_scene].frame();
}

int cube_init_music(HWND window) {
  cube_music_ok = 0;
  if (!MIDASstartup()) {
    MessageBoxA(window, "MIDASstartup error.", nullptr, MB_OK);
    return 0;
  }
  if (!MIDASinit()) {
    MessageBoxA(window, "MIDASinit error.", nullptr, MB_OK);
    return 0;
  }
  if (!MIDASstartBackgroundPlay(0)) {
    MessageBoxA(window, "StartPlay problem.", nullptr, MB_OK);
    return 0;
  }
  if (!MIDASopenChannels(24)) {
    MessageBoxA(window, "Channel allocation problem.", nullptr, MB_OK);
    return 0;
  }
  // Set only after all four steps have succeeded. lumivane_main ignores the result, so a failure
  // leaves the show silent but running.
  cube_music_ok = 1;
  return 1;
}

int cube_play_module(const char* file_name) {
  // Without a working kit, or when the file does not load, nothing plays.
  if (!cube_music_ok) return 0;
  cube_module = MIDASloadModule(file_name);
  if (!cube_module) {
    cube_play_handle = 0;
    return 0;
  }
  cube_play_handle = MIDASplayModule(cube_module, TRUE);
  return cube_play_handle != 0 ? 1 : 0;
}

void cube_stop_module() {
  if (!cube_music_ok) return;
  // Playback has to stop before the module is freed below.
  if (cube_play_handle) MIDASstopModule(cube_play_handle);
  cube_play_handle = 0;
  // Each scene's module is freed when the scene stops.
  if (cube_module) MIDASfreeModule(cube_module);
  cube_module = nullptr;
}

void cube_close_music() {
  if (!cube_music_ok) return;
  if (cube_module) MIDASfreeModule(cube_module);
  cube_module = nullptr;
  MIDAScloseChannels();
  MIDASstopBackgroundPlay();
  MIDASclose();
  cube_music_ok = 0;
}

// A run of 0 seconds reports a rate of 0 instead of dividing by zero; 600 passes in 40 seconds
// give 15.00 FPS.
std::string cube_report_text(unsigned int passes, long long seconds) {
  const float rate = seconds != 0 ? static_cast<float>(static_cast<double>(passes) / static_cast<double>(seconds)) : 0.0f;
  char text[128];
  std::snprintf(text, sizeof text, "%d Frames; %d Seconds; %.2f FPS", static_cast<int>(passes),
                static_cast<int>(seconds), static_cast<double>(rate));
  return text;
}

int lumivane_main(HINSTANCE instance, int show) {
  WNDCLASSA wc = {};
  wc.style = 0;
  wc.lpfnWndProc = cube_window_proc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = "lumivane";
  if (!RegisterClassA(&wc)) return 0;

  HWND window = CreateWindowExA(WS_EX_APPWINDOW, "lumivane", "Ostrum by Velk", WS_SYSMENU | WS_MINIMIZEBOX, 50, 50,
                                640, 480, nullptr, nullptr, instance, nullptr);
  if (!window) {
    // Without a window there is no timer to end the show and no key to
    // quit it: the user is told, and nothing is opened.
    MessageBoxA(nullptr, "Can't create main window", "Ostrum by Velk", MB_OK | MB_ICONERROR);
    return 1;
  }
  g_window = window;
  ShowWindow(window, show);
  SetFocus(window);
  cube_init_tables();
  cube_open_board(window);
  long long start = plat_time(nullptr);
  unsigned int passes = 0;
  cube_scene = 0;
  cube_init_color_ramps();
  color_phase = 0;
  color_phase_dir = 1;
  // Music has to be ready before the first scene starts, because cube_play_module returns at once
  // while cube_music_ok is 0.
  cube_init_music(window);
  cube_timer_id = SetTimer(window, 1, 40000, nullptr);
  recursive_cube_start();

  MSG msg = {};
  for (;;) {
    // At most one message is taken per pass, so frames keep coming while messages queue up, and an
    // empty queue never blocks. GetMessageA returns 0 for the quit message.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageA(&msg, nullptr, 0, 0)) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    cube_render_frame();
    passes += 1;
  }

  // When the timeline has run out, cube_scene is 5 and scene 4 is still running; after q it is the
  // current scene.
  kScenes[cube_scene >= 5 ? 4 : cube_scene].stop();
  KillTimer(window, cube_timer_id);
  long long end = plat_time(nullptr);
  cube_close_board();
  cube_close_music();
  std::string text = cube_report_text(passes, end - start);
  MessageBoxA(IsWindow(window) ? window : nullptr, text.c_str(), "Ostrum by Velk", MB_OK);
  return static_cast<int>(msg.wParam);
}
