// The message queue: posted messages, the quit flag, input, paint, timers.
#include "state.h"

#include <plat/audio.h>
#include <plat/test.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace w32 {

// Puts the message ahead of everything in the posted queue, where PostMessageA appends.
// TranslateMessage relies on this so that a character is read before messages that were already
// waiting. The window handle is not checked here.
void post_front(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = plat::now_ms();
  m.pt = st().cursor;
  st().posted.push_front(m);
}

// Input has its own queue because it ranks below posted messages and the quit flag. ch travels
// beside the message, as MSG has no field for it, and take() saves it for TranslateMessage.
void post_input(HWND h, UINT msg, WPARAM wp, LPARAM lp, int ch) {
  State& s = st();
  InputMsg im;
  im.m.hwnd = h;
  im.m.message = msg;
  im.m.wParam = wp;
  im.m.lParam = lp;
  im.m.time = plat::now_ms();
  im.m.pt = s.cursor;
  im.ch = ch;
  // A motion replaces a pending motion that is the last input message.
  if (msg == WM_MOUSEMOVE && !s.input.empty() && s.input.back().m.message == WM_MOUSEMOVE &&
      s.input.back().m.hwnd == h) {
    // Only the last entry is compared, so move, click, move stays three messages and the click
    // keeps its place. The merged motion carries the newer time and position.
    s.input.back() = im;
    return;
  }
  s.input.push_back(im);
}

namespace {

enum class Src { None, Posted, Quit, Input, Paint, Timer };

// A candidate message and where it came from. t points into a window's timer vector, so it must be
// used before any window code runs that could add or remove timers.
struct Found {
  Src src = Src::None;
  MSG m{};
  size_t index = 0;
  HWND__* w = nullptr;
  Timer* t = nullptr;
  int ch = -1;
};

// Picks the next message by fixed rank: posted, quit, input, paint, timer. A lower rank is seen
// only when the higher ones are empty. Nothing is removed here; remove_found() does that with the
// result.
Found find_next() {
  State& s = st();
  Found f;
  if (!s.posted.empty()) {
    f.src = Src::Posted;
    f.m = s.posted.front();
    return f;
  }
  // Quit is a flag, not a queue entry, so messages posted before or after PostQuitMessage are
  // still delivered ahead of WM_QUIT.
  if (s.quit) {
    f.src = Src::Quit;
    f.m.message = WM_QUIT;
    f.m.wParam = static_cast<WPARAM>(s.quit_code);
    f.m.time = plat::now_ms();
    return f;
  }
  if (!s.input.empty()) {
    f.src = Src::Input;
    f.m = s.input.front().m;
    f.ch = s.input.front().ch;
    return f;
  }
  for (auto& wp : s.windows) {
    HWND__* w = wp.get();
    // Paint messages are made from window state. The same window is found again for as long as its
    // invalid flag stays set, which also holds back the timers below.
    if (w->alive && w->visible && w->invalid) {
      f.src = Src::Paint;
      f.w = w;
      f.m.hwnd = w;
      f.m.message = WM_PAINT;
      f.m.time = plat::now_ms();
      return f;
    }
  }
  uint32_t now = plat::now_ms();
  for (auto& wp : s.windows) {
    HWND__* w = wp.get();
    if (!w->alive) continue;
    for (auto& t : w->timers) {
      // The signed difference survives the 32-bit clock wrapping. With now 0xFFFFFFF0 and due 0x10
      // the result is -32, so the timer is not yet due, though a plain now >= due would say it is.
      if (static_cast<int32_t>(now - t.due) >= 0) {
        f.src = Src::Timer;
        f.w = w;
        f.t = &t;
        f.m.hwnd = w;
        f.m.message = WM_TIMER;
        f.m.wParam = t.id;
        f.m.lParam = 0;
        f.m.time = now;
        t.reported = true;
        return f;
      }
    }
  }
  return f;
}

void remove_found(const Found& f) {
  State& s = st();
  switch (f.src) {
    case Src::Posted: s.posted.pop_front(); break;
    case Src::Quit: s.quit = false; break;
    case Src::Input: s.input.pop_front(); break;
    case Src::Timer:
      f.t->reported = false;
      // The next tick counts from now, not from the old due time, so missed ticks collapse into
      // one. With interval 50 and due 100, a tick taken at 230 makes the next one due at 280.
      f.t->due = plat::now_ms() + f.t->interval;
      break;
    default: break;
  }
}

// Messages sent around a mouse message when it is taken from the queue:
// WM_SETCURSOR, and WM_MOUSEACTIVATE for the click that activates a window.
// Returns false when the message is to be dropped.
bool before_mouse(const MSG& m, bool removing) {
  State& s = st();
  if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST) return true;
  HWND__* w = win(m.hwnd);
  if (!w) return false;
  bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN;
  if (!removing) return true;
  if (down && s.activation_pending) {
    // Cleared before the time test, so the first button press uses up the pending activation even
    // when it comes too late.
    s.activation_pending = false;
    // Up to 300 ms counts: after an activation at 1000, a click stamped 1300 is in time and one
    // stamped 1301 is not.
    bool in_time = m.time - s.activation_time <= 300;
    if (in_time) {
      LRESULT r = send(m.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(m.hwnd), MAKELPARAM(HTCLIENT, m.message));
      if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
    }
  }
  if (!down && m.message != WM_MOUSEMOVE) {
    // no WM_SETCURSOR for releases over captured windows outside the client area
  }
  send(m.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m.hwnd), MAKELPARAM(HTCLIENT, m.message));
  // The handlers called above may have destroyed the window, so it is looked up again before the
  // message is handed out.
  return win(m.hwnd) != nullptr;
}

// Finds a message and, if asked, removes it. Paint is never removed, since it has no queue entry.
// A dropped mouse message sends the loop on to the next candidate.
bool take(MSG* out, bool remove) {
  for (;;) {
    Found f = find_next();
    if (f.src == Src::None) return false;
    if (f.src == Src::Input) {
      if (remove) {
        // Removal comes before before_mouse(), which sends messages: a handler that reads the
        // queue itself must not meet this same input again. f holds a copy, so it stays usable.
        remove_found(f);
        if (!before_mouse(f.m, true)) continue;
        if (f.m.message == WM_KEYDOWN || f.m.message == WM_SYSKEYDOWN) {
          // Keeps the key with its character so that TranslateMessage can match them when the
          // program passes the message back.
          st().last_key = f.m;
          st().last_key_ch = f.ch;
          st().have_last_key = true;
        }
      }
    } else if (remove && f.src != Src::Paint) {
      remove_found(f);
    }
    if (out) *out = f.m;
    // Also set by a peek that leaves the message in the queue.
    st().msg_time = f.m.time;
    return true;
  }
}

// Reports whether a live window has a timer and when the earliest is due. Overdue timers are
// clamped to now: at 1000, with timers due at 990 and 1040, best is -10 and next_due becomes 1000.
bool any_timer(uint32_t* next_due) {
  bool any = false;
  uint32_t now = plat::now_ms();
  int32_t best = INT32_MAX;
  for (auto& wp : st().windows) {
    if (!wp->alive) continue;
    for (auto& t : wp->timers) {
      any = true;
      best = std::min<int32_t>(best, static_cast<int32_t>(t.due - now));
    }
  }
  if (any && next_due) *next_due = now + static_cast<uint32_t>(std::max<int32_t>(0, best));
  return any;
}

}  // namespace

// Returns only with a message; if nothing could ever produce one, the process ends with code 3.
// Each pass pumps the sources again, because a clock step or a delivered event may have made a
// message ready.
bool wait_for_message(MSG* m) {
  for (;;) {
    pump_sources();
    if (take(m, true)) return true;
    plat::finish_pending_show();  // the last frame reaches the screen before the program waits
    uint32_t due = 0;
    bool timer = any_timer(&due);
    const plat::Event* ev = plat::script_peek();
    if (plat::virtual_clock()) {
      // Nothing ever sleeps: move the clock to the next timer or script stamp.
      uint32_t now = plat::now_ms();
      // A script event wins a tie: with a timer due at 500, an event stamped 500 goes first.
      // Events with a negative stamp do not wait for timers.
      bool ev_first = ev && (ev->time_ms < 0 || !timer || static_cast<uint32_t>(ev->time_ms) <= due);
      if (ev_first) {
        // Copied so that nothing reads through ev after the pop.
        plat::Event e = *ev;
        plat::script_pop();
        plat::audio::sync();
        deliver_script(e);
        continue;
      }
      if (timer) {
        // Jumps exactly to the due time. From 1000 with a timer due at 1040 the clock moves 40,
        // and the next pass finds a difference of 0, which counts as due.
        plat::advance_clock(due - now);
        plat::audio::sync();
        continue;
      }
    } else {
      if (ev && ev->frame >= 0) {
        // A frame stamp can never come while the program waits: take it now.
        plat::Event e = *ev;
        plat::script_pop();
        deliver_script(e);
        continue;
      }
      if (timer || ev || (!plat::headless() && sdl_video())) {
        uint32_t now = plat::now_ms();
        int wait = 10;
        // Sleeps last 1 to 10 ms so the sources are polled often: a timer due in 3 ms waits 3, one
        // due in 60 waits 10.
        if (timer) wait = static_cast<int>(std::min<uint32_t>(due - now, 10));
        if (sdl_video()) {
          // With a null event pointer SDL leaves the event in its queue, so it is still there for
          // the next pump.
          SDL_WaitEventTimeout(nullptr, std::max(1, wait));
        } else {
          SDL_Delay(static_cast<Uint32>(std::max(1, wait)));
        }
        continue;
      }
    }
    std::fprintf(stderr, "GetMessage would block forever\n");
    plat::exit_process(3);
  }
}

}  // namespace w32

using namespace w32;

extern "C" {

BOOL WINAPI PeekMessageA(LPMSG m, HWND, UINT, UINT, UINT remove) {
  ensure_started();
  pump_sources();
  if (take(m, (remove & PM_REMOVE) != 0)) return TRUE;
  // The virtual clock moves with presented frames. A loop that keeps
  // polling an empty queue without presenting anything is waiting for time
  // to pass: after a run of such polls, let a millisecond pass, as it would
  // on the real clock.
  static long frames_at_empty_poll = -1;
  // Both statics last across calls. The first empty poll after a new frame only resets the count;
  // the hundredth one after it moves the clock by 1 ms. Polls that find a message leave the count
  // alone.
  static int idle_polls = 0;
  long frames = plat::frame_count();
  if (frames != frames_at_empty_poll) {
    frames_at_empty_poll = frames;
    idle_polls = 0;
  } else if (plat::virtual_clock() && ++idle_polls >= 100) {
    idle_polls = 0;
    plat::advance_clock(1);
  }
  return FALSE;
}

BOOL WINAPI GetMessageA(LPMSG m, HWND, UINT, UINT) {
  ensure_started();
  // A local copy lets the return value be worked out even when m is null.
  MSG tmp{};
  wait_for_message(&tmp);
  if (m) *m = tmp;
  return tmp.message == WM_QUIT ? 0 : 1;
}

BOOL WINAPI WaitMessage(void) {
  MSG m{};
  pump_sources();
  if (take(&m, false)) return TRUE;
  // Block until something arrives, then leave it in the queue.
  if (!wait_for_message(&m)) return FALSE;
  State& s = st();
  // wait_for_message() has taken the message out, so it is put back. Quit returns as its flag and
  // code; paint was never removed.
  if (m.message == WM_QUIT) {
    s.quit = true;
    s.quit_code = static_cast<int>(m.wParam);
  } else if (m.message != WM_PAINT && m.message != WM_TIMER) {
    // Input goes back as a posted message, so a later take() does not send WM_SETCURSOR or
    // WM_MOUSEACTIVATE for it a second time.
    s.posted.push_front(m);
  }
  return TRUE;
}

DWORD WINAPI GetMessageTime(void) { return st().msg_time; }
DWORD WINAPI GetMessagePos(void) {
  POINT p = st().cursor;
  return static_cast<DWORD>(MAKELONG(p.x, p.y));
}

BOOL WINAPI TranslateMessage(const MSG* m) {
  if (!m) return FALSE;
  if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) return FALSE;
  State& s = st();
  int ch = -1;
  // The saved character is used only if window, message and both parameters match the last key
  // taken; otherwise ch stays -1 and the short table below decides.
  if (s.have_last_key && s.last_key.hwnd == m->hwnd && s.last_key.message == m->message &&
      s.last_key.wParam == m->wParam && s.last_key.lParam == m->lParam)
    ch = s.last_key_ch;
  if (ch < 0) {
    switch (m->wParam) {
      case VK_ESCAPE: ch = 27; break;
      case VK_RETURN: ch = 13; break;
      case VK_BACK: ch = 8; break;
      case VK_TAB: ch = 9; break;
      default: break;
    }
  }
  // A saved character of 0 skips the table and ends here without a message. Values above 255 do
  // not fit a single-byte WM_CHAR.
  if (ch <= 0 || ch > 255) return FALSE;
  post_front(m->hwnd, m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), m->lParam);
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* m) {
  // Messages without a window, WM_QUIT among them, have no procedure to go to.
  if (!m || !m->hwnd) return 0;
  HWND__* w = win(m->hwnd);
  if (!w || !w->proc) return 0;
  if (m->message == WM_TIMER) {
    // A timer that was only peeked is retrieved here at the latest.
  }
  return w->proc(m->hwnd, m->message, m->wParam, m->lParam);
}

void WINAPI PostQuitMessage(int code) {
  // Calling this again before WM_QUIT is taken replaces the code and still yields one message.
  st().quit = true;
  st().quit_code = code;
}

BOOL WINAPI PostMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // A null handle is accepted and queued, but a handle that no longer names a window is refused.
  if (h && !win(h)) return FALSE;
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = plat::now_ms();
  m.pt = st().cursor;
  st().posted.push_back(m);
  return TRUE;
}

LRESULT WINAPI SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return send(h, msg, wp, lp); }

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(h, msg, wp, lp) : 0;
}

LRESULT WINAPI DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  HWND__* w = win(h);
  if (!w) return 0;
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty paint validates the window. Without it WM_PAINT would be found again and again,
      // and timers would never get their turn.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(w->cls ? w->cls->wc.hCursor : nullptr);
      } else {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      }
      return TRUE;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_NCCREATE:
      return TRUE;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is set while Alt is held.
      if (wp == VK_F4 && (lp & (1 << 29))) {
        send(h, WM_CLOSE, 0, 0);
        return 0;
      }
      if (wp == VK_F10 || wp == VK_MENU) {
        if (w->menu && !menu_ui_open()) menu_ui_open_bar(h, wp == VK_F10 ? 0 : -1);
        return 0;
      }
      return 0;
    case WM_SYSCHAR: {
      int idx = menu_mnemonic_index(h, static_cast<int>(wp));
      if (idx >= 0) menu_ui_open_bar(h, idx);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_F10 && w->menu) menu_ui_open_bar(h, 0);
      return 0;
    default:
      return 0;
  }
}

UINT_PTR WINAPI SetTimer(HWND h, UINT_PTR id, UINT ms, TIMERPROC proc) {
  HWND__* w = win(h);
  if (!w || proc) return 0;  // timer procedures are not supported
  uint32_t now = plat::now_ms();
  // Setting an existing id restarts that timer with the new interval, so an id is held once per
  // window and KillTimer needs to erase only one entry.
  for (auto& t : w->timers) {
    if (t.id == id) {
      t.interval = ms;
      t.due = now + ms;
      t.reported = false;
      return id;
    }
  }
  Timer t;
  t.id = id;
  t.interval = ms;
  t.due = now + ms;
  w->timers.push_back(t);
  return id;
}

BOOL WINAPI KillTimer(HWND h, UINT_PTR id) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  auto it = std::find_if(w->timers.begin(), w->timers.end(), [&](const Timer& t) { return t.id == id; });
  if (it == w->timers.end()) return FALSE;
  // WM_TIMER is made on demand from this list, so no tick is left in a queue after the erase.
  w->timers.erase(it);
  return TRUE;
}

}  // extern "C"
