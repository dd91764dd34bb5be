// The recording calls: each appends one command to the caller's current
// buffer, switching buffers through the full-buffer callback.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "raster.h"

namespace vboard {
namespace {

// Turns each library call into 32-bit words in a command buffer: an operation word, then its
// arguments. A call checks its arguments, resolves surfaces to ids, and passes its words through
// record_words() to reserve(), which finds room and may switch buffers; primitive(),
// VL_LoadBuffer() and V_AddToCmdList() reserve directly, so that the words are filled in place.
// Nothing is drawn here. A call refused by its argument checks adds no words, but a reservation
// that fails after the callback has run leaves *pcur on the new buffer.
uint32_t low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Takes the routine, the error code and a detail value such as the refused argument; vl_error and
// v_error both fit, so one reserve() serves both libraries.
typedef int (*ErrFn)(int, int, uint32_t);

// Reserves k words in *pcur; reports through `err` (the caller's library).
uint32_t* reserve(V_CmdBuffer* pcur, uint32_t k, int routine, ErrFn err, CmdBuf** out = nullptr) {
  Board* b = cur_board();
  if (!b) {
    err(routine, V_ERR_BOARD, 0);
    return nullptr;
  }
  if (!pcur) {
    err(routine, V_ERR_CMDBUF, 0);
    return nullptr;
  }
  CmdBuf* c = cmdbuf_from(*pcur);
  if (!c || c->executing) {
    err(routine, V_ERR_CMDBUF, low32(*pcur));
    return nullptr;
  }
  // Compares the room left instead of used + k, which could wrap; it relies on used never
  // exceeding capacity, which this test maintains. With capacity 1024, used 1020 and k 8, only 4
  // words are left, so the callback is asked for another buffer.
  if (c->capacity - c->used < k) {
    if (!c->callback) {
      err(routine, V_ERR_NO_CALLBACK, k);
      return nullptr;
    }
    V_CmdBuffer next = c->callback(board_handle(b), *pcur);
    *pcur = next;
    // The callback is the caller's code and may have changed the current board or returned an
    // unusable buffer, so both are checked again before anything is written.
    b = cur_board();
    if (!b) {
      err(routine, V_ERR_BOARD, 0);
      return nullptr;
    }
    c = cmdbuf_from(next);
    if (!c || c->executing) {
      err(routine, V_ERR_CMDBUF, low32(next));
      return nullptr;
    }
    // Only one switch is tried, and a command is never split between buffers: one that does not
    // fit in the new buffer is an error.
    if (c->capacity - c->used < k) {
      err(routine, V_ERR_CMD_TOO_BIG, k);
      return nullptr;
    }
  }
  uint32_t* w = c->words.get() + c->used;
  // Words the caller doesn't fill read as zero, which matters for V_AddToCmdList(), where the
  // filling happens outside this code.
  std::memset(w, 0, static_cast<size_t>(k) * 4);
  // The words count as used before they are filled, so nothing may fail between here and the
  // caller writing them.
  c->used += k;
  // The buffer that really received the words, which after a switch is not the one the caller
  // started with.
  if (out) *out = c;
  return w;
}

// The words are built by the caller first and copied only once room is certain, so a failed
// reservation leaves no partial command.
int record_words(V_CmdBuffer* pcur, int routine, const uint32_t* words, uint32_t n) {
  uint32_t* w = reserve(pcur, n, routine, vl_error);
  if (!w) return VL_FAILURE;
  std::memcpy(w, words, static_cast<size_t>(n) * 4);
  return VL_SUCCESS;
}

// Checks a setter's value; false when it is refused.
bool setter_ok(int id, uint32_t v) {
  // Setters pass signed values cast to unsigned; reading them back as signed lets the range tests
  // refuse negatives, such as -1 arriving as 0xFFFFFFFF.
  int32_t s = static_cast<int32_t>(v);
  switch (id) {
    case VL_FN_SetSrcFunc: return s >= 0 && s <= 3;
    case VL_FN_SetBlendSrcFunc:
    case VL_FN_SetBlendDstFunc: return s >= 0 && s <= 7;
    case VL_FN_SetZBufMode: return s >= 0 && s <= 7;
    case VL_FN_SetSrcFilter: return s == 0 || s == 1;
    case VL_FN_SetALUMode: return s >= 0 && s <= 15;
    case VL_FN_SetUMask:
    case VL_FN_SetVMask: return s >= 0;
    // Tested unsigned, so a negative stride would look huge and be refused too; 1 to 1048576 is
    // accepted.
    case VL_FN_SetSrcStride: return v > 0 && v <= (1u << 20);
    case VL_FN_SetSrcBase: {
      uint32_t id2;
      int buf;
      // Only whether the address decodes matters here; the decoded surface id and buffer are
      // dropped, and the raw value is what gets recorded.
      return decode_address(v, id2, buf);
    }
    // This state and the group below accept a single value each: 1 here, 0 for the others. Any
    // other value is reported as a parameter error instead of being recorded.
    case VL_FN_SetSrcColorNoPad: return v == 1;
    case VL_FN_SetChromaKey:
    case VL_FN_SetYUV2RGB:
    case VL_FN_SetTranspReject:
    case VL_FN_SetFogEnable:
    case VL_FN_SetPatEnable: return v == 0;
    // States not listed take any value, among them the colours, offsets, clamps and enables such
    // as blending and dithering.
    default: return true;
  }
}

int set_state(V_CmdBuffer* pcur, int id, uint32_t value) {
  if (!setter_ok(id, value)) return vl_error(id, V_ERR_PARAM, value);
  // The state's id goes in the upper 16 bits and the operation in the lower ones, so one operation
  // serves every setter. The same id also names the routine in error reports.
  uint32_t w[2] = {(static_cast<uint32_t>(id) << 16) | VL_OP_SETSTATE, value};
  return record_words(pcur, id, w, 2);
}

Surface* need_surface(VL_Surface s, int routine) {
  Surface* sf = surface_from(s);
  // A failed lookup is reported as a missing board when there is no current one, and as a bad
  // surface otherwise, with the low 32 bits of the handle as detail.
  if (!sf) vl_error(routine, cur_board() ? V_ERR_SURFACE : V_ERR_BOARD, low32(s));
  return sf;
}

// Records the operation word, then npre extra words, then nrec vertex records. With contiguous
// set, recs holds one pointer to records packed back to back; otherwise it holds one pointer per
// record.
int primitive(V_CmdBuffer* pcur, int routine, int type, uint32_t op, const uint32_t* pre, int npre,
              const void* const* recs, int nrec, bool contiguous) {
  const VType* t = vtype(type);
  if (!t) return vl_error(routine, V_ERR_VERTEX_TYPE, static_cast<uint32_t>(type));
  // Contiguous calls supply only recs[0], so looking further would read past the caller's array.
  for (int i = 0; i < (contiguous ? 1 : nrec); i++)
    if (!recs[i]) return vl_error(routine, V_ERR_PARAM, 0);
  // Summed in 64 bits so that the limit is tested before narrowing. A strip of 2 triangles of type
  // 18 has 4 records of 4 words: 1 + 1 + 16 = 18 words.
  uint64_t n = 1 + static_cast<uint64_t>(npre) + static_cast<uint64_t>(nrec) * t->words;
  if (n > (1u << 24)) return vl_error(routine, V_ERR_CMD_TOO_BIG, static_cast<uint32_t>(nrec));
  uint32_t* w = reserve(pcur, static_cast<uint32_t>(n), routine, vl_error);
  if (!w) return VL_FAILURE;
  w[0] = VL_CMD(type, op);
  for (int i = 0; i < npre; i++) w[1 + i] = pre[i];
  uint32_t* p = w + 1 + npre;
  size_t bytes = static_cast<size_t>(t->words) * 4;
  if (contiguous) {
    std::memcpy(p, recs[0], bytes * nrec);
  } else {
    // The record size comes from the vertex type, so each pointer must give at least t->words
    // readable words; anything after them is ignored.
    for (int i = 0; i < nrec; i++) std::memcpy(p + i * t->words, recs[i], bytes);
  }
  return VL_SUCCESS;
}

}  // namespace

// These two setters follow the same path as the VL_SETTER ones, and setter_ok() accepts any value
// for them.
int ext_SetSpecularEnable(V_CmdBuffer* pcur, int32_t enable) {
  return set_state(pcur, VL_FN_SetSpecularEnable, static_cast<uint32_t>(enable));
}
int ext_SetSpecularColorRGB(V_CmdBuffer* pcur, uint32_t rgb) {
  return set_state(pcur, VL_FN_SetSpecularColorRGB, rgb);
}

}  // namespace vboard

using namespace vboard;

uint32_t* V_AddToCmdList(V_CmdBuffer* pcur, int n) {
  if (n <= 0 || n > (1 << 24)) {
    v_error(V_FN_AddToCmdList, V_ERR_PARAM, static_cast<uint32_t>(n));
    return nullptr;
  }
  // Returns the reserved words for the caller to fill, or null after reporting the error. They are
  // already part of the buffer, so whatever is left unwritten stays as zeros.
  return reserve(pcur, static_cast<uint32_t>(n), V_FN_AddToCmdList, v_error);
}

// ---- installs, transfers, presentation --------------------------------------
int VL_InstallDstBuffer(V_CmdBuffer* pcur, VL_Surface surface) {
  Surface* s = need_surface(surface, VL_FN_InstallDstBuffer);
  if (!s) return VL_FAILURE;
  // Only format 4 can be a drawing destination; the refused format is passed along as the error's
  // detail.
  if (s->fmt != 4) return vl_error(VL_FN_InstallDstBuffer, V_ERR_NOT_DRAWABLE, static_cast<uint32_t>(s->fmt));
  // The command keeps the surface's id, not its pointer or handle.
  uint32_t w[2] = {VL_OP_INSTALL_DST, s->id};
  return record_words(pcur, VL_FN_InstallDstBuffer, w, 2);
}

int VL_InstallZBuffer(V_CmdBuffer* pcur, VL_Surface surface) {
  Surface* s = need_surface(surface, VL_FN_InstallZBuffer);
  if (!s) return VL_FAILURE;
  // Only surfaces of kind 3 are accepted as a Z buffer.
  if (s->kind != 3) return vl_error(VL_FN_InstallZBuffer, V_ERR_NO_ZBUFFER, static_cast<uint32_t>(s->kind));
  uint32_t w[2] = {VL_OP_INSTALL_Z, s->id};
  return record_words(pcur, VL_FN_InstallZBuffer, w, 2);
}

int VL_InstallTextureMap(V_CmdBuffer* pcur, VL_Surface surface, uint32_t umult, uint32_t vmult) {
  Surface* s = need_surface(surface, VL_FN_InstallTextureMap);
  if (!s) return VL_FAILURE;
  uint32_t w[4] = {VL_OP_INSTALL_TEX, s->id, umult, vmult};
  return record_words(pcur, VL_FN_InstallTextureMap, w, 4);
}

int VL_InstallTextureMap(V_CmdBuffer* pcur, VL_Surface surface) {
  Surface* s = need_surface(surface, VL_FN_InstallTextureMap);
  if (!s) return VL_FAILURE;
  // The default multipliers are the surface's size in 16.16, so a width of 256 becomes 256 << 16 =
  // 16777216. The surface is looked up here just for that size; the other overload looks it up
  // again and records.
  return VL_InstallTextureMap(pcur, surface, static_cast<uint32_t>(s->w) << 16,
                              static_cast<uint32_t>(s->h) << 16);
}

int VL_FillBuffer(V_CmdBuffer* pcur, VL_Surface surface, int buffer, int x, int y, int w, int h,
                  uint32_t value) {
  Surface* s = need_surface(surface, VL_FN_FillBuffer);
  if (!s) return VL_FAILURE;
  // A fill may name any buffer the surface has, while loads and copies are limited to buffers 0
  // and 1.
  if (buffer < 0 || buffer >= s->nbuffers())
    return vl_error(VL_FN_FillBuffer, V_ERR_PARAM, static_cast<uint32_t>(buffer));
  // The rectangle is recorded as given, negative values keeping their bits in the unsigned words.
  uint32_t cmd[8] = {VL_OP_FILL, s->id, static_cast<uint32_t>(buffer), static_cast<uint32_t>(x),
                     static_cast<uint32_t>(y), static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                     value};
  return record_words(pcur, VL_FN_FillBuffer, cmd, 8);
}

// Copies the source texels while recording, so later changes to the memory object don't affect the
// load. The command itself holds only the id of that copy and its size.
int VL_LoadBuffer(V_CmdBuffer* pcur, VL_Surface surface, int buffer, int stride, int w, int h,
                  V_MemObject mem, uint32_t offset) {
  Surface* s = need_surface(surface, VL_FN_LoadBuffer);
  if (!s) return VL_FAILURE;
  if (buffer < 0 || buffer > 1 || buffer >= s->nbuffers())
    return vl_error(VL_FN_LoadBuffer, V_ERR_PARAM, static_cast<uint32_t>(buffer));
  MemObj* m = mem_from(mem);
  if (!m) return vl_error(VL_FN_LoadBuffer, V_ERR_MEMOBJ, low32(mem));
  if (w <= 0) return vl_error(VL_FN_LoadBuffer, V_ERR_PARAM, static_cast<uint32_t>(w));
  if (h <= 0) return vl_error(VL_FN_LoadBuffer, V_ERR_PARAM, static_cast<uint32_t>(h));
  if (stride < 0) return vl_error(VL_FN_LoadBuffer, V_ERR_PARAM, static_cast<uint32_t>(stride));
  const bool pal = s->fmt == 8;
  // Format 8 packs two texels in a byte, so an odd width rounds up: 5 texels take 3 bytes, against
  // 10 in the 16-bit formats.
  uint64_t rowbytes = pal ? (static_cast<uint64_t>(w) + 1) / 2 : static_cast<uint64_t>(w) * 2;
  // The last row needs only its own bytes, not a whole stride. At offset 0, 4 rows of 16 16-bit
  // texels with stride 512 end at 3 * 512 + 32 = 1568. The earlier checks that w and h are
  // positive keep h - 1 and the casts from going negative.
  uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(h - 1) * stride + rowbytes;
  if (end > m->bytes) return vl_error(VL_FN_LoadBuffer, V_ERR_TRANSFER, static_cast<uint32_t>(end));
  Board* b = cur_board();
  Snapshot snap;
  snap.surface = s->id;
  snap.buffer = buffer;
  // The copy is cut to the surface's size, but the range check above used the full w and h, so an
  // oversized transfer must still lie inside the memory object.
  snap.w = std::min(w, s->w);
  snap.h = std::min(h, s->h);
  snap.texels.resize(static_cast<size_t>(snap.w) * snap.h);
  for (int j = 0; j < snap.h; j++) {
    // Source rows are a stride apart, while the copy's rows are packed at snap.w texels. A stride
    // of 0 therefore repeats the first row.
    const uint8_t* row = m->ptr + offset + static_cast<uint64_t>(j) * stride;
    uint16_t* out = &snap.texels[static_cast<size_t>(j) * snap.w];
    if (pal) {
      // The high half of a byte is the left texel: 0xA7 gives 10, then 7.
      for (int i = 0; i < snap.w; i++) out[i] = (i & 1) ? (row[i / 2] & 15) : (row[i / 2] >> 4);
    } else {
      // The low byte comes first: bytes 0x34, 0x12 give 0x1234. Building the value from bytes also
      // avoids any need for the source to be aligned.
      for (int i = 0; i < snap.w; i++)
        out[i] = static_cast<uint16_t>(row[2 * i] | (row[2 * i + 1] << 8));
    }
  }
  uint32_t sid = b->next_snapshot++;
  CmdBuf* c = nullptr;
  // The buffer is asked for through c because the callback may have switched it, and the snapshot
  // must be listed with the buffer that holds the command.
  uint32_t* cw = reserve(pcur, 6, VL_FN_LoadBuffer, vl_error, &c);
  if (!cw) return VL_FAILURE;
  b = cur_board();
  cw[0] = VL_OP_LOAD;
  cw[1] = s->id;
  cw[2] = static_cast<uint32_t>(buffer);
  cw[3] = static_cast<uint32_t>(snap.w);
  cw[4] = static_cast<uint32_t>(snap.h);
  cw[5] = sid;
  // Stored only after the reservation succeeded, so a failed call leaves no snapshot behind,
  // merely an unused number.
  b->snapshots[sid] = std::move(snap);
  c->snapshots.push_back(sid);
  return VL_SUCCESS;
}

int VL_CopyBuffer(V_CmdBuffer* pcur, VL_Surface surface, int buffer, int rop, int dx, int dy, int w,
                  int h, int sx, int sy) {
  Surface* s = need_surface(surface, VL_FN_CopyBuffer);
  if (!s) return VL_FAILURE;
  if (buffer < 0 || buffer > 1 || buffer >= s->nbuffers())
    return vl_error(VL_FN_CopyBuffer, V_ERR_PARAM, static_cast<uint32_t>(buffer));
  // The raster operation must be one of 16 codes, 0 to 15; the positions and sizes that follow are
  // recorded unchanged.
  if (rop < 0 || rop > 15) return vl_error(VL_FN_CopyBuffer, V_ERR_PARAM, static_cast<uint32_t>(rop));
  uint32_t cmd[10] = {VL_OP_COPY,
                      s->id,
                      static_cast<uint32_t>(buffer),
                      static_cast<uint32_t>(rop),
                      static_cast<uint32_t>(dx),
                      static_cast<uint32_t>(dy),
                      static_cast<uint32_t>(w),
                      static_cast<uint32_t>(h),
                      static_cast<uint32_t>(sx),
                      static_cast<uint32_t>(sy)};
  return record_words(pcur, VL_FN_CopyBuffer, cmd, 10);
}

int VL_SwapDisplaySurface(V_CmdBuffer* pcur, VL_Surface display) {
  Surface* s = need_surface(display, VL_FN_SwapDisplaySurface);
  if (!s) return VL_FAILURE;
  // Any kind but 0 can be swapped.
  if (s->kind == 0) return vl_error(VL_FN_SwapDisplaySurface, V_ERR_SURFACE_KIND, 0);
  uint32_t w[2] = {VL_OP_SWAP, s->id};
  return record_words(pcur, VL_FN_SwapDisplaySurface, w, 2);
}

// Names no surface, so the command is the operation word alone.
int VL_WaitForDisplaySwitch(V_CmdBuffer* pcur) {
  uint32_t w[1] = {VL_OP_WAIT};
  return record_words(pcur, VL_FN_WaitForDisplaySwitch, w, 1);
}

// ---- render state ------------------------------------------------------------
#define VL_SETTER(name, T)                                                  \
  int VL_Set##name(V_CmdBuffer* pcur, T value) {                            \
    return set_state(pcur, VL_FN_Set##name, static_cast<uint32_t>(value)); \
  }
// Each line defines one VL_Set function whose value is cast to 32 unsigned bits and checked by
// setter_ok() before being recorded.
VL_SETTER(SrcFunc, int32_t)
VL_SETTER(BlendEnable, int32_t)
VL_SETTER(BlendSrcFunc, int32_t)
VL_SETTER(BlendDstFunc, int32_t)
VL_SETTER(A, int32_t)
VL_SETTER(R, int32_t)
VL_SETTER(G, int32_t)
VL_SETTER(B, int32_t)
VL_SETTER(FGColorARGB, uint32_t)
VL_SETTER(ZBufWrMode, int32_t)
VL_SETTER(ZBufMode, int32_t)
VL_SETTER(DitherEnable, int32_t)
VL_SETTER(SrcFilter, int32_t)
VL_SETTER(SOffset, int32_t)
VL_SETTER(TOffset, int32_t)
VL_SETTER(ScissorX, int32_t)
VL_SETTER(ScissorY, int32_t)
VL_SETTER(SrcBase, uint32_t)
VL_SETTER(SrcStride, uint32_t)
VL_SETTER(UMask, int32_t)
VL_SETTER(VMask, int32_t)
VL_SETTER(UClamp, int32_t)
VL_SETTER(VClamp, int32_t)
VL_SETTER(SrcColorNoPad, int32_t)
VL_SETTER(ChromaKey, int32_t)
VL_SETTER(ALUMode, int32_t)
VL_SETTER(YUV2RGB, int32_t)
VL_SETTER(TranspReject, int32_t)
VL_SETTER(FogEnable, int32_t)
VL_SETTER(PatEnable, int32_t)

// ---- primitives ----------------------------------------------------------------
int VL_Triangle(V_CmdBuffer* pcur, int type, const void* r0, const void* r1, const void* r2) {
  const void* recs[3] = {r0, r1, r2};
  return primitive(pcur, VL_FN_Triangle, type, VL_OP_TRIANGLE, nullptr, 0, recs, 3, false);
}

int VL_Tristrip(V_CmdBuffer* pcur, int type, int ntri, const void* records) {
  // A strip is counted in triangles and needs two records more than that: 1 triangle reads 3
  // records, 10 read 12.
  if (ntri < 1 || ntri > 65535) return vl_error(VL_FN_Tristrip, V_ERR_PARAM, static_cast<uint32_t>(ntri));
  uint32_t pre[1] = {static_cast<uint32_t>(ntri)};
  const void* recs[1] = {records};
  return primitive(pcur, VL_FN_Tristrip, type, VL_OP_STRIP, pre, 1, recs, ntri + 2, true);
}

int VL_Trifan(V_CmdBuffer* pcur, int type, int nvert, const void* records) {
  // A fan is counted in vertices, so the count is also the number of records: 5 vertices make 3
  // triangles.
  if (nvert < 3 || nvert > 65535) return vl_error(VL_FN_Trifan, V_ERR_PARAM, static_cast<uint32_t>(nvert));
  uint32_t pre[1] = {static_cast<uint32_t>(nvert)};
  const void* recs[1] = {records};
  return primitive(pcur, VL_FN_Trifan, type, VL_OP_FAN, pre, 1, recs, nvert, true);
}

int VL_Line(V_CmdBuffer* pcur, int type, const void* a, const void* b) {
  const void* recs[2] = {a, b};
  return primitive(pcur, VL_FN_Line, type, VL_OP_LINE, nullptr, 0, recs, 2, false);
}

int VL_AALine(V_CmdBuffer* pcur, int type, const void* a, const void* b) {
  const void* recs[2] = {a, b};
  return primitive(pcur, VL_FN_AALine, type, VL_OP_AALINE, nullptr, 0, recs, 2, false);
}

int VL_AAEdge(V_CmdBuffer* pcur, int type, const void* a, const void* b) {
  const void* recs[2] = {a, b};
  return primitive(pcur, VL_FN_AAEdge, type, VL_OP_AAEDGE, nullptr, 0, recs, 2, false);
}

int VL_Square(V_CmdBuffer* pcur, int type, int32_t size, const void* record) {
  // The size goes before the single vertex record, in the place where strips and fans keep their
  // count.
  uint32_t pre[1] = {static_cast<uint32_t>(size)};
  const void* recs[1] = {record};
  return primitive(pcur, VL_FN_Square, type, VL_OP_SQUARE, pre, 1, recs, 1, false);
}
