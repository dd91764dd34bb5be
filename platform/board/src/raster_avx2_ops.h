// The pixel operations of raster_pixel.h, eight pixels at a time (AVX2):
// each v_ function is the scalar function of the same name in every lane,
// with the same integer and IEEE double operations, so its lanes equal the
// scalar results bit for bit (tests/raster_lanes_test.cpp holds each to it
// over a table of random inputs). Channels and colours travel in 32-bit
// lanes, pixel k in lane k. Only functions built for AVX2 (by target
// attribute) may call these.
#pragma once

#include <immintrin.h>

#include <climits>
#include <cstdint>

#include "raster_pixel.h"

namespace vboard {
namespace lanes {

#define AVX2 __attribute__((target("avx2")))
#define AVX2_OP __attribute__((target("avx2"), always_inline)) inline

// ---- lanes ---------------------------------------------------------------------
// From two vectors of four 64-bit lanes, one holding pixels 0, 2, 4, 6 and
// the other pixels 1, 3, 5, 7, the low (or high) 32 bits of each, in pixel
// order.
AVX2_OP __m256i low_dwords(__m256i even, __m256i odd) {
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}
AVX2_OP __m256i high_dwords(__m256i even, __m256i odd) {
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// Eight 32-bit lanes (each below 65536) as eight 16-bit values.
AVX2_OP __m128i narrow(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
}
// Eight 32-bit masks as eight 16-bit masks.
AVX2_OP __m128i narrow_mask(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08));
}

// Pixels px of lanes 0 to n - 1 written to dst where pass (a 32-bit mask a
// lane) is set; the others keep what they have.
AVX2_OP void v_store_pixels(uint16_t* dst, int n, __m128i px, __m256i pass) {
  __m128i* const dp = reinterpret_cast<__m128i*>(dst);
  if (n == 8) {
    if (_mm256_movemask_epi8(pass) != -1) px = _mm_blendv_epi8(_mm_loadu_si128(dp), px, narrow_mask(pass));
    _mm_storeu_si128(dp, px);
    return;
  }
  alignas(16) uint16_t out[8];
  alignas(32) int32_t keep[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), px);
  _mm256_store_si256(reinterpret_cast<__m256i*>(keep), pass);
  for (int k = 0; k < n; k++)
    if (keep[k]) dst[k] = out[k];
}

// ---- Z -------------------------------------------------------------------------
// z_of() in four 64-bit lanes: the value in the low half of each.
AVX2_OP __m256i v_z_of(__m256i z) {
  const __m256i t = _mm256_add_epi64(z, _mm256_set1_epi64x(0x8000));
  const __m256i neg = _mm256_cmpgt_epi64(_mm256_setzero_si256(), t);
  const __m256i big = _mm256_cmpgt_epi64(t, _mm256_set1_epi64x((1LL << 48) - 1));
  return _mm256_or_si256(_mm256_andnot_si256(neg, _mm256_srli_epi64(t, 16)), big);
}
// The same where every lane is known to lie in range (no clamps).
AVX2_OP __m256i v_z_of_in_range(__m256i z) { return _mm256_srli_epi64(_mm256_add_epi64(z, _mm256_set1_epi64x(0x8000)), 16); }

// A Z mode as the relations that pass (kZPass), one mask each.
struct ZPass {
  __m256i lt, eq, gt;
};
AVX2_OP ZPass v_zpass(int mode) {
  const unsigned set = static_cast<unsigned>(mode) < 8 ? kZPass[mode] : 0u;
  return {_mm256_set1_epi32(set & 1 ? -1 : 0), _mm256_set1_epi32(set & 2 ? -1 : 0),
          _mm256_set1_epi32(set & 4 ? -1 : 0)};
}
// ztest(): all ones in the lanes that pass (unsigned compares by the sign flip).
AVX2_OP __m256i v_ztest(const ZPass& m, __m256i n, __m256i s) {
  const __m256i sign = _mm256_set1_epi32(INT_MIN);
  const __m256i nb = _mm256_xor_si256(n, sign), sb = _mm256_xor_si256(s, sign);
  return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(sb, nb), m.lt),
                                         _mm256_and_si256(_mm256_cmpeq_epi32(n, s), m.eq)),
                         _mm256_and_si256(_mm256_cmpgt_epi32(nb, sb), m.gt));
}

// ---- colours -------------------------------------------------------------------
// colour_of(col + k) with k a lane of kc (col + kc wraps as the scalar
// kernel's additions do).
AVX2_OP __m256i v_colour_of(int32_t col, __m256i kc) {
  const __m256i v = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(col), kc), _mm256_set1_epi32(0x8000));
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 16), _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

AVX2_OP void v_unpack565(__m256i p, __m256i& r, __m256i& g, __m256i& b) {
  r = _mm256_slli_epi32(_mm256_srli_epi32(p, 11), 3);
  g = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 5), _mm256_set1_epi32(63)), 2);
  b = _mm256_slli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(31)), 3);
}

AVX2_OP __m256i v_modulate(__m256i t, __m256i c) {
  return _mm256_srli_epi32(_mm256_mullo_epi32(t, _mm256_add_epi32(c, _mm256_set1_epi32(1))), 8);
}
AVX2_OP __m256i v_add_specular(__m256i v, __m256i s) {
  return _mm256_min_epi32(_mm256_add_epi32(v, s), _mm256_set1_epi32(255));
}

// Constant blend factors fs, fd (0 to kD) split into 16-bit halves: the
// high halves side by side for one multiply-add, the low ones apart.
struct BlendFactors {
  __m256i hi, fs_lo, fd_lo;
};
AVX2_OP BlendFactors v_blend_factors(int32_t fs, int32_t fd) {
  return {_mm256_set1_epi32((fs >> 16) | (fd >> 16) << 16), _mm256_set1_epi32(fs & 0xFFFF),
          _mm256_set1_epi32(fd & 0xFFFF)};
}
// blend_mix() for colours s, d of 0 to 255 and factors of 0 to kD, exactly:
// the sum over 65536 is s * fs_hi + d * fd_hi + 127 + (s * fs_lo + d * fd_lo
// + 32768) / 65536, and x / 255 is (x + 1 + x / 256) / 256 below 65535; from
// 65280 (the sum stays below 140000) both are at least 256 and clamp alike.
AVX2_OP __m256i v_blend_mix(__m256i s, __m256i d, const BlendFactors& f) {
  const __m256i hi = _mm256_madd_epi16(_mm256_or_si256(s, _mm256_slli_epi32(d, 16)), f.hi);
  const __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, f.fs_lo), _mm256_mullo_epi32(d, f.fd_lo)),
                                      _mm256_set1_epi32(32768));
  const __m256i x = _mm256_add_epi32(_mm256_add_epi32(hi, _mm256_set1_epi32(127)), _mm256_srli_epi32(lo, 16));
  const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1)), _mm256_srli_epi32(x, 8)), 8);
  return _mm256_min_epi32(q, _mm256_set1_epi32(255));
}

// ---- dither and 5:6:5 packing --------------------------------------------------
// The dither cells of a row's eight lanes, as the shares dither5() and
// dither6() add: m / 2 and m / 4.
struct Dither {
  __m256i d5, d6;
};
AVX2_OP Dither v_dither(__m256i m) { return {_mm256_srli_epi32(m, 1), _mm256_srli_epi32(m, 2)}; }
// The cells of pixels x to x + 7 of row y (zeros without dither): lane k
// takes column (x + k) & 3 of the row's line of the matrix.
AVX2_OP __m256i v_dither_cells(bool dither, int64_t x, int y) {
  if (!dither) return _mm256_setzero_si256();
  const __m256i line = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kBayer[y & 3])));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_permutevar8x32_epi32(
      line, _mm256_and_si256(_mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(x & 3))), _mm256_set1_epi32(3)));
}
// dither_pack(). SATURATE false leaves out the clamps, for channels that
// cannot pass 255 with the dither added (texels, at most 248 in red and
// blue and 252 in green, and their products with a colour).
template <bool SATURATE = true>
AVX2_OP __m256i v_dither_pack(__m256i r, __m256i g, __m256i b, const Dither& d) {
  __m256i r5 = _mm256_srli_epi32(_mm256_add_epi32(r, d.d5), 3);
  __m256i g6 = _mm256_srli_epi32(_mm256_add_epi32(g, d.d6), 2);
  __m256i b5 = _mm256_srli_epi32(_mm256_add_epi32(b, d.d5), 3);
  if constexpr (SATURATE) {
    r5 = _mm256_min_epi32(r5, _mm256_set1_epi32(31));
    g6 = _mm256_min_epi32(g6, _mm256_set1_epi32(63));
    b5 = _mm256_min_epi32(b5, _mm256_set1_epi32(31));
  }
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r5, 11), _mm256_slli_epi32(g6, 5)), b5);
}
// dither_pack() of a point-sampled 5:6:5 texel unpacked: the texel itself
// ((8t + m/2) >> 3 is t for m/2 below 8, (4t + m/4) >> 2 is t).
AVX2_OP __m256i v_texel_dither_pack(__m256i t) { return t; }

// ---- texel positions -----------------------------------------------------------
// persp_pos() for four pixels as 32-bit integers. Outside the 32-bit range
// (and for NaN) the conversion gives INT_MIN, which the caller hands to the
// scalar kernel; inside it persp_pos()'s clamp to +-1e15 changes nothing.
AVX2_OP __m128i v_persp_pos(__m256d uq, __m256d rq, __m256d m, __m256d off) {
  const __m256d x = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(uq, rq), m), off);
  return _mm256_cvtpd_epi32(_mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// 16.16 texel positions p as texel indices (p >> 16) and 8-bit fractions.
AVX2_OP void v_split_pos(__m256i p, __m256i& index, __m256i& fraction) {
  index = _mm256_srai_epi32(p, 16);
  fraction = _mm256_and_si256(_mm256_srli_epi32(p, 8), _mm256_set1_epi32(0xFF));
}

// wrap_index() along one axis: clamped to [0, mask], by a power-of-two
// mask, or (other sizes) by one period either way, which covers indices in
// [-size, 2 * size - 2]; the caller checks that range (v_wrap_ok).
enum { WRAP_CLAMP, WRAP_MASK, WRAP_PERIOD };

struct Axis {
  int mode;
  __m256i m, size, lo, hi;   // mask, size, and the period range as lo < i < hi
};

AVX2_OP Axis v_axis(int32_t mask, bool clamp) {
  Axis a;
  a.mode = clamp ? WRAP_CLAMP : ((mask + 1) & mask) == 0 ? WRAP_MASK : WRAP_PERIOD;
  a.m = _mm256_set1_epi32(mask);
  a.size = _mm256_set1_epi32(mask + 1);
  a.lo = _mm256_set1_epi32(-(mask + 1) - 1);
  a.hi = _mm256_set1_epi32(2 * (mask + 1) - 1);
  return a;
}
// Lanes of i inside the range WRAP_PERIOD covers (all lanes for the others).
AVX2_OP __m256i v_wrap_ok(__m256i i, const Axis& a) {
  if (a.mode != WRAP_PERIOD) return _mm256_set1_epi32(-1);
  return _mm256_and_si256(_mm256_cmpgt_epi32(i, a.lo), _mm256_cmpgt_epi32(a.hi, i));
}
// wrap_index(i) and wrap_index(i + 1) (the latter without overflow).
AVX2_OP __m256i v_wrap_index(__m256i i, const Axis& a) {
  if (a.mode == WRAP_CLAMP) return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), a.m);
  if (a.mode == WRAP_MASK) return _mm256_and_si256(i, a.m);
  i = _mm256_sub_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(i, a.m), a.size));
  return _mm256_add_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), i), a.size));
}
AVX2_OP __m256i v_wrap_index_next(__m256i i, const Axis& a) {
  const __m256i one = _mm256_set1_epi32(1);
  if (a.mode == WRAP_CLAMP)
    return _mm256_add_epi32(
        _mm256_max_epi32(_mm256_min_epi32(i, _mm256_sub_epi32(a.m, one)), _mm256_set1_epi32(-1)), one);
  return v_wrap_index(_mm256_add_epi32(i, one), a);
}

// Eight pixels' perspective sums, from those of the first (acc: u*q, v*q, q
// and a spare lane) stepping by dacc, one pixel after another as the scalar
// kernel adds them; their persp_pos() for u (into pu) and v (into pv). The
// result is the sums eight pixels on.
AVX2_OP __m256d v_persp_positions(__m256d acc, __m256d dacc, __m256d mu, __m256d mv, __m256d soff, __m256d toff,
                                  __m256i& pu, __m256i& pv) {
  __m256d X[8];
  X[0] = acc;
  for (int k = 1; k < 8; k++) X[k] = _mm256_add_pd(X[k - 1], dacc);
  // Regrouped by attribute: u, v and q of pixels 0-3, then of 4-7.
  __m256d U[2], V[2], Q[2];
  for (int h = 0; h < 2; h++) {
    const __m256d* x = X + 4 * h;
    const __m256d t0 = _mm256_unpacklo_pd(x[0], x[1]), t1 = _mm256_unpackhi_pd(x[0], x[1]);   // u0 u1 q0 q1 / v0 v1 . .
    const __m256d t2 = _mm256_unpacklo_pd(x[2], x[3]), t3 = _mm256_unpackhi_pd(x[2], x[3]);
    U[h] = _mm256_permute2f128_pd(t0, t2, 0x20);
    Q[h] = _mm256_permute2f128_pd(t0, t2, 0x31);
    V[h] = _mm256_permute2f128_pd(t1, t3, 0x20);
  }
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d rq0 = _mm256_div_pd(one, Q[0]), rq1 = _mm256_div_pd(one, Q[1]);
  pu = _mm256_set_m128i(v_persp_pos(U[1], rq1, mu, soff), v_persp_pos(U[0], rq0, mu, soff));
  pv = _mm256_set_m128i(v_persp_pos(V[1], rq1, mv, toff), v_persp_pos(V[0], rq0, mv, toff));
  return _mm256_add_pd(X[7], dacc);
}

// ---- texel fetch ---------------------------------------------------------------
// The texel at index i of each lane (t: the texture's 16-bit cells, as
// 32-bit words for the gathers; last: its last index).
AVX2_OP __m256i v_texels(const uint16_t* t, __m256i i, __m256i last) {
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(i, last)) == 0)
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(t), i, 2), _mm256_set1_epi32(0xFFFF));
  // A 32-bit read at the last texel would reach past the buffer.
  alignas(32) int32_t idx[8], tt[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(idx), i);
  for (int k = 0; k < 8; k++) tt[k] = t[idx[k]];
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(tt));
}
// The texel pairs of bilinear565() in each lane: a = t00 | t10 << 16 from
// row index i0 (the texel at i0, and at i0 + dx), b likewise from i1.
AVX2_OP void v_texel_pairs(const uint16_t* t, __m256i i0, __m256i i1, __m256i dx, __m256i& a, __m256i& b) {
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(dx, _mm256_set1_epi32(1))) == -1) {
    // Both texels of a pair in one 32-bit read: they are neighbours, so
    // the right one is inside the buffer.
    a = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t), i0, 2);
    b = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t), i1, 2);
    return;
  }
  // A wrap or a clamp splits some pair: texel by texel.
  alignas(32) int32_t j0[8], j1[8], d[8], pa[8], pb[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(j0), i0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(j1), i1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(d), dx);
  for (int k = 0; k < 8; k++) {
    pa[k] = t[j0[k]] | t[j0[k] + d[k]] << 16;
    pb[k] = t[j1[k]] | t[j1[k] + d[k]] << 16;
  }
  a = _mm256_load_si256(reinterpret_cast<const __m256i*>(pa));
  b = _mm256_load_si256(reinterpret_cast<const __m256i*>(pb));
}

// ---- bilinear ------------------------------------------------------------------
// One channel of bilinear565()'s sum, sum of w * t over the four texels with
// weights (256 - fx or fx) * (256 - fy or fy) and t the channel's 5 or 6
// bits. a and b hold the texel pairs of the two rows (left texel in the low
// half); fy2 holds fy in both halves, wy2 256 - fy in both, and wx 256 - fx
// in the low half and fx in the high one. The columns are summed first, in
// 16-bit lanes (at most 63 * 256), then the two columns by wx. The sums are
// exact integers, so the order does not change them.
template <int SHIFT, int MASK>
AVX2_OP __m256i bilinear_sum(__m256i a, __m256i b, __m256i wy2, __m256i fy2, __m256i wx) {
  __m256i ta, tb;
  if constexpr (SHIFT == 11) {   // the top bits of each half: no mask needed
    ta = _mm256_srli_epi16(a, 11);
    tb = _mm256_srli_epi16(b, 11);
  } else {
    const __m256i m = _mm256_set1_epi32(MASK | (MASK << 16));
    ta = _mm256_and_si256(SHIFT ? _mm256_srli_epi16(a, SHIFT) : a, m);
    tb = _mm256_and_si256(SHIFT ? _mm256_srli_epi16(b, SHIFT) : b, m);
  }
  const __m256i cols = _mm256_add_epi16(_mm256_mullo_epi16(ta, wy2), _mm256_mullo_epi16(tb, fy2));
  return _mm256_madd_epi16(cols, wx);
}
// The three channel sums of bilinear565(): a holds t00 | t10 << 16, b
// t01 | t11 << 16, fx and fy the fractions.
struct BilinearSums {
  __m256i r, g, b;
};
AVX2_OP BilinearSums v_bilinear_sums(__m256i a, __m256i b, __m256i fx, __m256i fy) {
  const __m256i fy2 = _mm256_or_si256(fy, _mm256_slli_epi32(fy, 16));
  const __m256i wy2 = _mm256_sub_epi32(_mm256_set1_epi32(0x01000100), fy2);
  const __m256i wx = _mm256_add_epi32(_mm256_sub_epi32(_mm256_set1_epi32(256), fx), _mm256_slli_epi32(fx, 16));
  return {bilinear_sum<11, 0x1F>(a, b, wy2, fy2, wx), bilinear_sum<5, 0x3F>(a, b, wy2, fy2, wx),
          bilinear_sum<0, 0x1F>(a, b, wy2, fy2, wx)};
}
// bilinear565(): the sums rounded to 8-bit channels, (8 s + 32768) >> 16
// for red and blue, (4 s + 32768) >> 16 for green.
AVX2_OP void v_bilinear565(const BilinearSums& s, __m256i& r, __m256i& g, __m256i& b) {
  r = _mm256_srli_epi32(_mm256_add_epi32(s.r, _mm256_set1_epi32(4096)), 13);
  g = _mm256_srli_epi32(_mm256_add_epi32(s.g, _mm256_set1_epi32(8192)), 14);
  b = _mm256_srli_epi32(_mm256_add_epi32(s.b, _mm256_set1_epi32(4096)), 13);
}
// dither_pack() of bilinear565() in one rounding: red is (8 sr + 32768) >> 16
// and its dithered 5 bits (red + d5) >> 3, which is (sr + 4096 + d5 * 8192)
// >> 16; green likewise with 4 sg and d6. Neither passes its field.
struct BilinearDither {
  __m256i r, g;   // 4096 + d5 * 8192 (red and blue), 8192 + d6 * 16384 (green)
};
AVX2_OP BilinearDither v_bilinear_dither(const Dither& d) {
  return {_mm256_add_epi32(_mm256_set1_epi32(4096), _mm256_slli_epi32(d.d5, 13)),
          _mm256_add_epi32(_mm256_set1_epi32(8192), _mm256_slli_epi32(d.d6, 14))};
}
AVX2_OP __m256i v_bilinear_dither_pack(const BilinearSums& s, const BilinearDither& d) {
  const __m256i r5 = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(s.r, d.r), 5), _mm256_set1_epi32(0xF800));
  const __m256i g6 = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(s.g, d.g), 11), _mm256_set1_epi32(0x07E0));
  const __m256i b5 = _mm256_srli_epi32(_mm256_add_epi32(s.b, d.r), 16);
  return _mm256_or_si256(_mm256_or_si256(r5, g6), b5);
}

}  // namespace lanes
}  // namespace vboard
