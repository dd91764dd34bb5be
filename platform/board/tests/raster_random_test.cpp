// Random scenes over every primitive, vertex type and render state, pinned
// by one hash of the colour and Z results: the pixel pipeline's output must
// not change by a single bit when its inner loops change.
#include <gtest/gtest.h>
#include <plat/board.h>
#include <plat/core.h>
#include <redline.h>
#include <verite.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <set>
#include <vector>

namespace {

int win;

uint64_t h64(uint64_t h, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; i++) {
    h ^= b[i];
    h *= 1099511628211ull;
  }
  return h;
}

// A fresh headless board with this many rasterizer threads, and a command
// buffer large enough for a scene.
V_CmdBuffer open_board(int threads, bool simd, V_Handle& board, bool zbounds = true) {
  plat::board::reset_for_tests();
  plat::board::Settings st;
  st.headless = true;
  st.pacing = false;
  st.threads = threads;
  st.simd = simd;
  st.zbounds = zbounds;
  plat::board::set_settings(st);
  plat::board::reset_stats();
  EXPECT_EQ(VL_OpenVerite(&win, &board), VL_SUCCESS);
  return V_CreateCmdBuffer(board, 0, 1 << 20);
}

// A W x H surface drawn into and its own Z buffer, with Z test `zmode` and
// Z written.
VL_Surface own_z_surface(V_Handle board, V_CmdBuffer& cur, int W, int H, int zmode) {
  VL_Surface s = nullptr;
  VL_CreateSurface(board, &s, 3, 3, 4, W, H);
  VL_InstallDstBuffer(&cur, s);
  VL_InstallZBuffer(&cur, s);
  VL_SetZBufMode(&cur, zmode);
  VL_SetZBufWrMode(&cur, 1);
  return s;
}

// The board's counters on (PLAT_BOARD_STATS) for as long as it lives.
struct Counted {
  Counted() {
    setenv("PLAT_BOARD_STATS", "/dev/null", 1);
    plat::reload_options();
  }
  ~Counted() {
    unsetenv("PLAT_BOARD_STATS");
    plat::reload_options();
  }
};

uint64_t random_scenes(int scenes, int threads) {
  std::mt19937 rng(12345);
  auto R = [&](int n) { return (int)(rng() % (unsigned)n); };
  uint64_t all = 1469598103934665603ull;
  for (int s = 0; s < scenes; s++) {
    V_Handle board;
    V_CmdBuffer cur = open_board(threads, true, board);
    int W = 40 + R(200), H = 30 + R(150);
    VL_Surface disp, tex, pt;
    VL_CreateSurface(board, &disp, 3, 3, 4, W, H);
    int tw = 1 + R(70), th = 1 + R(70);
    if (R(3) == 0) {
      tw = 64;
      th = 32;
    }
    VL_CreateSurface(board, &tex, 0, 1, 4, tw, th);
    std::vector<uint16_t> px(tw * th);
    for (auto& p : px) p = (uint16_t)rng();
    plat::board::write_buffer(tex, 0, px);
    VL_CreateSurface(board, &pt, 0, 1, 8, 16, 16);
    std::vector<uint16_t> pp(16 * 16 / 4 + 64);
    for (auto& p : pp) p = (uint16_t)rng();
    plat::board::write_buffer(pt, 0, pp);
    if (R(2)) VL_SetSurfaceClamp(tex, R(2), R(2));
    VL_InstallDstBuffer(&cur, disp);
    VL_InstallZBuffer(&cur, disp);
    std::vector<uint16_t> bg(W * H);
    for (auto& p : bg) p = (uint16_t)rng();
    plat::board::write_buffer(disp, 1, bg);
    VL_FillBuffer(&cur, disp, 2, 0, 0, W, H, R(2) ? 0xFFFF : R(65536));
    auto spec_en = (VL_SetSpecularEnable_t)VL_GetExtensionFunction("VL_SetSpecularEnable");
    auto spec_rgb = (VL_SetSpecularColorRGB_t)VL_GetExtensionFunction("VL_SetSpecularColorRGB");
    int nprim = 10 + R(30);
    for (int p = 0; p < nprim; p++) {
      if (R(4) == 0 || p == 0) {
        VL_SetSrcFunc(&cur, R(4));
        VL_SetSrcFilter(&cur, R(2));
        VL_SetSOffset(&cur, R(2) ? -32768 : R(131072) - 65536);
        VL_SetTOffset(&cur, R(2) ? -32768 : R(131072) - 65536);
        VL_SetZBufMode(&cur, R(3) ? R(3) : R(8));
        VL_SetZBufWrMode(&cur, R(2));
        VL_SetBlendEnable(&cur, R(2));
        int pairs[][2] = {{2, 3}, {7, 7}, {7, 0}, {2, 7}, {0, 7}};
        int k = R(6);
        if (k < 5) {
          VL_SetBlendSrcFunc(&cur, pairs[k][0]);
          VL_SetBlendDstFunc(&cur, pairs[k][1]);
        } else {
          VL_SetBlendSrcFunc(&cur, R(8));
          VL_SetBlendDstFunc(&cur, R(8));
        }
        VL_SetA(&cur, R(300) << 16 | R(65536));
        VL_SetR(&cur, R(256) << 16);
        VL_SetG(&cur, R(256) << 16);
        VL_SetB(&cur, R(256) << 16);
        VL_SetALUMode(&cur, R(5) ? 12 : R(16));
        VL_SetDitherEnable(&cur, R(2));
        spec_en(&cur, R(3) == 0);
        spec_rgb(&cur, rng() & 0xFFFFFF);
        if (R(5) == 0) {
          VL_SetScissorX(&cur, R(W));
          VL_SetScissorY(&cur, R(H));
        } else {
          VL_SetScissorX(&cur, 0x7FFFFFFF);
          VL_SetScissorY(&cur, 0x7FFFFFFF);
        }
        int t = R(5);
        if (t == 0)
          VL_InstallTextureMap(&cur, pt);
        else if (t == 1)
          VL_InstallTextureMap(&cur, tex, 0x10000, 0x10000);
        else if (t == 2)
          VL_InstallTextureMap(&cur, disp);
        else
          VL_InstallTextureMap(&cur, tex);
        if (R(6) == 0) {
          VL_SetUClamp(&cur, R(2));
          VL_SetVClamp(&cur, R(2));
        }
      }
      static const int types[] = {1, 2, 3, 18, 20, 25, 28, 33, 34};
      int type = types[R(9)];
      int vw = VL_VertexSize(type) / 4;
      std::vector<uint32_t> recs;
      int nv = 4;
      for (int v = 0; v < nv; v++) {
        double x = R(8) == 0 ? (R(4000) - 2000) : (R(W * 16 + 160) - 80) / 16.0 + R(1000) / 1000.0;
        double y = R(8) == 0 ? (R(4000) - 2000) : (R(H * 16 + 160) - 80) / 16.0 + R(1000) / 1000.0;
        uint32_t c = rng(), c2 = rng(), z = rng();
        if (R(2)) z = 0x40000000u + R(1 << 20) * 64;
        int32_t u = R(4 * 65536) - 65536, vv = R(4 * 65536) - 65536,
                q = R(8) == 0 ? -R(100) : 1 + R(16000000);
        if (type == 2 && R(2)) {
          u = R(tw * 2 * 65536);
          vv = R(th * 2 * 65536);
        }
        uint32_t wbuf[8] = {};
        switch (type) {
          case 1:
            wbuf[0] = (uint32_t)(int32_t)(x * 65536);
            wbuf[1] = (uint32_t)(int32_t)(y * 65536);
            break;
          case 2:
            wbuf[0] = (uint32_t)(int32_t)(x * 65536);
            wbuf[1] = (uint32_t)(int32_t)(y * 65536);
            wbuf[2] = u;
            wbuf[3] = vv;
            break;
          case 3:
            wbuf[0] = (uint32_t)(int32_t)(x * 65536);
            wbuf[1] = (uint32_t)(int32_t)(y * 65536);
            wbuf[2] = u;
            wbuf[3] = vv;
            wbuf[4] = q;
            break;
          case 18:
            wbuf[0] = c;
            wbuf[1] = (uint32_t)(int32_t)(x * 65536);
            wbuf[2] = (uint32_t)(int32_t)(y * 65536);
            wbuf[3] = z;
            break;
          case 20:
          case 34:
            wbuf[0] = c;
            wbuf[1] = c2;
            wbuf[2] = (uint32_t)(int32_t)(x * 65536);
            wbuf[3] = (uint32_t)(int32_t)(y * 65536);
            wbuf[4] = z;
            wbuf[5] = u;
            wbuf[6] = vv;
            wbuf[7] = q;
            break;
          case 25:
            wbuf[0] = c;
            wbuf[1] = (uint32_t)(int32_t)(x * 65536);
            wbuf[2] = (uint32_t)(int32_t)(y * 65536);
            wbuf[3] = u;
            wbuf[4] = vv;
            wbuf[5] = q;
            break;
          case 28:
            wbuf[0] = c;
            wbuf[1] = (uint32_t)(int32_t)(x * 65536);
            wbuf[2] = (uint32_t)(int32_t)(y * 65536);
            break;
          case 33:
            wbuf[0] = c;
            wbuf[1] = c2;
            wbuf[2] = (uint32_t)(int32_t)(x * 65536);
            wbuf[3] = (uint32_t)(int32_t)(y * 65536);
            wbuf[4] = u;
            wbuf[5] = vv;
            wbuf[6] = q;
            break;
        }
        recs.insert(recs.end(), wbuf, wbuf + vw);
      }
      int op = R(10);
      const uint32_t* r0 = &recs[0];
      const uint32_t* r1 = &recs[vw];
      const uint32_t* r2 = &recs[2 * vw];
      if (op < 4)
        VL_Triangle(&cur, type, r0, r1, r2);
      else if (op == 4)
        VL_Tristrip(&cur, type, 2, recs.data());
      else if (op == 5)
        VL_Line(&cur, type, r0, r1);
      else if (op == 6)
        VL_AALine(&cur, type, r0, r1);
      else if (op == 7)
        VL_AAEdge(&cur, type, r0, r1);
      else if (op == 8)
        VL_Square(&cur, type, R(40 << 16), r0);
      else
        VL_Trifan(&cur, type, 4, recs.data());
    }
    V_IssueCmdBuffer(board, cur);
    std::vector<uint16_t> out;
    plat::board::read_buffer(disp, 1, out);
    std::vector<uint32_t> z;
    plat::board::read_z(disp, z);
    // RANDOM_SCENES_DUMP=dir keeps each scene's picture (one thread) as
    // dir/scene-N.565: width, height (32-bit each), then the 5:6:5 pixels, for
    // comparing the pictures of two builds (scripts/picture-diff).
    if (const char* dump = std::getenv("RANDOM_SCENES_DUMP"); dump && threads == 1) {
      std::ofstream f(std::string(dump) + "/scene-" + std::to_string(s) + ".565", std::ios::binary);
      const uint32_t wh[2] = {static_cast<uint32_t>(W), static_cast<uint32_t>(H)};
      f.write(reinterpret_cast<const char*>(wh), sizeof wh);
      f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * 2));
    }
    uint64_t h = h64(1469598103934665603ull, out.data(), out.size() * 2);
    h = h64(h, z.data(), z.size() * 4);
    all = h64(all, &h, 8);
    plat::board::reset_for_tests();
  }
  return all;
}

TEST(RasterRandom, ThreeHundredScenesKeepTheirBitsWithOneThreadAndWithEight) {
  EXPECT_EQ(random_scenes(300, 1), 0x06e58e446017fb55ull);
  EXPECT_EQ(random_scenes(300, 8), 0x06e58e446017fb55ull);
}

// A picture's colour and Z buffers.
struct Drawn {
  std::vector<uint16_t> colour;
  std::vector<uint32_t> z;
};

// What the board drew into these surfaces; the board is closed after.
Drawn drawn(VL_Surface colour, VL_Surface z) {
  Drawn d;
  plat::board::read_buffer(colour, 1, d.colour);
  plat::board::read_z(z, d.z);
  plat::board::reset_for_tests();
  return d;
}

// Thousands of small overlapping triangles and lines in one buffer, each
// after a change of blend factor, source and colour register: the worker
// threads keep far more states in flight than the queue has slots, and
// every primitive must still be drawn in its own state and in order.
Drawn many_states_scene(int threads) {
  std::mt19937 rng(777);
  auto R = [&](int n) { return (int)(rng() % (unsigned)n); };
  V_Handle board;
  V_CmdBuffer cur = open_board(threads, true, board);
  const int W = 256, H = 192;
  VL_Surface disp;
  VL_CreateSurface(board, &disp, 3, 3, 4, W, H);
  VL_InstallDstBuffer(&cur, disp);
  VL_InstallZBuffer(&cur, disp);
  VL_FillBuffer(&cur, disp, 1, 0, 0, W, H, 0x1234);
  VL_FillBuffer(&cur, disp, 2, 0, 0, W, H, 0xFFFF);
  VL_SetZBufMode(&cur, 1);
  VL_SetZBufWrMode(&cur, 1);
  VL_SetBlendEnable(&cur, 1);
  VL_SetBlendSrcFunc(&cur, 2);
  VL_SetBlendDstFunc(&cur, 3);
  for (int p = 0; p < 3000; p++) {
    VL_SetA(&cur, R(256) << 16);
    VL_SetSrcFunc(&cur, 0);
    VL_SetZBufMode(&cur, R(3));
    uint32_t rec[3][4];
    const int cx = R(W), cy = R(H);
    for (auto& r : rec) {
      r[0] = rng() & 0xFFFFFF;
      r[1] = (uint32_t)((cx + R(41) - 20) << 16 | R(65536));
      r[2] = (uint32_t)((cy + R(41) - 20) << 16 | R(65536));
      r[3] = (uint32_t)R(1 << 30);
    }
    if (R(5) == 0)
      VL_Line(&cur, 18, rec[0], rec[1]);
    else
      VL_Triangle(&cur, 18, rec[0], rec[1], rec[2]);
  }
  V_IssueCmdBuffer(board, cur);
  return drawn(disp, disp);
}

TEST(RasterRandom, ThousandsOfStatesInFlightDrawAsWithOneThread) {
  const Drawn one = many_states_scene(1), eight = many_states_scene(8);
  ASSERT_EQ(one.colour.size(), 256u * 192u);
  EXPECT_TRUE(one.colour == eight.colour);
  EXPECT_TRUE(one.z == eight.z);
  // The scene really is drawn: most pixels changed.
  int changed = 0;
  for (uint16_t c : one.colour) changed += c != 0x1234;
  EXPECT_GT(changed, 256 * 192 / 2);
}

// AA lines and edges that sample the buffer they draw into (bilinear, as an
// outline smooths itself): chains of edges that share their end points and
// cross each other, short lines apart from everything, long ones across the
// picture, under offsets, blending and Z, between triangles and fills that
// cover them and are covered by them. Each such line reads what the lines
// and triangles before it drew; the workers share them out, and the
// picture must be the one a single thread draws. With `recounts`, the
// primitives go in as many command buffers more, and before each the board
// is set to draw on the next of these thread counts.
Drawn self_sampled_lines_scene(int threads, const std::vector<int>& recounts = {}) {
  std::mt19937 rng(2468);
  auto R = [&](int n) { return (int)(rng() % (unsigned)n); };
  V_Handle board;
  V_CmdBuffer cur = open_board(threads, true, board);
  const int W = 320, H = 240, T = 32;
  VL_Surface disp, tex;
  VL_CreateSurface(board, &disp, 3, 3, 4, W, H);
  VL_CreateSurface(board, &tex, 0, 1, 4, T, T);
  std::vector<uint16_t> px(W * H), tx(T * T);
  for (auto& p : px) p = (uint16_t)rng();
  for (auto& p : tx) p = (uint16_t)rng();
  plat::board::write_buffer(disp, 1, px);
  plat::board::write_buffer(tex, 0, tx);
  VL_InstallDstBuffer(&cur, disp);
  VL_InstallZBuffer(&cur, disp);
  VL_FillBuffer(&cur, disp, 2, 0, 0, W, H, 0xFFFF);
  VL_SetSrcFilter(&cur, 1);
  VL_SetZBufWrMode(&cur, 1);
  auto own = [&] {   // sample the picture itself
    VL_InstallTextureMap(&cur, disp);
    VL_SetUMask(&cur, W - 1);
    VL_SetVMask(&cur, H - 1);
    VL_SetUClamp(&cur, 1);
    VL_SetVClamp(&cur, 1);
    VL_SetSrcFunc(&cur, 1 + R(3) / 2 * 2);   // texel, or texel times colour
    VL_SetSOffset(&cur, R(4) ? 0 : R(5 * 65536) - 2 * 65536);
    VL_SetTOffset(&cur, R(4) ? 0 : R(5 * 65536) - 2 * 65536);
    VL_SetBlendEnable(&cur, R(4) == 0);
    VL_SetZBufMode(&cur, R(3) ? 0 : 1 + R(5));
  };
  auto vert = [&](uint32_t* r, double x, double y) {   // type 18: colour, x, y, z
    r[0] = rng();
    r[1] = (uint32_t)(int32_t)(x * 65536);
    r[2] = (uint32_t)(int32_t)(y * 65536);
    r[3] = (uint32_t)R(1 << 30);
  };
  auto aa = [&](const uint32_t* a, const uint32_t* b) {
    if (R(2))
      VL_AAEdge(&cur, 18, a, b);
    else
      VL_AALine(&cur, 18, a, b);
  };
  const int per_buffer = 500 / static_cast<int>(recounts.size() + 1) + 1;
  for (int p = 0; p < 500; p++) {
    if (p > 0 && p % per_buffer == 0 && !recounts.empty()) {
      V_IssueCmdBuffer(board, cur);
      plat::board::Settings st = plat::board::settings();
      st.threads = recounts[p / per_buffer - 1];
      plat::board::set_settings(st);
    }
    const int op = R(12);
    if (op < 5) {   // a chain of edges, as an outline
      own();
      double x = R(W), y = R(H);
      const int n = 4 + R(12);
      uint32_t a[4], b[4];
      vert(a, x, y);
      for (int k = 0; k < n; k++) {
        x = std::clamp(x + R(61) - 30 + R(1000) / 1000.0, -10.0, W + 10.0);
        y = std::clamp(y + R(61) - 30 + R(1000) / 1000.0, -10.0, H + 10.0);
        vert(b, x, y);
        aa(a, b);
        std::copy(b, b + 4, a);
      }
    } else if (op < 8) {   // short lines, most apart from each other
      own();
      for (int k = 0; k < 8; k++) {
        uint32_t a[4], b[4];
        const double x = R(W), y = R(H);
        vert(a, x, y);
        vert(b, x + R(9) - 4 + R(100) / 100.0, y + R(9) - 4 + R(100) / 100.0);
        aa(a, b);
      }
    } else if (op == 8 && R(2)) {   // a comb: short lines side by side, one to three pixels apart
      own();
      const bool across = R(2);
      double x = R(W), y = R(H);
      const double len = 3 + R(20) + R(100) / 100.0;
      for (int k = 0; k < 10; k++) {
        uint32_t a[4], b[4];
        vert(a, x, y);
        vert(b, across ? x + len : x + R(3) - 1, across ? y + R(3) - 1 : y + len);
        aa(a, b);
        (across ? y : x) += 1 + R(3) + R(100) / 100.0;
      }
    } else if (op == 8) {   // a long line across
      own();
      uint32_t a[4], b[4];
      vert(a, R(W + 40) - 20, R(H + 40) - 20);
      vert(b, R(W + 40) - 20, R(H + 40) - 20);
      aa(a, b);
    } else if (op < 11) {   // a triangle over the lines, flat or from a texture
      VL_SetBlendEnable(&cur, R(2));
      VL_SetZBufMode(&cur, R(2));
      if (R(2)) {
        VL_InstallTextureMap(&cur, tex);
        VL_SetSrcFunc(&cur, 1);
        VL_SetSOffset(&cur, 0);
        VL_SetTOffset(&cur, 0);
      } else {
        VL_SetSrcFunc(&cur, 0);
      }
      uint32_t rec[3][4];
      const int cx = R(W), cy = R(H), s = 10 + R(80);
      for (auto& r : rec) vert(r, cx + R(2 * s) - s, cy + R(2 * s) - s);
      VL_Triangle(&cur, 18, rec[0], rec[1], rec[2]);
    } else {   // a fill of part of the picture
      VL_FillBuffer(&cur, disp, 1, R(W), R(H), R(60), R(30), rng() & 0xFFFF);
    }
  }
  V_IssueCmdBuffer(board, cur);
  return drawn(disp, disp);
}

TEST(RasterRandom, LinesThatSampleTheirOwnPictureDrawAsWithOneThread) {
  const Drawn one = self_sampled_lines_scene(1);
  ASSERT_EQ(one.colour.size(), 320u * 240u);
  for (int threads : {2, 8, 15}) {
    const Drawn many = self_sampled_lines_scene(threads);
    int differ = 0;
    for (size_t i = 0; i < one.colour.size(); i++) differ += one.colour[i] != many.colour[i];
    EXPECT_EQ(differ, 0) << threads << " threads";
    EXPECT_TRUE(one.z == many.z) << threads << " threads";
  }
  // Again and again on many threads: workers that wait for each other's
  // lines must always be woken (a lost wake-up hangs here).
  for (int k = 0; k < 200; k++) {
    const Drawn many = self_sampled_lines_scene(15);
    ASSERT_TRUE(one.colour == many.colour && one.z == many.z) << "run " << k;
  }
}

// The workers are counted afresh between command buffers (the board's own
// count follows the cores the machine has free): those left out sleep
// while the queue goes round many times, and those dealt work again go on
// from where the queue then is.
TEST(RasterRandom, WorkersCountedAfreshBetweenBuffersDrawAsOneThread) {
  const Drawn one = self_sampled_lines_scene(1);
  const std::vector<std::vector<int>> counts = {
      {3, 12}, {12, 2, 12, 5}, {1, 9, 1, 14}, {14, 13, 2, 3, 15, 4, 9}};
  for (int k = 0; k < 5; k++)
    for (const std::vector<int>& c : counts) {
      const Drawn many = self_sampled_lines_scene(c.front() == 1 ? 8 : 15, c);
      ASSERT_TRUE(one.colour == many.colour && one.z == many.z) << "run " << k << ", counts from " << c.front();
    }
}

// Fills of colour and Z between triangles, and a texture that is drawn
// into, filled and sampled in turn: fills go through the workers' queue
// too, and must land in order with the primitives around them.
struct FillScene {
  Drawn disp;
  std::vector<uint16_t> tex;
};
FillScene fill_scene(int threads) {
  std::mt19937 rng(4242);
  auto R = [&](int n) { return (int)(rng() % (unsigned)n); };
  V_Handle board;
  V_CmdBuffer cur = open_board(threads, true, board);
  const int W = 200, H = 150, T = 64;
  VL_Surface disp, tex;
  VL_CreateSurface(board, &disp, 3, 3, 4, W, H);
  VL_CreateSurface(board, &tex, 0, 1, 4, T, T);
  VL_InstallDstBuffer(&cur, disp);
  VL_InstallZBuffer(&cur, disp);
  VL_FillBuffer(&cur, disp, 2, 0, 0, W, H, 0xFFFF);
  VL_SetZBufMode(&cur, 1);
  VL_SetZBufWrMode(&cur, 1);
  auto tri = [&](int w, int h, bool textured) {
    uint32_t rec[3][8];
    const int cx = R(w), cy = R(h);
    for (auto& r : rec) {
      r[0] = rng() & 0xFFFFFF;
      r[1] = 0;
      r[2] = (uint32_t)((cx + R(81) - 40) << 16 | R(65536));
      r[3] = (uint32_t)((cy + R(81) - 40) << 16 | R(65536));
      r[4] = (uint32_t)R(1 << 30);
      r[5] = (uint32_t)(R(T) << 16);
      r[6] = (uint32_t)(R(T) << 16);
      r[7] = 16000000;
    }
    VL_SetSrcFunc(&cur, textured ? 1 : 0);
    VL_Triangle(&cur, 20, rec[0], rec[1], rec[2]);
  };
  auto fill = [&](VL_Surface s, int buffer, int w, int h) {
    VL_FillBuffer(&cur, s, buffer, R(w + 20) - 10, R(h + 20) - 10, R(w), R(h), rng() & 0xFFFF);
  };
  for (int p = 0; p < 600; p++) {
    switch (R(5)) {
      case 0: fill(disp, 1 + R(2), W, H); break;
      case 1: tri(W, H, false); break;
      case 2:   // draw into the texture, then fill part of it
        VL_InstallDstBuffer(&cur, tex);
        VL_SetZBufMode(&cur, 0);
        tri(T, T, false);
        fill(tex, 0, T, T);
        VL_InstallDstBuffer(&cur, disp);
        VL_SetZBufMode(&cur, 1);
        break;
      default:   // sample the texture, then fill part of it while it may still be read
        VL_InstallTextureMap(&cur, tex);
        tri(W, H, true);
        if (R(2)) fill(tex, 0, T, T);
        break;
    }
  }
  V_IssueCmdBuffer(board, cur);
  FillScene out;
  plat::board::read_buffer(tex, 0, out.tex);
  out.disp = drawn(disp, disp);
  return out;
}

TEST(RasterRandom, FillsBetweenPrimitivesLandInOrderOnEightThreads) {
  const FillScene one = fill_scene(1), eight = fill_scene(8);
  ASSERT_EQ(one.disp.colour.size(), 200u * 150u);
  ASSERT_EQ(one.tex.size(), 64u * 64u);
  EXPECT_TRUE(one.disp.colour == eight.disp.colour);
  EXPECT_TRUE(one.disp.z == eight.disp.z);
  EXPECT_TRUE(one.tex == eight.tex);
  // Both fills and triangles show: Z holds many values.
  std::set<uint32_t> zs(one.disp.z.begin(), one.disp.z.end());
  EXPECT_GT(zs.size(), 100u);
}

// A fill that covers an earlier fill of the same buffer, with only fills
// between them and neither handed to the workers yet, leaves the earlier
// one out: the colour and Z are those of one thread, and only the fills
// really covered are left out.
TEST(RasterRandom, FillsCoveredByALaterFillAreLeftOutAndTheBitsStay) {
  constexpr int W = 64, H = 48;
  struct Step {
    char what;   // c: colour fill, z: Z fill, t: a triangle, i: issue the buffer so far
    int x = 0, y = 0, w = W, h = H;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t left_out;   // with workers
  };
  const Case cases[] = {
      {"colour, Z, colour over all", {{'c'}, {'z'}, {'c'}}, 1},
      {"Z, part of the colour, Z over all", {{'z'}, {'c', 3, 4, 20, 10}, {'z'}}, 1},
      {"the same part twice", {{'c', 5, 6, 30, 20}, {'c', 5, 6, 30, 20}}, 1},
      {"two parts, then all", {{'c', 0, 0, 20, 48}, {'c', 20, 0, 44, 48}, {'c'}}, 2},
      {"all, then a part", {{'c'}, {'c', 1, 1, 10, 10}}, 0},
      {"a column short on the left", {{'c', 0, 0, 32, 48}, {'c', 1, 0, 32, 48}}, 0},
      {"a column short on the right", {{'c', 0, 0, 32, 48}, {'c', 0, 0, 31, 48}}, 0},
      {"a row short at the top", {{'z', 0, 0, 64, 40}, {'z', 0, 1, 64, 40}}, 0},
      {"a row short at the bottom", {{'z', 0, 1, 64, 40}, {'z', 0, 0, 64, 40}}, 0},
      {"a triangle between", {{'c'}, {'t'}, {'c'}}, 0},
      {"handed to the workers between", {{'c'}, {'i'}, {'c'}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawn d[2];
    uint64_t left_out[2] = {};
    for (int k = 0; k < 2; k++) {
      const Counted counted;
      V_Handle board;
      V_CmdBuffer cur = open_board(k == 0 ? 1 : 4, true, board);
      VL_Surface disp = own_z_surface(board, cur, W, H, 1);
      uint16_t value = 0x1000;
      for (const Step& s : c.steps) {
        value = static_cast<uint16_t>(value * 3 + 0x0841);
        if (s.what == 'c' || s.what == 'z') {
          VL_FillBuffer(&cur, disp, s.what == 'c' ? 1 : 2, s.x, s.y, s.w, s.h, value);
        } else if (s.what == 't') {
          uint32_t rec[3][8] = {{0xFF0000, 0, 2u << 16, 2u << 16, 1u << 20, 0, 0, 16000000},
                                {0x00FF00, 0, 60u << 16, 5u << 16, 1u << 20, 0, 0, 16000000},
                                {0x0000FF, 0, 30u << 16, 45u << 16, 1u << 20, 0, 0, 16000000}};
          VL_SetSrcFunc(&cur, 0);
          VL_Triangle(&cur, 20, rec[0], rec[1], rec[2]);
        } else {
          V_IssueCmdBuffer(board, cur);
        }
      }
      V_IssueCmdBuffer(board, cur);
      plat::board::read_buffer(disp, 1, d[k].colour);
      plat::board::read_z(disp, d[k].z);
      VL_SwapDisplaySurface(&cur, disp);   // (the counters are summed when a frame is shown)
      V_IssueCmdBuffer(board, cur);
      left_out[k] = plat::board::stats().get("fills_left_out");
      plat::board::reset_for_tests();
    }
    EXPECT_TRUE(d[0].colour == d[1].colour);
    EXPECT_TRUE(d[0].z == d[1].z);
    EXPECT_EQ(left_out[0], 0u);   // (one thread fills at once)
    EXPECT_EQ(left_out[1], c.left_out);
  }
}

// Large textured triangles in the states the vector kernels take (and some
// they leave to the scalar one), drawn with and without them: colour and Z
// must agree to the bit. Coordinates reach past 32-bit texel positions,
// textures wrap and clamp at every size, and the Z buffer is narrower than
// some rows.

Drawn textured_scene(uint32_t seed, bool simd) {
  std::mt19937 rng(seed);
  auto R = [&](int n) { return (int)(rng() % (unsigned)n); };
  V_Handle board;
  V_CmdBuffer cur = open_board(1 + R(2) * 7, simd, board);
  const int W = 64 + R(400), H = 48 + R(200);
  VL_Surface disp, zs, tex;
  VL_CreateSurface(board, &disp, 3, 3, 4, W, H);
  VL_InstallDstBuffer(&cur, disp);
  if (R(4) == 0) {   // a Z buffer narrower and shorter than the picture
    VL_CreateSurface(board, &zs, 3, 3, 4, W - R(40), H - R(20));
    VL_InstallZBuffer(&cur, zs);
  } else {
    zs = disp;
    VL_InstallZBuffer(&cur, disp);
  }
  static const int sizes[] = {1, 2, 4, 8, 16, 32, 64, 128, 3, 5, 37, 100};
  const int tw = sizes[R(12)], th = sizes[R(12)];
  VL_CreateSurface(board, &tex, 0, 1, 4, tw, th);
  std::vector<uint16_t> px(tw * th);
  for (auto& p : px) p = (uint16_t)rng();
  plat::board::write_buffer(tex, 0, px);
  VL_SetSurfaceClamp(tex, R(2), R(2));
  std::vector<uint16_t> bg(W * H);
  for (auto& p : bg) p = (uint16_t)rng();
  plat::board::write_buffer(disp, 1, bg);
  VL_FillBuffer(&cur, zs, 2, 0, 0, W, H, 0x80000000u + R(1 << 24));
  auto spec_en = (VL_SetSpecularEnable_t)VL_GetExtensionFunction("VL_SetSpecularEnable");
  auto spec_rgb = (VL_SetSpecularColorRGB_t)VL_GetExtensionFunction("VL_SetSpecularColorRGB");
  for (int p = 0; p < 24; p++) {
    if (p % 4 == 0) {
      VL_SetSrcFunc(&cur, R(4));
      VL_SetSrcFilter(&cur, R(2));
      VL_SetSOffset(&cur, R(2) ? -32768 : R(131072) - 65536);
      VL_SetTOffset(&cur, R(2) ? -32768 : R(131072) - 65536);
      VL_SetZBufMode(&cur, R(2) ? 1 : R(9));
      VL_SetZBufWrMode(&cur, R(2));
      VL_SetDitherEnable(&cur, R(2));
      VL_SetBlendEnable(&cur, R(2));
      VL_SetBlendSrcFunc(&cur, R(8));
      VL_SetBlendDstFunc(&cur, R(8));
      VL_SetA(&cur, R(4) == 0 ? R(300) << 16 : R(256 << 16));
      VL_SetALUMode(&cur, R(8) ? 12 : R(16));
      spec_en(&cur, R(2));
      spec_rgb(&cur, rng() & 0xFFFFFF);
      if (R(3) == 0)
        VL_InstallTextureMap(&cur, tex, 0x4000 + R(0x40000), 0x4000 + R(0x40000));
      else
        VL_InstallTextureMap(&cur, tex);
      if (R(4) == 0) {
        VL_SetUClamp(&cur, R(2));
        VL_SetVClamp(&cur, R(2));
      }
      if (R(4) == 0) {
        VL_SetScissorX(&cur, R(W));
        VL_SetScissorY(&cur, R(H));
      } else {
        VL_SetScissorX(&cur, 0x7FFFFFFF);
        VL_SetScissorY(&cur, 0x7FFFFFFF);
      }
    }
    const int type = R(2) ? 20 : 34;
    const int range = R(4) == 0 ? 40000 : R(2) ? 4 * tw : 2;   // texels across
    uint32_t recs[3][8];
    for (auto& v : recs) {
      v[0] = rng();
      v[1] = rng();
      v[2] = (uint32_t)((R(W + 40) - 20) << 16 | R(65536));
      v[3] = (uint32_t)((R(H + 40) - 20) << 16 | R(65536));
      v[4] = R(2) ? 0x90000000u + R(1 << 26) : rng();
      v[5] = (uint32_t)((int64_t)(R(2 * range * 256) - range * 256) * 256);
      v[6] = (uint32_t)((int64_t)(R(2 * range * 256) - range * 256) * 256);
      v[7] = R(3) ? 1 + R(16000000) : 1000000 + R(8);
    }
    VL_Triangle(&cur, type, recs[0], recs[1], recs[2]);
  }
  V_IssueCmdBuffer(board, cur);
  return drawn(disp, zs);
}

TEST(RasterRandom, VectorKernelsDrawWhatTheScalarKernelDraws) {
  for (uint32_t seed = 1; seed <= 400; seed++) {
    const Drawn a = textured_scene(seed, false), b = textured_scene(seed, true);
    ASSERT_EQ(a.colour, b.colour) << "colour, scene " << seed;
    ASSERT_EQ(a.z, b.z) << "Z, scene " << seed;
  }
}

// Triangles under every Z mode, with and without Z writes, over fills of
// the whole Z buffer and of parts of it, each drawn again a little behind
// and a little in front (as a trail is) and at the same depths, sometimes
// sloped across the depths already there; now and then a line, dot or
// square that writes Z, or Z written by the program itself through the
// buffer's address. The rows that the bounds of Z leave out must be rows
// that draw nothing.
struct ZRun {
  Drawn d;
  uint64_t hidden = 0;   // rows left out
};
ZRun z_scene(uint32_t seed, int threads, bool zbounds) {
  std::mt19937 rng(seed);
  auto R = [&](int n) { return (int)(rng() % (unsigned)n); };
  const Counted counted;
  V_Handle board;
  V_CmdBuffer cur = open_board(threads, true, board, zbounds);
  const int W = 17 + R(300), H = 9 + R(120);
  VL_Surface disp, zs;
  VL_CreateSurface(board, &disp, 3, 3, 4, W, H);
  VL_InstallDstBuffer(&cur, disp);
  if (R(4) == 0) {   // a Z buffer of another size
    VL_CreateSurface(board, &zs, 3, 3, 4, 9 + R(W), 5 + R(H));
  } else {
    zs = disp;
  }
  VL_InstallZBuffer(&cur, zs);
  VL_FillBuffer(&cur, zs, 2, 0, 0, W, H, R(2) ? 0 : R(65536));
  VL_SetSrcFunc(&cur, 0);
  VL_SetBlendEnable(&cur, 0);
  for (int p = 0; p < 60; p++) {
    const int what = R(24);
    if (what == 0) {
      VL_FillBuffer(&cur, zs, 2, R(W) - 4, R(H) - 4, R(W), R(H), R(65536));
      continue;
    }
    if (what == 1) {
      V_IssueCmdBuffer(board, cur);   // what is queued is drawn before the program writes
      auto* z = static_cast<uint32_t*>(V_LockBuffer(board, zs->group, 2));
      EXPECT_NE(z, nullptr);
      if (z)
        for (int k = 0; k < 40; k++) z[R(static_cast<int>(zs->width * zs->height))] = rng();
      V_UnlockBuffer(board, zs->group, 2);
      continue;
    }
    VL_SetZBufMode(&cur, R(8));
    VL_SetZBufWrMode(&cur, R(3) != 0);
    // A quad, with depths near one another, sloped or level, and then the
    // same a little behind, a little in front, and at its own depths again
    // (where Z equals what it wrote, cell for cell).
    const double x0 = R(W + 20) - 10, y0 = R(H + 20) - 10, x1 = x0 + 1 + R(W), y1 = y0 + 1 + R(H);
    const int64_t zbase = int64_t{0x40000000} + int64_t{R(1 << 16)} * 256;
    const int64_t slope = R(3) ? 0 : int64_t{R(1 << 20)} - (1 << 19);
    for (int copy = 0; copy < 4; copy++) {
      const int64_t shift = copy == 0 || copy == 3 ? 0 : copy == 1 ? -R(1 << 20) : R(1 << 20);
      auto v = [&](double x, double y, uint32_t* r) {
        r[0] = rng() & 0xFFFFFF;
        r[1] = (uint32_t)(int32_t)(x * 65536);
        r[2] = (uint32_t)(int32_t)(y * 65536);
        r[3] = (uint32_t)std::clamp<int64_t>(zbase + shift + slope * static_cast<int64_t>(x), 0, 0xFFFFFFFFll);
      };
      uint32_t a[4], b[4], c[4], d[4];
      v(x0, y0, a);
      v(x1, y0, b);
      v(x1, y1, c);
      v(x0, y1, d);
      if (what == 2)
        VL_AALine(&cur, 18, a, c);
      else if (what == 3)
        VL_Square(&cur, 18, R(12 << 16), a);
      else if (what == 4)
        VL_Line(&cur, 18, b, d);
      else {
        VL_Triangle(&cur, 18, a, b, c);
        VL_Triangle(&cur, 18, a, c, d);
      }
    }
  }
  V_IssueCmdBuffer(board, cur);
  ZRun run;
  plat::board::read_buffer(disp, 1, run.d.colour);
  plat::board::read_z(zs, run.d.z);
  VL_SwapDisplaySurface(&cur, disp);   // (the counters are summed when a frame is shown)
  V_IssueCmdBuffer(board, cur);
  run.hidden = plat::board::stats().get("zhidden_rows");
  plat::board::reset_for_tests();
  return run;
}

TEST(RasterRandom, RowsLeftOutByTheBoundsOfZDrawNothing) {
  uint64_t hidden = 0;
  for (uint32_t seed = 1; seed <= 150; seed++) {
    const int threads = seed % 2 ? 1 : 8;
    const ZRun off = z_scene(seed, threads, false), on = z_scene(seed, threads, true);
    ASSERT_EQ(off.d.colour, on.d.colour) << "colour, scene " << seed;
    ASSERT_EQ(off.d.z, on.d.z) << "Z, scene " << seed;
    EXPECT_EQ(off.hidden, 0u);
    hidden += on.hidden;
  }
  EXPECT_GT(hidden, 1000u);   // (the bounds did leave rows out)
}

// Frames that each fill the whole Z buffer, then draw quads side by side
// (no row hidden: the bounds of Z do not pay) for a while, then quads each
// drawn again behind itself (most of those rows hidden), then side by side
// again: the bounds go off and come back on at fills, and every frame is
// what it is without them.
struct Frames {
  Drawn d;
  uint64_t hidden_first = 0, hidden_last = 0;   // rows left out in the first and last frames of the stacked part
};
Frames frames_scene(bool zbounds) {
  const Counted counted;
  V_Handle board;
  V_CmdBuffer cur = open_board(1, true, board, zbounds);
  const int W = 128, H = 128;
  VL_Surface disp = own_z_surface(board, cur, W, H, 4);
  VL_SetSrcFunc(&cur, 0);
  Frames out;
  std::vector<uint64_t> hidden_by_frame;
  uint64_t before = 0;
  for (int frame = 0; frame < 300; frame++) {
    const bool stacked = frame >= 100 && frame < 200;
    VL_FillBuffer(&cur, disp, 2, 0, 0, W, H, 0);
    for (int q = 0; q < 64; q++) {
      const double x0 = (q % 8) * 16, y0 = (q / 8) * 16;
      for (int copy = 0; copy < (stacked ? 2 : 1); copy++) {
        const uint32_t z = copy == 0 ? 0x40000000u + frame * 256 + q : 0x30000000u;   // the copy lies behind
        auto v = [&](double x, double y, uint32_t* r) {
          r[0] = static_cast<uint32_t>(frame * 977 + q * 131 + copy * 7);
          r[1] = (uint32_t)(int32_t)(x * 65536);
          r[2] = (uint32_t)(int32_t)(y * 65536);
          r[3] = z;
        };
        uint32_t a[4], b[4], c[4], d[4];
        v(x0, y0, a);
        v(x0 + 16, y0, b);
        v(x0 + 16, y0 + 16 * (copy + 1) - copy * 16, c);
        v(x0, y0 + 16, d);
        VL_Triangle(&cur, 18, a, b, c);
        VL_Triangle(&cur, 18, a, c, d);
      }
    }
    VL_SwapDisplaySurface(&cur, disp);
    V_IssueCmdBuffer(board, cur);
    const uint64_t now = plat::board::stats().get("zhidden_rows");
    hidden_by_frame.push_back(now - before);
    before = now;
    std::vector<uint16_t> px;
    plat::board::read_buffer(disp, 0, px);
    out.d.colour.insert(out.d.colour.end(), px.begin(), px.end());
  }
  plat::board::read_z(disp, out.d.z);
  plat::board::reset_for_tests();
  out.hidden_first = hidden_by_frame[100];
  out.hidden_last = hidden_by_frame[199];
  return out;
}

TEST(RasterRandom, BoundsOfZGoOffWhereTheyDoNotPayAndComeBackWhereTheyDo) {
  const Frames off = frames_scene(false), on = frames_scene(true);
  ASSERT_EQ(off.d.colour, on.d.colour);
  ASSERT_EQ(off.d.z, on.d.z);
  EXPECT_EQ(off.hidden_last, 0u);
  // Off after the first frames (nothing was hidden), on again within 60
  // fills of the stacked frames: their rows are left out by the end.
  EXPECT_EQ(on.hidden_first, 0u);
  EXPECT_GT(on.hidden_last, 64u * 16 / 2);
}

}  // namespace
