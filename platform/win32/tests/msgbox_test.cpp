// No test waits for a person: with an X display present and the fonts a
// desktop has, a message box shown by a test returns at once (every test
// process is headless), while the same box in a program that opts out of
// headless mode is really drawn and waits for a click.
#include <plat/testkit.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace tk = plat::testkit;

namespace {

tk::RunResult probe_box(const std::map<std::string, std::string>& extra, int timeout_s) {
  std::string dir = tk::temp_dir("win32-msgbox");
  std::map<std::string, std::string> env = {{"PLAT_FRAMES", "4"}, {"PLAT_CLOCK", "20"},
                                            {"PLAT_VIDEO", "sdl"}, {"PLAT_SCRIPT_TEXT", "1 menu 503"},
                                            {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"SDL_AUDIODRIVER", "dummy"}};
  for (auto& [k, v] : extra) env[k] = v;
  return tk::run(tk::bin("plat_win32_probe"), {"cpu"}, env, dir, timeout_s);
}

void kill_children() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream stat(e.path() / "stat");
    std::string pid, comm, state;
    long ppid = 0;
    if (stat >> pid >> comm >> state >> ppid && ppid == getpid()) kill(std::stol(pid), SIGKILL);
  }
}

}  // namespace

// A unit test's own message box, in the test process itself. Should the
// box wait for a click, a watchdog takes it down (SDL draws it from a child
// process) and the test fails by its time.
TEST(MessageBoxInATest, ReturnsAtOnceWithADisplay) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under the test kit's X server";
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(15));
    kill_children();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::fprintf(stderr, "FAILED: MessageBoxA in a test is waiting for a click\n");
    std::fflush(stderr);
    _exit(1);
  }).detach();
  auto t0 = std::chrono::steady_clock::now();
  int answer = MessageBoxA(nullptr, "a box a test shows", "Test", MB_YESNO | MB_ICONERROR);
  auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_LT(waited.count(), 10) << "MessageBoxA in a test waited for a click";
  EXPECT_EQ(answer, IDYES);
}

// A program a test starts is headless unless the test names PLAT_HEADLESS.
TEST(MessageBoxInATest, ProgramsStartedByATestDoNotWait) {
  tk::RunResult r = probe_box({}, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("MessageBox [About] hello"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("command 503"), std::string::npos) << r.out;
}

// The fake for the interactive path: a scripted answer.
TEST(MessageBoxInATest, InteractiveProgramsTakeTheScriptedAnswer) {
  tk::RunResult r = probe_box({{"PLAT_HEADLESS", "0"}, {"PLAT_SCRIPT_TEXT", "1 menu 503;answer msgbox IDOK"}}, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("command 503"), std::string::npos) << r.out;
}

// Where this one passes, the two above are worth something: this X server
// has the fonts a desktop has, so an interactive box is drawn and waits.
TEST(MessageBoxInATest, TheBoxReallyWaitsWhenAProgramOptsIn) {
  tk::RunResult r = probe_box({{"PLAT_HEADLESS", "0"}}, 5);
  EXPECT_EQ(r.status, -1) << "the box did not wait (are the X fonts installed?)\n" << r.err;
  EXPECT_EQ(r.out.find("command 503"), std::string::npos) << r.out;
}
