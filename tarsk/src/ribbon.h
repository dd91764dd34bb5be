// The ribbon show's board connection, shared by its drawing, texture and
// main-loop code.
#pragma once

#include <redline.h>
#include <verite.h>

#include "background.h"
#include "sheet.h"

enum : int { RIBBON_CMDBUFS = 32 };

extern V_Handle ribbon_verite;
extern V_CmdBuffer ribbon_cmdbufs[RIBBON_CMDBUFS];
extern int ribbon_cmdbuf_index;
extern V_CmdBuffer ribbon_cmdbuffer;
extern VL_Surface ribbon_display;
extern int desktop_width;
extern int desktop_height;
extern const char* texture_file_name;
extern VL_SetSpecularEnable_t VL_SetSpecularEnable;
extern VL_SetSpecularColorRGB_t VL_SetSpecularColorRGB;

// Vertex buffers, allocated once at start-up.
extern ribbon_vertex* ribbon_strip;
extern background_vertex* background_quad;

// Textures and the board memory behind them.
extern VL_Surface ribbon_texture;
extern VL_Surface stars_texture;
extern V_MemObject ribbon_texture_mem;
extern bool ribbon_texture_mem_locked;  // locked memory (a file) or an object over host memory
extern V_MemObject stars_texture_mem;
extern uint16_t* grab_full_buffer;      // the fallback's host buffers
extern uint16_t* grab_half_buffer;

// Sets up the desktop mapping of the sheet from desktop_width/height.
void set_desktop_size(int width, int height);

// textures
int load_picture_texture();
int load_stars_texture();
int grab_display_texture();
// Releases both textures and their memory (shutdown).
void release_textures();

// drawing
void draw_ribbon(float p);
void draw_background(float dt);

// Opens the board for `window` and sets up the ring, the display surface,
// the render state, both textures and the vertex buffers: 1 ready, 0 failed
// (what was made is left for ribbon_release_board).
int ribbon_open_board(void* window);
// Releases everything ribbon_open_board made, after the board has finished
// every buffer.
void ribbon_release_board();
// Queues the clears of the colour and Z buffers.
void ribbon_clear();
// Records one frame at process-clock reading `now`: the background (issued
// at once), then the ribbons and their trail.
void ribbon_draw_frame(long now);

// Full-buffer callback and ring step: issues `buffer`, makes the next of the
// ring current and waits while the board still works on it.
V_CmdBuffer ribbon_issue_commands(V_Handle board, V_CmdBuffer buffer);
