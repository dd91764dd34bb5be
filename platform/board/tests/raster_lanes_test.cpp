// Each vector pixel operation of the AVX2 kernels against its scalar one,
// lane for lane, over a table of random inputs (and the edges of each
// operation's range): a vector kernel is then the scalar pipeline eight
// pixels at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "raster_avx2_ops.h"
#include "raster_kernel.h"
#include "raster_pixel.h"

namespace vboard {
namespace {

using namespace lanes;

constexpr int kCases = 4000;   // random inputs per operation

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself, ahead of the first call to a vector wrapper.
#define SKIP_WITHOUT_AVX2() \
  if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this processor"

// The aligned loads and stores below fault on an address that is not a multiple of 32, hence the
// alignas.
struct In8 {
  alignas(32) int32_t v[8];
};

AVX2 __m256i load(const In8& a) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(a.v)); }
AVX2 In8 store(__m256i v) {
  In8 o;
  _mm256_store_si256(reinterpret_cast<__m256i*>(o.v), v);
  return o;
}

// Eight random values in [lo, hi], with the ends of the range among them.
struct Gen {
  // The seed is fixed, so each new Gen replays the same inputs and a failing case comes back on
  // the next run.
  std::mt19937 rng{20261219};
  // Both ends are included: in(0, 8) has a span of 9 and gives 0 to 8. About one draw in 16 is
  // replaced by exactly lo or hi, which a wide range would otherwise hardly ever hit. A span of 0
  // means the full 64-bit range wrapped round, and the guard keeps the modulus from being zero.
  int64_t in(int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    const uint64_t r = (static_cast<uint64_t>(rng()) << 32 | rng()) % (span == 0 ? ~0ull : span);
    return (rng() % 16 == 0) ? (rng() & 1 ? lo : hi) : lo + static_cast<int64_t>(r);
  }
  // The bounds are 64-bit but each lane is cut to 32 bits, so lo and hi must themselves fit in an
  // int32_t.
  In8 lanes(int64_t lo, int64_t hi) {
    In8 a;
    for (int32_t& x : a.v) x = static_cast<int32_t>(in(lo, hi));
    return a;
  }
};

// The run_ wrappers keep the vector types to themselves: the tests hand over and get back plain
// arrays and numbers, and compare those with the scalar functions.
AVX2 In8 run_colour_of(int32_t col, const In8& k) { return store(v_colour_of(col, load(k))); }
AVX2 void run_unpack(const In8& p, In8& r, In8& g, In8& b) {
  __m256i vr, vg, vb;
  v_unpack565(load(p), vr, vg, vb);
  r = store(vr);
  g = store(vg);
  b = store(vb);
}
AVX2 In8 run_modulate(const In8& t, const In8& c) { return store(v_modulate(load(t), load(c))); }
AVX2 In8 run_specular(const In8& v, const In8& s) { return store(v_add_specular(load(v), load(s))); }
AVX2 In8 run_blend(const In8& s, const In8& d, int32_t fs, int32_t fd) {
  return store(v_blend_mix(load(s), load(d), v_blend_factors(fs, fd)));
}
AVX2 In8 run_ztest(int mode, const In8& n, const In8& s) { return store(v_ztest(v_zpass(mode), load(n), load(s))); }
// Four accumulators fill one vector, as each takes 64 bits. The results come back in 64-bit lanes
// too, of which the low 32 bits are kept. in_range picks the form that may only be given values
// whose result fits without a clamp.
AVX2 void run_z_of(const int64_t* z, uint32_t* out, bool in_range) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z));
  alignas(32) uint64_t o[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), in_range ? v_z_of_in_range(v) : v_z_of(v));
  for (int k = 0; k < 4; k++) out[k] = static_cast<uint32_t>(o[k]);
}
// SATURATE chooses at compile time between the form with clamps and the one without, which is
// tried only on channels small enough for it.
template <bool SATURATE>
AVX2 In8 run_dither_pack(const In8& r, const In8& g, const In8& b, bool dither, int64_t x, int y) {
  return store(v_dither_pack<SATURATE>(load(r), load(g), load(b), v_dither(v_dither_cells(dither, x, y))));
}
AVX2 In8 run_texel_pack(const In8& t) { return store(v_texel_dither_pack(load(t))); }
// Four doubles in, four 32-bit positions out, so the result is half as wide as the inputs.
AVX2 void run_persp(const double* uq, const double* rq, double m, double off, int32_t* out) {
  const __m128i v = v_persp_pos(_mm256_loadu_pd(uq), _mm256_loadu_pd(rq), _mm256_set1_pd(m), _mm256_set1_pd(off));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}
// w0 is the wrapped index, w1 the wrapped index after it, and ok is non-zero in the lanes whose
// index the vector form can handle.
AVX2 void run_wrap(const In8& i, int32_t mask, bool clamp, In8& w0, In8& w1, In8& ok) {
  const Axis a = v_axis(mask, clamp);
  w0 = store(v_wrap_index(load(i), a));
  w1 = store(v_wrap_index_next(load(i), a));
  ok = store(v_wrap_ok(load(i), a));
}
// The channels and the packed pixel come from the same sums, so the test can check the direct
// packing against the route through separate channels.
AVX2 void run_bilinear(const In8& a, const In8& b, const In8& fx, const In8& fy, bool dither, int64_t x, int y,
                       In8& r, In8& g, In8& bl, In8& packed) {
  const BilinearSums s = v_bilinear_sums(load(a), load(b), load(fx), load(fy));
  __m256i vr, vg, vb;
  v_bilinear565(s, vr, vg, vb);
  r = store(vr);
  g = store(vg);
  bl = store(vb);
  packed = store(v_bilinear_dither_pack(s, v_bilinear_dither(v_dither(v_dither_cells(dither, x, y)))));
}

// acc holds u, v and q at the first pixel in its first three places and dacc their steps per
// pixel; the fourth place only fills the vector.
AVX2 void run_persp_positions(const double* acc, const double* dacc, double mu, double mv, int32_t so, int32_t to,
                              In8& pu, In8& pv) {
  __m256i a, b;
  v_persp_positions(_mm256_loadu_pd(acc), _mm256_loadu_pd(dacc), _mm256_set1_pd(mu), _mm256_set1_pd(mv),
                    _mm256_set1_pd(so), _mm256_set1_pd(to), a, b);
  pu = store(a);
  pv = store(b);
}
// The last valid index goes along with the lanes, so t must hold at least one texel.
AVX2 In8 run_texels(const std::vector<uint16_t>& t, const In8& i) {
  return store(v_texels(t.data(), load(i), _mm256_set1_epi32(static_cast<int>(t.size()) - 1)));
}
// No size is passed here: the caller must keep each index, and that index plus its dx, inside t.
AVX2 void run_texel_pairs(const std::vector<uint16_t>& t, const In8& i0, const In8& i1, const In8& dx, In8& a, In8& b) {
  __m256i va, vb;
  v_texel_pairs(t.data(), load(i0), load(i1), load(dx), va, vb);
  a = store(va);
  b = store(vb);
}

TEST(RasterLanes, ColoursZAndTheZTestAsTheScalarOperations) {
  SKIP_WITHOUT_AVX2();
  Gen gen;
  for (int n = 0; n < kCases; n++) {
    // colour_of: accumulators about the channel range, lane steps either way.
    const int32_t col = static_cast<int32_t>(gen.in(-40 << 16, 300 << 16));
    // With col from -40 to 300 and steps from -40 to 40, in 16.16, the sums run from -80 to 340,
    // past both ends of a 0 to 255 channel.
    const In8 k = gen.lanes(-40 << 16, 40 << 16);
    const In8 got = run_colour_of(col, k);
    for (int l = 0; l < 8; l++) ASSERT_EQ(got.v[l], colour_of(col + k.v[l])) << col << " + " << k.v[l];

    // ztest: every mode (and one past them), near and equal values.
    const int mode = static_cast<int>(gen.in(0, 8));
    In8 zn = gen.lanes(INT32_MIN, INT32_MAX), zs = zn;
    // The stored depth is the new one less 1, the same, or plus 1, added as unsigned so that the
    // ends wrap instead of overflowing. The full int32_t range also covers depths from 0x80000000
    // up, where a signed compare would give the wrong order.
    for (int l = 0; l < 8; l++)
      zs.v[l] = static_cast<int32_t>(static_cast<uint32_t>(zn.v[l]) + static_cast<uint32_t>(gen.in(-1, 1)));
    const In8 pass = run_ztest(mode, zn, zs);
    // The vector result is a mask, so it is only asked whether it is non-zero.
    for (int l = 0; l < 8; l++)
      ASSERT_EQ(pass.v[l] != 0, ztest(mode, static_cast<uint32_t>(zn.v[l]), static_cast<uint32_t>(zs.v[l])))
          << "mode " << mode;

    // z_of: 16.16 accumulators across and beyond the 32-bit Z range.
    int64_t z[4];
    uint32_t zo[4];
    for (int64_t& v : z) v = gen.in(-(1LL << 40), (1LL << 49));
    run_z_of(z, zo, false);
    for (int l = 0; l < 4; l++) ASSERT_EQ(zo[l], z_of(z[l])) << z[l];
    // These are the accumulators that need no clamp: with the rounding half 0x8000 added they span
    // 0 to 2^48 - 1, and shifted down by 16 they give 0 to 0xFFFFFFFF.
    for (int64_t& v : z) v = gen.in(-0x8000, (1LL << 48) - 0x8001);
    run_z_of(z, zo, true);
    for (int l = 0; l < 4; l++) ASSERT_EQ(zo[l], z_of(z[l])) << z[l];
  }
}

TEST(RasterLanes, UnpackModulateSpecularAndBlendAsTheScalarOperations) {
  SKIP_WITHOUT_AVX2();
  Gen gen;
  for (int n = 0; n < kCases; n++) {
    const In8 p = gen.lanes(0, 0xFFFF);
    In8 r, g, b;
    run_unpack(p, r, g, b);
    for (int l = 0; l < 8; l++) {
      int sr, sg, sb;
      unpack565(static_cast<uint16_t>(p.v[l]), sr, sg, sb);
      ASSERT_EQ(r.v[l], sr);
      ASSERT_EQ(g.v[l], sg);
      ASSERT_EQ(b.v[l], sb);
    }
    // One pair of operands serves modulate, specular and blend alike, first as colour and factor,
    // then as source and destination.
    const In8 s = gen.lanes(0, 255), d = gen.lanes(0, 255);
    const In8 mod = run_modulate(s, d), specular = run_specular(s, d);
    for (int l = 0; l < 8; l++) {
      ASSERT_EQ(mod.v[l], modulate(s.v[l], d.v[l]));
      ASSERT_EQ(specular.v[l], add_specular(s.v[l], d.v[l]));
    }
    // blend_mix with constant factors over their whole range 0 to kD.
    const int32_t fs = static_cast<int32_t>(gen.in(0, kD)), fd = static_cast<int32_t>(gen.in(0, kD));
    // The two factors are drawn apart, so their sum can be anything up to 2 * kD and the mix is
    // also compared where it exceeds a full weight.
    const In8 bl = run_blend(s, d, fs, fd);
    for (int l = 0; l < 8; l++)
      ASSERT_EQ(bl.v[l], blend_mix(s.v[l], d.v[l], fs, fd)) << s.v[l] << " " << d.v[l] << " " << fs << " " << fd;
  }
}

TEST(RasterLanes, DitherAndPackingAsTheScalarOperations) {
  SKIP_WITHOUT_AVX2();
  Gen gen;
  for (int n = 0; n < kCases; n++) {
    const bool dither = gen.in(0, 3) != 0;
    const int64_t x = gen.in(-5, 1000);
    const int y = static_cast<int>(gen.in(0, 1000));
    // Lane l is the pixel at x + l, so its cell is looked up at that column. x starts as low as
    // -5, which puts columns left of zero under test as well.
    auto cell = [&](int l) { return dither_cell(dither, static_cast<int>(x + l), y); };
    // Any channels: with the clamps.
    const In8 r = gen.lanes(0, 255), g = gen.lanes(0, 255), b = gen.lanes(0, 255);
    const In8 sat = run_dither_pack<true>(r, g, b, dither, x, y);
    for (int l = 0; l < 8; l++) ASSERT_EQ(sat.v[l], dither_pack(r.v[l], g.v[l], b.v[l], cell(l))) << "lane " << l;
    // Texel channels (at most 248, 252, 248): without them.
    const In8 tr = gen.lanes(0, 248), tg = gen.lanes(0, 252), tb = gen.lanes(0, 248);
    const In8 bare = run_dither_pack<false>(tr, tg, tb, dither, x, y);
    for (int l = 0; l < 8; l++) ASSERT_EQ(bare.v[l], dither_pack(tr.v[l], tg.v[l], tb.v[l], cell(l)));
    // A 5:6:5 texel packs back to itself.
    const In8 t = gen.lanes(0, 0xFFFF);
    // This form takes neither a dither flag nor a position, so its single result has to equal
    // dither_pack under whatever cell the round drew.
    const In8 tp = run_texel_pack(t);
    for (int l = 0; l < 8; l++) {
      int cr, cg, cb;
      unpack565(static_cast<uint16_t>(t.v[l]), cr, cg, cb);
      ASSERT_EQ(tp.v[l], dither_pack(cr, cg, cb, cell(l)));
    }
  }
}

TEST(RasterLanes, TexelPositionsWrapsAndBilinearAsTheScalarOperations) {
  SKIP_WITHOUT_AVX2();
  Gen gen;
  for (int n = 0; n < kCases; n++) {
    // persp_pos inside the 32-bit range (outside it the kernel hands the
    // pixels to the scalar one).
    double uq[4], rq[4];
    int32_t pos[4];
    for (int l = 0; l < 4; l++) {
      uq[l] = static_cast<double>(gen.in(-(1LL << 40), 1LL << 40)) / 1024.0;
      // The divisor runs from 1/4096 to 4096. Together with uq up to 2^30 either way, this puts
      // products both inside and far outside 32 bits, so both branches below are reached.
      rq[l] = 1.0 / (static_cast<double>(gen.in(1, 1 << 24)) / 4096.0);
    }
    const double m = static_cast<double>(gen.in(1, 1 << 18)) / 65536.0, off = static_cast<double>(gen.in(-65536, 65536));
    run_persp(uq, rq, m, off, pos);
    for (int l = 0; l < 4; l++) {
      const int64_t want = persp_pos(uq[l], rq[l], m, static_cast<int32_t>(off));
      // INT32_MIN is what the vector form returns for a position out of range. A true position of
      // INT32_MIN looks the same, so it is left to the second branch, where the two agree anyway.
      if (want >= INT32_MIN + 1 && want <= INT32_MAX) ASSERT_EQ(pos[l], want) << uq[l] << " " << rq[l];
      else ASSERT_EQ(pos[l], INT32_MIN);
    }

    // wrap_index for i and i + 1: clamped, power-of-two and other sizes,
    // over the range each vector form covers.
    const bool clamp = gen.in(0, 2) == 0;
    // About half the sizes are powers of two, from 1 to 1024; the rest are any size from 1 to
    // 1001.
    const int32_t mask = gen.in(0, 1) ? (1 << gen.in(0, 10)) - 1 : static_cast<int32_t>(gen.in(0, 1000));
    const int32_t size = mask + 1;
    // Both i and i + 1 stay within one size of the texture on either side. For size 5, i runs from
    // -5 to 8 and its neighbour up to 9, so adding or taking away 5 once brings each into 0 to 4.
    const In8 idx = gen.lanes(-size, 2 * size - 2);
    In8 w0, w1, ok;
    run_wrap(idx, mask, clamp, w0, w1, ok);
    for (int l = 0; l < 8; l++) {
      ASSERT_NE(ok.v[l], 0) << idx.v[l] << " of " << size;
      ASSERT_EQ(w0.v[l], wrap_index(idx.v[l], mask, clamp)) << idx.v[l] << " mask " << mask << " clamp " << clamp;
      ASSERT_EQ(w1.v[l], wrap_index(idx.v[l] + 1, mask, clamp)) << idx.v[l] << " mask " << mask;
    }

    // Eight pixels' perspective positions, stepped one after another.
    {
      const double acc[4] = {static_cast<double>(gen.in(-(1 << 20), 1 << 20)), static_cast<double>(gen.in(-(1 << 20), 1 << 20)),
                             static_cast<double>(gen.in(1, 1 << 12)) / 64.0, 0};
      const double dacc[4] = {static_cast<double>(gen.in(-4096, 4096)) / 8.0, static_cast<double>(gen.in(-4096, 4096)) / 8.0,
                              static_cast<double>(gen.in(-64, 64)) / 4096.0, 0};
      const double mu = static_cast<double>(gen.in(1, 1 << 17)) / 65536.0, mv = static_cast<double>(gen.in(1, 1 << 17)) / 65536.0;
      const int32_t so = static_cast<int32_t>(gen.in(-65536, 65536)), to = static_cast<int32_t>(gen.in(-65536, 65536));
      In8 pu, pv;
      run_persp_positions(acc, dacc, mu, mv, so, to, pu, pv);
      double uq = acc[0], vq = acc[1], q = acc[2];
      for (int l = 0; l < 8; l++) {
        const double rq = 1.0 / q;
        const int64_t wu = persp_pos(uq, rq, mu, so), wv = persp_pos(vq, rq, mv, to);
        // q can step down to zero or below: from 1/64 with a step of -1/64 it is 0 in lane 1. Such
        // lanes, and those whose position leaves 32 bits, are not compared.
        if (q > 0 && wu > INT32_MIN && wu <= INT32_MAX && wv > INT32_MIN && wv <= INT32_MAX) {
          ASSERT_EQ(pu.v[l], wu) << "lane " << l;
          ASSERT_EQ(pv.v[l], wv) << "lane " << l;
        }
        uq += dacc[0];
        vq += dacc[1];
        q += dacc[2];
      }
    }

    // Texel fetch: single texels (the last among them) and pairs, whole
    // or split by a wrap.
    {
      // At least two texels, so that last - 1 is a valid start for a pair.
      std::vector<uint16_t> tex(static_cast<size_t>(gen.in(2, 300)));
      for (uint16_t& v : tex) v = static_cast<uint16_t>(gen.in(0, 0xFFFF));
      const int last = static_cast<int>(tex.size()) - 1;
      const In8 i = gen.lanes(0, last);
      const In8 got = run_texels(tex, i);
      for (int l = 0; l < 8; l++) ASSERT_EQ(got.v[l], tex[static_cast<size_t>(i.v[l])]);
      In8 i0, i1, dx;
      const bool split = gen.in(0, 1);
      for (int l = 0; l < 8; l++) {
        // A dx of 1 is an ordinary pair of neighbours. A wrap makes the second texel lie at or
        // before the first, so in split rounds about a quarter of the lanes get a step from 0 down
        // to -(last / 2).
        dx.v[l] = split && gen.in(0, 3) == 0 ? -static_cast<int32_t>(gen.in(0, last / 2)) : 1;
        // The lower bound keeps i + dx from going below 0 and the upper keeps i + 1 within the
        // texture. With 10 texels and dx = -4, i is drawn from 4 to 8 and its partner is 0 to 4.
        i0.v[l] = static_cast<int32_t>(gen.in(std::max(0, -dx.v[l]), last - 1));
        i1.v[l] = static_cast<int32_t>(gen.in(std::max(0, -dx.v[l]), last - 1));
      }
      In8 a, b;
      run_texel_pairs(tex, i0, i1, dx, a, b);
      for (int l = 0; l < 8; l++) {
        const auto at = [&](int k) { return static_cast<uint32_t>(tex[static_cast<size_t>(k)]); };
        // Each lane carries two texels: the one at the index in the low 16 bits and its partner in
        // the high 16.
        ASSERT_EQ(static_cast<uint32_t>(a.v[l]), at(i0.v[l]) | at(i0.v[l] + dx.v[l]) << 16) << "lane " << l;
        ASSERT_EQ(static_cast<uint32_t>(b.v[l]), at(i1.v[l]) | at(i1.v[l] + dx.v[l]) << 16) << "lane " << l;
      }
    }

    // bilinear565 of four random texels and fractions, and its dithered
    // packing in one rounding.
    In8 a, b, fx, fy;
    uint16_t t[8][4];
    for (int l = 0; l < 8; l++) {
      for (uint16_t& v : t[l]) v = static_cast<uint16_t>(gen.in(0, 0xFFFF));
      // The same layout as the pair fetch gives: a holds texels 0 and 1 and b holds 2 and 3, the
      // lower-numbered one in the low half.
      a.v[l] = static_cast<int32_t>(t[l][0] | t[l][1] << 16);
      b.v[l] = static_cast<int32_t>(t[l][2] | t[l][3] << 16);
      fx.v[l] = static_cast<int32_t>(gen.in(0, 255));
      fy.v[l] = static_cast<int32_t>(gen.in(0, 255));
    }
    const bool dither = gen.in(0, 3) != 0;
    const int64_t x = gen.in(0, 1000);
    const int y = static_cast<int>(gen.in(0, 1000));
    In8 r, g, bl, packed;
    run_bilinear(a, b, fx, fy, dither, x, y, r, g, bl, packed);
    for (int l = 0; l < 8; l++) {
      int sr, sg, sb;
      bilinear565(t[l][0], t[l][1], t[l][2], t[l][3], static_cast<uint64_t>(fx.v[l]), static_cast<uint64_t>(fy.v[l]), sr,
                  sg, sb);
      ASSERT_EQ(r.v[l], sr);
      ASSERT_EQ(g.v[l], sg);
      ASSERT_EQ(bl.v[l], sb);
      // The scalar side takes two steps, filtering to channels and then dithering those, and the
      // packing straight from the sums must come to the same pixel.
      ASSERT_EQ(packed.v[l], dither_pack(sr, sg, sb, dither_cell(dither, static_cast<int>(x + l), y)));
    }
  }
}

// Whole runs of Z cells tested against their bounds four at a time, as one
// at a time: rows level and sloped either way, over bounds taken from a few
// values near the row's own Z (so that new and stored depths are often
// equal, or meet at one end of a run), under every Z mode.
TEST(RasterLanes, RunsOfZAgainstTheirBoundsAsTheScalarTest) {
  SKIP_WITHOUT_AVX2();
  std::mt19937 rng(7);
  // Unlike Gen, R(n) leaves out its upper end: R(5) is 0 to 4.
  auto R = [&](int n) { return static_cast<int64_t>(rng() % static_cast<unsigned>(n)); };
  int hidden = 0, shown = 0;
  for (int c = 0; c < kCases; c++) {
    // The run count is a multiple of four, from 4 to 40, to suit the vector width. k is the index
    // of the row's first run in bounds, so the reads start at varying offsets.
    const int64_t n = 4 * (1 + R(10)), k = R(5);
    // A quarter of the rows are level. The others slope up or down by less than 1 or less than 256
    // depth units a pixel, in 16.16.
    const int64_t dz = R(4) == 0 ? 0 : (R(2) ? 1 : -1) * (R(2) ? R(1 << 16) : R(1 << 24));
    int64_t z = (int64_t{0x40000000} + R(1 << 20)) << 16;
    // A run is 8 pixels, so a falling row loses 8 * n * -dz in all. With n = 4 and dz = -100 that
    // is 3200, and the 4000 added here covers it with a run to spare.
    if (dz < 0) z += (8 * n + 8) * -dz;   // (kept above 0 along the runs)
    std::vector<uint32_t> bounds(2 * (k + n));
    for (size_t i = 0; i < bounds.size(); i += 2) {
      // Near the row's depth under this run: below, at, or above it.
      const int64_t at = (z + 8 * (static_cast<int64_t>(i / 2) - k) * dz + 0x8000) >> 16;
      // The whole depth units gained or lost from the first pixel of a run to its last, seven
      // steps on.
      const int64_t run = (7 * dz) >> 16;
      // Picks a depth up to two units, or two whole run heights, either side of the start, then
      // moves it by at most 1. For dz = 3 << 16 the run height is 21, giving values about -42,
      // -21, 0, 21 and 42 from it. A level row has height 0, so 1 stands in.
      auto near = [&] { return static_cast<uint32_t>(at + (R(5) - 2) * (R(3) ? 1 : std::max<int64_t>(1, std::llabs(run))) + R(3) - 1); };
      uint32_t a = near(), b = near();
      if (R(8) == 0) a = b = static_cast<uint32_t>(at);
      // Each run's pair is stored with the smaller bound first.
      bounds[i] = std::min(a, b);
      bounds[i + 1] = std::max(a, b);
    }
    // All eight pass values are tried on the same bounds, so each case adds eight answers to the
    // two counts.
    for (unsigned pass = 0; pass < 8; pass++) {
      const bool want = z_runs_fail(bounds.data(), k, n, z, dz, pass);
      ASSERT_EQ(z_runs_fail_avx2(bounds.data(), k, n, z, dz, pass), want)
          << "case " << c << ", pass " << pass << ", dz " << dz << ", runs " << n;
      (want ? hidden : shown)++;
    }
  }
  // Both answers came up often.
  EXPECT_GT(hidden, kCases / 4);
  // Of the 32000 answers, more than 1000 must fall on each side; otherwise a kernel that gave one
  // fixed answer could nearly pass unnoticed.
  EXPECT_GT(shown, kCases / 4);
}

}  // namespace
}  // namespace vboard
