// flexil's connection to the Verite board and its drawing routines.
#pragma once

#include <redline.h>
#include <verite.h>
#include <windows.h>

#include "flexil.h"

// --- main window (main) ----------------------------------------------------
extern HWND hWndMain;
extern POINT ptClientSize;
extern POINT ptWinSize;

// --- board connection ---------------------------------------------------------
extern V_Handle verite;
extern V_CmdBuffer cmdbufs[4];
extern int cmdbuf_index;
extern V_CmdBuffer cmdbuffer;
extern VL_Surface display;
extern VL_Surface texture[2];
extern V_MemObject memObj[MAX_PICS];

void init_verite();
// The board's start-up once the pictures are loaded and the main window is
// shown: the connection, the pictures locked for the board, the display,
// the pane textures made and loaded from the locked pictures, the pane
// rectangles and a cleared first page.
void start_verite();
void redline_CreateCmdBuffers();
void redline_FreeCmdBuffers();
V_CmdBuffer redline_IssueCommands(V_Handle v, V_CmdBuffer c);
void redline_ClearDisplay();
void redline_PageFlip();
void create_display();
void destroy_display();
void restore_verite();
void close_verite();
void verite_ErrorHandler(V_Handle v, int r, int e, uint32_t extensions);
void redline_ErrorHandler(V_Handle v, int r, int e, uint32_t extensions);

// --- drawing (render) ------------------------------------------------------------
// Screen position (16.16) of a picture coordinate in a pane at `offset`.
int32_t screen_coord(int32_t p, int offset);
void render_mesh_line(const line& ml, const v_xy* p, int xoffset, int yoffset);
void render_small_point(v_xy p, int xoffset, int yoffset);
void render_big_point(v_xy p, int size, int xoffset, int yoffset);
void render_one_picture(const triangle* tp, const v_xy* p, int ntriangles, VL_Surface txt, const line* ml,
                        const v_xy* mp, int nummlines, int npoints, const int* sel, int hl, int xoffset,
                        int yoffset);
void set_solid(VL_Surface txt);
void set_blend(VL_Surface txt, int32_t alpha);
// Blend alpha (16.16, 0 to 255.0) of an animation step.
int32_t morph_alpha(int frame, int frames);
void render_triangle(const triangle* tp, const v_xy* p0, const v_xy* p1, int tri, int frame, int nframes,
                     int xoffset, int yoffset);
void render_morphing(const triangle* tp, const v_xy* p0, const v_xy* p1, int ntriangles, int frame, int nframes,
                     int xoffset, int yoffset);
void render_warping(const triangle* tp, const v_xy* p0, const v_xy* p1, int ntriangles, int frame, int nframes,
                    int xoffset, int yoffset);
void display_both_pictures(const triangle* tp, const v_xy* p0, const v_xy* p1, int ntriangles, const line* ml,
                           const v_xy* mp0, const v_xy* mp1, int nummlines, int nummpoints, const int* sel, int hl);
void display_animation(int frame);
