// The show's connection to the Verite board: error handlers, full-screen
// display, the ring of command buffers, presentation and the textures.
#pragma once

#include <windows.h>

#include <redline.h>
#include <verite.h>

#include <bmp.h>

extern V_Handle show_verite;
extern V_CmdBuffer show_cmdbuffer;
extern VL_Surface show_display;
extern VL_Surface tex_car, tex_bump, tex_text, tex_picture;

void show_open_board(HWND window);
void show_verite_error(V_Handle board, int routine, int error, uint32_t value);
void show_redline_error(V_Handle board, int routine, int error, uint32_t value);
void show_error_box(const char* text);
V_CmdBuffer show_issue_commands(V_Handle board, V_CmdBuffer buffer);
void show_present();
void show_present_clear();
void show_present_clear_all();
void show_clear_colour();
void show_clear_z();
void show_close_board();
int load_bmp_locked(const char* name, V_MemObject* mem, bmp_info* info);
void load_scene_textures();
void load_picture(const char* name);

// Ends the process with `code` after releasing the board and the music:
// the path of every failure after the board opened.
[[noreturn]] void show_fail_exit(int code);
// How the process ends (exit; tests replace it). Never returns.
extern void (*show_exit)(int code);
// Forgets the handlers' call counters (tests only).
void show_board_reset_for_tests();
// Stops and releases the music (nothing in the silent build).
void show_stop_music();
