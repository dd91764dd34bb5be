// Fill rates of the board's rasterizer: full-screen 640x480 layers and
// wheels of AA lines and edges, reported as pixels per second
// (items_per_second), each with one thread and with all (see bench_common.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <plat/board.h>
#include <redline.h>
#include <verite.h>

#include "bench_common.h"

namespace {

int g_window = 0;

uint32_t fx(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0)); }

struct Scene {
  V_Handle board = nullptr;
  V_CmdBuffer cur = nullptr;
  VL_Surface display = nullptr, tex = nullptr;

  explicit Scene(int threads = 1, bool simd = true) {
    plat::board::reset_for_tests();
    plat::board::Settings s;
    s.headless = true;
    s.pacing = false;
    s.threads = threads;
    s.simd = simd;
    plat::board::set_settings(s);
    VL_OpenVerite(&g_window, &board);
    cur = V_CreateCmdBuffer(board, 0, 65536);
    VL_CreateSurface(board, &display, 3, 3, 4, 640, 480);
    VL_CreateSurface(board, &tex, 0, 1, 4, 256, 256);
    std::vector<uint16_t> px(256 * 256);
    for (int i = 0; i < 256 * 256; i++) px[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
    plat::board::write_buffer(tex, 0, px);
    VL_InstallDstBuffer(&cur, display);
    VL_InstallZBuffer(&cur, display);
    VL_InstallTextureMap(&cur, tex);
    V_IssueCmdBuffer(board, cur);
  }
  ~Scene() { plat::board::reset_for_tests(); }
  void run() { V_IssueCmdBuffer(board, cur); }
};

// A full-screen quad of type 20 records (colour, second colour, x, y, z, s, t, q).
void quad20(Scene& sc, bool gouraud, bool persp, uint32_t z) {
  const double xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 480, 480};
  const uint32_t cols[4] = {0x00FF8040, 0x0040FF80, 0x008040FF, 0x00FFFFFF};
  const double qs[4] = {1.0, 0.5, 0.25, 0.8};
  uint32_t r[4][8];
  for (int i = 0; i < 4; i++) {
    r[i][0] = gouraud ? cols[i] : 0x00C0A080;
    r[i][1] = 0;
    r[i][2] = fx(xs[i]);
    r[i][3] = fx(ys[i]);
    r[i][4] = z + static_cast<uint32_t>(i) * 1000;
    r[i][5] = fx(xs[i] / 256.0 * 0.9);
    r[i][6] = fx(ys[i] / 256.0 * 0.9);
    r[i][7] = static_cast<uint32_t>((persp ? qs[i] : 1.0) * 16000000);
  }
  VL_Triangle(&sc.cur, 20, r[0], r[1], r[2]);
  VL_Triangle(&sc.cur, 20, r[0], r[2], r[3]);
}

void fill_layer(benchmark::State& state, int src_func, bool gouraud, bool filter, bool persp, bool z,
                bool blend, int threads = 1, bool simd = true) {
  Scene sc(threads, simd);
  VL_SetSrcFunc(&sc.cur, src_func);
  VL_SetSrcFilter(&sc.cur, filter ? 1 : 0);
  VL_SetSOffset(&sc.cur, filter ? -32768 : 0);
  VL_SetTOffset(&sc.cur, filter ? -32768 : 0);
  VL_SetZBufMode(&sc.cur, z ? 1 : 0);
  VL_SetZBufWrMode(&sc.cur, z ? 1 : 0);
  VL_SetBlendEnable(&sc.cur, blend ? 1 : 0);
  VL_SetBlendSrcFunc(&sc.cur, 2);
  VL_SetBlendDstFunc(&sc.cur, 3);
  VL_SetA(&sc.cur, 0x800000);
  sc.run();
  uint32_t depth = 0x10000000;
  for (auto _ : state) {
    VL_FillBuffer(&sc.cur, sc.display, 2, 0, 0, 640, 480, 0xFFFF);
    quad20(sc, gouraud, persp, depth);
    sc.run();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

int threads_of(const benchmark::State& s) { return static_cast<int>(s.range(0)); }

void BM_Flat(benchmark::State& s) { fill_layer(s, 0, false, false, false, false, false, threads_of(s)); }
void BM_Gouraud(benchmark::State& s) { fill_layer(s, 0, true, false, false, false, false, threads_of(s)); }
void BM_TexturePointAffine(benchmark::State& s) { fill_layer(s, 1, false, false, false, false, false, threads_of(s)); }
void BM_TextureBilinearPerspectiveZ(benchmark::State& s) {
  fill_layer(s, 1, false, true, true, true, false, threads_of(s));
}
void BM_TextureBilinearPerspectiveZBlend(benchmark::State& s) {
  fill_layer(s, 1, false, true, true, true, true, threads_of(s));
}
void BM_ModulateBilinearPerspectiveZ(benchmark::State& s) {
  fill_layer(s, 3, true, true, true, true, false, threads_of(s));
}

// The scalar row kernel (the vector kernels turned off).
void BM_Scalar_Gouraud(benchmark::State& s) { fill_layer(s, 0, true, false, false, false, false, threads_of(s), false); }
void BM_Scalar_TextureBilinearPerspectiveZBlend(benchmark::State& s) {
  fill_layer(s, 1, false, true, true, true, true, threads_of(s), false);
}

void BM_AALines(benchmark::State& state) {
  Scene sc(threads_of(state));
  std::vector<uint32_t> recs;
  const long pixels = benchkit::spokes(40, 230, [&](double x0, double y0, double x1, double y1) {
    recs.insert(recs.end(), {0x00FFC080, fx(x0), fx(y0), 0x004080FF, fx(x1), fx(y1)});
  });
  for (auto _ : state) {
    for (size_t i = 0; i < recs.size(); i += 6) VL_AALine(&sc.cur, 28, &recs[i], &recs[i + 3]);
    sc.run();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

// AA edges that sample the picture they draw into (bilinear, clamped), Z
// tested against a picture that hides them except over its left three
// eighths, where about a quarter of their pixels lie. Items: the pixels the
// edges cover, drawn or hidden. (The picture's triangles by the scalar
// kernel, simd false, do not change the edges: the case then also runs
// under valgrind's instruction count, which lacks some AVX2 instructions.)
void aa_edges(benchmark::State& state, bool simd) {
  Scene sc(threads_of(state), simd);
  VL_SetZBufMode(&sc.cur, 4);
  VL_SetZBufWrMode(&sc.cur, 1);
  VL_SetSrcFunc(&sc.cur, 0);
  // The picture: a Gouraud layer whose Z rises from left to right.
  uint32_t r[4][8];
  const double xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 480, 480};
  const uint32_t cols[4] = {0x00FF8040, 0x0040FF80, 0x008040FF, 0x00FFFFFF};
  for (int i = 0; i < 4; i++) {
    r[i][0] = cols[i];
    r[i][1] = 0;
    r[i][2] = fx(xs[i]);
    r[i][3] = fx(ys[i]);
    r[i][4] = xs[i] > 0 ? 0xC0000000u : 0x40000000u;
    r[i][5] = r[i][6] = 0;
    r[i][7] = 16000000;
  }
  VL_Triangle(&sc.cur, 20, r[0], r[1], r[2]);
  VL_Triangle(&sc.cur, 20, r[0], r[2], r[3]);
  VL_SetZBufWrMode(&sc.cur, 0);
  VL_SetSrcBase(&sc.cur, V_GetBufferAddress(sc.display->group, 1));
  VL_SetSrcStride(&sc.cur, V_GetBufferStride(sc.display->group, 1));
  VL_SetUMask(&sc.cur, 639);
  VL_SetVMask(&sc.cur, 479);
  VL_SetUClamp(&sc.cur, 1);
  VL_SetVClamp(&sc.cur, 1);
  VL_SetSrcFunc(&sc.cur, 1);
  VL_SetSrcFilter(&sc.cur, 1);
  sc.run();
  std::vector<uint32_t> recs;
  const long pixels = benchkit::spokes(20, 235, [&](double x0, double y0, double x1, double y1) {
    recs.insert(recs.end(), {0x00FFFFFF, fx(x0), fx(y0), 0x70000000u, 0x00FFFFFF, fx(x1), fx(y1), 0x70000000u});
  });
  for (auto _ : state) {
    for (size_t i = 0; i < recs.size(); i += 8) VL_AAEdge(&sc.cur, 18, &recs[i], &recs[i + 4]);
    sc.run();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
void BM_AAEdgesOverTheirOwnPicture(benchmark::State& s) { aa_edges(s, true); }
void BM_Scalar_AAEdgesOverTheirOwnPicture(benchmark::State& s) { aa_edges(s, false); }

BOARD_BENCH(BM_Flat);
BOARD_BENCH(BM_Gouraud);
BOARD_BENCH(BM_TexturePointAffine);
BOARD_BENCH(BM_TextureBilinearPerspectiveZ);
BOARD_BENCH(BM_TextureBilinearPerspectiveZBlend);
BOARD_BENCH(BM_ModulateBilinearPerspectiveZ);
BOARD_BENCH(BM_Scalar_Gouraud);
BOARD_BENCH(BM_Scalar_TextureBilinearPerspectiveZBlend);
BOARD_BENCH(BM_AALines);
BOARD_BENCH(BM_AAEdgesOverTheirOwnPicture);
BOARD_BENCH(BM_Scalar_AAEdgesOverTheirOwnPicture);

}  // namespace
