/*
 * Plays the demo's music modules and checks both the sound and the scenes' handling of it. The
 * fixture tests open the MIDAS kit themselves with manual output, so samples arrive when render is
 * called and can be compared in memory. The start-up test has no fixture, because cube_init_music
 * must open the kit itself, once per failing step and once more without a failure. The cube_
 * functions share the globals cube_music_ok, cube_module and cube_play_handle, which the tests set
 * or inspect directly.
 */
#include <gtest/gtest.h>
#include <plat/midas_test.h>
#include <plat/test.h>
#include <plat/testkit.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <midasdll.h>

#include "scenes.h"
#include "shell.h"

namespace {

// The buffer holds two values per frame, so 44100 frames give 88200. A failed load is recorded as
// a failure and yields an empty vector, which then also fails the caller's loudness check.
std::vector<int16_t> play_for(const std::string& path, int frames) {
  MIDASmodule m = MIDASloadModule(path.c_str());
  EXPECT_NE(m, nullptr) << path;
  if (!m) return {};
  MIDASmodulePlayHandle h = MIDASplayModule(m, TRUE);
  EXPECT_NE(h, 0u);
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  plat::midas::render(pcm.data(), frames);
  MIDASstopModule(h);
  MIDASfreeModule(m);
  return pcm;
}

struct Music : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // ctest runs each test in its own process, side by side: one folder each.
    dir = plat::testkit::temp_dir(std::string("lumivane_music_") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(plat::testkit::make_sample_data("lumivane", dir));
    // A failed ASSERT here ends SetUp and skips the test body, while TearDown still runs.
    ASSERT_TRUE(MIDASstartup());
    plat::midas::set_output(plat::midas::Output::Manual);
    ASSERT_TRUE(MIDASinit());
    ASSERT_TRUE(MIDASstartBackgroundPlay(0));
    ASSERT_TRUE(MIDASopenChannels(24));
  }
  void TearDown() override { MIDASclose(); }
};

}  // namespace

TEST_F(Music, EverySceneModuleLoadsAndSoundsItsOwnTune) {
  const char* names[] = {"aa_tjesc.xm", "citadel.xm", "artifact.xm", "beginnin.xm"};
  std::vector<std::vector<int16_t>> pcm;
  for (const char* n : names) {
    SCOPED_TRACE(n);
    pcm.push_back(play_for(dir + "/" + n, 44100));
    long loud = 0;
    for (int16_t s : pcm.back())
      if (std::abs(s) > 500) ++loud;
    // More than 4410 of the 88200 values, about 5 percent, must exceed 500 in size.
    EXPECT_GT(loud, 4410) << "not silence";
  }
  // Compares each pair once: four modules make six comparisons.
  for (size_t a = 0; a < pcm.size(); ++a)
    for (size_t b = a + 1; b < pcm.size(); ++b) EXPECT_NE(pcm[a], pcm[b]) << a << " " << b;
}

TEST_F(Music, SceneCallsSkipFailedLoadsAndFreeTheirModule) {
  namespace fs = std::filesystem;
  fs::path old = fs::current_path();
  // The scene calls get bare file names, so the data folder must be the current one. The checks
  // are EXPECTs, so a failed one still reaches the line that restores the old folder.
  fs::current_path(dir);
  // The fixture opened the kit without cube_init_music, so the flag is set by hand.
  cube_music_ok = 1;
  EXPECT_EQ(cube_play_module("missing.xm"), 0);
  EXPECT_EQ(cube_module, nullptr);
  EXPECT_EQ(cube_play_handle, 0u);
  cube_stop_module();  // nothing to stop: no call with a zero handle
  EXPECT_EQ(cube_play_module("citadel.xm"), 1);
  EXPECT_NE(cube_module, nullptr);
  EXPECT_EQ(plat::midas::playing_count(), 1);
  cube_stop_module();
  EXPECT_EQ(cube_module, nullptr);
  EXPECT_EQ(plat::midas::playing_count(), 0);
  bool freed = false;
  for (const auto& e : plat::midas::events())
    if (e.what.find("free") == 0 && e.what.find("citadel") != std::string::npos) freed = true;
  EXPECT_TRUE(freed);
  cube_music_ok = 0;
  EXPECT_EQ(cube_play_module("citadel.xm"), 0);  // no kit: no module calls
  fs::current_path(old);
}

TEST(MusicStartUp, EachFailingStepShowsItsOwnBoxAndTheShowGoesOn) {
  struct Row {
    const char* step;
    const char* text;
  };
  const Row rows[] = {
      {"MIDASstartup", "MIDASstartup error."},
      {"MIDASinit", "MIDASinit error."},
      {"MIDASstartBackgroundPlay", "StartPlay problem."},
      {"MIDASopenChannels", "Channel allocation problem."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.step);
    plat::test::clear_sinks();
    plat::midas::set_output(plat::midas::Output::Manual);
    plat::midas::fail_next(r.step);
    EXPECT_EQ(cube_init_music(nullptr), 0);
    EXPECT_EQ(cube_music_ok, 0);
    // An ASSERT, because the next lines index the first message.
    ASSERT_EQ(plat::test::messages().size(), 1u);
    EXPECT_EQ(plat::test::messages()[0].text, r.text);
    EXPECT_EQ(plat::test::messages()[0].caption, "Error");  // a box without caption
    // Without a kit the scenes make no module calls.
    EXPECT_EQ(cube_play_module("aa_tjesc.xm"), 0);
    cube_stop_module();
    cube_close_music();
    MIDASclose();
  }
  plat::test::clear_sinks();
  plat::midas::set_output(plat::midas::Output::Manual);
  EXPECT_EQ(cube_init_music(nullptr), 1);
  EXPECT_TRUE(plat::test::messages().empty());
  cube_close_music();
}
