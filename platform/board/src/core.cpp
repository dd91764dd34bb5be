// Board, handles, errors, memory objects, surfaces and the immediate calls
// of both libraries.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "raster.h"
#include "raster_stats.h"

namespace vboard {

// Resolves the opaque handles programs pass in and carries out the calls that act at once. One
// Layer holds the current board, both error handlers, the id counters and the pool of surface
// records, while the board owns its command buffers, memory objects and surfaces in maps keyed by
// id. A typical call resolves the board, then the object, then checks its parameters, and the
// first failure goes through v_error or vl_error, whose return value becomes the call's result.
// Handles carry ids or generations instead of addresses, so a stale one fails its lookup.
// VL_OpenVerite has to succeed before any call that needs a board.
extern bool g_raster_zbounds;

// Built on first use. This state outlives any single board: handlers, id counters and the surface
// pool carry over from one open to the next.
Layer& L() {
  static Layer* layer = new Layer();   // never destroyed: handlers may exit()
  return *layer;
}

// ---- handles ---------------------------------------------------------------
namespace {
// The low byte of a handle tells its kind, so a memory handle passed where a command buffer is
// expected is refused before any lookup.
constexpr uintptr_t kTagBoard = 0xD1, kTagCmd = 0xC1, kTagMem = 0xA1, kTagGroup = 0xB1;
// Top two bits 01 mark a buffer address token; decode_address refuses values without them.
constexpr uint32_t kAddrTag = 0x40000000u;

// Id 5 with the command buffer tag 0xC1 becomes 0x5C1. Tags are nonzero, so a handle is never
// null, even for id 0.
uintptr_t enc(uint64_t id, uintptr_t tag) { return static_cast<uintptr_t>((id << 8) | tag); }
// Writes id only when the tag matches, so callers must test the result before they read it. A null
// handle fails here, having tag 0.
bool dec(uintptr_t h, uintptr_t tag, uint64_t& id) {
  if ((h & 0xFF) != tag) return false;
  id = h >> 8;
  return true;
}
// Error handlers take a 32-bit value, so a bad handle is reported by its low half only.
uint32_t low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

// Made from the board's generation, not its address, so a handle kept from a closed board does not
// match the next one even if the memory is reused. Without a board it gives null, which is what
// error handlers then receive.
V_Handle board_handle(const Board* b) {
  return b ? reinterpret_cast<V_Handle>(enc(b->gen, kTagBoard)) : nullptr;
}
Board* cur_board() { return L().board; }
Board* board_from(V_Handle h) {
  Board* b = L().board;
  if (!b || h != board_handle(b)) return nullptr;
  return b;
}
V_CmdBuffer cmdbuf_handle(const CmdBuf* c) {
  return reinterpret_cast<V_CmdBuffer>(enc(c->id, kTagCmd));
}
// A buffer destroyed while it is being carried out is still in the map but marked dead; it counts
// as gone here, so programs cannot reach it again.
CmdBuf* cmdbuf_from(V_CmdBuffer h) {
  Board* b = L().board;
  uint64_t id;
  if (!b || !dec(reinterpret_cast<uintptr_t>(h), kTagCmd, id)) return nullptr;
  auto it = b->cmdbufs.find(id);
  return it == b->cmdbufs.end() || it->second->dead ? nullptr : it->second.get();
}
V_MemObject mem_handle(const MemObj* m) { return reinterpret_cast<V_MemObject>(enc(m->id, kTagMem)); }
MemObj* mem_from(V_MemObject h) {
  Board* b = L().board;
  uint64_t id;
  if (!b || !dec(reinterpret_cast<uintptr_t>(h), kTagMem, id)) return nullptr;
  auto it = b->mems.find(id);
  return it == b->mems.end() ? nullptr : it->second.get();
}
// Id 0 stands for "no surface", the value kill_surface puts into the render state.
Surface* surface_by_id(uint32_t id) {
  Board* b = L().board;
  if (!b || id == 0) return nullptr;
  auto it = b->surfaces.find(id);
  return it == b->surfaces.end() ? nullptr : it->second.get();
}
// Unlike the other handles, a VL_Surface is a real pointer to a pool record. It is looked up as a
// key in pool_index before anything is read through it, so a stray pointer is never dereferenced.
// The record must then be alive and belong to the current board's generation.
Surface* surface_from(VL_Surface s) {
  Board* b = L().board;
  if (!b || !s) return nullptr;
  auto it = L().pool_index.find(s);
  if (it == L().pool_index.end() || !it->second->alive || it->second->gen != b->gen) return nullptr;
  return surface_by_id(it->second->id);
}
// Packs 24 bits of the board generation above the 32-bit surface id, then the tag byte: generation
// 2 and id 5 give 0x200000005B1. The generation keeps groups of an earlier board from matching a
// surface of this one with the same id.
V_BufGroup group_handle(const Board* b, const Surface* s) {
  return reinterpret_cast<V_BufGroup>(enc(((b->gen & 0xFFFFFF) << 32) | s->id, kTagGroup));
}
Surface* surface_from_group(V_BufGroup g) {
  Board* b = L().board;
  uint64_t v;
  if (!b || !dec(reinterpret_cast<uintptr_t>(g), kTagGroup, v)) return nullptr;
  if ((v >> 32) != (b->gen & 0xFFFFFF)) return nullptr;
  return surface_by_id(static_cast<uint32_t>(v & 0xFFFFFFFF));
}

// ---- names and texts -------------------------------------------------------
namespace {
// Indexed by routine code - 101, so the order must follow the V_FN_* constants exactly.
const char* const kVNames[] = {
    "V_RegisterErrorHandler", "V_GetFunctionName", "V_GetErrorText", "V_SetDisplayType",
    "V_SetDisplayMode", "V_CreateCmdBuffer", "V_SetCmdBufferCallBack", "V_IssueCmdBuffer",
    "V_IssueCmdBufferAsync", "V_QueryCmdBuffer", "V_DestroyCmdBuffer", "V_AddToCmdList",
    "V_AllocLockedMem", "V_GetMemoryObjectAddress", "V_FreeLockedMem", "V_AllocMemoryObject",
    "V_LockPages", "V_UnlockPages", "V_FreeMemoryObject", "V_LockBuffer", "V_UnlockBuffer",
    "V_GetBufferAddress", "V_GetBufferStride", "V_BltDisplayBuffer"};
// Indexed by routine code - 201, in the order of the VL_FN_* constants up to 227.
const char* const kVLNames[] = {
    "VL_RegisterErrorHandler", "VL_GetFunctionName", "VL_GetErrorText", "VL_OpenVerite",
    "VL_CloseVerite", "VL_CreateSurface", "VL_DestroySurface", "VL_RestoreSurface",
    "VL_SetSurfaceClamp", "VL_InstallDstBuffer", "VL_InstallZBuffer", "VL_InstallTextureMap",
    "VL_FillBuffer", "VL_LoadBuffer", "VL_CopyBuffer", "VL_SwapDisplaySurface",
    "VL_WaitForDisplaySwitch", "VL_Triangle", "VL_Tristrip", "VL_Trifan", "VL_Line", "VL_AALine",
    "VL_AAEdge", "VL_Square", "VL_VertexSize", "VL_GetExtensions", "VL_GetExtensionFunction"};
// Indexed by routine code - 230. Codes 228 and 229 have no routine, which is why the setters have
// a table of their own.
const char* const kVLSetNames[] = {
    "VL_SetSrcFunc", "VL_SetBlendEnable", "VL_SetBlendSrcFunc", "VL_SetBlendDstFunc", "VL_SetA",
    "VL_SetR", "VL_SetG", "VL_SetB", "VL_SetFGColorARGB", "VL_SetZBufWrMode", "VL_SetZBufMode",
    "VL_SetDitherEnable", "VL_SetSrcFilter", "VL_SetSOffset", "VL_SetTOffset", "VL_SetScissorX",
    "VL_SetScissorY", "VL_SetSrcBase", "VL_SetSrcStride", "VL_SetUMask", "VL_SetVMask",
    "VL_SetUClamp", "VL_SetVClamp", "VL_SetSrcColorNoPad", "VL_SetChromaKey", "VL_SetALUMode",
    "VL_SetYUV2RGB", "VL_SetTranspReject", "VL_SetFogEnable", "VL_SetPatEnable",
    "VL_SetSpecularEnable", "VL_SetSpecularColorRGB", "VL_SetSurfaceTexturePalette"};
// Indexed by error code - 1, in the order of the V_ERR_* constants. A new code needs its text here
// and a higher limit in both GetErrorText functions.
const char* const kErrors[] = {
    "Invalid board handle",
    "Invalid command buffer",
    "Invalid surface",
    "Invalid memory object",
    "Invalid parameter value",
    "Unsupported surface kind",
    "Unsupported pixel format",
    "Out of memory",
    "Transfer exceeds memory object or buffer",
    "Command does not fit in a command buffer",
    "Command buffer full and no callback installed",
    "Invalid command in command buffer",
    "Unknown vertex type",
    "Surface has no Z buffer",
    "Surface cannot be a drawing destination",
    "Display mode not supported",
    "Cannot open the board for this window"};

// Cuts the text to fit and always ends it with a zero: "V_LockPages" into size 4 leaves "V_L".
// Cutting still counts as success; only a null buffer or a size below 1 fails.
bool put_text(const char* src, char* text, int size) {
  if (!text || size <= 0) return false;
  size_t n = std::min(std::strlen(src), static_cast<size_t>(size - 1));
  std::memcpy(text, src, n);
  text[n] = 0;
  return true;
}

const char* v_name(int code) {
  if (code >= 101 && code <= 124) return kVNames[code - 101];
  return nullptr;
}
}  // namespace

// Covers two ranges with a gap between them; a code outside both, V_* codes included, gives null.
const char* vl_name(int code) {
  if (code >= 201 && code <= 227) return kVLNames[code - 201];
  if (code >= 230 && code <= 262) return kVLSetNames[code - 230];
  return nullptr;
}

// ---- errors ------------------------------------------------------------------
int v_error(int routine, int error, uint32_t value) {
  // Returns the failure code with or without a handler, so callers can write "return
  // v_error(...)". The handler may call back into either library or end the process.
  if (V_ErrorHandler h = L().v_handler) h(board_handle(L().board), routine, error, value);
  return V_FAILURE;
}
// The same for VL_* routines, with their own handler and failure code 601. The two handlers are
// independent: registering one does not catch the other library's errors.
int vl_error(int routine, int error, uint32_t value) {
  if (VL_ErrorHandler h = L().vl_handler) h(board_handle(L().board), routine, error, value);
  return VL_FAILURE;
}

// Record size in 32-bit words, 0 for an unknown vertex type.
int vertex_words(int type) {
  const VType* t = vtype(type);
  return t ? t->words : 0;
}

// ---- destruction helpers -----------------------------------------------------
namespace {
// The snapshots live in the board's map and the buffer lists only their ids, so both sides are
// cleared together. A second call finds an empty list and does nothing.
void drop_snapshots(Board* b, CmdBuf* c) {
  for (uint32_t id : c->snapshots) b->snapshots.erase(id);
  c->snapshots.clear();
}

// Clears each render-state slot that names the surface, so later drawing does not look up an id
// that is gone. The pool record stays behind with alive = false; that lets surface_from refuse the
// program's old pointer without touching freed memory.
void kill_surface(Board* b, uint32_t id) {
  auto it = b->surfaces.find(id);
  if (it == b->surfaces.end()) return;
  it->second->pool->alive = false;
  if (b->rs.dst == id) b->rs.dst = 0;
  if (b->rs.zbuf == id) b->rs.zbuf = 0;
  if (b->rs.tex.surface == id) b->rs.tex.surface = 0;
  b->surfaces.erase(it);
}

// Frees only memory that V_AllocLockedMem allocated; memory wrapped by V_AllocMemoryObject belongs
// to the program and is left alone.
void free_mem(MemObj* m) {
  if (m->owned) std::free(m->ptr);
  m->ptr = nullptr;
}

// Leaves full screen first, while the board and its surfaces still exist, and clears the Layer's
// pointer before the delete so that no lookup can find the freed board.
void close_board(Board* b) {
  leave_fullscreen(b);
  std::vector<uint32_t> ids;
  // The ids are collected first because kill_surface erases from the map this loop walks.
  for (auto& kv : b->surfaces) ids.push_back(kv.first);
  for (uint32_t id : ids) kill_surface(b, id);
  for (auto& kv : b->mems) free_mem(kv.second.get());
  b->mems.clear();
  b->cmdbufs.clear();
  b->snapshots.clear();
  L().board = nullptr;
  delete b;
}
}  // namespace

void drop_buffer_snapshots(Board* b, CmdBuf* c) { drop_snapshots(b, c); }

}  // namespace vboard

using namespace vboard;

// =============================================================================
// V_*: error reporting
// =============================================================================
int V_RegisterErrorHandler(V_ErrorHandler handler) {
  L().v_handler = handler;
  return V_SUCCESS;
}

// An unknown code or unusable buffer gives 501 without calling the error handler. VL_* codes count
// as unknown here.
int V_GetFunctionName(int routine, char* text, int size) {
  const char* n = v_name(routine);
  if (!n || !put_text(n, text, size)) return V_FAILURE;
  return V_SUCCESS;
}

// Both libraries share these 17 codes, so VL_GetErrorText gives the same texts and differs only in
// its result codes.
int V_GetErrorText(int error, char* text, int size) {
  if (error < 1 || error > 17 || !put_text(kErrors[error - 1], text, size)) return V_FAILURE;
  return V_SUCCESS;
}

int VL_RegisterErrorHandler(VL_ErrorHandler handler) {
  L().vl_handler = handler;
  return VL_SUCCESS;
}

int VL_GetFunctionName(int routine, char* text, int size) {
  const char* n = vl_name(routine);
  if (!n || !put_text(n, text, size)) return VL_FAILURE;
  return VL_SUCCESS;
}

int VL_GetErrorText(int error, char* text, int size) {
  if (error < 1 || error > 17 || !put_text(kErrors[error - 1], text, size)) return VL_FAILURE;
  return VL_SUCCESS;
}

// =============================================================================
// Board
// =============================================================================
int VL_OpenVerite(void* window, V_Handle* board) {
  // Cleared before any check, so that each failure path with a non-null pointer leaves 0 in it.
  if (board) *board = nullptr;
  // Open failures name no board, even when one is open already.
  auto fail = [](int error, uint32_t value) {
    if (VL_ErrorHandler h = L().vl_handler) h(nullptr, VL_FN_OpenVerite, error, value);
    return VL_FAILURE;
  };
  if (!board) return fail(V_ERR_PARAM, 0);
  // Only one board can be open at a time; a second open fails and leaves the first as it was.
  if (L().board || !window) return fail(V_ERR_OPEN, low32(window));
  settings_from_env();
  Board* b = new Board();
  // The counter lives in the Layer and keeps rising across closes, which is what makes handles
  // from earlier boards stale.
  b->gen = ++L().board_gen;
  b->window = window;
  b->native = window_is_native(window);
  b->display_type = 1;
  L().board = b;
  *board = board_handle(b);
  return VL_SUCCESS;
}

int VL_CloseVerite(V_Handle board) {
  Board* b = board_from(board);
  if (!b) return vl_error(VL_FN_CloseVerite, V_ERR_BOARD, low32(board));
  close_board(b);
  return VL_SUCCESS;
}

int V_SetDisplayType(V_Handle board, int type) {
  Board* b = board_from(board);
  if (!b) return v_error(V_FN_SetDisplayType, V_ERR_BOARD, low32(board));
  if (type != 1 && type != 2) return v_error(V_FN_SetDisplayType, V_ERR_PARAM, static_cast<uint32_t>(type));
  b->display_type = type;
  if (type == 1) leave_fullscreen(b);
  else apply_display(b);
  return V_SUCCESS;
}

// Only 16-bit modes are accepted, sizes 1..8192 and rates 1..1000. On a windowed board the mode is
// just stored; it is applied when V_SetDisplayType later switches to type 2.
int V_SetDisplayMode(V_Handle board, int width, int height, int bits, int hz) {
  Board* b = board_from(board);
  if (!b) return v_error(V_FN_SetDisplayMode, V_ERR_BOARD, low32(board));
  if (bits != 16) return v_error(V_FN_SetDisplayMode, V_ERR_DISPLAY_MODE, static_cast<uint32_t>(bits));
  if (width < 1 || width > 8192 || height < 1 || height > 8192)
    return v_error(V_FN_SetDisplayMode, V_ERR_DISPLAY_MODE, static_cast<uint32_t>(width));
  if (hz < 1 || hz > 1000) return v_error(V_FN_SetDisplayMode, V_ERR_DISPLAY_MODE, static_cast<uint32_t>(hz));
  b->mode_w = width;
  b->mode_h = height;
  b->mode_hz = hz;
  b->tick_started = false;
  if (b->display_type == 2) apply_display(b);
  return V_SUCCESS;
}

// =============================================================================
// Command buffers
// =============================================================================
V_CmdBuffer V_CreateCmdBuffer(V_Handle board, uint32_t size1, uint32_t size2) {
  Board* b = board_from(board);
  if (!b) {
    v_error(V_FN_CreateCmdBuffer, V_ERR_BOARD, low32(board));
    return nullptr;
  }
  // Sizes (0, 0) give 4096 words, (100, 50) give 256 and (1000, 5000) give 5000. More than 2^24
  // words, or 64 MiB, is refused as a bad parameter.
  uint32_t cap = std::max(size1, size2);
  if (cap == 0) cap = 4096;
  cap = std::max<uint32_t>(cap, 256);
  if (cap > (1u << 24)) {
    v_error(V_FN_CreateCmdBuffer, V_ERR_PARAM, cap);
    return nullptr;
  }
  auto c = std::make_unique<CmdBuf>();
  c->id = L().next_cmdbuf++;
  c->capacity = cap;
  // The nothrow form returns null when memory runs out, so the failure is reported as an error
  // code and no exception reaches the program.
  c->words.reset(new (std::nothrow) uint32_t[cap]);
  if (!c->words) {
    v_error(V_FN_CreateCmdBuffer, V_ERR_NOMEM, cap);
    return nullptr;
  }
  // Taken before the move below, after which c is empty.
  V_CmdBuffer h = cmdbuf_handle(c.get());
  b->cmdbufs[c->id] = std::move(c);
  return h;
}

int V_SetCmdBufferCallBack(V_CmdBuffer buffer, V_CmdBufferCallBack callback) {
  CmdBuf* c = cmdbuf_from(buffer);
  if (!c) return v_error(V_FN_SetCmdBufferCallBack, V_ERR_CMDBUF, low32(buffer));
  c->callback = callback;
  return V_SUCCESS;
}

// Shared body of both issue calls; routine is passed along so that errors name the function the
// program really called.
static int issue(V_Handle board, V_CmdBuffer buffer, int routine) {
  Board* b = board_from(board);
  if (!b) return v_error(routine, V_ERR_BOARD, low32(board));
  CmdBuf* c = cmdbuf_from(buffer);
  if (!c) return v_error(routine, V_ERR_CMDBUF, low32(buffer));
  // Reached when a handler issues the buffer that is running. Returning success without starting
  // again keeps the interpretation from nesting on the same buffer.
  if (c->executing) return V_SUCCESS;   // already being carried out
  return execute(b, c, routine) ? V_SUCCESS : V_FAILURE;
}

int V_IssueCmdBuffer(V_Handle board, V_CmdBuffer buffer) {
  return issue(board, buffer, V_FN_IssueCmdBuffer);
}

int V_IssueCmdBufferAsync(V_Handle board, V_CmdBuffer buffer) {
  return issue(board, buffer, V_FN_IssueCmdBufferAsync);
}

// Errors are reported to the handler but answered with "done", so a program that polls until the
// buffer is no longer busy does not spin forever on a bad handle.
int V_QueryCmdBuffer(V_Handle board, V_CmdBuffer buffer) {
  Board* b = board_from(board);
  if (!b) {
    v_error(V_FN_QueryCmdBuffer, V_ERR_BOARD, low32(board));
    return V_CMDBUF_DONE;
  }
  CmdBuf* c = cmdbuf_from(buffer);
  if (!c) {
    v_error(V_FN_QueryCmdBuffer, V_ERR_CMDBUF, low32(buffer));
    return V_CMDBUF_DONE;
  }
  return c->executing ? V_CMDBUF_BUSY : V_CMDBUF_DONE;
}

int V_DestroyCmdBuffer(V_Handle board, V_CmdBuffer buffer) {
  Board* b = board_from(board);
  if (!b) return v_error(V_FN_DestroyCmdBuffer, V_ERR_BOARD, low32(board));
  CmdBuf* c = cmdbuf_from(buffer);
  if (!c) return v_error(V_FN_DestroyCmdBuffer, V_ERR_CMDBUF, low32(buffer));
  drop_snapshots(b, c);
  // Erasing the entry now would free the words that execute is still working on further up the
  // stack. Marking it dead hides it from cmdbuf_from at once.
  if (c->executing) {
    // Being carried out further up the stack: dropped when that ends.
    c->dead = true;
    c->callback = nullptr;
  } else {
    b->cmdbufs.erase(c->id);
  }
  return V_SUCCESS;
}

// =============================================================================
// Memory
// =============================================================================
V_MemObject V_AllocLockedMem(V_Handle board, uint32_t bytes) {
  Board* b = board_from(board);
  if (!b) {
    v_error(V_FN_AllocLockedMem, V_ERR_BOARD, low32(board));
    return nullptr;
  }
  // An empty request or one above 1 GiB returns null quietly; only a bad board handle reaches the
  // error handler.
  if (bytes == 0 || bytes > (1u << 30)) return nullptr;
  // The program gets zero-filled memory, and owned = true below makes free_mem release it.
  void* p = std::calloc(bytes, 1);
  if (!p) return nullptr;
  auto m = std::make_unique<MemObj>();
  m->id = L().next_mem++;
  m->owned = true;
  m->ptr = static_cast<uint8_t*>(p);
  m->bytes = bytes;
  V_MemObject h = mem_handle(m.get());
  b->mems[m->id] = std::move(m);
  return h;
}

void* V_GetMemoryObjectAddress(V_MemObject mem) {
  MemObj* m = mem_from(mem);
  if (!m) {
    v_error(V_FN_GetMemoryObjectAddress, V_ERR_MEMOBJ, low32(mem));
    return nullptr;
  }
  return m->ptr;
}

// Serves both free functions, since the object's owned flag, not the function called, decides
// whether memory is released. Either call may therefore be used on either kind of object.
static int free_object(V_Handle board, V_MemObject mem, int routine) {
  Board* b = board_from(board);
  if (!b) return v_error(routine, V_ERR_BOARD, low32(board));
  MemObj* m = mem_from(mem);
  if (!m) return v_error(routine, V_ERR_MEMOBJ, low32(mem));
  free_mem(m);
  b->mems.erase(m->id);
  return V_SUCCESS;
}

int V_FreeLockedMem(V_Handle board, V_MemObject mem) {
  return free_object(board, mem, V_FN_FreeLockedMem);
}

int V_FreeMemoryObject(V_Handle board, V_MemObject mem) {
  return free_object(board, mem, V_FN_FreeMemoryObject);
}

// Wraps the program's own memory without copying it. The program must keep it valid until the
// object is freed, and must release it itself afterwards.
V_MemObject V_AllocMemoryObject(V_Handle board, void* host, uint32_t bytes) {
  Board* b = board_from(board);
  if (!b) {
    v_error(V_FN_AllocMemoryObject, V_ERR_BOARD, low32(board));
    return nullptr;
  }
  if (!host || bytes == 0) return nullptr;
  auto m = std::make_unique<MemObj>();
  m->id = L().next_mem++;
  m->owned = false;
  m->ptr = static_cast<uint8_t*>(host);
  m->bytes = bytes;
  V_MemObject h = mem_handle(m.get());
  b->mems[m->id] = std::move(m);
  return h;
}

// Checks the handles and does nothing more: no page is pinned, and access does not depend on
// having called it.
int V_LockPages(V_Handle board, V_MemObject mem) {
  if (!board_from(board)) return v_error(V_FN_LockPages, V_ERR_BOARD, low32(board));
  if (!mem_from(mem)) return v_error(V_FN_LockPages, V_ERR_MEMOBJ, low32(mem));
  return V_SUCCESS;
}

int V_UnlockPages(V_Handle board, V_MemObject mem) {
  if (!board_from(board)) return v_error(V_FN_UnlockPages, V_ERR_BOARD, low32(board));
  if (!mem_from(mem)) return v_error(V_FN_UnlockPages, V_ERR_MEMOBJ, low32(mem));
  return V_SUCCESS;
}

// =============================================================================
// Surface buffers
// =============================================================================
void* V_LockBuffer(V_Handle board, V_BufGroup group, int buffer) {
  if (!board_from(board)) {
    v_error(V_FN_LockBuffer, V_ERR_BOARD, low32(board));
    return nullptr;
  }
  Surface* s = surface_from_group(group);
  if (!s) {
    v_error(V_FN_LockBuffer, V_ERR_SURFACE, low32(group));
    return nullptr;
  }
  // Palette textures cannot be locked: callers are promised rows of 16-bit pixels.
  if (s->fmt != 4) {
    v_error(V_FN_LockBuffer, V_ERR_PIXFMT, static_cast<uint32_t>(s->fmt));
    return nullptr;
  }
  // Only the 16-bit buffers 0 and 1 pass this test. Buffer 2 of a surface with Z is handled inside
  // the branch, because its values are 32-bit and its bounds have to be dropped first.
  if (buffer < 0 || buffer > 1 || buffer >= s->nbuffers()) {
    if (buffer == 2 && s->kind == 3) {
      s->drop_zbounds();   // the program may write Z itself from now on
      return s->z.data();
    }
    v_error(V_FN_LockBuffer, V_ERR_PARAM, static_cast<uint32_t>(buffer));
    return nullptr;
  }
  // The surface's own storage, not a copy: writes take effect directly and the pointer is good
  // only while the surface exists.
  return s->buf[buffer].data();
}

// Checks its arguments only; the lock holds no state that would need releasing.
int V_UnlockBuffer(V_Handle board, V_BufGroup group, int buffer) {
  if (!board_from(board)) return v_error(V_FN_UnlockBuffer, V_ERR_BOARD, low32(board));
  Surface* s = surface_from_group(group);
  if (!s) return v_error(V_FN_UnlockBuffer, V_ERR_SURFACE, low32(group));
  if (buffer < 0 || buffer >= s->nbuffers())
    return v_error(V_FN_UnlockBuffer, V_ERR_PARAM, static_cast<uint32_t>(buffer));
  return V_SUCCESS;
}

// Builds a token, not a real address: the tag, the surface id shifted left by 2 and the buffer
// number in the low two bits. Surface 5, buffer 1 gives 0x40000015. Z has no token, and 0 means
// failure.
uint32_t V_GetBufferAddress(V_BufGroup group, int buffer) {
  Surface* s = surface_from_group(group);
  if (!s) {
    v_error(V_FN_GetBufferAddress, V_ERR_SURFACE, low32(group));
    return 0;
  }
  if (buffer < 0 || buffer > 1 || buffer >= s->nbuffers()) {
    v_error(V_FN_GetBufferAddress, V_ERR_PARAM, static_cast<uint32_t>(buffer));
    return 0;
  }
  return kAddrTag | (s->id << 2) | static_cast<uint32_t>(buffer);
}

uint32_t V_GetBufferStride(V_BufGroup group, int buffer) {
  Surface* s = surface_from_group(group);
  if (!s) {
    v_error(V_FN_GetBufferStride, V_ERR_SURFACE, low32(group));
    return 0;
  }
  if (buffer < 0 || buffer >= s->nbuffers()) {
    v_error(V_FN_GetBufferStride, V_ERR_PARAM, static_cast<uint32_t>(buffer));
    return 0;
  }
  // Z values take 4 bytes and pixels 2, so a surface 640 wide has strides of 2560 and 1280.
  if (buffer == 2) return static_cast<uint32_t>(s->w) * 4;
  return static_cast<uint32_t>(s->w) * 2;
}

namespace vboard {
// Undoes V_GetBufferAddress: 0x40000015 gives surface 5, buffer 1. The surface is looked up again,
// so a token kept after its surface was destroyed is refused. Both outputs may already be written
// when the result is false.
bool decode_address(uint32_t addr, uint32_t& surface, int& buffer) {
  if ((addr & 0xC0000000u) != kAddrTag) return false;
  surface = (addr & 0x3FFFFFFFu) >> 2;
  buffer = static_cast<int>(addr & 3);
  Surface* s = surface_by_id(surface);
  return s && buffer <= 1 && buffer < s->nbuffers();
}
}  // namespace vboard

// Works in three steps: clip the rectangle, copy rows at their original size, then present the
// destination. An empty or fully clipped rectangle copies nothing but still presents and returns
// success.
int V_BltDisplayBuffer(V_Handle board, V_BufGroup dst, int dst_buffer, const void* rect,
                       V_BufGroup src, int src_buffer, int flags) {
  Board* b = board_from(board);
  if (!b) return v_error(V_FN_BltDisplayBuffer, V_ERR_BOARD, low32(board));
  Surface* d = surface_from_group(dst);
  if (!d) return v_error(V_FN_BltDisplayBuffer, V_ERR_SURFACE, low32(dst));
  Surface* s = surface_from_group(src);
  if (!s) return v_error(V_FN_BltDisplayBuffer, V_ERR_SURFACE, low32(src));
  if (!rect) return v_error(V_FN_BltDisplayBuffer, V_ERR_PARAM, 0);
  if (d->fmt != 4 || s->fmt != 4 || dst_buffer < 0 || dst_buffer > 1 || dst_buffer >= d->nbuffers())
    return v_error(V_FN_BltDisplayBuffer, V_ERR_PARAM, static_cast<uint32_t>(dst_buffer));
  if (src_buffer < 0 || src_buffer > 1 || src_buffer >= s->nbuffers())
    return v_error(V_FN_BltDisplayBuffer, V_ERR_PARAM, static_cast<uint32_t>(src_buffer));
  if (flags != 0) return v_error(V_FN_BltDisplayBuffer, V_ERR_PARAM, static_cast<uint32_t>(flags));
  // Copied out because the rectangle arrives as an untyped pointer, so its alignment and type are
  // not assumed.
  int32_t r[4];
  std::memcpy(r, rect, sizeof r);
  int ox = 0, oy = 0;
  window_client_origin(b->window, ox, oy);
  // Screen coordinates become positions within the window's client area, which may be negative
  // when the rectangle starts left of or above it.
  int x = r[0] - ox, y = r[1] - oy;
  // Nothing is stretched: a rectangle 800 wide with a 640-wide source copies 640 columns. The
  // subtraction is done in 64 bits so that extreme corners cannot overflow.
  int w = std::min<int64_t>(static_cast<int64_t>(r[2]) - r[0], s->w);
  int h = std::min<int64_t>(static_cast<int64_t>(r[3]) - r[1], s->h);
  // Source and destination are the same buffer, so only the presentation is left to do. Past this
  // test the two are different arrays and memcpy never sees an overlap.
  if (d == s && dst_buffer == src_buffer) {
    // nothing to copy
  } else if (w > 0 && h > 0) {
    const Pixels& from = s->buf[src_buffer];
    Pixels& to = d->buf[dst_buffer];
    // Clips to the destination. With x = -10 and w = 100, x0 is 0 and x1 is 90, and the copy
    // starts at source column x0 - x = 10, so the visible part keeps its place.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + w, d->w));
    int y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) + h, d->h));
    if (x1 > x0 && y1 > y0) {
      BOARD_STAT(ST_BLIT_PIXELS, int64_t{x1 - x0} * (y1 - y0));
      // The rows shared among the workers (each row a copy of its own).
      auto rows = [&](int64_t r0, int64_t r1) {
        // j is a destination row and j - y the matching source row. Each row is written by one
        // range only, so ranges can run side by side without locking.
        for (int64_t j = y0 + r0; j < y0 + r1; j++)
          std::memcpy(&to[static_cast<size_t>(j) * d->w + x0], &from[static_cast<size_t>(j - y) * s->w + (x0 - x)],
                      static_cast<size_t>(x1 - x0) * 2);
      };
      using Rows = decltype(rows);
      // raster_rows takes a plain function and a context pointer, so the captureless lambda casts
      // the context back to the closure. That closure and what it captures live in this stack
      // frame.
      raster_rows(y1 - y0, x1 - x0, [](void* ctx, int64_t r0, int64_t r1) { (*static_cast<Rows*>(ctx))(r0, r1); }, &rows);
    }
  }
  present_buffer(b, d, dst_buffer);
  // The board may have been closed during presentation, in which case b is dangling; it is used
  // again only if it is still the current board.
  if (L().board == b) pace_blit(b);
  return V_SUCCESS;
}

// =============================================================================
// Surfaces
// =============================================================================
int VL_CreateSurface(V_Handle board, VL_Surface* surface, int a, int bb, int pixfmt, int width,
                     int height) {
  if (surface) *surface = nullptr;
  Board* b = board_from(board);
  if (!b) return vl_error(VL_FN_CreateSurface, V_ERR_BOARD, low32(board));
  if (!surface) return vl_error(VL_FN_CreateSurface, V_ERR_PARAM, 0);
  if (!((a == 0 && bb == 1) || (a == 2 && bb == 2) || (a == 3 && bb == 3)))
    return vl_error(VL_FN_CreateSurface, V_ERR_SURFACE_KIND, static_cast<uint32_t>(a));
  // Format 8 is accepted for plain textures only; display surfaces must be 5:6:5.
  if (pixfmt != 4 && !(pixfmt == 8 && a == 0))
    return vl_error(VL_FN_CreateSurface, V_ERR_PIXFMT, static_cast<uint32_t>(pixfmt));
  if (width < 1 || width > 8192) return vl_error(VL_FN_CreateSurface, V_ERR_PARAM, static_cast<uint32_t>(width));
  if (height < 1 || height > 8192) return vl_error(VL_FN_CreateSurface, V_ERR_PARAM, static_cast<uint32_t>(height));
  auto s = std::make_unique<Surface>();
  s->kind = a;
  s->fmt = pixfmt;
  s->w = width;
  s->h = height;
  size_t n = static_cast<size_t>(width) * height;
  // Nothing has been registered with the board or the pool yet, so when memory runs out the
  // unique_ptr frees the parts already allocated and the board is unchanged.
  try {
    s->buf[0].assign(n, 0);
    if (a != 0) s->buf[1].assign(n, 0);
    if (a == 3) {
      // Starts at the largest depth, so the first pixel drawn passes a less-or-equal test without
      // a prior fill.
      s->z.assign(n, 0xFFFFFFFFu);
      if (g_raster_zbounds) {
        // One run covers 8 pixels of a row, rounded up: a width of 640 has 80 runs and 641 has 81.
        // Two words are kept for each run, so 640 x 480 needs 76800.
        const size_t runs = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height);
        s->zbound.assign(2 * runs, 0xFFFFFFFFu);
        s->zbounds = true;
        s->zbounds_never = false;
        zbound_counts(s->zbounds_tested, s->zbounds_hidden);
      }
    }
  } catch (const std::bad_alloc&) {
    return vl_error(VL_FN_CreateSurface, V_ERR_NOMEM, static_cast<uint32_t>(n));
  }
  // Applies to display surfaces on a windowed board only; otherwise buffer 0 keeps its zero fill.
  if (a != 0 && b->display_type == 1) desktop_picture(s->buf[0], width, height);
  s->id = b->next_surface++;
  // The address of pr.rec becomes the program's VL_Surface, and pool_index and the surface point
  // at pr too, so the pool's container must never move its elements.
  PoolRec& pr = L().pool.emplace_back();
  pr.gen = b->gen;
  pr.id = s->id;
  pr.alive = true;
  pr.rec.width = static_cast<uint32_t>(width);
  pr.rec.height = static_cast<uint32_t>(height);
  pr.rec.pixfmt = static_cast<uint32_t>(pixfmt);
  pr.rec.kind = static_cast<uint32_t>(a);
  pr.rec.group = group_handle(b, s.get());
  pr.rec.id = s->id;
  L().pool_index[&pr.rec] = &pr;
  s->pool = &pr;
  *surface = &pr.rec;
  // The move comes last because the lines above still read s.
  b->surfaces[s->id] = std::move(s);
  return VL_SUCCESS;
}

int VL_DestroySurface(V_Handle board, VL_Surface surface) {
  Board* b = board_from(board);
  if (!b) return vl_error(VL_FN_DestroySurface, V_ERR_BOARD, low32(board));
  Surface* s = surface_from(surface);
  if (!s) return vl_error(VL_FN_DestroySurface, V_ERR_SURFACE, low32(surface));
  kill_surface(b, s->id);
  return VL_SUCCESS;
}

// Surface contents stay in host memory, so there is nothing to restore; the call only checks its
// handles.
int VL_RestoreSurface(V_Handle board, VL_Surface surface) {
  if (!board_from(board)) return vl_error(VL_FN_RestoreSurface, V_ERR_BOARD, low32(board));
  if (!surface_from(surface)) return vl_error(VL_FN_RestoreSurface, V_ERR_SURFACE, low32(surface));
  return VL_SUCCESS;
}

// Any nonzero value means clamp. The setting is kept on the surface and reaches the render state
// when VL_InstallTextureMap resets the clamps from it.
int VL_SetSurfaceClamp(VL_Surface surface, int uclamp, int vclamp) {
  Surface* s = surface_from(surface);
  if (!s) return vl_error(VL_FN_SetSurfaceClamp, V_ERR_SURFACE, low32(surface));
  s->uclamp = uclamp != 0;
  s->vclamp = vclamp != 0;
  return VL_SUCCESS;
}

namespace vboard {
int ext_SetSurfaceTexturePalette(VL_Surface texture, int first, int count, const uint32_t* rgb) {
  Surface* s = surface_from(texture);
  if (!s) return vl_error(VL_FN_SetSurfaceTexturePalette, V_ERR_SURFACE, low32(texture));
  if (s->fmt != 8) return vl_error(VL_FN_SetSurfaceTexturePalette, V_ERR_PIXFMT, static_cast<uint32_t>(s->fmt));
  if (first < 0 || first > 15) return vl_error(VL_FN_SetSurfaceTexturePalette, V_ERR_PARAM, static_cast<uint32_t>(first));
  // The range must end within the 16 entries: first 12 with count 4 is accepted, count 5 is not. A
  // count of 0 is valid and may come with a null rgb.
  if (count < 0 || first + count > 16) return vl_error(VL_FN_SetSurfaceTexturePalette, V_ERR_PARAM, static_cast<uint32_t>(count));
  if (!rgb && count > 0) return vl_error(VL_FN_SetSurfaceTexturePalette, V_ERR_PARAM, 0);
  // Drops the top byte, so entries are stored as 0x00RRGGBB whatever the program left there.
  for (int i = 0; i < count; i++) s->palette[first + i] = rgb[i] & 0x00FFFFFFu;
  return VL_SUCCESS;
}
}  // namespace vboard

// Type 18 has 4 words and gives 16 bytes. An unknown type gives 0 without an error report.
int VL_VertexSize(int type) { return vertex_words(type) * 4; }

// The spaces at both ends let a program search for " Specular " as a whole word. Failure gives an
// empty string instead of null, so the result can always be searched.
const char* VL_GetExtensions(V_Handle board) {
  if (!board_from(board)) {
    vl_error(VL_FN_GetExtensions, V_ERR_BOARD, low32(board));
    return "";
  }
  return " Specular SurfaceTexturePalette ";
}

namespace vboard {
// Declared here so that VL_GetExtensionFunction can hand out their addresses.
int ext_SetSpecularEnable(V_CmdBuffer* pcur, int32_t enable);
int ext_SetSpecularColorRGB(V_CmdBuffer* pcur, uint32_t rgb);
}  // namespace vboard

// Names must match exactly, case included. The caller casts the result to the matching *_t type;
// an unknown name gives null and no error report.
void* VL_GetExtensionFunction(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "VL_SetSpecularEnable") == 0)
    return reinterpret_cast<void*>(&vboard::ext_SetSpecularEnable);
  if (std::strcmp(name, "VL_SetSpecularColorRGB") == 0)
    return reinterpret_cast<void*>(&vboard::ext_SetSpecularColorRGB);
  if (std::strcmp(name, "VL_SetSurfaceTexturePalette") == 0)
    return reinterpret_cast<void*>(&vboard::ext_SetSurfaceTexturePalette);
  return nullptr;
}

// =============================================================================
// Test controls
// =============================================================================
namespace plat::board {

void set_recording(Record mode, bool draw) {
  L().record = mode;
  L().draw = draw;
}

// Swapping with an empty string hands over the text and clears the log in one step, so each call
// returns only what was recorded since the last.
std::string take_recording() {
  std::string s;
  s.swap(L().recorded);
  return s;
}

// Turns raw command words into text, one line per command. decode_one returns how many words it
// consumed, which is how the loop finds the next command.
std::string decode(const uint32_t* words, size_t count, Record mode) {
  std::string out;
  size_t pos = 0;
  // Off would ask for no text, so it is treated as Full here.
  if (mode == Record::Off) mode = Record::Full;
  while (pos < count) {
    std::string line;
    int err = 0;
    uint32_t avail = static_cast<uint32_t>(std::min<size_t>(count - pos, 0xFFFFFFFFu));
    uint32_t n = decode_one(words + pos, avail, line, mode, err);
    // Without a length the start of the next command is unknown, so decoding ends with an error
    // line holding the code and the offending word.
    if (n == 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "error %d word=0x%08x\n", err, words[pos]);
      out += buf;
      break;
    }
    out += line;
    out += '\n';
    pos += n;
  }
  return out;
}

// Limited to the 16-bit buffers 0 and 1. s may be set, or null, even when the result is false, so
// callers must go by the result.
static bool buffer_of(VL_Surface surface, int buffer, Surface*& s) {
  s = surface_from(surface);
  return s && buffer >= 0 && buffer <= 1 && buffer < s->nbuffers();
}

bool read_buffer(VL_Surface surface, int buffer, std::vector<uint16_t>& out) {
  Surface* s;
  if (!buffer_of(surface, buffer, s)) return false;
  out.assign(s->buf[buffer].begin(), s->buf[buffer].end());
  return true;
}

// Needs a surface of kind 3; for others it returns false and leaves out as it was.
bool read_z(VL_Surface surface, std::vector<uint32_t>& out) {
  Surface* s = surface_from(surface);
  if (!s || s->kind != 3) return false;
  out.assign(s->z.begin(), s->z.end());
  return true;
}

// The data must have exactly one value per pixel; a wrong size is refused before anything is
// written.
bool write_buffer(VL_Surface surface, int buffer, const std::vector<uint16_t>& in) {
  Surface* s;
  if (!buffer_of(surface, buffer, s) || in.size() != s->buf[buffer].size()) return false;
  std::copy(in.begin(), in.end(), s->buf[buffer].begin());
  return true;
}

// Refers to the Layer's own frame, whose contents are replaced by reset_for_tests; copy it to keep
// it.
const Frame& last_frame() { return L().frame; }

void set_settings(const Settings& s) {
  L().settings = s;
  L().settings_set = true;
  apply_threads();
}

Settings settings() {
  settings_from_env();
  return L().settings;
}

// Closes the board first, then returns handlers, recording and frame state to their defaults. The
// id counters and board generation are not reset, so handles left over from an earlier test stay
// invalid. The settings values are kept as well.
void reset_for_tests() {
  if (L().board) close_board(L().board);
  L().v_handler = nullptr;
  L().vl_handler = nullptr;
  L().record = Record::Off;
  L().draw = true;
  L().recorded.clear();
  L().frame = Frame();
  L().frame_limit_acted = false;
  L().env_read = false;
  // Closing writes out what is still buffered, and clearing the pointer below keeps a second reset
  // from closing the file twice.
  if (L().record_file) std::fclose(L().record_file);
  L().record_file = nullptr;
}

}  // namespace plat::board
