/*
 * Keeps the process-wide state of a run: options from the environment, scripted events and
 * answers, the frame count, the clock, screenshots and the trace. The state is loaded on first use
 * through st(). Window layers report each frame to frame_presented, which counts it, moves the
 * virtual clock, reads or postpones its picture and tells whether to stop. The exit handler reads
 * a postponed picture, runs the registered exit functions and then writes what is left. A deferred
 * last step of a present is kept apart, under its own lock.
 */
#include <plat/core.h>
#include <plat/safe_save.h>
#include <plat/script.h>

#include <dlfcn.h>
#include <link.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace plat {
namespace {

struct State {
  bool loaded = false;
  Options opt;
  std::deque<Event> events;
  std::deque<std::pair<std::string, std::string>> answers;
  long frames = 0;
  bool stop = false;
  // The frame count when stop was set; the grace frames are counted from it.
  long stop_frame = -1;
  uint64_t virtual_ms = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<std::function<void()>> exit_fns;
  // Set before the exit work begins, so that an exit function that itself leads to an exit does
  // not run that work twice.
  bool exiting = false;
  std::function<void(int)> exit_hook;
  Image last;
  // Receives each grab and is then swapped with last, so a failed grab leaves the previous picture
  // intact.
  Image scratch;
  bool have_last = false;
  bool shot_written = false;
  // The last presented frame's grab while its pixels are not read yet.
  std::function<bool(Image&)> shown;
  long shown_frame = 0;
  long grabbed = 0;
  std::FILE* trace = nullptr;
  // Set at the first attempt, even a failed one, so a path that cannot be opened is reported once
  // and not tried again.
  bool trace_opened = false;
  std::vector<int64_t> frame_us;  // PLAT_FRAME_TIMES: when each frame was presented
};

// Recursive because its holders call each other: script_next_due calls now_ms, and frame_presented
// can end in exit_process and the exit handler.
std::recursive_mutex g_mu;

State& st();

// Bad lines are reported and the good ones still queued. Results are appended, so events of a
// script file come before those of the script text.
void parse_script(State& s, const std::string& text, char sep) {
  ParsedScript ps = plat::parse_script(text.data(), text.size(), sep);
  for (const auto& e : ps.errors) std::fprintf(stderr, "[plat] %s\n", e.message.c_str());
  for (auto& e : ps.events) s.events.push_back(std::move(e));
  for (auto& a : ps.answers) s.answers.push_back(std::move(a));
}

void write_pending_shot(State& s);
void write_frame_times(State& s);
void trace_line(State& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Reads frame `frame` through `grab` into the last picture.
bool grab_frame(State& s, const std::function<bool(Image&)>& grab, long frame) {
  Image& img = s.scratch;  // its pixels are kept from frame to frame
  if (!grab(img) || img.width <= 0 || img.height <= 0) return false;
  std::swap(s.last, img);
  s.have_last = true;
  s.shot_written = false;
  s.grabbed++;
  trace_line(s, "shot: frame %ld read", frame);
  return true;
}

// The grab is moved out before it runs, so it is used once at most, whether it succeeds or not.
void keep_shown(State& s) {
  if (!s.shown) return;
  std::function<bool(Image&)> grab = std::move(s.shown);
  s.shown = nullptr;
  grab_frame(s, grab, s.shown_frame);
}

#if defined(__SANITIZE_ADDRESS__)
// RTLD_NOLOAD finds only what is already loaded, and RTLD_NODELETE then keeps it in place. Entries
// without a name are skipped; returning 0 continues the walk.
int pin_one(struct dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}
#endif

// Under the leak checker: keep every library that is loaded now loaded
// until the end, so that allocations the system libraries keep are still
// named by their library when the checker runs at exit (and its
// suppressions can match them), even after SDL or Mesa unloaded them.
void pin_loaded_libraries() {
#if defined(__SANITIZE_ADDRESS__)
  dl_iterate_phdr(pin_one, nullptr);
#endif
}

void at_exit_handler() {
  finish_pending_show();
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  if (s.exiting) return;
  s.exiting = true;
  pin_loaded_libraries();
  keep_shown(s);  // while the layers' windows and contexts are still there
  // Last registered, first run, so a layer is taken down before the ones it was built on.
  for (auto it = s.exit_fns.rbegin(); it != s.exit_fns.rend(); ++it) (*it)();
  s.exit_fns.clear();
  // The picture is in memory by now, so writing it needs no window or context.
  write_pending_shot(s);
  write_frame_times(s);
  if (s.trace) std::fflush(s.trace);
}

void read_environment(State& s) {
  std::vector<std::string> errors;
  s.opt = read_options(environ, &errors);
  for (const auto& e : errors) std::fprintf(stderr, "[plat] %s\n", e.c_str());
}

void load(State& s) {
  if (s.loaded) return;
  s.loaded = true;
  read_environment(s);
  if (!s.opt.script_path.empty()) {
    std::ifstream f(s.opt.script_path);
    if (!f) {
      std::fprintf(stderr, "[plat] cannot read script %s\n", s.opt.script_path.c_str());
    } else {
      std::stringstream ss;
      ss << f.rdbuf();
      parse_script(s, ss.str(), '\n');
    }
  }
  if (!s.opt.script_text.empty()) parse_script(s, s.opt.script_text, ';');
  // Registered after the static State is constructed, so the handler runs before that object is
  // destroyed.
  std::atexit(at_exit_handler);
}

State& st() {
  static State s;
  load(s);
  return s;
}

// "a.png" at frame 12 gives "a-12.png"; a name without ".png" gets the number and the ending
// added.
std::string shot_name(const std::string& base, long frame) {
  auto dot = base.rfind(".png");
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  return stem + "-" + std::to_string(frame) + ".png";
}

void write_pending_shot(State& s) {
  if (s.opt.shot.empty() || !s.have_last || s.shot_written) return;
  // Marked before the attempt, so a failed write is reported once and not repeated for the same
  // picture.
  s.shot_written = true;
  if (!write_png(s.opt.shot, s.last)) std::fprintf(stderr, "[plat] cannot write %s\n", s.opt.shot.c_str());
}

void write_frame_times(State& s) {
  if (s.opt.frame_times.empty()) return;
  FILE* f = std::fopen(s.opt.frame_times.c_str(), "w");
  bool ok = f != nullptr;
  for (size_t i = 0; ok && i < s.frame_us.size(); ++i)
    ok = std::fprintf(f, "%zu %lld\n", i + 1, static_cast<long long>(s.frame_us[i])) > 0;
  // Buffered lines may reach the disk only at the close, so its result counts as well.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "[plat] cannot write %s\n", s.opt.frame_times.c_str());
}

}  // namespace

const Options& options() { return st().opt; }

// Replaces the options only: queued events, answers and counters stay, and script settings are not
// parsed again.
void reload_options() {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  read_environment(st());
}
bool headless() { return st().opt.headless; }
bool virtual_clock() { return st().opt.clock_step > 0; }

// Milliseconds since the start, or the virtual clock when a step is set. The 32-bit result wraps
// after about 49.7 days.
uint32_t now_ms() {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  if (s.opt.clock_step > 0) return static_cast<uint32_t>(s.virtual_ms);
  auto d = std::chrono::steady_clock::now() - s.start;
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void advance_clock(uint32_t ms) {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  if (s.opt.clock_step > 0) s.virtual_ms += ms;
}

// On the virtual clock this returns without waiting; only the time read by now_ms moves on.
void sleep_ms(uint32_t ms) {
  finish_pending_show();
  if (virtual_clock()) {
    advance_clock(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// Returns how long to wait before the next frame. At 60 Hz the period is 16666 us: the first call
// waits 0, and one 5000 us later waits 11666. The deadline moves by whole periods from the
// previous deadline, not from now, so small delays do not add up.
std::chrono::microseconds pace_wait(Pacer& p, std::chrono::steady_clock::time_point now, int hz) {
  if (hz <= 0) hz = 60;
  const std::chrono::microseconds period(1000000 / hz);
  if (!p.started) {
    p.started = true;
    p.next = now;
  }
  // More than four periods late, the missed frames are dropped instead of being rushed out. More
  // than two periods ahead can come from a change to a higher rate.
  if (p.next > now + period * 2 || p.next + period * 4 < now) p.next = now;  // start again after a stall
  std::chrono::microseconds wait(0);
  if (p.next > now) wait = std::chrono::duration_cast<std::chrono::microseconds>(p.next - now);
  p.next += period;
  return wait;
}

bool pacing_on() {
  return !virtual_clock() && !headless() && options().vsync;
}

void pace(int hz) {
  if (!pacing_on()) return;
  static Pacer pacer;
  auto wait = pace_wait(pacer, std::chrono::steady_clock::now(), hz);
  if (wait.count() > 0) {
    // Finish the present first, or the frame would reach the screen only after the wait.
    finish_pending_show();
    std::this_thread::sleep_for(wait);
  }
}

// Called once per presented frame; true asks the program to quit. The grab may be kept after the
// return, so it must stay usable until the next frame, keep_shown_frame or exit.
bool frame_presented(const std::function<bool(Image&)>& grab) {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  s.frames++;
  // Pins what was loaded for the first present, since it may be unloaded again before exit.
  if (s.frames == 1) pin_loaded_libraries();
  if (!s.opt.frame_times.empty())
    s.frame_us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - s.start).count());
  const bool in_list = std::find(s.opt.shot_at.begin(), s.opt.shot_at.end(), s.frames) != s.opt.shot_at.end();
  const bool at_limit = s.opt.frames >= 0 && s.frames == s.opt.frames;
  // Only a frame that is written is read: one of the list and the one at
  // the limit now; any other only if it turns out to be the last (at exit,
  // or when its layer lets go of it: keep_shown_frame).
  s.shown = nullptr;
  if (!s.opt.shot.empty() && grab) {
    if (in_list || at_limit) {
      if (grab_frame(s, grab, s.frames) && in_list && !write_png(shot_name(s.opt.shot, s.frames), s.last))
        std::fprintf(stderr, "[plat] cannot write frame %ld\n", s.frames);
    } else {
      s.shown = grab;
      s.shown_frame = s.frames;
    }
  }
  // Moves after the frame is counted: with a step of 16 and no other advance, the clock reads 48
  // once frame 3 is presented.
  if (s.opt.clock_step > 0) s.virtual_ms += static_cast<uint64_t>(s.opt.clock_step);
  if (s.opt.frames >= 0 && s.frames >= s.opt.frames) {
    if (!s.stop) {
      s.stop = true;
      s.stop_frame = s.frames;
      // Written at once, so the shot exists even if the program never ends properly.
      write_pending_shot(s);
      s.shot_written = false;  // a later frame replaces it, if the program draws one
    } else if (s.frames - s.stop_frame > s.opt.grace) {
      std::fprintf(stderr, "[plat] frame limit: the program did not quit, stopping it\n");
      exit_process(0);
    }
  }
  return s.stop;
}

// For a layer to call before it destroys the window or context that the postponed grab reads from.
void keep_shown_frame() {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  keep_shown(st());
}

long frames_grabbed() {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  return st().grabbed;
}

namespace {
// The pending last step of a present, and the thread that left it.
struct PendingShow {
  std::mutex mu;
  void (*show)() = nullptr;
  std::thread::id owner;
  // Lets the usual case of nothing pending return without locking; the answer is confirmed under
  // mu.
  std::atomic<bool> any{false};  // (read without the lock)
};
PendingShow& pending_show() {
  static PendingShow& p = *new PendingShow;  // never freed: exit runs it
  return p;
}
}  // namespace

// One step at most is pending, so the calling thread's earlier one is run first to keep presents
// in order.
void defer_show(void (*show)()) {
  finish_pending_show();
  PendingShow& p = pending_show();
  std::lock_guard<std::mutex> lk(p.mu);
  p.show = show;
  p.owner = std::this_thread::get_id();
  p.any.store(true);
}

bool show_pending() {
  PendingShow& p = pending_show();
  if (!p.any.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lk(p.mu);
  return p.show && p.owner == std::this_thread::get_id();
}

void finish_pending_show() {
  PendingShow& p = pending_show();
  if (!p.any.load(std::memory_order_relaxed)) return;
  void (*show)() = nullptr;
  {
    std::lock_guard<std::mutex> lk(p.mu);
    // (only the thread that presented talks to its window system)
    if (!p.show || p.owner != std::this_thread::get_id()) return;
    // Taken out under the lock but called after its release: mu is not recursive, and show may
    // come back into these functions.
    show = p.show;
    p.show = nullptr;
    p.any.store(false);
  }
  show();
}

// Holds the program at the chosen frame: creating the file signals that the frame is up, and
// deleting it lets the program go on. After 60 seconds it goes on anyway. The state lock is
// released before the wait, so other threads can still use the state.
void frame_shown() {
  std::string file;
  {
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    State& s = st();
    if (s.opt.hold_frame < 0 || s.frames != s.opt.hold_frame) return;
    // Cleared so that the hold happens once, even if this is called again for the same frame.
    s.opt.hold_frame = -1;
    file = s.opt.hold_file;
  }
  finish_pending_show();   // the frame looked at is on the screen
  FILE* f = std::fopen(file.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "[plat] cannot write %s\n", file.c_str());
    return;
  }
  std::fclose(f);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (access(file.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

long frame_count() { std::lock_guard<std::recursive_mutex> lk(g_mu); return st().frames; }
bool stop_requested() { std::lock_guard<std::recursive_mutex> lk(g_mu); return st().stop; }
bool wants_pixels() { return !st().opt.shot.empty(); }

void on_exit(std::function<void()> fn) {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  st().exit_fns.push_back(std::move(fn));
}

void set_exit_hook(std::function<void(int)> hook) {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  st().exit_hook = std::move(hook);
}

// _exit skips atexit handlers, static destructors and stdio flushing, so the exit work and the
// flushes are done here. The hook runs after the exit functions and before the flushes.
void exit_process(int code) {
  State& s = st();
  at_exit_handler();
  if (s.exit_hook) s.exit_hook(code);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

bool script_next_due(Event& out) {
  // Events are taken strictly in script order: a line is due when its stamp
  // has come and every line before it has been taken.
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  if (s.events.empty()) return false;
  const Event& e = s.events.front();
  uint32_t t = now_ms();
  bool due = (e.frame >= 0 && s.frames >= e.frame) || (e.time_ms >= 0 && t >= e.time_ms);
  if (!due) return false;
  // Copied before the pop, which destroys the element e refers to.
  out = e;
  s.events.pop_front();
  return true;
}

// Looks at the next event whether or not it is due. The pointer is good only until that event is
// taken or the queue is cleared.
const Event* script_peek() {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  return s.events.empty() ? nullptr : &s.events.front();
}

// Takes the next event even before its time. The virtual clock then jumps forward to the event's
// stamp, never back: at 40 ms, an event stamped t100 sets it to 100. Frame stamps leave the clock
// alone.
void script_pop() {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  if (s.events.empty()) return;
  const Event& e = s.events.front();
  if (e.time_ms >= 0 && s.opt.clock_step > 0 && s.virtual_ms < static_cast<uint64_t>(e.time_ms))
    s.virtual_ms = static_cast<uint64_t>(e.time_ms);
  s.events.pop_front();
}

bool script_pending() {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  return !st().events.empty();
}

// Uses up the first answer of this kind and leaves other kinds in their order. Without a match,
// value is unchanged.
bool script_answer(const std::string& kind, std::string& value) {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  for (auto it = s.answers.begin(); it != s.answers.end(); ++it) {
    if (it->first == kind) {
      value = it->second;
      s.answers.erase(it);
      return true;
    }
  }
  return false;
}

// Starts a new run within the same process. Only the options listed here are taken from o; others,
// such as the trace path and vsync, keep their values.
void reset_for_tests(const Options& o, const std::string& script_text) {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  State& s = st();
  s.opt.frames = o.frames;
  s.opt.frames_action = o.frames_action;
  s.opt.shot = o.shot;
  s.opt.shot_at = o.shot_at;
  s.opt.clock_step = o.clock_step;
  s.opt.headless = o.headless;
  s.opt.grace = o.grace;
  s.opt.hold_frame = o.hold_frame;
  s.opt.hold_file = o.hold_file;
  s.events.clear();
  s.answers.clear();
  s.frames = 0;
  s.stop = false;
  s.stop_frame = -1;
  s.virtual_ms = 0;
  s.have_last = false;
  s.shot_written = false;
  s.shown = nullptr;
  s.grabbed = 0;
  s.exiting = false;
  // Dropped without being run.
  s.exit_fns.clear();
  s.start = std::chrono::steady_clock::now();
  parse_script(s, script_text, '\n');
}

bool write_png(const std::string& path, const Image& img) {
  // The rows are read straight from rgba, so it must hold width * height * 4 bytes: at least 24
  // for a 3 x 2 picture.
  if (img.width <= 0 || img.height <= 0 ||
      img.rgba.size() < static_cast<size_t>(img.width) * img.height * 4)
    return false;
  SafeSave save(path);
  FILE* f = save.begin() ? std::fopen(save.name().c_str(), "wb") : nullptr;
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    if (png) png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    save.finish(false);
    return false;
  }
  // libpng reports an error in the calls below by jumping back here. The jump runs no destructors,
  // so no object that needs one may be created between here and the last libpng call.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    save.finish(false);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<png_bytep>(img.rgba.data() + static_cast<size_t>(y) * img.width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // A failed close can mean lost data, so it makes finish keep the old file.
  bool ok = std::fclose(f) == 0;
  return save.finish(ok);
}

// Whatever the file's colour type, the result is 8-bit RGBA. If decoding fails, img has already
// been resized and its contents must not be used.
bool read_png(const std::string& path, Image& img) {
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
  pi.format = PNG_FORMAT_RGBA;
  img.width = static_cast<int>(pi.width);
  img.height = static_cast<int>(pi.height);
  // The size macro depends on pi.format, so the format has to be set first.
  img.rgba.assign(PNG_IMAGE_SIZE(pi), 0);
  if (!png_image_finish_read(&pi, nullptr, img.rgba.data(), 0, nullptr)) {
    png_image_free(&pi);
    return false;
  }
  return true;
}

namespace {

bool open_trace(State& s) {
  if (!s.trace_opened) {
    s.trace_opened = true;
    if (!s.opt.trace.empty()) {
      s.trace = std::fopen(s.opt.trace.c_str(), "w");
      if (!s.trace) std::fprintf(stderr, "[plat] cannot write %s\n", s.opt.trace.c_str());
    }
  }
  return s.trace != nullptr;
}

void trace_v(State& s, const char* fmt, va_list ap) {
  if (!open_trace(s)) return;
  std::vfprintf(s.trace, fmt, ap);
  std::fputc('\n', s.trace);
  // Flushed line by line, so the trace is complete up to a crash.
  std::fflush(s.trace);
}

// Takes no lock itself: the caller must hold g_mu.
void trace_line(State& s, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  trace_v(s, fmt, ap);
  va_end(ap);
}

}  // namespace

void trace(const char* fmt, ...) {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  va_list ap;
  va_start(ap, fmt);
  trace_v(st(), fmt, ap);
  va_end(ap);
}

// Opens the trace file if that was not tried yet, so the answer tells whether lines really get
// written.
bool tracing_to_file() {
  std::lock_guard<std::recursive_mutex> lk(g_mu);
  return open_trace(st());
}

// Does not touch the shared state, so it neither loads the options nor waits for the lock.
void log(const char* fmt, ...) {
  std::fputs("[plat] ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
}

}  // namespace plat
