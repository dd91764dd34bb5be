// How the cube demo holds the board: full screen 800 x 600, a ring of four
// command buffers, the display surface and the frame end.
#include "cube.h"

// Queues the cube's drawing in four command buffers used in turn. Drawing calls write through the
// global cube_cmdbuffer; cube_issue_commands sends that buffer off and points the global at the
// next one, waiting until the board is done with it. cube_open_board must come first,
// cube_frame_end closes each frame, and cube_close_board releases the buffers, surface and board.
// The level passes read cube_vertices and cube_faces as they stand, so the cube must already be
// transformed and its hidden faces marked.
V_Handle cube_board = nullptr;
VL_Surface cube_display = nullptr;
V_CmdBuffer cube_cmdbufs[4] = {};
int cube_cmdbuf_index = 0;
V_CmdBuffer cube_cmdbuffer = nullptr;
VL_Surface render_targets[4] = {};

void cube_open_board(void* window) {
  VL_OpenVerite(window, &cube_board);
  V_SetDisplayType(cube_board, 2);
  V_SetDisplayMode(cube_board, 800, 600, 16, 75);
  for (auto& b : cube_cmdbufs) {
    b = V_CreateCmdBuffer(cube_board, 2048, 8096);
    // The callback is the same function the frame end calls, so a switch made either way keeps the
    // global and the ring index in step.
    V_SetCmdBufferCallBack(b, cube_issue_commands);
  }
  cube_cmdbuf_index = 0;
  cube_cmdbuffer = cube_cmdbufs[0];
  VL_CreateSurface(cube_board, &cube_display, 2, 2, 4, 800, 600);
  VL_InstallDstBuffer(&cube_cmdbuffer, cube_display);
  VL_SetSrcFunc(&cube_cmdbuffer, 0);
  VL_FillBuffer(&cube_cmdbuffer, cube_display, 1, 0, 0, 800, 600, 0);
  VL_SwapDisplaySurface(&cube_cmdbuffer, cube_display);
  VL_WaitForDisplaySwitch(&cube_cmdbuffer);
  VL_SetDitherEnable(&cube_cmdbuffer, 1);
  cube_issue_commands(cube_board, cube_cmdbuffer);
}

// Ignores the buffer it is handed and issues the global one. Index 3 wraps to 0, and any copy of
// the old pointer is stale afterwards.
V_CmdBuffer cube_issue_commands(V_Handle board, V_CmdBuffer) {
  V_IssueCmdBufferAsync(board, cube_cmdbuffer);
  cube_cmdbuf_index = (cube_cmdbuf_index + 1) % 4;
  cube_cmdbuffer = cube_cmdbufs[cube_cmdbuf_index];
  // Spins without sleeping, since a buffer must not be refilled while the board still reads it.
  // This one went out three issues before the one just sent.
  while (V_QueryCmdBuffer(board, cube_cmdbuffer) == V_CMDBUF_BUSY) {
  }
  return cube_cmdbuffer;
}

void cube_close_board() {
  // The current pointer stands for all four buffers. Buffers and surface go before the board
  // because destroying them takes its handle; the nulls make a second call do nothing.
  if (cube_cmdbuffer) {
    for (auto& b : cube_cmdbufs) {
      V_DestroyCmdBuffer(cube_board, b);
      b = nullptr;
    }
    cube_cmdbuffer = nullptr;
  }
  if (cube_display) {
    VL_DestroySurface(cube_board, cube_display);
    cube_display = nullptr;
  }
  if (cube_board) {
    VL_CloseVerite(cube_board);
    cube_board = nullptr;
  }
}

void cube_frame_end(void (*clears)()) {
  VL_SwapDisplaySurface(&cube_cmdbuffer, cube_display);
  VL_WaitForDisplaySwitch(&cube_cmdbuffer);
  if (clears) clears();
  cube_issue_commands(cube_board, cube_cmdbuffer);
}

// --- the two drawing passes ------------------------------------------------

static void outline(const rec28 r[4], uint32_t edge) {
  rec28 e[4];
  for (int i = 0; i < 4; ++i) e[i] = {edge, r[i].x, r[i].y};
  VL_AALine(&cube_cmdbuffer, 28, &e[0], &e[1]);
  VL_AALine(&cube_cmdbuffer, 28, &e[1], &e[2]);
  VL_AALine(&cube_cmdbuffer, 28, &e[2], &e[3]);
  VL_AALine(&cube_cmdbuffer, 28, &e[3], &e[0]);
}

void draw_flat_level(VL_Surface dest, int fx, int fy, int fw, int fh, uint32_t fill, const cube_projection& pr,
                     uint32_t face_color, uint32_t edge_color) {
  VL_FillBuffer(&cube_cmdbuffer, dest, 0, fx, fy, fw, fh, fill);
  VL_InstallDstBuffer(&cube_cmdbuffer, dest);
  VL_SetSrcFunc(&cube_cmdbuffer, 0);
  for (const auto& f : cube_faces) {
    if (f.hidden) continue;
    rec28 r[4];  // v[0], v[1], v[2], v[3]
    for (int i = 0; i < 4; ++i) r[i] = project28(cube_vertices[f.v[i]], pr, face_color);
    // A strip zigzags, so the ring 0, 1, 2, 3 is sent as 0, 1, 3, 2, giving triangles 0-1-3 and
    // 1-3-2. The outline still needs ring order.
    rec28 strip[4] = {r[0], r[1], r[3], r[2]};
    VL_Tristrip(&cube_cmdbuffer, 28, 2, strip);
    outline(r, edge_color);
  }
}

void draw_textured_level(VL_Surface dest, int selector, int fx, int fy, int fw, int fh, uint32_t fill,
                         VL_Surface texture, const cube_projection& pr, float extent, uint32_t edge_color) {
  VL_FillBuffer(&cube_cmdbuffer, dest, selector, fx, fy, fw, fh, fill);
  VL_InstallDstBuffer(&cube_cmdbuffer, dest);
  VL_InstallTextureMap(&cube_cmdbuffer, texture);
  const int32_t e = to_fixed(extent);
  for (const auto& f : cube_faces) {
    if (f.hidden) continue;
    rec28 r[4];
    for (int i = 0; i < 4; ++i) r[i] = project28(cube_vertices[f.v[i]], pr, 0);
    auto rec = [&](int i, int32_t u, int32_t v) {
      return rec3{r[i].x, r[i].y, u, v, q_word(cube_vertices[f.v[i]].z)};
    };
    rec3 strip[4] = {rec(0, 0, 0), rec(1, e, 0), rec(3, 0, e), rec(2, e, e)};
    // Set again for each face, because the outline below is drawn with source function 0.
    VL_SetSrcFunc(&cube_cmdbuffer, 1);
    VL_Tristrip(&cube_cmdbuffer, 3, 2, strip);
    VL_SetSrcFunc(&cube_cmdbuffer, 0);
    outline(r, edge_color);
  }
}

void draw_clipped_triangle(float x0, float y0, float z0, float u0, float v0, float x1, float y1, float z1, float u1,
                           float v1, float x2, float y2, float z2, float u2, float v2) {
  // Five floats a corner, as clip_triangle expects. Destination, source function and texture are
  // whatever the caller last installed.
  const float t[15] = {x0, y0, z0, u0, v0, x1, y1, z1, u1, v1, x2, y2, z2, u2, v2};
  clip_result r = clip_triangle(t);
  switch (r.call) {
    case clip_draw::none:
      break;
    case clip_draw::triangle:
      VL_Triangle(&cube_cmdbuffer, 3, &r.recs[0], &r.recs[1], &r.recs[2]);
      break;
    case clip_draw::strip:
      VL_Tristrip(&cube_cmdbuffer, 3, r.count, r.recs);
      break;
    case clip_draw::fan:
      VL_Trifan(&cube_cmdbuffer, 3, r.count, r.recs);
      break;
  }
}
