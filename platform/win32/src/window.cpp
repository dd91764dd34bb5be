// Window classes, windows, geometry and the native SDL side of a window.
#include "state.h"

#include <plat/display.h>
#include <plat/test.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace w32 {

// Keeps each window as a record in the shared state and carries out the Win32 window calls on it,
// with an SDL window attached when one is needed. Handles are resolved by searching the list for
// the address before anything is read through it, so a stale or foreign handle gives null.
// DestroyWindow marks a record dead and leaves it in the list. Calls change the record first, and
// native_sync then carries the result to SDL. Messages go straight to the window procedure, which
// may destroy the window, so code that goes on after a send often looks the handle up again.
HWND__* win(HWND h) {
  if (!h) return nullptr;
  State& s = st();
  for (auto& w : s.windows)
    if (w.get() == h) return w->alive ? w.get() : nullptr;
  return nullptr;
}

int client_w(const HWND__* w) { return std::max(0, w->w); }
// The stored height includes this strip, and the client area is what remains below it. A window
// with a menu has at least one row, even before its rows are counted.
int strip_h(const HWND__* w) { return w->menu ? std::max(1, w->menu_rows) * MENU_H : 0; }
int client_h(const HWND__* w) { return std::max(0, w->h - strip_h(w)); }

// Calls the procedure directly, without the queue. A dead window, or one with no procedure, gives
// 0, which CreateWindowExA reads as a refusal of WM_NCCREATE.
LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  HWND__* w = win(h);
  if (!w || !w->proc) return 0;
  return w->proc(h, msg, wp, lp);
}

namespace {

ClassRec* find_class(LPCSTR name) {
  if (!name) return nullptr;
  State& s = st();
  // An atom arrives as a small number in the pointer's place, so this test must come before the
  // name is read as text.
  if (IS_INTRESOURCE(name)) {
    ATOM a = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& c : s.classes)
      if (c->atom == a) return c.get();
    return nullptr;
  }
  for (auto& c : s.classes)
    if (strcasecmp(c->name.c_str(), name) == 0) return c.get();
  return nullptr;
}

// Not in the window list, so win() gives null for it; calls that accept the desktop test
// is_desktop first.
HWND__ g_desktop_rec;

}  // namespace

HWND desktop_handle() {
  g_desktop_rec.desktop = true;
  g_desktop_rec.alive = false;  // not a window programs may send to
  return &g_desktop_rec;
}

bool is_desktop(HWND h) { return h == &g_desktop_rec; }

// Brings the SDL window in line with the record: title, size, resizing, topmost and visibility.
// Position is not among them, so a caller that moves a window must set that itself.
void native_sync(HWND__* w) {
  if (!w->sdl) return;
  SDL_SetWindowTitle(w->sdl, w->title.c_str());
  int cw = 0, ch = 0;
  // The real size is read back so that SDL is asked to resize only on a difference. At least 1 is
  // passed, since SDL refuses a size of zero.
  SDL_GetWindowSize(w->sdl, &cw, &ch);
  // A window the layer made cover the screen keeps that size until full screen ends.
  if (!w->self_fullscreen && (cw != w->w || ch != w->h)) SDL_SetWindowSize(w->sdl, std::max(1, w->w), std::max(1, w->h));
  // A thick frame allows resizing unless the smallest and largest tracking sizes are equal:
  // 640x480 for both fixes the window. A smallest width of 0 means no limit was set.
  bool resizable = (w->style & WS_THICKFRAME) &&
                   !(w->min_track.x && w->min_track.x == w->max_track.x && w->min_track.y == w->max_track.y);
  SDL_SetWindowResizable(w->sdl, resizable && !w->self_fullscreen ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(w->sdl, w->topmost ? SDL_TRUE : SDL_FALSE);
  bool shown = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN) != 0;
  if (w->visible && !shown) SDL_ShowWindow(w->sdl);
  if (!w->visible && shown) SDL_HideWindow(w->sdl);
}

// Removes only the SDL side. The record stays as it is, so create_native can give the same handle
// a new SDL window.
void native_destroy(HWND__* w) {
  plat::finish_pending_show();
  plat::keep_shown_frame();  // a screenshot's last frame, while its window is there
  if (w->sdl) {
    SDL_DestroyWindow(w->sdl);
    w->sdl = nullptr;
  }
}

static SDL_Window* create_native(HWND__* w, Kind kind, const GLAttrs* gl) {
  if (!init_video()) return nullptr;
  // Created hidden, and shown at the end only when the record says visible, once it is tied to its
  // record.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (kind == Kind::GL) {
    flags |= SDL_WINDOW_OPENGL;
    GLAttrs a = gl ? *gl : GLAttrs{};
    // SDL keeps these attributes globally and reads them when the window is created. Without the
    // reset, settings from an earlier window would carry over.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, a.depth_bits > 0 ? a.depth_bits : 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, a.stencil_bits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, a.double_buffer ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // Keeps the request as it was given, so neither the fallback of 16 depth bits nor the retry
    // with 24 shows up here.
    w->gl_attrs = a;
  }
  if (w->style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
  bool resizable = (w->style & WS_THICKFRAME) &&
                   !(w->min_track.x && w->min_track.x == w->max_track.x && w->min_track.y == w->max_track.y);
  if (resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (w->topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  int x = w->x, y = w->y;
  SDL_Window* sw = SDL_CreateWindow(w->title.c_str(), x, y, std::max(1, w->w), std::max(1, w->h), flags);
  // Some drivers may offer no visual for the depth asked for, so a GL window gets a second try
  // with 24 bits before the call gives up.
  if (!sw && kind == Kind::GL) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    sw = SDL_CreateWindow(w->title.c_str(), x, y, std::max(1, w->w), std::max(1, w->h), flags);
  }
  if (!sw) {
    plat::log("cannot create a window: %s", SDL_GetError());
    return nullptr;
  }
  // Lets SDL_GetWindowData lead from the SDL window back to the record.
  SDL_SetWindowData(sw, "hwnd", w);
  w->sdl = sw;
  w->gl = kind == Kind::GL;
  if (w->visible) SDL_ShowWindow(sw);
  return sw;
}

SDL_Window* native(HWND h, Kind kind, const GLAttrs* gl) {
  ensure_started();
  HWND__* w = win(h);
  if (!w) return nullptr;
  if (w->sdl) {
    // The change goes one way: a GL window also serves a later software request. After a
    // replacement, an SDL_Window pointer fetched earlier is no longer valid.
    if (kind == Kind::GL && !w->gl) {
      // A software window becomes a GL window: the visual is fixed at creation.
      native_destroy(w);
    } else {
      return w->sdl;
    }
  }
  return create_native(w, kind, gl);
}

SDL_Window* native_if_exists(HWND h) {
  HWND__* w = win(h);
  return w ? w->sdl : nullptr;
}

int client_width(HWND h) { HWND__* w = win(h); return w ? client_w(w) : 0; }
int client_height(HWND h) { HWND__* w = win(h); return w ? client_h(w) : 0; }
int menu_height(HWND h) { HWND__* w = win(h); return w ? strip_h(w) : 0; }
POINT client_origin(HWND h) {
  HWND__* w = win(h);
  if (!w) return POINT{0, 0};
  // The client area begins under the menu strip, so a window at y 100 with one menu row has its
  // client origin at 100 + MENU_H.
  return POINT{w->x, w->y + strip_h(w)};
}
HWND window_of(HDC dc) {
  // The fields are read through the pointer, so dc must be null or point at a real record. Kind 1
  // is what CreateWindowExA gives a window's own DC.
  if (!dc || dc->magic != 0x44434443u || dc->kind != 1) return nullptr;
  return win(dc->hwnd) ? dc->hwnd : nullptr;
}
bool valid(HWND h) { return win(h) != nullptr; }
HWND main_window() {
  State& s = st();
  if (win(s.focus)) return s.focus;
  // Without a focused window the search runs backwards, so the newest living window that is not a
  // child is chosen.
  for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it)
    if ((*it)->alive && !((*it)->style & WS_CHILD)) return it->get();
  return nullptr;
}

void resize_window(HWND__* w, int nw, int nh, bool send_size) {
  // nh counts one row of menu strip (as AdjustWindowRect does): a strip
  // that wraps onto more rows at this width makes the window taller, so
  // the client area keeps the size asked for.
  w->w = nw;
  // The rows depend on the width, so they are counted before the height is set. With nh = 500 and
  // a menu on two rows the window becomes 500 + MENU_H high.
  w->menu_rows = menu_rows_for(w, nw);
  w->h = nh + (w->menu ? (w->menu_rows - 1) * MENU_H : 0);
  native_sync(w);
  w->invalid = true;
  w->erase = true;
  // Sent last, so the handler sees the finished state, and nothing here touches the window after
  // it. A minimised window reports 0 by 0.
  if (send_size)
    send(w, WM_SIZE, w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
         MAKELPARAM(w->minimized ? 0 : client_w(w), w->minimized ? 0 : client_h(w)));
}

// Windows that follow the display mode: maximised windows and popups that
// covered the whole screen of the old mode.
void display_mode_changed(int old_w, int old_h, int mw, int mh) {
  for (auto& wp : st().windows) {
    HWND__* w = wp.get();
    if (!w->alive) continue;
    // When the mode goes from 800x600 to 640x480, an 800x600 popup at 0,0 follows, while one 790
    // wide keeps its size.
    bool follows = w->maximized ||
                   ((w->style & WS_POPUP) && w->x == 0 && w->y == 0 && w->w == old_w && w->h == old_h);
    // A window that already has the new size is left alone and gets no WM_SIZE.
    if (follows && (w->w != mw || w->h != mh)) resize_window(w, mw, mh, true);
  }
}

}  // namespace w32

using namespace w32;

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  ensure_started();
  if (!wc || !wc->lpszClassName || plat::test::failing("RegisterClassA")) return 0;
  if (find_class(wc->lpszClassName)) {
    st().last_error = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  auto c = std::make_unique<ClassRec>();
  c->wc = *wc;
  // A numeric name is stored as text, so 5 becomes "#5"; find_class looks numbers up by atom
  // instead.
  c->name = IS_INTRESOURCE(wc->lpszClassName) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(wc->lpszClassName))
                                              : wc->lpszClassName;
  if (wc->lpszMenuName)
    c->menu_name = IS_INTRESOURCE(wc->lpszMenuName)
                       ? "#" + std::to_string(reinterpret_cast<uintptr_t>(wc->lpszMenuName))
                       : wc->lpszMenuName;
  c->wc.lpszClassName = nullptr;  // the caller's string may go away
  c->wc.lpszMenuName = nullptr;
  c->atom = st().next_atom++;
  ATOM a = c->atom;
  st().classes.push_back(std::move(c));
  return a;
}

// Copies the shared fields and registers through RegisterClassA. The small icon has no place in
// the older structure and is dropped.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc) return 0;
  WNDCLASSA a{};
  a.style = wc->style;
  a.lpfnWndProc = wc->lpfnWndProc;
  a.cbClsExtra = wc->cbClsExtra;
  a.cbWndExtra = wc->cbWndExtra;
  a.hInstance = wc->hInstance;
  a.hIcon = wc->hIcon;
  a.hCursor = wc->hCursor;
  a.hbrBackground = wc->hbrBackground;
  a.lpszMenuName = wc->lpszMenuName;
  a.lpszClassName = wc->lpszClassName;
  return RegisterClassA(&a);
}

BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
  auto& v = st().classes;
  ClassRec* c = find_class(name);
  if (!c) return FALSE;
  // A living window blocks this, because it still points at the class record.
  for (auto& w : st().windows)
    if (w->alive && w->cls == c) return FALSE;
  // The record is emptied rather than removed, so the class pointers in dead window records stay
  // valid. An empty name could still match a search for "", which is why the users of find_class
  // also test for it.
  c->name = "";
  c->atom = 0;
  return TRUE;
  (void)v;
}

BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* out) {
  ClassRec* c = find_class(name);
  if (!c || c->name.empty()) return FALSE;
  // The class and menu names in the copy are null, since registration cleared them.
  if (out) *out = c->wc;
  return TRUE;
}

// Fills in a record, then sends WM_GETMINMAXINFO, WM_NCCREATE and WM_CREATE in that order, and
// shows the window last. Each handler may destroy the window, and a null result then tells the
// caller so.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int w,
                            int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  ensure_started();
  ClassRec* c = find_class(className);
  if (!c || c->name.empty()) {
    st().last_error = ERROR_CANNOT_FIND_WND_CLASS;
    return nullptr;
  }
  if (plat::test::failing("CreateWindowExA")) return nullptr;
  auto rec = std::make_unique<HWND__>();
  HWND__* wr = rec.get();
  wr->cls = c;
  wr->proc = c->wc.lpfnWndProc;
  wr->style = style;
  wr->exstyle = exStyle;
  wr->title = title ? title : "";
  wr->inst = inst;
  // A default x also sets y to 0, whatever y holds; in the same way a default width gives 640x480
  // and ignores the height passed in.
  wr->x = x == CW_USEDEFAULT ? 0 : x;
  wr->y = (x == CW_USEDEFAULT || y == CW_USEDEFAULT) ? 0 : y;
  if (w == CW_USEDEFAULT) {
    w = 640;
    h = 480;
  }
  wr->w = std::max(0, w);
  wr->h = std::max(0, h);
  wr->menu = menu && w32::menu(menu) ? menu : nullptr;
  // The class menu is used only when the caller passed none; a handle that is not a valid menu
  // does not fall back to it. For child windows Win32 uses this argument as an identifier.
  if (!menu && !c->menu_name.empty() && !(style & WS_CHILD)) {
    // The class menu, when a menu resource of that name exists (a name
    // that names none leaves the window without a menu).
    wr->menu = LoadMenuA(inst, c->menu_name.c_str());
  }
  wr->menu_rows = menu_rows_for(wr, wr->w);
  // As in resize_window, the height asked for counts one menu row, so further rows are added on
  // top.
  if (wr->menu) wr->h += (wr->menu_rows - 1) * MENU_H;
  wr->topmost = (exStyle & WS_EX_TOPMOST) != 0;
  wr->dc.kind = 1;
  wr->dc.hwnd = wr;
  // Must come before the first send, since win() only finds handles in this list. The list holds
  // pointers, so wr stays valid when it grows.
  st().windows.push_back(std::move(rec));
  st().last_created = wr;
  trace("window create \"%s\" %dx%d", wr->title.c_str(), wr->w, wr->h);

  MINMAXINFO mmi{};
  // The limits start at the display size and the handler may change them. They are stored here but
  // not applied to the size asked for, unlike in SetWindowPos.
  mmi.ptMaxSize = POINT{plat::display::current().width, plat::display::current().height};
  mmi.ptMaxTrackSize = mmi.ptMaxSize;
  send(wr, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  if (win(wr)) {
    wr->min_track = mmi.ptMinTrackSize;
    wr->max_track = mmi.ptMaxTrackSize;
  }
  // Size and position are the final ones, after defaults and menu rows, while title, class and
  // menu are passed on as the caller gave them.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = inst;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = wr->w;
  cs.cy = wr->h;
  cs.x = wr->x;
  cs.y = wr->y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // Zero from WM_NCCREATE refuses the window. The first test covers a handler that destroyed it
  // during WM_GETMINMAXINFO.
  if (!win(wr) || !send(wr, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (win(wr)) DestroyWindow(wr);
    return nullptr;
  }
  if (!win(wr)) return nullptr;
  LRESULT r = send(wr, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  if (!win(wr)) return nullptr;  // destroyed during WM_CREATE
  // Only -1 refuses here; unlike WM_NCCREATE, a 0 from WM_CREATE means go on.
  if (r == -1) {
    DestroyWindow(wr);
    return nullptr;
  }
  if (style & WS_VISIBLE) {
    // ShowWindow sets this bit again together with the visible flag, so the two change in one
    // place after WM_CREATE has succeeded.
    wr->style &= ~WS_VISIBLE;
    ShowWindow(wr, SW_SHOW);
  }
  return win(wr) ? wr : nullptr;
}

BOOL WINAPI DestroyWindow(HWND h) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  send(h, WM_DESTROY, 0, 0);
  send(h, WM_NCDESTROY, 0, 0);
  // Must follow both messages, because send() drops anything for a dead window.
  w->alive = false;
  w->timers.clear();
  native_destroy(w);
  State& s = st();
  auto drop = [&](const MSG& m) { return m.hwnd == h; };
  // Queued messages and input for this handle are removed, so none is delivered after the window
  // is gone.
  s.posted.erase(std::remove_if(s.posted.begin(), s.posted.end(), drop), s.posted.end());
  s.input.erase(std::remove_if(s.input.begin(), s.input.end(), [&](const InputMsg& m) { return m.m.hwnd == h; }),
                s.input.end());
  // Focus and capture are simply cleared; the window gets no message about losing them.
  if (s.focus == h) s.focus = nullptr;
  if (s.capture == h) s.capture = nullptr;
  trace("window destroy \"%s\"", w->title.c_str());
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND h, int cmd) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  // The result is whether the window was visible before, not whether the call worked.
  BOOL was = w->visible;
  switch (cmd) {
    case SW_HIDE:
      w->visible = false;
      native_sync(w);
      return was;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      w->visible = true;
      // Minimising a minimised window again sends no second WM_SIZE.
      if (!w->minimized) {
        w->minimized = true;
        if (w->sdl) SDL_MinimizeWindow(w->sdl);
        send(h, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      return was;
    case SW_SHOWMAXIMIZED: {
      // Full screen: the size of the current display mode.
      plat::display::Mode m = plat::display::current();
      w->maximized = true;
      w->x = 0;
      w->y = 0;
      w->w = m.width;
      w->h = m.height;
      break;
    }
    case SW_RESTORE:
      if (w->minimized) {
        w->minimized = false;
        if (w->sdl) SDL_RestoreWindow(w->sdl);
        w->invalid = true;
        send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_w(w), client_h(w)));
      }
      break;
    default:
      break;
  }
  // The WM_SIZE sent on restoring may have destroyed the window, and going on would create an SDL
  // window for a dead record.
  if (!win(h)) return was;
  w->visible = true;
  w->style |= WS_VISIBLE;
  // The SDL window is made on the first show, as a software one that native() can later replace
  // with GL. With null video there is none, yet the messages below still go out.
  if (!w->sdl && !null_video()) create_native(w, Kind::Software, nullptr);
  native_sync(w);
  // The first show reports size and position, so a program learns its client area even when
  // nothing changed. Later shows send WM_SIZE from here only when maximising.
  if (!w->shown_once) {
    w->shown_once = true;
    trace("window show \"%s\" %dx%d", w->title.c_str(), w->w, w->h);
    send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_w(w), client_h(w)));
    if (win(h)) send(h, WM_MOVE, 0, MAKELPARAM(w->x, w->y + strip_h(w)));
  } else if (cmd == SW_SHOWMAXIMIZED) {
    send(h, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(client_w(w), client_h(w)));
  }
  return was;
}

BOOL WINAPI UpdateWindow(HWND h) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  // Sent at once, past the queue. Sending does not clear the invalid flag; BeginPaint or
  // ValidateRect has to.
  if (w->invalid && w->visible) send(h, WM_PAINT, 0, 0);
  return TRUE;
}

// A focus handle whose window has died reads as no focus.
HWND WINAPI GetFocus(void) { return win(st().focus) ? st().focus : nullptr; }
HWND WINAPI GetActiveWindow(void) { return GetFocus(); }
HWND WINAPI SetActiveWindow(HWND h) { return SetFocus(h); }

HWND WINAPI SetFocus(HWND h) {
  State& s = st();
  HWND prev = GetFocus();
  HWND__* w = win(h);
  if (!w) return prev;
  // Done before the comparison with prev, so a window that already has the focus is still raised,
  // without a second focus change being reported.
  if (w->sdl) {
    SDL_RaiseWindow(w->sdl);
    SDL_SetWindowInputFocus(w->sdl);
  }
  if (prev == h) return prev;
  focus_changed(h, true);
  (void)s;
  return prev;
}

BOOL WINAPI IsWindow(HWND h) { return win(h) != nullptr; }
BOOL WINAPI IsIconic(HWND h) { HWND__* w = win(h); return w && w->minimized; }
BOOL WINAPI IsZoomed(HWND h) { HWND__* w = win(h); return w && w->maximized; }
BOOL WINAPI IsWindowVisible(HWND h) { HWND__* w = win(h); return w && w->visible; }
BOOL WINAPI EnableWindow(HWND h, BOOL) { return win(h) ? FALSE : FALSE; }
HWND WINAPI GetForegroundWindow(void) { return GetFocus(); }
BOOL WINAPI SetForegroundWindow(HWND h) { if (!win(h)) return FALSE; SetFocus(h); return TRUE; }
BOOL WINAPI BringWindowToTop(HWND h) { HWND__* w = win(h); if (!w) return FALSE; if (w->sdl) SDL_RaiseWindow(w->sdl); return TRUE; }
HWND WINAPI GetParent(HWND) { return nullptr; }

BOOL WINAPI SetWindowTextA(HWND h, LPCSTR text) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  w->title = text ? text : "";
  if (w->sdl) SDL_SetWindowTitle(w->sdl, w->title.c_str());
  return TRUE;
}

int WINAPI GetWindowTextA(HWND h, LPSTR buf, int n) {
  HWND__* w = win(h);
  if (!w || !buf || n <= 0) return 0;
  // Room is kept for the terminator: "Hello" with n = 4 gives "Hel" and returns 3.
  int len = static_cast<int>(std::min<size_t>(w->title.size(), static_cast<size_t>(n - 1)));
  std::memcpy(buf, w->title.data(), static_cast<size_t>(len));
  buf[len] = 0;
  return len;
}

BOOL WINAPI SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  // Only the two topmost values have an effect; any other value for after leaves the order as it
  // is.
  if (!(flags & SWP_NOZORDER)) {
    if (after == HWND_TOPMOST) w->topmost = true;
    if (after == HWND_NOTOPMOST) w->topmost = false;
  }
  if (!(flags & SWP_NOMOVE)) {
    w->x = x;
    w->y = y;
    // Told to SDL here because native_sync does not carry the position over.
    if (w->sdl) SDL_SetWindowPosition(w->sdl, x, y);
  }
  if (!(flags & SWP_NOSIZE)) {
    MINMAXINFO mmi{};
    mmi.ptMaxSize = POINT{plat::display::current().width, plat::display::current().height};
    // Starts far above any display, so a window may grow larger than the screen unless its handler
    // sets a lower limit.
    mmi.ptMaxTrackSize = POINT{1 << 15, 1 << 15};
    send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    if (!win(h)) return FALSE;
    w->min_track = mmi.ptMinTrackSize;
    w->max_track = mmi.ptMaxTrackSize;
    // A limit of 0 or less is ignored. With a smallest width of 320, a request for 200 becomes
    // 320; the largest size is applied afterwards and wins if the two conflict.
    if (mmi.ptMinTrackSize.x > 0) cx = std::max<int>(cx, mmi.ptMinTrackSize.x);
    if (mmi.ptMinTrackSize.y > 0) cy = std::max<int>(cy, mmi.ptMinTrackSize.y);
    if (mmi.ptMaxTrackSize.x > 0) cx = std::min<int>(cx, mmi.ptMaxTrackSize.x);
    if (mmi.ptMaxTrackSize.y > 0) cy = std::min<int>(cy, mmi.ptMaxTrackSize.y);
    resize_window(w, std::max(0, cx), std::max(0, cy), true);
  } else {
    // Without a resize nothing else would carry a topmost change to SDL.
    native_sync(w);
  }
  // Comes after the move and resize, so a window shown for the first time appears with its new
  // place and size.
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND h, int x, int y, int cw, int ch, BOOL) {
  // SWP_NOZORDER makes the null second argument irrelevant. The size is always passed on, so even
  // a plain move sends WM_SIZE.
  return SetWindowPos(h, nullptr, x, y, cw, ch, SWP_NOZORDER);
}

BOOL WINAPI GetClientRect(HWND h, LPRECT r) {
  if (!r) return FALSE;
  // Has to come before win(), which knows no desktop and would make the call fail.
  if (is_desktop(h)) {
    plat::display::Mode m = plat::display::current();
    *r = RECT{0, 0, m.width, m.height};
    return TRUE;
  }
  HWND__* w = win(h);
  if (!w) return FALSE;
  *r = RECT{0, 0, client_w(w), client_h(w)};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND h, LPRECT r) {
  if (!r) return FALSE;
  if (is_desktop(h)) return GetClientRect(h, r);
  HWND__* w = win(h);
  if (!w) return FALSE;
  *r = RECT{w->x, w->y, w->x + w->w, w->y + w->h};
  return TRUE;
}

HWND WINAPI GetDesktopWindow(void) { return desktop_handle(); }

BOOL WINAPI ClientToScreen(HWND h, LPPOINT p) {
  if (!p) return FALSE;
  if (is_desktop(h)) return TRUE;
  HWND__* w = win(h);
  if (!w) return FALSE;
  p->x += w->x;
  // The client origin is below the menu strip. ScreenToClient subtracts the same sum, so the two
  // undo each other; desktop points are screen points already.
  p->y += w->y + strip_h(w);
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND h, LPPOINT p) {
  if (!p) return FALSE;
  if (is_desktop(h)) return TRUE;
  HWND__* w = win(h);
  if (!w) return FALSE;
  p->x -= w->x;
  p->y -= w->y + strip_h(w);
  return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT r, DWORD, BOOL menu, DWORD) {
  if (!r) return FALSE;
  // Only one menu row is added and the styles add nothing. For a client height of 480 the result
  // is 480 + MENU_H, and the window calls add any further rows themselves.
  if (menu) r->top -= MENU_H;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT r, DWORD style, BOOL menu) { return AdjustWindowRectEx(r, style, menu, 0); }

LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int index) {
  HWND__* w = win(h);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exstyle);
    case GWLP_USERDATA: return w->userdata;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->inst);
    case GWL_ID: return w->id;
    default: return 0;
  }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int index, LONG_PTR v) {
  HWND__* w = win(h);
  if (!w) return 0;
  // Read before the change, so a caller that replaces the window procedure gets the old one to
  // pass messages on to.
  LONG_PTR old = GetWindowLongPtrA(h, index);
  switch (index) {
    // Synchronised at once because the style decides whether the SDL window can be resized.
    case GWL_STYLE: w->style = static_cast<DWORD>(v); native_sync(w); break;
    case GWL_EXSTYLE: w->exstyle = static_cast<DWORD>(v); w->topmost = (w->exstyle & WS_EX_TOPMOST) != 0; break;
    case GWLP_USERDATA: w->userdata = v; break;
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(v); break;
    case GWL_ID: w->id = static_cast<int>(v); break;
    default: break;
  }
  return old;
}

LONG WINAPI GetWindowLongA(HWND h, int index) { return static_cast<LONG>(GetWindowLongPtrA(h, index)); }
LONG WINAPI SetWindowLongA(HWND h, int index, LONG v) { return static_cast<LONG>(SetWindowLongPtrA(h, index, v)); }

int WINAPI GetSystemMetrics(int index) {
  plat::display::Mode m = plat::display::current();
  switch (index) {
    case SM_CXSCREEN: return m.width;
    case SM_CYSCREEN: return m.height;
    case SM_CYMENU: return MENU_H;
    // Other metrics, such as border or caption sizes, read as 0, in line with windows that have no
    // frame in their stored size.
    default: return 0;
  }
}

BOOL WINAPI InvalidateRect(HWND h, const RECT*, BOOL erase) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  w->invalid = true;
  // The flag is only ever raised here, so a later call without erase does not cancel an erase that
  // is still due. The rectangle is ignored and the whole client area becomes invalid.
  if (erase) w->erase = true;
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND h, const RECT*) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  // Clears the whole area whatever rectangle is given, but an erase still due waits for the next
  // BeginPaint.
  w->invalid = false;
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND h, LPRECT r, BOOL) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  if (r) *r = w->invalid ? RECT{0, 0, client_w(w), client_h(w)} : RECT{0, 0, 0, 0};
  return w->invalid;
}

HDC WINAPI GetDC(HWND h) {
  HWND__* w = win(h);
  if (!w) return nullptr;
  // The DC is part of the window record, so each call returns the same one with its settings kept,
  // and ReleaseDC has nothing to free.
  return &w->dc;
}

int WINAPI ReleaseDC(HWND h, HDC dc) { return win(h) && dc == &win(h)->dc ? 1 : 0; }

HWND WINAPI WindowFromDC(HDC dc) { return window_of(dc); }

HDC WINAPI BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  HWND__* w = win(h);
  if (!w) return nullptr;
  bool erased = false;
  if (w->erase) {
    // Lowered before the message, so an erase requested from inside the handler is kept for the
    // next paint.
    w->erase = false;
    erased = send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&w->dc), 0) != 0;
  }
  if (!win(h)) return nullptr;
  // Cleared at the start of painting, not in EndPaint, so an InvalidateRect made while painting
  // leads to another paint.
  w->invalid = false;
  if (ps) {
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = &w->dc;
    // True when the handler did not erase the background, which leaves that to the program.
    ps->fErase = !erased;
    ps->rcPaint = RECT{0, 0, client_w(w), client_h(w)};
  }
  return &w->dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

HGDIOBJ WINAPI GetStockObject(int index) {
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  // These handles are plain numbers, such as 0xF004 for index 4, and must not be followed as
  // pointers.
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0xF000 + index));
}

}  // extern "C"
