// Run controls shared by every layer: frame limit, screenshots, a virtual
// clock, scripted input and non-blocking answers for headless test runs.
//
// Every control is a PLAT_ environment variable, read once into Options
// (below; the README's "Testing controls" lists them all):
//   PLAT_FRAMES=N        stop after N presented frames
//   PLAT_SHOT=file.png   write the last presented frame there (at exit or at
//                        the frame limit)
//   PLAT_SHOT_AT=K,L,..  also write frames K, L, ... to file-K.png, file-L.png
//   PLAT_CLOCK=MS        virtual clock: every clock advances by MS per
//                        presented frame (and by waits), never by real time
//   PLAT_SCRIPT=file     scripted input (plat/script.h)
//   PLAT_SCRIPT_TEXT=..  the same script inline, lines separated by ';'
//   PLAT_HEADLESS=1      message boxes and dialogs never block: they print to
//                        stderr and take their answer from the script
//   PLAT_GRACE=N         frames a program may still present after the frame
//                        limit asked it to quit, before it is stopped at once
//                        (default 30)
//   PLAT_FRAME_TIMES=file at exit, one line per presented frame: its number
//                        and the real time (microseconds since start) at
//                        which the layer presented it (frame-rate benchmarks)
// and the layers' own (PLAT_VIDEO, PLAT_AUDIO, PLAT_DESKTOP, ...).
//
// Script events are due by frame or by clock and are taken strictly in
// order; "answer" lines are consumed in order by message boxes and dialogs
// of their KIND (msgbox, file, dialog), whenever they come.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <utility>

namespace plat {

// The largest desktop or window side (in pixels) any layer accepts, from
// PLAT_DESKTOP or from a script.
constexpr int kMaxSide = 8192;

// Every run control, read once from the environment (PLAT_...). Each value
// is checked: a bad one gives one line on stderr naming the variable and is
// ignored (the default stays).
struct Options {
  // Frames, screenshots, the clock, headless answers (reset_for_tests
  // replaces these).
  long frames = -1;            // PLAT_FRAMES; -1: no limit
  std::string frames_action = "close";  // PLAT_FRAMES_ACTION: close | quit | exit[:CODE] | key:VK
  std::string shot;            // PLAT_SHOT; "" : none
  std::vector<long> shot_at;   // PLAT_SHOT_AT: extra frames to write
  long clock_step = 0;         // PLAT_CLOCK; 0: real clock
  bool headless = false;       // PLAT_HEADLESS
  long grace = 30;             // PLAT_GRACE
  long hold_frame = -1;        // PLAT_HOLD=K:FILE: at frame K, on the screen, make FILE
  std::string hold_file;       // and wait until it is gone

  // The layers' own controls (kept by reset_for_tests).
  std::string video;           // PLAT_VIDEO: "" (a screen when there is a display) | null | sdl
  std::string audio;           // PLAT_AUDIO: "" | device | off | dummy | capture | capture:FILE
  int desktop_width = 0;       // PLAT_DESKTOP=WxH; 0: the real desktop
  int desktop_height = 0;
  bool windowed = false;       // PLAT_WINDOWED=1
  bool fullscreen_mode = false;  // PLAT_FULLSCREEN=mode
  bool vsync = true;           // PLAT_VSYNC=0: no pacing to the display rate
  bool shot_overlay = false;   // PLAT_SHOT_OVERLAY=1
  long modal_frames = -1;      // PLAT_MODAL_FRAMES
  std::string modal_shot;      // PLAT_MODAL_SHOT
  long long epoch = 946684800; // PLAT_EPOCH: time() at clock 0 under the virtual clock
  std::string trace;           // PLAT_TRACE: file
  std::string frame_times;     // PLAT_FRAME_TIMES: file for every frame's real time
  long timeout_s = 0;          // PLAT_TIMEOUT: wall-time watchdog; 0: none
  std::vector<std::pair<std::string, long>> fail;  // PLAT_FAIL=name[=value],...
  std::string resdir;          // PLAT_RESDIR
  bool crtdbg_break = false;   // PLAT_CRTDBG=break
  int board_threads = 0;       // PLAT_BOARD_THREADS; 0: the cores left free
  bool board_pacing = true;    // PLAT_BOARD_PACING=0
  std::string board_record;    // PLAT_BOARD_RECORD: file
  bool board_record_brief = false;  // PLAT_BOARD_RECORD_MODE=brief|full
  bool board_draw = true;      // PLAT_BOARD_DRAW=0
  std::string board_stats;     // PLAT_BOARD_STATS: file for the per-frame counters
  std::vector<std::string> midas_fail;  // PLAT_MIDAS_FAIL=call,...
  std::vector<std::string> d3d_fail;    // PLAT_D3D_FAIL=call,...
  std::string d3d;             // PLAT_D3D: "" | gl | record | both
  int ddraw_pitch_pad = 0;     // PLAT_DDRAW_PITCH_PAD
  std::string script_path;     // PLAT_SCRIPT
  std::string script_text;     // PLAT_SCRIPT_TEXT
};

// Reads the options from an environment (NAME=VALUE strings, as environ);
// every bad value is reported on `errors` (one line each) and ignored.
Options read_options(const char* const* env, std::vector<std::string>* errors);

// Options from the environment, read once.
const Options& options();
// Reads the environment again (tests that change it in the process).
void reload_options();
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
// pixels (from what the layer shows: its window's picture, its context's
// buffer). It is called at once only for a frame that is written now (one
// of PLAT_SHOT_AT, the frame at the limit); any other frame may still be the
// last of the run, so `grab` is kept as the way to the picture on the screen
// and called only if that frame is written after all: at exit, or when the
// layer calls keep_shown_frame because the window, context or surface that
// holds the picture is about to go (or to stop being current). `grab` must
// stay valid until the next frame_presented or keep_shown_frame.
// Returns true once the frame limit is reached: the layer should then ask
// the program to quit its own way (a close or quit message). A program that
// presents more than PLAT_GRACE further frames is stopped at once.
bool frame_presented(const std::function<bool(Image&)>& grab);
// Grabs the last presented frame through its layer's `grab`, if it was not
// grabbed yet, and forgets that grab. Layers call it before the window,
// context or surface that holds the picture goes; exit calls it first.
void keep_shown_frame();
// Frames whose pixels were grabbed so far (each grab is also a line
// "shot: frame N read" in the PLAT_TRACE file).
long frames_grabbed();
// Called by a layer once the frame just counted is on the screen (after the
// native swap or blit, or with its update left pending: defer_show). With
// PLAT_HOLD=K:FILE set, the program stops there at frame K (a pending show
// runs first): it creates FILE and waits (up to a minute) until someone
// removes it, so that a test can look at what the screen shows.
void frame_shown();
// A present may leave its last step pending: the window system's update,
// which waits until the X server has taken the picture. The program then
// goes on to its next frame while that update is still to come, and a
// layer's worker threads draw meanwhile. `show` runs at the next
// finish_pending_show() on the thread that deferred it (a later defer_show
// runs the pending one first). The layer whose workers draw calls it when
// it next waits for them, and every wait that may block calls it first:
// a sleep, pacing, an empty message queue, a dialog, a held frame, the
// process's end. So no frame stays off the screen while the program idles.
void defer_show(void (*show)());
void finish_pending_show();
// Whether this thread left a show pending.
bool show_pending();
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
  std::string kind;    // "key", "char", "mouse", "wheel", "menu", "close", ... (plat/script.h)
  std::vector<std::string> args;
  std::string line;    // the script line, for messages
  int line_no = 0;     // its number in the script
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

// Replaces the frame, screenshot, clock, headless and grace options and the
// script (unit tests only); the layers' own options stay.
void reset_for_tests(const Options& o, const std::string& script_text);

// --- pictures --------------------------------------------------------------
bool write_png(const std::string& path, const Image& img);
bool read_png(const std::string& path, Image& img);

// One line (printf format, newline added) to the PLAT_TRACE file, shared by
// every layer; nothing without PLAT_TRACE.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The PLAT_TRACE file is open.
bool tracing_to_file();

// printf to stderr with a "[plat] " prefix.
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plat
