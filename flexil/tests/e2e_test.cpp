// flexil end to end: the program on its sample data, driven by scripted
// keys, mouse, menu commands and file-dialog answers, judged by its
// screenshots and the files it writes.
#include <gtest/gtest.h>
#include <plat/testkit.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace plat::testkit;

struct Session {
  RunResult r;
  std::string dir;
  plat::Image shot(const std::string& name) const {
    plat::Image img;
    EXPECT_TRUE(plat::read_png(dir + "/" + name, img)) << name << "\n" << r.err;
    return img;
  }
};

// Runs flexil in a fresh copy of its sample data.
Session flexil(const std::string& test, const std::vector<std::string>& args, const std::vector<std::string>& script,
           std::map<std::string, std::string> env = {}) {
  Session run;
  run.dir = temp_dir("flexil_" + test);
  EXPECT_TRUE(make_sample_data("flexil", run.dir));
  std::string text;
  for (auto& l : script) text += (text.empty() ? "" : ";") + l;
  env["PLAT_HEADLESS"] = "1";
  env["PLAT_CLOCK"] = "16";
  env["PLAT_SCRIPT_TEXT"] = text;
  if (!env.count("PLAT_SHOT")) env["PLAT_SHOT"] = run.dir + "/last.png";
  env["SDL_AUDIODRIVER"] = "dummy";
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers the X11 side of SDL leaves allocations whose stacks
  // cannot be matched by the leak suppressions (they come from a library
  // that is unloaded at exit), so these runs present into memory instead.
  env["PLAT_VIDEO"] = "null";
#endif
  run.r = plat::testkit::run(bin("flexil"), args, env, run.dir, 60);
  return run;
}

bool near(Rgb a, Rgb b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
std::string str(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}
#define EXPECT_COLOUR(img, x, y, want, tol)                                                      \
  EXPECT_TRUE(near(pixel(img, x, y), want, tol)) << "at (" << (x) << "," << (y) << ") got " \
                                                 << str(pixel(img, x, y)) << " want " << str(want)

// Colours of the sample pictures (5:6:5 with dither, so compared loosely).
const Rgb YELLOW = {255, 230, 40};   // the ball of face1.bmp
const Rgb WHITE = {255, 255, 255};   // the ball of face2.bmp
const Rgb CHECK2 = {96, 224, 128};   // a square of face3.bmp
const Rgb DARKGREEN = {0, 100, 0};   // edges
const Rgb GREEN = {0, 255, 0};       // the highlighted point

// Client position of a pixel of pane 0 and pane 1 (zoom 2 shows 1:1; the
// pictures are 160 pixels wide).
int p0x(int x) { return 8 + x; }
int p1x(int x) { return 176 + x; }
int py(int y) { return 8 + y; }

TEST(FlexilE2E, EditViewShowsBothPicturesAndTheMesh) {
  Session run = flexil("edit", {"flexil.msh"}, {"t100 mouse move 60 70", "t200 char q"});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  plat::Image img = run.shot("last.png");
  ASSERT_EQ(img.width, 160 * 2 + 24);
  ASSERT_EQ(img.height, 120 + 16);
  EXPECT_COLOUR(img, p0x(50), py(52), YELLOW, 16);   // face1's ball in pane 0
  EXPECT_COLOUR(img, p1x(110), py(52), WHITE, 16);   // face2's ball in pane 1
  EXPECT_COLOUR(img, p0x(40), py(30), (Rgb{200, 60, 30}), 20);
  EXPECT_COLOUR(img, 2, 2, (Rgb{0, 0, 0}), 4);       // the margin is black
  // Edges (dark green) over both pictures, and the point nearest the mouse
  // (the ball's centre, point 8) highlighted in both panes.
  EXPECT_GT(count_near(img, DARKGREEN, 12), 200);
  EXPECT_COLOUR(img, p0x(50), py(60), GREEN, 10);
  EXPECT_COLOUR(img, p1x(110), py(60), GREEN, 10);
  EXPECT_EQ(run.r.err.find("MessageBox"), std::string::npos) << run.r.err;
}

TEST(FlexilE2E, EditingSavingAndReopening) {
  // The first click within 300 ms of the window getting focus only
  // activates it, so the clicks come later.
  const std::vector<std::string> script = {
      // A new point under the mouse in pane 0 (picture pixel 100, 30).
      "t100 mouse move 108 38", "t200 key press Insert",
      // Drag it to (120, 40).
      "t800 mouse down left 108 38", "t900 mouse move 118 43", "t950 mouse move 128 48", "t1000 mouse up left 128 48",
      // A triangle over points 9, 2 and 3 with three right clicks.
      "t1100 mouse move 128 48", "t1150 mouse down right 128 48", "t1160 mouse up right 128 48",
      "t1200 mouse move 168 8", "t1250 mouse down right 168 8", "t1260 mouse up right 168 8",
      "t1300 mouse move 168 68", "t1350 mouse down right 168 68", "t1360 mouse up right 168 68",
      // Save As through the file dialog, then quit.
      "answer file SAVED", "t1400 menu 1013", "t1500 char q"};
  std::string dir = temp_dir("flexil_saved_meshes");
  std::string saved = dir + "/saved.msh";
  std::vector<std::string> s = script;
  for (auto& l : s)
    if (l == "answer file SAVED") l = "answer file " + saved;
  Session run = flexil("edit_save", {"flexil.msh"}, s);
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  ASSERT_TRUE(fs::exists(saved)) << run.r.err;
  std::string text = read_file(saved);
  std::string pics = run.dir + "/";
  // Pictures are named relative to the new mesh's folder, with backslashes.
  std::string rel = fs::relative(run.dir, dir).string();
  for (auto& c : rel)
    if (c == '/') c = '\\';
  EXPECT_EQ(text.rfind("[points for \"" + rel + "\\face1.bmp\"]\r\n", 0), 0u) << text;
  // Point 9: dragged in picture 0, at its created place in the others.
  EXPECT_NE(text.find("20480 32768\r\n49152 21845\r\n\r\n[points for"), std::string::npos) << text;
  EXPECT_NE(text.find("45056 32768\r\n40960 16384\r\n\r\n[points for \"" + rel + "\\face3.bmp\"]"), std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 26), "  8   7   0\r\n  9   2   3\r\n") << text;

  // The new triangle's edges: from (120, 40) to (160, 0) in pane 0, from
  // (100, 30) to (160, 0) in pane 1; point 3 is highlighted.
  auto edges_of_point9 = [](const plat::Image& img) {
    EXPECT_GT(count_near(img, DARKGREEN, 12, p0x(128), py(28), p0x(133), py(33)), 1);
    EXPECT_GT(count_near(img, DARKGREEN, 12, p1x(128), py(12), p1x(133), py(17)), 1);
  };
  plat::Image img = run.shot("last.png");
  edges_of_point9(img);
  EXPECT_GT(count_near(img, GREEN, 12, p0x(155), py(55), p0x(165), py(65)), 4);

  // Reopen the saved mesh: it reads without a message and shows the point.
  Session again = flexil("edit_reopen", {saved}, {"t100 mouse move 300 300", "t200 char q"});
  ASSERT_EQ(again.r.status, 0) << again.r.err;
  EXPECT_EQ(again.r.err.find("MessageBox"), std::string::npos) << again.r.err;
  plat::Image img2 = again.shot("last.png");
  edges_of_point9(img2);
  EXPECT_COLOUR(img2, p0x(50), py(52), YELLOW, 16);
}

TEST(FlexilE2E, ModesZoomAndPictureKeys) {
  // t: only the meshed area; 2: pane 0 shows face3; +: zoom 3.
  Session run = flexil("keys", {"flexil.msh"},
                   {"t100 char t", "t200 char 2", "t300 char +", "t400 mouse move 500 190", "t500 char q"});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  plat::Image img = run.shot("last.png");
  ASSERT_EQ(img.width, 3 * 160 + 24);
  ASSERT_EQ(img.height, 3 * 120 / 2 + 16);
  // face3's 4-bit checkerboard, expanded to 5:6:5, at zoom 3 (1.5x).
  EXPECT_COLOUR(img, 8 + 7, 8 + 7, CHECK2, 16);
  EXPECT_COLOUR(img, 8 + 45, 8 + 7, (Rgb{32, 160, 64}), 16);
}

TEST(FlexilE2E, PictureCommandsMessagesAndHelp) {
  std::string dir = temp_dir("flexil_pictures_extra");
  ASSERT_TRUE(make_sample_data("flexil", dir));
  Session run = flexil("pictures", {"flexil.msh"},
                       {// Delete pane 0's picture: face3 takes its slot; a second delete is refused.
                        "t100 menu 1041", "t200 menu 1041",
                        // Add face1 again as picture 2: pane 0 shows it.
                        "answer file " + dir + "/face1.bmp", "t300 menu 1040",
                        // Page Down over pane 1: from face2 to the next picture, face1.
                        "t400 mouse move 250 60", "t500 key press PageDown",
                        "t600 menu 1070", "t700 menu 1071", "t800 char q"});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  EXPECT_NE(run.r.err.find("MessageBox [Flexil Mmessage] You cannot have less than two pictures"), std::string::npos)
      << run.r.err;
  EXPECT_NE(run.r.err.find("MessageBox [Flexil Mmessage] Flexil"), std::string::npos) << run.r.err;
  EXPECT_NE(run.r.err.find("README.HTML"), std::string::npos) << run.r.err;
  EXPECT_EQ(run.r.err.find("Could not open the help page"), std::string::npos) << run.r.err;
  plat::Image img = run.shot("last.png");
  EXPECT_COLOUR(img, p0x(50), py(52), YELLOW, 16);
  EXPECT_COLOUR(img, p1x(50), py(52), YELLOW, 16);
}

TEST(FlexilE2E, UntitledMeshSaveAsksForANameAndCancelWritesNothing) {
  Session run = flexil("untitled", {}, {"answer file cancel", "t100 menu 1012", "t200 char q"});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  EXPECT_EQ(run.r.err.find("MessageBox"), std::string::npos) << run.r.err;
  int msh = 0;
  for (auto& e : fs::directory_iterator(run.dir)) msh += e.path().extension() == ".msh";
  EXPECT_EQ(msh, 1);  // only the sample mesh
  // Two empty 256 x 256 pictures: the edit view is 2 x 256 + 24 wide.
  plat::Image img = run.shot("last.png");
  EXPECT_EQ(img.width, 2 * 256 + 24);
  EXPECT_EQ(img.height, 256 + 16);
}

// Colour of a pixel in an animation frame (one pane at (8, 8), zoom 2).
TEST(FlexilE2E, MorphBlendsThePictures) {
  Session run = flexil("morph", {"-m", "flexil.msh"}, {}, {{"PLAT_FRAMES", "60"}, {"PLAT_SHOT_AT", "2,51"}});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  plat::Image first = run.shot("last-2.png"), mid = run.shot("last-51.png");
  ASSERT_EQ(mid.width, 160 + 16);
  // Frame 1 is almost picture 0; at frame 50 both balls meet at x = 80 and
  // are mixed half and half.
  EXPECT_COLOUR(first, p0x(50), py(60), YELLOW, 20);
  Rgb half = {(YELLOW.r + WHITE.r) / 2, (YELLOW.g + WHITE.g) / 2, (YELLOW.b + WHITE.b) / 2};
  EXPECT_COLOUR(mid, p0x(80), py(60), half, 20);
  EXPECT_COLOUR(mid, p0x(20), py(100), (Rgb{105, 59, 123}), 24);
  EXPECT_GT(diff_pixels(first, mid, 24), 1000);

  // The edit view of the same mesh is another picture.
  Session edit = flexil("morph_edit", {"flexil.msh"}, {"t100 char q"});
  plat::Image e = edit.shot("last.png");
  EXPECT_NE(e.width, mid.width);
}

TEST(FlexilE2E, WarpMovesPicture0OntoPicture1sPoints) {
  Session run = flexil("warp", {"-w", "flexil.msh"}, {}, {{"PLAT_FRAMES", "105"}, {"PLAT_SHOT_AT", "2,101"}});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  plat::Image first = run.shot("last-2.png"), end = run.shot("last-101.png");
  EXPECT_COLOUR(first, p0x(110), py(60), (Rgb{200, 95, 30}), 24);  // background at frame 1
  EXPECT_COLOUR(end, p0x(110), py(60), YELLOW, 20);                // the yellow ball has moved there
  EXPECT_COLOUR(end, p0x(30), py(60), (Rgb{200, 50, 30}), 24);
}

TEST(FlexilE2E, FilmWalksThroughThePictures) {
  // Presents: 1 start-up, 2-101 frames 1-100, 102-201 frames 99-0. At the
  // far end pane 0 gets the picture after pane 1's: face3.
  Session film = flexil("film", {"-f", "flexil.msh"}, {}, {{"PLAT_FRAMES", "203"}, {"PLAT_SHOT_AT", "201"}});
  ASSERT_EQ(film.r.status, 0) << film.r.err;
  EXPECT_COLOUR(film.shot("last-201.png"), p0x(5), py(5), CHECK2, 16);

  Session morph = flexil("film_morph", {"-m", "flexil.msh"}, {}, {{"PLAT_FRAMES", "203"}, {"PLAT_SHOT_AT", "201"}});
  EXPECT_COLOUR(morph.shot("last-201.png"), p0x(5), py(5), (Rgb{200, 42, 30}), 20);

  // Random film never shows pane 1's picture (face2) in pane 0.
  Session rnd = flexil("film_random", {"-r", "flexil.msh"}, {}, {{"PLAT_FRAMES", "203"}, {"PLAT_SHOT_AT", "201"}});
  ASSERT_EQ(rnd.r.status, 0) << rnd.r.err;
  Rgb c = pixel(rnd.shot("last-201.png"), p0x(5), py(5));
  EXPECT_TRUE(near(c, CHECK2, 16) || near(c, Rgb{200, 42, 30}, 20)) << str(c);
}

TEST(FlexilE2E, FailedSaveSaysSoAndKeepsTheOldFile) {
  // A folder stands where the new mesh should go: it cannot be replaced.
  std::string dir = temp_dir("flexil_badsave_target");
  fs::create_directories(dir + "/taken.msh");
  Session run = flexil("badsave", {"flexil.msh"}, {"answer file " + dir + "/taken.msh", "t100 menu 1013", "t200 char q"});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  EXPECT_NE(run.r.err.find("Could not write " + dir + "/taken.msh"), std::string::npos) << run.r.err;
  EXPECT_TRUE(fs::is_directory(dir + "/taken.msh"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  if (geteuid() == 0) return;  // permissions do not stop root
  // A read-only folder: Save cannot replace the mesh, which stays as it was.
  std::string before = read_file(run.dir + "/flexil.msh");
  Session ro;
  ro.dir = temp_dir("flexil_readonly");
  ASSERT_TRUE(make_sample_data("flexil", ro.dir));
  fs::permissions(ro.dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ro.r = plat::testkit::run(bin("flexil"), {"flexil.msh"},
                            {{"PLAT_HEADLESS", "1"}, {"PLAT_CLOCK", "16"},
                             {"PLAT_SCRIPT_TEXT", "t100 mouse move 108 38;t200 key press Insert;t300 menu 1012;t400 char q"}},
                            ro.dir, 60);
  fs::permissions(ro.dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_NE(ro.r.err.find("for writing"), std::string::npos) << ro.r.err;
  EXPECT_EQ(read_file(ro.dir + "/flexil.msh"), before);
}

}  // namespace
