// Run controls shared by every layer: frame limit, screenshots, a virtual
// clock, scripted input and non-blocking answers for headless test runs.
//
// Environment (all optional, one prefix):
//   PLAT_FRAMES=N        stop after N presented frames (exit status 0)
//   PLAT_SHOT=file.png   write the last presented frame there (at exit or at
//                        the frame limit)
//   PLAT_SHOT_AT=K,L,..  also write frames K, L, ... to file-K.png, file-L.png
//   PLAT_CLOCK=MS        virtual clock: every clock advances by MS per
//                        presented frame (and by waits), never by real time
//   PLAT_SCRIPT=file     scripted input, see below
//   PLAT_SCRIPT_TEXT=..  the same script inline, lines separated by ';'
//   PLAT_HEADLESS=1      message boxes and dialogs never block: they print to
//                        stderr and take their answer from the script
//   PLAT_GRACE=N         frames a program may still present after the frame
//                        limit asked it to quit, before it is stopped at once
//                        (default 30)
//
// Script lines:   STAMP KIND ARGS...     or    answer KIND VALUE...
//   STAMP is a frame number N (due once N frames have been presented) or
//   tMS (due once the clock reads MS milliseconds).
//   KIND/ARGS: key down NAME | key up NAME | key press NAME | char C |
//              mouse move X Y | mouse down BUTTON X Y | mouse up BUTTON X Y |
//              wheel DY | menu ID | close
//   NAME is an SDL key name ("Left", "Escape", "Return", "Space", "F1", "A",
//   "Left Shift", ...), matched without case; BUTTON is left, middle or right.
//   "answer" lines are consumed in order by message boxes and dialogs of that
//   KIND (msgbox, file, dialog, ...), whenever they come.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

struct Options {
  long frames = -1;            // -1: no limit
  std::string shot;            // "" : none
  std::vector<long> shot_at;   // extra frames to write
  long clock_step = 0;         // 0: real clock
  bool headless = false;
  long grace = 30;
};

// Options from the environment, read once.
const Options& options();
bool headless();
bool virtual_clock();

// --- clock -----------------------------------------------------------------
// Milliseconds since the process started (virtual under PLAT_CLOCK).
uint32_t now_ms();
// Under the virtual clock a layer that waits (a blocking message loop, a
// sleep) moves the clock forward instead; ignored under the real clock.
void advance_clock(uint32_t ms);
// Sleep for ms of real time, or advance the virtual clock.
void sleep_ms(uint32_t ms);

// --- frames ----------------------------------------------------------------
// An RGBA picture of a presented frame, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width*height*4
};
// Called by a layer once per presented frame. `grab` fills in the frame's
// pixels; it is only called when a screenshot may need this frame.
// Returns true once the frame limit is reached: the layer should then ask
// the program to quit its own way (a close or quit message). A program that
// presents more than PLAT_GRACE further frames is stopped at once.
bool frame_presented(const std::function<bool(Image&)>& grab);
// Called by a layer once the frame just counted is on the screen (after the
// native swap or blit). With PLAT_HOLD=K:FILE set, the program stops there at
// frame K: it creates FILE and waits (up to a minute) until someone removes
// it, so that a test can look at what the screen shows.
void frame_shown();
// Frames presented so far.
long frame_count();
// True when frame_presented has reached the frame limit.
bool stop_requested();
// True when presents will need pixels (a screenshot is configured).
bool wants_pixels();

// --- pacing ----------------------------------------------------------------
// The one pacing decision of every layer (Win32 presents, WGL, DirectDraw,
// the board, GLUT): frames are shown at most `hz` times a second, on a
// schedule that starts again after a stall.
struct Pacer {
  std::chrono::steady_clock::time_point next{};
  bool started = false;
};
// The wait before the frame being shown at `now` may go on, and the pacer
// moved to the next frame.
std::chrono::microseconds pace_wait(Pacer& p, std::chrono::steady_clock::time_point now, int hz);
// Whether presents are paced (and GL swaps wait for the display): under the
// real clock, not headless, unless PLAT_VSYNC=0.
bool pacing_on();
// Paces a present on the process's pacer (nothing when pacing is off).
void pace(int hz = 60);

// --- process end -----------------------------------------------------------
// Clean-up run once, last registered first, by exit_process and at exit().
void on_exit(std::function<void()> fn);
// Runs the clean-up hooks, writes a pending screenshot, flushes stdio and
// ends the process with `code` without running static destructors.
[[noreturn]] void exit_process(int code);
// Tests replace how the process ends, after the clean-up hooks have run
// (for example with a throw).
void set_exit_hook(std::function<void(int)> hook);

// --- scripted input --------------------------------------------------------
struct Event {
  long frame = -1;     // due frame, or -1
  long time_ms = -1;   // due time, or -1
  std::string kind;    // "key", "char", "mouse", "wheel", "menu", "close"
  std::vector<std::string> args;
  std::string line;    // the script line, for messages
};
// The next scripted event whose stamp has come, removed from the script.
bool script_next_due(Event& out);
// The next scripted event, due or not (nullptr when none is left).
const Event* script_peek();
// Removes the event returned by script_peek, and moves the clock (virtual
// clock only) up to its time stamp. Used by a blocking wait with nothing else
// to wait for.
void script_pop();
// True while scripted events remain.
bool script_pending();
// The next "answer KIND ..." line for a message box or dialog; the value is
// the rest of the line. False when the script has no such answer.
bool script_answer(const std::string& kind, std::string& value);

// Replaces the options and the script (unit tests only).
void reset_for_tests(const Options& o, const std::string& script_text);

// --- pictures --------------------------------------------------------------
bool write_png(const std::string& path, const Image& img);
bool read_png(const std::string& path, Image& img);

// printf to stderr with a "[plat] " prefix.
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plat
