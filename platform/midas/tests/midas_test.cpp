// The music kit without a device: modules are loaded from small MOD files
// made here, and the mix is pulled with render().
#include <midasdll.h>
#include <plat/core.h>
#include <plat/midas_test.h>

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pm = plat::midas;

namespace {

// Drives the music kit through its public calls and judges it by the sound it yields. make_mod
// builds a module as bytes, the fixture writes it to a temporary folder, and pull takes PCM out of
// the kit, which rms and crossings_per_s reduce to loudness and pitch. In manual output the songs
// advance just by the frames pulled, so 4410 frames are a tenth of a second whatever the real
// clock says. The kit is one per process, so its output choice and handle counter carry over from
// test to test.
void be16(std::vector<uint8_t>& v, int x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

// A 4-channel "M.K." module: one looped square-wave sample of `cycle` bytes
// per period, played on channel 0 at row 0; the pattern breaks after `rows`.
std::vector<uint8_t> make_mod(int cycle, int rows) {
  // The title takes 20 bytes; 31 sample headers of 30 bytes, 130 bytes of order data and the
  // 4-byte tag follow, so the pattern begins at byte 1084.
  std::vector<uint8_t> v(20, 0);
  std::memcpy(v.data(), "test", 4);
  const int len = cycle * 8;
  for (int s = 0; s < 31; ++s) {
    std::vector<uint8_t> h(22, 0);
    v.insert(v.end(), h.begin(), h.end());
    // Lengths and loops are counted in 16-bit words: cycle 32 gives 256 bytes, written as 128.
    be16(v, s == 0 ? len / 2 : 0);
    v.push_back(0);
    v.push_back(s == 0 ? 64 : 0);
    be16(v, 0);
    // A loop from 0 over the whole sample lets the single note sound on without being struck
    // again.
    be16(v, s == 0 ? len / 2 : 1);
  }
  v.push_back(1);
  v.push_back(127);
  std::vector<uint8_t> order(128, 0);
  v.insert(v.end(), order.begin(), order.end());
  v.insert(v.end(), {'M', '.', 'K', '.'});
  std::vector<uint8_t> pat(1024, 0);
  const int period = 428;
  // Sample number and period share the cell: period 428 is 0x1AC, so the bytes become 01 AC 10,
  // with the low half of sample number 1 in the third byte.
  pat[0] = static_cast<uint8_t>((1 & 0xF0) | (period >> 8));
  pat[1] = static_cast<uint8_t>(period & 0xFF);
  pat[2] = static_cast<uint8_t>((1 & 0x0F) << 4);
  if (rows < 64) {
    // A row is 16 bytes, so rows = 2 puts the break at offset 20, in row 1. That row still plays
    // out before the song leaves the pattern.
    uint8_t* cell = &pat[static_cast<size_t>((rows - 1) * 16 + 4)];  // channel 1
    cell[2] = 0x0D;  // pattern break
    cell[3] = 0;
  }
  v.insert(v.end(), pat.begin(), pat.end());
  // Sample data is signed 8-bit, so -100 is stored as 156.
  for (int i = 0; i < len; ++i) v.push_back(static_cast<uint8_t>((i % cycle) < cycle / 2 ? 100 : -100));
  return v;
}

double rms(const std::vector<int16_t>& pcm) {
  double s = 0;
  for (int16_t x : pcm) s += double(x) * x;
  return pcm.empty() ? 0 : std::sqrt(s / pcm.size());
}

// Each call moves the playing songs on by `frames`, so consecutive pulls hear consecutive
// stretches.
std::vector<int16_t> pull(int frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  pm::render(pcm.data(), frames);
  return pcm;
}

// Sign changes per second on the left channel.
double crossings_per_s(const std::vector<int16_t>& pcm) {
  int n = 0;
  // Left samples sit at the even indexes. A square wave changes sign twice a cycle, so the result
  // is twice the pitch.
  for (size_t i = 2; i < pcm.size(); i += 2)
    if ((pcm[i] >= 0) != (pcm[i - 2] >= 0)) ++n;
  return n / (double(pcm.size() / 2) / pm::kRate);
}

class Midas : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("midas_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    write("low.mod", make_mod(32, 64));
    write("high.mod", make_mod(8, 64));
    write("Short.MOD", make_mod(16, 2));
    old = fs::current_path();
    // The tests load by bare name, which the kit looks up in the current folder.
    fs::current_path(dir);
    // Must come before MIDASinit, which adds a source to the shared mixer unless the output is
    // manual.
    pm::set_output(pm::Output::Manual);
    ASSERT_TRUE(MIDASstartup());
    ASSERT_TRUE(MIDASinit());
    ASSERT_TRUE(MIDASstartBackgroundPlay(0));
  }
  void TearDown() override {
    MIDASclose();
    // Leave the folder before it is deleted, so the process does not keep a removed current
    // folder.
    fs::current_path(old);
    fs::remove_all(dir);
  }
  void write(const std::string& name, const std::vector<uint8_t>& b) {
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // load opens it.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  fs::path dir, old;
};

TEST_F(Midas, LoopedModuleSoundsUntilStoppedAndStaysLoaded) {
  MIDASmodule m = MIDASloadModule("low.mod");
  ASSERT_NE(m, nullptr);
  EXPECT_LT(rms(pull(4410)), 1.0) << "nothing plays before MIDASplayModule";
  MIDASmodulePlayHandle h = MIDASplayModule(m, TRUE);
  ASSERT_NE(h, 0u);
  // One second lies well inside the first pass: 64 rows of 0.12 s last 7.68 s.
  auto pcm = pull(44100);
  EXPECT_GT(rms(pcm), 500.0);
  // 8287 Hz sample rate over a 32-byte cycle: about 259 Hz, 518 crossings/s.
  EXPECT_NEAR(crossings_per_s(pcm), 518, 60);
  EXPECT_TRUE(MIDASstopModule(h));
  EXPECT_LT(rms(pull(4410)), 1.0);
  EXPECT_FALSE(MIDASstopModule(h)) << "a stopped handle is unknown";
  // Still loaded: it plays again under a new handle.
  MIDASmodulePlayHandle h2 = MIDASplayModule(m, TRUE);
  EXPECT_NE(h2, 0u);
  // The kit numbers plays upwards, so the old handle cannot stop the new play.
  EXPECT_NE(h2, h);
  EXPECT_GT(rms(pull(4410)), 500.0);
  EXPECT_TRUE(MIDASfreeModule(m));
  EXPECT_LT(rms(pull(4410)), 1.0) << "freeing stops the play";
  EXPECT_EQ(pm::playing_count(), 0);
}

TEST_F(Midas, TwoModulesMixAndSwitch) {
  MIDASmodule a = MIDASloadModule("low.mod");
  MIDASmodule b = MIDASloadModule("high.mod");
  MIDASmodulePlayHandle ha = MIDASplayModule(a, TRUE);
  MIDASmodulePlayHandle hb = MIDASplayModule(b, TRUE);
  EXPECT_EQ(pm::playing_count(), 2);
  double both = rms(pull(22050));
  MIDASstopModule(ha);
  MIDASfreeModule(a);
  auto high = pull(44100);
  EXPECT_GT(both, rms(high));
  // 8287 / 8 is about 1036 Hz, thus 2072 crossings a second: the low module is gone from the mix.
  EXPECT_NEAR(crossings_per_s(high), 2072, 150);
  MIDASstopModule(hb);
}

TEST_F(Midas, LoopFlagDecidesWhetherTheSongEnds) {
  // The short song lasts two rows (0.24 s at speed 6, 125 BPM).
  MIDASmodule m = MIDASloadModule("short.mod");  // found without case
  ASSERT_NE(m, nullptr);
  MIDASplayModule(m, FALSE);
  EXPECT_GT(rms(pull(4410)), 500.0);
  // With 0.1 s already pulled, another second runs past the end at 0.24 s; the mix then marks the
  // module as not playing.
  pull(44100);
  EXPECT_LT(rms(pull(4410)), 1.0) << "played once, then silent";
  EXPECT_EQ(pm::playing_count(), 0);
  MIDASplayModule(m, TRUE);
  // Two seconds are about eight passes of the 0.24 s song.
  pull(44100 * 2);
  EXPECT_GT(rms(pull(4410)), 500.0) << "looped, it goes on";
}

TEST_F(Midas, BackgroundPlayGatesTheMix) {
  MIDASmodule m = MIDASloadModule("low.mod");
  MIDASplayModule(m, TRUE);
  EXPECT_TRUE(MIDASstopBackgroundPlay());
  // While stopped, the mix returns before it asks libxmp for sound, so the song holds its place
  // and stays marked as playing.
  EXPECT_LT(rms(pull(4410)), 1.0);
  EXPECT_TRUE(MIDASstartBackgroundPlay(0));
  EXPECT_GT(rms(pull(4410)), 500.0);
}

TEST_F(Midas, NullsUnknownsAndBadFilesAreHarmless) {
  EXPECT_EQ(MIDASloadModule(nullptr), nullptr);
  EXPECT_EQ(MIDASloadModule("missing.mod"), nullptr);
  // 100 bytes are fewer than a MOD header needs, so the file is found but the loader rejects it.
  write("garbage.mod", std::vector<uint8_t>(100, 0x55));
  EXPECT_EQ(MIDASloadModule("garbage.mod"), nullptr);
  EXPECT_EQ(MIDASplayModule(nullptr, TRUE), 0u);
  EXPECT_FALSE(MIDASstopModule(0));
  EXPECT_FALSE(MIDASstopModule(12345));
  EXPECT_FALSE(MIDASfreeModule(nullptr));
  MIDASmodule m = MIDASloadModule("low.mod");
  EXPECT_TRUE(MIDASfreeModule(m));
  // The kit only compares the old pointer with its list. Load nothing between the free and these
  // checks: a new record could get the same address.
  EXPECT_FALSE(MIDASfreeModule(m)) << "a freed module is unknown";
  EXPECT_EQ(MIDASplayModule(m, TRUE), 0u);
  EXPECT_TRUE(MIDASopenChannels(24));
  EXPECT_TRUE(MIDAScloseChannels());
}

TEST_F(Midas, CloseReleasesEverythingAndIsRepeatable) {
  MIDASmodule m = MIDASloadModule("low.mod");
  MIDASplayModule(m, TRUE);
  EXPECT_TRUE(MIDASclose());
  EXPECT_EQ(pm::playing_count(), 0);
  // Closing emptied the module list, so the old pointer matches nothing.
  EXPECT_FALSE(MIDASfreeModule(m));
  EXPECT_TRUE(MIDASclose());
  EXPECT_TRUE(MIDAScloseChannels());
  EXPECT_TRUE(MIDASstopBackgroundPlay());
}

TEST(MidasFailures, EachStartStepCanBeMadeToFail) {
  pm::set_output(pm::Output::Manual);
  for (const char* step : {"MIDASstartup", "MIDASinit", "MIDASstartBackgroundPlay", "MIDASopenChannels"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(MIDASstartup());
    // Set after the startup above, which would otherwise use up a "MIDASstartup" failure. The
    // startup below clears the events but keeps pending failures.
    pm::fail_next(step);
    std::string s = step;
    // All four steps run whichever one fails: none depends on the answer of the one before, and a
    // failure is used up by the step it names.
    BOOL r1 = MIDASstartup();
    BOOL r2 = MIDASinit();
    BOOL r3 = MIDASstartBackgroundPlay(0);
    BOOL r4 = MIDASopenChannels(24);
    EXPECT_EQ(r1, s != "MIDASstartup");
    EXPECT_EQ(r2, s != "MIDASinit");
    EXPECT_EQ(r3, s != "MIDASstartBackgroundPlay");
    EXPECT_EQ(r4, s != "MIDASopenChannels");
    EXPECT_TRUE(MIDASclose());
  }
}

// The background player on a real (dummy) device: it plays on the audio
// thread while the program changes what plays.
TEST(MidasDevice, PlaysOnTheAudioThread) {
  // SDL reads this when its audio starts, so it has to be set before MIDASinit.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pm::set_output(pm::Output::Device);
  fs::path dir = fs::temp_directory_path() / ("midas_dev_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "a.mod").string();
  auto bytes = make_mod(32, 64);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_TRUE(MIDASstartup());
  ASSERT_TRUE(MIDASinit());
  ASSERT_TRUE(MIDASstartBackgroundPlay(0));
  for (int i = 0; i < 5; ++i) {
    MIDASmodule m = MIDASloadModule(path.c_str());
    ASSERT_NE(m, nullptr);
    MIDASmodulePlayHandle h = MIDASplayModule(m, TRUE);
    EXPECT_NE(h, 0u);
    // Gives the audio thread time to pull while the module plays, so the stop and free below meet
    // a running mixer.
    SDL_Delay(30);
    EXPECT_TRUE(MIDASstopModule(h));
    EXPECT_TRUE(MIDASfreeModule(m));
  }
  EXPECT_TRUE(MIDASstopBackgroundPlay());
  EXPECT_TRUE(MIDASclose());
  // The choice outlives MIDASclose and MIDASstartup, so it is put back for later tests.
  pm::set_output(pm::Output::Manual);
  fs::remove_all(dir);
}

TEST(MidasFailures, KitThatDidNotStartAnswersFailure) {
  pm::set_output(pm::Output::Manual);
  ASSERT_TRUE(MIDASstartup());
  pm::fail_next("MIDASinit");
  EXPECT_FALSE(MIDASinit());
  // The load is refused before the name is looked up, so no such file is needed.
  EXPECT_EQ(MIDASloadModule("anything.mod"), nullptr);
  EXPECT_EQ(MIDASplayModule(nullptr, TRUE), 0u);
  EXPECT_FALSE(MIDASstopModule(0));
  EXPECT_FALSE(MIDASfreeModule(nullptr));
  EXPECT_TRUE(MIDAScloseChannels());
  EXPECT_TRUE(MIDASstopBackgroundPlay());
  EXPECT_TRUE(MIDASclose());
}

// No startup here: the kit is either fresh or as an earlier MIDASclose left it, in both cases with
// no mixer source and no modules to release.
TEST(MidasFailures, KitThatNeverStartedClosesHarmlessly) {
  EXPECT_TRUE(MIDAScloseChannels());
  EXPECT_TRUE(MIDASstopBackgroundPlay());
  EXPECT_TRUE(MIDASclose());
}

}  // namespace
