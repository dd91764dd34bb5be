// The ribbon show on the board: texture loaders and their fallback, the
// board set-up, and the commands of one frame pinned in a compact golden.
#include <gtest/gtest.h>

#include <plat/board.h>
#include <plat/board_testkit.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <bmp_decoded.h>
#include <bmp_fixtures.h>
#include "control.h"
#include "ribbon.h"

namespace {

namespace fs = std::filesystem;
using bmpfix::Bgr;

const int kW = 64, kH = 48;

std::vector<uint8_t> picture24(int w, int h) {
  bmpfix::Layout s;
  s.width = w;
  s.height = h;
  // The colours depend on both x and y, so shifted or flipped rows show up in a comparison.
  s.pixels = bmpfix::rows24(w, h, [](int x, int y) { return Bgr{uint8_t(x * 7), uint8_t(y * 11), uint8_t(x ^ y)}; });
  return bmpfix::build(s);
}

std::vector<uint8_t> picture4(int w, int h) {
  bmpfix::Layout s;
  s.width = w;
  s.height = h;
  s.bits = 4;
  for (int i = 0; i < 16; i++) s.palette.push_back(Bgr{uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 8)});
  // The mask keeps the index within the 16 palette entries: x = 8, y = 4 gives 20 & 15 = 4. An odd
  // width leaves the last byte of a row half used.
  s.pixels = bmpfix::rows4(w, h, [](int x, int y) { return uint8_t((x + 3 * y) & 15); });
  return bmpfix::build(s);
}

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using bmpfix::decoded;

class TarskBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::board::Settings s;
    s.windowed_only = true;
    s.desktop_width = kW;
    s.desktop_height = kH;
    plat::testkit::fresh_headless_board(s);
    old_ = fs::current_path();
    // The process id and test name keep tests that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("tarsk_board_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    write("stars.bmp", picture24(16, 16));
    write("ribbon.bmp", picture24(40, 30));
    set_desktop_size(kW, kH);
    texture_file_name = "ribbon.bmp";
  }
  void TearDown() override {
    // The board's objects are released before the board is reset, and the directory is left before
    // it is deleted.
    ribbon_release_board();
    plat::board::reset_for_tests();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Opens the board and the ring without textures (as start-up does before
  // its loaders).
  void open_ring() {
    // Only the address matters: it stands in for a window handle, and being static it stays valid
    // after this method returns.
    static int window_token;
    ASSERT_EQ(VL_OpenVerite(&window_token, &ribbon_verite), VL_SUCCESS);
    for (V_CmdBuffer& b : ribbon_cmdbufs) {
      b = V_CreateCmdBuffer(ribbon_verite, 1024, 4096);
      V_SetCmdBufferCallBack(b, ribbon_issue_commands);
    }
    ribbon_cmdbuf_index = 0;
    ribbon_cmdbuffer = ribbon_cmdbufs[0];
    ASSERT_EQ(VL_CreateSurface(ribbon_verite, &ribbon_display, 3, 3, 4, kW, kH), VL_SUCCESS);
  }
  fs::path old_, dir_;
};

TEST_F(TarskBoard, PictureLoaderPaths) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int loaded;
  };
  std::vector<uint8_t> truncated = picture24(40, 30);
  // Half the file keeps its headers but loses pixel rows.
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> sixteen = picture24(4, 4);
  // Byte 28 is the low byte of the bit count in a BMP header, so the file claims 16 bits a pixel.
  sixteen[28] = 16;
  const Case cases[] = {
      {"24-bit picture", picture24(40, 30), 1},
      {"odd size", picture24(33, 17), 1},
      {"4-bit picture", picture4(9, 5), 1},
      {"missing", {}, 0},
      {"truncated", truncated, 0},
      {"16-bit file", sixteen, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_ring();
    texture_file_name = "picture.bmp";
    // Removes the previous case's picture, or the "missing" case would load it.
    fs::remove("picture.bmp");
    if (!c.bytes.empty()) write("picture.bmp", c.bytes);
    ASSERT_EQ(load_picture_texture(), c.loaded);
    if (c.loaded) {
      int w = 0, h = 0;
      std::vector<uint16_t> want = decoded("picture.bmp", w, h);
      ASSERT_NE(ribbon_texture, nullptr);
      EXPECT_EQ(int(ribbon_texture->width), w);
      EXPECT_EQ(int(ribbon_texture->height), h);
      std::vector<uint16_t> got;
      ASSERT_TRUE(plat::board::read_buffer(ribbon_texture, 0, got));
      EXPECT_EQ(got, want);
    } else {
      // A failed load must leave both globals null, since grab_display_texture fills the same
      // ones.
      EXPECT_EQ(ribbon_texture, nullptr);
      EXPECT_EQ(ribbon_texture_mem, nullptr);
    }
    ribbon_release_board();
  }
}

// Without a picture the ribbon texture is the display's shown picture,
// halved.
TEST_F(TarskBoard, FallbackGrabsTheShownPictureAtHalfSize) {
  open_ring();
  // Each 2 x 2 block has a single colour, so averaging a block gives that colour back.
  std::vector<uint16_t> shown(kW * kH);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) shown[y * kW + x] = uint16_t(((x / 2) & 31) << 11 | ((y / 2) & 63) << 5 | 7);
  ASSERT_TRUE(plat::board::write_buffer(ribbon_display, 0, shown));
  texture_file_name = "";
  ASSERT_EQ(load_picture_texture(), 0);
  ASSERT_EQ(grab_display_texture(), 1);
  ASSERT_NE(ribbon_texture, nullptr);
  EXPECT_EQ(int(ribbon_texture->width), kW / 2);
  EXPECT_EQ(int(ribbon_texture->height), kH / 2);
  std::vector<uint16_t> got, want(kW / 2 * kH / 2);
  halve_image(want.data(), shown.data(), kW, kH);
  ASSERT_TRUE(plat::board::read_buffer(ribbon_texture, 0, got));
  EXPECT_EQ(got, want);
  // A check that does not rely on halve_image: half-size pixel (3, 5) comes from x 6-7 and y
  // 10-11, so red is 3, green 5 and blue 7.
  EXPECT_EQ(got[5 * (kW / 2) + 3], uint16_t(3 << 11 | 5 << 5 | 7));
}

TEST_F(TarskBoard, StartUpNeedsTheStarPicture) {
  struct { const char* name; bool picture, stars; int ok; } cases[] = {
      {"both pictures", true, true, 1},
      {"no ribbon picture: fallback", false, true, 1},
      {"no stars", true, false, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass puts back the file an earlier case may have removed.
    write("stars.bmp", picture24(16, 16));
    if (!c.picture) fs::remove("ribbon.bmp");
    if (!c.stars) fs::remove("stars.bmp");
    // The case's own address serves as the window token.
    EXPECT_EQ(ribbon_open_board(&c), c.ok);
    if (c.ok) {
      EXPECT_NE(stars_texture, nullptr);
      // The width tells the source apart: 40 is the picture file, 32 is half the desktop.
      EXPECT_EQ(int(ribbon_texture->width), c.picture ? 40 : kW / 2);
    }
    ribbon_release_board();
    EXPECT_EQ(ribbon_verite, nullptr);
    write("ribbon.bmp", picture24(40, 30));
  }
}

// Runs of a repeated block of lines folded into "repeat N {" ... "}" (the
// longest run first), so the golden shows the structure of a frame.
std::string compact_lines(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string out;
  size_t i = from;
  while (i < to) {
    size_t best_len = 0, best_count = 1;
    // Tries each block length up to 200 lines for which at least two copies fit in the rest.
    for (size_t len = 1; len <= 200 && i + 2 * len <= to; len++) {
      size_t count = 1;
      while (i + (count + 1) * len <= to &&
             std::equal(lines.begin() + i, lines.begin() + i + len, lines.begin() + i + count * len))
        count++;
      // The strict comparison lets the shorter block win a tie: for A A A A, length 1 four times
      // and length 2 twice both cover 4 lines, and length 1 stays.
      if (count > 1 && len * count > best_len * best_count) {
        best_len = len;
        best_count = count;
      }
    }
    if (best_count > 1) {
      out += "repeat " + std::to_string(best_count) + " {\n";
      // Folds runs inside the block too. A block is at most half of the range, so the recursion
      // ends. A B A B C becomes a repeat of 2 around A B, followed by C.
      out += compact_lines(lines, i, i + best_len);
      out += "}\n";
      i += best_len * best_count;
    } else {
      out += lines[i++] + "\n";
    }
  }
  return out;
}

std::string compact(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return compact_lines(lines, 0, lines.size());
}

void check_golden(const std::string& name, const std::string& text) {
  const std::string path = std::string(PLAT_SOURCE_DIR) + "/tarsk/tests/golden/" + name;
  // With the variable set, the golden is written and nothing is compared. Without it, an absent
  // golden reads as empty text and the comparison fails unless the new text is empty too.
  if (std::getenv("TARSK_UPDATE_GOLDEN")) {
    std::ofstream(path) << text;
    return;
  }
  std::ifstream in(path);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << "golden " << path << " (TARSK_UPDATE_GOLDEN=1 rewrites it)";
}

TEST_F(TarskBoard, CommandsOfOneFrame) {
  ASSERT_EQ(ribbon_open_board(this), 1);
  reset_background();
  // One frame with four ribbons and no trail, then one with two ribbons and the trail. The
  // controls are reset for each, the background only once before both, so the order of the two is
  // part of the goldens.
  for (int trail : {0, 1}) {
    reset_controls(0);
    trail_enabled = trail;
    ribbon_count = trail ? 2 : 4;
    // Recording starts after start-up, so the goldens hold only the frame's own commands.
    plat::board::set_recording(plat::board::Record::Brief, false);
    ribbon_clear();
    ribbon_draw_frame(20);
    // Issued while recording is still on, so that commands left in the buffer are captured.
    ribbon_issue_commands(ribbon_verite, ribbon_cmdbuffer);
    std::string text = compact(plat::board::take_recording());
    plat::board::set_recording(plat::board::Record::Off);
    check_golden(trail ? "frame_trail.txt" : "frame.txt", text);
  }
}

}  // namespace
