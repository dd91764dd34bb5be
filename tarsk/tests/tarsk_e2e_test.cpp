// The ribbon show run whole under the harness: frames on a virtual clock,
// then a look at the screenshot and the captured sound.
#include <gtest/gtest.h>

#include <plat/testkit.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace tk = plat::testkit;

std::map<std::string, std::string> run_env(const std::string& dir, int frames) {
  return {
      {"PLAT_FRAMES", std::to_string(frames)},
      {"PLAT_CLOCK", "20"},
      {"PLAT_SHOT", dir + "/shot.png"},
      {"PLAT_HEADLESS", "1"},
      {"PLAT_DESKTOP", "640x480"},
      {"PLAT_AUDIO", "capture:" + dir + "/audio.wav"},
      {"SDL_AUDIODRIVER", "dummy"},
  };
}


double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < std::min(to, s.size()); i++, n++) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

TEST(TarskE2E, TexturedRibbonsOverTheStarField) {
  const std::string dir = tk::temp_dir("tarsk_e2e");
  ASSERT_TRUE(tk::make_sample_data("tarsk", dir));
  auto env = run_env(dir, 400);
  env["PLAT_SHOT_AT"] = "40";
  env["PLAT_SCRIPT_TEXT"] = "30 char q";
  tk::RunResult r = tk::run(tk::bin("Tarsk"), {"ribbon.bmp"}, env, dir, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  // q ended the show before frame 40.
  EXPECT_FALSE(std::filesystem::exists(dir + "/shot-40.png"));
  plat::Image img;
  ASSERT_TRUE(plat::read_png(dir + "/shot.png", img)) << r.err;
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 480);

  // The picture's bands show on the ribbons.
  const tk::Rgb bands[5] = {{255, 128, 0}, {0, 200, 255}, {230, 0, 160}, {120, 230, 0}, {255, 230, 40}};
  int seen = 0;
  for (const tk::Rgb& c : bands)
    if (tk::count_near(img, c, 24) > 200) seen++;
  EXPECT_GE(seen, 3);
  EXPECT_GT(tk::distinct_colours(img), 60);

  // Around them the star field: tinted blue at the top and red at the
  // bottom, with stars brighter than the tint.
  long blue_top = 0, red_bottom = 0, stars = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      tk::Rgb p = tk::pixel(img, x, y);
      if (y < 40 && p.b > 90 && p.r < 40 && p.g < 40) blue_top++;
      if (y >= 440 && p.r > 55 && p.b < 40 && p.g < 40) red_bottom++;
      if (p.r > 160 && p.g > 160 && p.b > 160 && std::abs(p.r - p.g) < 30) stars++;
    }
  EXPECT_GT(blue_top, 2000);
  EXPECT_GT(red_bottom, 1000);
  EXPECT_GT(stars, 20);

  // The splash sounds at the start and has ended half a second later.
  std::vector<int16_t> s = tk::wav_samples(dir + "/audio.wav");
  ASSERT_GT(s.size(), 2u * 44100 * 55 / 100) << "captured audio";
  EXPECT_GT(rms(s, 0, 2 * 44100 / 5), 500.0);
  EXPECT_LT(rms(s, 2 * 44100 * 52 / 100, s.size()), 20.0);
}

// On a plain grey picture every pixel with much more green than red and
// blue is a specular highlight (d x 480 green against d x 300 red and blue).
TEST(TarskE2E, HighlightsBrightenTheDeepestPartOfTheWave) {
  const std::string dir = tk::temp_dir("tarsk_e2e_grey");
  ASSERT_TRUE(tk::make_sample_data("tarsk", dir));
  {
    const int w = 64, h = 64;
    tk::BmpLayout grey;
    grey.width = w;
    grey.height = h;
    grey.size_image = false;
    grey.pels_per_metre = 0;
    grey.pixels.assign(size_t(w) * h * 3, 128);
    std::vector<uint8_t> f = tk::bmp_file(grey);
    std::ofstream(dir + "/grey.bmp", std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
  }
  tk::RunResult r = tk::run(tk::bin("Tarsk"), {"grey.bmp"}, run_env(dir, 60), dir, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  plat::Image img;
  ASSERT_TRUE(plat::read_png(dir + "/shot.png", img));
  long grey = 0, highlight = 0;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      tk::Rgb p = tk::pixel(img, x, y);
      if (std::abs(p.r - 128) < 12 && std::abs(p.g - 128) < 12 && std::abs(p.b - 128) < 12) grey++;
      if (p.g > 170 && p.g - p.r >= 25 && p.g - p.b >= 25) highlight++;
    }
  EXPECT_GT(grey, 5000);
  EXPECT_GT(highlight, 300);
}

// The quit keys and a close from the window manager end the show through
// its shutdown, with status 0, at the next message pass.
TEST(TarskE2E, QuitKeysAndWindowCloseEndTheShow) {
  const std::string dir = tk::temp_dir("tarsk_e2e_quit");
  ASSERT_TRUE(tk::make_sample_data("tarsk", dir));
  const char* scripts[] = {"4 char q", "4 char Q", "4 key press Escape", "4 close"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    std::filesystem::remove(dir + "/shot-8.png");
    auto env = run_env(dir, 200);
    env["PLAT_DESKTOP"] = "320x240";
    env["PLAT_SHOT_AT"] = "8";
    env["PLAT_SCRIPT_TEXT"] = script;
    tk::RunResult r = tk::run(tk::bin("Tarsk"), {"ribbon.bmp"}, env, dir, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/shot-8.png"));
  }
}

// Start-up failures: one message box with the failing step's words, then
// exit code 1.
TEST(TarskE2E, StartUpFailureMessages) {
  const std::string dir = tk::temp_dir("tarsk_e2e_fail");
  ASSERT_TRUE(tk::make_sample_data("tarsk", dir));
  struct { const char* name; const char* fail; bool remove_stars; const char* text; } cases[] = {
      {"no multimedia library", "LoadLibraryA:winmm", false, "Failed to load WINMM.DLL"},
      {"no PlaySound", "GetProcAddress:PlaySound", false, "Failed to load PlaySound function"},
      {"no star picture", "", true,
       "Failed to initialize the Verite. Make sure your desktop is set at 16-bit color. "
       "You can also try lowering your desktop resolution."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remove_stars) std::filesystem::remove(dir + "/stars.bmp");
    auto env = run_env(dir, 5);
    if (*c.fail) env["PLAT_FAIL"] = c.fail;
    tk::RunResult r = tk::run(tk::bin("Tarsk"), {"ribbon.bmp"}, env, dir, 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Tarsk"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
}

}  // namespace
