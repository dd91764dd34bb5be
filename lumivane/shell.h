// The cube demo's shell: window, timeline, music and the exit report.
#pragma once

#include <windows.h>

#include <string>

#include <midasdll.h>

extern int cube_scene;
extern UINT_PTR cube_timer_id;
extern MIDASmodule cube_module;
extern MIDASmodulePlayHandle cube_play_handle;
extern int cube_music_ok;

LRESULT CALLBACK cube_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void cube_next_scene();
void cube_render_frame();
int cube_init_music(HWND window);
void cube_close_music();
// The text of the exit report.
std::string cube_report_text(unsigned int passes, long long seconds);
int lumivane_main(HINSTANCE instance, int show);
