// The Win32 front end in process: every start-up failure ends it with its
// message and without a display change; a run switches to 800 x 600 at the
// build's depth and restores the desktop when Esc ends it.
#include <windows.h>

#include <plat/core.h>
#include <plat/display.h>
#include <plat/test.h>
#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "scene.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

#if MOX_COLOR_BITS == 16
const std::string kBits = "16";
const char* const kNotFound = "Fullscreen not supported for requested colordepth";
const char* const kRestart = "Must restart to get Fullscreen 16-bit";
const char* const kBadMode = "Fullscreen 16-bit not supported";
const char* const kFailed = "Hardware failed to change to 800x600x16bit";
#else
const std::string kBits = "32";
const char* const kNotFound = "Fullscreen not supported for requested mode";
const char* const kRestart = "Must restart to get Fullscreen 32-bit";
const char* const kBadMode = "Fullscreen 32-bit not supported";
const char* const kFailed = "Hardware failed to change to 800x600x32bit";
#endif

using Msgs = std::vector<std::pair<std::string, std::string>>;  // caption, text

struct StartCase {
  const char* name;
  const char* fail;  // call made to fail ("" none)
  long value;
  int modes;         // 0: the layer's list; else a list of this many modes
  int match_at;      // where 800x600 at the build's depth stands (-1: nowhere)
  Msgs messages;
  bool runs;         // the scene starts and the display changes
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class W32Start : public ::testing::TestWithParam<StartCase> {
 protected:
  static void SetUpTestSuite() {
    // The layer's window state comes first, so that it outlives the layer's
    // own clean-up at process end.
    plat::test::reset_windows();
    // One folder per process: ctest runs the cases side by side.
    data_ = plat::testkit::temp_dir("w32moxdemo-inproc-" + kBits + "-" + std::to_string(getpid()));
    ASSERT_TRUE(plat::testkit::make_sample_data("moxdemo", data_));
    default_modes_ = plat::display::modes();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(data_); }
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(data_);
    plat::Options o;
    o.clock_step = 16;
    o.headless = true;
    plat::reset_for_tests(o, "5 key press Escape");
    plat::test::reset_windows();
    plat::test::clear_sinks();
    plat::test::clear_failures();
    plat::display::set_modes(default_modes_);
    scene_frame_function = nullptr;
  }
  void TearDown() override {
    // The program leaves its context to the system; the test releases it.
    if (HGLRC rc = wglGetCurrentContext()) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(rc);
    }
    plat::test::clear_failures();
    plat::display::set_modes(default_modes_);
    std::filesystem::current_path(old_);
  }
  static std::string data_;
  static std::vector<plat::display::Mode> default_modes_;
  std::filesystem::path old_;
};
std::string W32Start::data_;
std::vector<plat::display::Mode> W32Start::default_modes_;

TEST_P(W32Start, MessagesAndDisplay) {
  const StartCase& c = GetParam();
  if (*c.fail) plat::test::fail(c.fail, c.value);
  if (c.modes > 0) {
    std::vector<plat::display::Mode> list;
    for (int i = 0; i < c.modes; ++i) list.push_back({640 + 8 * i, 480, 32, 60});
    if (c.match_at >= 0) list[c.match_at] = {800, 600, std::stoi(kBits), 60};
    plat::display::set_modes(list);
  }
  EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWDEFAULT), 0);

  Msgs got;
  for (const auto& m : plat::test::messages()) got.push_back({m.caption, m.text});
  EXPECT_EQ(got, c.messages);
  std::vector<std::string> changes = plat::test::display_changes();
  if (c.runs) {
    EXPECT_EQ(changes, (std::vector<std::string>{"800x600x" + kBits, "restore"}));
    EXPECT_FALSE(plat::display::changed());
    EXPECT_GE(plat::frame_count(), 5);
  } else {
    EXPECT_TRUE(changes.empty());
  }
  // The scene is only set up once there is a context to draw with.
  bool context = std::string(c.fail) != "RegisterClassA" && std::string(c.fail) != "CreateWindowExA" &&
                 std::string(c.fail) != "wglCreateContext";
  EXPECT_EQ(scene_frame_function != nullptr, context);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, W32Start,
    ::testing::Values(
        StartCase{"runs", "", 0, 0, 0, {}, true},
        StartCase{"mode_beyond_fifty", "", 0, 60, 55, {}, true},
        StartCase{"register_fails", "RegisterClassA", 0, 0, 0, {{"moxDemo", "Couldn't Register Window Class"}}, false},
        StartCase{"window_fails", "CreateWindowExA", 0, 0, 0, {{"moxDemo", "Couldn't Create Window"}}, false},
        StartCase{"context_fails", "wglCreateContext", 0, 0, 0,
                  {{"TestA", "Failed to Create OpenGL Rendering Context."}, {"moxDemo", "Couldn't Create Window"}},
                  false},
        StartCase{"no_mode", "", 0, 7, -1, {{"Init", kNotFound}}, false},
        StartCase{"no_mode_in_sixty", "", 0, 60, -1, {{"Init", kNotFound}}, false},
        StartCase{"change_restart", "ChangeDisplaySettings", 1, 0, 0, {{"Init", kRestart}}, false},
        StartCase{"change_bad_mode", "ChangeDisplaySettings", -2, 0, 0, {{"Init", kBadMode}}, false},
        StartCase{"change_failed", "ChangeDisplaySettings", -1, 0, 0, {{"Init", kFailed}}, false},
        StartCase{"change_other", "ChangeDisplaySettings", 7, 0, 0, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
