// Presentation: the windowed blit, swap and wait, pacing under the virtual
// clock, and presentation into a window.
#include <chrono>
#include <cstdlib>

#include "fixture.h"

#include <plat/present.h>
#include <plat/test.h>
#include <windows.h>

using namespace boardtest;

namespace {

// Windows of the window layer stay records: no SDL video in unit tests.
const int g_null_video = setenv("PLAT_VIDEO", "null", 1);

class Present : public Board {};

TEST_F(Present, WindowedBlitLandsAtTheRectangleAndIsPresented) {
  VL_Surface d = surface(2, 2, 8, 6);
  std::vector<uint16_t> before = pixels(d, 0);   // the desktop picture
  long frames = plat::board::last_frame().count;
  VL_FillBuffer(&cur, d, 1, 0, 0, 8, 6, 0x1234);
  VL_FillBuffer(&cur, d, 1, 0, 0, 1, 1, 0x4321);
  flush();
  const int32_t rect[4] = {3, 2, 7, 5};   // screen = client here: no window layer window
  ASSERT_EQ(V_BltDisplayBuffer(board, d->group, 0, rect, d->group, 1, 0), V_SUCCESS);
  std::vector<uint16_t> px = pixels(d, 0);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) {
      bool in = x >= 3 && x < 7 && y >= 2 && y < 5;
      uint16_t want = !in ? before[y * 8 + x] : (x == 3 && y == 2 ? 0x4321 : 0x1234);
      EXPECT_EQ(px[y * 8 + x], want) << x << "," << y;
    }
  const plat::board::Frame& f = plat::board::last_frame();
  EXPECT_EQ(f.count, frames + 1);
  EXPECT_EQ(f.width, 8);
  EXPECT_EQ(f.pixels, px);
  // A rectangle partly off the picture is clipped; the source is 8 wide.
  const int32_t off[4] = {-2, 4, 20, 30};
  std::vector<uint16_t> prev = px;
  ASSERT_EQ(V_BltDisplayBuffer(board, d->group, 0, off, d->group, 1, 0), V_SUCCESS);
  px = pixels(d, 0);
  EXPECT_EQ(px[4 * 8 + 0], 0x1234);   // source (2, 0)
  EXPECT_EQ(px[5 * 8 + 5], 0x1234);
  EXPECT_EQ(px[5 * 8 + 6], prev[5 * 8 + 6]);
  EXPECT_EQ(px[3 * 8 + 0], prev[3 * 8 + 0]);
}

TEST_F(Present, SwapExchangesBuffersAndWaitDrawsIntoTheOldFront) {
  V_SetDisplayType(board, 2);
  V_SetDisplayMode(board, 640, 480, 16, 75);
  VL_Surface d = surface(2, 2, 4, 4);
  VL_InstallDstBuffer(&cur, d);
  VL_FillBuffer(&cur, d, 1, 0, 0, 4, 4, 0xF800);   // frame 1 drawn
  VL_SwapDisplaySurface(&cur, d);
  VL_WaitForDisplaySwitch(&cur);
  VL_FillBuffer(&cur, d, 1, 0, 0, 2, 2, 0x07E0);   // frame 2 starts on the old front (black)
  long frames = plat::board::last_frame().count;
  flush();
  EXPECT_EQ(plat::board::last_frame().count, frames + 1);
  EXPECT_EQ(pixels(d, 0), std::vector<uint16_t>(16, 0xF800));
  EXPECT_EQ(plat::board::last_frame().pixels, std::vector<uint16_t>(16, 0xF800));
  std::vector<uint16_t> back = pixels(d, 1);
  EXPECT_EQ(back[0], 0x07E0);
  EXPECT_EQ(back[15], 0);
  VL_SwapDisplaySurface(&cur, d);
  flush();
  EXPECT_EQ(plat::board::last_frame().pixels[0], 0x07E0);
  EXPECT_EQ(pixels(d, 1)[0], 0xF800);   // contents are kept
}

// Two presentations under a frame limit of 2 with the given action; the
// process must end at the second, not at the first.
void present_past_the_limit(V_Handle board, VL_Surface d, const char* action) {
  plat::Options o;
  o.frames = 2;
  o.frames_action = action;
  plat::reset_for_tests(o, "");
  const int32_t rect[4] = {0, 0, 4, 4};
  V_BltDisplayBuffer(board, d->group, 0, rect, d->group, 1, 0);
  if (plat::board::last_frame().count != 1) std::_Exit(90);
  V_BltDisplayBuffer(board, d->group, 0, rect, d->group, 1, 0);
  std::_Exit(91);
}

// The in-memory display asks the program to end at the frame limit, the way
// PLAT_FRAMES_ACTION says.
TEST_F(Present, FrameLimitOnTheInMemoryDisplayEndsTheRunItsWay) {
  const struct {
    const char* action;
    int code;
  } cases[] = {{"exit:7", 7}, {"exit", 0}, {"close", 0}};
  VL_Surface d = surface(2, 2, 4, 4);
  for (const auto& k : cases)
    EXPECT_EXIT(present_past_the_limit(board, d, k.action), ::testing::ExitedWithCode(k.code), "")
        << k.action;
}

TEST_F(Present, PacingIsOffUnderTheVirtualClock) {
  plat::Options o;
  o.clock_step = 10;
  plat::reset_for_tests(o, "");
  plat::board::Settings s = plat::board::settings();
  s.pacing = true;
  plat::board::set_settings(s);
  V_SetDisplayType(board, 2);
  V_SetDisplayMode(board, 640, 480, 16, 1);   // paced, 3 switches would take 2 s or more
  VL_Surface d = surface(2, 2, 4, 4);
  uint32_t t0 = plat::now_ms();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; i++) {
    VL_SwapDisplaySurface(&cur, d);
    VL_WaitForDisplaySwitch(&cur);
    flush();
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(secs, 1.0);
  EXPECT_EQ(plat::now_ms() - t0, 30u);   // one clock step per presented frame
  plat::reset_for_tests(plat::Options(), "");
}

// A frame left to be shown (its window's update still due) goes to the
// window system when the main thread next waits for the workers, who draw
// meanwhile; with nothing queued there is no wait, and it stays due.
int g_shows = 0;
void count_show() { ++g_shows; }

TEST(PendingShow, TheNextWaitForTheWorkersShowsIt) {
  for (int threads : {2, 4}) {
    SCOPED_TRACE(threads);
    plat::board::Settings s;
    s.threads = threads;
    plat::testkit::fresh_headless_board(s);
    V_Handle board = nullptr;
    ASSERT_EQ(VL_OpenVerite(fake_window(), &board), VL_SUCCESS);
    V_CmdBuffer cur = V_CreateCmdBuffer(board, 0, 0);
    VL_Surface d = nullptr;
    ASSERT_EQ(VL_CreateSurface(board, &d, 2, 2, 4, 1024, 512), VL_SUCCESS);
    g_shows = 0;
    plat::defer_show(&count_show);
    V_IssueCmdBuffer(board, cur);   // nothing for the workers
    EXPECT_EQ(g_shows, 0);
    EXPECT_TRUE(plat::show_pending());
    // (a wait the workers end before the main thread looks leaves it due
    // too: a few tries)
    for (int i = 0; i < 50 && g_shows == 0; i++) {
      VL_FillBuffer(&cur, d, 1, 0, 0, 1024, 512, static_cast<uint16_t>(i));
      V_IssueCmdBuffer(board, cur);
    }
    EXPECT_EQ(g_shows, 1);
    EXPECT_FALSE(plat::show_pending());
    VL_CloseVerite(board);
    plat::finish_pending_show();
  }
  plat::board::reset_for_tests();
}

LRESULT CALLBACK wndproc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST(PresentWindow, BlitAtTheClientRectangleShowsInTheWindow) {
  plat::board::reset_for_tests();
  plat::test::reset_windows();
  WNDCLASSA wc{};
  wc.lpfnWndProc = wndproc;
  wc.lpszClassName = "boardtest";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "boardtest", "board", WS_POPUP, 100, 50, 16, 8, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  V_Handle board = nullptr;
  ASSERT_EQ(VL_OpenVerite(h, &board), VL_SUCCESS);
  V_CmdBuffer cur = V_CreateCmdBuffer(board, 0, 0);
  VL_Surface d = nullptr;
  ASSERT_EQ(VL_CreateSurface(board, &d, 2, 2, 4, 16, 8), VL_SUCCESS);
  VL_FillBuffer(&cur, d, 1, 0, 0, 16, 8, 0xF800);
  V_IssueCmdBuffer(board, cur);
  RECT r;
  GetClientRect(h, &r);
  POINT p0{r.left, r.top}, p1{r.right, r.bottom};
  ClientToScreen(h, &p0);
  ClientToScreen(h, &p1);
  RECT sr{p0.x + 4, p0.y + 2, p1.x, p1.y};
  ASSERT_EQ(V_BltDisplayBuffer(board, d->group, 0, &sr, d->group, 1, 0), V_SUCCESS);
  plat::Image img;
  ASSERT_TRUE(plat::last_frame(h, img));
  ASSERT_EQ(img.width, 16);
  auto red = [&](int x, int y) { return img.rgba[(static_cast<size_t>(y) * img.width + x) * 4] > 200 &&
                                        img.rgba[(static_cast<size_t>(y) * img.width + x) * 4 + 2] < 50; };
  EXPECT_TRUE(red(4, 2));
  EXPECT_TRUE(red(15, 7));
  EXPECT_FALSE(red(3, 2));
  EXPECT_FALSE(red(4, 1));
  VL_CloseVerite(board);
  DestroyWindow(h);
  plat::test::reset_windows();
}

// A picture of many rows (not a whole number of the workers' 8-row blocks)
// blitted over what was drawn just before: the shown buffer and the
// window's picture hold every pixel of it, once each and converted, on
// one thread and on several (which copy and convert rows of their own).
TEST(PresentWindow, ALargeBlitArrivesWholeOnAnyThreads) {
  const int W = 701, H = 203;   // (enough pixels for the workers)
  std::vector<uint16_t> pattern(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) pattern[static_cast<size_t>(y) * W + x] = static_cast<uint16_t>(x * 7 + y * 131 + 1);
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    plat::board::reset_for_tests();
    plat::test::reset_windows();
    plat::board::Settings s;
    s.pacing = false;
    s.threads = threads;
    plat::board::set_settings(s);
    WNDCLASSA wc{};
    wc.lpfnWndProc = wndproc;
    wc.lpszClassName = "boardtest";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "boardtest", "board", WS_POPUP, 0, 0, W, H, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    V_Handle board = nullptr;
    ASSERT_EQ(VL_OpenVerite(h, &board), VL_SUCCESS);
    V_CmdBuffer cur = V_CreateCmdBuffer(board, 0, 0);
    VL_Surface d = nullptr;
    ASSERT_EQ(VL_CreateSurface(board, &d, 2, 2, 4, W, H), VL_SUCCESS);
    ASSERT_TRUE(plat::board::write_buffer(d, 1, pattern));
    // The last rows come from a fill the workers draw just before the blit.
    VL_FillBuffer(&cur, d, 1, 0, H - 9, W, 9, 0x07E0);
    V_IssueCmdBuffer(board, cur);
    std::vector<uint16_t> want = pattern;
    std::fill(want.end() - static_cast<ptrdiff_t>(9) * W, want.end(), uint16_t{0x07E0});
    RECT r;
    GetClientRect(h, &r);
    POINT p0{r.left, r.top};
    ClientToScreen(h, &p0);
    RECT sr{p0.x, p0.y, p0.x + W, p0.y + H};
    ASSERT_EQ(V_BltDisplayBuffer(board, d->group, 0, &sr, d->group, 1, 0), V_SUCCESS);
    std::vector<uint16_t> shown;
    ASSERT_TRUE(plat::board::read_buffer(d, 0, shown));
    EXPECT_EQ(shown, want);
    plat::Image img;
    ASSERT_TRUE(plat::last_frame(h, img));
    ASSERT_EQ(img.width, W);
    ASSERT_EQ(img.height, H);
    int wrong = 0;
    for (size_t i = 0; i < want.size(); i++) {
      const int p = want[i], cr = p >> 11, cg = (p >> 5) & 63, cb = p & 31;
      const uint8_t* q = &img.rgba[i * 4];
      if (q[0] != ((cr << 3) | (cr >> 2)) || q[1] != ((cg << 2) | (cg >> 4)) || q[2] != ((cb << 3) | (cb >> 2)) ||
          q[3] != 255)
        wrong++;
    }
    EXPECT_EQ(wrong, 0);
    VL_CloseVerite(board);
    DestroyWindow(h);
  }
  plat::test::reset_windows();
  plat::board::reset_for_tests();
}

}  // namespace
