// The mesh file: reading with every message, writing the exact bytes, and
// the path rules.
#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "bmpfiles.h"
#include "fakes.h"
#include "flexil.h"

namespace {

namespace fs = std::filesystem;
using plat::testkit::read_file;

// Binary mode keeps the line ends as given, so a test can mix LF and CR LF on purpose.
void spit(const std::string& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Lines joined with CR LF, the last one ended too.
std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\r\n";
  return s;
}

class MeshFile : public ::testing::Test {
 protected:
  // The process id in the folder name keeps parallel test runs apart, and remove_all clears what
  // an aborted run left. The sizes matter for the expected numbers below: file coordinates are
  // 65536ths of the picture size while pt keeps 16 fraction bits, so one file unit equals the
  // width or height in pt. In the 200 x 100 pictures that is 200 across and 100 down, in c.bmp 100
  // and 50.
  void SetUp() override {
    fake::reset();
    reset_model();
    dir = (fs::temp_directory_path() / ("flexil_mesh_" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir + "/meshes");
    fs::create_directories(dir + "/pics");
    auto grey = [](int, int) { return 0x808080u; };
    ASSERT_TRUE(bmpfiles::write24(dir + "/meshes/a.bmp", 200, 100, grey));
    ASSERT_TRUE(bmpfiles::write24(dir + "/meshes/b.bmp", 200, 100, grey));
    ASSERT_TRUE(bmpfiles::write24(dir + "/pics/c.bmp", 100, 50, grey));
  }
  void TearDown() override {
    reset_model();
    fs::remove_all(dir);
  }
  // Puts the mesh into the meshes folder, so a relative picture name in its text is looked up from
  // there: "a.bmp" is found beside it and "..\pics\c.bmp" one folder up.
  std::string mesh(const std::string& name, const std::string& text) {
    std::string p = dir + "/meshes/" + name;
    spit(p, text);
    return p;
  }
  std::string dir;
};

TEST_F(MeshFile, WritesTheSevenLineExampleExactly) {
  std::string m = dir + "/meshes/m.msh";
  new_mesh_file(m.c_str());
  load_one_bmp((dir + "/meshes/a.bmp").c_str(), &bmp[0]);
  load_one_bmp((dir + "/meshes/b.bmp").c_str(), &bmp[1]);
  std::strcpy(bmp_file[0], (dir + "/meshes/a.bmp").c_str());
  std::strcpy(bmp_file[1], (dir + "/meshes/b.bmp").c_str());
  numpoints = 1;
  // The middle of a 200 x 100 picture. Written as a share of 65536, 100 of 200 and 50 of 100 both
  // come out as 32768.
  pt[0][0] = pt[1][0] = {100 << 16, 50 << 16};
  // Creating the mesh has already recorded menu calls. Dropping them here leaves just the calls
  // made by the save to compare.
  fake::calls.clear();
  ASSERT_TRUE(save_mesh_file(m.c_str()));
  EXPECT_EQ(read_file(m), crlf({"[points for \"a.bmp\"]", "32768 32768", "", "[points for \"b.bmp\"]", "32768 32768",
                            "", "[triangles]"}));
  EXPECT_EQ(fake::only("modify"), (std::vector<std::string>{"modify 0", "modify 1"}));
  EXPECT_EQ(fake::only("meshitem"), (std::vector<std::string>{"meshitem " + m}));
  EXPECT_TRUE(fake::messages.empty());
}

TEST_F(MeshFile, WritesFieldWidthsBackslashesAndEmptyPictures) {
  std::string m = dir + "/meshes/m.msh";
  new_mesh_file(m.c_str());
  load_one_bmp((dir + "/pics/c.bmp").c_str(), &bmp[0]);
  std::strcpy(bmp_file[0], (dir + "/pics/c.bmp").c_str());
  numpoints = 13;
  for (int p = 0; p < 13; ++p) pt[0][p] = pt[1][p] = {0, 0};
  // Picture 0 is 100 x 50, so 6553 * 100 is written as 6553 and 65536 * 50 as 65536, the far edge.
  // Picture 1 has no file and counts as 256 x 256, so -256 becomes -1 and 256 * 256 becomes 256.
  // Coordinates are padded to five characters, which gives " 6553 65536" and "   -1   256".
  pt[0][0] = {6553 * 100, 65536 * 50};
  pt[1][0] = {-256, 256 * 256};
  numtriangles = 1;
  tr[0] = {{0, 12, 7}};
  ASSERT_TRUE(save_mesh_file(m.c_str()));
  std::string s = read_file(m);
  // Cuts out the first two lines: the inner find gives the end of the header, the outer one starts
  // behind it and finds the end of the first point, and the last + 2 keeps that line end.
  EXPECT_EQ(s.substr(0, s.find("\r\n", s.find("\r\n") + 2) + 2),
            crlf({"[points for \"..\\pics\\c.bmp\"]", " 6553 65536"}));
  EXPECT_NE(s.find("\r\n[points for \"{no picture}\"]\r\n   -1   256\r\n"), std::string::npos);
  // The last 26 bytes are two lines of 13: "[triangles]" and "  0  12   7" have 11 characters
  // each, plus CR LF. Triangle corners are padded to three characters with a blank between them.
  EXPECT_EQ(s.substr(s.size() - 26), crlf({"[triangles]", "  0  12   7"}));
}

TEST_F(MeshFile, ReadsWhatItWrote) {
  std::string m = dir + "/meshes/round.msh";
  new_mesh_file(m.c_str());
  load_one_bmp((dir + "/meshes/a.bmp").c_str(), &bmp[0]);
  std::strcpy(bmp_file[0], (dir + "/meshes/a.bmp").c_str());
  load_one_bmp((dir + "/pics/c.bmp").c_str(), &bmp[1]);
  std::strcpy(bmp_file[1], (dir + "/pics/c.bmp").c_str());
  numpics = 2;
  numpoints = 4;
  const v_xy p0[4] = {{0, 0}, {200 << 16, 100 << 16}, {12345678, 3333333}, {77 << 16, 5 << 16}};
  // c.bmp is half as wide and half as high as a.bmp, so halving the coordinates keeps every point
  // at the same relative place in both pictures.
  for (int p = 0; p < 4; ++p) pt[0][p] = p0[p], pt[1][p] = {p0[p].x / 2, p0[p].y / 2};
  numtriangles = 2;
  tr[0] = {{0, 1, 2}};
  tr[1] = {{2, 1, 3}};
  ASSERT_TRUE(save_mesh_file(m.c_str()));

  // Emptying the model first proves that the counts, names and points below come from the file and
  // not from what was in memory when it was saved.
  reset_model();
  load_mesh_file(m.c_str());
  ASSERT_TRUE(fake::messages.empty()) << fake::messages[0];
  EXPECT_EQ(numpics, 2);
  EXPECT_EQ(numpoints, 4);
  EXPECT_EQ(numtriangles, 2);
  // Two triangles have six sides, but both use the edge between points 1 and 2, which is listed
  // once, so five remain. The file holds no edges, so loading has to rebuild them.
  EXPECT_EQ(numlines, 5);
  EXPECT_STREQ(bmp_file[0], (dir + "/meshes/a.bmp").c_str());
  EXPECT_STREQ(bmp_file[1], (dir + "/pics/c.bmp").c_str());
  EXPECT_EQ(bmp[1].biWidth, 100);
  for (int p = 0; p < 4; ++p) {
    // The file keeps whole units, so a saved point may move by up to one of them. One unit is 200
    // across and 100 down in a.bmp, and 100 across in c.bmp, which sets the three tolerances.
    EXPECT_NEAR(pt[0][p].x, p0[p].x, 200) << p;
    EXPECT_NEAR(pt[0][p].y, p0[p].y, 100) << p;
    EXPECT_NEAR(pt[1][p].x, p0[p].x / 2, 100) << p;
  }
  EXPECT_STREQ(mesh_file, m.c_str());
}

// One mesh text and the outcome of loading it. The error text is the part behind "path:line: " and
// without the line end; the loop puts the whole message together.
struct ReadCase {
  const char* what;
  std::string text;
  int line;  // 0: no error expected
  const char* error;
};

// Gives n + 1 lines, the header and n points, without the blank line that ends a section. Callers
// add that line themselves, or leave it out to test a file that stops too early.
std::string points_section(const std::string& name, int n, int x0 = 0) {
  std::string s = "[points for \"" + name + "\"]\r\n";
  for (int i = 0; i < n; ++i) s += std::to_string(x0 + i * 100) + " " + std::to_string(i * 100) + "\r\n";
  return s;
}

TEST_F(MeshFile, ReadingErrorsNameTheLine) {
  std::string tris1024;
  for (int i = 0; i < 1024; ++i) tris1024 += "  0   1   2\r\n";
  std::string many;
  for (int i = 0; i < 11; ++i) many += points_section("a.bmp", 1) + "\r\n";
  const std::vector<ReadCase> cases = {
      {"sections of 3 and 4 points", points_section("a.bmp", 3) + "\r\n" + points_section("b.bmp", 4) + "\r\n[triangles]\r\n",
       11, "Different number of points"},
      {"triangle index too large", points_section("a.bmp", 5) + "\r\n[triangles]\r\n0 1 5\r\n", 9,
       "Too large index in triangle"},
      {"negative triangle index", points_section("a.bmp", 5) + "\r\n[triangles]\r\n0 -1 2\r\n", 9,
       "Too large index in triangle"},
      {"two numbers in a triangle", points_section("a.bmp", 5) + "\r\n[triangles]\r\n0 1\r\n", 9,
       "Too few points in triangle"},
      {"end right after the last point", points_section("a.bmp", 2), 4, "Unexpected EOF in mesh file"},
      {"end before [triangles]", points_section("a.bmp", 2) + "\r\n\r\n", 6, "Unexpected EOF in mesh file"},
      {"eleven sections", many, 31, "Too many points sections"},
      {"not a header", "\r\n[pointz for \"a.bmp\"]\r\n", 2, "Wrong section"},
      {"empty name", "[points for \"\"]\r\n", 1, "Wrong section"},
      {"one coordinate", "[points for \"a.bmp\"]\r\n10 20\r\n30\r\n", 3, "Too few coordinates in point"},
      {"words for coordinates", "[points for \"a.bmp\"]\r\nten 20\r\n", 2, "Too few coordinates in point"},
      {"1024 points", points_section("a.bmp", 1024) + "\r\n[triangles]\r\n", 1025, "Too many points"},
      {"1024 triangles", points_section("a.bmp", 3) + "\r\n[triangles]\r\n" + tris1024, 1030, "Too many triangles"},
      {"triangles first", "[triangles]\r\n0 0 0\r\n", 2, "Too large index in triangle"},
      {"1023 triangles are fine", points_section("a.bmp", 3) + "\r\n[triangles]\r\n" + tris1024.substr(13), 0, ""},
      {"1023 points are fine", points_section("a.bmp", 1023) + "\r\n[triangles]\r\n", 0, ""},
  };
  for (const auto& c : cases) {
    // A mesh with points loaded before must not leak its count into the next.
    reset_model();
    numpoints = 7;
    fake::reset();
    std::string m = mesh("case.msh", c.text);
    load_mesh_file(m.c_str());
    if (c.line == 0) {
      EXPECT_TRUE(fake::messages.empty()) << c.what << ": " << (fake::messages.empty() ? "" : fake::messages[0]);
      continue;
    }
    // Stops the test when the count is wrong, since the next check reads messages[0]. A single
    // message also shows that loading gives up at the first error.
    ASSERT_EQ(fake::messages.size(), 1u) << c.what;
    EXPECT_EQ(fake::messages[0], m + ":" + std::to_string(c.line) + ": " + c.error + "\r\n") << c.what;
    // The editor goes on with an empty untitled mesh.
    EXPECT_STREQ(mesh_file, UNTITLED_MESH) << c.what;
    EXPECT_EQ(numpics, 2) << c.what;
    EXPECT_EQ(numpoints, 0) << c.what;
    EXPECT_EQ(numtriangles, 0) << c.what;
    EXPECT_EQ(bmp[0].addr, nullptr) << c.what;
    EXPECT_EQ(bmp[0].biWidth, 256) << c.what;
    EXPECT_STREQ(bmp_file[1], NO_PICTURE) << c.what;
    EXPECT_EQ(bIsStarted, 0) << c.what;
    // A failed load has set this to 0 and neither reset function is relied on to restore it.
    // Without this line the check in the next failing case could pass without the load doing
    // anything.
    bIsStarted = 1;
  }
}

TEST_F(MeshFile, ErrorAfterThePicturesRemovesTheirMenuEntries) {
  // Index 9 is out of range with three points, but it is met after the points section has been
  // read. By then the model holds two pictures, a.bmp and the empty one added beside it, and both
  // have menu entries that must go. The checks filter by prefix, so they fix the order within the
  // removals and within the appends, not between the two.
  std::string m = mesh("bad.msh", points_section("a.bmp", 3) + "\r\n[triangles]\r\n0 1 9\r\n");
  load_mesh_file(m.c_str());
  EXPECT_EQ(fake::only("remove"), (std::vector<std::string>{"remove 0", "remove 1"}));
  // Then the empty mesh appends its two entries.
  EXPECT_EQ(fake::only("append"), (std::vector<std::string>{"append 0", "append 1", "append 0", "append 1"}));
}

TEST_F(MeshFile, OneSectionGivesASecondEmptyPicture) {
  // The editor needs two pictures, so a mesh with one section gets an empty 256 x 256 one whose
  // points sit at the same relative places. 32768 is half, giving 100 in the 200 wide a.bmp and
  // 128 in the empty picture; 65536 is the full width, 256. The corner points of the added picture
  // must be set too, which the last check covers.
  std::string m = mesh("one.msh", "[points for \"a.bmp\"]\r\n32768 32768\r\n65536 0\r\n\r\n[triangles]\r\n");
  load_mesh_file(m.c_str());
  ASSERT_TRUE(fake::messages.empty());
  EXPECT_EQ(numpics, 2);
  EXPECT_EQ(numpoints, 2);
  EXPECT_NE(bmp[0].addr, nullptr);
  EXPECT_EQ(bmp[1].addr, nullptr);
  EXPECT_STREQ(bmp_file[1], NO_PICTURE);
  EXPECT_EQ(pt[0][0].x, 100 << 16);
  EXPECT_EQ(pt[1][0].x, 128 << 16);
  EXPECT_EQ(pt[1][0].y, 128 << 16);
  EXPECT_EQ(pt[1][1].x, 256 << 16);
  EXPECT_EQ(c_pt[1][2].x, 256 << 16);
}

TEST_F(MeshFile, LenientLines) {
  // LF line ends, slashes or backslashes, blanks in the header, blank lines
  // before headers and [triangles], a header without its closing quote, and
  // a blank line that ends the triangle list.
  std::string text =
      "\n  \t\n[points   for\"..\\pics\\c.bmp\"] trailing words\n 10 20 extra\n-5 +7\n\n"
      "\n[pointsfor \"../meshes/b.bmp\n1 2\n3 4\n\n\n\n[triangles] comment\n0 1 0\n\n1 1 1\n";
  std::string m = mesh("lenient.msh", text);
  load_mesh_file(m.c_str());
  ASSERT_TRUE(fake::messages.empty()) << fake::messages[0];
  EXPECT_EQ(numpics, 2);
  EXPECT_STREQ(bmp_file[0], (dir + "/pics/c.bmp").c_str());
  EXPECT_STREQ(bmp_file[1], (dir + "/meshes/b.bmp").c_str());
  EXPECT_NE(bmp[1].addr, nullptr);
  // c.bmp is 100 x 50, so the file values 10 and -5 are multiplied by 100 and the 7 by 50. Signs
  // are accepted, points may lie outside the picture, and text behind the second number is
  // ignored.
  EXPECT_EQ(pt[0][0].x, 10 * 100);
  EXPECT_EQ(pt[0][1].x, -5 * 100);
  EXPECT_EQ(pt[0][1].y, 7 * 50);
  // The file has two triangle lines, but the blank line between them ends the list, so "1 1 1" is
  // not read.
  EXPECT_EQ(numtriangles, 1);
}

TEST_F(MeshFile, HugeNumbersStayWithin32Bits) {
  // Two different limits are tested. The eleven-digit numbers do not fit 32 bits when they are
  // read. 2147483647 does fit, but goes out of range when multiplied by the width of 200. Both
  // must end at the nearest 32-bit limit instead of wrapping to the other sign.
  std::string m = mesh("huge.msh", "[points for \"a.bmp\"]\r\n99999999999 -99999999999\r\n2147483647 5\r\n\r\n[triangles]\r\n");
  load_mesh_file(m.c_str());
  ASSERT_TRUE(fake::messages.empty());
  EXPECT_EQ(pt[0][0].x, INT32_MAX);
  EXPECT_EQ(pt[0][0].y, INT32_MIN);
  EXPECT_EQ(pt[0][1].x, INT32_MAX);
}

TEST_F(MeshFile, MissingPicturesAreEmptyWithoutAMessage) {
  // A picture that cannot be loaded keeps its name, resolved against the mesh folder, so a later
  // save does not lose it. "{no picture}" is a marker and not a path, so it stays as it is. Both
  // sections have no points, which is accepted because their counts agree.
  std::string m = mesh("missing.msh", "[points for \"nothere.bmp\"]\r\n\r\n[points for \"{no picture}\"]\r\n\r\n[triangles]\r\n");
  load_mesh_file(m.c_str());
  EXPECT_TRUE(fake::messages.empty());
  EXPECT_EQ(bmp[0].addr, nullptr);
  EXPECT_EQ(bmp[0].biWidth, 256);
  EXPECT_STREQ(bmp_file[0], (dir + "/meshes/nothere.bmp").c_str());
  EXPECT_STREQ(bmp_file[1], NO_PICTURE);
}

TEST_F(MeshFile, UnopenableFileStartsAnEmptyMeshUnderItsName) {
  // Nothing exists under this name. Unlike a file with an error inside, which falls back to the
  // untitled name, a file that cannot be opened leaves its name on the empty mesh, so saving
  // creates it there.
  std::string m = dir + "/meshes/new.msh";
  load_mesh_file(m.c_str());
  EXPECT_EQ(fake::messages, (std::vector<std::string>{"Could not open " + m + " for reading\r\n"}));
  EXPECT_STREQ(mesh_file, m.c_str());
  EXPECT_EQ(numpics, 2);
  EXPECT_EQ(fake::only("meshitem"), (std::vector<std::string>{"meshitem " + m}));
}

TEST_F(MeshFile, UntitledNameStartsAnEmptyMesh) {
  // Same empty mesh with two pictures as for a file that cannot be opened, but the untitled name
  // is no real file, so there must be no message about it.
  load_mesh_file(UNTITLED_MESH);
  EXPECT_TRUE(fake::messages.empty());
  EXPECT_STREQ(mesh_file, UNTITLED_MESH);
  EXPECT_EQ(fake::only("append"), (std::vector<std::string>{"append 0", "append 1"}));
}

TEST_F(MeshFile, ReadingClearsSelectionAndHighlight) {
  std::string m = mesh("ok.msh", points_section("a.bmp", 3) + "\r\n[triangles]\r\n");
  // These are numbers of points in the previous mesh. The new one has three points, so 5, 6 and 9
  // would reach past its end if they survived the load; -1 means none.
  tripts[0] = 5, tripts[1] = 6, hilite = 9;
  load_mesh_file(m.c_str());
  EXPECT_EQ((std::vector<int>{tripts[0], tripts[1], tripts[2], hilite}), (std::vector<int>{-1, -1, -1, -1}));
}

TEST_F(MeshFile, FailedSavesKeepTheOldFileModelAndMenu) {
  std::string m = dir + "/meshes/keep.msh";
  // The contents are deliberately no valid mesh: any write to the file during the failed saves
  // would show in the comparison at the end.
  spit(m, "old contents");
  new_mesh_file(m.c_str());
  numpoints = 1;
  fake::calls.clear();
  // The folder does not exist: nothing can be opened.
  std::string nodir = dir + "/nowhere/x.msh";
  EXPECT_FALSE(save_mesh_file(nodir.c_str()));
  EXPECT_EQ(fake::messages, (std::vector<std::string>{"Could not open " + nodir + " for writing\r\n"}));
  // A folder in the way: the new file cannot take its place.
  std::string blocked = dir + "/meshes/blocked.msh";
  fs::create_directories(blocked);
  // Empties the list so the second failure is compared alone. Its text differs from the first
  // because here a file could be opened for writing, and the step that puts it in place of the
  // folder is what fails.
  fake::messages.clear();
  EXPECT_FALSE(save_mesh_file(blocked.c_str()));
  EXPECT_EQ(fake::messages, (std::vector<std::string>{"Could not write " + blocked + "\r\n"}));
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_STREQ(mesh_file, m.c_str());
  EXPECT_TRUE(fake::calls.empty());
  EXPECT_EQ(read_file(m), "old contents");
  // Nothing is left beside it.
  int n = 0;
  // Counts names with ".tmp" anywhere in them, so a leftover is found whatever stands before or
  // after that part.
  for (auto& e : fs::directory_iterator(dir + "/meshes")) n += e.path().filename().string().find(".tmp") != std::string::npos;
  EXPECT_EQ(n, 0);
}

// Whatever a points header names, a mesh that opens saves and opens again
// with the same picture names and points.
TEST_F(MeshFile, EveryPicturePathSurvivesSaveAndReopen) {
  fs::create_directories(dir + "/meshes/sub");
  std::string abs = dir + "/pics/c.bmp";
  for (char& c : abs)
    if (c == '/') c = '\\';
  const std::vector<std::string> names = {
      ".\\",           // the mesh's own folder
      ".",             // the same without the separator
      "a.bmp",         // a file in it
      ".\\a.bmp",      // the same with a prefix
      "m.msh",         // the mesh file itself
      "sub\\",         // a sub-folder
      "sub\\\\",       // the same with two separators
      "a.bmp\\\\",     // a file's name ending in two separators
      "sub\\d.bmp",    // a file in a sub-folder
      "..\\",          // the parent folder
      "..",            //
      "..\\pics\\c.bmp",
      "Q:\\pics\\b.bmp",  // another drive
      "Q:\\",
      abs,                // an absolute path
      "\\",               // the root
      "{no picture}",
  };
  // Each name is loaded, saved over the same file and loaded again, and the two loaded states are
  // compared. What the first load makes of a name is not checked here; what counts is that saving
  // writes a form that leads back to it.
  for (const auto& name : names) {
    reset_model();
    fake::reset();
    std::string m = mesh("m.msh", "[points for \"" + name + "\"]\r\n100 200\r\n-5 65536\r\n\r\n" +
                                      "[points for \"a.bmp\"]\r\n1 2\r\n3 4\r\n\r\n[triangles]\r\n0 1 1\r\n");
    load_mesh_file(m.c_str());
    ASSERT_TRUE(fake::messages.empty()) << name << ": " << fake::messages[0];
    ASSERT_EQ(numpics, 2) << name;
    // Copied into strings because bmp_file and pt are overwritten by the reset and the second
    // load.
    const std::string pic0 = bmp_file[0], pic1 = bmp_file[1];
    const v_xy p0 = pt[0][0], p1 = pt[0][1];
    ASSERT_TRUE(save_mesh_file(m.c_str())) << name;
    reset_model();
    fake::reset();
    load_mesh_file(m.c_str());
    ASSERT_TRUE(fake::messages.empty()) << name << " read back from\n" << read_file(m) << "\n" << fake::messages[0];
    EXPECT_EQ(numpics, 2) << name;
    EXPECT_EQ(bmp_file[0], pic0) << name;
    EXPECT_EQ(bmp_file[1], pic1) << name;
    EXPECT_EQ(numpoints, 2) << name;
    // Exact, unlike the tolerance in ReadsWhatItWrote. These points came from a file, so each is a
    // whole number of file units times the picture size and divides back without a remainder: -5
    // is stored as -5 times the width and written as -5 again.
    EXPECT_EQ(pt[0][0].x, p0.x) << name;
    EXPECT_EQ(pt[0][0].y, p0.y) << name;
    EXPECT_EQ(pt[0][1].x, p1.x) << name;
    EXPECT_EQ(pt[0][1].y, p1.y) << name;
    EXPECT_EQ(numtriangles, 1) << name;
  }
}

// Saving through a link writes the mesh the link leads to, in that file's
// mode; the link and the editor's name for the mesh stay.
TEST_F(MeshFile, SavingThroughALinkWritesItsTargetInItsMode) {
  std::string real = dir + "/pics/real.msh", link = dir + "/meshes/link.msh";
  spit(real, "old contents");
  ::chmod(real.c_str(), 0600);
  // The link text is relative and counts from the folder that holds the link, so it leads from
  // meshes to pics/real.msh.
  fs::create_symlink("../pics/real.msh", link);
  new_mesh_file(link.c_str());
  ASSERT_TRUE(save_mesh_file(link.c_str()));
  // Moving a finished file onto the link's own path would replace the link and leave real.msh with
  // its old contents. The save must therefore follow the link first, and give the new file the
  // 0600 mode of the old one.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real).substr(0, 12), "[points for ");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_STREQ(mesh_file, link.c_str());
}

TEST(Paths, RelativePaths) {
  struct Case {
    const char *path, *reference, *want;
  };
  // Folders are compared by whole names: "/home/u/a.bmp" and "/home/u/a.bmpx/m.msh" share
  // "/home/u" and not the longer run of equal letters, so the result is "../a.bmp". One step up is
  // written for each folder of the reference that is not shared. Another drive leaves the path
  // unchanged, and the result keeps the kind of separator the path has. A path to the reference's
  // own folder becomes "./", since an empty name would be refused in a points header.
  const std::vector<Case> cases = {
      {"P:\\pics\\b.bmp", "P:\\meshes\\m.msh", "..\\pics\\b.bmp"},
      {"P:\\pics\\b.bmp", "P:\\pics\\m.msh", "b.bmp"},
      {"P:\\pics\\b.bmp", "Q:\\m.msh", "P:\\pics\\b.bmp"},
      {"P:/pics/b.bmp", "P:/meshes/m.msh", "../pics/b.bmp"},
      {"P:/pics/b.bmp", "P:/pics/m.msh", "b.bmp"},
      {"P:/pics/b.bmp", "Q:/m.msh", "P:/pics/b.bmp"},
      {"/home/u/pics/b.bmp", "/home/u/work/meshes/m.msh", "../../pics/b.bmp"},
      {"/home/u/a.bmp", "/home/u/a.bmpx/m.msh", "../a.bmp"},
      {"/home/u/m.msh", "/home/u/m.msh", "m.msh"},
      {"/home/u/", "/home/u/m.msh", "./"},
      {"P:\\pics\\", "P:\\pics\\m.msh", ".\\"},
      {"/", "/m.msh", "./"},
      {"{no picture}", "/home/u/m.msh", "{no picture}"},
      // A name with ':' second would read back as a drive: it keeps its folder.
      {"/home/u/a:b.bmp", "/home/u/m.msh", "./a:b.bmp"},
      {"/home/u/::::", "/home/u/m.msh", "./::::"},
      {"P:\\pics\\x:y.bmp", "P:\\pics\\m.msh", ".\\x:y.bmp"},
      {"/home/u/a:m.msh", "/home/u/a:m.msh", "./a:m.msh"},
  };
  for (const auto& c : cases) {
    char out[PATH_SIZE];
    ASSERT_TRUE(relative_path(out, sizeof out, c.path, c.reference)) << c.path;
    EXPECT_STREQ(out, c.want) << c.path << " against " << c.reference;
    // What is written reads back as the same file.
    char back[PATH_SIZE];
    std::strcpy(back, out);
    // full_path turns its buffer into the result, hence the copy. The marker is no path, and a
    // result equal to the input was never made relative, so neither has a way back to test.
    if (std::strcmp(c.path, "{no picture}") != 0 && std::strcmp(out, c.path) != 0) {
      ASSERT_TRUE(full_path(back, sizeof back, c.reference)) << out;
      EXPECT_STREQ(back, c.path) << out << " against " << c.reference;
    }
  }
  // Too many steps up for the buffer.
  std::string deep = "/a";
  // The mesh lies 600 folders below /a, so the relative path needs 600 times "../", which is 1800
  // characters before "b.bmp". The call must report failure instead of cutting the path short.
  for (int i = 0; i < 600; ++i) deep += "/d";
  char small[PATH_SIZE];
  EXPECT_FALSE(relative_path(small, sizeof small, "/a/b.bmp", (deep + "/m.msh").c_str()));
}

TEST(Paths, FullPaths) {
  struct Case {
    const char *path, *reference, *want;
  };
  // "." parts are dropped and ".." removes the folder before it. Steps above the root stay at the
  // root, so four of them from /home give "/y.bmp". A path with its own root or drive ignores the
  // reference but is still tidied.
  const std::vector<Case> cases = {
      {"..\\pics\\b.bmp", "P:\\meshes\\m.msh", "P:\\pics\\b.bmp"},
      {"../pics/b.bmp", "P:/meshes/m.msh", "P:/pics/b.bmp"},
      {"b.bmp", "P:\\pics\\m.msh", "P:\\pics\\b.bmp"},
      {"Q:\\x\\.\\y.bmp", "P:\\pics\\m.msh", "Q:\\x\\y.bmp"},
      {"/abs/./x/../y.bmp", "/home/m.msh", "/abs/y.bmp"},
      {"../../../../y.bmp", "/home/m.msh", "/y.bmp"},
  };
  for (const auto& c : cases) {
    char buf[PATH_SIZE];
    std::strcpy(buf, c.path);
    ASSERT_TRUE(full_path(buf, sizeof buf, c.reference)) << c.path;
    EXPECT_STREQ(buf, c.want) << c.path;
  }
  // The name alone has 204 characters, but the folder of the reference adds 902, so the joined
  // path would need 1106 and must be refused.
  std::string longref = "/" + std::string(900, 'r') + "/m.msh";
  char buf[PATH_SIZE];
  std::strcpy(buf, (std::string(200, 'n') + ".bmp").c_str());
  EXPECT_FALSE(full_path(buf, sizeof buf, longref.c_str()));
}

TEST(Paths, BlankLines) {
  // A line counts as blank only when white space runs up to a line end. Empty text gives 0, so the
  // end of the input is not taken for one more blank line.
  EXPECT_EQ(blank_line("\n"), 1);
  EXPECT_EQ(blank_line(" \t \n"), 1);
  EXPECT_EQ(blank_line("  "), 0);  // a last line without a line end
  EXPECT_EQ(blank_line(" x\n"), 0);
  EXPECT_EQ(blank_line(""), 0);
}

}  // namespace
