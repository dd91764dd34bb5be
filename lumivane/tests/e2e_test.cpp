#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

using namespace plat::testkit;

namespace {

// The whole show under the virtual clock: one second a frame, so each
// 40-second scene lasts 40 frames and the show ends after 200.
RunResult run_show(const std::string& dir, const std::string& shot, bool with_music) {
  std::map<std::string, std::string> env = {
      {"PLAT_HEADLESS", "1"}, {"PLAT_CLOCK", "1000"}, {"PLAT_FRAMES", "260"},
      {"PLAT_SHOT", shot},    {"PLAT_SHOT_AT", "20,60,100,140,180"}};
  if (with_music) env["PLAT_AUDIO"] = "capture:" + dir + "/music.wav";
  return run(bin("lumivane"), {}, env, dir, 600);
}

// The exit report "%d Frames; %d Seconds; %.2f FPS", its numbers checked
// against each other.
struct Report {
  bool found = false;
  long frames = 0, seconds = 0;
};
Report report_of(const std::string& err) {
  Report r;
  std::smatch m;
  static const std::regex re(R"(Ostrum by Velk\] (\d+) Frames; (\d+) Seconds; ([0-9]+\.[0-9]{2}) FPS)");
  if (!std::regex_search(err, m, re)) return r;
  r.found = true;
  r.frames = std::stol(m[1]);
  r.seconds = std::stol(m[2]);
  char want[32];
  std::snprintf(want, sizeof want, "%.2f",
                r.seconds ? static_cast<double>(static_cast<float>(static_cast<double>(r.frames) / r.seconds)) : 0.0);
  EXPECT_EQ(m[3].str(), want);
  return r;
}


// Two seconds of sound from second t on.
std::vector<int16_t> window(const std::vector<int16_t>& s, int t) {
  size_t from = static_cast<size_t>(t) * 44100 * 2, n = 2 * 44100 * 2;
  if (from + n > s.size()) return {};
  return std::vector<int16_t>(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + n));
}

}  // namespace

TEST(LumivaneShow, RunsFiveScenesToItsReport) {
  std::string dir = temp_dir("lumivane_show");
  ASSERT_TRUE(make_sample_data("lumivane", dir));
  std::string shot = dir + "/shot.png";
  RunResult r = run_show(dir, shot, true);
  ASSERT_EQ(r.status, 0) << r.err;
  // The report, in its exact words, after 200 seconds of virtual time.
  EXPECT_NE(r.err.find("Ostrum by Velk"), std::string::npos) << r.err;
  Report rep = report_of(r.err);
  ASSERT_TRUE(rep.found) << r.err;
  EXPECT_GE(rep.seconds, 200);  // the fifth timer message ends the show
  EXPECT_LE(rep.seconds, 202);
  EXPECT_GE(rep.frames, 195);
  EXPECT_EQ(r.err.find("MIDAS"), std::string::npos) << r.err;  // no music failure box

  plat::Image img[5];
  for (int s = 0; s < 5; ++s) {
    SCOPED_TRACE(s);
    int frame = 20 + 40 * s;
    ASSERT_TRUE(plat::read_png(dir + "/shot-" + std::to_string(frame) + ".png", img[s]));
    EXPECT_EQ(img[s].width, 800);
    EXPECT_EQ(img[s].height, 600);
    EXPECT_GT(lit_fraction(img[s]), 0.05);
    EXPECT_GT(distinct_colours(img[s]), 8);
  }
  // Scene 1: the relief's front faces and side faces (red/green/blue/magenta).
  long sides = count_near(img[1], {255, 0, 0}, 40) + count_near(img[1], {0, 255, 0}, 40) +
               count_near(img[1], {0, 0, 255}, 40) + count_near(img[1], {255, 0, 255}, 40);
  EXPECT_GT(sides, 2000);
  // Each scene starts its own module: ten seconds into scene 4 sounds
  // exactly like ten seconds into scene 0 (both play "aa_tjesc.xm" from its
  // start), and unlike scenes 1 to 3.
  std::vector<int16_t> pcm = wav_samples(dir + "/music.wav");
  std::vector<int16_t> w[5];
  for (int sc = 0; sc < 5; ++sc) {
    w[sc] = window(pcm, 10 + 40 * sc);
    ASSERT_FALSE(w[sc].empty()) << sc;
    long loud = 0;
    for (int16_t v : w[sc])
      if (v > 500 || v < -500) ++loud;
    EXPECT_GT(loud, static_cast<long>(w[sc].size() / 10)) << "scene " << sc << " is silent";
  }
  EXPECT_EQ(w[0], w[4]);
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(w[a], w[b]) << a << " " << b;

  // The scenes look different from each other.
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) EXPECT_GT(diff_pixels(img[a], img[b], 16), 20000) << a << " " << b;
}

TEST(LumivaneShow, RunsWithoutItsModulesAndQuitsOnLowerCaseQ) {
  std::string dir = temp_dir("lumivane_nomusic");
  std::string shot = dir + "/shot.png";
  // No data at all: every module load fails; Q does nothing, q ends the show.
  RunResult r = run(bin("lumivane"), {},
                    {{"PLAT_HEADLESS", "1"},
                     {"PLAT_CLOCK", "1000"},
                     {"PLAT_FRAMES", "300"},
                     {"PLAT_SHOT", shot},
                     {"PLAT_SCRIPT_TEXT", "50 char Q;130 char q"}},
                    dir, 600);
  ASSERT_EQ(r.status, 0) << r.err;
  Report rep = report_of(r.err);
  ASSERT_TRUE(rep.found) << r.err;
  EXPECT_GE(rep.seconds, 128);  // q at frame 130, Q at frame 50 did nothing
  EXPECT_LE(rep.seconds, 132);
  plat::Image img;
  ASSERT_TRUE(plat::read_png(shot, img));
  EXPECT_GT(lit_fraction(img), 0.05);
}

// Without its window the show could never end: one message, status 1, and
// that at once (the run is given 60 seconds).
TEST(LumivaneShow, WindowThatCannotBeCreatedEndsWithItsMessage) {
  std::string dir = temp_dir("lumivane_nowindow");
  ASSERT_TRUE(make_sample_data("lumivane", dir));
  RunResult r = run(bin("lumivane"), {},
                    {{"PLAT_HEADLESS", "1"}, {"PLAT_CLOCK", "1000"}, {"PLAT_FAIL", "CreateWindowExA"}}, dir, 60);
  EXPECT_EQ(r.status, 1) << "-1 is a time-out: " << r.err;
  const std::string box = "MessageBox [Ostrum by Velk] Can't create main window\n";
  size_t at = r.err.find(box);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("MessageBox [", at + 1), std::string::npos) << "one message: " << r.err;
}
