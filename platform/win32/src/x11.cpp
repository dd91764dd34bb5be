// What the X display offers beyond SDL: whether a window manager runs.
// Kept apart from the Win32 headers (Xlib's names would clash with them).
#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace w32 {

bool window_manager_present(SDL_Window* sw) {
  static int known = -1;
  if (known >= 0) return known != 0;
  known = 1;  // other video drivers: the compositor honours full screen
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sw || !SDL_GetWindowWMInfo(sw, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  // An EWMH window manager names its check window on the root, and the
  // check window names itself (a stale property from a manager that has
  // gone does not).
  Display* d = info.info.x11.display;
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  auto child_of = [&](Window of, Window& out) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(d, of, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
              type == XA_WINDOW && format == 32 && n == 1 && data;
    if (ok) out = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return ok;
  };
  Window wm = 0, again = 0;
  int (*old_handler)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  bool found = check != None && child_of(DefaultRootWindow(d), wm) && child_of(wm, again) && again == wm;
  XSync(d, False);
  XSetErrorHandler(old_handler);
  known = found ? 1 : 0;
  return found;
}

}  // namespace w32
