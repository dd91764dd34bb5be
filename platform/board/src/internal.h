// Board layer internals: the board, its objects and render state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include <sys/mman.h>

#include <plat/board.h>
#include <redline.h>
#include <verite.h>

namespace vboard {

// ---- render state ----------------------------------------------------------
struct TexSource {
  uint32_t surface = 0;     // surface id, 0 = none
  int buffer = 0;           // buffer index within the group
  uint32_t stride = 0;      // bytes per row
  int32_t umask = 0, vmask = 0;   // last texel index
  int uclamp = 0, vclamp = 0;
  uint32_t umult = 0x10000, vmult = 0x10000;
  bool palette = true;      // format 8 sources use the surface palette
};

struct RenderState {
  int src_func = 0;
  int blend = 0;
  int blend_src = 7, blend_dst = 0;
  int32_t a = 0xFF0000, r = 0xFF0000, g = 0xFF0000, b = 0xFF0000;
  int zwrite = 0, zmode = 0;
  int dither = 1;
  int filter = 0;
  int32_t soff = 0, toff = 0;
  int32_t scissor_x = 0x7FFFFFFF, scissor_y = 0x7FFFFFFF;
  int alu = 12;
  int specular = 0;
  uint32_t specular_rgb = 0;
  uint32_t dst = 0;         // destination surface id
  uint32_t zbuf = 0;        // Z surface id
  TexSource tex;
};

// ---- buffers ---------------------------------------------------------------
// Storage for surface buffers. A desktop-sized display and its Z are 4 and
// 8 MB, and the rows of a triangle walk down them 4 to 8 KB apart (an AA
// edge that runs down the screen, one row per pixel): with 4 KB pages
// nearly every row is a TLB miss, a costly one in a virtual machine. So a
// buffer of 2 MB or more is placed on 2 MB boundaries, in whole 2 MB pages,
// and the kernel is asked to back it with huge pages before it is first
// written. Where it declines, the buffer is an ordinary one.
template <typename T>
struct BufferAlloc {
  using value_type = T;
  static constexpr size_t kHuge = size_t{2} << 20;
  BufferAlloc() = default;
  template <typename U>
  BufferAlloc(const BufferAlloc<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kHuge) {
      if (void* p = std::malloc(bytes ? bytes : 1)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    const size_t whole = (bytes + kHuge - 1) & ~(kHuge - 1);
    void* p = std::aligned_alloc(kHuge, whole);
    if (!p) throw std::bad_alloc();
    madvise(p, whole, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <typename U>
  bool operator==(const BufferAlloc<U>&) const { return true; }
};
using Pixels = std::vector<uint16_t, BufferAlloc<uint16_t>>;
using ZCells = std::vector<uint32_t, BufferAlloc<uint32_t>>;

// ---- objects ---------------------------------------------------------------
struct PoolRec;
struct Surface {
  uint32_t id = 0;
  int kind = 0;             // 0 texture/target, 2 display, 3 display with Z
  int fmt = 4;
  int w = 0, h = 0;
  int uclamp = 0, vclamp = 0;
  // buffers[0], [1] (displays), colour 5:6:5 or palette indices (format 8)
  Pixels buf[2];
  ZCells z;  // kind 3
  // Bounds of z's values per run of 8 cells (see RCtx::zbounds), kept while
  // zbounds: everything that writes Z keeps them, except a program that
  // holds z's address and lines, dots and squares that write Z, which turn
  // them off for good (zbounds_never). A fill of the whole of z sets them
  // afresh, so that is where they are turned off when they leave out too
  // few rows to pay for their keeping, and on again some fills later to
  // look once more (zbounds_rest fills to go; the row counts when last
  // looked at).
  ZCells zbound;
  bool zbounds = false, zbounds_never = true;
  void drop_zbounds() {
    zbounds = false;
    zbounds_never = true;
  }
  int zbounds_rest = 0;
  uint64_t zbounds_tested = 0, zbounds_hidden = 0;
  uint32_t palette[16] = {};
  PoolRec* pool = nullptr;
  int nbuffers() const { return kind == 0 ? 1 : (kind == 2 ? 2 : 3); }
};

struct Snapshot {
  uint32_t surface = 0;
  int buffer = 0;
  int w = 0, h = 0;         // clipped texel rectangle
  std::vector<uint16_t> texels;
};

struct CmdBuf {
  uint64_t id = 0;
  uint32_t capacity = 0;
  std::unique_ptr<uint32_t[]> words;
  uint32_t used = 0;
  V_CmdBufferCallBack callback = nullptr;
  bool executing = false;
  bool dead = false;        // destroyed while being carried out
  std::vector<uint32_t> snapshots;   // snapshot ids recorded into this buffer
};

struct MemObj {
  uint64_t id = 0;
  bool owned = false;       // allocated by the board
  uint8_t* ptr = nullptr;
  uint32_t bytes = 0;
};

struct Board {
  uint64_t gen = 0;
  void* window = nullptr;
  bool native = false;      // a window of the window layer (else an in-memory display)
  int display_type = 1;
  int mode_w = 0, mode_h = 0, mode_hz = 60;
  RenderState rs;
  std::map<uint32_t, std::unique_ptr<Surface>> surfaces;
  uint32_t next_surface = 1;
  std::map<uint64_t, std::unique_ptr<CmdBuf>> cmdbufs;
  std::map<uint64_t, std::unique_ptr<MemObj>> mems;
  std::map<uint32_t, Snapshot> snapshots;
  uint32_t next_snapshot = 1;
  // pacing
  double next_tick = 0;     // seconds on the pacing clock
  bool tick_started = false;
  double last_blit = 0;
  bool blit_started = false;
  bool fullscreen_shown = false;
};

// A surface record handed to the program. Records are never freed, so a
// stale handle can never alias a new surface.
struct PoolRec {
  VL_SurfaceRec rec{};
  uint64_t gen = 0;         // board generation
  uint32_t id = 0;
  bool alive = false;
};

// ---- global layer state (heap, never destroyed: handlers may exit()) ----
struct Layer {
  std::deque<PoolRec> pool;
  std::unordered_map<const VL_SurfaceRec*, PoolRec*> pool_index;
  Board* board = nullptr;
  uint64_t board_gen = 0;
  uint64_t next_cmdbuf = 1;
  uint64_t next_mem = 1;
  V_ErrorHandler v_handler = nullptr;
  VL_ErrorHandler vl_handler = nullptr;
  plat::board::Record record = plat::board::Record::Off;
  bool draw = true;
  std::string recorded;
  FILE* record_file = nullptr;
  bool env_read = false;
  bool settings_set = false;
  plat::board::Settings settings;
  plat::board::Frame frame;
  bool frame_limit_acted = false;   // the frame-limit stop was asked for
};
Layer& L();

// ---- helpers -----------------------------------------------------------------
V_Handle board_handle(const Board* b);
Board* board_from(V_Handle h);        // null when invalid
Board* cur_board();                   // the open board, or null
CmdBuf* cmdbuf_from(V_CmdBuffer h);   // on the open board
V_CmdBuffer cmdbuf_handle(const CmdBuf* c);
MemObj* mem_from(V_MemObject h);
V_MemObject mem_handle(const MemObj* m);
Surface* surface_from(VL_Surface s);
Surface* surface_by_id(uint32_t id);
V_BufGroup group_handle(const Board* b, const Surface* s);
Surface* surface_from_group(V_BufGroup g);

// Reports through the library's handler (if any). Returns the failure code.
int v_error(int routine, int error, uint32_t value);
int vl_error(int routine, int error, uint32_t value);

// Words per record of a vertex type (0 unknown).
int vertex_words(int type);

// Executes a buffer's words (the issuing routine for error reports).
// Returns true when the whole buffer was carried out.
bool execute(Board* b, CmdBuf* c, int routine);
void drop_buffer_snapshots(Board* b, CmdBuf* c);
bool decode_address(uint32_t addr, uint32_t& surface, int& buffer);
const char* vl_name(int code);
// Text of one command (for recording and decode); returns its length in
// words, or 0 with `err` set when the words are malformed.
uint32_t decode_one(const uint32_t* w, uint32_t avail, std::string& line,
                    plat::board::Record mode, int& err);

// Presentation.
void present_buffer(Board* b, Surface* s, int buffer);
void pace_switch(Board* b);
void pace_blit(Board* b);
void leave_fullscreen(Board* b);
void settings_from_env();
void apply_threads();
void desktop_picture(Pixels& px, int w, int h);
bool window_client_origin(void* window, int& x, int& y);
bool window_is_native(void* window);
void apply_display(Board* b);

}  // namespace vboard
