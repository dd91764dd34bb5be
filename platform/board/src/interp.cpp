// The command interpreter: carries out a buffer's words in order, and
// decodes them as text for the recording.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "threads.h"
#include "raster.h"
#include "raster_pixel.h"

namespace vboard {
namespace {

// Execution and text decoding both rest on cmd_length, which checks a command and returns its size
// in words, so they agree on where each command starts. execute() steps through the buffer: it
// measures a command, records its text if asked, then has run() carry it out. State and install
// commands only change the board's RenderState; a primitive turns that state into a fresh RCtx
// through make_ctx and hands it to the raster functions. Drawing may be queued there, so pixels
// are settled by raster_flush() before they are read, moved or freed. The first failing command
// ends the buffer, but what ran before it stands.
bool state_id_known(uint32_t id) { return id >= 230 && id <= 261; }

// Words of the command at w, or 0 with err = 12 (malformed) or 13 (vertex type).
uint32_t cmd_length(const uint32_t* w, uint32_t avail, int& err) {
  // The low half of the first word is the opcode, the high half a state id or vertex type. This
  // word is read before avail is looked at, so callers must pass at least one word.
  uint32_t op = w[0] & 0xFFFF, hi = w[0] >> 16;
  uint64_t len = 0;
  // Set in advance, so that every plain "return 0" below reports a malformed command; only vw()
  // changes it to the vertex type error, and success clears it at the end.
  err = V_ERR_BAD_COMMAND;
  auto vw = [&](uint32_t& out) -> bool {
    const VType* t = vtype(static_cast<int>(hi));
    if (!t) {
      err = V_ERR_VERTEX_TYPE;
      return false;
    }
    out = static_cast<uint32_t>(t->words);
    return true;
  };
  uint32_t v = 0;
  switch (op) {
    case VL_OP_SETSTATE:
      // A known id only makes the length valid. apply_state may still refuse the id or its value
      // when the command is carried out.
      if (!state_id_known(hi)) return 0;
      len = 2;
      break;
    case VL_OP_INSTALL_DST:
    case VL_OP_INSTALL_Z:
    case VL_OP_SWAP: len = 2; break;
    case VL_OP_INSTALL_TEX: len = 4; break;
    case VL_OP_FILL: len = 8; break;
    case VL_OP_LOAD: len = 6; break;
    case VL_OP_COPY: len = 10; break;
    case VL_OP_WAIT: len = 1; break;
    case VL_OP_DOT:
      if (!vw(v)) return 0;
      len = 1 + v;
      break;
    case VL_OP_LINE:
    case VL_OP_AALINE:
    case VL_OP_AAEDGE:
      if (!vw(v)) return 0;
      len = 1 + 2 * v;
      break;
    case VL_OP_SQUARE:
      if (!vw(v)) return 0;
      len = 2 + v;
      break;
    case VL_OP_TRIANGLE:
      if (!vw(v)) return 0;
      len = 1 + 3 * v;
      break;
    case VL_OP_STRIP:
    case VL_OP_FAN: {
      if (!vw(v)) return 0;
      // The count sits in the second word, so that word must be there before it is read.
      if (avail < 2) return 0;
      uint32_t n = w[1];
      // The two counts differ: a strip's n counts triangles and it carries n + 2 vertices, while a
      // fan's n counts vertices, at least 3. With 4-word vertices a strip of n = 2 takes 2 + 4 * 4
      // = 18 words, and a fan of n = 3 takes 2 + 3 * 4 = 14.
      if (op == VL_OP_STRIP ? (n < 1 || n > 65535) : (n < 3 || n > 65535)) return 0;
      len = 2 + static_cast<uint64_t>(op == VL_OP_STRIP ? n + 2 : n) * v;
      break;
    }
    default: return 0;
  }
  // Commands that use neither a state id nor a vertex type must have a zero high half; anything
  // else there makes them malformed.
  if (op != VL_OP_SETSTATE && op != VL_OP_DOT && op != VL_OP_LINE && op != VL_OP_AALINE &&
      op != VL_OP_AAEDGE && op != VL_OP_SQUARE && op != VL_OP_TRIANGLE && op != VL_OP_STRIP &&
      op != VL_OP_FAN && hi != 0)
    return 0;
  // A command cut off by the end of the buffer is refused here, so run() and decode_one can read
  // all its words without further checks.
  if (len > avail) return 0;
  err = 0;
  return static_cast<uint32_t>(len);
}

// ---- text ----------------------------------------------------------------------
void fix_text(std::string& out, int64_t v) {   // exact decimal of a 16.16 value
  char buf[48];
  bool neg = v < 0;
  // The 64-bit argument lets callers choose the sign: an int32_t widens as signed, a uint32_t as
  // unsigned, and negating the lowest 32-bit value cannot overflow.
  uint64_t a = neg ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  uint64_t ip = a >> 16, fp = a & 0xFFFF;
  int n = std::snprintf(buf, sizeof buf, "%s%" PRIu64, neg ? "-" : "", ip);
  if (fp) {
    // 10^16 / 65536 is exactly 152587890625, so 16 digits hold any fraction without rounding. For
    // -0x18000, ip is 1 and fp is 32768, giving 5000000000000000 and, once the zeros are trimmed,
    // "-1.5".
    uint64_t digits = fp * 152587890625ULL;   // fp/65536 * 10^16
    char f[24];
    // The zero padding keeps the digits' place: fp = 1 must give .0000152587890625, not
    // .152587890625.
    std::snprintf(f, sizeof f, "%016" PRIu64, digits);
    int len = 16;
    while (len > 0 && f[len - 1] == '0') len--;
    f[len] = 0;
    std::snprintf(buf + n, sizeof buf - n, ".%s", f);
  }
  out += buf;
}

// The format attribute has the compiler check arguments against the format string. It is on a
// separate declaration because GCC does not take it in this position on a definition.
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
  // Text beyond 255 characters from one call is cut off, so long lines are built up from several
  // calls.
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  out += buf;
}

// A negative index in VType means that this vertex type lacks the field, and nothing is printed
// for it; x and y are printed for every type.
void vertex_text(std::string& out, const VType& t, const uint32_t* w) {
  out += " {";
  bool first = true;
  auto sep = [&]() {
    if (!first) out += ' ';
    first = false;
  };
  if (t.ic >= 0) { sep(); appendf(out, "c=%08x", w[t.ic]); }
  if (t.ic2 >= 0) { sep(); appendf(out, "c2=%08x", w[t.ic2]); }
  sep(); out += "x="; fix_text(out, static_cast<int32_t>(w[t.ix]));
  sep(); out += "y="; fix_text(out, static_cast<int32_t>(w[t.iy]));
  // Z is widened as unsigned, unlike the coordinates around it, so 0xFFFF0000 prints as 65535 and
  // not as -1.
  if (t.iz >= 0) { sep(); out += "z="; fix_text(out, static_cast<int64_t>(w[t.iz])); }
  if (t.iu >= 0) { sep(); out += "u="; fix_text(out, static_cast<int32_t>(w[t.iu])); }
  if (t.iv >= 0) { sep(); out += "v="; fix_text(out, static_cast<int32_t>(w[t.iv])); }
  if (t.iq >= 0) { sep(); appendf(out, "q=%d", static_cast<int32_t>(w[t.iq])); }
  out += '}';
}

const char* state_name(uint32_t id) {
  const char* n = vl_name(static_cast<int>(id));
  // The pointer is moved past the six-character prefix, so vl_name must return names that carry it
  // for these ids.
  return n ? n + 6 : "?";   // without "VL_Set"
}

void state_value_text(std::string& out, uint32_t id, uint32_t v) {
  switch (id) {
    case VL_FN_SetA:
    case VL_FN_SetR:
    case VL_FN_SetG:
    case VL_FN_SetB:
    case VL_FN_SetSOffset:
    case VL_FN_SetTOffset: fix_text(out, static_cast<int32_t>(v)); break;
    case VL_FN_SetFGColorARGB:
    case VL_FN_SetSpecularColorRGB:
    case VL_FN_SetSrcBase: appendf(out, "0x%08x", v); break;
    // Plain integers are printed signed, so a scissor word of 0xFFFFFFFF shows as -1, the value
    // apply_state stores.
    default: appendf(out, "%d", static_cast<int32_t>(v)); break;
  }
}

}  // namespace

uint32_t decode_one(const uint32_t* w, uint32_t avail, std::string& line, plat::board::Record mode,
                    int& err) {
  // Nothing is added to line when the command is malformed. After this check the words are
  // complete and, for primitives, the vertex type is known to exist.
  uint32_t len = cmd_length(w, avail, err);
  if (!len) return 0;
  const bool full = mode == plat::board::Record::Full;
  uint32_t op = w[0] & 0xFFFF, hi = w[0] >> 16;
  auto i32 = [&](int k) { return static_cast<int32_t>(w[k]); };
  // Null when hi is no vertex type. Only records() uses it, and only primitives call that, whose
  // type cmd_length has already checked.
  const VType* t = vtype(static_cast<int>(hi));
  auto records = [&](const uint32_t* r, uint32_t n) {
    // Outside Full mode a primitive's line has only its type and counts, without the vertices.
    if (!full) return;
    for (uint32_t i = 0; i < n; i++) vertex_text(line, *t, r + i * t->words);
  };
  switch (op) {
    case VL_OP_SETSTATE:
      appendf(line, "set %s ", state_name(hi));
      state_value_text(line, hi, w[1]);
      break;
    case VL_OP_INSTALL_DST: appendf(line, "dst s%u", w[1]); break;
    case VL_OP_INSTALL_Z: appendf(line, "zbuf s%u", w[1]); break;
    case VL_OP_INSTALL_TEX:
      appendf(line, "tex s%u umult=", w[1]);
      fix_text(line, w[2]);
      line += " vmult=";
      fix_text(line, w[3]);
      break;
    case VL_OP_FILL:
      appendf(line, "fill s%u buf=%d x=%d y=%d w=%d h=%d value=0x%x", w[1], i32(2), i32(3), i32(4),
              i32(5), i32(6), w[7]);
      break;
    case VL_OP_LOAD:
      appendf(line, "load s%u buf=%d w=%d h=%d snap=%u", w[1], i32(2), i32(3), i32(4), w[5]);
      break;
    case VL_OP_COPY:
      appendf(line, "copy s%u buf=%d rop=%d dx=%d dy=%d w=%d h=%d sx=%d sy=%d", w[1], i32(2), i32(3),
              i32(4), i32(5), i32(6), i32(7), i32(8), i32(9));
      break;
    case VL_OP_SWAP: appendf(line, "swap s%u", w[1]); break;
    case VL_OP_WAIT: line += "wait"; break;
    case VL_OP_DOT:
      appendf(line, "dot t=%u", hi);
      records(w + 1, 1);
      break;
    case VL_OP_LINE:
    case VL_OP_AALINE:
    case VL_OP_AAEDGE:
      appendf(line, "%s t=%u", op == VL_OP_LINE ? "line" : op == VL_OP_AALINE ? "aaline" : "aaedge", hi);
      records(w + 1, 2);
      break;
    case VL_OP_SQUARE:
      appendf(line, "square t=%u size=", hi);
      fix_text(line, i32(1));
      records(w + 2, 1);
      break;
    case VL_OP_TRIANGLE:
      appendf(line, "triangle t=%u", hi);
      records(w + 1, 3);
      break;
    case VL_OP_STRIP:
      appendf(line, "strip t=%u n=%u", hi, w[1]);
      records(w + 2, w[1] + 2);
      break;
    case VL_OP_FAN:
      appendf(line, "fan t=%u n=%u", hi, w[1]);
      records(w + 2, w[1]);
      break;
  }
  return len;
}

// ---- execution -------------------------------------------------------------------
namespace {

// Stores one state value for the primitives that follow. False makes run() report a bad command,
// which ends the buffer; a refused value leaves the earlier state in place.
bool apply_state(Board* b, uint32_t id, uint32_t v) {
  RenderState& r = b->rs;
  int32_t s = static_cast<int32_t>(v);
  switch (id) {
    case VL_FN_SetSrcFunc:
      // The checks use the signed value, so words of 0x80000000 and above are negative and refused
      // too.
      if (s < 0 || s > 3) return false;
      r.src_func = s;
      break;
    case VL_FN_SetBlendEnable: r.blend = v != 0; break;
    case VL_FN_SetBlendSrcFunc:
      if (s < 0 || s > 7) return false;
      r.blend_src = s;
      break;
    case VL_FN_SetBlendDstFunc:
      if (s < 0 || s > 7) return false;
      r.blend_dst = s;
      break;
    case VL_FN_SetA: r.a = s; break;
    case VL_FN_SetR: r.r = s; break;
    case VL_FN_SetG: r.g = s; break;
    case VL_FN_SetB: r.b = s; break;
    case VL_FN_SetFGColorARGB:
      // Each byte becomes the whole part of a 16.16 register: 0xFF804020 gives a = 0xFF0000, r =
      // 0x800000, g = 0x400000 and b = 0x200000.
      r.a = static_cast<int32_t>((v >> 24) << 16);
      r.r = static_cast<int32_t>(((v >> 16) & 255) << 16);
      r.g = static_cast<int32_t>(((v >> 8) & 255) << 16);
      r.b = static_cast<int32_t>((v & 255) << 16);
      break;
    case VL_FN_SetZBufWrMode: r.zwrite = v != 0; break;
    case VL_FN_SetZBufMode:
      if (s < 0 || s > 7) return false;
      r.zmode = s;
      break;
    case VL_FN_SetDitherEnable: r.dither = v != 0; break;
    case VL_FN_SetSrcFilter:
      if (s < 0 || s > 1) return false;
      r.filter = s;
      break;
    case VL_FN_SetSOffset: r.soff = s; break;
    case VL_FN_SetTOffset: r.toff = s; break;
    case VL_FN_SetScissorX: r.scissor_x = s; break;
    case VL_FN_SetScissorY: r.scissor_y = s; break;
    case VL_FN_SetSrcBase: {
      uint32_t sid;
      int buf;
      // An address picks the surface and buffer and resets the stride to two bytes per texel of
      // its width. Masks, clamps and multipliers stay as they were, so they may still describe the
      // previous texture.
      if (decode_address(v, sid, buf)) {
        Surface* sf = surface_by_id(sid);
        r.tex.surface = sid;
        r.tex.buffer = buf;
        r.tex.stride = static_cast<uint32_t>(sf->w) * 2;
        r.tex.palette = false;
      } else if ((v & 0xC0000000u) == 0x40000000u) {
        r.tex.surface = 0;   // a buffer that has gone
      } else {
        return false;
      }
      break;
    }
    case VL_FN_SetSrcStride:
      // The stride is in bytes, from 1 to 1 MB. make_ctx halves it to count texels, and does not
      // use it for format 8 surfaces.
      if (v == 0 || v > (1u << 20)) return false;
      r.tex.stride = v;
      break;
    case VL_FN_SetUMask:
      if (s < 0) return false;
      r.tex.umask = s;
      break;
    case VL_FN_SetVMask:
      if (s < 0) return false;
      r.tex.vmask = s;
      break;
    case VL_FN_SetUClamp: r.tex.uclamp = v != 0; break;
    case VL_FN_SetVClamp: r.tex.vclamp = v != 0; break;
    // This state and the group below are accepted at one value only and store nothing; any other
    // value ends the buffer with an error.
    case VL_FN_SetSrcColorNoPad: return v == 1;
    case VL_FN_SetChromaKey:
    case VL_FN_SetYUV2RGB:
    case VL_FN_SetTranspReject:
    case VL_FN_SetFogEnable:
    case VL_FN_SetPatEnable: return v == 0;
    case VL_FN_SetALUMode:
      if (s < 0 || s > 15) return false;
      r.alu = s;
      break;
    case VL_FN_SetSpecularEnable: r.specular = v != 0; break;
    case VL_FN_SetSpecularColorRGB: r.specular_rgb = v & 0xFFFFFF; break;
    default: return false;
  }
  return true;
}

int clamp8(int32_t reg) {
  // The shift drops the fraction and keeps the sign, so a register slightly below zero becomes -1
  // and is clamped to 0.
  int v = reg >> 16;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// At a fill of the whole of s's Z (which sets its bounds afresh): whether
// to keep its bounds until the next. Kept, they cost a little for every
// row drawn with Z; so they stay on while they leave out at least one row
// in 16 of those tested since the last such fill (counted over every Z
// buffer: one is the rule), and once off they are tried again 60 such
// fills later.
void weigh_zbounds(Surface* s) {
  constexpr uint64_t kEnough = 4096;   // rows tested before a verdict
  uint64_t tested = 0, hidden = 0;
  zbound_counts(tested, hidden);
  if (s->zbounds) {
    const uint64_t dt = tested - s->zbounds_tested, dh = hidden - s->zbounds_hidden;
    // Returning before the baselines at the end are moved lets the counts add up over several
    // fills until there are enough rows.
    if (dt < kEnough) return;   // (too few to tell: the counts go on)
    // With 8000 rows tested, 400 hidden turn the bounds off (6400 < 8000), while 500 keep them on
    // (8000 is not less).
    if (dh * 16 < dt) {
      s->zbounds = false;
      s->zbounds_rest = 60;
    }
  } else if (--s->zbounds_rest <= 0) {
    // Turning them on here is sound only because the caller's fill then sets every bound afresh.
    // zbounds_rest starts at 0, so a buffer's first whole fill turns them on at once.
    s->zbounds = true;
  }
  // Moved on at resting fills as well, so the next verdict counts only rows tested after the
  // bounds came back on.
  s->zbounds_tested = tested;
  s->zbounds_hidden = hidden;
}

bool make_ctx(Board* b, const VType& t, RCtx& c) {
  // Builds the raster context for one primitive from the current state. False means there is no
  // usable colour target, and run() then skips the primitive without an error. The context holds
  // raw pointers into surface storage, so queued work must be flushed before that storage is
  // swapped or freed.
  const RenderState& r = b->rs;
  Surface* d = surface_by_id(r.dst);
  if (!d || d->fmt != 4) return false;
  // Displays are drawn into buffer 1; a swap then moves it to index 0 and presents it.
  int idx = d->kind == 0 ? 0 : 1;
  c.dst = d->buf[idx].data();
  c.dw = d->w;
  c.dh = d->h;
  c.cx0 = 0;
  c.cy0 = 0;
  // The scissor is the last column included, hence the + 1, done in 64 bits because the default
  // 0x7FFFFFFF would overflow. On a 640-wide target that default gives 640, and -1 gives 0, an
  // empty range.
  c.cx1 = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(r.scissor_x) + 1, 0, d->w));
  c.cy1 = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(r.scissor_y) + 1, 0, d->h));
  c.has_colour = t.ic >= 0;
  c.has_colour2 = t.ic2 >= 0;
  c.has_uv = t.iu >= 0;
  c.has_q = t.iq >= 0;
  c.has_z = t.iz >= 0;
  c.zb = nullptr;
  // Z is attached only when the vertices carry it and the state tests or writes it; otherwise zb
  // stays null.
  if (c.has_z && (r.zmode != 0 || r.zwrite)) {
    Surface* z = surface_by_id(r.zbuf);
    if (z && z->kind == 3) {
      c.zb = z->z.data();
      c.zw = z->w;
      c.zh = z->h;
      c.zmode = r.zmode;
      c.zwrite = r.zwrite != 0;
      if (z->zbounds) {
        c.zbounds = z->zbound.data();
        // One bound covers 8 cells and a partial run counts as a whole one: a width of 640 gives
        // 80 runs, 641 gives 81.
        c.zruns = (z->w + 7) / 8;
      }
    }
  }
  c.src_func = r.src_func;
  c.reg_r = clamp8(r.r);
  c.reg_g = clamp8(r.g);
  c.reg_b = clamp8(r.b);
  c.tpx = nullptr;
  if (c.src_func != 0) {
    Surface* ts = surface_by_id(r.tex.surface);
    // Index 2 is the Z buffer, which has no colour storage in buf, so only 0 and 1 can be a
    // source.
    if (ts && r.tex.buffer < ts->nbuffers() && r.tex.buffer <= 1) {
      const Pixels& px = ts->buf[r.tex.buffer];
      c.tpx = px.data();
      c.tpal = r.tex.palette && ts->fmt == 8;
      c.pal = ts->palette;
      // Format 8 keeps one index in each 16-bit cell, so a row is w cells long. For others the
      // stride is halved, and at least 1 so that the division below is valid.
      c.tstride = ts->fmt == 8 ? ts->w : std::max<int>(1, static_cast<int>(r.tex.stride / 2));
      c.trows = static_cast<int>(px.size() / static_cast<size_t>(c.tstride));
      // A stride longer than the whole buffer leaves no complete row, and the source is dropped.
      if (c.trows <= 0) c.tpx = nullptr;
    }
    // Masks never reach past the buffer, so every wrapped index is inside it.
    c.umask = std::clamp<int32_t>(r.tex.umask, 0, std::max(0, c.tstride - 1));
    c.vmask = std::clamp<int32_t>(r.tex.vmask, 0, std::max(0, c.trows - 1));
    c.uclamp = r.tex.uclamp != 0;
    c.vclamp = r.tex.vclamp != 0;
    c.umult = r.tex.umult;
    c.vmult = r.tex.vmult;
    c.soff = r.soff;
    c.toff = r.toff;
    c.filter = r.filter != 0;
  }
  c.specular = r.specular != 0;
  c.spec_rgb = r.specular_rgb;
  c.blend = r.blend != 0;
  c.bsrc = r.blend_src;
  c.bdst = r.blend_dst;
  c.a_n = std::clamp<int64_t>(r.a, 0, 0xFF0000);
  // Both factors are worked out from a_n, so the clamped alpha must be set first.
  c.fs_n = constant_blend_factor(c.bsrc, c.a_n);
  c.fd_n = constant_blend_factor(c.bdst, c.a_n);
  c.alu = r.alu;
  c.dither = r.dither != 0;
  return true;
}

// Carries out one command of known length. Returns an error code (0 = ok).
int run(Board* b, const uint32_t* w) {
  // Commands that name a surface which cannot be found do nothing and return 0, so a buffer may
  // outlive a surface it mentions. Errors are kept for bad values in the words themselves.
  uint32_t op = w[0] & 0xFFFF, hi = w[0] >> 16;
  auto i32 = [&](int k) { return static_cast<int32_t>(w[k]); };
  // Queued triangles, lines and fills are drawn before any other command
  // that touches pixels (state changes and installs do not). With the flush at
  // the end of execute(), nothing is queued when a presentation, a handler
  // or the program may read, write or free pixels.
  if (op != VL_OP_SETSTATE && op != VL_OP_INSTALL_DST && op != VL_OP_INSTALL_Z && op != VL_OP_INSTALL_TEX &&
      op != VL_OP_TRIANGLE && op != VL_OP_STRIP && op != VL_OP_FAN && op != VL_OP_LINE && op != VL_OP_AALINE &&
      op != VL_OP_AAEDGE && op != VL_OP_FILL)
    raster_flush();
  switch (op) {
    case VL_OP_SETSTATE: return apply_state(b, hi, w[1]) ? 0 : V_ERR_BAD_COMMAND;
    case VL_OP_INSTALL_DST: {
      Surface* s = surface_by_id(w[1]);
      // An unsuitable surface is ignored and the previous target stays installed.
      if (s && s->fmt == 4) b->rs.dst = s->id;
      return 0;
    }
    case VL_OP_INSTALL_Z: {
      Surface* s = surface_by_id(w[1]);
      if (s && s->kind == 3) b->rs.zbuf = s->id;
      return 0;
    }
    case VL_OP_INSTALL_TEX: {
      Surface* s = surface_by_id(w[1]);
      if (!s) return 0;
      TexSource& t = b->rs.tex;
      t.surface = s->id;
      t.buffer = s->kind == 0 ? 0 : 1;
      // Two format 8 texels count as one byte, rounded up: a width of 5 gives a stride of 3.
      t.stride = s->fmt == 8 ? static_cast<uint32_t>(s->w + 1) / 2 : static_cast<uint32_t>(s->w) * 2;
      t.umask = s->w - 1;
      t.vmask = s->h - 1;
      t.uclamp = s->uclamp;
      t.vclamp = s->vclamp;
      t.umult = w[2];
      t.vmult = w[3];
      t.palette = s->fmt == 8;
      return 0;
    }
    case VL_OP_FILL: {
      Surface* s = surface_by_id(w[1]);
      if (!s) return 0;
      int buf = i32(2);
      if (buf < 0 || buf >= s->nbuffers()) return V_ERR_BAD_COMMAND;
      if (buf == 2) {
        // A Z cell holds the 16-bit value in both halves: 0x8000 fills as 0x80008000 and 0xFFFF as
        // 0xFFFFFFFF, so the full range is reached.
        uint32_t v = w[7] & 0xFFFF;
        // True when the rectangle covers the whole buffer; the sums are 64-bit so that a large x
        // and width cannot wrap. weigh_zbounds must run before the fill, since it may switch
        // zbounds on and so decide which call is made below.
        if (!s->zbounds_never && i32(3) <= 0 && i32(4) <= 0 && int64_t{i32(3)} + i32(5) >= s->w &&
            int64_t{i32(4)} + i32(6) >= s->h)
          weigh_zbounds(s);
        if (s->zbounds)
          draw_fill32(s->z.data(), s->w, s->h, i32(3), i32(4), i32(5), i32(6), (v << 16) | v, s->zbound.data());
        else
          draw_fill32(s->z.data(), s->w, s->h, i32(3), i32(4), i32(5), i32(6), (v << 16) | v);
      } else {
        // Format 8 cells index a palette of 16 entries, so only the low four bits are kept.
        uint16_t v = static_cast<uint16_t>(s->fmt == 8 ? (w[7] & 15) : (w[7] & 0xFFFF));
        draw_fill16(s->buf[buf].data(), s->w, s->h, i32(3), i32(4), i32(5), i32(6), v);
      }
      return 0;
    }
    case VL_OP_LOAD: {
      auto it = b->snapshots.find(w[5]);
      // The snapshot must belong to the surface named in the command. The target buffer and size
      // are then taken from the snapshot; words 2 to 4 serve only the text.
      if (it == b->snapshots.end() || it->second.surface != w[1]) return V_ERR_BAD_COMMAND;
      Surface* s = surface_by_id(w[1]);
      if (!s) return 0;
      const Snapshot& sn = it->second;
      int buf = sn.buffer;
      if (buf < 0 || buf > 1 || buf >= s->nbuffers()) return 0;
      // Only the part common to both is copied. The snapshot's rows are packed sn.w apart and the
      // surface's s->w apart, so it goes row by row.
      int cw = std::min(sn.w, s->w), ch = std::min(sn.h, s->h);
      for (int j = 0; j < ch; j++)
        std::memcpy(&s->buf[buf][static_cast<size_t>(j) * s->w], &sn.texels[static_cast<size_t>(j) * sn.w],
                    static_cast<size_t>(cw) * 2);
      return 0;
    }
    case VL_OP_COPY: {
      Surface* s = surface_by_id(w[1]);
      if (!s) return 0;
      int buf = i32(2), rop = i32(3);
      if (buf < 0 || buf > 1 || buf >= s->nbuffers() || rop < 0 || rop > 15) return V_ERR_BAD_COMMAND;
      copy_rect16(s->buf[buf].data(), s->w, s->h, rop, i32(4), i32(5), i32(6), i32(7), i32(8), i32(9));
      return 0;
    }
    case VL_OP_SWAP: {
      Surface* s = surface_by_id(w[1]);
      if (!s || s->kind == 0) return 0;
      // Swapping the vectors exchanges their storage without copying pixels. What was drawn in
      // buffer 1 is now buffer 0, the one presented.
      std::swap(s->buf[0], s->buf[1]);
      present_buffer(b, s, 0);
      return 0;
    }
    case VL_OP_WAIT: pace_switch(b); return 0;
    default: break;
  }
  // primitives
  const VType* t = vtype(static_cast<int>(hi));
  if (!t) return V_ERR_VERTEX_TYPE;
  // With drawing off only primitives are skipped; state, fills, loads, copies and swaps are still
  // carried out.
  if (!L().draw) return 0;
  RCtx c;
  if (!make_ctx(b, *t, c)) return 0;
  if (c.zbounds && c.zwrite && op != VL_OP_TRIANGLE && op != VL_OP_STRIP && op != VL_OP_FAN) {
    // Only triangle rows keep the bounds of Z: a line, dot or square that
    // writes Z turns them off for its buffer, once what was queued with
    // them is drawn (a line may be drawn beside rows queued before it).
    raster_flush();
    if (Surface* z = surface_by_id(b->rs.zbuf)) z->drop_zbounds();
    c.zbounds = nullptr;
    c.zruns = 0;
  }
  const int vw = t->words;
  switch (op) {
    case VL_OP_TRIANGLE:
      draw_triangle(c, read_vertex(*t, w + 1), read_vertex(*t, w + 1 + vw), read_vertex(*t, w + 1 + 2 * vw));
      break;
    case VL_OP_STRIP: {
      uint32_t n = w[1];
      const uint32_t* r = w + 2;
      // The window slides by one vertex per triangle, so each one after the first reads a single
      // new vertex. Vertices are passed in strip order, with no exchange on odd triangles, so the
      // winding alternates.
      RVertex a = read_vertex(*t, r), bb = read_vertex(*t, r + vw);
      for (uint32_t i = 0; i < n; i++) {
        RVertex cc = read_vertex(*t, r + (i + 2) * vw);
        draw_triangle(c, a, bb, cc);
        a = bb;
        bb = cc;
      }
      break;
    }
    case VL_OP_FAN: {
      uint32_t n = w[1];
      const uint32_t* r = w + 2;
      RVertex a = read_vertex(*t, r);
      // n vertices give n - 2 triangles around the first: n = 5 draws (0,1,2), (0,2,3) and
      // (0,3,4).
      for (uint32_t i = 1; i + 1 < n; i++)
        draw_triangle(c, a, read_vertex(*t, r + i * vw), read_vertex(*t, r + (i + 1) * vw));
      break;
    }
    case VL_OP_LINE: draw_line(c, read_vertex(*t, w + 1), read_vertex(*t, w + 1 + vw)); break;
    case VL_OP_AALINE: draw_aaline(c, read_vertex(*t, w + 1), read_vertex(*t, w + 1 + vw), false); break;
    case VL_OP_AAEDGE: draw_aaline(c, read_vertex(*t, w + 1), read_vertex(*t, w + 1 + vw), true); break;
    case VL_OP_DOT: draw_dot(c, read_vertex(*t, w + 1)); break;
    // The size, a 16.16 value, comes before the vertex, which therefore starts at word 2 and not
    // 1.
    case VL_OP_SQUARE: draw_square(c, read_vertex(*t, w + 2), static_cast<int32_t>(w[1])); break;
  }
  return 0;
}

void record_line(const uint32_t* w, uint32_t avail) {
  Layer& l = L();
  std::string line;
  int err = 0;
  // A record file can be open while recording is off; its lines are then written in full.
  if (!decode_one(w, avail, line, l.record == plat::board::Record::Off ? plat::board::Record::Full : l.record, err)) return;
  line += '\n';
  if (l.record != plat::board::Record::Off) l.recorded += line;
  if (l.record_file) std::fputs(line.c_str(), l.record_file);
}

}  // namespace

bool execute(Board* b, CmdBuf* c, int routine) {
  // (the time the board takes over command buffers weighs the worker count)
  struct Timed {
    // Tied to scope so that the timing also ends on the early return taken when the board has
    // gone.
    Timed() { board_work_begin(); }
    ~Timed() { board_work_end(); }
  } timed;
  c->executing = true;
  // Copied now because b may no longer exist after run(); the check in the loop compares this copy
  // with the layer's current board and does not touch b.
  const uint64_t gen = b->gen;
  const uint32_t n = c->used;
  const uint32_t* w = c->words.get();
  uint32_t pos = 0;
  int err = 0;
  uint32_t bad = 0;
  while (pos < n) {
    // Each command is checked only when reached, so a malformed one does not stop those before it
    // from being drawn.
    uint32_t len = cmd_length(w + pos, n - pos, err);
    if (!len) {
      bad = w[pos];
      break;
    }
    // Recorded before it runs, so a command that fails or ends the board still appears in the
    // text.
    if (L().record != plat::board::Record::Off || L().record_file) record_line(w + pos, n - pos);
    err = run(b, w + pos);
    // A presentation may have ended the board (a clean-up hook at a frame limit).
    if (!L().board || L().board->gen != gen) return false;
    if (err) {
      bad = w[pos];
      break;
    }
    pos += len;
  }
  // Done on errors as well: queued work must be finished before the handler or the program can
  // touch or free the pixels.
  raster_flush();
  c->used = 0;
  c->executing = false;
  if (L().record_file) std::fflush(L().record_file);
  // This needs the buffer's snapshot list, so it comes before the erase below, which may free c.
  drop_buffer_snapshots(b, c);
  // A buffer destroyed during its own run was only marked, as its words were still being read.
  // Erasing it frees c, which must not be used after this.
  if (c->dead) b->cmdbufs.erase(c->id);
  if (err) {
    // Reported last, with everything tidied up, because a handler may exit the program. The value
    // passed is the failing command's first word, saved in a local.
    v_error(routine, err, bad);
    return false;
  }
  return true;
}

}  // namespace vboard
