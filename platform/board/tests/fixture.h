// Shared set-up for the board tests: a headless board without pacing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <plat/board.h>
#include <plat/board_testkit.h>
#include <plat/core.h>
#include <redline.h>
#include <verite.h>

namespace boardtest {

// Only the address is handed out, as a non-null window. Being inline, it is one object in
// whichever test files include this.
inline int fake_window_storage = 0;
inline void* fake_window() { return &fake_window_storage; }

class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::testkit::fresh_headless_board();
    ASSERT_EQ(VL_OpenVerite(fake_window(), &board), VL_SUCCESS);
    cur = V_CreateCmdBuffer(board, 0, 0);
    ASSERT_NE(cur, nullptr);
  }
  void TearDown() override { plat::board::reset_for_tests(); }

  // Issues the current buffer.
  void flush() { ASSERT_EQ(V_IssueCmdBuffer(board, cur), V_SUCCESS); }

  // EXPECT rather than ASSERT, because an ASSERT can only return from a void function; a failed
  // create is reported and s is still returned.
  VL_Surface surface(int a, int b, int w, int h, int fmt = 4) {
    VL_Surface s = nullptr;
    EXPECT_EQ(VL_CreateSurface(board, &s, a, b, fmt, w, h), VL_SUCCESS);
    return s;
  }
  std::vector<uint16_t> pixels(VL_Surface s, int buffer) {
    std::vector<uint16_t> px;
    EXPECT_TRUE(plat::board::read_buffer(s, buffer, px));
    return px;
  }

  V_Handle board = nullptr;
  V_CmdBuffer cur = nullptr;
};

// The cast goes through int32_t since a negative double has no defined conversion to unsigned:
// -1.5 gives -98304, then 0xFFFE8000.
inline uint32_t fx(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0)); }
// Nothing is masked, so r and b must be 0 to 31 and g 0 to 63; g = 64 would spill into red.
inline uint16_t rgb565(int r, int g, int b) { return static_cast<uint16_t>((r << 11) | (g << 5) | b); }

}  // namespace boardtest
