// The editor's layer over the board libraries: error handlers, the ring of
// command buffers, the display surface with its clear and page flip, the
// pane textures and the picture memory locked for the board.
#include <cstdio>
#include <cstdlib>

#include "flexil_board.h"

// Drawing and loading calls queue work in cmdbuffer, the current one of four buffers, and
// redline_IssueCommands sends it off and moves cmdbuffer to the next. A page flip issues what is
// queued, blits to the window's client area and queues the clear for the next frame. A picture
// must be locked into memObj before a pane texture can be loaded from it. verite also tells
// whether the board is open: surfaces are not created while it is null, and close_verite clears it
// last.
V_Handle verite = nullptr;
V_CmdBuffer cmdbufs[4] = {};
int cmdbuf_index = 0;
V_CmdBuffer cmdbuffer = nullptr;
VL_Surface display = nullptr;
VL_Surface texture[2] = {};
V_MemObject memObj[MAX_PICS] = {};

// --- errors -------------------------------------------------------------------------

static int verite_errors = 0;
static int redline_errors = 0;

void verite_ErrorHandler(V_Handle, int r, int e, uint32_t) {
  // A second Verite error, such as one raised by the shutdown below, exits at once instead of
  // starting that shutdown again.
  if (verite_errors++ > 0) {
    Msg("Recursive Verite Errors");
    std::exit(1);
  }
  char fn[64], text[128];
  if (V_GetFunctionName(r, fn, sizeof fn) != V_SUCCESS) snprintf(fn, sizeof fn, "Unknown (%d)", r);
  if (V_GetErrorText(e, text, sizeof text) != V_SUCCESS) snprintf(text, sizeof text, "Unknown (%d)", e);
  Msg("VERITE: %s ERROR: %s", fn, text);
  // Cleared before the shutdown so that WM_ACTIVATEAPP does not restore surfaces that are being
  // destroyed.
  bIsStarted = 0;
  close_verite();
  std::exit(1);
}

void redline_ErrorHandler(V_Handle, int r, int e, uint32_t) {
  if (redline_errors++ > 0) {
    Msg("Recursive RRedline Errors");
    std::exit(1);
  }
  char fn[64], text[128];
  if (VL_GetFunctionName(r, fn, sizeof fn) != VL_SUCCESS) snprintf(fn, sizeof fn, "Unknown (%d)", r);
  if (VL_GetErrorText(e, text, sizeof text) != VL_SUCCESS) snprintf(text, sizeof text, "Unknown (%d)", e);
  Msg("REDLINE: %s ERROR: %s", fn, text);
  bIsStarted = 0;
  close_verite();
  std::exit(1);
}

// --- start, ring, frames ----------------------------------------------------------------

void init_verite() {
  // Registered before the board is opened, so that errors from the opening itself reach the
  // handlers.
  if (V_RegisterErrorHandler(verite_ErrorHandler) != V_SUCCESS ||
      VL_RegisterErrorHandler(redline_ErrorHandler) != VL_SUCCESS) {
    Msg("Could not register error handler");
    std::exit(1);
  }
  VL_OpenVerite(hWndMain, &verite);
  redline_CreateCmdBuffers();
  // The blend settings are written through cmdbuffer, so the ring must exist first.
  VL_SetBlendSrcFunc(&cmdbuffer, 2);
  VL_SetBlendDstFunc(&cmdbuffer, 3);
}

void start_verite() {
  init_verite();
  // load_texture skips a picture that has no memory object, so the locks must come before
  // load_textures.
  lock_pictures();
  create_display();
  create_textures();
  load_textures();
  set_picture_rectangles();
  redline_ClearDisplay();
  redline_PageFlip();
}

void redline_CreateCmdBuffers() {
  for (V_CmdBuffer& b : cmdbufs) {
    b = V_CreateCmdBuffer(verite, 0, 0);
    V_SetCmdBufferCallBack(b, redline_IssueCommands);
  }
  cmdbuf_index = 0;
  cmdbuffer = cmdbufs[0];
}

void redline_FreeCmdBuffers() {
  for (V_CmdBuffer& b : cmdbufs) {
    if (b) V_DestroyCmdBuffer(verite, b);
    b = nullptr;
  }
  cmdbuffer = nullptr;
}

V_CmdBuffer redline_IssueCommands(V_Handle v, V_CmdBuffer c) {
  V_IssueCmdBufferAsync(v, c);
  // The index wraps from 3 to 0. The next buffer must be idle before cmdbuffer points to it, or
  // new commands would overwrite ones still in use.
  cmdbuf_index = (cmdbuf_index + 1) % 4;
  // The board carries buffers out before the issue returns, so this ends at once.
  while (V_QueryCmdBuffer(v, cmdbufs[cmdbuf_index]) == V_CMDBUF_BUSY) {
  }
  cmdbuffer = cmdbufs[cmdbuf_index];
  return cmdbuffer;
}

void redline_ClearDisplay() {
  if (!display) return;
  // Only queued here; the fill takes effect when the buffer is issued.
  VL_FillBuffer(&cmdbuffer, display, VL_BUFFER_COLOUR, 0, 0, static_cast<int>(display->width),
                static_cast<int>(display->height), 0);
}

void redline_PageFlip() {
  if (!verite) return;
  redline_IssueCommands(verite, cmdbuffer);
  RECT r;
  GetClientRect(hWndMain, &r);
  POINT tl = {r.left, r.top}, br = {r.right, r.bottom};
  ClientToScreen(hWndMain, &tl);
  ClientToScreen(hWndMain, &br);
  // The blit takes screen coordinates, so both client corners are converted on each flip and a
  // moved window needs no other handling.
  r = {tl.x, tl.y, br.x, br.y};
  if (display) V_BltDisplayBuffer(verite, display->group, 0, &r, display->group, 1, 0);
  redline_ClearDisplay();
}

void create_display() {
  if (!verite) return;
  // Overwrites display without freeing it, so an existing surface has to go through
  // destroy_display first, as do_zoom does.
  VL_CreateSurface(verite, &display, 2, 2, VL_PIXFMT_565, ptClientSize.x, ptClientSize.y);
  VL_InstallDstBuffer(&cmdbuffer, display);
  redline_ClearDisplay();
}

void destroy_display() {
  if (display) VL_DestroySurface(verite, display);
  display = nullptr;
}

// --- pane textures ------------------------------------------------------------------------

void create_texture(int i) {
  if (!verite) return;
  const bmp_info& b = bmp[disp[i]];
  if (b.addr)
    VL_CreateSurface(verite, &texture[i], 0, 1, VL_PIXFMT_565, b.biWidth, b.biHeight);
  else
    texture[i] = nullptr;
}

void load_texture(int i) {
  if (!verite || !texture[i]) return;
  int d = disp[i];
  const bmp_info& b = bmp[d];
  // Without a locked picture the texture keeps whatever it held. The copy is queued, so the
  // picture must stay locked until the buffer is issued.
  if (b.addr && memObj[d]) VL_LoadBuffer(&cmdbuffer, texture[i], 0, b.linebytes, b.biWidth, b.biHeight, memObj[d], 0);
}

void destroy_texture(int i) {
  if (texture[i]) VL_DestroySurface(verite, texture[i]);
  texture[i] = nullptr;
}

void create_textures() {
  create_texture(0);
  create_texture(1);
}
void load_textures() {
  load_texture(0);
  load_texture(1);
}
void destroy_textures() {
  destroy_texture(0);
  destroy_texture(1);
}

void change_texture(int txt, int pic) {
  destroy_texture(txt);
  // disp changes between the two halves because create_texture and load_texture look up the
  // picture through it.
  disp[txt] = pic;
  create_texture(txt);
  load_texture(txt);
}

// --- picture memory ---------------------------------------------------------------------------

void lock_picture(int i) {
  // Locking again first releases the old object, so a slot holds at most one.
  if (memObj[i]) unlock_picture(i);
  if (verite && bmp[i].addr) {
    memObj[i] = V_AllocMemoryObject(verite, bmp[i].addr, static_cast<uint32_t>(bmp[i].linebytes) * bmp[i].biHeight);
    if (memObj[i]) V_LockPages(verite, memObj[i]);
  }
}

void lock_pictures() {
  for (int i = 0; i < numpics; ++i) lock_picture(i);
}

bool picture_locked(int i) { return memObj[i] != nullptr; }

void unlock_picture(int i) {
  if (memObj[i]) {
    V_UnlockPages(verite, memObj[i]);
    V_FreeMemoryObject(verite, memObj[i]);
  }
  memObj[i] = nullptr;
}

void move_picture_lock(int from, int to) {
  // Ownership moves with the handle. The target slot must already be unlocked, since its old
  // handle is overwritten.
  memObj[to] = memObj[from];
  memObj[from] = nullptr;
}

// --- restore and shutdown -------------------------------------------------------------------------

void restore_verite() {
  if (!verite) return;
  if (display) VL_RestoreSurface(verite, display);
  for (VL_Surface t : texture)
    if (t) VL_RestoreSurface(verite, t);
  // Restoring a surface does not refill it, so the pane textures are loaded again before the
  // redraw.
  load_textures();
  display_pictures();
}

void close_verite() {
  // Makes a repeated call harmless. The handle stays valid until the end because the steps below
  // pass it on.
  if (!verite) return;
  destroy_display();
  destroy_textures();
  redline_FreeCmdBuffers();
  free_pictures();
  VL_CloseVerite(verite);
  verite = nullptr;
}
