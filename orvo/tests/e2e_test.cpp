// Both builds run on their sample data under the virtual clock: the whole
// timeline to its end, a screenshot of every scene, the music of orvo from
// the captured audio, 'q' to quit, and the end after a failed picture load.
#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace tk = plat::testkit;

namespace {

constexpr int kStep = 1000;     // virtual ms per presented frame
constexpr int kBeforeT0 = 2;    // frames presented before the timeline starts

std::map<std::string, std::string> base_env(const std::string& dir) {
  return {{"PLAT_HEADLESS", "1"}, {"PLAT_CLOCK", std::to_string(kStep)}, {"SDL_AUDIODRIVER", "dummy"},
          {"PLAT_SHOT", dir + "/shot.png"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
}

// The frame presented at `ms` after the timeline's start.
long frame_at(long ms) { return kBeforeT0 + ms / kStep; }

struct Shot {
  const char* scene;
  long at_ms;  // after t0
};


// Loudness and sign changes per second of the left channel between two
// times (ms from the start of the capture).
struct Sound {
  double rms = 0, crossings = 0;
};
Sound sound(const std::vector<int16_t>& pcm, long from_ms, long to_ms) {
  size_t a = size_t(from_ms) * 441 / 10 * 2, z = std::min(pcm.size(), size_t(to_ms) * 441 / 10 * 2);
  Sound s;
  if (z <= a + 2) return s;
  double sum = 0;
  int n = 0;
  for (size_t i = a; i < z; i += 2) {
    sum += double(pcm[i]) * pcm[i];
    if (i > a && (pcm[i] >= 0) != (pcm[i - 2] >= 0)) ++n;
  }
  s.rms = std::sqrt(sum / ((z - a) / 2));
  s.crossings = n / ((z - a) / 2 / 44100.0);
  return s;
}

class OrvoRun : public ::testing::TestWithParam<const char*> {};

TEST_P(OrvoRun, WholeTimelineShowsEveryScene) {
  const std::string prog = GetParam();
  const bool silent = prog == "orvo_silent";
  std::string dir = tk::temp_dir(prog + "_e2e");
  ASSERT_TRUE(tk::make_sample_data("orvo", dir));
  // The middle of every window of the build's timeline.
  const long bounds[2][8] = {{0, 23000, 47000, 72000, 96000, 121000, 144000, 264000},
                             {0, 30000, 56000, 86000, 112000, 142000, 168000, 288000}};
  const long* b = bounds[silent ? 1 : 0];
  const char* names[7] = {"ride", "picture 1", "car", "picture 2", "face", "picture 3", "scroller"};
  std::string at;
  long frames[7];
  for (int w = 0; w < 7; ++w) {
    // A picture is shown late in its window, when it has zoomed in.
    bool pic = w == 1 || w == 3 || w == 5;
    frames[w] = frame_at(pic ? b[w + 1] - 2500 : (b[w] + b[w + 1]) / 2);
    at += (w ? "," : "") + std::to_string(frames[w]);
  }
  auto env = base_env(dir);
  env["PLAT_SHOT_AT"] = at;
  env["PLAT_AUDIO"] = "capture:" + dir + "/music.wav";
  tk::RunResult r = tk::run(tk::bin(prog), {}, env, dir, 240);
  ASSERT_EQ(r.status, 0) << r.err;

  plat::Image img[7];
  for (int w = 0; w < 7; ++w) {
    SCOPED_TRACE(names[w]);
    ASSERT_TRUE(plat::read_png(dir + "/shot-" + std::to_string(frames[w]) + ".png", img[w]));
    EXPECT_EQ(img[w].width, 640);
    EXPECT_EQ(img[w].height, 480);
    const double lit[7] = {0.05, 0.02, 0.05, 0.02, 0.05, 0.02, 0.01};
    EXPECT_GT(tk::lit_fraction(img[w]), lit[w]) << "not black";
  }
  // The ride: orange checks of its tube.
  EXPECT_GT(tk::count_near(img[0], {250, 150, 20}, 60), 200);
  // The pictures: night blue, meadow green, warm brown.
  tk::Rgb p1 = tk::mean(img[1], 300, 225, 340, 255), p2 = tk::mean(img[3], 300, 225, 340, 255),
          p3 = tk::mean(img[5], 300, 225, 340, 255);
  EXPECT_GT(p1.b, p1.r + 20);
  EXPECT_GT(p2.g, p2.r + 30);
  EXPECT_GT(p2.g, p2.b + 30);
  EXPECT_GT(p3.r, p3.b + 60);
  // The car: its red paint.
  EXPECT_GT(tk::count_near(img[2], {200, 24, 30}, 60), 200);
  // The face over the sky: skin and sky blue, no black left.
  EXPECT_GT(tk::lit_fraction(img[4]), 0.95);
  EXPECT_GT(tk::count_near(img[4], {220, 150, 100}, 50), 500);
  // The scroller: light text in the lower, brighter part of the trapezoid.
  tk::Rgb top = tk::mean(img[6], 0, 0, 640, 190);
  EXPECT_LT(top.r + top.g + top.b, 3) << "nothing above the trapezoid";
  EXPECT_GT(tk::count_near(img[6], {255, 240, 200}, 60, 0, 380, 640, 480), 100);

  std::vector<int16_t> pcm = tk::wav_samples(dir + "/music.wav");
  if (silent) {
    EXPECT_LT(sound(pcm, 0, 300000).rms, 1.0) << "no music at all";
    // The silent build does not even contain the music kit.
    std::ifstream exe(tk::bin(prog), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(exe)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("MIDASplayModule"), std::string::npos);
  } else {
    long t0 = kBeforeT0 * kStep;
    ASSERT_GT(pcm.size(), size_t(2 * 44100 * 260)) << "the capture covers the show";
    Sound first = sound(pcm, 200, t0 + 20000), last = sound(pcm, t0 + 150000, t0 + 260000);
    EXPECT_GT(first.rms, 300) << "d1 sounds from the start";
    EXPECT_GT(last.rms, 300) << "d3 sounds in the scroller";
    EXPECT_LT(first.crossings, 1200);
    EXPECT_GT(last.crossings, 2000);
    // The switch comes at the scroller's first frame, not before.
    EXPECT_LT(sound(pcm, t0 + 130000, t0 + 143000).crossings, 1200);
    // The music stops with the show, a frame or two after its end.
    double seconds = double(pcm.size() / 2) / 44100;
    EXPECT_GT(seconds, (t0 + 264000) / 1000.0);
    EXPECT_LT(seconds, (t0 + 264000 + 3 * kStep) / 1000.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, OrvoRun, ::testing::Values("orvo", "orvo_silent"));

TEST(OrvoKeys, LowerCaseQQuitsAndUpperCaseDoesNot) {
  std::string dir = tk::temp_dir("orvo_q");
  ASSERT_TRUE(tk::make_sample_data("orvo", dir));
  auto env = base_env(dir);
  env["PLAT_SCRIPT_TEXT"] = "10 char Q;20 char q";
  env["PLAT_AUDIO"] = "off";
  tk::RunResult r = tk::run(tk::bin("orvo"), {}, env, dir, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  plat::Image img;
  ASSERT_TRUE(plat::read_png(dir + "/shot.png", img));
  EXPECT_GT(tk::lit_fraction(img), 0.05);
  // Closing the window stops the show the same way.
  env["PLAT_SCRIPT_TEXT"] = "15 close";
  r = tk::run(tk::bin("orvo_silent"), {}, env, dir, 60);
  EXPECT_EQ(r.status, 0) << r.err;
}

// A picture or texture that cannot be loaded, at start-up or at a scene's
// set-up, is named in a message box (headless: printed to stderr) by the
// program that failed; then the show ends with status 1.
TEST(OrvoFailures, PictureThatCannotBeLoadedIsNamedInABoxAndEndsTheShow) {
  enum How { kMissing, kTruncated, kGarbage };
  struct Case {
    const char* prog;
    const char* picture;
    How how;
  } cases[] = {
      {"orvo", "teksti.bmp", kMissing},         {"orvo", "dark.bmp", kMissing},
      {"orvo", "bumpall.bmp", kGarbage},        {"orvo", "keiju.bmp", kTruncated},
      {"orvo_silent", "dark.bmp", kMissing},    {"orvo_silent", "dark.bmp", kGarbage},
      {"orvo_silent", "carall2.bmp", kTruncated}, {"orvo_silent", "keiju.bmp", kTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prog) + " with " + c.picture + (c.how == kMissing ? " missing" : " damaged"));
    std::string dir = tk::temp_dir(std::string(c.prog) + "_badpicture");
    ASSERT_TRUE(tk::make_sample_data("orvo", dir));
    fs::path file = fs::path(dir) / c.picture;
    if (c.how == kMissing) {
      fs::remove(file);
    } else if (c.how == kTruncated) {
      fs::resize_file(file, fs::file_size(file) / 2);
    } else {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << "BM this is no picture";
    }
    // The music plays on the (dummy) audio device while the show ends.
    auto env = base_env(dir);
    env["PLAT_FRAMES"] = "400";
    tk::RunResult r = tk::run(tk::bin(c.prog), {}, env, dir, 60);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string box = "MessageBox [RRedline Error] " + std::string(c.prog) + ": cannot load picture \"" +
                            c.picture + "\"\n";
    size_t at = r.err.find(box);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("MessageBox [", at + 1), std::string::npos) << "one box: " << r.err;
  }
}

TEST(OrvoFailures, MissingModelsDrawNothingButTheShowGoesOn) {
  std::string dir = tk::temp_dir("orvo_nomodel");
  ASSERT_TRUE(tk::make_sample_data("orvo", dir));
  for (const char* m : {"rride4.dat", "kuva.dat"}) fs::remove(fs::path(dir) / m);
  auto env = base_env(dir);
  env["PLAT_AUDIO"] = "off";
  long shot = frame_at(35000);
  env["PLAT_SHOT_AT"] = std::to_string(shot);
  env["PLAT_SCRIPT_TEXT"] = std::to_string(shot + 2) + " char q";
  tk::RunResult r = tk::run(tk::bin("orvo_silent"), {}, env, dir, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("orvo_silent: model \"rride4.dat\" not found; drawn empty"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("orvo_silent: model \"kuva.dat\" not found; drawn empty"), std::string::npos) << r.err;
  plat::Image img;
  ASSERT_TRUE(plat::read_png(dir + "/shot-" + std::to_string(shot) + ".png", img));
  EXPECT_LT(tk::lit_fraction(img), 0.001) << "an empty picture model draws nothing";
}

}  // namespace
