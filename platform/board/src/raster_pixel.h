// The pixel operations of the board, each once, in scalar form: the Z test,
// texel fetch and filter, modulation, specular, blend factors and blending,
// the ALU, coverage, dither and 5:6:5 packing. The scalar row kernel, the
// lines, dots and squares use them as they stand; the vector kernels do the
// same operations eight at a time (raster_avx2_ops.h), and a test holds each
// vector operation to its scalar one lane for lane.
//
// Number formats:
//   colours       8-bit channels 0-255; 5:6:5 pixels widen a channel by a
//                 shift (red and blue << 3, green << 2) and narrow it back.
//   vertices      16.16 pixels (raster.h); pixel (i, j) has its centre at
//                 (i + 0.5, j + 0.5).
//   accumulators  colours 16.16 (signed), Z 16.16 (unsigned 32-bit Z in
//                 the integer part), texel positions 16.16 texels (a row's
//                 affine accumulators carry them as 32.32).
//   blend factors 0 to kD = 255 * 65536 for 0.0 to 1.0.
//   coverage      0 to 256 for 0.0 to 1.0.
//   bilinear      8-bit fractions; the four weights sum to 65536.
//
// The order of operations for one pixel is shade()'s below: the Z test
// first, so that a hidden pixel costs no texel and changes nothing; then the
// source (the colour, the texel, or the texel modulated by the colour) with
// the specular colour added; then what reads the pixel under it (blending,
// the ALU, and an AA line's coverage, in that order); last the dither and
// 5:6:5 packing, and the Z write.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "raster.h"

namespace vboard {

#define PIXEL_OP __attribute__((always_inline)) inline

inline constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
inline constexpr int64_t kD = 255LL * 65536LL;   // blend factor 1.0

// ---- Z -------------------------------------------------------------------------
// Z modes 0-7 (none, <=, =, <, >=, >, !=, never) as the set of relations
// that pass: bit 0 less, bit 1 equal, bit 2 greater. No jump per pixel.
inline constexpr uint8_t kZPass[8] = {7, 3, 2, 1, 6, 4, 5, 0};
PIXEL_OP bool ztest(int mode, uint32_t n, uint32_t s) {
  const unsigned rel = n < s ? 1u : n == s ? 2u : 4u;
  return static_cast<unsigned>(mode) < 8 && (kZPass[mode] & rel) != 0;
}

// A 16.16 Z accumulator as a Z value: rounded, clamped to 32 bits.
PIXEL_OP uint32_t z_of(int64_t z) {
  const int64_t zz = (z + 0x8000) >> 16;
  return zz < 0 ? 0u : zz > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(zz);
}

// A 16.16 colour accumulator as an 8-bit channel: rounded, clamped.
PIXEL_OP int colour_of(int32_t v) {
  const int x = (v + 0x8000) >> 16;
  return x < 0 ? 0 : (x > 255 ? 255 : x);
}

// ---- 5:6:5 ---------------------------------------------------------------------
PIXEL_OP void unpack565(uint16_t p, int& r, int& g, int& b) {
  r = (p >> 11) << 3;
  g = ((p >> 5) & 63) << 2;
  b = (p & 31) << 3;
}

// The dither cell of pixel (x, y), 0 to 15, or 0 without dither.
PIXEL_OP int dither_cell(bool dither, int x, int y) { return dither ? kBayer[y & 3][x & 3] : 0; }

// Channels of 0 to 255 plus the cell's share (m / 2 for 5 bits, m / 4 for
// 6 bits), truncated to 5:6:5, saturating.
PIXEL_OP int dither5(int v, int m) { return std::min((v + (m >> 1)) >> 3, 31); }
PIXEL_OP int dither6(int v, int m) { return std::min((v + (m >> 2)) >> 2, 63); }
PIXEL_OP uint16_t dither_pack(int r, int g, int b, int m) {
  return static_cast<uint16_t>((dither5(r, m) << 11) | (dither6(g, m) << 5) | dither5(b, m));
}

// ---- texel fetch and filter ------------------------------------------------------
// floor(v) as an integer, for |v| below 2^63, without a call into libm.
PIXEL_OP int64_t floor_int(double v) {
  const int64_t t = static_cast<int64_t>(v);
  return static_cast<double>(t) > v ? t - 1 : t;
}
// floor(v), clamped to +-1e15.
PIXEL_OP int64_t floor_fix(double v) {
  if (!(v > -1e15)) v = -1e15;
  if (v > 1e15) v = 1e15;
  return floor_int(v);
}
// A perspective texel position in 16.16 texels: u*q over q (as a reciprocal
// rq), scaled by the texture's multiplier m, offset.
PIXEL_OP int64_t persp_pos(double uq, double rq, double m, int32_t off) { return floor_fix(uq * rq * m + off); }

// A texel index along an axis whose last index is mask: clamped to
// [0, mask], or wrapped with the period mask + 1.
PIXEL_OP int wrap_index(int64_t i, int32_t mask, bool clamp) {
  if (static_cast<uint64_t>(i) <= static_cast<uint64_t>(static_cast<uint32_t>(mask))) return static_cast<int>(i);
  if (mask < 0) mask = 0;
  if (clamp) {
    if (i < 0) return 0;
    if (i > mask) return mask;
    return static_cast<int>(i);
  }
  const int64_t size = static_cast<int64_t>(mask) + 1;
  if (i >= size && i < 2 * size) return static_cast<int>(i - size);
  if (i < 0 && i >= -size) return static_cast<int>(i + size);
  if ((size & (size - 1)) == 0) return static_cast<int>(i & (size - 1));
  i %= size;
  if (i < 0) i += size;
  return static_cast<int>(i);
}

// The texel at (x, y) (kept inside the buffer), as 8-bit channels.
PIXEL_OP void texel(const RCtx& c, int x, int y, int& r, int& g, int& b) {
  if (x >= c.tstride) x = c.tstride - 1;
  if (y >= c.trows) y = c.trows - 1;
  uint16_t p = c.tpx[static_cast<size_t>(y) * c.tstride + x];
  if (c.tpal) {
    uint32_t w = c.pal ? c.pal[p & 15] : 0;
    r = (w >> 16) & 255;
    g = (w >> 8) & 255;
    b = w & 255;
  } else {
    unpack565(p, r, g, b);
  }
}

// Bilinear for 5:6:5 texels: the same sums as sample() makes for the widened
// channels, on the unwidened ones (widening by a shift commutes with the
// weighted sum), all three carried in one 64-bit word: blue in bits 0-20,
// red in 21-41, green in 42-63. Every lane sum stays below its width (31 or
// 63 times 65536), so no lane spills into the next.
PIXEL_OP uint64_t lanes565(uint32_t p) {
  // Red and blue move at once: (p & 0xF81F) * 1025 puts red at bit 21 and
  // leaves blue at bit 0; the sums in between never carry past bit 20.
  return ((p & 0xF81Fu) * 1025u & 0x3E0001Fu) | (static_cast<uint64_t>(p & 0x7E0u) << 37);
}
// Texels t00 (x0, y0), t10 (x1, y0), t01 (x0, y1), t11 (x1, y1) with 8-bit
// fractions fx, fy: (256-fy)((256-fx)t00 + fx t10) + fy((256-fx)t01 + fx t11),
// the same exact sum as the four product weights, rounded to 8-bit channels.
PIXEL_OP void bilinear565(uint16_t t00, uint16_t t10, uint16_t t01, uint16_t t11, uint64_t fx, uint64_t fy, int& r,
                          int& g, int& b) {
  const uint64_t top = (256 - fx) * lanes565(t00) + fx * lanes565(t10);
  const uint64_t bot = (256 - fx) * lanes565(t01) + fx * lanes565(t11);
  const uint64_t s = (256 - fy) * top + fy * bot;
  b = static_cast<int>((((s & 0x1FFFFF) << 3) + 32768) >> 16);
  r = static_cast<int>(((((s >> 21) & 0x1FFFFF) << 3) + 32768) >> 16);
  g = static_cast<int>((((s >> 42) << 2) + 32768) >> 16);
}

// Bilinear for 5:6:5 sources whose masks lie inside the buffer.
PIXEL_OP void sample565(const RCtx& c, int64_t pu, int64_t pv, int& r, int& g, int& b) {
  const int64_t iu = pu >> 16, iv = pv >> 16;
  const uint64_t fx = static_cast<uint32_t>(pu >> 8) & 0xFF, fy = static_cast<uint32_t>(pv >> 8) & 0xFF;
  int x0, x1, y0, y1;
  if (static_cast<uint64_t>(iu) < static_cast<uint64_t>(static_cast<int64_t>(c.umask)) &&
      static_cast<uint64_t>(iv) < static_cast<uint64_t>(static_cast<int64_t>(c.vmask))) {
    // Both pairs inside the texture: no wrap or clamp.
    x0 = static_cast<int>(iu);
    x1 = x0 + 1;
    y0 = static_cast<int>(iv);
    y1 = y0 + 1;
  } else {
    x0 = wrap_index(iu, c.umask, c.uclamp);
    x1 = x0 < c.umask && static_cast<uint64_t>(iu) <= static_cast<uint64_t>(c.umask) ? x0 + 1 : wrap_index(iu + 1, c.umask, c.uclamp);
    y0 = wrap_index(iv, c.vmask, c.vclamp);
    y1 = y0 < c.vmask && static_cast<uint64_t>(iv) <= static_cast<uint64_t>(c.vmask) ? y0 + 1 : wrap_index(iv + 1, c.vmask, c.vclamp);
  }
  const uint16_t* row0 = c.tpx + static_cast<size_t>(y0) * c.tstride;
  const uint16_t* row1 = c.tpx + static_cast<size_t>(y1) * c.tstride;
  bilinear565(row0[x0], row0[x1], row1[x0], row1[x1], fx, fy, r, g, b);
}

// The texel at 16.16 position (pu, pv): point sampled, or bilinear with the
// texel centres at whole positions. A state without texels reads black.
PIXEL_OP void sample(const RCtx& c, int64_t pu, int64_t pv, int& r, int& g, int& b) {
  if (!c.tpx || c.tstride <= 0 || c.trows <= 0) {
    r = g = b = 0;
    return;
  }
  int64_t iu = pu >> 16, iv = pv >> 16;
  if (!c.filter) {
    texel(c, wrap_index(iu, c.umask, c.uclamp), wrap_index(iv, c.vmask, c.vclamp), r, g, b);
    return;
  }
  if (!c.tpal) {   // (the state's masks always lie inside its texture buffer)
    sample565(c, pu, pv, r, g, b);
    return;
  }
  // 8-bit weights: they sum to 65536, so equal texels come back exactly.
  const uint32_t fx = static_cast<uint32_t>(pu >> 8) & 0xFF, fy = static_cast<uint32_t>(pv >> 8) & 0xFF;
  int x0 = wrap_index(iu, c.umask, c.uclamp), x1 = wrap_index(iu + 1, c.umask, c.uclamp);
  int y0 = wrap_index(iv, c.vmask, c.vclamp), y1 = wrap_index(iv + 1, c.vmask, c.vclamp);
  int t[4][3];
  texel(c, x0, y0, t[0][0], t[0][1], t[0][2]);
  texel(c, x1, y0, t[1][0], t[1][1], t[1][2]);
  texel(c, x0, y1, t[2][0], t[2][1], t[2][2]);
  texel(c, x1, y1, t[3][0], t[3][1], t[3][2]);
  const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy);
  const uint32_t w01 = (256 - fx) * fy, w11 = fx * fy;
  r = static_cast<int>((w00 * t[0][0] + w10 * t[1][0] + w01 * t[2][0] + w11 * t[3][0] + 32768) >> 16);
  g = static_cast<int>((w00 * t[0][1] + w10 * t[1][1] + w01 * t[2][1] + w11 * t[3][1] + 32768) >> 16);
  b = static_cast<int>((w00 * t[0][2] + w10 * t[1][2] + w01 * t[2][2] + w11 * t[3][2] + 32768) >> 16);
}

// ---- colour ----------------------------------------------------------------------
// A texel channel modulated by a colour channel.
PIXEL_OP int modulate(int t, int c) { return (t * (c + 1)) >> 8; }
// The specular channel added, saturating.
PIXEL_OP int add_specular(int v, int s) { return std::min(255, v + s); }

// Blend factor code (0 zero, 1 the other colour, 2 A, 3 1 - A, 4 one,
// 5 zero, 6 1 - the other colour, else one), on the kD scale. a_n is A.
PIXEL_OP int64_t blend_factor(int code, int other, int64_t a_n) {
  switch (code) {
    case 0: return 0;
    case 1: return other * 65536LL;
    case 2: return a_n;
    case 3: return kD - a_n;
    case 4: return kD;
    case 5: return 0;
    case 6: return (255 - other) * 65536LL;
    default: return kD;
  }
}
// The factor of a code that does not depend on the colours, or -1 (codes 1
// and 6, and codes outside 0 to 7).
inline int64_t constant_blend_factor(int code, int64_t a_n) {
  return code < 0 || code > 7 || code == 1 || code == 6 ? -1 : blend_factor(code, 0, a_n);
}
// Source s and destination d under factors fs and fd: rounded, saturating.
PIXEL_OP int blend_mix(int s, int d, int64_t fs, int64_t fd) {
  return static_cast<int>(std::min<int64_t>(255, (s * fs + d * fd + kD / 2) / kD));
}
// The same with the factors by their codes.
PIXEL_OP int blend(int s, int d, int fs_code, int fd_code, int64_t a_n) {
  return blend_mix(s, d, blend_factor(fs_code, d, a_n), blend_factor(fd_code, s, a_n));
}

// The ALU: code's bits choose the minterms s&d (8), s&~d (4), ~s&d (2),
// ~s&~d (1); 12 is a copy of s. On whole words (copies of 5:6:5 pixels), and
// on an 8-bit channel.
template <typename T>
PIXEL_OP T rop_bits(int code, T s, T d) {
  T v = 0;
  if (code & 8) v |= s & d;
  if (code & 4) v |= s & ~d;
  if (code & 2) v |= ~s & d;
  if (code & 1) v |= ~s & ~d;
  return v;
}
PIXEL_OP int rop(int code, int s, int d) { return rop_bits<int>(code, s, d) & 0xFF; }

// Blending, then the ALU, with the pixel under it (dr, dg, db): constant
// factors (RCtx::fs_n, fd_n) where the state has them, else by their codes.
PIXEL_OP void blend_and_rop(const RCtx& c, int& r, int& g, int& b, int dr, int dg, int db) {
  if (c.blend) {
    if (c.fs_n >= 0 && c.fd_n >= 0) {
      r = blend_mix(r, dr, c.fs_n, c.fd_n);
      g = blend_mix(g, dg, c.fs_n, c.fd_n);
      b = blend_mix(b, db, c.fs_n, c.fd_n);
    } else {
      r = blend(r, dr, c.bsrc, c.bdst, c.a_n);
      g = blend(g, dg, c.bsrc, c.bdst, c.a_n);
      b = blend(b, db, c.bsrc, c.bdst, c.a_n);
    }
  }
  if (c.alu != 12) {
    r = rop(c.alu, r, dr);
    g = rop(c.alu, g, dg);
    b = rop(c.alu, b, db);
  }
}

// Partial coverage cov (0-256) of s over d.
PIXEL_OP int cover(int s, int d, int cov) { return (d * (256 - cov) + s * cov + 128) >> 8; }

// ---- one pixel -------------------------------------------------------------------
struct Frag {
  int r = 0, g = 0, b = 0;        // vertex colour
  int r2 = 0, g2 = 0, b2 = 0;     // second colour
  uint32_t z = 0;
  int64_t pu = 0, pv = 0;         // texel position, 16.16 texels
  int cov = 256;                  // coverage, 256 = full
};

// The whole pipeline for the fragment f at pixel (x, y), inside the clip.
PIXEL_OP void shade(const RCtx& c, int x, int y, const Frag& f) {
  uint32_t* zp = nullptr;
  if (c.zb && x < c.zw && y < c.zh) {
    zp = c.zb + static_cast<size_t>(y) * c.zw + x;
    if (!ztest(c.zmode, f.z, *zp)) return;
  }
  int r, g, b;
  if (c.src_func == 0) {
    r = f.r;
    g = f.g;
    b = f.b;
  } else {
    sample(c, f.pu, f.pv, r, g, b);
    if (c.src_func == 3) {
      r = modulate(r, f.r);
      g = modulate(g, f.g);
      b = modulate(b, f.b);
    }
  }
  if (c.specular) {
    r = add_specular(r, f.r2);
    g = add_specular(g, f.g2);
    b = add_specular(b, f.b2);
  }
  uint16_t* dp = c.dst + static_cast<size_t>(y) * c.dw + x;
  if (c.blend || c.alu != 12 || f.cov < 256) {
    int dr, dg, db;
    unpack565(*dp, dr, dg, db);
    blend_and_rop(c, r, g, b, dr, dg, db);
    if (f.cov < 256) {
      r = cover(r, dr, f.cov);
      g = cover(g, dg, f.cov);
      b = cover(b, db, f.cov);
    }
  }
  *dp = dither_pack(r, g, b, dither_cell(c.dither, x, y));
  if (zp && c.zwrite) *zp = f.z;
}

}  // namespace vboard
