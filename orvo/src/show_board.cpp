/*
 * Opens the Verite board full screen and feeds it through a ring of command buffers. Drawing is
 * queued in show_cmdbuffer; a presentation adds the swap, issues the buffer and moves on to the
 * next one once the board has finished with it. Textures go from BMP files through locked memory,
 * which is freed only after the load commands are issued. show_open_board has to come first, since
 * the rest works on its handle, display and buffers. A failed picture, or the first error either
 * library reports, releases the board and ends the process.
 */
#include "show_board.h"

#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

void (*show_exit)(int code) = exit;

V_Handle show_verite = nullptr;
V_CmdBuffer show_cmdbuffer = nullptr;
VL_Surface show_display = nullptr;
VL_Surface tex_car = nullptr, tex_bump = nullptr, tex_text = nullptr, tex_picture = nullptr;

namespace {

constexpr int kRing = 12;
// A null entry is a buffer not yet created or already destroyed. show_cmdbuffer only aliases the
// entry in use, so it is never destroyed on its own.
V_CmdBuffer show_cmdbufs[kRing] = {};
int show_cmdbuf_index = 0;
// Kept here rather than in load_picture so that show_close_board can free it when an error ends
// the show in the middle of a load.
V_MemObject picture_mem = nullptr;
int verite_error_calls = 0;
int redline_error_calls = 0;

[[noreturn]] void end_process(int code) {
  // A replaced show_exit could return; abort() then still keeps the noreturn promise.
  show_exit(code);
  abort();
}

// The shared part of both handlers.
[[noreturn]] void report_board_error(V_Handle board, int routine, int error, uint32_t value, bool redline) {
  char name[64] = {};
  char text[128] = {};
  char message[512];
  // Each library has its own success code and its own lookups, so the result has to be compared
  // with the code of the library that was asked.
  int ok = redline ? int(VL_SUCCESS) : int(V_SUCCESS);
  int r = redline ? VL_GetFunctionName(routine, name, sizeof name) : V_GetFunctionName(routine, name, sizeof name);
  if (r != ok) {
    snprintf(message, sizeof message, "%s", "Error retrieving error function name.");
  } else {
    r = redline ? VL_GetErrorText(error, text, sizeof text) : V_GetErrorText(error, text, sizeof text);
    if (r == ok)
      snprintf(message, sizeof message, "Error in routine:\n%s\n%s\n0x%x", name, text, value);
    else
      snprintf(message, sizeof message, "%s", "Error retreiving error text");
  }
  // Leaves full screen before the box opens, so that the user can see it.
  if (board) V_SetDisplayType(board, V_DISPLAY_DESKTOP);
  show_error_box(message);
  show_close_board();
  // The music kit stops its player itself when the process ends.
  end_process(1);
}

}  // namespace


void show_board_reset_for_tests() {
  verite_error_calls = 0;
  redline_error_calls = 0;
}

void show_error_box(const char* text) { MessageBoxA(nullptr, text, "RRedline Error", MB_ICONERROR); }

void show_fail_exit(int code) {
  show_close_board();
  show_stop_music();
  end_process(code);
}

void show_verite_error(V_Handle board, int routine, int error, uint32_t value) {
  // Counted before anything else: an error raised while the first is being reported, or while the
  // board is being closed, ends here without touching the board again.
  if (verite_error_calls++ != 0) {
    show_error_box("Recursive Verite errors.");
    end_process(1);
  }
  report_board_error(board, routine, error, value, false);
}

// Has a counter of its own, so a Redline error during a Verite report still gets one full report
// before the recursion check stops it.
void show_redline_error(V_Handle board, int routine, int error, uint32_t value) {
  if (redline_error_calls++ != 0) {
    show_error_box("Recursive RRedline errors.");
    end_process(1);
  }
  report_board_error(board, routine, error, value, true);
}

// Issues the buffer without waiting for it, steps the ring (index 11 goes back to 0) and spins
// until the next buffer is idle, so that no command overwrites one the board still has to read.
// The index advances whatever buffer is passed, so callers pass the current one.
V_CmdBuffer show_issue_commands(V_Handle board, V_CmdBuffer buffer) {
  V_IssueCmdBufferAsync(board, buffer);
  show_cmdbuf_index = (show_cmdbuf_index + 1) % kRing;
  show_cmdbuffer = show_cmdbufs[show_cmdbuf_index];
  while (V_QueryCmdBuffer(board, show_cmdbuffer) == V_CMDBUF_BUSY) {
  }
  return show_cmdbuffer;
}

void show_open_board(HWND window) {
  // Registered before the board is opened, so that a failure to open is reported too. Nothing
  // needs releasing yet, hence the direct end_process.
  if (V_RegisterErrorHandler(show_verite_error) != V_SUCCESS ||
      VL_RegisterErrorHandler(show_redline_error) != VL_SUCCESS) {
    show_error_box("Unable to register error handlers");
    end_process(1);
  }
  VL_OpenVerite(window, &show_verite);
  V_SetDisplayType(show_verite, V_DISPLAY_FULLSCREEN);
  V_SetDisplayMode(show_verite, 640, 480, 16, 60);
  for (int i = 0; i < kRing; ++i) {
    show_cmdbufs[i] = V_CreateCmdBuffer(show_verite, 1024, 4096);
    V_SetCmdBufferCallBack(show_cmdbufs[i], show_issue_commands);
  }
  show_cmdbuf_index = 0;
  show_cmdbuffer = show_cmdbufs[0];
  VL_CreateSurface(show_verite, &show_display, 3, 3, VL_PIXFMT_565, 640, 480);
  VL_InstallDstBuffer(&show_cmdbuffer, show_display);
  VL_InstallZBuffer(&show_cmdbuffer, show_display);
  VL_SetZBufWrMode(&show_cmdbuffer, 1);
  VL_SetZBufMode(&show_cmdbuffer, 1);
  VL_SetSrcFilter(&show_cmdbuffer, 1);
  VL_SetSOffset(&show_cmdbuffer, -32768);
  VL_SetTOffset(&show_cmdbuffer, -32768);
  VL_SetSrcFunc(&show_cmdbuffer, 3);
  // The scissor limits are the last visible column and row: 640 - 1 and 480 - 1.
  VL_SetScissorX(&show_cmdbuffer, 639);
  VL_SetScissorY(&show_cmdbuffer, 479);
  show_clear_colour();
  // The state set above is still waiting in the first buffer and reaches the board with this
  // presentation.
  show_present_clear();
}

void show_clear_colour() {
  if (!show_display) return;
  VL_FillBuffer(&show_cmdbuffer, show_display, VL_BUFFER_COLOUR, 0, 0, int(show_display->width),
                int(show_display->height), 0);
}

void show_clear_z() {
  if (!show_display) return;
  VL_FillBuffer(&show_cmdbuffer, show_display, VL_BUFFER_Z, 0, 0, int(show_display->width),
                int(show_display->height), 0xffff);
}

// The swap and the wait are commands queued behind the frame's drawing, so the board carries them
// out in that order; the processor itself waits only in show_issue_commands.
void show_present() {
  VL_SwapDisplaySurface(&show_cmdbuffer, show_display);
  VL_WaitForDisplaySwitch(&show_cmdbuffer);
  show_issue_commands(show_verite, show_cmdbuffer);
}

// The clear is queued after the wait for the switch, so it wipes the surface to be drawn next and
// not the frame just finished.
void show_present_clear() {
  VL_SwapDisplaySurface(&show_cmdbuffer, show_display);
  VL_WaitForDisplaySwitch(&show_cmdbuffer);
  show_clear_colour();
  show_issue_commands(show_verite, show_cmdbuffer);
}

void show_present_clear_all() {
  VL_SwapDisplaySurface(&show_cmdbuffer, show_display);
  VL_WaitForDisplaySwitch(&show_cmdbuffer);
  show_clear_colour();
  show_clear_z();
  show_issue_commands(show_verite, show_cmdbuffer);
}

// Can be called twice, or with nothing open: each handle is set to null before its object is
// released, so a release that raises an error and comes back here finds it gone. The board goes
// last because every other release needs its handle.
void show_close_board() {
  // Every buffer of the ring that exists, also of a ring created in part.
  // The board finishes what it was issued before it destroys a buffer.
  for (auto& b : show_cmdbufs) {
    if (!b) continue;
    V_CmdBuffer dead = b;
    b = nullptr;
    V_DestroyCmdBuffer(show_verite, dead);
  }
  show_cmdbuffer = nullptr;
  for (VL_Surface* s : {&show_display, &tex_car, &tex_bump, &tex_text, &tex_picture}) {
    if (*s) {
      VL_Surface dead = *s;
      *s = nullptr;
      VL_DestroySurface(show_verite, dead);
    }
  }
  if (picture_mem) {
    V_MemObject m = picture_mem;
    picture_mem = nullptr;
    V_FreeLockedMem(show_verite, m);
  }
  if (show_verite) {
    V_Handle b = show_verite;
    show_verite = nullptr;
    VL_CloseVerite(b);
  }
}

// Returns 1 with the pixels in locked memory that the caller must free, or 0 with nothing left
// allocated. An early failure leaves *mem untouched, so callers pass it in as null. The file's own
// pixel buffer is freed on every path, while info keeps the sizes.
int load_bmp_locked(const char* name, V_MemObject* mem, bmp_info* info) {
  memset(info, 0, sizeof *info);
  info->pixfmt = BMP_FMT_565;
  int32_t r = bmp_load(name, info);
  if (r != 0) {
    free(info->addr);
    info->addr = nullptr;
    return 0;
  }
  // A 4-bit picture comes as palette indices, two to a byte with the left
  // one in the high nibble: expand them through the colour table.
  const uint8_t* src = reinterpret_cast<const uint8_t*>(info->addr);
  uint32_t src_stride = info->linebytes;
  uint32_t stride = info->linebytes;
  bool indexed = info->biBitCount == 4;
  // Two bytes a pixel, rounded up to a multiple of four: a width of 5 needs 10 bytes and gets 12.
  if (indexed) stride = (uint32_t(info->biWidth) * 2 + 3) & ~3u;
  uint32_t bytes = uint32_t(info->biHeight) * stride;
  // A row must hold two bytes for each pixel, and the memcpy below must not read beyond
  // info->size. A width of 100 with 198 bytes a line is refused, as it needs 200.
  if (!indexed && (uint64_t(info->biWidth) * 2 > stride || bytes > info->size)) {
    free(info->addr);
    info->addr = nullptr;
    return 0;
  }
  *mem = V_AllocLockedMem(show_verite, bytes ? bytes : 4);
  void* dst = *mem ? V_GetMemoryObjectAddress(*mem) : nullptr;
  if (!dst) {
    if (*mem) V_FreeLockedMem(show_verite, *mem);
    *mem = nullptr;
    free(info->addr);
    info->addr = nullptr;
    return 0;
  }
  if (indexed) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (uint32_t y = 0; y < info->biHeight; ++y) {
      uint16_t* row = reinterpret_cast<uint16_t*>(out + y * stride);
      const uint8_t* in = src + y * src_stride;
      for (uint32_t x = 0; x < info->biWidth; ++x) {
        uint8_t b = in[x / 2];
        // A byte of 0x3A gives colour 3 for x = 0 and colour 10 for x = 1.
        row[x] = info->biClrTab[(x & 1) ? (b & 15) : (b >> 4)];
      }
    }
    // Callers hand linebytes to VL_LoadBuffer, so it has to describe the expanded rows, not those
    // of the file.
    info->linebytes = static_cast<uint16_t>(stride);
  } else {
    memcpy(dst, src, bytes);
  }
  free(info->addr);
  info->addr = nullptr;
  return 1;
}

namespace {
// A failed picture load: the user is told which picture it was, as by the
// board's error handlers (back on the desktop display first), then the
// board and the music are released and the show ends, since nothing may
// use the released board.
[[noreturn]] void picture_failed(const char* name) {
  char message[512];
  snprintf(message, sizeof message, "%s: cannot load picture \"%s\"", show_program_name, name);
  fprintf(stderr, "%s\n", message);
  if (show_verite) V_SetDisplayType(show_verite, V_DISPLAY_DESKTOP);
  show_error_box(message);
  show_fail_exit(1);
}
}  // namespace

// Queues all three loads and issues them together; the locked memory has to outlive that issue
// because the queued commands refer to it.
void load_scene_textures() {
  struct Item {
    const char* name;
    VL_Surface* tex;
    V_MemObject mem;
  } items[3] = {{"carall2.bmp", &tex_car, nullptr}, {"bumpall.bmp", &tex_bump, nullptr}, {"teksti.bmp", &tex_text, nullptr}};
  for (auto& it : items) {
    bmp_info info;
    if (!load_bmp_locked(it.name, &it.mem, &info)) {
      // Must come before picture_failed, which closes the board whose handle these frees need. The
      // failed item's mem is null and is skipped.
      for (auto& done : items)
        if (done.mem) V_FreeLockedMem(show_verite, done.mem);
      picture_failed(it.name);
    }
    VL_CreateSurface(show_verite, it.tex, 0, 1, VL_PIXFMT_565, info.biWidth, info.biHeight);
    VL_LoadBuffer(&show_cmdbuffer, *it.tex, 0, info.linebytes, info.biWidth, info.biHeight, it.mem, 0);
  }
  V_IssueCmdBuffer(show_verite, show_cmdbuffer);
  for (auto& it : items) V_FreeLockedMem(show_verite, it.mem);
}

void load_picture(const char* name) {
  bmp_info info;
  if (!load_bmp_locked(name, &picture_mem, &info)) picture_failed(name);
  // A picture of another size than the texture gets a texture of its own
  // size; every user installs tex_picture after the load.
  if (tex_picture && (tex_picture->width != info.biWidth || tex_picture->height != info.biHeight)) {
    VL_Surface old = tex_picture;
    tex_picture = nullptr;
    VL_DestroySurface(show_verite, old);
  }
  // Null on the first load or after a change of size; a picture of the same size reuses the
  // texture.
  if (!tex_picture)
    VL_CreateSurface(show_verite, &tex_picture, 0, 1, VL_PIXFMT_565, info.biWidth, info.biHeight);
  VL_LoadBuffer(&show_cmdbuffer, tex_picture, 0, info.linebytes, info.biWidth, info.biHeight, picture_mem, 0);
  V_IssueCmdBuffer(show_verite, show_cmdbuffer);
  V_FreeLockedMem(show_verite, picture_mem);
  // Keeps show_close_board from freeing the same memory again.
  picture_mem = nullptr;
}
