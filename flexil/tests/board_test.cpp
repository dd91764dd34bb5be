// The board connection against the real board layer, with a window of the
// window layer that stays a record (no SDL video): start-up, locking and
// releasing pictures, a drawn frame, and the error handlers.
#include <gtest/gtest.h>
#include <plat/board.h>
#include <plat/test.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bmpfiles.h"
#include "fakes.h"
#include "flexil_board.h"

// The main window's globals, as the program keeps them.
HWND hWndMain = nullptr;
POINT ptClientSize = {0, 0};
POINT ptWinSize = {0, 0};

namespace {

const int g_null_video = setenv("PLAT_VIDEO", "null", 1) + setenv("PLAT_HEADLESS", "1", 1);

class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)g_null_video;
    fake::reset();
    reset_model();
    dir = std::filesystem::temp_directory_path() / ("flexil_board_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string a = (dir / "a.bmp").string(), b = (dir / "b.bmp").string();
    ASSERT_TRUE(bmpfiles::write24(a, 20, 10, [](int x, int) { return x < 10 ? 0xFF0000u : 0x0000FFu; }));
    ASSERT_TRUE(bmpfiles::write24(b, 20, 10, [](int, int) { return 0x00FF00u; }));
    load_one_bmp(a.c_str(), &bmp[0]);
    load_one_bmp(b.c_str(), &bmp[1]);
    numpics = 2;
    init_all_corner_points();
    mode = MODE_EDIT;
    zoom = 2;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "FlexilBoardTest";
    RegisterClassA(&wc);
    ptClientSize = {2 * 20 + 24, 10 + 16};
    hWndMain = CreateWindowExA(0, "FlexilBoardTest", "t", WS_POPUP, 0, 0, ptClientSize.x, ptClientSize.y, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(hWndMain, nullptr);
    ShowWindow(hWndMain, SW_SHOW);
  }
  void TearDown() override {
    bIsStarted = 0;
    close_verite();
    DestroyWindow(hWndMain);
    hWndMain = nullptr;
    plat::board::reset_for_tests();
    plat::test::reset_windows();
    reset_model();
    std::filesystem::remove_all(dir);
  }
  // The program's own start-up sequence, as main runs it.
  void start() {
    start_verite();
    bIsStarted = 1;
  }
  std::filesystem::path dir;
};

TEST_F(Board, StartUpDrawsBothPanes) {
  start();
  ASSERT_NE(verite, nullptr);
  EXPECT_NE(memObj[0], nullptr);
  EXPECT_NE(texture[0], nullptr);
  EXPECT_NE(texture[1], nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->width, 64u);
  long before = plat::board::last_frame().count;
  display_pictures();
  const plat::board::Frame& f = plat::board::last_frame();
  EXPECT_EQ(f.count, before + 1);
  ASSERT_EQ(f.width, 64);
  ASSERT_EQ(f.height, 26);
  auto at = [&](int x, int y) { return f.pixels[y * f.width + x]; };
  EXPECT_EQ(at(8 + 2, 8 + 2), 0xF800);       // pane 0, red half
  EXPECT_EQ(at(8 + 15, 8 + 2), 0x001F);      // pane 0, blue half
  EXPECT_EQ(at(36 + 5, 8 + 5), 0x07E0);      // pane 1 (offset 20 + 16)
  EXPECT_EQ(at(2, 2), 0x0000);               // the cleared margin
}

TEST_F(Board, PicturesWithoutPixelsHaveNoTextureAndReleasingFreesTheMemory) {
  free_picture(1);
  load_one_bmp(nullptr, &bmp[1]);
  start();
  EXPECT_EQ(memObj[1], nullptr);
  EXPECT_EQ(texture[1], nullptr);
  free_picture(0);
  EXPECT_EQ(memObj[0], nullptr);
  EXPECT_EQ(bmp[0].addr, nullptr);
  // Changing pane 0's picture to the empty one leaves it without texture.
  change_texture(0, 1);
  EXPECT_EQ(texture[0], nullptr);
  display_pictures();  // draws the overlay only, without a board error
}

TEST_F(Board, ZoomRecreatesTheDisplayAtTheNewSize) {
  start();
  destroy_display();
  zoom = 4;
  ptClientSize = {4 * 20 + 24, 2 * 10 + 16};
  create_display();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->width, 104u);
  EXPECT_EQ(display->height, 36u);
}

using BoardDeath = Board;

TEST_F(BoardDeath, ABoardErrorNamesTheRoutineAndEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start();
  EXPECT_EXIT(VL_DestroySurface(verite, reinterpret_cast<VL_Surface>(&fake::locked)), ::testing::ExitedWithCode(1),
              "REDLINE: VL_DestroySurface ERROR: Invalid surface");
  EXPECT_EXIT(V_LockPages(verite, nullptr), ::testing::ExitedWithCode(1),
              "VERITE: V_LockPages ERROR: Invalid memory object");
  EXPECT_EXIT((verite_ErrorHandler(verite, 999, 999, 0), 0), ::testing::ExitedWithCode(1),
              "VERITE: Unknown \\(999\\) ERROR: Unknown \\(999\\)");
}

TEST_F(BoardDeath, AnErrorDuringTheShutdownOfAnErrorIsRecursive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start();
  // The shutdown that the handler starts fails on a broken display surface,
  // and so does the shutdown of that error.
  EXPECT_EXIT(
      {
        display = reinterpret_cast<VL_Surface>(&fake::locked);
        verite_ErrorHandler(verite, V_FN_LockPages, V_ERR_MEMOBJ, 0);
      },
      ::testing::ExitedWithCode(1), "VERITE: V_LockPages ERROR(.|\n)*REDLINE: VL_DestroySurface ERROR(.|\n)*Recursive RRedline Errors");
}

}  // namespace
