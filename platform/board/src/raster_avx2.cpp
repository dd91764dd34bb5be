// AVX2 row kernels: eight pixels at a time, with the same integer and IEEE
// double operations as the scalar kernel in the same order, so the output is
// the same to the bit. Only these functions are built for AVX2 (by target
// attribute); they are picked at run time when the processor has it.
//
// Eight pixels whose perspective texel positions lie outside 32-bit
// coordinates, or more than a period outside a texture whose size is no
// power of two, go to the scalar kernel, with the accumulators where it would
// have them; so do rows of under four pixels.
#include <immintrin.h>

#include <algorithm>
#include <climits>

#include "raster_kernel.h"

namespace vboard {
namespace {

#define AVX2 __attribute__((target("avx2")))
#define LAMBDA_AVX2 __attribute__((target("avx2"), always_inline))

// From two vectors of four 64-bit lanes, one holding pixels 0, 2, 4, 6 and
// the other pixels 1, 3, 5, 7, the low (or high) 32 bits of each, in pixel
// order.
AVX2 inline __m256i low_dwords(__m256i even, __m256i odd) {
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}
AVX2 inline __m256i high_dwords(__m256i even, __m256i odd) {
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// Four 16.16 Z accumulators -> clamp((z + 0x8000) >> 16, 0, 0xFFFFFFFF) in
// the low halves of the 64-bit lanes.
AVX2 inline __m256i z_values(__m256i z) {
  const __m256i t = _mm256_add_epi64(z, _mm256_set1_epi64x(0x8000));
  const __m256i neg = _mm256_cmpgt_epi64(_mm256_setzero_si256(), t);
  const __m256i big = _mm256_cmpgt_epi64(t, _mm256_set1_epi64x((1LL << 48) - 1));
  return _mm256_or_si256(_mm256_andnot_si256(neg, _mm256_srli_epi64(t, 16)), big);
}

// floor(uq / q * m + off) for four pixels as 32-bit integers. Outside the
// 32-bit range (and for NaN) the conversion gives INT_MIN, which the caller
// hands to the scalar kernel; inside it the scalar kernel's clamp to
// +-1e15 changes nothing.
AVX2 inline __m128i persp4(__m256d uq, __m256d rq, __m256d m, __m256d off) {
  const __m256d x = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(uq, rq), m), off);
  return _mm256_cvtpd_epi32(_mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// How a texel index wraps along one axis: clamped to [0, m], by a
// power-of-two mask, or (other sizes) by one period either way, which covers
// indices in [-size, 2 * size - 2]; the caller checks that range.
enum { WRAP_CLAMP, WRAP_MASK, WRAP_PERIOD };

struct Axis {
  int mode;
  __m256i m, size, lo, hi;   // mask, size, and the period range as lo < i < hi
};

AVX2 inline Axis axis(int32_t mask, bool clamp) {
  Axis a;
  a.mode = clamp ? WRAP_CLAMP : ((mask + 1) & mask) == 0 ? WRAP_MASK : WRAP_PERIOD;
  a.m = _mm256_set1_epi32(mask);
  a.size = _mm256_set1_epi32(mask + 1);
  a.lo = _mm256_set1_epi32(-(mask + 1) - 1);
  a.hi = _mm256_set1_epi32(2 * (mask + 1) - 1);
  return a;
}
// Lanes of i inside the range WRAP_PERIOD covers (all lanes for the others).
AVX2 inline __m256i wrap_ok(__m256i i, const Axis& a) {
  if (a.mode != WRAP_PERIOD) return _mm256_set1_epi32(-1);
  return _mm256_and_si256(_mm256_cmpgt_epi32(i, a.lo), _mm256_cmpgt_epi32(a.hi, i));
}
// Index i, and i + 1 (without overflow), wrapped.
AVX2 inline __m256i wrap0(__m256i i, const Axis& a) {
  if (a.mode == WRAP_CLAMP) return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), a.m);
  if (a.mode == WRAP_MASK) return _mm256_and_si256(i, a.m);
  i = _mm256_sub_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(i, a.m), a.size));
  return _mm256_add_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), i), a.size));
}
AVX2 inline __m256i wrap1(__m256i i, const Axis& a) {
  const __m256i one = _mm256_set1_epi32(1);
  if (a.mode == WRAP_CLAMP)
    return _mm256_add_epi32(
        _mm256_max_epi32(_mm256_min_epi32(i, _mm256_sub_epi32(a.m, one)), _mm256_set1_epi32(-1)), one);
  return wrap0(_mm256_add_epi32(i, one), a);
}

// One channel of the bilinear sum, sum of w * t over the four texels with
// weights (256 - fx or fx) * (256 - fy or fy) and t the channel's 5 or 6
// bits. a and b hold the texel pairs of the two rows (left texel in the low
// half); fy2 holds fy in both halves, wy2 256 - fy in both, and wx 256 - fx
// in the low half and fx in the high one. The columns are summed first, in
// 16-bit lanes (at most 63 * 256), then the two columns by wx. The sums are
// exact integers, so the order does not change them.
template <int SHIFT, int MASK>
AVX2 inline __m256i bilinear_sum(__m256i a, __m256i b, __m256i wy2, __m256i fy2, __m256i wx) {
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

// A 16.16 colour accumulator at eight pixels (col + k * dcol, with k * dcol
// in kc) as 8-bit channels: clamp((v + 0x8000) >> 16, 0, 255).
AVX2 inline __m256i colour8(int32_t col, __m256i kc) {
  const __m256i v = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(col), kc), _mm256_set1_epi32(0x8000));
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 16), _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// min(255, (s * fs + d * fd + 255 * 32768) / (255 * 65536)) for colours s, d
// of 0 to 255 and factors fs, fd of 0 to 255 * 65536, exactly: the sum over
// 65536 is s * fs_hi + d * fd_hi + 127 + (s * fs_lo + d * fd_lo + 32768) / 65536,
// and x / 255 is (x + 1 + x / 256) / 256 below 65535; from 65280 (the sum
// stays below 140000) both are at least 256 and clamp alike.
AVX2 inline __m256i blend_const(__m256i s, __m256i d, __m256i fh, __m256i fsl, __m256i fdl) {
  const __m256i hi = _mm256_madd_epi16(_mm256_or_si256(s, _mm256_slli_epi32(d, 16)), fh);
  const __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, fsl), _mm256_mullo_epi32(d, fdl)),
                                      _mm256_set1_epi32(32768));
  const __m256i x = _mm256_add_epi32(_mm256_add_epi32(hi, _mm256_set1_epi32(127)), _mm256_srli_epi32(lo, 16));
  const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1)), _mm256_srli_epi32(x, 8)), 8);
  return _mm256_min_epi32(q, _mm256_set1_epi32(255));
}

// Eight 32-bit lanes (each below 65536) as eight 16-bit values.
AVX2 inline __m128i narrow(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
}
AVX2 inline __m128i narrow_mask(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08));
}

AVX2 inline void put_acc(Row& w, __m256d acc) {
  alignas(32) double a[4];
  _mm256_store_pd(a, acc);
  w.uq = a[0];
  w.vq = a[1];
  w.q = a[2];
}

template <int SRC, int COORD, bool FILTER, bool ZB, bool EXTRA>
AVX2 void row_avx2(const RCtx& ctx, Row& row, Frag& frag) {
  const RCtx c = ctx;
  Row w = row;
  const RowFn scalar = w.scalar;
  const int64_t hi = w.hi;
  int64_t i = w.lo;
  if (hi - i + 1 < 4 ||
      (SRC != 0 && (c.tpal || !c.tpx || c.tstride <= 0 || c.trows <= 0 || c.umask < 0 || c.vmask < 0 ||
                    static_cast<int64_t>(c.tstride) * c.trows > INT_MAX))) {
    scalar(ctx, row, frag);
    return;
  }
  const int j = w.j;
  uint16_t* const dst = c.dst + static_cast<size_t>(j) * c.dw;
  uint32_t* zrow = nullptr;
  int64_t zlimit = -1;
  if (ZB && j < c.zh) {
    zrow = c.zb + static_cast<size_t>(j) * c.zw;
    zlimit = c.zw;
  }
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Dither by lane: lane k takes column (i + k) & 3 of the row's line of
  // the matrix; chunks start 8 apart, so the phase is the row's.
  __m256i M = _mm256_setzero_si256();
  if (c.dither) {
    const __m256i line = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kBayer[j & 3])));
    M = _mm256_permutevar8x32_epi32(
        line, _mm256_and_si256(_mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(i & 3))), _mm256_set1_epi32(3)));
  }
  const __m256i D5 = _mm256_srli_epi32(M, 1), D6 = _mm256_srli_epi32(M, 2);
  // The same, with the rounding of a bilinear sum (see below).
  const __m256i DR = _mm256_add_epi32(_mm256_set1_epi32(4096), _mm256_slli_epi32(D5, 13));
  const __m256i DG = _mm256_add_epi32(_mm256_set1_epi32(8192), _mm256_slli_epi32(D6, 14));
  // Z relations that pass: less, equal, greater.
  static constexpr uint8_t kPass[8] = {7, 3, 2, 1, 6, 4, 5, 0};
  const unsigned pass_set = static_cast<unsigned>(c.zmode) < 8 ? kPass[c.zmode] : 0u;
  const __m256i Mlt = _mm256_set1_epi32(pass_set & 1 ? -1 : 0);
  const __m256i Meq = _mm256_set1_epi32(pass_set & 2 ? -1 : 0);
  const __m256i Mgt = _mm256_set1_epi32(pass_set & 4 ? -1 : 0);
  const __m256i sign = _mm256_set1_epi32(INT_MIN);
  const uint64_t dz = static_cast<uint64_t>(w.dz);
  // Even pixels in one register, odd ones in the other (see low_dwords).
  const __m256i KZ = _mm256_setr_epi64x(0, static_cast<int64_t>(2 * dz), static_cast<int64_t>(4 * dz),
                                        static_cast<int64_t>(6 * dz));
  const __m256i DZ1 = _mm256_set1_epi64x(static_cast<int64_t>(dz));
  // Z within [0, 2^32) over the whole row (it is linear): no clamps needed.
  bool zfast = false;
  if (ZB) {
    const __int128 t0 = static_cast<__int128>(w.z) + 0x8000, t1 = t0 + static_cast<__int128>(hi - i + 7) * w.dz;
    const __int128 lim = static_cast<__int128>(1) << 48;
    zfast = t0 >= 0 && t1 >= 0 && t0 < lim && t1 < lim;
  }
  // Colour accumulators: lane k is col + k * dcol, as k additions give.
  __m256i KC[6];
  for (int ch = 0; ch < 6; ch++) KC[ch] = _mm256_mullo_epi32(lane, _mm256_set1_epi32(w.dcol[ch]));
  // Constant blend factors (0 to 255 * 65536) split into 16-bit halves.
  const int32_t fs = static_cast<int32_t>(c.fs_n), fd = static_cast<int32_t>(c.fd_n);
  const __m256i FH = _mm256_set1_epi32((fs >> 16) | (fd >> 16) << 16);
  const __m256i FSL = _mm256_set1_epi32(fs & 0xFFFF), FDL = _mm256_set1_epi32(fd & 0xFFFF);
  // Affine texel positions (32.32).
  const uint64_t du = static_cast<uint64_t>(w.dpu), dv = static_cast<uint64_t>(w.dpv);
  const __m256i KU = _mm256_setr_epi64x(0, static_cast<int64_t>(2 * du), static_cast<int64_t>(4 * du),
                                        static_cast<int64_t>(6 * du));
  const __m256i KV = _mm256_setr_epi64x(0, static_cast<int64_t>(2 * dv), static_cast<int64_t>(4 * dv),
                                        static_cast<int64_t>(6 * dv));
  const __m256i DU1 = _mm256_set1_epi64x(static_cast<int64_t>(du));
  const __m256i DV1 = _mm256_set1_epi64x(static_cast<int64_t>(dv));
  const __m256d MU = _mm256_set1_pd(w.mu), MV = _mm256_set1_pd(w.mv);
  const __m256d SOFF = _mm256_set1_pd(static_cast<double>(c.soff));
  const __m256d TOFF = _mm256_set1_pd(static_cast<double>(c.toff));
  const Axis AU = axis(c.umask, c.uclamp), AV = axis(c.vmask, c.vclamp);
  const __m256i TS = _mm256_set1_epi32(c.tstride);
  const __m256i LAST = _mm256_set1_epi32(SRC != 0 ? c.tstride * c.trows - 1 : 0);
  const int* const tex = reinterpret_cast<const int*>(c.tpx);
  const __m256d dacc = _mm256_setr_pd(w.duq, w.dvq, w.dq, 0.0);
  __m256d acc = _mm256_setr_pd(w.uq, w.vq, w.q, 0.0);

  // The accumulators eight pixels on.
  auto advance = [&] {
    w.z = static_cast<int64_t>(static_cast<uint64_t>(w.z) + 8 * dz);
    if constexpr (SRC != 1 || EXTRA)
      for (int ch = SRC != 1 ? 0 : 3; ch < (EXTRA ? 6 : 3); ch++)
        w.col[ch] = static_cast<int32_t>(static_cast<uint32_t>(w.col[ch]) + 8u * static_cast<uint32_t>(w.dcol[ch]));
    if constexpr (COORD == COORD_AFFINE) {
      w.pu = static_cast<int64_t>(static_cast<uint64_t>(w.pu) + 8 * du);
      w.pv = static_cast<int64_t>(static_cast<uint64_t>(w.pv) + 8 * dv);
    }   // (perspective sums stay in acc; the scalar kernel is handed them when it takes over)
  };

  // A piece of up to eight pixels is made ready one piece ahead of its
  // drawing: its Z test and, when textured, its texel positions and texels.
  // Those are long chains of latency (the perspective division, the gathers);
  // made ready early, they run while the piece before is being drawn.
  struct Piece {
    int n = 0;
    bool skip = false;   // the Z test fails at every pixel: nothing is drawn
    bool ok = true;      // the texels are read (else the scalar kernel draws it)
    bool zfull = false;  // a Z cell under each of the eight lanes
    int* zp = nullptr;
    __m256i pass, zv, zs, inz;   // lanes to write, the new and stored Z
    __m256i FX, FY, A, B;        // texel weights and texel pairs (A alone when point sampled)
    __m256d acc0;                // perspective sums at the piece's first pixel
  };
  // Pixel i with the accumulators there: Z and affine positions as given,
  // the perspective sums in acc, which it leaves eight pixels on.
  auto prepare = [&](Piece& p, int64_t i, uint64_t z_at, int64_t pu_at, int64_t pv_at) LAMBDA_AVX2 {
    p.n = static_cast<int>(std::min<int64_t>(8, hi - i + 1));
    p.skip = false;
    p.ok = true;
    p.zfull = false;
    p.zp = nullptr;
    p.pass = p.zv = p.zs = p.inz = ones;
    const int n = p.n;
    if constexpr (ZB) {
      if (zrow && i < zlimit) {
        const __m256i z0 = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<int64_t>(z_at)), KZ),
                      z1 = _mm256_add_epi64(z0, DZ1);
        const __m256i half = _mm256_set1_epi64x(0x8000);
        const __m256i zv = zfast ? low_dwords(_mm256_srli_epi64(_mm256_add_epi64(z0, half), 16),
                                              _mm256_srli_epi64(_mm256_add_epi64(z1, half), 16))
                                 : low_dwords(z_values(z0), z_values(z1));
        const int nz = static_cast<int>(std::min<int64_t>(n, zlimit - i));   // lanes with a Z cell
        p.zfull = nz == 8;
        p.zp = reinterpret_cast<int*>(zrow + i);
        const __m256i inz = p.zfull ? ones : _mm256_cmpgt_epi32(_mm256_set1_epi32(nz), lane);
        const __m256i zs = p.zfull ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.zp))
                                   : _mm256_maskload_epi32(p.zp, inz);
        const __m256i nb = _mm256_xor_si256(zv, sign), sb = _mm256_xor_si256(zs, sign);
        p.pass = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(sb, nb), Mlt),
                                                 _mm256_and_si256(_mm256_cmpeq_epi32(zv, zs), Meq)),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(nb, sb), Mgt));
        p.zv = zv;
        p.zs = zs;
        p.inz = inz;
        if (nz == n && (_mm256_movemask_ps(_mm256_castsi256_ps(p.pass)) & ((1 << n) - 1)) == 0) {
          p.skip = true;
          if constexpr (COORD == COORD_PERSP)
            for (int k = 0; k < 8; k++) acc = _mm256_add_pd(acc, dacc);
          return;
        }
      }
    }
    if constexpr (SRC != 0) {
      p.acc0 = acc;
      // Texel positions.
      __m256i IU, IV, FX, FY;
      bool ok = true;
      if constexpr (COORD == COORD_AFFINE) {
        const __m256i u0 = _mm256_add_epi64(_mm256_set1_epi64x(pu_at), KU), u1 = _mm256_add_epi64(u0, DU1);
        const __m256i v0 = _mm256_add_epi64(_mm256_set1_epi64x(pv_at), KV), v1 = _mm256_add_epi64(v0, DV1);
        IU = high_dwords(u0, u1);
        IV = high_dwords(v0, v1);
        FX = _mm256_srli_epi32(low_dwords(u0, u1), 24);
        FY = _mm256_srli_epi32(low_dwords(v0, v1), 24);
      } else {
        // The sums one pixel after another, as the scalar kernel adds them:
        // u*q, v*q and q side by side in one register, then regrouped by
        // attribute.
        __m256d X[8];
        X[0] = acc;
        for (int k = 1; k < 8; k++) X[k] = _mm256_add_pd(X[k - 1], dacc);
        acc = _mm256_add_pd(X[7], dacc);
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
        const __m256i PU = _mm256_set_m128i(persp4(U[1], rq1, MU, SOFF), persp4(U[0], rq0, MU, SOFF));
        const __m256i PV = _mm256_set_m128i(persp4(V[1], rq1, MV, TOFF), persp4(V[0], rq0, MV, TOFF));
        const __m256i out = _mm256_set1_epi32(INT_MIN);
        ok = _mm256_testz_si256(_mm256_or_si256(_mm256_cmpeq_epi32(PU, out), _mm256_cmpeq_epi32(PV, out)), ones);
        IU = _mm256_srai_epi32(PU, 16);
        IV = _mm256_srai_epi32(PV, 16);
        FX = _mm256_and_si256(_mm256_srli_epi32(PU, 8), _mm256_set1_epi32(0xFF));
        FY = _mm256_and_si256(_mm256_srli_epi32(PV, 8), _mm256_set1_epi32(0xFF));
      }
      if (AU.mode == WRAP_PERIOD || AV.mode == WRAP_PERIOD)
        ok = ok && _mm256_movemask_epi8(_mm256_and_si256(wrap_ok(IU, AU), wrap_ok(IV, AV))) == -1;
      if (!ok) {
        p.ok = false;
        return;
      }
      // Texels.
      const __m256i X0 = wrap0(IU, AU), Y0 = wrap0(IV, AV);
      const __m256i I00 = _mm256_add_epi32(_mm256_mullo_epi32(Y0, TS), X0);
      if constexpr (FILTER) {
        const __m256i X1 = wrap1(IU, AU), Y1 = wrap1(IV, AV);
        const __m256i I01 = _mm256_add_epi32(_mm256_mullo_epi32(Y1, TS), X0);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(X1, _mm256_add_epi32(X0, _mm256_set1_epi32(1)))) == -1) {
          // Both texels of a row pair in one 32-bit read: they are
          // neighbours, so the right one is inside the buffer.
          p.A = _mm256_i32gather_epi32(tex, I00, 2);
          p.B = _mm256_i32gather_epi32(tex, I01, 2);
        } else {
          // A wrap or a clamp splits some pair: texel by texel.
          const __m256i dx = _mm256_sub_epi32(X1, X0);
          alignas(32) int32_t i00[8], i01[8], d[8], a[8], bb[8];
          _mm256_store_si256(reinterpret_cast<__m256i*>(i00), I00);
          _mm256_store_si256(reinterpret_cast<__m256i*>(i01), I01);
          _mm256_store_si256(reinterpret_cast<__m256i*>(d), dx);
          for (int k = 0; k < 8; k++) {
            a[k] = c.tpx[i00[k]] | c.tpx[i00[k] + d[k]] << 16;
            bb[k] = c.tpx[i01[k]] | c.tpx[i01[k] + d[k]] << 16;
          }
          p.A = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
          p.B = _mm256_load_si256(reinterpret_cast<const __m256i*>(bb));
        }
        p.FX = FX;
        p.FY = FY;
      } else {
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(I00, LAST)) == 0) {
          p.A = _mm256_and_si256(_mm256_i32gather_epi32(tex, I00, 2), _mm256_set1_epi32(0xFFFF));
        } else {
          // A 32-bit read at the last texel would reach past the buffer.
          alignas(32) int32_t idx[8], tt[8];
          _mm256_store_si256(reinterpret_cast<__m256i*>(idx), I00);
          for (int k = 0; k < 8; k++) tt[k] = c.tpx[idx[k]];
          p.A = _mm256_load_si256(reinterpret_cast<const __m256i*>(tt));
        }
      }
    }
  };

  // Draws the piece at pixel i, with w's accumulators at i.
  auto draw = [&](Piece& p, int64_t i) LAMBDA_AVX2 {
    const int n = p.n;
    if (p.skip) {
      advance();
      return;
    }
    __m256i pass = p.pass;
    if (!p.ok) {
      if constexpr (COORD == COORD_PERSP) put_acc(w, p.acc0);
      Row sub = w;
      sub.lo = i;
      sub.hi = i + n - 1;
      scalar(ctx, sub, frag);
      // The scalar kernel's sums are the same additions as acc's.
      w = sub;
      return;
    }
    __m256i r, g, b;
    __m128i px;
    // A texel source alone (no modulate, specular or blend) packs straight
    // from the texels.
    constexpr bool direct = SRC == 1 && !EXTRA;
    if constexpr (SRC == 0) {
      r = colour8(w.col[0], KC[0]);
      g = colour8(w.col[1], KC[1]);
      b = colour8(w.col[2], KC[2]);
    } else if constexpr (FILTER) {
      const __m256i fy2 = _mm256_or_si256(p.FY, _mm256_slli_epi32(p.FY, 16));
      const __m256i wy2 = _mm256_sub_epi32(_mm256_set1_epi32(0x01000100), fy2);
      const __m256i wx = _mm256_add_epi32(_mm256_sub_epi32(_mm256_set1_epi32(256), p.FX), _mm256_slli_epi32(p.FX, 16));
      const __m256i sr = bilinear_sum<11, 0x1F>(p.A, p.B, wy2, fy2, wx);
      const __m256i sg = bilinear_sum<5, 0x3F>(p.A, p.B, wy2, fy2, wx);
      const __m256i sb = bilinear_sum<0, 0x1F>(p.A, p.B, wy2, fy2, wx);
      if constexpr (direct) {
        // Red is (8 * sr + 32768) >> 16 and its dithered 5 bits
        // (red + d5) >> 3, which is (sr + 4096 + d5 * 8192) >> 16; green
        // likewise with 4 * sg and d6. Neither passes its field.
        const __m256i r5 = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(sr, DR), 5), _mm256_set1_epi32(0xF800));
        const __m256i g6 = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(sg, DG), 11), _mm256_set1_epi32(0x07E0));
        const __m256i b5 = _mm256_srli_epi32(_mm256_add_epi32(sb, DR), 16);
        px = narrow(_mm256_or_si256(_mm256_or_si256(r5, g6), b5));
      } else {
        r = _mm256_srli_epi32(_mm256_add_epi32(sr, _mm256_set1_epi32(4096)), 13);
        g = _mm256_srli_epi32(_mm256_add_epi32(sg, _mm256_set1_epi32(8192)), 14);
        b = _mm256_srli_epi32(_mm256_add_epi32(sb, _mm256_set1_epi32(4096)), 13);
      }
    } else if constexpr (direct) {
      // (8 * t + d5) >> 3 is t for d5 below 8, and (4 * t + d6) >> 2 is t:
      // the dither leaves a 5:6:5 texel as it is.
      px = narrow(p.A);
    } else {
      const __m256i T = p.A;
      r = _mm256_slli_epi32(_mm256_srli_epi32(T, 11), 3);
      g = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(T, 5), _mm256_set1_epi32(63)), 2);
      b = _mm256_slli_epi32(_mm256_and_si256(T, _mm256_set1_epi32(31)), 3);
    }
    if constexpr (!direct) {
      if constexpr (SRC == 3) {
        const __m256i one = _mm256_set1_epi32(1);
        r = _mm256_srli_epi32(_mm256_mullo_epi32(r, _mm256_add_epi32(colour8(w.col[0], KC[0]), one)), 8);
        g = _mm256_srli_epi32(_mm256_mullo_epi32(g, _mm256_add_epi32(colour8(w.col[1], KC[1]), one)), 8);
        b = _mm256_srli_epi32(_mm256_mullo_epi32(b, _mm256_add_epi32(colour8(w.col[2], KC[2]), one)), 8);
      }
      __m256i r5, g6, b5;
      if constexpr (EXTRA) {
        const __m256i c255 = _mm256_set1_epi32(255);
        if (c.specular) {
          r = _mm256_min_epi32(_mm256_add_epi32(r, colour8(w.col[3], KC[3])), c255);
          g = _mm256_min_epi32(_mm256_add_epi32(g, colour8(w.col[4], KC[4])), c255);
          b = _mm256_min_epi32(_mm256_add_epi32(b, colour8(w.col[5], KC[5])), c255);
        }
        if (c.blend) {
          // The pixel under this piece (only its own pixels at a row's end).
          __m128i under;
          if (n == 8) {
            under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
          } else {
            alignas(16) uint16_t u[8] = {};
            for (int k = 0; k < n; k++) u[k] = dst[i + k];
            under = _mm_load_si128(reinterpret_cast<const __m128i*>(u));
          }
          const __m256i d = _mm256_cvtepu16_epi32(under);
          const __m256i dr = _mm256_slli_epi32(_mm256_srli_epi32(d, 11), 3);
          const __m256i dg = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(d, 5), _mm256_set1_epi32(63)), 2);
          const __m256i db = _mm256_slli_epi32(_mm256_and_si256(d, _mm256_set1_epi32(31)), 3);
          r = blend_const(r, dr, FH, FSL, FDL);
          g = blend_const(g, dg, FH, FSL, FDL);
          b = blend_const(b, db, FH, FSL, FDL);
        }
      }
      if constexpr (EXTRA || SRC == 0) {
        // Dither and pack, with the table's clamps.
        r5 = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(r, D5), 3), _mm256_set1_epi32(31));
        g6 = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(g, D6), 2), _mm256_set1_epi32(63));
        b5 = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(b, D5), 3), _mm256_set1_epi32(31));
      } else {
        // Dither and pack. Texels (and their products with a colour) are at
        // most 248 in red and blue and 252 in green, so with the dither added
        // they never pass 255 and need no clamp.
        r5 = _mm256_srli_epi32(_mm256_add_epi32(r, D5), 3);
        g6 = _mm256_srli_epi32(_mm256_add_epi32(g, D6), 2);
        b5 = _mm256_srli_epi32(_mm256_add_epi32(b, D5), 3);
      }
      px = narrow(_mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r5, 11), _mm256_slli_epi32(g6, 5)), b5));
    }
    if (ZB && p.zp) {
      if (c.zwrite) {
        if (p.zfull)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.zp), _mm256_blendv_epi8(p.zs, p.zv, pass));
        else
          _mm256_maskstore_epi32(p.zp, _mm256_and_si256(pass, p.inz), p.zv);
      }
      pass = _mm256_or_si256(pass, _mm256_andnot_si256(p.inz, ones));
    }
    __m128i* const dp = reinterpret_cast<__m128i*>(dst + i);
    if (n == 8) {
      if (_mm256_movemask_epi8(pass) != -1) px = _mm_blendv_epi8(_mm_loadu_si128(dp), px, narrow_mask(pass));
      _mm_storeu_si128(dp, px);
    } else {
      alignas(16) uint16_t out[8];
      alignas(32) int32_t keep[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(out), px);
      _mm256_store_si256(reinterpret_cast<__m256i*>(keep), pass);
      for (int k = 0; k < n; k++)
        if (keep[k]) dst[i + k] = out[k];
    }
    advance();
  };

  if constexpr (SRC == 0) {
    // Colours alone: no long chain to hide.
    Piece p;
    for (; i <= hi; i += 8) {
      prepare(p, i, static_cast<uint64_t>(w.z), w.pu, w.pv);
      draw(p, i);
    }
  } else {
    Piece piece[2];
    int cur = 0;
    prepare(piece[0], i, static_cast<uint64_t>(w.z), w.pu, w.pv);
    for (;; i += 8, cur ^= 1) {
      // The next piece is made ready before this one is drawn; w still
      // holds this piece's accumulators.
      const bool more = hi - i >= 8;
      if (more)
        prepare(piece[cur ^ 1], i + 8, static_cast<uint64_t>(w.z) + 8 * dz,
                static_cast<int64_t>(static_cast<uint64_t>(w.pu) + 8 * du),
                static_cast<int64_t>(static_cast<uint64_t>(w.pv) + 8 * dv));
      draw(piece[cur], i);
      if (!more) break;
    }
  }
  // The accumulators are not handed back: the caller sets them afresh for
  // every row.
}

template <int SRC, int COORD, bool FILTER, bool ZB>
RowFn pick_extra(bool extra) {
  return extra ? row_avx2<SRC, COORD, FILTER, ZB, true> : row_avx2<SRC, COORD, FILTER, ZB, false>;
}
template <int SRC, int COORD, bool FILTER>
RowFn pick_z(bool zb, bool extra) {
  return zb ? pick_extra<SRC, COORD, FILTER, true>(extra) : pick_extra<SRC, COORD, FILTER, false>(extra);
}
template <int SRC, int COORD>
RowFn pick_filter(bool filter, bool zb, bool extra) {
  return filter ? pick_z<SRC, COORD, true>(zb, extra) : pick_z<SRC, COORD, false>(zb, extra);
}
template <int SRC>
RowFn pick_coord(int coord, bool filter, bool zb, bool extra) {
  return coord == COORD_AFFINE ? pick_filter<SRC, COORD_AFFINE>(filter, zb, extra)
                               : pick_filter<SRC, COORD_PERSP>(filter, zb, extra);
}

}  // namespace

RowFn pick_row_avx2(const RCtx& c, int coord, bool zb) {
  static const bool have = __builtin_cpu_supports("avx2");
  const int src = c.src_func;
  const bool colour = src == 0 && coord == COORD_SCREEN;
  const bool textured = src >= 1 && src <= 3 && (coord == COORD_AFFINE || coord == COORD_PERSP);
  if (!have || !(colour || textured) || c.alu != 12 ||
      (c.blend && (c.fs_n < 0 || c.fd_n < 0 || c.fs_n > 255 * 65536 || c.fd_n > 255 * 65536)))
    return nullptr;
  const bool extra = c.blend || c.specular;
  if (colour) return pick_z<0, COORD_SCREEN, false>(zb, extra);
  return src == 3 ? pick_coord<3>(coord, c.filter, zb, extra) : pick_coord<1>(coord, c.filter, zb, extra);
}

}  // namespace vboard
