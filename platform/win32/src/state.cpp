// Layer start-up and shut-down, sinks, tracing and failure injection.
#include "state.h"

#include <plat/audio.h>
#include <plat/display.h>
#include <plat/test.h>

#include <SDL.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace w32 {

namespace {

int g_video = -1;        // -1 unknown, 0 null, 1 sdl
bool g_video_init = false;
bool g_video_failed = false;

struct Sinks {
  std::vector<plat::test::MessageRecord> messages;
  std::vector<std::string> crt, shell, display, sounds;
  std::map<std::string, long> failures;
};
Sinks& sinks() {
  static Sinks* s = new Sinks;
  return *s;
}

void cleanup() {
  plat::display::restore();
  plat::audio::shutdown();
  State& s = st();
  for (auto& w : s.windows) native_destroy(w.get());
  // SDL_Quit would unload the GL driver, whose kept allocations then show as
  // leaks without a library to name; the process ends right after anyway.
  // A real mode switch is undone by SDL_Quit, so it runs then.
  if (plat::options().fullscreen_mode && g_video_init) {
    SDL_Quit();
    g_video_init = false;
  }
}

void on_signal(int sig) {
  // Restore the display and stop audio, then end as the signal would.
  plat::display::restore();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

State& st() {
  // Never destroyed: the exit hooks run after static destructors.
  static State* s = new State;
  return *s;
}

bool null_video() {
  if (g_video < 0) {
    const std::string& v = plat::options().video;
    if (v == "null") g_video = 0;
    else if (v == "sdl") g_video = 1;
    else g_video = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ? 1 : 0;
  }
  return g_video == 0 || g_video_failed;
}

bool sdl_video() { return g_video_init; }

bool init_video() {
  if (null_video()) return false;
  if (g_video_init) return true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Software windows present through the window system's own image path
  // (shared memory on X11); a GL-backed window surface costs a full frame of
  // texture upload where GL itself is software.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    plat::log("no video (%s): windows run without a screen", SDL_GetError());
    g_video_failed = true;
    return false;
  }
  g_video_init = true;
  SDL_StartTextInput();
  return true;
}

void ensure_started() {
  State& s = st();
  if (s.started) return;
  s.started = true;
  plat::tracing_to_file();  // PLAT_TRACE starts empty with the run
  plat::on_exit(cleanup);
  {
    // Wall-time watchdog for test runs.
    long secs = plat::options().timeout_s;
    if (secs > 0) {
      std::thread([secs] {
        std::this_thread::sleep_for(std::chrono::seconds(secs));
        std::fprintf(stderr, "[plat] PLAT_TIMEOUT: still running after %ld s, stopping\n", secs);
        std::fflush(stderr);
        _exit(124);
      }).detach();
    }
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
}

void startup(int, char**) { ensure_started(); }

void trace(const char* fmt, ...) {
  if (!plat::tracing_to_file()) return;
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(line.data(), line.size() + 1, fmt, again);
  va_end(again);
  plat::trace("%s", line.c_str());
}

void sink_message(const std::string& caption, const std::string& text, UINT type) {
  sinks().messages.push_back({caption, text, type});
  trace("messagebox [%s] %s", caption.c_str(), text.c_str());
}
void sink_crt(const std::string& text) { sinks().crt.push_back(text); }
void sink_shell(const std::string& text) {
  sinks().shell.push_back(text);
  trace("shell %s", text.c_str());
}
void sink_display(const std::string& text) {
  sinks().display.push_back(text);
  trace("display %s", text.c_str());
}
void sink_sound(const std::string& text) {
  sinks().sounds.push_back(text);
  trace("sound %s", text.c_str());
}

}  // namespace w32

namespace plat::test {

const std::vector<MessageRecord>& messages() { return w32::sinks().messages; }
const std::vector<std::string>& crt_reports() { return w32::sinks().crt; }
const std::vector<std::string>& shell_requests() { return w32::sinks().shell; }
const std::vector<std::string>& display_changes() { return w32::sinks().display; }
const std::vector<std::string>& sounds() { return w32::sinks().sounds; }
void clear_sinks() {
  auto& s = w32::sinks();
  s.messages.clear();
  s.crt.clear();
  s.shell.clear();
  s.display.clear();
  s.sounds.clear();
}

void fail(const std::string& what, long value) { w32::sinks().failures[what] = value; }
void clear_failures() { w32::sinks().failures.clear(); }
bool failing(const std::string& what, long* value) {
  auto& f = w32::sinks().failures;
  auto it = f.find(what);
  if (it == f.end()) {
    // PLAT_FAIL=name[=value],... injects failures into whole programs.
    static std::map<std::string, long> env;
    static bool loaded = false;
    if (!loaded) {
      loaded = true;
      for (const auto& [name, v] : plat::options().fail) env[name] = v;
    }
    auto e = env.find(what);
    if (e == env.end()) return false;
    if (value) *value = e->second;
    return true;
  }
  if (value) *value = it->second;
  return true;
}

namespace {
std::string g_file_answer;
bool g_have_file_answer = false;
}  // namespace

void answer_file(const std::string& a) {
  g_file_answer = a;
  g_have_file_answer = true;
}

bool take_file_answer(std::string& out) {
  if (!g_have_file_answer) return false;
  g_have_file_answer = false;
  out = g_file_answer;
  return true;
}

void advance(uint32_t ms) { plat::advance_clock(ms); }

void reset_windows() {
  w32::State& s = w32::st();
  for (auto& w : s.windows) {
    w32::native_destroy(w.get());
    w->alive = false;
    w->timers.clear();
  }
  for (auto& m : s.menus) m->alive = false;
  for (auto& c : s.classes) {
    c->name.clear();
    c->atom = 0;
  }
  s.posted.clear();
  s.input.clear();
  s.quit = false;
  s.quit_code = 0;
  s.focus = nullptr;
  s.capture = nullptr;
  s.app_active = false;
  s.activation_pending = false;
  s.have_last_key = false;
  s.cursor = POINT{0, 0};
  std::memset(s.keys, 0, sizeof s.keys);
  std::memset(s.toggles, 0, sizeof s.toggles);
  w32::menu_ui_close();
  w32::reset_frame_action();
}

}  // namespace plat::test
