#include <gtest/gtest.h>
#include <plat/core.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

plat::Options opts(long frames, long clock, bool headless = true) {
  plat::Options o;
  o.frames = frames;
  o.clock_step = clock;
  o.headless = headless;
  return o;
}

struct ExitCalled {
  int code;
};

}  // namespace

TEST(Script, EventsComeInOrderWhenDue) {
  plat::reset_for_tests(opts(-1, 10),
                        "# comment\n"
                        "2 key down Left Shift\n"
                        "2 char q\n"
                        "t50 mouse move 10 20\n"
                        "answer msgbox IDYES\n"
                        "answer file /tmp/some file.msh\n"
                        "4 close\n");
  plat::Event e;
  EXPECT_FALSE(plat::script_next_due(e));
  plat::frame_presented(nullptr);
  EXPECT_FALSE(plat::script_next_due(e));
  plat::frame_presented(nullptr);
  ASSERT_TRUE(plat::script_next_due(e));
  EXPECT_EQ(e.kind, "key");
  ASSERT_EQ(e.args.size(), 2u);
  EXPECT_EQ(e.args[0], "down");
  EXPECT_EQ(e.args[1], "Left Shift");
  ASSERT_TRUE(plat::script_next_due(e));
  EXPECT_EQ(e.kind, "char");
  // The clock reads 20 ms: the t50 line is not due, and holds back the rest.
  EXPECT_FALSE(plat::script_next_due(e));
  plat::advance_clock(30);
  ASSERT_TRUE(plat::script_next_due(e));
  EXPECT_EQ(e.kind, "mouse");
  EXPECT_EQ(e.args, (std::vector<std::string>{"move", "10", "20"}));
  ASSERT_TRUE(plat::script_pending());

  std::string v;
  EXPECT_TRUE(plat::script_answer("file", v));
  EXPECT_EQ(v, "/tmp/some file.msh");
  EXPECT_TRUE(plat::script_answer("msgbox", v));
  EXPECT_EQ(v, "IDYES");
  EXPECT_FALSE(plat::script_answer("msgbox", v));
}

TEST(Script, PopMovesTheVirtualClockToTheStamp) {
  plat::reset_for_tests(opts(-1, 10), "t500 key press A\n");
  ASSERT_NE(plat::script_peek(), nullptr);
  EXPECT_EQ(plat::now_ms(), 0u);
  plat::script_pop();
  EXPECT_EQ(plat::now_ms(), 500u);
  EXPECT_FALSE(plat::script_pending());
}

TEST(Clock, VirtualClockStepsPerFrameAndByWaits) {
  plat::reset_for_tests(opts(-1, 16), "");
  EXPECT_TRUE(plat::virtual_clock());
  EXPECT_EQ(plat::now_ms(), 0u);
  plat::frame_presented(nullptr);
  plat::frame_presented(nullptr);
  EXPECT_EQ(plat::now_ms(), 32u);
  plat::sleep_ms(100);
  EXPECT_EQ(plat::now_ms(), 132u);
}

TEST(Clock, RealClockIgnoresAdvance) {
  plat::reset_for_tests(opts(-1, 0), "");
  EXPECT_FALSE(plat::virtual_clock());
  uint32_t a = plat::now_ms();
  plat::advance_clock(100000);
  EXPECT_LT(plat::now_ms() - a, 50000u);
}

TEST(Frames, LimitAsksToQuitThenStopsAfterGrace) {
  plat::Options o = opts(3, 0);
  o.grace = 2;
  plat::reset_for_tests(o, "");
  plat::set_exit_hook([](int code) { throw ExitCalled{code}; });
  EXPECT_FALSE(plat::frame_presented(nullptr));
  EXPECT_FALSE(plat::frame_presented(nullptr));
  EXPECT_TRUE(plat::frame_presented(nullptr));
  EXPECT_TRUE(plat::stop_requested());
  EXPECT_TRUE(plat::frame_presented(nullptr));
  EXPECT_TRUE(plat::frame_presented(nullptr));
  try {
    plat::frame_presented(nullptr);
    FAIL() << "expected the process to be stopped";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
  plat::set_exit_hook(nullptr);
}

TEST(Frames, ShotAtListAndExitHooksRunLastFirst) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "plat_core_test";
  fs::create_directories(dir);
  plat::Options o = opts(-1, 0);
  o.shot = (dir / "s.png").string();
  o.shot_at = {2};
  plat::reset_for_tests(o, "");
  auto grab = [](plat::Image& img) {  // frame N shows red N * 50
    img.width = 2;
    img.height = 1;
    img.rgba = {static_cast<uint8_t>(plat::frame_count() * 50), 0, 0, 255, 0, 0, 0, 255};
    return true;
  };
  plat::frame_presented(grab);
  plat::frame_presented(grab);
  plat::Image back;
  ASSERT_TRUE(plat::read_png((dir / "s-2.png").string(), back));
  EXPECT_EQ(back.width, 2);
  EXPECT_EQ(back.rgba[0], 100);

  std::vector<int> order;
  plat::on_exit([&] { order.push_back(1); });
  plat::on_exit([&] { order.push_back(2); });
  plat::set_exit_hook([](int code) { throw ExitCalled{code}; });
  EXPECT_THROW(plat::exit_process(4), ExitCalled);
  plat::set_exit_hook(nullptr);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  plat::reset_for_tests(plat::Options{}, "");
}

TEST(Png, RoundTripAndRefusals) {
  namespace fs = std::filesystem;
  fs::path p = fs::temp_directory_path() / "plat_core_rt.png";
  plat::Image img;
  img.width = 3;
  img.height = 2;
  for (int i = 0; i < 6; ++i) img.rgba.insert(img.rgba.end(), {uint8_t(i * 40), uint8_t(255 - i), 7, 255});
  ASSERT_TRUE(plat::write_png(p.string(), img));
  plat::Image back;
  ASSERT_TRUE(plat::read_png(p.string(), back));
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgba, img.rgba);
  plat::Image empty;
  EXPECT_FALSE(plat::write_png(p.string(), empty));
  EXPECT_FALSE(plat::read_png("/nonexistent/x.png", back));
}

// The pacing every layer shares: frames shown at most hz times a second,
// the schedule started again after a stall, never a wait of a period or more.
TEST(Pacing, WaitsForTheNextPeriodAndStartsAgainAfterAStall) {
  using namespace std::chrono;
  using us = microseconds;
  struct Step { long at_us; long wait_us; };
  struct Case { const char* what; int hz; std::vector<Step> steps; };
  const Case cases[] = {
      {"60 Hz, frames drawn at once", 60, {{0, 0}, {1000, 15666}, {16666, 16666}, {33332, 16666}}},
      {"60 Hz, frames that take 10 ms", 60, {{0, 0}, {10000, 6666}, {26666, 6666}, {43332, 6666}}},
      {"a late frame is not waited for, the next is", 60, {{0, 0}, {30000, 0}, {31000, 2332}}},
      {"after a stall the schedule starts again", 60, {{0, 0}, {500000, 0}, {501000, 15666}}},
      {"the mode's rate", 75, {{0, 0}, {0, 13333}, {13333, 13333}}},
      {"no rate is 60 Hz", 0, {{0, 0}, {0, 16666}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::Pacer p;
    const steady_clock::time_point t0 = steady_clock::now();
    for (const Step& s : c.steps) {
      us wait = plat::pace_wait(p, t0 + us(s.at_us), c.hz);
      EXPECT_NEAR(static_cast<double>(wait.count()), static_cast<double>(s.wait_us), 2.0) << "at " << s.at_us;
    }
  }
}

// N frames presented back to back take at least N-1 periods of waits.
TEST(Pacing, FramesDrawnAtOnceAreHeldToTheRate) {
  using namespace std::chrono;
  plat::Pacer p;
  steady_clock::time_point now = steady_clock::now();
  microseconds total(0);
  for (int i = 0; i < 120; ++i) {
    microseconds w = plat::pace_wait(p, now, 60);
    total += w;
    now += w;  // the layer sleeps that long, then draws in no time
  }
  EXPECT_GE(total.count(), 119 * 16666);
}

// A screenshot reads only the frames it writes: those of the list, the one
// at the limit and, when the run ends first, the last one (at exit, or when
// the layer lets go of the picture), each once and with its own picture.
TEST(Frames, OnlyTheFramesWrittenAreRead) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "plat_core_test_reads";
  fs::create_directories(dir);
  struct Case {
    long frames;       // limit (-1: none)
    long presented;    // frames the run presents
    bool let_go;       // the layer lets go of the picture before the end
    long reads;        // frames read in all
    uint8_t last_red;  // what the last shot shows
  };
  const Case cases[] = {
      {-1, 9, false, 2, 9 * 20},  // frame 3 and, at exit, the last one
      {6, 6, false, 2, 6 * 20},   // frame 3 and the limit
      {6, 8, false, 3, 8 * 20},   // ... and a frame drawn after the limit
      {-1, 9, true, 2, 9 * 20},   // the window goes first: read then, not again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.frames << ", " << c.presented << " frames");
    const std::string shot = (dir / "s.png").string();
    fs::remove(shot);
    plat::Options o = opts(c.frames, 0);
    o.shot = shot;
    o.shot_at = {3};
    o.grace = 100;
    plat::reset_for_tests(o, "");
    long reads = 0;
    auto grab = [&reads](plat::Image& img) {
      ++reads;
      img.width = 1;
      img.height = 1;
      img.rgba = {static_cast<uint8_t>(plat::frame_count() * 20), 0, 0, 255};
      return true;
    };
    for (long f = 0; f < c.presented; ++f) plat::frame_presented(grab);
    if (c.let_go) plat::keep_shown_frame();
    plat::set_exit_hook([](int code) { throw ExitCalled{code}; });
    EXPECT_THROW(plat::exit_process(0), ExitCalled);
    plat::set_exit_hook(nullptr);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(plat::frames_grabbed(), c.reads);
    plat::Image back;
    ASSERT_TRUE(plat::read_png(shot, back));
    EXPECT_EQ(back.rgba[0], c.last_red);
  }
  plat::reset_for_tests(plat::Options{}, "");
}

// A present's last step left pending runs once, on the thread that left it,
// at the first wait that may block: a sleep (real or virtual clock), a
// paced present that waits, the frame a test holds to look at, the
// process's end; and before the next one is left.
namespace {
int g_shows = 0;
void count_show() { ++g_shows; }
}  // namespace

TEST(PendingShow, RunsOnceAtTheFirstWaitThatMayBlock) {
  namespace fs = std::filesystem;
  const std::string hold = (fs::temp_directory_path() / "plat_core_hold").string();
  struct Case {
    const char* wait;
    std::function<void()> run;
  } cases[] = {
      {"sleep, real clock", [] { plat::sleep_ms(1); }},
      {"sleep, virtual clock",
       [] {
         plat::reset_for_tests(opts(-1, 10), "");
         plat::sleep_ms(5);
       }},
      {"paced present that waits",
       [] {
         plat::reset_for_tests(opts(-1, 0, false), "");
         plat::pace(1000);   // the first frame starts the schedule
         plat::pace(1000);   // the next waits for its period
       }},
      {"held frame",
       [&] {
         plat::Options o = opts(-1, 10);
         o.hold_frame = 1;
         o.hold_file = hold;
         plat::reset_for_tests(o, "");
         plat::frame_presented(nullptr);
         // (whoever looks removes the file)
         std::thread look([&] {
           while (!fs::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
           fs::remove(hold);
         });
         plat::frame_shown();
         look.join();
       }},
      {"process end",
       [] {
         plat::set_exit_hook([](int code) { throw ExitCalled{code}; });
         EXPECT_THROW(plat::exit_process(0), ExitCalled);
         plat::set_exit_hook(nullptr);
       }},
      {"next one left", [] { plat::defer_show(&count_show); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    plat::reset_for_tests(opts(-1, 0), "");
    g_shows = 0;
    plat::defer_show(&count_show);
    EXPECT_TRUE(plat::show_pending());
    c.run();
    EXPECT_EQ(g_shows, 1);
    plat::finish_pending_show();   // (the one left by the last case)
    EXPECT_FALSE(plat::show_pending());
  }
  plat::reset_for_tests(plat::Options{}, "");
}

TEST(PendingShow, OnlyTheThreadThatLeftItRunsIt) {
  g_shows = 0;
  plat::defer_show(&count_show);
  std::thread other([] {
    EXPECT_FALSE(plat::show_pending());
    plat::finish_pending_show();
    plat::sleep_ms(0);
  });
  other.join();
  EXPECT_EQ(g_shows, 0);
  EXPECT_TRUE(plat::show_pending());
  plat::finish_pending_show();
  plat::finish_pending_show();
  EXPECT_EQ(g_shows, 1);
}
