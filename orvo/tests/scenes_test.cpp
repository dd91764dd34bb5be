// The scenes' command streams, recorded through the board for chosen
// frames and pinned as compact goldens (the run of command kinds and a hash
// of the whole text), with a scripted random generator for the particles.
// ORVO_UPDATE_GOLDENS=1 rewrites the golden file.
#include <plat/board.h>
#include <plat/board_testkit.h>
#include <plat/midas_test.h>
#include <plat/test.h>
#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <bmp_decoded.h>
#include <bmp_fixtures.h>
#include "scenes.h"
#include "show_board.h"

namespace fs = std::filesystem;
namespace tk = plat::testkit;

namespace {

// Runs the show's scenes frame by frame on a headless board and compares the recorded command text
// with stored goldens or picked-out details. The fixture gives a test fresh sample data, a reset
// board and a scripted random sequence, since the scenes keep state between calls and the frame
// number matters. check_golden reduces the text to a hash and a summary, then looks it up in a map
// read from this path in the source tree. A derived fixture swaps the program's exit for an
// exception, so fatal error handlers can be tested in process. Textures, models and the current
// directory are process-wide, so teardown has to put them back.
const std::string kGoldenPath = std::string(PLAT_SOURCE_DIR) + "/orvo/tests/golden/scenes.txt";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Run-length summary: set/install lines in full, primitives by kind;
// repeated blocks of up to four lines as "[a | b] xN".
std::string summary(const std::string& text) {
  std::vector<std::string> keys;
  for (const std::string& l : lines_of(text)) {
    std::string k = l;
    size_t brace = k.find(" {");
    // Cutting at the brace drops the detail behind it, so primitives that differ there alone
    // compare equal and can be folded into a run.
    if (brace != std::string::npos) k = k.substr(0, brace);
    keys.push_back(k);
  }
  std::string out;
  for (size_t i = 0; i < keys.size();) {
    size_t best_p = 1, best_r = 1;
    // At the current line, block lengths 1 to 4 compete and the one covering the most lines wins.
    // For a b a b c, length 2 repeated twice covers four lines, giving "[a | b] x2" and then c.
    // Ties go to the shorter block, so a a a a becomes "a x4".
    for (size_t p = 1; p <= 4 && i + p <= keys.size(); ++p) {
      size_t r = 1;
      while (i + (r + 1) * p <= keys.size() &&
             std::equal(keys.begin() + long(i), keys.begin() + long(i + p), keys.begin() + long(i + r * p)))
        ++r;
      // Without r > 1, a longer block that occurs once would beat the single line and be printed
      // in brackets.
      if (r > 1 && r * p > best_r * best_p) best_p = p, best_r = r;
    }
    if (best_p == 1) {
      out += keys[i];
    } else {
      out += "[";
      for (size_t k = 0; k < best_p; ++k) out += (k ? " | " : "") + keys[i + k];
      out += "]";
    }
    if (best_r > 1) out += " x" + std::to_string(best_r);
    out += "\n";
    i += best_p * best_r;
  }
  return out;
}

uint64_t fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  // The multiplication wraps modulo 2^64, which unsigned arithmetic defines. Bytes are taken as
  // unsigned so that values above 127 are not sign-extended. Changing either constant invalidates
  // the stored hashes.
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::map<std::string, std::string>& goldens() {
  // The file is parsed once, on the first call, and the map is then shared. A missing file gives
  // an empty map, which lets an update run create the goldens from nothing.
  static std::map<std::string, std::string> g = [] {
    std::map<std::string, std::string> m;
    std::ifstream f(kGoldenPath);
    std::string line, name, body;
    while (std::getline(f, line)) {
      if (line.rfind("== ", 0) == 0) {
        if (!name.empty()) m[name] = body;
        name = line.substr(3);
        body.clear();
      } else {
        body += line + "\n";
      }
    }
    // A section is stored when the next header appears, so the last one has to be stored here.
    if (!name.empty()) m[name] = body;
    return m;
  }();
  return g;
}

bool updating() {
  const char* u = getenv("ORVO_UPDATE_GOLDENS");
  return u && *u == '1';
}

void check_golden(const std::string& name, const std::string& text) {
  char hash[32];
  snprintf(hash, sizeof hash, "%016" PRIx64, fnv(text));
  // The hash covers the full text, including the detail the summary drops. A changed hash with an
  // equal summary therefore points to values rather than to the sequence of commands.
  std::string got = std::string("hash ") + hash + "\n" + summary(text);
  if (updating()) {
    goldens()[name] = got;
    std::ofstream f(kGoldenPath);
    // The whole map is written back, so sections of tests that did not run keep their text.
    for (auto& [n, b] : goldens()) f << "== " << n << "\n" << b;
    return;
  }
  auto it = goldens().find(name);
  // A failed ASSERT returns from this helper alone; the calling test carries on with its remaining
  // checks.
  ASSERT_NE(it, goldens().end()) << "no golden for " << name << "; run with ORVO_UPDATE_GOLDENS=1";
  EXPECT_EQ(got, it->second) << name << "\nfull text:\n" << text.substr(0, 4000);
}

// A scripted generator: 0, 1, 2, ... (odd and even sides alternate).
int counter = 0;
// Call k returns k * 7919 mod 32768: 0, 7919, 15838, 23757, 31676, 6827. An odd factor and an even
// modulus keep the parity alternating. The counter also tells tests how many numbers a scene has
// drawn.
int scripted_rand() { return (counter++ * 7919) % 32768; }

class Scenes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tk::temp_dir(std::string("orvo_scenes_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(tk::make_sample_data("orvo", dir));
    old = fs::current_path();
    // Scenes and textures are opened by bare file name, so the sample directory must be current
    // before load_scene_textures runs.
    fs::current_path(dir);
    plat::testkit::fresh_headless_board();
    plat::midas::set_output(plat::midas::Output::Manual);
    scenes_reset_for_tests();
    clear_model(&model_main);
    clear_model(&model_aux);
    counter = 0;
    show_rand = scripted_rand;
    static int window_token;
    // The address of a static serves as a non-null window handle; no real window is created here.
    show_open_board(reinterpret_cast<HWND>(&window_token));
    load_scene_textures();
    // Recording starts last, which keeps the board's opening and the texture loading out of the
    // first frame's text.
    plat::board::set_recording(plat::board::Record::Full);
  }
  void TearDown() override {
    plat::board::set_recording(plat::board::Record::Off);
    // The error tests arrive here with a board their handler has already released, so closing has
    // to tolerate that.
    show_close_board();
    free_model(&model_main);
    free_model(&model_aux);
    plat::board::reset_for_tests();
    fs::current_path(old);
  }
  // The commands of the next `n` calls of `frame`, the last one's text.
  std::string frames(int n, const std::function<void()>& frame) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      // Taking the recording empties it; this call discards anything left from before, so the text
      // holds exactly one frame.
      plat::board::take_recording();
      frame();
      text = plat::board::take_recording();
    }
    return text;
  }
  static std::vector<std::string> matching(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& l : lines_of(text))
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string dir;
  fs::path old;
};

TEST_F(Scenes, RideFirstAndLaterFrames) {
  auto ride = [] { scene_ride("rride4.dat", tex_car); };
  std::string first = frames(1, ride);
  ASSERT_FALSE(first.empty());
  check_golden("ride frame 1", first);
  // The environment pass is invisible on the first frame: colour 0.
  std::vector<std::string> lines = lines_of(first);
  // The pass is located by its depth mode line, and the line right after it must carry the colour.
  size_t env = 0;
  while (env < lines.size() && lines[env] != "set ZBufMode 2") ++env;
  ASSERT_LT(env, lines.size());
  EXPECT_NE(lines[env + 1].find("c=00000000"), std::string::npos) << lines[env + 1];
  std::string second = frames(1, ride);
  EXPECT_NE(second.find("c=00010101"), std::string::npos);
  check_golden("ride frame 2", second);
  // After 119 frames the fade stops at 0x777777.
  std::string late = frames(119, ride);
  EXPECT_NE(late.find("c=00777777"), std::string::npos);
  EXPECT_EQ(late.find("c=00787878"), std::string::npos);
}

TEST_F(Scenes, CarWithParticles) {
  auto car = [] { scene_car("car7.dat", "car_base.dat", tex_car); };
  std::string first = frames(1, car);
  check_golden("car frame 1", first);
  // Born on frame 0 and updated at once; drawn from the next frame on.
  EXPECT_EQ(counter, 6) << "side, x, z at the spawn; x, y, z for the one living particle";
  std::string eleventh = frames(10, car);
  check_golden("car frame 11", eleventh);
  // Particles are born on frames 1 and 11 after the drawing: one quad of
  // two triangles at the end.
  auto lines = lines_of(eleventh);
  ASSERT_GT(lines.size(), 6u);
  // Counts triangle lines, so the expected 2 stands for a single quad.
  int quads = 0;
  for (auto& l : lines)
    if (l.find("c2=00ff0000") != std::string::npos) ++quads;
  EXPECT_EQ(quads, 2);
}

TEST_F(Scenes, PictureRestartsAfterItsFlagIsCleared) {
  load_picture("dark.bmp");
  auto pic = [] { scene_picture("kuva.dat"); };
  std::string first = frames(1, pic);
  check_golden("picture frame 1", first);
  std::string later = frames(105, pic);
  check_golden("picture frame 106", later);
  std::string held = frames(1, pic);
  // b is set to 31.4 at the end of the 105th frame: the corners hold still.
  auto tri = [](const std::string& t) { return t.substr(t.find("triangle"), t.find('\n', t.find("triangle")) - t.find("triangle")); };
  EXPECT_EQ(tri(later), tri(held));
  // Clearing the setup flag makes the next call start over, although the board and its textures
  // stay open.
  scene_picture_clear_setup();
  std::string again = frames(1, pic);
  EXPECT_EQ(summary(again), summary(first));
  EXPECT_EQ(tri(again), tri(first));
}

TEST_F(Scenes, FaceOverTheSky) {
  auto face = [] { scene_face("naama.dat", tex_bump); };
  std::string first = frames(1, face);
  check_golden("face frame 1", first);
  // The trailing space in the prefix keeps "t=2" from also matching "t=25".
  EXPECT_FALSE(matching(first, "triangle t=2 ").empty()) << "the sky";
  EXPECT_FALSE(matching(first, "triangle t=25 ").empty()) << "the face, written as raw commands";
  check_golden("face frame 30", frames(29, face));
}

TEST_F(Scenes, ScrollerFirstFrame) {
  auto scroll = [] { scene_scroller(tex_text); };
  std::string first = frames(1, scroll);
  check_golden("scroller frame 1", first);
  auto tris = matching(first, "triangle t=25 ");
  ASSERT_EQ(tris.size(), 2u);
  check_golden("scroller frame 2", frames(1, scroll));
}

}  // namespace

namespace {

// Thrown in place of ending the process, it carries the exit status back to the test.
struct Exited {
  int code;
};

// The board's error handlers: one message box in the show's words, the
// desktop display back, the board released, exit status 1.
class ShowErrors : public Scenes {
 protected:
  void SetUp() override {
    Scenes::SetUp();
    show_board_reset_for_tests();
    plat::test::clear_sinks();
    // The handlers do not expect this call to return; throwing leaves them, and the failed board
    // call, just as exit would.
    show_exit = [](int code) { throw Exited{code}; };
  }
  void TearDown() override {
    // The real exit is restored first, so an error while closing the board cannot throw out of the
    // teardown.
    show_exit = exit;
    Scenes::TearDown();
  }
  // Runs `fn`, expecting the process to end with status 1 after one box.
  void expect_box(const std::function<void()>& fn, const std::string& text) {
    plat::test::clear_sinks();
    // -1 survives if fn returns normally, so a handler that does not end the program fails the
    // status check.
    int code = -1;
    try {
      fn();
    } catch (const Exited& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 1);
    // ASSERT rather than EXPECT, because the lines below index the first message.
    ASSERT_EQ(plat::test::messages().size(), 1u);
    EXPECT_EQ(plat::test::messages()[0].caption, "RRedline Error");
    EXPECT_EQ(plat::test::messages()[0].text, text);
    EXPECT_EQ(plat::test::messages()[0].type, UINT(MB_ICONERROR));
  }
};

TEST_F(ShowErrors, BoardErrorsShowOneBoxAndReleaseTheBoard) {
  // The box's last line is the offending argument in hexadecimal: the depth 15 appears as 0xf.
  expect_box([] { V_SetDisplayMode(show_verite, 640, 480, 15, 60); },
             "Error in routine:\nV_SetDisplayMode\nDisplay mode not supported\n0xf");
  EXPECT_EQ(show_verite, nullptr);
  EXPECT_EQ(show_display, nullptr);
  EXPECT_EQ(tex_car, nullptr);
  // A second error of the same library is a recursion: nothing more is released.
  expect_box([] { show_verite_error(nullptr, V_FN_SetDisplayMode, V_ERR_DISPLAY_MODE, 0); },
             "Recursive Verite errors.");
}

TEST_F(ShowErrors, RedlineErrorsAndTheRetrievalTexts) {
  static int window_token;
  expect_box(
      [] {
        VL_Surface s = nullptr;
        VL_CreateSurface(show_verite, &s, 0, 1, 7, 4, 4);
      },
      "Error in routine:\nVL_CreateSurface\nUnsupported pixel format\n0x7");
  expect_box([] { show_redline_error(nullptr, 1, 1, 0); }, "Recursive RRedline errors.");
  // Each handler counts only its own calls.
  show_board_reset_for_tests();
  // The previous error released the board, and the next call needs a live show_verite again.
  show_open_board(reinterpret_cast<HWND>(&window_token));
  // The routine number comes from the other library, so this handler finds no name for it.
  expect_box([] { show_redline_error(show_verite, V_FN_SetDisplayMode, 1, 0); },
             "Error retrieving error function name.");
  show_board_reset_for_tests();
  show_open_board(reinterpret_cast<HWND>(&window_token));
  // Here the routine is known but 999 is no known error code, so the lookup of the error text
  // fails instead.
  expect_box([] { show_verite_error(show_verite, V_FN_SetDisplayMode, 999, 0); }, "Error retreiving error text");
}

// A picture or scene texture that cannot be loaded: one box that names the
// picture and the program, the board released, exit status 1.
TEST_F(ShowErrors, PictureThatCannotBeLoadedIsNamedInOneBox) {
  static int window_token;
  expect_box([] { load_picture("nothere.bmp"); }, "orvo: cannot load picture \"nothere.bmp\"");
  EXPECT_EQ(show_verite, nullptr);
  EXPECT_EQ(show_display, nullptr);
  EXPECT_EQ(tex_car, nullptr);
  EXPECT_EQ(tex_text, nullptr);
  // Leaves a file with the bitmap signature and nothing after it, so it opens but cannot be
  // decoded. It overwrites the copy in this test's own directory.
  std::ofstream("bumpall.bmp", std::ios::binary | std::ios::trunc) << "BM";
  show_program_name = "orvo_silent";
  show_board_reset_for_tests();
  show_open_board(reinterpret_cast<HWND>(&window_token));
  expect_box([] { load_scene_textures(); }, "orvo_silent: cannot load picture \"bumpall.bmp\"");
  // The program name is a global that the teardown does not reset, so it is put back here for
  // later tests.
  show_program_name = "orvo";
  EXPECT_EQ(show_verite, nullptr);
  EXPECT_EQ(tex_car, nullptr);
}

}  // namespace

namespace {

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using bmpfix::decoded;

TEST_F(Scenes, PicturesOfAnyDepthAndSizeReachTheTextureWhole) {
  // Nine 4-bit pixels fill four and a half bytes, padded to eight per row, so a reader that
  // ignores half bytes or padding shifts the picture.
  bmpfix::Layout four;
  four.width = 9;
  four.height = 5;
  four.bits = 4;
  for (int i = 0; i < 16; i++) four.palette.push_back({uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 8)});
  four.pixels = bmpfix::rows4(9, 5, [](int x, int y) { return uint8_t((x + 3 * y) & 15); });
  write_file("four.bmp", bmpfix::build(four));
  bmpfix::Layout big;
  big.width = 40;
  big.height = 30;
  // The largest values are 39 * 6 = 234, 29 * 8 = 232 and 63, so no channel wraps in its byte.
  big.pixels = bmpfix::rows24(40, 30, [](int x, int y) { return bmpfix::Bgr{uint8_t(x * 6), uint8_t(y * 8), uint8_t(x ^ y)}; });
  write_file("big.bmp", bmpfix::build(big));

  // The order goes from small to big and back, so a texture kept from the previous picture shows
  // up as a wrong size or wrong pixels.
  for (const char* name : {"four.bmp", "big.bmp", "four.bmp", "dark.bmp"}) {
    SCOPED_TRACE(name);
    load_picture(name);
    int w = 0, h = 0;
    std::vector<uint16_t> want = decoded(name, w, h), got;
    ASSERT_NE(tex_picture, nullptr);
    EXPECT_EQ(int(tex_picture->width), w) << "a picture of another size gets a texture of its size";
    EXPECT_EQ(int(tex_picture->height), h);
    ASSERT_TRUE(plat::board::read_buffer(tex_picture, 0, got));
    EXPECT_EQ(got, want);
  }
}

}  // namespace
