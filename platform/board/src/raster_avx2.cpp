// AVX2 row kernels: eight pixels at a time, with the same integer and IEEE
// double operations as the scalar kernel in the same order, so the output is
// the same to the bit. Only these functions are built for AVX2 (by target
// attribute); they are picked at run time when the processor has it.
//
// Eight pixels whose perspective texel positions lie outside 32-bit
// coordinates, or more than a period outside a texture whose size is no
// power of two, go to the scalar kernel, with the accumulators where it would
// have them; so do rows of under four pixels.
#include <algorithm>
#include <climits>

#include "raster_avx2_ops.h"
#include "raster_kernel.h"
#include "raster_stats.h"

namespace vboard {
namespace {

using namespace lanes;

#define LAMBDA_AVX2 __attribute__((target("avx2"), always_inline))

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
  // The dither cells by lane: pieces start 8 apart, so the phase is the row's.
  const Dither D = v_dither(v_dither_cells(c.dither, i, j));
  const BilinearDither DB = v_bilinear_dither(D);
  const ZPass ZP = v_zpass(c.zmode);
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
  // Constant blend factors (0 to 255 * 65536).
  const BlendFactors BF = v_blend_factors(static_cast<int32_t>(c.fs_n), static_cast<int32_t>(c.fd_n));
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
  const Axis AU = v_axis(c.umask, c.uclamp), AV = v_axis(c.vmask, c.vclamp);
  const __m256i TS = _mm256_set1_epi32(c.tstride);
  const __m256i LAST = _mm256_set1_epi32(SRC != 0 ? c.tstride * c.trows - 1 : 0);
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
        const __m256i zv = zfast ? low_dwords(v_z_of_in_range(z0), v_z_of_in_range(z1))
                                 : low_dwords(v_z_of(z0), v_z_of(z1));
        const int nz = static_cast<int>(std::min<int64_t>(n, zlimit - i));   // lanes with a Z cell
        p.zfull = nz == 8;
        p.zp = reinterpret_cast<int*>(zrow + i);
        const __m256i inz = p.zfull ? ones : _mm256_cmpgt_epi32(_mm256_set1_epi32(nz), lane);
        const __m256i zs = p.zfull ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.zp))
                                   : _mm256_maskload_epi32(p.zp, inz);
        p.pass = v_ztest(ZP, zv, zs);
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
        __m256i PU, PV;
        acc = v_persp_positions(acc, dacc, MU, MV, SOFF, TOFF, PU, PV);
        const __m256i out = _mm256_set1_epi32(INT_MIN);
        ok = _mm256_testz_si256(_mm256_or_si256(_mm256_cmpeq_epi32(PU, out), _mm256_cmpeq_epi32(PV, out)), ones);
        v_split_pos(PU, IU, FX);
        v_split_pos(PV, IV, FY);
      }
      if (AU.mode == WRAP_PERIOD || AV.mode == WRAP_PERIOD)
        ok = ok && _mm256_movemask_epi8(_mm256_and_si256(v_wrap_ok(IU, AU), v_wrap_ok(IV, AV))) == -1;
      if (!ok) {
        p.ok = false;
        return;
      }
      // Texels.
      const __m256i X0 = v_wrap_index(IU, AU), Y0 = v_wrap_index(IV, AV);
      const __m256i I00 = _mm256_add_epi32(_mm256_mullo_epi32(Y0, TS), X0);
      if constexpr (FILTER) {
        const __m256i X1 = v_wrap_index_next(IU, AU), Y1 = v_wrap_index_next(IV, AV);
        const __m256i I01 = _mm256_add_epi32(_mm256_mullo_epi32(Y1, TS), X0);
        v_texel_pairs(c.tpx, I00, I01, _mm256_sub_epi32(X1, X0), p.A, p.B);
        p.FX = FX;
        p.FY = FY;
      } else {
        p.A = v_texels(c.tpx, I00, LAST);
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
    // The pipeline of raster_pixel.h's shade(), eight pixels at a time:
    // source (colour, texel, or texel modulated by the colour), specular,
    // blend, dither and pack. A texel source alone (no modulate, specular
    // or blend) packs straight from the texels.
    constexpr bool direct = SRC == 1 && !EXTRA;
    __m256i r, g, b, packed;
    if constexpr (SRC == 0) {
      r = v_colour_of(w.col[0], KC[0]);
      g = v_colour_of(w.col[1], KC[1]);
      b = v_colour_of(w.col[2], KC[2]);
    } else if constexpr (FILTER) {
      const BilinearSums sums = v_bilinear_sums(p.A, p.B, p.FX, p.FY);
      if constexpr (direct)
        packed = v_bilinear_dither_pack(sums, DB);
      else
        v_bilinear565(sums, r, g, b);
    } else if constexpr (direct) {
      packed = v_texel_dither_pack(p.A);
    } else {
      v_unpack565(p.A, r, g, b);
    }
    if constexpr (!direct) {
      if constexpr (SRC == 3) {
        r = v_modulate(r, v_colour_of(w.col[0], KC[0]));
        g = v_modulate(g, v_colour_of(w.col[1], KC[1]));
        b = v_modulate(b, v_colour_of(w.col[2], KC[2]));
      }
      if constexpr (EXTRA) {
        if (c.specular) {
          r = v_add_specular(r, v_colour_of(w.col[3], KC[3]));
          g = v_add_specular(g, v_colour_of(w.col[4], KC[4]));
          b = v_add_specular(b, v_colour_of(w.col[5], KC[5]));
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
          __m256i dr, dg, db;
          v_unpack565(_mm256_cvtepu16_epi32(under), dr, dg, db);
          r = v_blend_mix(r, dr, BF);
          g = v_blend_mix(g, dg, BF);
          b = v_blend_mix(b, db, BF);
        }
      }
      // Texels, and their products with a colour, cannot pass 255 with the
      // dither added: they pack without the clamps.
      packed = v_dither_pack<EXTRA || SRC == 0>(r, g, b, D);
    }
    __m128i px = narrow(packed);
    if (ZB && p.zp) {
      if (c.zwrite) {
        if (p.zfull)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.zp), _mm256_blendv_epi8(p.zs, p.zv, pass));
        else
          _mm256_maskstore_epi32(p.zp, _mm256_and_si256(pass, p.inz), p.zv);
      }
      pass = _mm256_or_si256(pass, _mm256_andnot_si256(p.inz, ones));
    }
    if constexpr (ZB) BOARD_STAT(ST_ZPASS, __builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(pass)) & ((1 << n) - 1)));
    v_store_pixels(dst + i, n, px, pass);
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

bool have_avx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

AVX2 bool z_runs_fail_avx2(const uint32_t* bounds, int64_t k, int64_t n, int64_t z, int64_t dz, unsigned pass) {
  // Four runs at a time: the Z of each run's first and last cell (64-bit
  // lanes, rounded as z_of() rounds: no clamp is needed in this range),
  // their least and greatest against the run's low and high bound.
  const uint64_t d = static_cast<uint64_t>(dz);
  __m256i first = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<int64_t>(static_cast<uint64_t>(z) + 0x8000)),
                                   _mm256_setr_epi64x(0, static_cast<int64_t>(8 * d), static_cast<int64_t>(16 * d),
                                                      static_cast<int64_t>(24 * d)));
  const __m256i last = _mm256_set1_epi64x(static_cast<int64_t>(7 * d)), four = _mm256_set1_epi64x(static_cast<int64_t>(32 * d));
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m128i bias = _mm_set1_epi32(INT_MIN), all = _mm_set1_epi32(-1), none = _mm_setzero_si128();
  const __m128i less = (pass & 1) ? all : none, equal = (pass & 2) ? all : none, greater = (pass & 4) ? all : none;
  for (int64_t i = 0; i < n; i += 4) {
    const __m128i a = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_srli_epi64(first, 16), evens));
    const __m128i b = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_srli_epi64(_mm256_add_epi64(first, last), 16), evens));
    // (biased: the signed compares order them as unsigned)
    const __m128i nmin = _mm_xor_si128(_mm_min_epu32(a, b), bias), nmax = _mm_xor_si128(_mm_max_epu32(a, b), bias);
    const __m256i bounds4 = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bounds + 2 * (k + i))), evens);
    const __m128i lo = _mm_xor_si128(_mm256_castsi256_si128(bounds4), bias);
    const __m128i hi = _mm_xor_si128(_mm256_extracti128_si256(bounds4, 1), bias);
    const __m128i below = _mm_cmpgt_epi32(hi, nmin);                                                // some new value below some stored one
    const __m128i meet = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(nmin, hi), _mm_cmpgt_epi32(lo, nmax)), all);   // some equal
    const __m128i above = _mm_cmpgt_epi32(nmax, lo);                                                // some above
    const __m128i pass_any = _mm_or_si128(_mm_and_si128(below, less),
                                          _mm_or_si128(_mm_and_si128(meet, equal), _mm_and_si128(above, greater)));
    if (!_mm_testz_si128(pass_any, pass_any)) return false;
    first = _mm256_add_epi64(first, four);
  }
  return true;
}

RowFn pick_row_avx2(const RCtx& c, int coord, bool zb) {
  const bool have = have_avx2();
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
